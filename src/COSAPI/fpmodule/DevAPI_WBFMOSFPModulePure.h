#pragma once
// The plain device class of the USB WBF image-only modules.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI.h"

class BaseAPIEx_WBFKey;

class DevAPI_WBFMOSFPModulePure : public DevAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    DevAPI_WBFMOSFPModulePure(BaseAPIEx_WBFKey* transport, _COSAPI_COSTYPE cosType);
    ~DevAPI_WBFMOSFPModulePure() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }
    _COSAPI_COSTYPE cosType() const { return m_cosType; }

protected:
    BaseAPIEx_WBFKey* m_transport;
    _COSAPI_COSTYPE m_cosType;
};

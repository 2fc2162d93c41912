#pragma once
// The plain device class of the USB WBF match-on-host modules.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI.h"

class BaseAPIEx_WBFKey;

class DevAPI_WBFMOHFPModulePure : public DevAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_WBFMOHFPModulePure(BaseAPIEx_WBFKey* transport);
    ~DevAPI_WBFMOHFPModulePure() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    BaseAPIEx_WBFKey* m_transport;
};

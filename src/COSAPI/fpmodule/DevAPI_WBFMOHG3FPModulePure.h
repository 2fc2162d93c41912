#pragma once
// The plain device class of the USB WBF match-on-host G3 modules.
// Answers NOT_SUPPORTED until the family's operations are written.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI.h"

class BaseAPIEx_WBFKey;

class DevAPI_WBFMOHG3FPModulePure : public DevAPI {
public:
    // The transport is shared with the connection's other objects, never owned.
    DevAPI_WBFMOHG3FPModulePure(BaseAPIEx_WBFKey* transport, uint64_t enrollPressCount, uint64_t enrollPressCount2);
    ~DevAPI_WBFMOHG3FPModulePure() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }
    uint64_t enrollPressCount() const { return m_enrollPressCount; }
    uint64_t enrollPressCount2() const { return m_enrollPressCount2; }

protected:
    BaseAPIEx_WBFKey* m_transport;
    uint64_t m_enrollPressCount;
    uint64_t m_enrollPressCount2;
};

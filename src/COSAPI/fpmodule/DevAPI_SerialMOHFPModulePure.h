#pragma once
// The plain device class of the serial match-on-host, image-only and BIOS
// modules: the raw pass-through alone.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_FPModule.h"

class BaseAPIEx_SerialFPModule;

class DevAPI_SerialMOHFPModulePure : public DevAPI_FPModule {
public:
    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_SerialMOHFPModulePure(BaseAPIEx_SerialFPModule* transport);
    ~DevAPI_SerialMOHFPModulePure() override;

    // No device information: an empty mask, and NOT_SUPPORTED.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;
    COSRet toLoader(void* devHandle, void* devCtx, ...) override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

    // The family's profile: the plain class's (mask 0) or the full class's.
    static FPModuleProfile profile(bool full);

protected:
    DevAPI_SerialMOHFPModulePure(BaseAPIEx_SerialFPModule* transport, const FPModuleProfile& profile);

    BaseAPIEx_SerialFPModule* m_transport;
};

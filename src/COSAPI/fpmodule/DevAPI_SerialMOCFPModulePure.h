#pragma once
// The plain device class of the serial match-on-chip modules: the switch to
// loader mode and the raw pass-through, without device information, link
// session or firmware erase.
//
// The serial module families share one way of sending their device
// commands: most go as the exchange the transport repeats by itself (while
// the line times out or the module reports a damaged command or is busy),
// some in a single exchange; each under its own time-out or the caller's.
// The rule table of each family says which.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_FPModule.h"

class BaseAPIEx_SerialFPModule;

class DevAPI_SerialMOCFPModulePure : public DevAPI_FPModule {
public:
    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_SerialMOCFPModulePure(BaseAPIEx_SerialFPModule* transport);
    ~DevAPI_SerialMOCFPModulePure() override;

    // No device information: an empty mask, and NOT_SUPPORTED.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

    // The family's profile: the plain class's (mask 0) or the full class's.
    static FPModuleProfile profile(bool full);

protected:
    DevAPI_SerialMOCFPModulePure(BaseAPIEx_SerialFPModule* transport, const FPModuleProfile& profile);

    BaseAPIEx_SerialFPModule* m_transport;
};

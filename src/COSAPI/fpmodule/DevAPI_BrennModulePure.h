#pragma once
// The plain device class of the customer's match-on-chip module on USB mass
// storage: the raw pass-through (a module packet in, the module's packet
// out) and nothing else; no device information, loader switch, firmware
// erase or typed pass-through.
#include "DevAPI_FPModule.h"

class BaseAPIEx_BrennModule;

class DevAPI_BrennModulePure : public DevAPI_FPModule {
public:
    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_BrennModulePure(BaseAPIEx_BrennModule* transport);
    ~DevAPI_BrennModulePure() override;

    // NOT_SUPPORTED: the module knows only whole packets.
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) override;

    BaseAPIEx_BrennModule* transport() const { return m_transport; }

    // The profile of the plain class, or of the full one.
    static FPModuleProfile profile(bool plain);

protected:
    DevAPI_BrennModulePure(BaseAPIEx_BrennModule* transport, const FPModuleProfile& profile);

    BaseAPIEx_BrennModule* m_transport;
};

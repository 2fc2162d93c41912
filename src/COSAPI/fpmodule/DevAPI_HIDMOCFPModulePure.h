#pragma once
// The plain device class of the match-on-chip modules on HID reports: the
// raw pass-through, and the transport's command lock at connect. It offers
// no device information, loader switch or firmware erase: those live in the
// full class.
#include <cstddef>
#include <cstdint>

#include "DevAPI_FPModule.h"

class BaseAPIEx_HIDKey;

class DevAPI_HIDMOCFPModulePure : public DevAPI_FPModule {
public:
    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_HIDMOCFPModulePure(BaseAPIEx_HIDKey* transport);
    ~DevAPI_HIDMOCFPModulePure() override;

    // Makes the transport's command lock from the device name, so that
    // whole exchanges with this device never interleave.
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;

    BaseAPIEx_HIDKey* transport() const { return m_transport; }

    // The profile of the plain class, or of the full one.
    static FPModuleProfile profile(bool plain);

protected:
    DevAPI_HIDMOCFPModulePure(BaseAPIEx_HIDKey* transport, const FPModuleProfile& profile);

    BaseAPIEx_HIDKey* m_transport;
};

#pragma once
// What the device classes of the serial fingerprint modules share: the
// serial transport, and each family's profile.
//
// The families send their device commands each in its own way: most
// match-on-chip and match-on-host commands as the exchange the transport
// repeats by itself (while the line times out or a reply will not decipher,
// and while the module reports a damaged command or is busy), the rest in a
// single exchange; some under a short time-out of their own, the others with
// the caller's context. The match-on-chip and match-on-host modules restart
// into their loader without answering, and take a link key on the host
// alone when they do not announce the link cipher (they were built with it);
// the 80 and G3 families answer the loader switch and ignore such a key. The
// plain classes of the match-on-chip and match-on-host families offer no
// device information and no firmware erase, the match-on-host one no loader
// switch either.
#include <cstdint>

#include "DevAPI_FPModule.h"

class BaseAPIEx_SerialFPModule;

enum class SerialFPModuleFamily : uint8_t { MOC, MOH, MOH80, MOHG3 };

class DevAPI_SerialFPModule : public DevAPI_FPModule {
public:
    ~DevAPI_SerialFPModule() override;

    BaseAPIEx_SerialFPModule* transport() const { return m_transport; }

    // A family's profile: `plain` for its plain class; the G3 family takes
    // its press counts (main phase, then per enrolment) from its core.
    static FPModuleProfile profile(SerialFPModuleFamily family, bool plain, uint32_t mainPressCount = 0,
                                   uint32_t pressCount = 0);

protected:
    // The transport is shared with the connection's other objects, never
    // owned.
    DevAPI_SerialFPModule(BaseAPIEx_SerialFPModule* transport, const FPModuleProfile& profile);

    BaseAPIEx_SerialFPModule* m_transport;
};

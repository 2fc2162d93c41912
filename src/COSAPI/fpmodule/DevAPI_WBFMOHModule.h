#pragma once
// What the device classes of the USB WBF match-on-host modules share. These
// modules deliver sensor images and leave matching to the host: they answer
// the match-on-chip module's device operations over the same transport, but
// every operation passes the caller's context unchanged (no time-out of
// their own, no drain read at connect), record capacity, first record index
// and press counts are constants of the family, the switch to loader mode
// always awaits the module's status, and neither the store format nor USB
// selective suspend is offered.
//
// A family's plain class derives from DevAPI_WBFMOHModule with its profile;
// its full class adds the connect set-up and the link session through
// DevAPI_FPModuleSession.
#include <cstdint>

#include "COSAPIDef.h"
#include "DevAPI_FPModule.h"

class BaseAPIEx_WBFKey;

enum class WBFMOHFamily : uint8_t { MOH160, MOH96, MOH, MOHG3 };

class DevAPI_WBFMOHModule : public DevAPI_FPModule {
public:
    static constexpr uint32_t RECORD_CAPACITY = 1000;
    static constexpr uint32_t FIRST_RECORD_INDEX = 0;

    // The family's profile. pressCount and mainPressCount are read for the
    // G3 family only; the others have their own.
    static FPModuleProfile profile(WBFMOHFamily family, uint32_t pressCount = 0, uint32_t mainPressCount = 0);

    ~DevAPI_WBFMOHModule() override;

    BaseAPIEx_WBFKey* transport() const { return m_transport; }

protected:
    // The transport is shared with the connection's other objects, never
    // owned.
    DevAPI_WBFMOHModule(BaseAPIEx_WBFKey* transport, const FPModuleProfile& profile);

    BaseAPIEx_WBFKey* m_transport;
};

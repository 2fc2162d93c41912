#pragma once
// The report framing of the legacy keys: 255-byte reports opened by one
// byte, 0xF1 towards the key and 0xF2 from it, without an id byte.
#include "ProtocalParam_HIDKey.h"

class ProtocalParam_HIDLegacyKey : public ProtocalParam_HIDKey {
public:
    static constexpr uint8_t LEGACY_OUT_PREFIX = 0xF1;
    static constexpr uint8_t LEGACY_IN_PREFIX = 0xF2;
    static constexpr size_t LEGACY_REPORT_SIZE = 255;

    ProtocalParam_HIDLegacyKey() {
        outPrefix.assign(1, LEGACY_OUT_PREFIX);
        inPrefix.assign(1, LEGACY_IN_PREFIX);
        hasReportId = false;
        reportIdOffset = 0;
        reportSize = LEGACY_REPORT_SIZE;
    }
};

#pragma once
// The HID key framing of the smart-key classes: the HID key's defaults with
// their own report id.
#include "ProtocalParam_HIDKey.h"

class ProtocalParam_HIDSKFKey : public ProtocalParam_HIDKey {
public:
    static constexpr uint8_t SKF_REPORT_ID = 0xD0;
    ProtocalParam_HIDSKFKey() { reportId = SKF_REPORT_ID; }
};

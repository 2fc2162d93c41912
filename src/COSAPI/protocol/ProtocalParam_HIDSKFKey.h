#pragma once
// The report framing of the SKF keys on HID: id byte 0xD0.
#include "ProtocalParam_HIDKey.h"

class ProtocalParam_HIDSKFKey : public ProtocalParam_HIDKey {
public:
    static constexpr uint8_t SKF_REPORT_ID = 0xD0;
    ProtocalParam_HIDSKFKey() { reportId = SKF_REPORT_ID; }
};

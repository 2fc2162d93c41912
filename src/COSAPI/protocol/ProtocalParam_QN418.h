#pragma once
// The report framing of the HID lock module and its loader: these send no
// trailing report after a reply.
#include "ProtocalParam_HIDKey.h"

class ProtocalParam_QN418 : public ProtocalParam_HIDKey {
public:
    ProtocalParam_QN418() { readTrailingReport = false; }
};

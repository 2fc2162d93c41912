#pragma once
// The framing record of the serial fingerprint-module transport. Callers
// pass a zeroed record or none; neither the transport nor its codec reads it.
#include <cstdint>

#include "ProtocalParam.h"

class ProtocalParam_SerialFPModule : public ProtocalParam {
public:
    uint64_t reserved = 0;
};

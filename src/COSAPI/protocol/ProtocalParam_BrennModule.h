#pragma once
// The framing record of the mass-storage module transport. The module's
// classes pass one of zeros (or none) for every command but the chunks of
// the raw image, which read a longer reply.
#include <cstdint>

#include "ProtocalParam.h"

class ProtocalParam_BrennModule : public ProtocalParam {
public:
    // Non-zero: a read asks for readLen bytes; otherwise for the
    // transport's default.
    uint8_t useReadLen = 0;
    uint64_t readLen = 0;
    // The frame's form: 1 a write (the command and its data), 0 a read. The
    // transport sets it on its own copy; the caller's value is not read.
    uint8_t isWrite = 0;
};

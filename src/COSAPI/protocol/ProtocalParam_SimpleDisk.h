#pragma once
// The framing record of the simple-disk transport: how many bytes a read
// asks the disk for. Both of the transport's operations require one.
#include <cstdint>

#include "ProtocalParam.h"

class ProtocalParam_SimpleDisk : public ProtocalParam {
public:
    uint64_t replyLen = 0;
};

#pragma once
// How a scripted transport hands a reply to the set it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "CmdSet.h"

namespace vtfuzz {

// The reply data into the set by the codecs' delivery rule (a set without a
// buffer keeps only the length), in a buffer of exactly their size.
inline COSRet deliverExactly(CmdSet& in, const uint8_t* data, size_t n) {
    if (in.inData) {
        if (n > in.inLen) return COSRet::BUFFER_TOO_SMALL;
        in.inData.reset(new uint8_t[n == 0 ? 1 : n]);
        if (n != 0) std::memcpy(in.inData.get(), data, n);
    }
    in.inLen = n;
    return COSRet::OK;
}

}  // namespace vtfuzz

#pragma once
// The output rule of the SDK's interfaces: a null buffer only learns the
// length of the data, a short buffer gives BUFFER_TOO_SMALL and keeps the
// caller's length, otherwise the data is copied and its length stored. The
// length type is the one of the interface (size_t or 32 bits).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "COSReturnCode.h"

template <typename Length>
COSRet COSOutput_HandOut(const uint8_t* data, size_t n, uint8_t* out, Length* outLength) {
    if (outLength == nullptr) return COSRet::ARGUMENTBAD;
    // A length the caller's type cannot hold cannot be handed out either.
    if (n > std::numeric_limits<Length>::max()) return COSRet::BUFFER_TOO_SMALL;
    if (out == nullptr) {
        *outLength = static_cast<Length>(n);
        return COSRet::OK;
    }
    if (*outLength < n) return COSRet::BUFFER_TOO_SMALL;
    if (n != 0) std::memcpy(out, data, n);
    *outLength = static_cast<Length>(n);
    return COSRet::OK;
}

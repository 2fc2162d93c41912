/*
 * Byte helpers: an XOR of two equal-length buffers, an in-place reversal, and an endianness query
 * that returns 1 without testing the host.
 */
#include "CommBinOp.h"

#include <utility>

CommRet CommUtil_XorData(const unsigned char* a, size_t aLength, const unsigned char* b,
                         size_t bLength, unsigned char* out, size_t* outLength) {
    if (!a || !b || !out || !outLength) return CommRet::ARGUMENT_BAD;
    if (aLength != bLength || *outLength < aLength) return CommRet::ARGUMENT_BAD;
    for (size_t i = 0; i < aLength; ++i) out[i] = static_cast<unsigned char>(a[i] ^ b[i]);
    *outLength = aLength;
    return CommRet::OK;
}

void CommUtil_ReverseData(unsigned char* buffer, size_t length) {
    if (!buffer) return;
    // Only the first length/2 pairs are swapped; for length 5, i runs 0 and 1 and the middle byte
    // stays.
    for (size_t i = 0; i < length / 2; ++i) std::swap(buffer[i], buffer[length - 1 - i]);
}

int CommUtil_IsLittleEndian() { return 1; }

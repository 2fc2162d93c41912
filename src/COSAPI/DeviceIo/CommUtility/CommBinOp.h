#pragma once
// Byte-buffer helpers.
#include <cstddef>

#include "CommReturnCode.h"

// out[i] = a[i] ^ b[i]. The lengths must agree and outLength (in-out) must hold
// aLength; a short buffer is reported as a bad argument.
CommRet CommUtil_XorData(const unsigned char* a, size_t aLength, const unsigned char* b,
                         size_t bLength, unsigned char* out, size_t* outLength);

// Reverses the bytes in place; a NULL buffer is ignored.
void CommUtil_ReverseData(unsigned char* buffer, size_t length);

// The supported hosts are little-endian.
int CommUtil_IsLittleEndian();

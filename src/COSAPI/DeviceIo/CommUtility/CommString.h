#pragma once
// Hex text conversion and text trimming.
#include <cstddef>
#include <cstdint>

#include "CommReturnCode.h"

// Hex text to bytes. outLength is in-out (capacity in, bytes out); a NULL out
// asks for the size. Mixed case is accepted.
CommRet CommUtil_String2Hex(const char* text, unsigned char* out, size_t* outLength);

// Bytes to hex text with its NUL. Only the low byte of upperCase counts:
// 1 selects upper-case digits, anything else lower case.
CommRet CommUtil_Hex2String(const unsigned char* data, size_t length, char* out,
                            size_t* outLength, int32_t upperCase);

// Removes every space (0x20) in place, wherever it stands.
CommRet CommUtil_TrimString(char* text);

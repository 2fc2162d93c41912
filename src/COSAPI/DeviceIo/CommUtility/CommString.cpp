/*
 * Converts hex text to bytes and bytes to hex text, both answering a size query when out is NULL,
 * and strips spaces from a string in place.
 */
#include "CommString.h"

#include <cstring>

namespace {

// Maps one hex digit of either case to 0-15 and anything else to -1, which the caller treats as a
// bad argument.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

CommRet CommUtil_String2Hex(const char* text, unsigned char* out, size_t* outLength) {
    if (!text || !outLength) return CommRet::ARGUMENT_BAD;
    size_t n = std::strlen(text);
    // Odd or empty text is refused even for a size query; "0a1B" gives n = 4, so 2 bytes: 0x0A and
    // 0x1B.
    if (n == 0 || n % 2 != 0) return CommRet::ARGUMENT_BAD;
    if (!out) {
        *outLength = n / 2;
        return CommRet::OK;
    }
    if (*outLength < n / 2) return CommRet::BUFFER_TOO_SMALL;
    for (size_t i = 0; i < n / 2; ++i) {
        int hi = nibble(text[2 * i]);
        int lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return CommRet::ARGUMENT_BAD;
        out[i] = static_cast<unsigned char>((hi << 4) | lo);
    }
    *outLength = n / 2;
    return CommRet::OK;
}

CommRet CommUtil_Hex2String(const unsigned char* data, size_t length, char* out,
                            size_t* outLength, int32_t upperCase) {
    if (length == 0 || !outLength || !data) return CommRet::ARGUMENT_BAD;
    const size_t needed = 2 * length + 1;
    if (!out) {
        *outLength = needed;
        return CommRet::OK;
    }
    if (*outLength < needed) return CommRet::BUFFER_TOO_SMALL;
    // Example: upperCase 0x101 masks to 1 and selects upper case, while 2 selects lower.
    const char* digits = (upperCase & 0xFF) == 1 ? "0123456789ABCDEF" : "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0F];
    }
    out[2 * length] = '\0';
    *outLength = needed;
    return CommRet::OK;
}

CommRet CommUtil_TrimString(char* text) {
    if (!text || text[0] == '\0') return CommRet::ARGUMENT_BAD;
    // dst never passes src, so each byte is read before it can be overwritten; "a b c" becomes
    // "abc", and all-space text becomes empty yet returns OK.
    char* dst = text;
    for (const char* src = text; *src; ++src) {
        if (*src != ' ') *dst++ = *src;
    }
    *dst = '\0';
    return CommRet::OK;
}

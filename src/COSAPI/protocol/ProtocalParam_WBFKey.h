#pragma once
// The framing record of an exchange on the USB WBF transport: the header
// that opens each written frame, the header every reply frame must open with,
// and the pause after a write.
#include <cstdint>
#include <iterator>
#include <vector>

#include "ProtocalParam.h"

class ProtocalParam_WBFKey : public ProtocalParam {
public:
    // "VTRN" and 0xC0.
    static constexpr uint8_t DEFAULT_HEADER[] = {'V', 'T', 'R', 'N', 0xC0};

    std::vector<uint8_t> sendHeader{std::begin(DEFAULT_HEADER), std::end(DEFAULT_HEADER)};
    std::vector<uint8_t> replyHeader{std::begin(DEFAULT_HEADER), std::end(DEFAULT_HEADER)};
    // Milliseconds the transport waits after a successful write, still
    // holding its write lock; 0 or less: none.
    int64_t delayMs = 0;
};

#pragma once
// The report framing of one exchange on the HID e-wallet transport: the
// reports of the HID key transport with a channel byte in place of the id
// byte. The channel byte written is the transport's (or the link key's); in
// a reply the byte at channelOffset marks a refused command.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "ProtocalParam.h"

class ProtocalParam_HIDEWallet : public ProtocalParam {
public:
    static constexpr uint8_t DEFAULT_PREFIX[] = {'V', 'T', 'R', 'N'};
    static constexpr size_t DEFAULT_REPORT_SIZE = 64;

    virtual ~ProtocalParam_HIDEWallet() = default;

    std::vector<uint8_t> outPrefix{std::begin(DEFAULT_PREFIX), std::end(DEFAULT_PREFIX)};
    std::vector<uint8_t> inPrefix{std::begin(DEFAULT_PREFIX), std::end(DEFAULT_PREFIX)};
    size_t channelOffset = sizeof(DEFAULT_PREFIX);
    // Time-out of every report transfer, whatever the caller's device
    // context says; 0 waits without limit.
    uint64_t timeoutMs = 0;
    size_t reportSize = DEFAULT_REPORT_SIZE;
    // Read and drop one more report after a complete reply.
    bool readTrailingReport = true;
};

#pragma once
// The report framing of one exchange on the HID key transport.
//
// Every report written opens with outPrefix; a first report carries the id
// (command) byte when hasReportId, then the frame length as a big-endian
// 16-bit number and the first frame bytes; a continuation report carries a
// sequence byte (0, 1, 2 ...) after the prefix. Every report read must open
// with inPrefix; the first report of a reply is the one whose byte at
// reportIdOffset is reportId (when hasReportId). The caller owns the record
// and as a rule builds it on its stack for one command.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "ProtocalParam.h"

class ProtocalParam_HIDKey : public ProtocalParam {
public:
    static constexpr uint8_t DEFAULT_PREFIX[] = {'V', 'T', 'R', 'N'};
    static constexpr uint8_t DEFAULT_REPORT_ID = 0xC0;
    static constexpr size_t DEFAULT_REPORT_SIZE = 64;

    virtual ~ProtocalParam_HIDKey() = default;

    std::vector<uint8_t> outPrefix{std::begin(DEFAULT_PREFIX), std::end(DEFAULT_PREFIX)};
    std::vector<uint8_t> inPrefix{std::begin(DEFAULT_PREFIX), std::end(DEFAULT_PREFIX)};
    size_t reportIdOffset = sizeof(DEFAULT_PREFIX);
    bool hasReportId = true;
    uint8_t reportId = DEFAULT_REPORT_ID;
    // Time-out of each report transfer when the caller's device context sets
    // none; 0 waits without limit.
    uint64_t timeoutMs = 0;
    size_t reportSize = DEFAULT_REPORT_SIZE;
    // Read and drop one more report after a complete reply.
    bool readTrailingReport = true;
};

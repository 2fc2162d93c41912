#pragma once
// The framing record of an exchange with a smart key behind an SPI bridge:
// the headers of both directions and the limits of the hunt for a reply.
//
// The bridge cannot tell the host when a reply is ready, so the transport
// reads single bytes until it has seen the reply header; the hunt ends with
// DEV_TIMEOUT when replyTimeoutMs have passed or maxHuntReads bytes have been
// read without a whole header, whichever comes first.
#include <cstdint>
#include <iterator>
#include <vector>

#include "ProtocalParam.h"

class ProtocalParam_SPIKey : public ProtocalParam {
public:
    // "VTRN" and 0xC0.
    static constexpr uint8_t DEFAULT_HEADER[] = {'V', 'T', 'R', 'N', 0xC0};
    static constexpr uint64_t DEFAULT_REPLY_TIMEOUT_MS = 10000;
    static constexpr uint64_t DEFAULT_MAX_HUNT_READS = 65536;

    // Opens every frame written.
    std::vector<uint8_t> sendHeader{std::begin(DEFAULT_HEADER), std::end(DEFAULT_HEADER)};
    // Expected at the start of every reply.
    std::vector<uint8_t> replyHeader{std::begin(DEFAULT_HEADER), std::end(DEFAULT_HEADER)};
    // Pause before a read while no header byte has matched (and after a read
    // that delivered nothing).
    uint64_t pollMs = 100;
    // Carried for the device classes; the transport does not read it.
    uint64_t maxChunk = 256;
    // Width of the reply's big-endian length field, 1 to 4 bytes.
    uint64_t lengthBytes = 2;
    // Limit on the whole hunt for the reply header. 0 takes the default: a
    // key that never answers must not hold the connection for good.
    uint64_t replyTimeoutMs = DEFAULT_REPLY_TIMEOUT_MS;
    // Limit on the single-byte reads of one hunt, so that a bridge streaming
    // noise without pause cannot spin the host either. 0 takes the default.
    uint64_t maxHuntReads = DEFAULT_MAX_HUNT_READS;
};

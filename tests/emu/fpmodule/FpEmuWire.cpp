/*
 * Encodes and decodes the module's side of the link in three nested layers: frames of header,
 * 16-bit big-endian length and body; module packets inside a body; and loader APDUs read from a
 * body and answered with data plus status word. FrameAssembler keeps bytes between feed calls, so
 * a frame may span transfers, and next() must be called until it returns nothing to drain every
 * complete frame.
 */
#include "FpEmuWire.h"

#include <algorithm>

namespace fpemu::wire {

namespace {

// Builds the byte-at-a-time table of the reflected CRC at compile time: each entry is its index
// shifted right eight times, XORing 0x8408 whenever a 1 bit falls out.
constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t v = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0x8408) : static_cast<uint16_t>(v >> 1);
        table[i] = v;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

}  // namespace

uint16_t crc16(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

Bytes frame(const Bytes& body) {
    Bytes out(kFrameHeader.begin(), kFrameHeader.end());
    putBe16(out, static_cast<uint16_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void FrameAssembler::feed(const uint8_t* data, size_t n) { buffer_.insert(buffer_.end(), data, data + n); }

std::optional<Bytes> FrameAssembler::next() {
    // Drop everything before the first byte run that can still become a header.
    while (!buffer_.empty()) {
        // Only as many header bytes as have arrived are compared, so a header split across
        // transfers is kept rather than dropped.
        size_t cmp = std::min(buffer_.size(), kFrameHeader.size());
        if (std::equal(buffer_.begin(), buffer_.begin() + static_cast<long>(cmp), kFrameHeader.begin()))
            break;
        // The search starts one byte in, so each pass drops at least one byte; with no 'V' left
        // the whole buffer is dropped. "xxVTRN\xC0" drops 2.
        auto it = std::find(buffer_.begin() + 1, buffer_.end(), kFrameHeader[0]);
        dropped_ += static_cast<size_t>(it - buffer_.begin());
        buffer_.erase(buffer_.begin(), it);
    }
    if (buffer_.size() < kFrameOverhead)
        return std::nullopt;
    size_t bodyLen = getBe16(buffer_.data() + kFrameHeader.size());
    if (buffer_.size() < kFrameOverhead + bodyLen)
        return std::nullopt;
    auto bodyBegin = buffer_.begin() + static_cast<long>(kFrameOverhead);
    Bytes body(bodyBegin, bodyBegin + static_cast<long>(bodyLen));
    buffer_.erase(buffer_.begin(), bodyBegin + static_cast<long>(bodyLen));
    return body;
}

void FrameAssembler::reset() { buffer_.clear(); }

bool looksLikePacket(const Bytes& body) {
    return body.size() >= 4 && std::equal(kPacketSync.begin(), kPacketSync.begin() + 4, body.begin());
}

// Layout: sync at 0 to 4, flags at 5, length at 6 and 7, payload from 8, CRC in the last two
// bytes; a 3-byte payload needs a 13-byte body.
PacketError parsePacket(const Bytes& body, ModulePacket& out) {
    if (body.size() < kPacketOverhead)
        return PacketError::TooShort;
    if (!std::equal(kPacketSync.begin(), kPacketSync.end(), body.begin()))
        return PacketError::BadSync;
    size_t len = getBe16(body.data() + 6);
    if (body.size() != len + kPacketOverhead)
        return PacketError::BadLength;
    const uint8_t* payload = body.data() + 8;
    if (crc16(payload, len) != getBe16(payload + len))
        return PacketError::BadCrc;
    out.enciphered = (body[5] & 0x01) != 0;
    out.payload.assign(payload, payload + len);
    return PacketError::None;
}

Bytes packet(const Bytes& payload, bool enciphered) {
    Bytes out(kPacketSync.begin(), kPacketSync.end());
    out.push_back(enciphered ? 0x01 : 0x00);
    putBe16(out, static_cast<uint16_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    putBe16(out, crc16(payload.data(), payload.size()));
    return out;
}

// Five bytes are rejected; six mean an Le only; longer bodies read Lc from bytes 4 and 5 and must
// total 6 + Lc, or 8 + Lc with a trailing Le.
bool parseApdu(const Bytes& body, Apdu& out) {
    if (body.size() < 4)
        return false;
    out = Apdu{};
    out.cla = body[0];
    out.ins = body[1];
    out.p1 = body[2];
    out.p2 = body[3];
    if (body.size() == 4)
        return true;
    if (body.size() < 6)
        return false;
    if (body.size() == 6) {
        out.hasLe = true;
        return true;
    }
    size_t lc = getBe16(body.data() + 4);
    if (body.size() != 6 + lc && body.size() != 8 + lc)
        return false;
    out.hasLc = true;
    out.hasLe = body.size() == 8 + lc;
    out.data.assign(body.begin() + 6, body.begin() + 6 + static_cast<long>(lc));
    return true;
}

Bytes apduReply(const Bytes& data, uint16_t sw) {
    Bytes out(data);
    putBe16(out, sw);
    return out;
}

}  // namespace fpemu::wire

#pragma once
// The module's side of the wire: the "VTRN" frames it reads and writes, the
// module packets inside them (EF 01 FF FF, flags, length, payload, CRC-16),
// and the APDUs its loader speaks. Written from the module's point of view,
// apart from the host's codecs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace fpemu::wire {

using Bytes = std::vector<uint8_t>;

inline constexpr std::array<uint8_t, 5> kFrameHeader = {'V', 'T', 'R', 'N', 0xC0};
inline constexpr size_t kFrameOverhead = kFrameHeader.size() + 2;
inline constexpr std::array<uint8_t, 5> kPacketSync = {0xEF, 0x01, 0xFF, 0xFF, 0x00};
inline constexpr size_t kPacketOverhead = 10;  // sync 5, flags 1, length 2, CRC 2
inline constexpr size_t kMaxFrameBody = 0xFFFF;

// CRC-16 of the module packets: polynomial 0x1021 reflected (0x8408), initial
// value 0, no final XOR; the packets carry it high byte first.
uint16_t crc16(const uint8_t* data, size_t n);

inline void putBe16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline uint16_t getBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint16_t getLe16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
inline uint32_t getLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// "VTRN" C0, the body length (big-endian), the body.
Bytes frame(const Bytes& body);

// Collects what the host writes and cuts it into frames. A frame may arrive
// in several transfers; bytes that do not start a frame are dropped up to the
// next "VTRN" C0, as the module's receiver does after line noise.
class FrameAssembler {
public:
    void feed(const uint8_t* data, size_t n);
    // The body of the next complete frame, if one has arrived.
    std::optional<Bytes> next();
    void reset();
    size_t droppedBytes() const { return dropped_; }
    bool holdsPartialFrame() const { return !buffer_.empty(); }

private:
    Bytes buffer_;
    size_t dropped_ = 0;
};

struct ModulePacket {
    bool enciphered = false;
    Bytes payload;  // as it travelled (ciphertext when enciphered)
};

enum class PacketError { None, TooShort, BadSync, BadLength, BadCrc };

// Reads the module packet that fills a frame body. The packet must fill the
// body exactly: a length field that disagrees with the frame is an error.
PacketError parsePacket(const Bytes& body, ModulePacket& out);
bool looksLikePacket(const Bytes& body);

// A module packet around a payload as it travels; the CRC covers exactly
// those bytes.
Bytes packet(const Bytes& payload, bool enciphered);

// One APDU of the loader: CLA INS P1 P2, then nothing, a 16-bit Le, or a
// 16-bit Lc with Lc data bytes (optionally followed by a 16-bit Le).
struct Apdu {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    Bytes data;
    bool hasLc = false;
    bool hasLe = false;
};
bool parseApdu(const Bytes& body, Apdu& out);
// The body of an APDU reply: the data, then SW1 SW2.
Bytes apduReply(const Bytes& data, uint16_t sw);

}  // namespace fpemu::wire

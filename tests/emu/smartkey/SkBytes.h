#pragma once
// Byte strings of the emulated smart key: big-endian fields, hex text for
// tests, and a reader that walks a command's data field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skemu {

using Bytes = std::vector<uint8_t>;

inline void putBe16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void putBe32(Bytes& b, uint32_t v) {
    putBe16(b, v >> 16);
    putBe16(b, v & 0xFFFF);
}
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// "80 50 00 00" or "80500000" -> bytes; white space is ignored.
Bytes hex(std::string_view text);
std::string toHex(const Bytes& bytes);
Bytes textBytes(std::string_view text);

// A field of the data that is not there, or a status the command ends with:
// thrown inside the card and turned into the reply's status word.
struct StatusError {
    uint16_t sw;
};
[[noreturn]] inline void fail(uint16_t sw) { throw StatusError{sw}; }

// Walks a data field front to back; a field that runs past the end fails the
// command with "wrong length" (6700).
class Reader {
public:
    explicit Reader(const Bytes& data) : m_data(data) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    Bytes take(size_t n);
    Bytes rest();
    size_t left() const { return m_data.size() - m_at; }
    // The data must be used up.
    void end() const;

private:
    const Bytes& m_data;
    size_t m_at = 0;
};

}  // namespace skemu

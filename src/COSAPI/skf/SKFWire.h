#pragma once
// The data field of a smart-key command, built part by part, and the reader
// of a reply's fields.
//
// A command carries its data behind a two-byte Lc, so a field holds at most
// 65,535 bytes. SKFDataField stops copying once its parts would go beyond
// that and reports it through fits(): the operation then refuses the call
// before anything is framed or sent, and no length field is ever cut to
// its low bits. The field's bytes are wiped when it goes, since many carry
// keys (external private keys, enveloped key pairs).
//
// SKFReplyReader hands out a reply's fields in order and fails on the
// first one that reaches past the bytes the key sent.
#include <cstddef>
#include <cstdint>
#include <vector>

class SKFDataField {
public:
    static constexpr size_t MAX_SIZE = 0xFFFF;

    SKFDataField() = default;
    ~SKFDataField();
    SKFDataField(const SKFDataField&) = delete;
    SKFDataField& operator=(const SKFDataField&) = delete;

    SKFDataField& u8(uint8_t v);
    // Big-endian integers; u32 of a length sends its low 32 bits, which is
    // the whole length whenever the field fits.
    SKFDataField& u16(uint32_t v);
    SKFDataField& u32(uint64_t v);
    // n bytes as given; a null pointer is taken only with n 0.
    SKFDataField& bytes(const uint8_t* p, size_t n);

    // Whether every part went in, that is the field fits one command.
    bool fits() const { return !m_tooLong; }
    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }

private:
    void append(const uint8_t* p, size_t n);

    std::vector<uint8_t> m_bytes;
    bool m_tooLong = false;
};

class SKFReplyReader {
public:
    SKFReplyReader(const uint8_t* data, size_t size) : m_at(data), m_left(size) {}

    // Each gives false, and reads nothing, when the reply ends first.
    bool u16(uint16_t* v);
    bool u32(uint32_t* v);
    bool take(size_t n, const uint8_t** p);

    size_t left() const { return m_left; }

private:
    const uint8_t* m_at;
    size_t m_left;
};

/*
 * Parts are appended big-endian into a vector capped at MAX_SIZE. A sticky too-long flag turns
 * later appends into no-ops, and the storage is wiped on growth and on destruction. The reader
 * walks a borrowed byte range and advances only when a whole field is present.
 */
#include "SKFWire.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

SKFDataField::~SKFDataField() {
    if (m_bytes.capacity() != 0) OPENSSL_cleanse(m_bytes.data(), m_bytes.capacity());
}

void SKFDataField::append(const uint8_t* p, size_t n) {
    if (m_tooLong) return;
    // Tested as a subtraction so size plus n cannot wrap; e.g. size 65,530 with n 10 sets the flag
    // and leaves the field at 65,530 bytes.
    if (n > MAX_SIZE - m_bytes.size()) {
        m_tooLong = true;
        return;
    }
    // Returning here keeps a null pointer with n 0 out of the insert.
    if (n == 0) return;
    const size_t need = m_bytes.size() + n;
    if (need > m_bytes.capacity()) {
        // Grown by hand so that the old storage is wiped, not just freed.
        std::vector<uint8_t> bigger;
        // Doubles capacity, at least to need, but never reserves beyond MAX_SIZE.
        bigger.reserve(std::min(MAX_SIZE, std::max(need, 2 * m_bytes.capacity())));
        bigger.assign(m_bytes.begin(), m_bytes.end());
        if (m_bytes.capacity() != 0) OPENSSL_cleanse(m_bytes.data(), m_bytes.capacity());
        m_bytes.swap(bigger);
    }
    m_bytes.insert(m_bytes.end(), p, p + n);
}

SKFDataField& SKFDataField::u8(uint8_t v) {
    append(&v, 1);
    return *this;
}

SKFDataField& SKFDataField::u16(uint32_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    append(b, sizeof b);
    return *this;
}

SKFDataField& SKFDataField::u32(uint64_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    append(b, sizeof b);
    return *this;
}

SKFDataField& SKFDataField::bytes(const uint8_t* p, size_t n) {
    append(p, n);
    return *this;
}

bool SKFReplyReader::take(size_t n, const uint8_t** p) {
    if (n > m_left) return false;
    *p = m_at;
    m_at += n;
    m_left -= n;
    return true;
}

bool SKFReplyReader::u16(uint16_t* v) {
    const uint8_t* p = nullptr;
    if (!take(2, &p)) return false;
    *v = static_cast<uint16_t>(p[0] << 8 | p[1]);
    return true;
}

bool SKFReplyReader::u32(uint32_t* v) {
    const uint8_t* p = nullptr;
    if (!take(4, &p)) return false;
    *v =
        static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
    return true;
}

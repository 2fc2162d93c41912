/*
 * Holds one record's bytes in a heap block that the MOHRecord owns and reads header fields as
 * little-endian values through getLe. Records are built only by make, which fromBytes calls after
 * checking the header against the bytes given.
 */
#include "MOHRecord.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

namespace {

uint64_t getLe(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    // Reads from the highest byte down: n 4 over 02 00 00 00 gives 2.
    for (size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

void putLe(uint8_t* p, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

}  // namespace

MOHRecord::~MOHRecord() {
    // Wipes the template before the unique_ptr frees the block.
    if (m_bytes) OPENSSL_cleanse(m_bytes.get(), m_size);
}

uint32_t MOHRecord::format() const { return static_cast<uint32_t>(getLe(m_bytes.get(), 4)); }

uint32_t MOHRecord::idLength() const { return static_cast<uint32_t>(getLe(m_bytes.get() + ID_LENGTH_OFFSET, 4)); }

uint64_t MOHRecord::templateLength() const { return getLe(m_bytes.get() + TEMPLATE_LENGTH_OFFSET, 8); }

COSRet MOHRecord::make(const uint8_t* header, const uint8_t* templateBytes, size_t n, MOHRecord** out) {
    if (!header || (!templateBytes && n) || !out) return COSRet::ARGUMENTBAD;
    // Refuses any n for which HEADER_SIZE + n would overflow size_t.
    if (n > SIZE_MAX - HEADER_SIZE) return COSRet::HOST_MEMORY;
    std::unique_ptr<MOHRecord> record(new (std::nothrow) MOHRecord());
    if (!record) return COSRet::HOST_MEMORY;
    record->m_bytes.reset(new (std::nothrow) uint8_t[HEADER_SIZE + n]);
    if (!record->m_bytes) return COSRet::HOST_MEMORY;
    record->m_size = HEADER_SIZE + n;
    uint8_t* bytes = record->m_bytes.get();
    std::memcpy(bytes, header, HEADER_SIZE);
    // The template length always comes from n, whatever the header held.
    putLe(bytes + TEMPLATE_LENGTH_OFFSET, n, 8);
    if (n) std::memcpy(bytes + HEADER_SIZE, templateBytes, n);
    *out = record.release();
    return COSRet::OK;
}

COSRet MOHRecord::fromBytes(const uint8_t* bytes, size_t size, MOHRecord** out) {
    if (!bytes || !out) return COSRet::ARGUMENTBAD;
    if (size < HEADER_SIZE) return COSRet::IN_DATA_INVALID;
    if (getLe(bytes + ID_LENGTH_OFFSET, 4) > ID_CAPACITY) return COSRet::IN_DATA_INVALID;
    const uint64_t n = getLe(bytes + TEMPLATE_LENGTH_OFFSET, 8);
    // The subtraction is safe after the size check; with size 300, n 8 fits and n 9 is refused,
    // and bytes beyond the template are dropped.
    if (n > size - HEADER_SIZE) return COSRet::IN_DATA_INVALID;
    return make(bytes, bytes + HEADER_SIZE, static_cast<size_t>(n), out);
}

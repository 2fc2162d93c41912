#pragma once
// One template record of a match-on-host module: a fixed 292-byte header and
// the algorithm's enrolment template (opaque here). In memory and in a plain
// record file the bytes lie as follows, multi-byte fields little-endian:
//
//   0    4    format: 2 = the file is stored enciphered, else stored plain
//   4    212  reserved, zero in every record this program creates
//   216  4    id length: valid bytes at 220, at most 64
//   220  64   id bytes
//   284  8    template length n
//   292  n    template bytes
//
// Records are made by LocalStorage_MOH (initMOHRecord, copyMOHRecord,
// readRecord) and released with LocalStorage_MOH::freeMOHRecord. The
// template is secret: the bytes are wiped when the record goes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "COSReturnCode.h"

class MOHRecord {
public:
    static constexpr size_t HEADER_SIZE = 292;
    static constexpr size_t RESERVED_OFFSET = 4;
    static constexpr size_t RESERVED_SIZE = 212;
    static constexpr size_t ID_LENGTH_OFFSET = 216;
    static constexpr size_t ID_OFFSET = 220;
    static constexpr size_t ID_CAPACITY = 64;
    static constexpr size_t TEMPLATE_LENGTH_OFFSET = 284;
    static constexpr uint32_t FORMAT_ENCIPHERED = 2;

    ~MOHRecord();
    MOHRecord(const MOHRecord&) = delete;
    MOHRecord& operator=(const MOHRecord&) = delete;

    uint32_t format() const;
    uint32_t idLength() const;
    const uint8_t* id() const { return m_bytes.get() + ID_OFFSET; }
    uint64_t templateLength() const;
    const uint8_t* templateData() const { return m_bytes.get() + HEADER_SIZE; }
    // The whole record, HEADER_SIZE + templateLength() bytes.
    const uint8_t* bytes() const { return m_bytes.get(); }
    size_t size() const { return m_size; }

    // A record read from its plain bytes: refuses (IN_DATA_INVALID) bytes
    // shorter than the header, an id length over ID_CAPACITY and a template
    // that runs past the bytes given. Bytes after the template are not part
    // of the record.
    static COSRet fromBytes(const uint8_t* bytes, size_t size, MOHRecord** out);
    // A record with the first HEADER_SIZE bytes of `header` (the template
    // length then set to n) and a copy of the n template bytes.
    static COSRet make(const uint8_t* header, const uint8_t* templateBytes, size_t n, MOHRecord** out);

private:
    MOHRecord() = default;

    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_size = 0;
};

#pragma once
// The customer key's own test operations: writing an index file record by
// record, and reading the usage counter of one of its keys. Both travel in
// the key's "SAFE" frames; one session id serves every command of a call.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "RecvParser_SKF.h"
#include "TestAPI.h"

class BaseAPIEx_Z581Quenta;

class TestAPI_Z581Quenta : public TestAPI {
public:
    static constexpr size_t INDEX_RECORD_SIZE = 8194;
    // A record goes out in three parts of these sizes.
    static constexpr size_t INDEX_PART_SIZES[3] = {3072, 3072, 2050};
    static constexpr uint8_t INDEX_FILE_LIMIT = 0x80;
    static constexpr uint8_t INS_KEY_USAGE = 0xEB;
    static constexpr size_t KEY_USAGE_REPLY_MIN = 8;

    // The transport is shared with the connection's other objects, never owned.
    explicit TestAPI_Z581Quenta(BaseAPIEx_Z581Quenta* transport);
    ~TestAPI_Z581Quenta() override;

    // `records` holds `count` records of INDEX_RECORD_SIZE bytes back to
    // back; the block numbers start at fileIndex * count. A file index of
    // 0x80 or more is refused. Parts already written stay on the key when a
    // later one fails.
    COSRet writeIndexFile(void* devHandle, void* devCtx, uint8_t fileIndex, uint16_t count, uint8_t* records) override;
    // The counter from bytes 7, 1, 2 and 3 (high to low) of the reply.
    COSRet getQuantumKeyUsage(void* devHandle, void* devCtx, uint8_t keyIndex, uint32_t* usage) override;

    BaseAPIEx_Z581Quenta* transport() const { return m_transport; }

protected:
    BaseAPIEx_Z581Quenta* m_transport;

private:
    std::unique_ptr<RecvParser_SKF> m_parser;
};

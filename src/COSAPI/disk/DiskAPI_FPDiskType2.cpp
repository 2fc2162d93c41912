/*
 * Adds the partition-table write for type-2 fingerprint disks: the entries are packed
 * little-endian into a control sector and sent under 3B 08 with the transport's link key.
 */
#include "DiskAPI_FPDiskType2.h"

#include "DiskLockOps.h"

COSRet DiskAPI_FPDiskType2::setPartitionInfo(void* dev, void* ctx, const _COSAPI_LunInfo* info, size_t count) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (info == nullptr || count == 0) return COSRet::ARGUMENTBAD;
    if (count > diskops::TABLE_WRITE_MAX) return COSRet::IN_DATA_INVALID;
    // Byte 7 of the control block holds the entry count; count was already bounded by
    // TABLE_WRITE_MAX, so the cast keeps it.
    diskio::Bytes table = diskio::controlSector({0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(count)}, true);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* e = table.data() + diskops::TABLE_ENTRIES_AT + i * diskops::TABLE_ENTRY;
        diskio::putLe32(e, static_cast<uint32_t>(info[i].value1));
        diskio::putLe32(e + 4, static_cast<uint32_t>(info[i].value2));
        diskio::putLe32(e + 8, info[i].startSector);
        // The 64-bit first sector goes out as two 32-bit halves, low half first: 0x100000010 gives
        // 10 00 00 00, then 01 00 00 00.
        diskio::putLe32(e + 12, info[i].startSector >> 32);
        diskio::putLe32(e + 16, info[i].sectorCount);
        diskio::putLe32(e + 20, info[i].sectorCount >> 32);
    }
    static constexpr diskio::Cdb kCdb = {0x3B, 0x08};
    // Takes the link key directly, whatever the use-crypt flag was.
    return diskio::rawWrite(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, kCdb, table.data(), table.size());
}

/*
 * Implements the Vudi disk interface on the link-keyed transport. Lock and unlock share
 * lockWith(), which reads selector 1 and writes a lock block with no pause. The raw overload of
 * getPartitionInfo reads the table in the disk's own entry format. getAllPartitionInfo fills a
 * fixed record from the raw overload, and the generic overload converts that record into
 * _COSAPI_LunInfo entries.
 */
#include "DiskAPI_VudiDisk.h"

#include <cstring>

namespace {
constexpr uint8_t kSelector = 1;
constexpr uint8_t kUnlockCode = 0x01;
// Bytes 8 and 14 carry the same 01 and 4F as the other Vudi command blocks.
constexpr diskio::Cdb kTableCdb = {0x3C, 0x04, 0x02, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0x4F, 0};
}  // namespace

DiskAPI_VudiDisk::DiskAPI_VudiDisk(BaseAPIEx_Vudi* baseAPI) : m_baseAPI(baseAPI), m_recvParser(new RecvParser_Merrow) {}

DiskAPI_VudiDisk::~DiskAPI_VudiDisk() = default;

COSRet DiskAPI_VudiDisk::guard() const { return diskio::guard(m_baseAPI, m_recvParser); }

COSRet DiskAPI_VudiDisk::readBlockData(void*, void*, size_t, uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet DiskAPI_VudiDisk::writeBlockData(void*, void*, size_t, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet DiskAPI_VudiDisk::getSectorSize(void*, void*, size_t*) { return COSRet::NOT_SUPPORTED; }

// refused is the answer that makes the request needless and refusal the code returned for it; any
// other answer leads to writing op.
COSRet DiskAPI_VudiDisk::lockWith(void* dev, void* ctx, diskops::LockAnswer refused, COSRet refusal, uint8_t op) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    diskops::LockAnswer answer;
    r = diskops::readLockAnswer(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, kSelector, &answer);
    if (r != COSRet::OK) return r;
    if (answer == refused) return refusal;
    // Passes false here where the fingerprint classes pass true.
    return diskops::writeLockBlock(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, op, false);
}

COSRet DiskAPI_VudiDisk::lockDisk(void* dev, void* ctx, size_t) {
    return lockWith(dev, ctx, diskops::LockAnswer::Locked, COSRet::DISK_ALREADY_LOCKED, diskops::LOCK_OP_LOCK);
}

COSRet DiskAPI_VudiDisk::unlockDisk(void* dev, void* ctx, size_t) {
    return lockWith(dev, ctx, diskops::LockAnswer::Unlocked, COSRet::DISK_ALREADY_UNLOCKED, kUnlockCode);
}

COSRet DiskAPI_VudiDisk::getPartitionInfo(void* dev, void* ctx, _VudiUSBDevLunInfo* info, size_t* count) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    diskio::Bytes table;
    r = diskio::rawRead(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, kTableCdb, diskio::SECTOR, &table);
    if (r != COSRet::OK) return r;
    // A short reply is rejected before the count byte at TABLE_COUNT_AT is read from it.
    if (table.size() < diskio::SECTOR) return COSRet::RECEIVE_DATA_INVALID;
    const size_t n = table[diskops::TABLE_COUNT_AT];
    // The count is checked against VUDI_TABLE_READ_MAX before any entry is read, so the entry
    // offsets stay bounded by that limit.
    if (n > diskops::VUDI_TABLE_READ_MAX) return COSRet::RECEIVE_DATA_INVALID;
    // A null array is a size query: *count gets the entry count and the call returns OK.
    if (info == nullptr) {
        *count = n;
        return COSRet::OK;
    }
    // When the array is too small, the needed count comes back with BUFFER_TOO_SMALL and nothing
    // is copied.
    if (*count < n) {
        *count = n;
        return COSRet::BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = table.data() + diskops::TABLE_ENTRIES_AT + i * diskops::VUDI_TABLE_ENTRY;
        // These entries are big-endian, unlike the little-endian table that the type-2 class
        // writes.
        info[i].startSector = diskio::be32(e);
        info[i].sectorCount = diskio::be32(e + 4);
        info[i].lunType = diskio::be32(e + 8);
        std::memcpy(info[i].extraBytes, e + 12, sizeof info[i].extraBytes);
    }
    *count = n;
    return COSRet::OK;
}

COSRet DiskAPI_VudiDisk::getAllPartitionInfo(void* dev, void* ctx, _VudiUSBDevLunInfoAll* all) {
    if (all == nullptr) return COSRet::ARGUMENTBAD;
    // Declares room for MAX_UNITS records. all->count is set even on failure, so after
    // BUFFER_TOO_SMALL it holds the needed count.
    size_t count = MAX_UNITS;
    const COSRet r = getPartitionInfo(dev, ctx, all->info, &count);
    all->count = count;
    return r;
}

COSRet DiskAPI_VudiDisk::getPartitionInfo(void* dev, void* ctx, _COSAPI_LunInfo* info, size_t* count) {
    // A null array goes to the raw overload, whose null path returns only the count.
    if (info == nullptr) return getPartitionInfo(dev, ctx, static_cast<_VudiUSBDevLunInfo*>(nullptr), count);
    if (count == nullptr) return COSRet::ARGUMENTBAD;
    _VudiUSBDevLunInfoAll all{};
    const COSRet r = getAllPartitionInfo(dev, ctx, &all);
    if (r != COSRet::OK) return r;
    if (*count < all.count) {
        *count = all.count;
        return COSRet::BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < all.count; ++i) {
        const uint32_t kind = all.info[i].lunType & 0x0F;
        info[i].mask = diskops::LUN_FIELDS_VUDI;
        // The low four bits of lunType pick the type: 1, 2, 4 or 8 pass through and anything else
        // becomes 0, so 0x12 gives 2 and 0x13 gives 0.
        info[i].value2 = (kind == 1 || kind == 2 || kind == 4 || kind == 8) ? static_cast<int32_t>(kind) : 0;
        info[i].startSector = all.info[i].startSector;
        info[i].sectorCount = all.info[i].sectorCount;
        info[i].sectorSize = diskio::SECTOR;
    }
    *count = all.count;
    return COSRet::OK;
}

/*
 * Shared block interface of DiskAPI_SafeDisk and DiskAPI_Safe2Disk. Block reads and writes pass
 * guard() and then go to the vendor block commands, with m_baseLBA added to the sector. The
 * partition table is read under the link key. Sector size, lock and unlock are refused here.
 */
#include "DiskAPI_SafeDiskBlocks.h"

#include "DiskLockOps.h"

DiskAPI_SafeDiskBlocks::DiskAPI_SafeDiskBlocks(BaseAPIEx_SafeDisk* baseAPI, uint64_t baseLBA)
    : m_baseLBA(baseLBA), m_baseAPI(baseAPI), m_recvParser(new RecvParser_Merrow) {}

DiskAPI_SafeDiskBlocks::~DiskAPI_SafeDiskBlocks() = default;

COSRet DiskAPI_SafeDiskBlocks::readBlockData(void* dev, void* ctx, size_t sector, uint8_t* out, size_t count) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    // Widening to 64 bits before the addition keeps the sum from wrapping where size_t is 32 bits:
    // with base 0x80000, block 5 reaches disk sector 0x80005.
    return diskops::blockRead(m_baseAPI, dev, ctx, static_cast<uint64_t>(sector) + m_baseLBA, out, count);
}

COSRet DiskAPI_SafeDiskBlocks::writeBlockData(void* dev, void* ctx, size_t sector, const uint8_t* data, size_t count) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    return diskops::blockWrite(m_baseAPI, dev, ctx, static_cast<uint64_t>(sector) + m_baseLBA, data, count);
}

// m_sectorSize is not consulted; this call always reports NOT_SUPPORTED.
COSRet DiskAPI_SafeDiskBlocks::getSectorSize(void*, void*, size_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DiskAPI_SafeDiskBlocks::lockDisk(void*, void*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet DiskAPI_SafeDiskBlocks::unlockDisk(void*, void*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet DiskAPI_SafeDiskBlocks::getPartitionInfo(void* dev, void* ctx, _COSAPI_LunInfo* info, size_t* count) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    return diskops::readPartitionTable(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, info, count);
}

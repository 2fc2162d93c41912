/*
 * Implements the two-unit disk interface, always under the transport's link key. lockDisk asks
 * selectors 1 and 2 in turn and writes the lock block once one answers Unlocked. unlockDisk and
 * getLockStatus map LUN n straight to selector n, and an unlock writes code n - 1. Each successful
 * write is followed by the m_lockPauseMs pause.
 */
#include "DiskAPI_FPDiskRZKT.h"

#include "CommTime.h"
#include "DiskLockOps.h"

DiskAPI_FPDiskRZKT::DiskAPI_FPDiskRZKT(BaseAPIEx_VudiVT* baseAPI)
    : m_baseAPI(baseAPI), m_recvParser(new RecvParser_Merrow) {}

DiskAPI_FPDiskRZKT::~DiskAPI_FPDiskRZKT() = default;

COSRet DiskAPI_FPDiskRZKT::guard() const { return diskio::guard(m_baseAPI, m_recvParser); }

COSRet DiskAPI_FPDiskRZKT::readBlockData(void*, void*, size_t, uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet DiskAPI_FPDiskRZKT::writeBlockData(void*, void*, size_t, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DiskAPI_FPDiskRZKT::getSectorSize(void*, void*, size_t* size) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (size == nullptr) return COSRet::ARGUMENTBAD;
    *size = diskio::SECTOR;
    return COSRet::OK;
}

COSRet DiskAPI_FPDiskRZKT::lockDisk(void* dev, void* ctx, size_t) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    // The lun argument is not consulted. If selector 1 reads locked and selector 2 unlocked, the
    // loop moves on and writes the lock after reading selector 2. If neither reads Unlocked,
    // DISK_ALREADY_LOCKED comes back with nothing written.
    for (uint8_t selector = 1; selector <= 2; ++selector) {
        diskops::LockAnswer answer;
        r = diskops::readLockAnswer(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, selector, &answer);
        if (r != COSRet::OK) return r;
        if (answer != diskops::LockAnswer::Unlocked) continue;
        r = diskops::writeLockBlock(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, diskops::LOCK_OP_LOCK, true);
        if (r != COSRet::OK) return r;
        CommUtil_Sleep(m_lockPauseMs);
        return COSRet::OK;
    }
    return COSRet::DISK_ALREADY_LOCKED;
}

COSRet DiskAPI_FPDiskRZKT::unlockDisk(void* dev, void* ctx, size_t lun) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (lun != 1 && lun != 2) return COSRet::ARGUMENTBAD;
    diskops::LockAnswer answer;
    // The cast keeps the value because lun was just checked to be 1 or 2; LUN 1 reads selector 1
    // and LUN 2 reads selector 2.
    r = diskops::readLockAnswer(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, static_cast<uint8_t>(lun), &answer);
    if (r != COSRet::OK) return r;
    if (answer == diskops::LockAnswer::Unlocked) return COSRet::DISK_ALREADY_UNLOCKED;
    // The unlock code is the unit number less one: 00 for LUN 1, 01 for LUN 2.
    r = diskops::writeLockBlock(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, static_cast<uint8_t>(lun - 1), true);
    if (r != COSRet::OK) return r;
    CommUtil_Sleep(m_lockPauseMs);
    return COSRet::OK;
}

COSRet DiskAPI_FPDiskRZKT::getLockStatus(void* dev, void* ctx, size_t lun, uint8_t* state) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if ((lun != 1 && lun != 2) || state == nullptr) return COSRet::ARGUMENTBAD;
    diskops::LockAnswer answer;
    r = diskops::readLockAnswer(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, static_cast<uint8_t>(lun), &answer);
    if (r != COSRet::OK) return r;
    *state = answer == diskops::LockAnswer::Unlocked ? 0 : 1;
    return COSRet::OK;
}

COSRet DiskAPI_FPDiskRZKT::getPartitionInfo(void* dev, void* ctx, _COSAPI_LunInfo* info, size_t* count) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    return diskops::readPartitionTable(m_baseAPI, dev, ctx, &m_baseAPI->cryptParam, info, count);
}

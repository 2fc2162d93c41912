/*
 * Implements the fingerprint-disk interface. Each public call first runs guard() on the transport
 * and parser. A lock or unlock then reads the unit's lock answer through a selector and writes a
 * lock block only when the state differs, pausing m_lockPauseMs after a successful write.
 * Subclasses change the unlock selector and code through unlockPlan() and the lock transfers' key
 * through lockCrypt(). The partition table always uses m_cryptParam, and block reads and writes
 * are refused.
 */
#include "DiskAPI_FPDiskBase.h"

#include "CommTime.h"
#include "DiskLockOps.h"

namespace {
constexpr uint8_t kLockSelector = 1;
constexpr uint8_t kStatusSelector = 2;
constexpr uint8_t kUnlockCode = 0x01;
}  // namespace

DiskAPI_FPDiskBase::DiskAPI_FPDiskBase(BaseAPIEx_VudiVT* baseAPI, bool useCrypt)
    : m_baseAPI(baseAPI),
      m_recvParser(new RecvParser_Merrow),
      m_cryptParam(useCrypt && baseAPI != nullptr ? &baseAPI->cryptParam : nullptr) {}

DiskAPI_FPDiskBase::~DiskAPI_FPDiskBase() = default;

COSRet DiskAPI_FPDiskBase::guard() const { return diskio::guard(m_baseAPI, m_recvParser); }

COSRet DiskAPI_FPDiskBase::readBlockData(void*, void*, size_t, uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet DiskAPI_FPDiskBase::writeBlockData(void*, void*, size_t, const uint8_t*, size_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DiskAPI_FPDiskBase::getSectorSize(void*, void*, size_t* size) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (size == nullptr) return COSRet::ARGUMENTBAD;
    *size = diskio::SECTOR;
    return COSRet::OK;
}

COSRet DiskAPI_FPDiskBase::writeLock(void* dev, void* ctx, uint8_t op) {
    const COSRet r = diskops::writeLockBlock(m_baseAPI, dev, ctx, lockCrypt(), op, true);
    if (r != COSRet::OK) return r;
    // The pause runs only after a successful write, so a failed lock or unlock returns at once
    // without waiting.
    CommUtil_Sleep(m_lockPauseMs);
    return COSRet::OK;
}

COSRet DiskAPI_FPDiskBase::lockDisk(void* dev, void* ctx, size_t) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    diskops::LockAnswer answer;
    r = diskops::readLockAnswer(m_baseAPI, dev, ctx, lockCrypt(), kLockSelector, &answer);
    if (r != COSRet::OK) return r;
    // Only a Locked answer refuses; any other answer still leads to a lock write.
    if (answer == diskops::LockAnswer::Locked) return COSRet::DISK_ALREADY_LOCKED;
    return writeLock(dev, ctx, diskops::LOCK_OP_LOCK);
}

bool DiskAPI_FPDiskBase::unlockPlan(size_t lun, uint8_t* selector, uint8_t* code) const {
    if (lun != 1) return false;
    *selector = kStatusSelector;
    *code = kUnlockCode;
    return true;
}

COSRet DiskAPI_FPDiskBase::unlockDisk(void* dev, void* ctx, size_t lun) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    uint8_t selector = 0;
    uint8_t code = 0;
    // In this class only LUN 1 passes, giving selector 2 and code 01; LUN 0 or 2 end here with a
    // bad argument before any transfer.
    if (!unlockPlan(lun, &selector, &code)) return COSRet::ARGUMENTBAD;
    diskops::LockAnswer answer;
    r = diskops::readLockAnswer(m_baseAPI, dev, ctx, lockCrypt(), selector, &answer);
    if (r != COSRet::OK) return r;
    if (answer == diskops::LockAnswer::Unlocked) return COSRet::DISK_ALREADY_UNLOCKED;
    return writeLock(dev, ctx, code);
}

COSRet DiskAPI_FPDiskBase::getLockStatus(void* dev, void* ctx, size_t lun, uint8_t* state) {
    COSRet r = guard();
    if (r != COSRet::OK) return r;
    if (lun != 1 || state == nullptr) return COSRet::ARGUMENTBAD;
    diskops::LockAnswer answer;
    r = diskops::readLockAnswer(m_baseAPI, dev, ctx, lockCrypt(), kStatusSelector, &answer);
    if (r != COSRet::OK) return r;
    *state = answer == diskops::LockAnswer::Unlocked ? 0 : 1;
    return COSRet::OK;
}

COSRet DiskAPI_FPDiskBase::getPartitionInfo(void* dev, void* ctx, _COSAPI_LunInfo* info, size_t* count) {
    const COSRet r = guard();
    if (r != COSRet::OK) return r;
    // Uses m_cryptParam rather than lockCrypt(), so a subclass that overrides the lock key leaves
    // the table read unchanged.
    return diskops::readPartitionTable(m_baseAPI, dev, ctx, m_cryptParam, info, count);
}

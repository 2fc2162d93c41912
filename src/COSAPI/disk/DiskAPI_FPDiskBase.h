#pragma once
// The disk interface of the fingerprint disks: lock and unlock of the
// private unit (LUN 1), its lock state, the partition table and the sector
// size. With the use-crypt flag the lock and table transfers travel under
// the transport's link key. A lock or unlock that was written waits 512 ms,
// the time the disk takes to present the unit anew.
#include <memory>

#include "BaseAPIEx_SectorDisk.h"
#include "DiskAPI.h"
#include "RecvParser_Merrow.h"

class DiskAPI_FPDiskBase : public DiskAPI {
public:
    static constexpr int32_t LOCK_PAUSE_MS = 512;

    DiskAPI_FPDiskBase(BaseAPIEx_VudiVT* baseAPI, bool useCrypt);
    ~DiskAPI_FPDiskBase() override;

    COSRet readBlockData(void* devHandle, void* devCtx, size_t sector, uint8_t* out, size_t count) override;
    COSRet writeBlockData(void* devHandle, void* devCtx, size_t sector, const uint8_t* data, size_t count) override;
    COSRet getSectorSize(void* devHandle, void* devCtx, size_t* size) override;
    COSRet lockDisk(void* devHandle, void* devCtx, size_t lun) override;
    COSRet unlockDisk(void* devHandle, void* devCtx, size_t lun) override;
    COSRet getPartitionInfo(void* devHandle, void* devCtx, _COSAPI_LunInfo* info, size_t* count) override;
    COSRet getLockStatus(void* devHandle, void* devCtx, size_t lun, uint8_t* state) override;

    // The pause after a lock or unlock (tests and tools may shorten it).
    void setLockPause(int32_t ms) { m_lockPauseMs = ms; }

protected:
    // Which selector to read and which unlock code to write for a unit;
    // false for a unit the class does not unlock.
    virtual bool unlockPlan(size_t lun, uint8_t* selector, uint8_t* code) const;
    // The link key of the lock transfers.
    virtual const CmdCryptParam* lockCrypt() const { return m_cryptParam; }
    COSRet guard() const;
    COSRet writeLock(void* devHandle, void* devCtx, uint8_t op);

    BaseAPIEx_VudiVT* m_baseAPI;
    std::unique_ptr<RecvParser_Merrow> m_recvParser;
    const CmdCryptParam* m_cryptParam;
    int32_t m_lockPauseMs = LOCK_PAUSE_MS;
};

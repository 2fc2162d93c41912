#pragma once
// The disk interface of the customer and tax disks: two private units, LUN 1
// (selector 1, unlock code 00) and LUN 2 (selector 2, code 01); a lock goes
// to the first unit found unlocked. Always under the transport's link key.
#include <memory>

#include "BaseAPIEx_SectorDisk.h"
#include "DiskAPI.h"
#include "RecvParser_Merrow.h"

class DiskAPI_FPDiskRZKT : public DiskAPI {
public:
    static constexpr int32_t LOCK_PAUSE_MS = 512;

    explicit DiskAPI_FPDiskRZKT(BaseAPIEx_VudiVT* baseAPI);
    ~DiskAPI_FPDiskRZKT() override;

    COSRet readBlockData(void* devHandle, void* devCtx, size_t sector, uint8_t* out, size_t count) override;
    COSRet writeBlockData(void* devHandle, void* devCtx, size_t sector, const uint8_t* data, size_t count) override;
    COSRet getSectorSize(void* devHandle, void* devCtx, size_t* size) override;
    COSRet lockDisk(void* devHandle, void* devCtx, size_t lun) override;
    COSRet unlockDisk(void* devHandle, void* devCtx, size_t lun) override;
    COSRet getPartitionInfo(void* devHandle, void* devCtx, _COSAPI_LunInfo* info, size_t* count) override;
    COSRet getLockStatus(void* devHandle, void* devCtx, size_t lun, uint8_t* state) override;

    void setLockPause(int32_t ms) { m_lockPauseMs = ms; }

private:
    COSRet guard() const;

    BaseAPIEx_Vudi* m_baseAPI;
    std::unique_ptr<RecvParser_Merrow> m_recvParser;
    int32_t m_lockPauseMs = LOCK_PAUSE_MS;
};

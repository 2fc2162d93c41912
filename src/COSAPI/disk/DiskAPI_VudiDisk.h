#pragma once
// The disk interface of the Vudi disks: lock and unlock (selector 1, a lock
// block without trailer, no pause) and the Vudi partition table of at most 4
// units, always under the transport's link key.
#include <memory>

#include "BaseAPIEx_SectorDisk.h"
#include "DiskAPI.h"
#include "DiskLockOps.h"
#include "RecvParser_Merrow.h"

class DiskAPI_VudiDisk : public DiskAPI {
public:
    static constexpr size_t MAX_UNITS = 4;

    explicit DiskAPI_VudiDisk(BaseAPIEx_Vudi* baseAPI);
    ~DiskAPI_VudiDisk() override;

    COSRet readBlockData(void* devHandle, void* devCtx, size_t sector, uint8_t* out, size_t count) override;
    COSRet writeBlockData(void* devHandle, void* devCtx, size_t sector, const uint8_t* data, size_t count) override;
    COSRet getSectorSize(void* devHandle, void* devCtx, size_t* size) override;
    COSRet lockDisk(void* devHandle, void* devCtx, size_t lun) override;
    COSRet unlockDisk(void* devHandle, void* devCtx, size_t lun) override;
    COSRet getPartitionInfo(void* devHandle, void* devCtx, _COSAPI_LunInfo* info, size_t* count) override;

    // The entries as the disk sends them (null records: the count only).
    COSRet getPartitionInfo(void* devHandle, void* devCtx, _VudiUSBDevLunInfo* info, size_t* count);
    COSRet getAllPartitionInfo(void* devHandle, void* devCtx, _VudiUSBDevLunInfoAll* all);

private:
    COSRet guard() const;
    COSRet lockWith(void* devHandle, void* devCtx, diskops::LockAnswer refused, COSRet refusal, uint8_t op);

    BaseAPIEx_Vudi* m_baseAPI;
    std::unique_ptr<RecvParser_Merrow> m_recvParser;
};

#pragma once
// The disk interface of the safe disks: sector blocks read and written
// through the disk's vendor commands from a first disk sector on, and the
// partition table (under the transport's link key). Locking is the
// safe-disk device class's business.
#include <memory>

#include "BaseAPIEx_SectorDisk.h"
#include "DiskAPI.h"
#include "RecvParser_Merrow.h"

class DiskAPI_SafeDiskBlocks : public DiskAPI {
public:
    ~DiskAPI_SafeDiskBlocks() override;

    COSRet readBlockData(void* devHandle, void* devCtx, size_t sector, uint8_t* out, size_t count) override;
    COSRet writeBlockData(void* devHandle, void* devCtx, size_t sector, const uint8_t* data, size_t count) override;
    COSRet getSectorSize(void* devHandle, void* devCtx, size_t* size) override;
    COSRet lockDisk(void* devHandle, void* devCtx, size_t lun) override;
    COSRet unlockDisk(void* devHandle, void* devCtx, size_t lun) override;
    COSRet getPartitionInfo(void* devHandle, void* devCtx, _COSAPI_LunInfo* info, size_t* count) override;

protected:
    DiskAPI_SafeDiskBlocks(BaseAPIEx_SafeDisk* baseAPI, uint64_t baseLBA);

    uint64_t m_baseLBA;
    uint64_t m_sectorSize = 512;
    BaseAPIEx_SafeDisk* m_baseAPI;
    std::unique_ptr<RecvParser_Merrow> m_recvParser;
};

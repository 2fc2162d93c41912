#pragma once
// Block disks of a connection. Every operation takes the DeviceIo handle and
// the caller's device context first. Sector access and locking are defined by
// every disk class; partitions and the lock state answer NOT_SUPPORTED here.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSReturnCode.h"

class DiskAPI {
public:
    DiskAPI() = default;
    virtual ~DiskAPI();
    DiskAPI(const DiskAPI&) = delete;
    DiskAPI& operator=(const DiskAPI&) = delete;

    virtual COSRet readBlockData(void* devHandle, void* devCtx, size_t sector, uint8_t* out, size_t length) = 0;
    virtual COSRet writeBlockData(void* devHandle, void* devCtx, size_t sector, const uint8_t* data,
                                  size_t length) = 0;
    virtual COSRet getSectorSize(void* devHandle, void* devCtx, size_t* size) = 0;
    virtual COSRet lockDisk(void* devHandle, void* devCtx, size_t partition) = 0;
    virtual COSRet unlockDisk(void* devHandle, void* devCtx, size_t partition) = 0;
    virtual COSRet getPartitionInfo(void* devHandle, void* devCtx, _COSAPI_LunInfo* info, size_t* count);
    virtual COSRet setPartitionInfo(void* devHandle, void* devCtx, const _COSAPI_LunInfo* info, size_t count);
    virtual COSRet getLockStatus(void* devHandle, void* devCtx, size_t partition, uint8_t* status);
};

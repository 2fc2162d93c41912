#pragma once
// Block access to the CCore block disk. Each operation is carried whole by
// a private copy of the caller's device context: a sub-command and a
// parameter record that the device I/O layer reads and fills. Byte counts
// are block counts times SECTOR_SIZE, whatever the size query reports.
// Locking is not offered.
#include <cstddef>
#include <cstdint>

#include "DiskAPI.h"

class BaseAPIEx_CCoreCryptStore;

// The parameter records of the block-disk sub-commands, in native byte order.
struct _device_paramter_getsize_sd {
    uint64_t size;  // stored by the device I/O layer
};
struct _device_paramter_write_sd {
    uint64_t startBlock;
    const uint8_t* data;
    uint64_t byteCount;
};
struct _device_paramter_read_sd {
    uint64_t startBlock;
    uint8_t* buffer;
    uint64_t byteCount;
};

class DiskAPI_CCoreBlockDisk : public DiskAPI {
public:
    static constexpr uint32_t SUBCMD_GET_SIZE = 2;
    static constexpr uint32_t SUBCMD_WRITE = 3;
    static constexpr uint32_t SUBCMD_READ = 4;
    static constexpr size_t SECTOR_SIZE = 512;

    // The transport is shared with the connection's other objects, never owned.
    explicit DiskAPI_CCoreBlockDisk(BaseAPIEx_CCoreCryptStore* transport);
    ~DiskAPI_CCoreBlockDisk() override;

    // `blocks` blocks from block `start` into `out`.
    COSRet readBlockData(void* devHandle, void* devCtx, size_t start, uint8_t* out, size_t blocks) override;
    COSRet writeBlockData(void* devHandle, void* devCtx, size_t start, const uint8_t* data, size_t blocks) override;
    // The value the device I/O layer reports for the size query.
    COSRet getSectorSize(void* devHandle, void* devCtx, size_t* size) override;
    // NOT_SUPPORTED.
    COSRet lockDisk(void* devHandle, void* devCtx, size_t partition) override;
    COSRet unlockDisk(void* devHandle, void* devCtx, size_t partition) override;

    BaseAPIEx_CCoreCryptStore* transport() const { return m_transport; }

private:
    COSRet run(void* devHandle, const void* devCtx, uint32_t subCommand, void* parameter);

    uint64_t m_sectorSize = SECTOR_SIZE;
    BaseAPIEx_CCoreCryptStore* m_transport;
};

#pragma once
// The disk interface of the first-generation safe disks: the host's blocks
// begin at disk sector 0x80000, behind the disk's own area.
#include "DiskAPI_SafeDiskBlocks.h"

class DiskAPI_SafeDisk : public DiskAPI_SafeDiskBlocks {
public:
    static constexpr uint64_t BASE_LBA = 0x80000;

    explicit DiskAPI_SafeDisk(BaseAPIEx_SafeDisk* baseAPI) : DiskAPI_SafeDiskBlocks(baseAPI, BASE_LBA) {}
};

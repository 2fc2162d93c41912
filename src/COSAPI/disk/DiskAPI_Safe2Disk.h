#pragma once
// The disk interface of the second-generation safe disks: block 0 is disk
// sector 0.
#include "DiskAPI_SafeDiskBlocks.h"

class DiskAPI_Safe2Disk : public DiskAPI_SafeDiskBlocks {
public:
    explicit DiskAPI_Safe2Disk(BaseAPIEx_SafeDisk* baseAPI) : DiskAPI_SafeDiskBlocks(baseAPI, 0) {}
};

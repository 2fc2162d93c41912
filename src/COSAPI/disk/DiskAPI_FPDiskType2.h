#pragma once
// The disk interface of fingerprint disk type 2, which also takes a new
// partition table: at most 20 entries, each its attribute, type, first
// sector and sector count (little-endian), zeros and the trailer.
#include "DiskAPI_FPDiskBase.h"

class DiskAPI_FPDiskType2 : public DiskAPI_FPDiskBase {
public:
    DiskAPI_FPDiskType2(BaseAPIEx_VudiVT* baseAPI, bool useCrypt) : DiskAPI_FPDiskBase(baseAPI, useCrypt) {}

    COSRet setPartitionInfo(void* devHandle, void* devCtx, const _COSAPI_LunInfo* info, size_t count) override;
};

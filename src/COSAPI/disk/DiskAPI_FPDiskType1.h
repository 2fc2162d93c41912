#pragma once
// The disk interface of fingerprint disk type 1: the base class's.
#include "DiskAPI_FPDiskBase.h"

class DiskAPI_FPDiskType1 : public DiskAPI_FPDiskBase {
public:
    DiskAPI_FPDiskType1(BaseAPIEx_VudiVT* baseAPI, bool useCrypt) : DiskAPI_FPDiskBase(baseAPI, useCrypt) {}
};

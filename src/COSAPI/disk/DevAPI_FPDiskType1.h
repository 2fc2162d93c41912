#pragma once
// The device class of fingerprint disk type 1: the base class's operations.
#include "DevAPI_FPDiskBase.h"

class DevAPI_FPDiskType1 : public DevAPI_FPDiskBase {
public:
    DevAPI_FPDiskType1(BaseAPIEx_VudiVT* baseAPI, bool useCrypt) : DevAPI_FPDiskBase(baseAPI, useCrypt) {}
};

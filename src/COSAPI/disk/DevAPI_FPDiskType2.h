#pragma once
// The device class of fingerprint disk type 2: the base class's operations.
#include "DevAPI_FPDiskBase.h"

class DevAPI_FPDiskType2 : public DevAPI_FPDiskBase {
public:
    DevAPI_FPDiskType2(BaseAPIEx_VudiVT* baseAPI, bool useCrypt) : DevAPI_FPDiskBase(baseAPI, useCrypt) {}
};

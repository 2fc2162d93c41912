#pragma once
// The fingerprint operations of fingerprint disk type 3: the base class's.
#include "FPAPI_FPDiskBase.h"

class FPAPI_FPDiskType3 : public FPAPI_FPDiskBase {
public:
    FPAPI_FPDiskType3(BaseAPIEx_VudiVT* baseAPI, bool useCrypt) : FPAPI_FPDiskBase(baseAPI, useCrypt) {}
};

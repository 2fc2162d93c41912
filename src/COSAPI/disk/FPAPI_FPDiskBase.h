#pragma once
// The fingerprint operations of the fingerprint disks; with the use-crypt
// flag every sector travels under the transport's link key.
#include "FPAPI_FPDiskCommon.h"

class FPAPI_FPDiskBase : public FPAPI_FPDiskCommon {
public:
    FPAPI_FPDiskBase(BaseAPIEx_VudiVT* baseAPI, bool useCrypt)
        : FPAPI_FPDiskCommon(baseAPI, useCrypt && baseAPI != nullptr ? &baseAPI->cryptParam : nullptr) {}
};

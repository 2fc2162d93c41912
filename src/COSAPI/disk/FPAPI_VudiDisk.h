#pragma once
// The fingerprint operations of the Vudi disks, always under the transport's
// link key.
#include "FPAPI_FPDiskCommon.h"

class FPAPI_VudiDisk : public FPAPI_FPDiskCommon {
public:
    explicit FPAPI_VudiDisk(BaseAPIEx_Vudi* baseAPI)
        : FPAPI_FPDiskCommon(baseAPI, baseAPI != nullptr ? &baseAPI->cryptParam : nullptr) {}
};

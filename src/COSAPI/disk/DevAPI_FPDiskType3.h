#pragma once
// The device class of fingerprint disk type 3, which has no product text.
#include "DevAPI_FPDiskBase.h"

class DevAPI_FPDiskType3 : public DevAPI_FPDiskBase {
public:
    static constexpr uint32_t TYPE3_MASK = 0x18018;

    DevAPI_FPDiskType3(BaseAPIEx_VudiVT* baseAPI, bool useCrypt) : DevAPI_FPDiskBase(baseAPI, useCrypt) {}

    COSRet getSupportedDevInfo(uint32_t* mask) override {
        if (mask == nullptr) return COSRet::ARGUMENTBAD;
        *mask = TYPE3_MASK;
        return COSRet::OK;
    }
};

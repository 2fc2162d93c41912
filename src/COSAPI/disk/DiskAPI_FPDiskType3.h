#pragma once
// The disk interface of fingerprint disk type 3, which unlocks two units:
// LUN 1 (selector 2, code 00) and LUN 2 (selector 3, code 01), always under
// the transport's link key.
#include "DiskAPI_FPDiskBase.h"

class DiskAPI_FPDiskType3 : public DiskAPI_FPDiskBase {
public:
    DiskAPI_FPDiskType3(BaseAPIEx_VudiVT* baseAPI, bool useCrypt) : DiskAPI_FPDiskBase(baseAPI, useCrypt) {}

protected:
    bool unlockPlan(size_t lun, uint8_t* selector, uint8_t* code) const override {
        if (lun != 1 && lun != 2) return false;
        *selector = static_cast<uint8_t>(lun + 1);
        *code = static_cast<uint8_t>(lun - 1);
        return true;
    }
    const CmdCryptParam* lockCrypt() const override { return &m_baseAPI->cryptParam; }
};

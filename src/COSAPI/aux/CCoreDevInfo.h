#pragma once
// The device-information answer of the CCore devices: they fill no field, so
// a request succeeds only for fields the object reports as supported (asked
// through the virtual getSupportedDevInfo, so a subclass that fills more
// accepts more), and fills nothing itself.
#include <cstdint>

#include "DevAPI.h"

inline COSRet CCore_CheckDevInfoMask(DevAPI& dev, uint32_t mask, const _COSAPI_DevInfo* info) {
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    uint32_t supported = 0;
    const COSRet r = dev.getSupportedDevInfo(&supported);
    if (r != COSRet::OK) return r;
    return (mask & ~supported) != 0 ? COSRet::NOT_SUPPORTED : COSRet::OK;
}

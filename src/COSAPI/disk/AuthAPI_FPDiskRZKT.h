#pragma once
// The PIN operations of the customer disk, under the transport's link key:
// each command carries the PIN type first, and a PIN can be reloaded
// (command 58: T2, PIN 2).
#include "AuthAPI_DiskPIN.h"

class AuthAPI_FPDiskRZKT : public AuthAPI_DiskPIN<BaseAPIEx_VudiVT> {
public:
    explicit AuthAPI_FPDiskRZKT(BaseAPIEx_VudiVT* baseAPI);

    // Only the second type and PIN are sent; the first three arguments are
    // not read.
    COSRet reloadPIN(void* devHandle, void* devCtx, uint8_t type1, const uint8_t* data1, size_t length1, uint8_t type2,
                     const uint8_t* data2, size_t length2) override;
};

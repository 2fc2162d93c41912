#pragma once
// The PIN operations of the fingerprint disks; with the use-crypt flag every
// sector travels under the transport's link key.
#include "AuthAPI_DiskPIN.h"

class AuthAPI_FPDiskBase : public AuthAPI_DiskPIN<BaseAPIEx_VudiVT> {
public:
    AuthAPI_FPDiskBase(BaseAPIEx_VudiVT* baseAPI, bool useCrypt)
        : AuthAPI_DiskPIN(baseAPI, useCrypt && baseAPI != nullptr ? &baseAPI->cryptParam : nullptr, false) {}
};

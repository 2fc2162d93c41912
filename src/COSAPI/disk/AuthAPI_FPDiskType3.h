#pragma once
// The PIN operations of fingerprint disk type 3: the base class's.
#include "AuthAPI_FPDiskBase.h"

class AuthAPI_FPDiskType3 : public AuthAPI_FPDiskBase {
public:
    AuthAPI_FPDiskType3(BaseAPIEx_VudiVT* baseAPI, bool useCrypt) : AuthAPI_FPDiskBase(baseAPI, useCrypt) {}
};

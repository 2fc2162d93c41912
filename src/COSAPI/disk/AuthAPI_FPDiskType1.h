#pragma once
// The PIN operations of fingerprint disk type 1: the base class's.
#include "AuthAPI_FPDiskBase.h"

class AuthAPI_FPDiskType1 : public AuthAPI_FPDiskBase {
public:
    AuthAPI_FPDiskType1(BaseAPIEx_VudiVT* baseAPI, bool useCrypt) : AuthAPI_FPDiskBase(baseAPI, useCrypt) {}
};

#pragma once
// The PIN operations of the Vudi disks, under the transport's link key.
#include "AuthAPI_DiskPIN.h"

class AuthAPI_VudiDisk : public AuthAPI_DiskPIN<BaseAPIEx_Vudi> {
public:
    explicit AuthAPI_VudiDisk(BaseAPIEx_Vudi* baseAPI)
        : AuthAPI_DiskPIN(baseAPI, baseAPI != nullptr ? &baseAPI->cryptParam : nullptr, false) {}
};

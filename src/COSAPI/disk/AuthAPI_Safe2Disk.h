#pragma once
// The PIN operations of the second-generation safe disks, under the
// transport's link key.
#include "AuthAPI_DiskPIN.h"

class AuthAPI_Safe2Disk : public AuthAPI_DiskPIN<BaseAPIEx_SafeDisk> {
public:
    explicit AuthAPI_Safe2Disk(BaseAPIEx_SafeDisk* baseAPI)
        : AuthAPI_DiskPIN(baseAPI, baseAPI != nullptr ? &baseAPI->cryptParam : nullptr, false) {}
};

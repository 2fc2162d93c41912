#pragma once
// The device class of the fingerprint disks (Vudi controller firmware with
// a fingerprint sensor and a private partition): connect opens the host
// connection and waits 1100 ms before the first command. With the use-crypt
// flag the control blocks and disk commands travel under the transport's
// link key.
#include "DevAPI_FPDiskCommon.h"

class DevAPI_FPDiskBase : public DevAPI_FPDiskCommon {
public:
    static constexpr int32_t CONNECT_PAUSE_MS = 1100;

    DevAPI_FPDiskBase(BaseAPIEx_VudiVT* baseAPI, bool useCrypt);
    ~DevAPI_FPDiskBase() override;

    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    // The format command again: the disk reorders its storage.
    COSRet shuffle(void* devHandle, void* devCtx) override;
};

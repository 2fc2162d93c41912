#pragma once
// The device class of the fingerprint disk's test firmware: it has no
// device information and no host connection; clearCOS restarts the disk
// (the loader's start command FC C1 with 00 00 01 00, on the simple-disk
// transport).
#include <memory>

#include "BaseAPIEx_SectorDisk.h"
#include "BaseAPIEx_SimpleDisk.h"
#include "DevAPI.h"

class DevAPI_FPDiskTestCOS : public DevAPI {
public:
    explicit DevAPI_FPDiskTestCOS(BaseAPIEx_VudiVT* baseAPI);
    ~DevAPI_FPDiskTestCOS() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;

    COSRet reboot(void* devHandle, void* devCtx);

private:
    BaseAPIEx_VudiVT* m_baseAPI;
    std::unique_ptr<BaseAPIEx_SimpleDisk> m_simpleDiskAPI;
};

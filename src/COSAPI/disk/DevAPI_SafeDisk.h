#pragma once
// The device class of the safe disks (first and second generation). A host
// must pass the external authentication with key index 1 to connect; the
// authentication block and the switch to the loader travel under the
// transport's link key, everything else in clear. Binary APDUs pass through
// to the disk's card application (sendCommandEx, kind 3).
#include "DevAPI_SectorDiskOps.h"

class DevAPI_SafeDisk : public DevAPI_SectorDiskOps<BaseAPIEx_SafeDisk> {
public:
    static constexpr uint8_t CONNECT_KEY_INDEX = 1;

    explicit DevAPI_SafeDisk(BaseAPIEx_SafeDisk* baseAPI);
    ~DevAPI_SafeDisk() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    COSRet formatDevice(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data, size_t length) override;
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    COSRet writeSN(void* devHandle, void* devCtx, ...) override;
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) override;

    COSRet writeSN(void* devHandle, void* devCtx, const uint8_t* serial, size_t len);
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE type, const uint8_t* in, size_t inLen,
                         uint8_t* out, size_t* outLen);
};

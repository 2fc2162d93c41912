#pragma once
// The legacy HID key (255-byte reports opened by 0xF1 / 0xF2): its serial
// number as hexadecimal text and the raw pass-through.
#include "BaseAPIEx_HIDKey.h"
#include "KeyDevice.h"
#include "ProtocalParam_HIDLegacyKey.h"

class DevAPI_HIDLegacyKey : public KeyDevice<BaseAPIEx_HIDKey, ProtocalParam_HIDLegacyKey> {
public:
    static constexpr uint32_t SUPPORTED_DEVINFO = COSAPI_DEVINFO_SERIALNUMBER;

    explicit DevAPI_HIDLegacyKey(BaseAPIEx_HIDKey* transport);
    ~DevAPI_HIDLegacyKey() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;

protected:
    COSRet fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
};

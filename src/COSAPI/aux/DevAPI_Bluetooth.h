#pragma once
// The device object of the Bluetooth keyboard and printer, alike in all:
// raw pass-through of the caller's bytes, no device information.
#include "BaseAPIEx_Bluetooth.h"
#include "DevAPI_PassThrough.h"

class DevAPI_Bluetooth : public DevAPI_PassThrough<BaseAPIEx_Bluetooth, ProtocalParam_Bluetooth> {
public:
    ~DevAPI_Bluetooth() override;

    // NOT_SUPPORTED, whatever the mask.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;

protected:
    explicit DevAPI_Bluetooth(BaseAPIEx_Bluetooth* transport);
};

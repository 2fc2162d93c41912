#pragma once
// A fingerprint module packaged as a key: its version, serial number and
// version string. Fields written before a failing step stay written.
#include "BaseAPIEx_HIDKey.h"
#include "CmdSet_APDU.h"
#include "KeyDevice.h"
#include "ProtocalParam_HIDKey.h"

class DevAPI_ModuleKey : public KeyDevice<BaseAPIEx_HIDKey, ProtocalParam_HIDKey> {
public:
    static constexpr uint32_t SUPPORTED_DEVINFO =
        COSAPI_DEVINFO_SERIALNUMBER | COSAPI_DEVINFO_FIRMWAREVERSION | COSAPI_DEVINFO_VERSIONSTRING;

    explicit DevAPI_ModuleKey(BaseAPIEx_HIDKey* transport);
    ~DevAPI_ModuleKey() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;

protected:
    COSRet fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;

private:
    // One query with Le 0; its answer data in `in`.
    COSRet query(void* devHandle, void* devCtx, uint8_t cla, uint8_t ins, CmdSet_APDU& in);
};

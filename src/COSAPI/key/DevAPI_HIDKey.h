#pragma once
// The HID key with a fingerprint sensor (the u2f key): its serial number,
// the writing of it, a challenge and the raw pass-through.
#include "BaseAPIEx_HIDKey.h"
#include "KeyDevice.h"
#include "ProtocalParam_HIDKey.h"

class DevAPI_HIDKey : public KeyDevice<BaseAPIEx_HIDKey, ProtocalParam_HIDKey> {
public:
    static constexpr uint32_t SUPPORTED_DEVINFO = COSAPI_DEVINFO_SERIALNUMBER;

    explicit DevAPI_HIDKey(BaseAPIEx_HIDKey* transport);
    ~DevAPI_HIDKey() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    // The answer data without the status word, by the output rule (a null
    // out is refused: the key spends a challenge on every call).
    COSRet getChallenge(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) override;
    // Further arguments: serial bytes, length (at most 255).
    COSRet writeSN(void* devHandle, void* devCtx, ...) override;
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;

    COSRet writeSerial(void* devHandle, void* devCtx, const uint8_t* serial, size_t length);

protected:
    COSRet fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
};

#pragma once
// The e-wallet in its update mode: writes a new COS given as a sequence of
// APDU records (CLA INS P1 P2, one byte not read, Lc low byte first, data),
// each record one command, and passes raw commands through.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx_HIDKey.h"
#include "KeyDevice.h"
#include "ProtocalParam_HIDKey.h"

class DevAPI_EWalletLoader : public KeyDevice<BaseAPIEx_HIDKey, ProtocalParam_HIDKey> {
public:
    static constexpr size_t RECORD_HEADER = 7;

    explicit DevAPI_EWalletLoader(BaseAPIEx_HIDKey* transport);
    ~DevAPI_EWalletLoader() override;

    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Further arguments: image, length, progress callback, its argument,
    // kind (1).
    COSRet updateCOS(void* devHandle, void* devCtx, ...) override;
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;

    // The whole image is checked (every record inside it) before the first
    // record is sent. Progress runs from 0 to 100 in whole percent.
    COSRet updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                             COSAPI_ProgressCallback progress, void* argument);

protected:
    COSRet fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
};

#pragma once
// Device management of a connection: device information, formatting, loader
// switches and firmware, link keys, raw pass-through and selective suspend.
//
// Every operation takes the DeviceIo handle of the connection and the
// caller's device context (a _cosDeviceContext, NULL for defaults) first,
// except getSupportedDevInfo. The slot order is fixed: device classes of
// every family override the slots their device supports, and the rest answer
// NOT_SUPPORTED.
//
// The variadic slots carry these further arguments, as the facade passes
// them:
//   clearCOS      none
//   downloadCOS   const uint8_t* image, size_t length,
//                 COSAPI_ProgressCallback progress, void* progressArgument
//   updateCOS     as downloadCOS, then int kind (the facade passes 1)
//   toLoader      uint32_t, uint32_t (passed through unread), then int kind
//                 (1 loader switch, 3 newer loader switch)
//   externalAuth  defined by the classes that have it
//   writeISO      size_t offset, const uint8_t* data, size_t length
//   readISO       size_t offset, uint8_t* out, size_t* length
//   writeSN       const uint8_t* serial, size_t length
//   sendCommand   const uint8_t* in, size_t inLength, uint8_t* out, size_t* outLength
//   sendCommandEx (after the command-set kind) as sendCommand
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSReturnCode.h"

class DevAPI {
public:
    DevAPI() = default;
    virtual ~DevAPI();
    DevAPI(const DevAPI&) = delete;
    DevAPI& operator=(const DevAPI&) = delete;

    // The _COSAPI_DevInfo mask bits the class fills.
    virtual COSRet getSupportedDevInfo(uint32_t* mask) = 0;
    virtual COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) = 0;
    virtual COSRet formatDevice(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data, size_t length);
    virtual COSRet signWithSM2(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                               size_t* outLength);
    // Called once a connection is built, with the device's 512-byte name.
    // Does nothing here; classes whose transport needs a per-device lock
    // override it.
    virtual COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length);
    // Closes the DeviceIo connection.
    virtual COSRet uninitdevice(void* devHandle, void* devCtx);
    virtual COSRet clearCOS(void* devHandle, void* devCtx, ...);
    virtual COSRet downloadCOS(void* devHandle, void* devCtx, ...);
    virtual COSRet updateCOS(void* devHandle, void* devCtx, ...);
    virtual COSRet toLoader(void* devHandle, void* devCtx, ...);
    virtual COSRet getChallenge(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength);
    virtual COSRet externalAuth(void* devHandle, void* devCtx, ...);
    // A slot that no operation of this system uses.
    virtual COSRet reserved(void* devHandle, void* devCtx, ...);
    virtual COSRet writeISO(void* devHandle, void* devCtx, ...);
    virtual COSRet readISO(void* devHandle, void* devCtx, ...);
    virtual COSRet writeSN(void* devHandle, void* devCtx, ...);
    virtual COSRet switchSerialParameter(void* devHandle, void* devCtx, uint32_t baudRate, uint8_t flowControl,
                                         uint8_t dataBits, uint8_t parity, uint8_t stopBits);
    virtual COSRet setCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length);
    virtual COSRet importCommCryptKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length);
    virtual COSRet sendCommand(void* devHandle, void* devCtx, ...);
    virtual COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...);
    virtual COSRet shuffle(void* devHandle, void* devCtx);
    virtual COSRet setUSBSelectiveSuspend(void* devHandle, void* devCtx, size_t delayMs);
};

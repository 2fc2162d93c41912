#pragma once
// The lock module on the USB WBF transport. Its commands are lock-module
// packages (EF 01, address FF FF FF FF, package id 1, big-endian length, the
// command byte and data, a 16-bit sum) answered by an acknowledgement
// package whose confirmation code is the result: the switch to its loader
// and the erase of its user firmware. Besides, a pass-through: sendCommand
// carries a ready lock-module package (the codec adds its sum), sendCommandEx
// kind 2 a byte stream in the USB WBF frame and kind 4 a lock-module package.
#include <cstdint>
#include <memory>

#include "COSAPIDef.h"
#include "DevAPI_USBTool.h"
#include "RecvParser_LockModule.h"

class DevAPI_USBLockModule : public DevAPI_USBTool {
public:
    // The module's answer to the switch comes within this time.
    static constexpr uint64_t TO_LOADER_TIMEOUT_MS = 1000;

    // The transport is shared with the connection's other objects, never owned.
    explicit DevAPI_USBLockModule(BaseAPIEx_WBFKey* transport);
    ~DevAPI_USBLockModule() override;

    // NOT_SUPPORTED for every mask.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // (word, word, kind): kind 1 fpModuleToLoader, any other ARGUMENTBAD.
    COSRet toLoader(void* devHandle, void* devCtx, ...) override;
    // Reads no argument: clearUserCOS.
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;

    // 0xFE with the brand tag "VTRN", answered within TO_LOADER_TIMEOUT_MS.
    COSRet fpModuleToLoader(void* devHandle, void* devCtx);
    // 0x1A with the byte 01, under the caller's context as it is.
    COSRet clearUserCOS(void* devHandle, void* devCtx);

private:
    // Writes one command package and reads the acknowledgement; the result
    // is its confirmation code, mapped.
    COSRet lockCommand(void* devHandle, const void* devCtx, uint8_t command, const uint8_t* data, size_t length);

    std::unique_ptr<RecvParser_LockModule> m_parser;
};

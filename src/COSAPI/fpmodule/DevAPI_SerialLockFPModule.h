#pragma once
// The fingerprint lock modules on a serial line, which speak lock packages
// (FPModuleLockCommand.h): the first one (COS type 159) switches to its
// loader on the brand tag, erases its user firmware and sets its line
// speed; the second (COS type 212) reports its version text and switches to
// its loader on the to-loader guard word. Both take raw commands: a ready
// lock package (the codec adds its sum) or a bare byte stream.
//
// The line speed changes on the module alone: the host's side of the line
// keeps the rate it was opened with, and the caller connects anew at the
// new rate.
#include <cstddef>
#include <cstdint>

#include "DevAPI_SerialTool.h"
#include "FPModuleLockCommand.h"

class BaseAPIEx_SerialLockFPModule;

class DevAPI_SerialLock : public DevAPI_SerialTool {
public:
    // The module's answer to the switch comes within this time.
    static constexpr uint64_t TO_LOADER_TIMEOUT_MS = 1000;

    ~DevAPI_SerialLock() override;

    // (word, word, kind): kind 1 fpModuleToLoader, any other ARGUMENTBAD.
    COSRet toLoader(void* devHandle, void* devCtx, ...) override;
    // 0xFE with the class's guard, written and answered within
    // TO_LOADER_TIMEOUT_MS.
    COSRet fpModuleToLoader(void* devHandle, void* devCtx);

protected:
    DevAPI_SerialLock(BaseAPIEx_SerialLockFPModule* transport, uint32_t supportedMask);

    // The four bytes that accompany the switch.
    virtual const uint8_t* toLoaderGuard() const = 0;
    // One command, written and its acknowledgement read (FPModuleLockCommand.h).
    COSRet lockCommand(void* devHandle, const void* devCtx, FPModuleLockExchange form, uint8_t command,
                       const uint8_t* data, size_t length, CmdSet_LockModule& in) {
        return FPModule_LockCommand(link(), devHandle, devCtx, form, command, data, length, in);
    }
};

class DevAPI_SerialLockFPModule : public DevAPI_SerialLock {
public:
    // The line-speed command waits at most this long for its answer.
    static constexpr uint64_t LINE_SPEED_TIMEOUT_MS = 800;

    explicit DevAPI_SerialLockFPModule(BaseAPIEx_SerialLockFPModule* transport);
    ~DevAPI_SerialLockFPModule() override;

    // No device information: NOT_SUPPORTED for every mask.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Reads no argument: clearUserCOS.
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;
    // The baud rate alone is read: 9600 to 115200, sent as its multiple of
    // 9600 (rounded down); any other rate ARGUMENTBAD with nothing sent.
    COSRet switchSerialParameter(void* devHandle, void* devCtx, uint32_t baudRate, uint8_t, uint8_t, uint8_t,
                                 uint8_t) override;

    // 0x1A with the byte 01, under the caller's time-out settings.
    COSRet clearUserCOS(void* devHandle, void* devCtx);

protected:
    const uint8_t* toLoaderGuard() const override;
};

class DevAPI_SerialLock2FPModule : public DevAPI_SerialLock {
public:
    // The version read waits at most this long for its answer.
    static constexpr uint64_t VERSION_TIMEOUT_MS = 1000;

    explicit DevAPI_SerialLock2FPModule(BaseAPIEx_SerialLockFPModule* transport);
    ~DevAPI_SerialLock2FPModule() override;

    // The version string (0x8000) by 0xFB: at most 127 bytes of text.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;

protected:
    const uint8_t* toLoaderGuard() const override;
};

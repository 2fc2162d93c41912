#pragma once
// The lock-type fingerprint module on HID reports, in its normal mode. It
// speaks short APDUs: its version string, the switch to its loader (after
// which it comes back as the loader device) and the clearing of its user
// firmware. Raw commands pass through as ready APDUs, module packets, byte
// streams or lock-module packages.
#include <cstddef>
#include <cstdint>

#include "DevAPI_HIDLock.h"

class DevAPI_HIDLockFPModule : public DevAPI_HIDLock {
public:
    // The module's answer to the loader switch comes within this time, or
    // the module has gone to restart.
    static constexpr uint64_t TO_LOADER_TIMEOUT_MS = 1000;

    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_HIDLockFPModule(BaseAPIEx_HIDKey* transport);
    ~DevAPI_HIDLockFPModule() override;

    // The version string (0x8000) only.
    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Reads no argument; clearUserCOS.
    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;
    // (word, word, kind): kind 1 fpModuleToLoader, any other ARGUMENTBAD.
    COSRet toLoader(void* devHandle, void* devCtx, ...) override;
    // The caller's bytes as a ready APDU; the whole reply (data and status
    // word) comes back.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;
    // Kind 1 a module packet, 2 a byte stream, 4 a lock-module package whose
    // checksum the codec adds; any other kind NOT_SUPPORTED.
    COSRet sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) override;

    // The switch to the loader, awaited at most TO_LOADER_TIMEOUT_MS
    // whatever the caller's context says.
    COSRet fpModuleToLoader(void* devHandle, void* devCtx);
    // Clears the module's user firmware.
    COSRet clearUserCOS(void* devHandle, void* devCtx);
};

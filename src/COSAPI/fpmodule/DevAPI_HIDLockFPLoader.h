#pragma once
// The HID lock module in its loader: it takes a new firmware image made of
// APDU records, each {CLA, INS, P1, P2, one byte not read, the data length L
// (2 bytes, low byte first), L data bytes}, back to back. Every record goes
// out as an APDU with extended lengths written low byte first, and the
// loader answers each with a status word.
//
// The whole image is checked before its first record goes out: a record
// that runs past the image's end would leave the module half written (the
// first records clear what it had).
#include <cstddef>
#include <cstdint>

#include "DevAPI_HIDLock.h"

class DevAPI_HIDLockFPLoader : public DevAPI_HIDLock {
public:
    // A record's header: CLA, INS, P1, P2, the unread byte and L.
    static constexpr size_t RECORD_HEADER_SIZE = 7;

    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_HIDLockFPLoader(BaseAPIEx_HIDKey* transport);
    ~DevAPI_HIDLockFPLoader() override;

    // No device information.
    COSRet getSupportedDevInfo(uint32_t* mask) override;
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Makes the transport's command lock from the device name.
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    // (image, length, progress, argument, marker): the marker must be 1.
    COSRet updateCOS(void* devHandle, void* devCtx, ...) override;
    // The caller's bytes as a byte stream; the whole reply comes back.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override;

    // Sends the image's records in order. The progress callback (may be
    // null) hears the share of the image sent before each record, and 100
    // once the last one was taken; nothing after a failure. An image whose
    // records do not fill it exactly is refused with DATA_LEN_ERROR before
    // anything is sent.
    COSRet updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                             COSAPI_ProgressCallback progress, void* progressArgument);

    // Whether the image is a run of whole records.
    static bool imageWellFormed(const uint8_t* image, size_t length);
};

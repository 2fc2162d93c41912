#pragma once
// The loader of the first serial fingerprint modules (in their loader after
// the switch). Its image is a run of ready loader records, each a 7-byte
// header whose bytes 5 and 6 hold the length of the data that follow (low
// byte first) and those data; the update sends every record whole as the
// data of one loader command (0xEE) and looks no further into it. The
// loader reports the first byte of its version.
//
// The whole image is checked before its first record goes out: a record
// that runs past the image's end would leave the module half written.
#include <cstddef>
#include <cstdint>

#include "DevAPI_SerialTool.h"

class BaseAPIEx_SerialFPModule;

class DevAPI_SerialFPLoader : public DevAPI_SerialTool {
public:
    // The update's exchanges wait at most this long for each reply.
    static constexpr uint64_t UPDATE_TIMEOUT_MS = 800;

    // The transport is shared with the connection's other objects, never
    // owned.
    explicit DevAPI_SerialFPLoader(BaseAPIEx_SerialFPModule* transport);
    ~DevAPI_SerialFPLoader() override;

    // The version (0x10): its first byte is the loader's reply byte 0 plus
    // one; the other bytes are not written.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override;
    // Makes the transport's command lock from the device name.
    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;

    // This loader takes no download: nothing is sent (BASEAPI_INVALID
    // without a transport).
    COSRet downloadCOSFile(void* devHandle, void* devCtx, const uint8_t* text, size_t length,
                           COSAPI_ProgressCallback progress, void* progressArgument) override;
    // Sends the image's records in order. The progress callback (may be
    // null) hears the share of the image sent before each record and 100
    // once the last one was taken; nothing after a failure. An image that is
    // not a run of whole records is DATA_LEN_ERROR before anything is sent.
    COSRet updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t length,
                             COSAPI_ProgressCallback progress, void* progressArgument) override;
};

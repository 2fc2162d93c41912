#pragma once
// The device class of the customer fingerprint disk (and of the tax disk):
// the fingerprint disk's operations, always under the transport's link key,
// and in addition the serial-number write, the switch of the disk's
// fingerprint module to its loader and the module's firmware update.
//
// A module firmware image is a sequence of records, each an 8-byte header
// whose bytes 6-7 give the body length (big-endian) and the body; each
// record travels as one byte-stream sector and is answered with the echoed
// command (reply byte 3) and a status (byte 5).
#include "DevAPI_FPDiskCommon.h"

class DevAPI_FPDiskRZKT : public DevAPI_FPDiskCommon {
public:
    static constexpr int32_t CONNECT_PAUSE_MS = 512;
    static constexpr int32_t MODULE_LOADER_PAUSE_MS = 256;
    static constexpr uint8_t CMD_MODULE_TO_LOADER = 0x7A;
    static constexpr size_t RECORD_HEADER = 8;
    static constexpr size_t RECORD_BODY_MAX = 496;

    explicit DevAPI_FPDiskRZKT(BaseAPIEx_VudiVT* baseAPI);
    ~DevAPI_FPDiskRZKT() override;

    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override;
    // Further arguments: image, length, progress callback, its argument, and
    // the mode, which must be 1.
    COSRet updateCOS(void* devHandle, void* devCtx, ...) override;
    // Further arguments: two words (not read) and the kind, which must be 1.
    COSRet toLoader(void* devHandle, void* devCtx, ...) override;
    COSRet writeSN(void* devHandle, void* devCtx, ...) override;

    COSRet writeSN(void* devHandle, void* devCtx, const uint8_t* serial, size_t len);
    COSRet fpModuleToLoader(void* devHandle, void* devCtx);
    COSRet updateFPModuleCOS(void* devHandle, void* devCtx, const uint8_t* image, size_t len,
                             COSAPI_ProgressCallback progress, void* progressArg);
    // Pauses after the module switch (tests and tools may shorten it).
    void setModuleLoaderPause(int32_t ms) { m_moduleLoaderPauseMs = ms; }

private:
    int32_t m_moduleLoaderPauseMs = MODULE_LOADER_PAUSE_MS;
};

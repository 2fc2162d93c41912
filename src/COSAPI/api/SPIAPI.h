#pragma once
// Raw SPI access to a sensor behind a USB bridge. Every operation takes the
// DeviceIo handle and the caller's device context first; every class of the
// kind defines all of them.
#include <cstddef>
#include <cstdint>

#include "COSReturnCode.h"

class SPIAPI {
public:
    SPIAPI() = default;
    virtual ~SPIAPI();
    SPIAPI(const SPIAPI&) = delete;
    SPIAPI& operator=(const SPIAPI&) = delete;

    virtual COSRet sensorSetReset(void* devHandle, void* devCtx, uint8_t level) = 0;
    virtual COSRet setCS(void* devHandle, void* devCtx, uint8_t level) = 0;
    virtual COSRet spiWrite(void* devHandle, void* devCtx, const uint8_t* data, size_t length) = 0;
    virtual COSRet spiRead(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength) = 0;
    virtual COSRet getIntLevel(void* devHandle, void* devCtx, uint8_t* level) = 0;
};

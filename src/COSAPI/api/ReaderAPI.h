#pragma once
// Card-reader slots of a connection. Every operation takes the DeviceIo
// handle and the caller's device context first; every reader class defines
// all of them.
#include <cstddef>
#include <cstdint>

#include "COSReturnCode.h"

class ReaderAPI {
public:
    ReaderAPI() = default;
    virtual ~ReaderAPI();
    ReaderAPI(const ReaderAPI&) = delete;
    ReaderAPI& operator=(const ReaderAPI&) = delete;

    virtual COSRet powerOn(void* devHandle, void* devCtx, size_t slot, uint8_t* atr, size_t* atrLength) = 0;
    virtual COSRet powerOff(void* devHandle, void* devCtx, size_t slot) = 0;
    virtual COSRet sendAPDU(void* devHandle, void* devCtx, size_t slot, const uint8_t* apdu, size_t apduLength,
                            uint8_t* out, size_t* outLength) = 0;
    virtual COSRet warmReset(void* devHandle, void* devCtx, size_t slot, uint8_t* atr, size_t* atrLength) = 0;
    virtual COSRet coldReset(void* devHandle, void* devCtx, size_t slot, uint8_t* atr, size_t* atrLength) = 0;
};

/*
 * Declares an abstract interface whose operations are all pure virtual, so QMXVAPI itself cannot
 * be created and a subclass that leaves any out stays abstract. The record-keyed operations come
 * in set and get pairs over a _COSAPI_FPRecord: set takes a pointer and a length, get takes a
 * buffer and a size_t pointer.
 */
#pragma once
// A partner's template store on the module. Every operation takes the
// DeviceIo handle and the caller's device context first; every class of the
// kind defines all of them.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSReturnCode.h"

class QMXVAPI {
public:
    QMXVAPI() = default;
    // Virtual, so deleting a subclass object through a QMXVAPI pointer runs the subclass's
    // destructor.
    virtual ~QMXVAPI();
    QMXVAPI(const QMXVAPI&) = delete;
    QMXVAPI& operator=(const QMXVAPI&) = delete;

    virtual COSRet setSelfData(void* devHandle, void* devCtx, const uint8_t* data, size_t length) = 0;
    virtual COSRet setTemplate(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const uint8_t* data,
                               size_t length) = 0;
    virtual COSRet getTemplate(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, uint8_t* out,
                               size_t* outLength) = 0;
    virtual COSRet setHash(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, const uint8_t* data,
                           size_t length) = 0;
    virtual COSRet getHash(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, uint8_t* out,
                           size_t* outLength) = 0;
    virtual COSRet setFingerName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record,
                                 const char* name) = 0;
    virtual COSRet getFingerName(void* devHandle, void* devCtx, const _COSAPI_FPRecord* record, char* name,
                                 size_t* nameLength) = 0;
    // Takes no record: a raw byte buffer goes in, and another comes back through out and
    // outLength.
    virtual COSRet sendFidoCommand(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                                   size_t* outLength) = 0;
    // The multi-finger flag is a single uint8_t, set by value and read through a pointer.
    virtual COSRet setMultiFingerFlag(void* devHandle, void* devCtx, uint8_t flag) = 0;
    virtual COSRet getMultiFingerFlag(void* devHandle, void* devCtx, uint8_t* flag) = 0;
};

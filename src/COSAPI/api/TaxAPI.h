/*
 * Declares the tax-disk operations as virtual methods that all have bodies, so a subclass replaces
 * only those its key implements and inherits the refusal for the rest. Copying and assignment are
 * deleted, so an object is only passed by pointer or reference.
 */
#pragma once
// Tax-disk keys of a connection. Every operation takes the DeviceIo handle
// and the caller's device context first; all answer NOT_SUPPORTED here.
#include <cstddef>
#include <cstdint>

#include "COSReturnCode.h"

class TaxAPI {
public:
    TaxAPI() = default;
    // Virtual so that deleting a subclass through a TaxAPI pointer runs the subclass destructor.
    virtual ~TaxAPI();
    TaxAPI(const TaxAPI&) = delete;
    TaxAPI& operator=(const TaxAPI&) = delete;

    // The output length is a plain value here, whereas the reading operations below take a pointer
    // to it.
    virtual COSRet getChallenge(void* devHandle, void* devCtx, uint8_t* out, size_t length);
    virtual COSRet initKey(void* devHandle, void* devCtx, uint8_t* data, size_t length);
    virtual COSRet importManagePubKey(void* devHandle, void* devCtx, const uint8_t* key, size_t length);
    virtual COSRet readProtectPubKey(void* devHandle, void* devCtx, uint8_t* out, size_t* outLength);
    virtual COSRet exportKeys(void* devHandle, void* devCtx, uint8_t type, uint8_t* out, size_t* outLength);
    virtual COSRet internalAuth(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                                size_t* outLength);
    virtual COSRet openDiskOnline(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                                  size_t* outLength);
    virtual COSRet openDiskOffline(void* devHandle, void* devCtx, const uint8_t* in, size_t inLength, uint8_t* out,
                                   size_t* outLength);
    // The two input buffers each carry their own length, and type is passed on unread by the base.
    virtual COSRet externalAuth(void* devHandle, void* devCtx, uint8_t type, const uint8_t* data1, size_t length1,
                                const uint8_t* data2, size_t length2);
    virtual COSRet getAuthState(void* devHandle, void* devCtx, uint32_t which, uint32_t* state);
    virtual COSRet clearAuthState(void* devHandle, void* devCtx);
    virtual COSRet setWorkMode(void* devHandle, void* devCtx, uint8_t mode);
    virtual COSRet getWorkMode(void* devHandle, void* devCtx, uint8_t* mode);
};

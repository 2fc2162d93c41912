/*
 * Declares a key and certificate store whose members are all virtual with bodies, none pure, so
 * the class can be created as it stands and a family's class overrides only what its device
 * offers. Its lengths are uint32_t rather than the size_t used by the disk, fingerprint and
 * smart-key kinds, so a caller holding a size_t count must narrow it, and counts above 4294967295
 * cannot be passed unchanged.
 */
#pragma once
// A bank's key and certificate store. Every operation takes the DeviceIo
// handle and the caller's device context first; all answer NOT_SUPPORTED
// here.
#include <cstdint>

#include "COSReturnCode.h"

class PNVBAPI {
public:
    PNVBAPI() = default;
    // Virtual, so deleting a subclass object through a PNVBAPI pointer runs the subclass's
    // destructor.
    virtual ~PNVBAPI();
    // Copy and assignment are deleted, so an object of this kind can only be referred to, never
    // duplicated.
    PNVBAPI(const PNVBAPI&) = delete;
    PNVBAPI& operator=(const PNVBAPI&) = delete;

    virtual COSRet getKeyID(void* devHandle, void* devCtx, uint32_t keyIndex, uint8_t* out, uint32_t* outLength);
    virtual COSRet keyLoaded(void* devHandle, void* devCtx, uint32_t keyIndex, uint8_t* loaded);
    virtual COSRet genKeyPair(void* devHandle, void* devCtx, uint32_t keyIndex, uint32_t alg, uint32_t bits);
    virtual COSRet exportPubKey(void* devHandle, void* devCtx, uint32_t keyIndex, uint8_t* out, uint32_t* outLength);
    virtual COSRet importMainKey(void* devHandle, void* devCtx, const uint8_t* key, const uint8_t* check,
                                 uint32_t value1, uint32_t value2, uint32_t value3);
    // Takes the same first five arguments as importMainKey, then two extra uint8_t values.
    virtual COSRet importWorkKey(void* devHandle, void* devCtx, const uint8_t* key, const uint8_t* check,
                                 uint32_t value1, uint32_t value2, uint32_t value3, uint8_t value4, uint8_t value5);
    // encryptWithWorkKey and decryptWithWorkKey have identical parameter lists, with the input
    // length passed by value and the output length by pointer.
    virtual COSRet encryptWithWorkKey(void* devHandle, void* devCtx, const uint8_t* in, uint32_t inLength,
                                      const uint8_t* iv, uint8_t* out, uint32_t* outLength);
    virtual COSRet decryptWithWorkKey(void* devHandle, void* devCtx, const uint8_t* in, uint32_t inLength,
                                      const uint8_t* iv, uint8_t* out, uint32_t* outLength);
    virtual COSRet destroySEKey(void* devHandle, void* devCtx);
    virtual COSRet whoAmI(void* devHandle, void* devCtx, uint8_t* out, uint32_t* outLength);
    virtual COSRet getFlashID(void* devHandle, void* devCtx, uint8_t* out, uint32_t* outLength);
    virtual COSRet writeCert(void* devHandle, void* devCtx, uint32_t certIndex, const uint8_t* cert,
                             uint32_t length);
    virtual COSRet deleteCert(void* devHandle, void* devCtx, uint32_t certIndex);
    virtual COSRet readCert(void* devHandle, void* devCtx, uint32_t certIndex, uint8_t* out, uint32_t* outLength);
    virtual COSRet getFreeSpaceSize(void* devHandle, void* devCtx, uint32_t* size);
    virtual COSRet deleteAllCerts(void* devHandle, void* devCtx);
};

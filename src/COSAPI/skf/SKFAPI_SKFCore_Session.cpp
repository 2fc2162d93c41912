// Session keys, symmetric key import, symmetric ciphers and session-key
// destruction.
//
// Not offered yet: these operations answer NOT_SUPPORTED until their
// commands are built here.
#include "SKFAPI_SKFCore.h"

COSRet SKFAPI_SKFCore::importSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                                        uint8_t wrapType, uint32_t wrapAlg, const uint8_t* data, size_t dataLen,
                                        uint16_t* keyId) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::importSymmKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                                     const uint8_t* key, size_t keyLen, uint16_t* keyId) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::setSymmKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                                  const uint8_t* key, size_t keyLen, uint16_t* keyId) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::encryptInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                   uint32_t alg, const uint8_t* iv, size_t ivLen, uint32_t padding, uint32_t feedBits) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::encrypt(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                               const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::encryptUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                     const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::encryptFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                    const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::decryptInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                   uint32_t alg, const uint8_t* iv, size_t ivLen, uint32_t padding, uint32_t feedBits) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::decrypt(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                               const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::decryptUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                     const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::decryptFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                    const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::destroySessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId) {
    return COSRet::NOT_SUPPORTED;
}

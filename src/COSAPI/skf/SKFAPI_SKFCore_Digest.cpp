// Digests and MACs.
//
// Not offered yet: these operations answer NOT_SUPPORTED until their
// commands are built here.
#include "SKFAPI_SKFCore.h"

COSRet SKFAPI_SKFCore::digestInit(void* dev, void* ctx, uint32_t alg, uint32_t pubAlg, const uint8_t* pubKey,
                                  size_t pubKeyLen, const uint8_t* id, size_t idLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::digest(void* dev, void* ctx, uint32_t alg, const uint8_t* in, size_t inLen, uint8_t* out,
                              size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::digestUpdate(void* dev, void* ctx, const uint8_t* in, size_t inLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::digestFinal(void* dev, void* ctx, uint32_t alg, const uint8_t* in, size_t inLen, uint8_t* out,
                                   size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::macInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId, uint32_t alg,
                               const uint8_t* iv, size_t ivLen, uint32_t padding, uint32_t feedBits) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::mac(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                           const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::macUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                 const uint8_t* in, size_t inLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::macFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

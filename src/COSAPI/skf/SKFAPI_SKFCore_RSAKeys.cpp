// RSA key pairs.
//
// Not offered yet: these operations answer NOT_SUPPORTED until their
// commands are built here.
#include "SKFAPI_SKFCore.h"

COSRet SKFAPI_SKFCore::genExtRSAKey(void* dev, void* ctx, uint16_t bits, _COSAPI_SKF_RSAPRIVATEKEYBLOB* key) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::genRSAKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t bits,
                                     uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::importRSAKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                                        const uint8_t* wrappedKey, uint32_t wrappedLen, uint32_t bits,
                                        const uint8_t* encKey, uint32_t encLen) {
    return COSRet::NOT_SUPPORTED;
}

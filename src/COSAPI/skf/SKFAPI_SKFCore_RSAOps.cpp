// RSA signatures, verification, session-key export and the raw RSA
// operations.
//
// Not offered yet: these operations answer NOT_SUPPORTED until their
// commands are built here.
#include "SKFAPI_SKFCore.h"

COSRet SKFAPI_SKFCore::RSASignData(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t signFlag,
                                   uint32_t alg, const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::RSAVerify(void* dev, void* ctx, uint8_t flag, uint32_t alg, uint32_t bits, const uint8_t* pubKey,
                                 size_t pubKeyLen, const uint8_t* data, size_t dataLen, const uint8_t* sig,
                                 size_t sigLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::RSAExportSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                                           uint32_t bits, const uint8_t* pubKey, size_t pubKeyLen, uint8_t* out,
                                           size_t* outLen, uint16_t* keyId) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::RSAExportSessionKeyEx(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                             uint32_t bits, const uint8_t* pubKey, size_t pubKeyLen, uint8_t* out,
                                             size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::extRSAPubKeyOperation(void* dev, void* ctx, uint32_t bits, const uint8_t* pubKey,
                                             size_t pubKeyLen, const uint8_t* in, size_t inLen, uint8_t* out,
                                             size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::extRSAPriKeyOperation(void* dev, void* ctx, _COSAPI_SKF_RSAPRIVATEKEYBLOB* key,
                                             const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

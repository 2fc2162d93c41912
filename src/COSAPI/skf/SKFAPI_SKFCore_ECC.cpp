// SM2 key pairs, signatures, encryption, session-key export, key agreement
// and public-key export.
//
// Not offered yet: these operations answer NOT_SUPPORTED until their
// commands are built here.
#include "SKFAPI_SKFCore.h"

COSRet SKFAPI_SKFCore::genECCKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                                     uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::importECCKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t version,
                                        uint32_t symmAlg, uint32_t bits, const uint8_t* encKey, size_t encKeyLen,
                                        uint32_t pubBits, const uint8_t* pubKey, size_t pubKeyLen,
                                        const uint8_t* cipher, size_t cipherLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::eccSignData(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t hashFlag,
                                   const uint8_t* id, size_t idLen, const uint8_t* data, size_t dataLen, uint32_t* alg,
                                   uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::eccVerify(void* dev, void* ctx, uint32_t alg, const uint8_t* pubKey, size_t pubKeyLen,
                                 const uint8_t* data, size_t dataLen, const uint8_t* sig, size_t sigLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::eccExportSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                                           const uint8_t* pubKey, size_t pubKeyLen, uint32_t value, uint32_t* outAlg,
                                           uint8_t* out, size_t* outLen, uint16_t* keyId) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::eccExportSessionKeyEx(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                             uint32_t alg, const uint8_t* pubKey, size_t pubKeyLen, uint32_t* outAlg,
                                             uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::extECCEncrypt(void* dev, void* ctx, uint32_t alg, const uint8_t* pubKey, size_t pubKeyLen,
                                     const uint8_t* in, size_t inLen, uint32_t* outAlg, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::extECCDecrypt(void* dev, void* ctx, uint32_t alg, const uint8_t* priKey, size_t priKeyLen,
                                     const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::extECCSign(void* dev, void* ctx, uint32_t alg, const uint8_t* priKey, size_t priKeyLen,
                                  const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::generateAgreementDataWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                                    uint32_t alg, const uint8_t* id, size_t idLen, uint32_t* outAlg,
                                                    uint8_t* out, size_t* outLen, uint32_t* handle) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::generateAgreementDataAndKeyWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                                          uint32_t alg, uint32_t pubAlg, const uint8_t* pubKey,
                                                          size_t pubKeyLen, uint32_t tmpAlg, const uint8_t* tmpPubKey,
                                                          size_t tmpPubKeyLen, const uint8_t* id, size_t idLen,
                                                          const uint8_t* peerId, size_t peerIdLen, uint32_t* outAlg,
                                                          uint8_t* out, size_t* outLen, uint16_t* keyId) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::generateKeyWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t handle,
                                          uint32_t pubAlg, const uint8_t* pubKey, size_t pubKeyLen, uint32_t tmpAlg,
                                          const uint8_t* tmpPubKey, size_t tmpPubKeyLen, const uint8_t* id,
                                          size_t idLen, uint16_t* keyId) {
    return COSRet::NOT_SUPPORTED;
}

COSRet SKFAPI_SKFCore::exportPublicKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t signFlag,
                                       uint8_t* out, uint32_t* alg, uint8_t* out2, size_t* outLen) {
    return COSRet::NOT_SUPPORTED;
}

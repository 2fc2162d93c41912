/*
 * Declares an abstract interface in which every virtual member except the destructor is pure, so
 * SKFAPI cannot be created and a subclass must define all of them to be instantiable. Operations
 * share leading arguments by level: application calls take a uint16_t appId, container calls add a
 * uint16_t containerId, and key calls add a uint16_t keyId. Cipher, digest and MAC work is offered
 * both as a one-shot call and as Init, Update and Final calls with matching leading arguments, and
 * most results come back through a uint8_t buffer and a size_t length pointer.
 */
#pragma once
// The GM/T 0016 smart-key operation set: devices, applications, files,
// containers, PINs, key pairs, certificates, hashes, ciphers and MACs. Every
// smart-key class defines every operation.
//
// The first six operations are pure helpers and take no device; the
// destructor stands after doCmdMAC, where the interface has always had it.
// Every operation after the destructor takes the DeviceIo handle and the
// caller's device context first.
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"
#include "COSReturnCode.h"
#include "SKFAPIDef.h"

class SKFAPI {
public:
    SKFAPI() = default;
    SKFAPI(const SKFAPI&) = delete;
    SKFAPI& operator=(const SKFAPI&) = delete;

    // Although these take no device, being pure virtual they still need an object of a concrete
    // subclass to be called.
    virtual COSRet checkSignType(uint8_t type) = 0;
    virtual COSRet checkPinType(uint8_t type) = 0;
    virtual COSRet checkPaddingType(uint8_t type) = 0;
    virtual COSRet checkHashAlg(uint32_t alg) = 0;
    // getAlgBlockLen and getAlgKeyLen report their length through a size_t pointer; the return
    // value carries only the COSRet.
    virtual COSRet getAlgBlockLen(uint32_t alg, size_t* length) = 0;
    virtual COSRet getAlgKeyLen(uint32_t alg, size_t* length) = 0;
    // encryptCmd and doCmdMAC, though declared before the destructor, take the device handle and
    // context first like the operations after it; encryptCmd alone ends with a bool `raw`.
    virtual COSRet encryptCmd(void* dev, void* ctx, uint32_t alg, const uint8_t* key, size_t keyLen,
                              const uint8_t* iv, size_t ivLen, const uint8_t* in, size_t inLen, uint8_t* out,
                              size_t* outLen, bool raw) = 0;
    virtual COSRet doCmdMAC(void* dev, void* ctx, uint32_t alg, const uint8_t* key, size_t keyLen,
                            const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    // On the common C++ ABIs virtual functions take table slots in declaration order, so moving
    // this destructor or reordering any declaration shifts every slot after it, and each subclass
    // and caller must be built against the same order.
    virtual ~SKFAPI();
    virtual COSRet setLabel(void* dev, void* ctx, const uint8_t* label, size_t length) = 0;
    virtual COSRet getDevInfo(void* dev, void* ctx, _COSAPI_SKF_DevInfo* info) = 0;
    virtual COSRet devAuth(void* dev, void* ctx, uint32_t alg, const uint8_t* key, size_t keyLen) = 0;
    // changeDevAuthKey takes an algorithm plus old and new keys, each with its length;
    // changeDevAuthKey_Plain takes a single key and no algorithm.
    virtual COSRet changeDevAuthKey(void* dev, void* ctx, uint32_t alg, const uint8_t* oldKey, size_t oldLen,
                                    const uint8_t* newKey, size_t newLen) = 0;
    virtual COSRet changeDevAuthKey_Plain(void* dev, void* ctx, const uint8_t* key, size_t keyLen) = 0;
    virtual COSRet genRandom(void* dev, void* ctx, uint8_t* out, size_t length) = 0;
    // verifyPin, changePin and getPinInfo take the PIN type before appId; unlockPin takes no PIN
    // type at all.
    virtual COSRet verifyPin(void* dev, void* ctx, uint8_t pinType, uint16_t appId, const uint8_t* pin,
                             size_t pinLen) = 0;
    virtual COSRet changePin(void* dev, void* ctx, uint8_t pinType, uint16_t appId, const uint8_t* oldPin,
                             size_t oldLen, const uint8_t* newPin, size_t newLen) = 0;
    virtual COSRet unlockPin(void* dev, void* ctx, uint16_t appId, const uint8_t* adminPin, size_t adminLen,
                             const uint8_t* newPin, size_t newLen) = 0;
    virtual COSRet getPinInfo(void* dev, void* ctx, uint8_t pinType, uint16_t appId, _COSAPI_SKF_PinInfo* info) = 0;
    virtual COSRet clearSecureState(void* dev, void* ctx, uint16_t appId) = 0;
    // createApplication takes a Struct_cosAPPLICATIONINFO, while deleteApplication and
    // openApplication name the application by bytes and a length, and closeApplication takes the
    // uint16_t appId instead of a name.
    virtual COSRet createApplication(void* dev, void* ctx, const Struct_cosAPPLICATIONINFO* info) = 0;
    // enumApplication, enumFiles and enumContainer share one shape: a byte buffer for the names
    // and a size_t pointer for its length.
    virtual COSRet enumApplication(void* dev, void* ctx, uint8_t* names, size_t* length) = 0;
    virtual COSRet deleteApplication(void* dev, void* ctx, const uint8_t* name, size_t length) = 0;
    virtual COSRet openApplication(void* dev, void* ctx, const uint8_t* name, size_t length,
                                   _COSAPI_SKF_AppOpenInfo* info) = 0;
    virtual COSRet closeApplication(void* dev, void* ctx, uint16_t appId) = 0;
    virtual COSRet createFile(void* dev, void* ctx, uint16_t appId, const _COSAPI_SKF_FileAttr* attr) = 0;
    virtual COSRet deleteFile(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length) = 0;
    virtual COSRet enumFiles(void* dev, void* ctx, uint16_t appId, uint8_t* names, size_t* length) = 0;
    virtual COSRet getFileInfo(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                               _COSAPI_SKF_FileInfo* info) = 0;
    // readFile puts offset and size before the file name, while writeFile takes only an offset
    // before the name and the data after it; files are always named by bytes and a length, never
    // by an id.
    virtual COSRet readFile(void* dev, void* ctx, uint16_t appId, size_t offset, size_t size, const uint8_t* name,
                            size_t nameLen, uint8_t* out, size_t* outLen) = 0;
    virtual COSRet writeFile(void* dev, void* ctx, uint16_t appId, size_t offset, const uint8_t* name,
                             size_t nameLen, const uint8_t* data, size_t dataLen) = 0;
    // createContainer and openContainer have the same parameters and both report a uint16_t
    // containerId, the type every container-level call takes.
    virtual COSRet createContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                                   uint16_t* containerId) = 0;
    virtual COSRet openContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                                 uint16_t* containerId) = 0;
    virtual COSRet closeContainer(void* dev, void* ctx, uint16_t appId, uint16_t containerId) = 0;
    virtual COSRet enumContainer(void* dev, void* ctx, uint16_t appId, uint8_t* names, size_t* length) = 0;
    virtual COSRet deleteContainer(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length) = 0;
    virtual COSRet getContainerInfo(void* dev, void* ctx, uint16_t appId, const uint8_t* name, size_t length,
                                    _COSAPI_SKF_ContainerInfo* info) = 0;
    // Import and export of a certificate take the same leading arguments and the same uint8_t
    // certKind.
    virtual COSRet importCertificate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t certKind,
                                     const uint8_t* cert, size_t length) = 0;
    virtual COSRet exportCertificate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t certKind,
                                     uint8_t* out, size_t* outLen) = 0;
    virtual COSRet genECCKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t bits,
                                 uint8_t* out, size_t* outLen) = 0;
    // The longest ECC list: version, symmetric algorithm, then three pointer-and-length pairs for
    // the wrapped key, public key and encrypted private key, the first two each preceded by a
    // uint32_t bit count.
    virtual COSRet importECCKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t version,
                                    uint32_t symAlgId, uint32_t bits, const uint8_t* wrappedKey, size_t wrappedKeyLen,
                                    uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen,
                                    const uint8_t* encryptedPriKey, size_t encryptedPriKeyLen) = 0;
    // Besides the out buffer, a uint32_t is reported through outBits; id and idLen come before the
    // data.
    virtual COSRet eccSignData(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t signType,
                               const uint8_t* id, size_t idLen, const uint8_t* data, size_t dataLen, uint32_t* outBits,
                               uint8_t* out, size_t* outLen) = 0;
    // eccVerify, extECCEncrypt, extECCDecrypt and eccExportSessionKeyEx take the bit count before
    // the key bytes, but eccExportSessionKey takes pubKeyBits after the key and its length, so
    // arguments cannot be carried between these calls by position.
    virtual COSRet eccVerify(void* dev, void* ctx, uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen,
                             const uint8_t* data, size_t dataLen, const uint8_t* signature, size_t signatureLen) = 0;
    // Reports a uint16_t keyHandle, the type of the keyId that later cipher and MAC calls take;
    // eccExportSessionKeyEx instead takes an existing keyId and reports none.
    virtual COSRet eccExportSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t algId,
                                       const uint8_t* pubKey, size_t pubKeyLen, uint32_t pubKeyBits, uint32_t* outBits,
                                       uint8_t* out, size_t* outLen, uint16_t* keyHandle) = 0;
    virtual COSRet eccExportSessionKeyEx(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                         uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen,
                                         uint32_t* outBits, uint8_t* out, size_t* outLen) = 0;
    virtual COSRet extECCEncrypt(void* dev, void* ctx, uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen,
                                 const uint8_t* data, size_t dataLen, uint32_t* outBits, uint8_t* out,
                                 size_t* outLen) = 0;
    virtual COSRet extECCDecrypt(void* dev, void* ctx, uint32_t bits, const uint8_t* priKey, size_t priKeyLen,
                                 const uint8_t* cipher, size_t cipherLen, uint8_t* out, size_t* outLen) = 0;
    virtual COSRet extECCSign(void* dev, void* ctx, uint32_t bits, const uint8_t* priKey, size_t priKeyLen,
                              const uint8_t* data, size_t dataLen, uint8_t* out, size_t* outLen) = 0;
    // Reports a uint32_t agreementHandle, the same type generateKeyWithECC takes, whose own
    // uint16_t keyHandle in turn has the keyId type.
    virtual COSRet generateAgreementDataWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                                uint32_t algId, const uint8_t* id, size_t idLen, uint32_t* outBits,
                                                uint8_t* out, size_t* outLen, uint32_t* agreementHandle) = 0;
    // Takes two public keys, each preceded by its bit count, and two ids, all as
    // pointer-and-length pairs, and reports outBits, output bytes and a uint16_t keyHandle.
    virtual COSRet generateAgreementDataAndKeyWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                                      uint32_t algId, uint32_t sponsorPubKeyBits,
                                                      const uint8_t* sponsorPubKey, size_t sponsorPubKeyLen,
                                                      uint32_t sponsorTmpPubKeyBits, const uint8_t* sponsorTmpPubKey,
                                                      size_t sponsorTmpPubKeyLen, const uint8_t* id, size_t idLen,
                                                      const uint8_t* sponsorId, size_t sponsorIdLen, uint32_t* outBits,
                                                      uint8_t* out, size_t* outLen, uint16_t* keyHandle) = 0;
    virtual COSRet generateKeyWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                      uint32_t agreementHandle, uint32_t pubKeyBits, const uint8_t* pubKey,
                                      size_t pubKeyLen, uint32_t tmpPubKeyBits, const uint8_t* tmpPubKey,
                                      size_t tmpPubKeyLen, const uint8_t* id, size_t idLen, uint16_t* keyHandle) = 0;
    // Has three outputs: a uint8_t through isEccKey, a uint32_t through outBits and the out buffer
    // with its length.
    virtual COSRet exportPublicKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t keySelector,
                                   uint8_t* isEccKey, uint32_t* outBits, uint8_t* out, size_t* outLen) = 0;
    // importSessionKey, importSymmKey and setSymmKey each report a uint16_t keyId; importSymmKey
    // and setSymmKey have identical parameter lists.
    virtual COSRet importSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                                    uint8_t wrapType, uint32_t wrapAlg, const uint8_t* data, size_t dataLen,
                                    uint16_t* keyId) = 0;
    virtual COSRet importSymmKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                                 const uint8_t* key, size_t keyLen, uint16_t* keyId) = 0;
    virtual COSRet setSymmKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                              const uint8_t* key, size_t keyLen, uint16_t* keyId) = 0;
    // encryptInit, decryptInit and macInit share one parameter list: the three identifiers, the
    // algorithm, an IV as pointer and length, then uint32_t padding and feedBits.
    virtual COSRet encryptInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                               uint32_t alg, const uint8_t* iv, size_t ivLen, uint32_t padding,
                               uint32_t feedBits) = 0;
    // The one-shot, Update and Final forms of encrypt and decrypt all take an input buffer and
    // report into out and outLen, Final included.
    virtual COSRet encrypt(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                           const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    virtual COSRet encryptUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                 const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    virtual COSRet encryptFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    virtual COSRet decryptInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                               uint32_t alg, const uint8_t* iv, size_t ivLen, uint32_t padding,
                               uint32_t feedBits) = 0;
    virtual COSRet decrypt(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                           const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    virtual COSRet decryptUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                 const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    virtual COSRet decryptFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    // digestInit takes no appId, containerId or keyId, only algorithms and a public key and id as
    // pairs; digestUpdate takes neither an algorithm nor an output, while digest and digestFinal
    // take alg again.
    virtual COSRet digestInit(void* dev, void* ctx, uint32_t alg, uint32_t pubAlg, const uint8_t* pubKey,
                              size_t pubKeyLen, const uint8_t* id, size_t idLen) = 0;
    virtual COSRet digest(void* dev, void* ctx, uint32_t alg, const uint8_t* in, size_t inLen, uint8_t* out,
                          size_t* outLen) = 0;
    virtual COSRet digestUpdate(void* dev, void* ctx, const uint8_t* in, size_t inLen) = 0;
    virtual COSRet digestFinal(void* dev, void* ctx, uint32_t alg, const uint8_t* in, size_t inLen, uint8_t* out,
                               size_t* outLen) = 0;
    virtual COSRet macInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                           uint32_t alg, const uint8_t* iv, size_t ivLen, uint32_t padding, uint32_t feedBits) = 0;
    virtual COSRet mac(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                       const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    // The only MAC step with no output buffer.
    virtual COSRet macUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                             const uint8_t* in, size_t inLen) = 0;
    virtual COSRet macFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                            const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    // Takes the same three identifiers as the cipher calls and nothing else.
    virtual COSRet destroySessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId) = 0;
    // RSA bit counts are uint16_t here and in genRSAKeyPair but uint32_t in RSAVerify, the export
    // calls and the external operations, so values above 65535 fit only the latter; the blob is
    // filled through a non-const pointer.
    virtual COSRet genExtRSAKey(void* dev, void* ctx, uint16_t bits, _COSAPI_SKF_RSAPRIVATEKEYBLOB* blob) = 0;
    virtual COSRet genRSAKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t bits,
                                 uint8_t* out, size_t* outLen) = 0;
    // Its two lengths are uint32_t where every other length in this interface is size_t, so a
    // size_t count above 4294967295 cannot be passed unchanged.
    virtual COSRet importRSAKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t symAlgId,
                                    const uint8_t* wrappedKey, uint32_t wrappedKeyLen, uint32_t keyPairParam,
                                    const uint8_t* encryptedData, uint32_t encryptedDataLen) = 0;
    // RSASignData and RSAVerify each take a uint8_t flag ahead of the algorithm; RSAVerify, with
    // no container, takes the public key as bits plus bytes.
    virtual COSRet RSASignData(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t signFlag,
                               uint32_t alg, const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    virtual COSRet RSAVerify(void* dev, void* ctx, uint8_t flag, uint32_t alg, uint32_t bits, const uint8_t* pubKey,
                             size_t pubKeyLen, const uint8_t* data, size_t dataLen, const uint8_t* sig,
                             size_t sigLen) = 0;
    // Reports a uint16_t keyId, while RSAExportSessionKeyEx takes an existing keyId and reports
    // only bytes, the same split as the two ECC export calls.
    virtual COSRet RSAExportSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t alg,
                                       uint32_t bits, const uint8_t* pubKey, size_t pubKeyLen, uint8_t* out,
                                       size_t* outLen, uint16_t* keyId) = 0;
    virtual COSRet RSAExportSessionKeyEx(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                         uint16_t keyId, uint32_t bits, const uint8_t* pubKey, size_t pubKeyLen,
                                         uint8_t* out, size_t* outLen) = 0;
    virtual COSRet extRSAPubKeyOperation(void* dev, void* ctx, uint32_t bits, const uint8_t* pubKey,
                                         size_t pubKeyLen, const uint8_t* in, size_t inLen, uint8_t* out,
                                         size_t* outLen) = 0;
    // Takes the private key blob by non-const pointer, unlike every other key input here, which is
    // const.
    virtual COSRet extRSAPriKeyOperation(void* dev, void* ctx, _COSAPI_SKF_RSAPRIVATEKEYBLOB* key,
                                         const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) = 0;
    // The four data parameters follow the order of DevAPIArgs_PassThrough's fields, command bytes
    // and length, then out buffer and out length, so they fit that struct as DevAPI_RawExchange
    // expects.
    virtual COSRet sendCommand(void* dev, void* ctx, const uint8_t* in, size_t inLen, uint8_t* out,
                               size_t* outLen) = 0;
};

// Session keys, symmetric key import, symmetric ciphers and session-key
// destruction.
//
// The key does the unwrapping and every cipher step, and keeps the cipher
// context that an init command opens for a session key until the single
// step or the last part ends it. The host only lays out the fields: it
// keeps no context, enforces no order and judges no algorithm, key length
// or padding; the key's status word does.
#include "SKFAPI_SKFCore.h"

namespace {

constexpr uint8_t INS_SET_SYMM_KEY = 0x8C;
constexpr uint8_t INS_IMPORT_SESSION_KEY = 0xA0;
constexpr uint8_t INS_IMPORT_SYMM_KEY = 0xA2;
constexpr uint8_t INS_ENCRYPT_INIT = 0xA4;
constexpr uint8_t INS_ENCRYPT = 0xA6;
constexpr uint8_t INS_ENCRYPT_UPDATE = 0xA8;
constexpr uint8_t INS_ENCRYPT_FINAL = 0xAA;
constexpr uint8_t INS_DECRYPT_INIT = 0xAC;
constexpr uint8_t INS_DECRYPT = 0xAE;
constexpr uint8_t INS_DECRYPT_UPDATE = 0xB0;
constexpr uint8_t INS_DECRYPT_FINAL = 0xB2;
constexpr uint8_t INS_DESTROY_SESSION_KEY = 0xC4;

// The reply of an import: the new key's handle.
constexpr size_t HANDLE_REPLY = 2;
// An ECC cipher block holds its point (bits/4 bytes) and a 32-byte hash
// before the cipher text.
constexpr size_t ECC_HASH_SIZE = 32;
// The IV travels behind a 16-bit length.
constexpr size_t MAX_IV = 0xFFFF;

}  // namespace

COSRet SKFAPI_SKFCore::keyImport(void* dev, void* ctx, Framing& framing, const Apdu& apdu, const SKFDataField& data,
                                 uint16_t* keyHandle) {
    Reply reply;
    COSRet r = transmit(dev, ctx, framing, apdu, data, &reply);
    if (r != COSRet::OK) return r;
    uint16_t handle = 0;
    SKFReplyReader in = reply.reader();
    if (!in.u16(&handle)) return COSRet::RECEIVE_DATA_INVALID;
    *keyHandle = handle;
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::importSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t algId,
                                        uint8_t eccWrapped, uint32_t bits, const uint8_t* wrappedKey,
                                        size_t wrappedKeyLen, uint16_t* keyHandle) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (wrappedKey == nullptr || keyHandle == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId).u32(algId);
    if (eccWrapped != 0) {
        // The block must hold its point and hash, or its cipher text length
        // would be negative.
        if (wrappedKeyLen < bits / 4 + ECC_HASH_SIZE) return COSRet::ARGUMENTBAD;
        // The length counts the bit length and the cipher text's own length
        // field that the key's form adds.
        data.u32(static_cast<uint64_t>(wrappedKeyLen) + 8).u32(bits);
        putEccCipher(data, wrappedKey, wrappedKeyLen, bits);
    } else {
        data.u32(wrappedKeyLen).bytes(wrappedKey, wrappedKeyLen);
    }
    return keyImport(dev, ctx, *framing, header(INS_IMPORT_SESSION_KEY), data, keyHandle);
}

COSRet SKFAPI_SKFCore::plainKeyImport(void* dev, void* ctx, uint8_t ins, bool withLength, uint16_t appId,
                                      uint16_t containerId, uint32_t algId, const uint8_t* key, size_t keyLen,
                                      uint16_t* keyHandle) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (key == nullptr || keyHandle == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId).u32(algId);
    if (withLength) data.u32(keyLen);
    data.bytes(key, keyLen);
    return keyImport(dev, ctx, *framing, withLe(header(ins), HANDLE_REPLY), data, keyHandle);
}

// importSymmKey sends the key behind its length, setSymmKey without one.
COSRet SKFAPI_SKFCore::importSymmKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t algId,
                                     const uint8_t* key, size_t keyLen, uint16_t* keyHandle) {
    return plainKeyImport(dev, ctx, INS_IMPORT_SYMM_KEY, true, appId, containerId, algId, key, keyLen, keyHandle);
}

COSRet SKFAPI_SKFCore::setSymmKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t algId,
                                  const uint8_t* key, size_t keyLen, uint16_t* keyHandle) {
    return plainKeyImport(dev, ctx, INS_SET_SYMM_KEY, false, appId, containerId, algId, key, keyLen, keyHandle);
}

COSRet SKFAPI_SKFCore::putCipherParams(SKFDataField& field, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                       uint32_t algId, const uint8_t* iv, size_t ivLen, uint32_t padding,
                                       uint32_t feedBits) {
    if (iv == nullptr && ivLen != 0) return COSRet::ARGUMENTBAD;
    // A longer IV would go whole behind a length field that names only its
    // low 16 bits, and the key would read the rest as padding and feedback.
    if (ivLen > MAX_IV) return COSRet::ARGUMENTBAD;
    const size_t sent = iv != nullptr ? ivLen : 0;
    field.u16(appId).u16(containerId).u16(keyId).u32(algId);
    field.u16(static_cast<uint32_t>(sent)).bytes(iv, sent);
    field.u32(padding != 0 ? 1 : 0).u32(feedBits);
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::cipherInit(void* dev, void* ctx, uint8_t ins, uint16_t appId, uint16_t containerId,
                                  uint16_t keyId, uint32_t algId, const uint8_t* iv, size_t ivLen, uint32_t padding,
                                  uint32_t feedBits) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    SKFDataField data;
    r = putCipherParams(data, appId, containerId, keyId, algId, iv, ivLen, padding, feedBits);
    if (r != COSRet::OK) return r;
    return transmit(dev, ctx, *framing, header(ins), data, nullptr);
}

COSRet SKFAPI_SKFCore::keyDataStep(void* dev, void* ctx, const Apdu& apdu, Step step, uint16_t appId,
                                   uint16_t containerId, uint16_t keyId, const uint8_t* in, size_t inLen,
                                   uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLen == nullptr) return COSRet::ARGUMENTBAD;
    if (step != Step::Last && in == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId).u16(keyId);
    // A last part may be empty; the key reference alone then ends the run.
    if (in != nullptr) data.bytes(in, inLen);
    return transmitAndDeliver(dev, ctx, *framing, apdu, data, out, outLen);
}

COSRet SKFAPI_SKFCore::encryptInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                   uint32_t algId, const uint8_t* iv, size_t ivLen, uint32_t padding,
                                   uint32_t feedBits) {
    return cipherInit(dev, ctx, INS_ENCRYPT_INIT, appId, containerId, keyId, algId, iv, ivLen, padding, feedBits);
}

COSRet SKFAPI_SKFCore::encrypt(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                               const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    // The one data command of the ciphers that asks for its reply with Le.
    return keyDataStep(dev, ctx, withLe(header(INS_ENCRYPT), 0), Step::Whole, appId, containerId, keyId, in, inLen,
                       out, outLen);
}

COSRet SKFAPI_SKFCore::encryptUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                     const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return keyDataStep(dev, ctx, header(INS_ENCRYPT_UPDATE), Step::Part, appId, containerId, keyId, in, inLen, out,
                       outLen);
}

COSRet SKFAPI_SKFCore::encryptFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                    const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return keyDataStep(dev, ctx, header(INS_ENCRYPT_FINAL), Step::Last, appId, containerId, keyId, in, inLen, out,
                       outLen);
}

COSRet SKFAPI_SKFCore::decryptInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                   uint32_t algId, const uint8_t* iv, size_t ivLen, uint32_t padding,
                                   uint32_t feedBits) {
    return cipherInit(dev, ctx, INS_DECRYPT_INIT, appId, containerId, keyId, algId, iv, ivLen, padding, feedBits);
}

COSRet SKFAPI_SKFCore::decrypt(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                               const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return keyDataStep(dev, ctx, header(INS_DECRYPT), Step::Whole, appId, containerId, keyId, in, inLen, out, outLen);
}

COSRet SKFAPI_SKFCore::decryptUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                     const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return keyDataStep(dev, ctx, header(INS_DECRYPT_UPDATE), Step::Part, appId, containerId, keyId, in, inLen, out,
                       outLen);
}

COSRet SKFAPI_SKFCore::decryptFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                    const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return keyDataStep(dev, ctx, header(INS_DECRYPT_FINAL), Step::Last, appId, containerId, keyId, in, inLen, out,
                       outLen);
}

COSRet SKFAPI_SKFCore::destroySessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    SKFDataField data;
    data.u16(appId).u16(containerId).u16(keyId);
    return transmit(dev, ctx, *framing, withLe(header(INS_DESTROY_SESSION_KEY), 0), data, nullptr);
}

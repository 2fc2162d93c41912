// RSA signatures, verification, session-key export and the raw RSA
// operations.
//
// The key does all RSA arithmetic, hashing and padding; the host lays out
// the fields. Public keys go as the caller gives them, behind their bit
// length; a private key goes as the key material of the private-key record,
// in the order and widths in which genExtRSAKey fills it, so a record the
// key made serves here as it stands.
#include <initializer_list>

#include "SKFAPI_SKFCore.h"

namespace {

constexpr uint8_t INS_RSA_SIGN_DATA = 0x58;
constexpr uint8_t INS_RSA_EXPORT_SESSION_KEY = 0x5A;
constexpr uint8_t INS_RSA_EXPORT_SESSION_KEY_EX = 0x5C;
constexpr uint8_t INS_RSA_VERIFY = 0x5E;
constexpr uint8_t INS_EXT_RSA_PUB_KEY_OPERATION = 0x60;
constexpr uint8_t INS_EXT_RSA_PRI_KEY_OPERATION = 0x62;

// The record's fields hold keys of at most 2048 bits.
constexpr uint32_t RECORD_MAX_BITS = 2048;
constexpr size_t EXPONENT_SIZE = 4;

// P1 of a signature or verification: the key reads 2 and 1; the host gives
// the caller's flag no meaning of its own.
uint8_t signP1(uint8_t signFlag) { return signFlag != 0 ? 0x02 : 0x01; }

}  // namespace

COSRet SKFAPI_SKFCore::RSASignData(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t signFlag,
                                   uint32_t hashAlg, const uint8_t* data, size_t dataLen, uint8_t* out,
                                   size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLen == nullptr || data == nullptr) return COSRet::ARGUMENTBAD;
    uint8_t code = 0;
    if (!hashCode(hashAlg, &code)) return COSRet::ARGUMENTBAD;
    SKFDataField field;
    field.u16(appId).u16(containerId).bytes(data, dataLen);
    return transmitAndDeliver(dev, ctx, *framing, header(INS_RSA_SIGN_DATA, signP1(signFlag), code), field, out,
                              outLen);
}

COSRet SKFAPI_SKFCore::RSAVerify(void* dev, void* ctx, uint8_t signFlag, uint32_t hashAlg, uint32_t bits,
                                 const uint8_t* pubKey, size_t pubKeyLen, const uint8_t* data, size_t dataLen,
                                 const uint8_t* signature, size_t signatureLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (data == nullptr || pubKey == nullptr || signature == nullptr) return COSRet::ARGUMENTBAD;
    const size_t m = bits / 8;
    if (signatureLen != m) return COSRet::ARGUMENTBAD;
    uint8_t code = 0;
    if (!hashCode(hashAlg, &code)) return COSRet::ARGUMENTBAD;
    SKFDataField field;
    // The signature's length is the one count here that travels in two
    // bytes.
    field.u32(bits).bytes(pubKey, pubKeyLen).u32(dataLen).bytes(data, dataLen).u16(static_cast<uint32_t>(m));
    field.bytes(signature, m);
    return transmit(dev, ctx, *framing, header(INS_RSA_VERIFY, signP1(signFlag), code), field, nullptr);
}

COSRet SKFAPI_SKFCore::RSAExportSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t algId,
                                           uint32_t bits, const uint8_t* pubKey, size_t pubKeyLen, uint8_t* out,
                                           size_t* outLen, uint16_t* keyHandle) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (pubKey == nullptr || outLen == nullptr || keyHandle == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField field;
    field.u16(appId).u16(containerId).u32(algId).u32(bits).bytes(pubKey, pubKeyLen);
    Reply reply;
    r = transmit(dev, ctx, *framing, header(INS_RSA_EXPORT_SESSION_KEY), field, &reply);
    if (r != COSRet::OK) return r;
    SKFReplyReader in = reply.reader();
    uint16_t handle = 0;
    if (!in.u16(&handle)) return COSRet::RECEIVE_DATA_INVALID;
    // The key has made the session key whatever becomes of the output: its
    // handle reaches the caller in any case.
    *keyHandle = handle;
    const uint8_t* wrapped = nullptr;
    const size_t wrappedLen = in.left();
    in.take(wrappedLen, &wrapped);
    return deliver(wrapped, wrappedLen, out, outLen);
}

COSRet SKFAPI_SKFCore::RSAExportSessionKeyEx(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                             uint16_t keyId, uint32_t bits, const uint8_t* pubKey, size_t pubKeyLen,
                                             uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (pubKey == nullptr || outLen == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField field;
    field.u16(appId).u16(containerId).u16(keyId).u32(bits).bytes(pubKey, pubKeyLen);
    // The wrapped key is one RSA block.
    return transmitAndDeliver(dev, ctx, *framing, withLe(header(INS_RSA_EXPORT_SESSION_KEY_EX), bits / 8), field, out,
                              outLen);
}

COSRet SKFAPI_SKFCore::extRSAPubKeyOperation(void* dev, void* ctx, uint32_t bits, const uint8_t* pubKey,
                                             size_t pubKeyLen, const uint8_t* in, size_t inLen, uint8_t* out,
                                             size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (in == nullptr || pubKey == nullptr || outLen == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField field;
    field.u32(bits).bytes(pubKey, pubKeyLen).u32(inLen).bytes(in, inLen);
    return transmitAndDeliver(dev, ctx, *framing, header(INS_EXT_RSA_PUB_KEY_OPERATION), field, out, outLen);
}

COSRet SKFAPI_SKFCore::extRSAPriKeyOperation(void* dev, void* ctx, _COSAPI_SKF_RSAPRIVATEKEYBLOB* blob,
                                             const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (blob == nullptr || in == nullptr || outLen == nullptr) return COSRet::ARGUMENTBAD;
    // A longer key would be read from beyond the record's fields.
    if (blob->BitLen > RECORD_MAX_BITS) return COSRet::ARGUMENTBAD;
    const size_t m = blob->BitLen / 8;
    const size_t h = blob->BitLen / 16;
    // The private key travels in the command; the field wipes itself.
    SKFDataField field;
    field.u32(blob->BitLen).bytes(blob->Modulus, m).bytes(blob->PublicExponent, EXPONENT_SIZE);
    field.bytes(blob->PrivateExponent, m);
    for (const uint8_t* crt : {blob->Prime1, blob->Prime2, blob->Prime1Exponent, blob->Prime2Exponent,
                               blob->Coefficient}) {
        field.bytes(crt, h);
    }
    field.u32(inLen).bytes(in, inLen);
    return transmitAndDeliver(dev, ctx, *framing, header(INS_EXT_RSA_PRI_KEY_OPERATION), field, out, outLen);
}

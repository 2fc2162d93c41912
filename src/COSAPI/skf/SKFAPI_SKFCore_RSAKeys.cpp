// RSA key pairs: made on the key for the host, made inside a container, and
// imported into a container.
//
// The private-key record holds keys of at most 2048 bits: bits/8 bytes of
// modulus and private exponent and bits/16 bytes of each CRT value, at the
// start of their fields. A longer key would be written past them, so it is
// refused before anything is sent.
#include <cstring>

#include "SKFAPI_SKFCore.h"

namespace {

constexpr uint8_t INS_GEN_EXT_RSA_KEY = 0x52;
constexpr uint8_t INS_GEN_RSA_KEY_PAIR = 0x54;
constexpr uint8_t INS_IMPORT_RSA_KEY_PAIR = 0x56;

constexpr uint32_t ALG_RSA = 0x00010000;
constexpr uint16_t RECORD_MAX_BITS = 2048;
constexpr size_t EXPONENT_SIZE = 4;

}  // namespace

COSRet SKFAPI_SKFCore::genExtRSAKey(void* dev, void* ctx, uint16_t bits, _COSAPI_SKF_RSAPRIVATEKEYBLOB* blob) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (blob == nullptr || bits == 0 || bits > RECORD_MAX_BITS) return COSRet::ARGUMENTBAD;
    const size_t m = bits / 8;
    const size_t h = bits / 16;
    SKFDataField data;
    data.u16(bits);
    // The key is asked for nine modulus lengths and four bytes; it answers
    // the key material, which is shorter.
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(header(INS_GEN_EXT_RSA_KEY), 9 * m + 4), data, &reply);
    if (r != COSRet::OK) return r;

    // Every value must have arrived before the record is touched; bytes
    // after the material are the key's own.
    SKFReplyReader in = reply.reader();
    const uint8_t* modulus = nullptr;
    const uint8_t* exponent = nullptr;
    const uint8_t* privateExponent = nullptr;
    const uint8_t* crt[5] = {};
    bool complete = in.take(m, &modulus) && in.take(EXPONENT_SIZE, &exponent) && in.take(m, &privateExponent);
    for (const uint8_t*& value : crt) complete = complete && in.take(h, &value);
    if (!complete) return COSRet::RECEIVE_DATA_INVALID;

    // Each value goes to the start of its field; the bytes behind it keep
    // what the caller had there.
    std::memcpy(blob->Modulus, modulus, m);
    std::memcpy(blob->PublicExponent, exponent, EXPONENT_SIZE);
    std::memcpy(blob->PrivateExponent, privateExponent, m);
    uint8_t* const fields[5] = {blob->Prime1, blob->Prime2, blob->Prime1Exponent, blob->Prime2Exponent,
                                blob->Coefficient};
    for (size_t i = 0; i < 5; ++i) std::memcpy(fields[i], crt[i], h);
    blob->AlgID = ALG_RSA;
    blob->BitLen = bits;
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::genRSAKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t bits,
                                     uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLen == nullptr || bits == 0) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId).u16(bits);
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(header(INS_GEN_RSA_KEY_PAIR), 0), data, &reply);
    if (r != COSRet::OK) return r;
    // The public key in the key's own form, handed out as it came.
    return deliver(reply.data(), reply.size(), out, outLen);
}

COSRet SKFAPI_SKFCore::importRSAKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t symAlgId,
                                        const uint8_t* wrappedKey, uint32_t wrappedKeyLen, uint32_t keyPairParam,
                                        const uint8_t* encryptedData, uint32_t encryptedDataLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (wrappedKeyLen == 0 || keyPairParam == 0 || encryptedDataLen == 0) return COSRet::ARGUMENTBAD;
    if (wrappedKey == nullptr || encryptedData == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId).u32(symAlgId).u32(wrappedKeyLen).bytes(wrappedKey, wrappedKeyLen);
    data.u32(keyPairParam).u32(encryptedDataLen).bytes(encryptedData, encryptedDataLen);
    return transmit(dev, ctx, *framing, header(INS_IMPORT_RSA_KEY_PAIR), data, nullptr);
}

// Digests and MACs, computed on the key.
//
// The key has one hash context: digestInit opens it with the algorithm
// and, for a signer's SM3 digest, the public key and identity from which
// the key derives the Z value that starts the digest. The MAC commands name
// a session key and open its context with the same parameter block as the
// ciphers. The host keeps nothing between the commands.
#include "SKFAPI_SKFCore.h"

namespace {

constexpr uint8_t INS_DIGEST_INIT = 0xB4;
constexpr uint8_t INS_DIGEST = 0xB6;
constexpr uint8_t INS_DIGEST_UPDATE = 0xB8;
constexpr uint8_t INS_DIGEST_FINAL = 0xBA;
constexpr uint8_t INS_MAC_INIT = 0xBC;
constexpr uint8_t INS_MAC = 0xBE;
constexpr uint8_t INS_MAC_UPDATE = 0xC0;
constexpr uint8_t INS_MAC_FINAL = 0xC2;

// A MAC is asked for as one cipher block.
constexpr size_t MAC_SIZE = 16;

}  // namespace

bool SKFAPI_SKFCore::hashCode(uint32_t hashAlg, uint8_t* code) {
    // The key numbers its hashes 1, 2, 3: SHA-256 is 3 on the wire.
    struct Row {
        uint32_t alg;
        uint8_t code;
    };
    static constexpr Row kCodes[] = {{1, 0x01}, {2, 0x02}, {4, 0x03}};
    for (const Row& row : kCodes) {
        if (row.alg == hashAlg) {
            *code = row.code;
            return true;
        }
    }
    return false;
}

COSRet SKFAPI_SKFCore::digestInit(void* dev, void* ctx, uint32_t hashAlg, uint32_t pubKeyBits, const uint8_t* pubKey,
                                  size_t pubKeyLen, const uint8_t* id, size_t idLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    r = checkHashAlg(hashAlg);
    if (r != COSRet::OK) return r;
    uint8_t code = 0;
    if (!hashCode(hashAlg, &code)) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    // Without both the key and the identity there is no Z value: the
    // digest starts from nothing and the command carries an empty field.
    if (pubKey != nullptr && id != nullptr) {
        data.u32(pubKeyBits).bytes(pubKey, pubKeyLen).u32(idLen).bytes(id, idLen);
    }
    return transmit(dev, ctx, *framing, header(INS_DIGEST_INIT, 0, code), data, nullptr);
}

COSRet SKFAPI_SKFCore::digestWithOutput(void* dev, void* ctx, uint8_t ins, uint32_t hashAlg, const uint8_t* in,
                                        size_t inLen, uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLen == nullptr) return COSRet::ARGUMENTBAD;
    if (ins == INS_DIGEST && in == nullptr) return COSRet::ARGUMENTBAD;
    // The algorithm is only checked: the key hashes with the one its init
    // command named.
    r = checkHashAlg(hashAlg);
    if (r != COSRet::OK) return r;
    size_t blockLen = 0;
    r = getAlgBlockLen(hashAlg, &blockLen);
    if (r != COSRet::OK) return r;
    SKFDataField data;
    // A last part without data is an empty field, whatever length came
    // with the missing bytes.
    if (in != nullptr) data.bytes(in, inLen);
    return transmitAndDeliver(dev, ctx, *framing, header(ins), data, out, outLen);
}

COSRet SKFAPI_SKFCore::digest(void* dev, void* ctx, uint32_t hashAlg, const uint8_t* in, size_t inLen, uint8_t* out,
                              size_t* outLen) {
    return digestWithOutput(dev, ctx, INS_DIGEST, hashAlg, in, inLen, out, outLen);
}

COSRet SKFAPI_SKFCore::digestUpdate(void* dev, void* ctx, const uint8_t* in, size_t inLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (in == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.bytes(in, inLen);
    return transmit(dev, ctx, *framing, header(INS_DIGEST_UPDATE), data, nullptr);
}

COSRet SKFAPI_SKFCore::digestFinal(void* dev, void* ctx, uint32_t hashAlg, const uint8_t* in, size_t inLen,
                                   uint8_t* out, size_t* outLen) {
    return digestWithOutput(dev, ctx, INS_DIGEST_FINAL, hashAlg, in, inLen, out, outLen);
}

COSRet SKFAPI_SKFCore::macInit(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                               uint32_t algId, const uint8_t* iv, size_t ivLen, uint32_t padding, uint32_t feedBits) {
    return cipherInit(dev, ctx, INS_MAC_INIT, appId, containerId, keyId, algId, iv, ivLen, padding, feedBits);
}

COSRet SKFAPI_SKFCore::mac(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                           const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return keyDataStep(dev, ctx, withLe(header(INS_MAC), MAC_SIZE), Step::Whole, appId, containerId, keyId, in, inLen,
                       out, outLen);
}

COSRet SKFAPI_SKFCore::macUpdate(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                 const uint8_t* in, size_t inLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (in == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId).u16(keyId).bytes(in, inLen);
    return transmit(dev, ctx, *framing, header(INS_MAC_UPDATE), data, nullptr);
}

COSRet SKFAPI_SKFCore::macFinal(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    return keyDataStep(dev, ctx, withLe(header(INS_MAC_FINAL), MAC_SIZE), Step::Last, appId, containerId, keyId, in,
                       inLen, out, outLen);
}

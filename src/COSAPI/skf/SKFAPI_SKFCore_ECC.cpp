// SM2 key pairs, signatures, encryption, session-key export, key agreement
// and public-key export.
//
// The key does every curve operation and keeps every key pair; the host lays
// out the fields and checks the replies against the sizes the key's bit
// length gives: a point or a signature is bits/4 bytes (64 for 256 bits).
//
// An SM2 ciphertext has two forms. The caller's is the point, the 32-byte
// hash and the cipher text, with no length; the key's puts the cipher
// text's 32-bit length before the cipher text. Commands carry the key's
// form, replies come in it, and callers only ever see their own.
#include <cstring>
#include <vector>

#include "SKFAPI_SKFCore.h"

namespace {

// Every public method builds a fresh framing, requires guards() to pass and its required pointer
// arguments to be present, lays out the command's data field, transmits it and checks the reply's
// layout before giving anything back. Ciphertexts pass through a pair of converters: putEccCipher
// turns the caller's form into the key's on the way out, and readEccCipher turns the key's form
// back on the way in. eccCipherCommand and agreementCommand are the shared reply parsers for the
// cipher and agreement commands. Variable-length results reach the caller through deliver, whose
// result code becomes the method's result.
constexpr uint8_t INS_GEN_ECC_KEY_PAIR = 0x70;
constexpr uint8_t INS_IMPORT_ECC_KEY_PAIR = 0x72;
constexpr uint8_t INS_ECC_SIGN_DATA = 0x74;
constexpr uint8_t INS_ECC_VERIFY = 0x76;
constexpr uint8_t INS_ECC_EXPORT_SESSION_KEY = 0x78;
constexpr uint8_t INS_EXT_ECC_ENCRYPT = 0x7A;
constexpr uint8_t INS_EXT_ECC_DECRYPT = 0x7C;
constexpr uint8_t INS_EXT_ECC_SIGN = 0x7E;
constexpr uint8_t INS_ECC_EXPORT_SESSION_KEY_EX = 0x80;
constexpr uint8_t INS_AGREEMENT_DATA = 0x82;
constexpr uint8_t INS_AGREEMENT_DATA_AND_KEY = 0x84;
constexpr uint8_t INS_AGREEMENT_KEY = 0x86;
constexpr uint8_t INS_EXPORT_PUBLIC_KEY = 0x88;

// The signType that adds the identity to the request; any other value that checkSignType accepts
// sends the data alone.
constexpr uint8_t SIGN_WITH_ID = 1;
// The hash that sits between the point and the cipher text in either ciphertext form.
constexpr size_t HASH_SIZE = 32;
// The reply of generateKeyWithECC: a 32-bit field whose low half is the
// session key's handle.
constexpr size_t HANDLE_FIELD = 4;

// X || Y, or r || s, for a key of `bits` bits.
size_t pointSize(uint32_t bits) { return bits / 4; }

}  // namespace

// Precondition: blockLen is at least the point plus the hash, or text wraps around as a size_t;
// importECCKeyPair and extECCDecrypt check this before calling. For 256 bits and a 112-byte block,
// point is 64 and text is 112 - 64 - 32 = 16, so the field receives the first 96 bytes, the 32-bit
// value 16, then the last 16 bytes.
void SKFAPI_SKFCore::putEccCipher(SKFDataField& field, const uint8_t* block, size_t blockLen, uint32_t bits) {
    const size_t point = pointSize(bits);
    const size_t text = blockLen - point - HASH_SIZE;
    field.bytes(block, point + HASH_SIZE).u32(text).bytes(block + point + HASH_SIZE, text);
}

// The key's form here starts with its own bit length, which fixes how many bytes of point and hash
// follow. Each read stops at the first field the reply is short of and returns false before block
// or bits are touched. For 256 bits and a text length of 16, the 4 + 96 + 4 + 16 = 120 reply bytes
// become a 112-byte block.
bool SKFAPI_SKFCore::readEccCipher(SKFReplyReader& in, uint32_t* bits, std::vector<uint8_t>* block) {
    uint32_t b = 0, textLen = 0;
    const uint8_t* pointAndHash = nullptr;
    const uint8_t* text = nullptr;
    if (!in.u32(&b) || !in.take(pointSize(b) + HASH_SIZE, &pointAndHash) || !in.u32(&textLen) ||
        !in.take(textLen, &text)) {
        return false;
    }
    block->assign(pointAndHash, pointAndHash + pointSize(b) + HASH_SIZE);
    block->insert(block->end(), text, text + textLen);
    *bits = b;
    return true;
}

// Shared by the session-key exports and external encryption. The reply is a ciphertext in the
// key's form, followed by a 16-bit session-key handle only when keyHandle is non-null. Le 0 leaves
// the reply's length to the key, and bytes after the last field read are ignored.
COSRet SKFAPI_SKFCore::eccCipherCommand(void* dev, void* ctx, Framing& framing, uint8_t ins, const SKFDataField& data,
                                        uint32_t* outBits, uint8_t* out, size_t* outLen, uint16_t* keyHandle) {
    Reply reply;
    COSRet r = transmit(dev, ctx, framing, withLe(header(ins), 0), data, &reply);
    if (r != COSRet::OK) return r;
    // The whole reply is read before any output is stored: a reply short of
    // the fields it announces leaves the caller's values as they were.
    SKFReplyReader in = reply.reader();
    uint32_t bits = 0;
    uint16_t handle = 0;
    std::vector<uint8_t> block;
    if (!readEccCipher(in, &bits, &block)) return COSRet::RECEIVE_DATA_INVALID;
    // The handle comes after the ciphertext, so it is looked for only when the caller asked for
    // one.
    if (keyHandle != nullptr && !in.u16(&handle)) return COSRet::RECEIVE_DATA_INVALID;
    // The key has made or used the session key whatever becomes of the
    // output, so its bit length and handle reach the caller in any case.
    *outBits = bits;
    if (keyHandle != nullptr) *keyHandle = handle;
    return deliver(block.data(), block.size(), out, outLen);
}

// The reply holds a 32-bit bit length, the temporary public key of bits/4 bytes, then a 32-bit
// handle field, so a 256-bit reply is 4 + 64 + 4 = 72 bytes. The temporary key goes to out, and
// the whole handle field goes to handleField, leaving each caller to decide how much of it to
// keep.
COSRet SKFAPI_SKFCore::agreementCommand(void* dev, void* ctx, Framing& framing, uint8_t ins, const SKFDataField& data,
                                        uint32_t* outBits, uint8_t* out, size_t* outLen, uint32_t* handleField) {
    Reply reply;
    COSRet r = transmit(dev, ctx, framing, withLe(header(ins), 0), data, &reply);
    if (r != COSRet::OK) return r;
    SKFReplyReader in = reply.reader();
    uint32_t bits = 0, handle = 0;
    const uint8_t* tmpPubKey = nullptr;
    if (!in.u32(&bits) || !in.take(pointSize(bits), &tmpPubKey) || !in.u32(&handle)) {
        return COSRet::RECEIVE_DATA_INVALID;
    }
    // The key has opened the agreement (or made the session key) by now: a
    // length query or a short buffer still hands out the handle.
    *outBits = bits;
    *handleField = handle;
    return deliver(tmpPubKey, pointSize(bits), out, outLen);
}

// The reply is the bare public point with no bit-length prefix, so its size is checked against the
// bits the caller asked for. That is 64 bytes for 256 bits, and any other length is refused. out
// is not checked here and is passed on to deliver as given.
COSRet SKFAPI_SKFCore::genECCKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t bits,
                                     uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outLen == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId).u32(bits);
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(header(INS_GEN_ECC_KEY_PAIR), 0), data, &reply);
    if (r != COSRet::OK) return r;
    if (reply.size() != pointSize(bits)) return COSRet::RECEIVE_DATA_INVALID;
    return deliver(reply.data(), reply.size(), out, outLen);
}

COSRet SKFAPI_SKFCore::importECCKeyPair(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t version,
                                        uint32_t symAlgId, uint32_t bits, const uint8_t* wrappedKey,
                                        size_t wrappedKeyLen, uint32_t pubKeyBits, const uint8_t* pubKey,
                                        size_t pubKeyLen, const uint8_t* encryptedPriKey, size_t encryptedPriKeyLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (wrappedKey == nullptr || pubKey == nullptr || encryptedPriKey == nullptr) return COSRet::ARGUMENTBAD;
    // The wrapped key must hold its point and hash, or its cipher text
    // length would be negative.
    if (wrappedKeyLen < pointSize(bits) + HASH_SIZE) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId).u32(version).u32(symAlgId).u32(bits);
    // The wrapped key goes in the key's ciphertext form, between the bit lengths and the public
    // key.
    putEccCipher(data, wrappedKey, wrappedKeyLen, bits);
    // The public key carries only its bit count before its bytes, while the encrypted private key
    // is preceded by its byte length.
    data.u32(pubKeyBits).bytes(pubKey, pubKeyLen).u32(encryptedPriKeyLen).bytes(encryptedPriKey, encryptedPriKeyLen);
    return transmit(dev, ctx, *framing, header(INS_IMPORT_ECC_KEY_PAIR), data, nullptr);
}

COSRet SKFAPI_SKFCore::eccSignData(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t signType,
                                   const uint8_t* id, size_t idLen, const uint8_t* data, size_t dataLen,
                                   uint32_t* outBits, uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (data == nullptr || outBits == nullptr || outLen == nullptr) return COSRet::ARGUMENTBAD;
    r = checkSignType(signType);
    if (r != COSRet::OK) return r;
    // With the identity the key hashes Z and the data itself; without it
    // the data is what it signs.
    const bool withId = signType == SIGN_WITH_ID;
    if (withId && id == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField field;
    field.u16(appId).u16(containerId);
    // The identity is length-prefixed; the data has no prefix and runs to the end of the field.
    if (withId) field.u32(idLen).bytes(id, idLen);
    field.bytes(data, dataLen);
    Reply reply;
    // signType is both a header parameter and what decides the field's layout above.
    r = transmit(dev, ctx, *framing, withLe(header(INS_ECC_SIGN_DATA, signType), 0), field, &reply);
    if (r != COSRet::OK) return r;
    SKFReplyReader in = reply.reader();
    uint32_t bits = 0;
    if (!in.u32(&bits)) return COSRet::RECEIVE_DATA_INVALID;
    *outBits = bits;
    const uint8_t* signature = nullptr;
    // *outBits is already set by this point, even when the signature that follows turns out to be
    // short.
    if (!in.take(pointSize(bits), &signature)) return COSRet::RECEIVE_DATA_INVALID;
    return deliver(signature, pointSize(bits), out, outLen);
}

COSRet SKFAPI_SKFCore::eccVerify(void* dev, void* ctx, uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen,
                                 const uint8_t* data, size_t dataLen, const uint8_t* signature, size_t signatureLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (data == nullptr || pubKey == nullptr || signature == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField field;
    // Only the data carries a length; the signature has none and fills the rest of the field.
    field.u32(pubKeyBits).bytes(pubKey, pubKeyLen).u32(dataLen).bytes(data, dataLen).bytes(signature, signatureLen);
    // The verdict is the status word.
    return transmit(dev, ctx, *framing, header(INS_ECC_VERIFY), field, nullptr);
}

COSRet SKFAPI_SKFCore::eccExportSessionKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint32_t algId,
                                           const uint8_t* pubKey, size_t pubKeyLen, uint32_t pubKeyBits,
                                           uint32_t* outBits, uint8_t* out, size_t* outLen, uint16_t* keyHandle) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (pubKey == nullptr || outBits == nullptr || outLen == nullptr || keyHandle == nullptr) {
        return COSRet::ARGUMENTBAD;
    }
    // Here alone the key's bit length follows the key.
    SKFDataField data;
    data.u16(appId).u16(containerId).u32(algId).bytes(pubKey, pubKeyLen).u32(pubKeyBits);
    // keyHandle is required here, so eccCipherCommand always expects the 16-bit handle after the
    // ciphertext.
    return eccCipherCommand(dev, ctx, *framing, INS_ECC_EXPORT_SESSION_KEY, data, outBits, out, outLen, keyHandle);
}

COSRet SKFAPI_SKFCore::eccExportSessionKeyEx(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint16_t keyId,
                                             uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen,
                                             uint32_t* outBits, uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (pubKey == nullptr || outBits == nullptr || outLen == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId).u16(keyId).u32(pubKeyBits).bytes(pubKey, pubKeyLen);
    // The reply carries no handle, so none is read; the session key is named by keyId instead.
    return eccCipherCommand(dev, ctx, *framing, INS_ECC_EXPORT_SESSION_KEY_EX, data, outBits, out, outLen, nullptr);
}

COSRet SKFAPI_SKFCore::extECCEncrypt(void* dev, void* ctx, uint32_t pubKeyBits, const uint8_t* pubKey, size_t pubKeyLen,
                                     const uint8_t* data, size_t dataLen, uint32_t* outBits, uint8_t* out,
                                     size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (data == nullptr || pubKey == nullptr || outBits == nullptr || outLen == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField field;
    field.u32(pubKeyBits).bytes(pubKey, pubKeyLen).u32(dataLen).bytes(data, dataLen);
    // The key encrypts with the caller's public key, and the result reaches the caller in the
    // caller's own ciphertext form.
    return eccCipherCommand(dev, ctx, *framing, INS_EXT_ECC_ENCRYPT, field, outBits, out, outLen, nullptr);
}

COSRet SKFAPI_SKFCore::extECCDecrypt(void* dev, void* ctx, uint32_t bits, const uint8_t* priKey, size_t priKeyLen,
                                     const uint8_t* cipher, size_t cipherLen, uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (cipher == nullptr || priKey == nullptr || outLen == nullptr) return COSRet::ARGUMENTBAD;
    // This is the same precondition putEccCipher needs: a cipher shorter than its point and hash
    // is refused before the field is built.
    if (cipherLen < pointSize(bits) + HASH_SIZE) return COSRet::ARGUMENTBAD;
    // The private key travels in this field; the field wipes itself.
    SKFDataField field;
    // The private key has no length prefix and is followed directly by the ciphertext in the key's
    // form.
    field.u32(bits).bytes(priKey, priKeyLen);
    putEccCipher(field, cipher, cipherLen, bits);
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(header(INS_EXT_ECC_DECRYPT), 0), field, &reply);
    if (r != COSRet::OK) return r;
    SKFReplyReader in = reply.reader();
    uint32_t plainLen = 0;
    const uint8_t* plain = nullptr;
    // The reply is a 32-bit plaintext length followed by that many bytes, and anything after them
    // is ignored.
    if (!in.u32(&plainLen) || !in.take(plainLen, &plain)) return COSRet::RECEIVE_DATA_INVALID;
    return deliver(plain, plainLen, out, outLen);
}

COSRet SKFAPI_SKFCore::extECCSign(void* dev, void* ctx, uint32_t bits, const uint8_t* priKey, size_t priKeyLen,
                                  const uint8_t* data, size_t dataLen, uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (data == nullptr || priKey == nullptr || outLen == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField field;
    field.u32(bits).bytes(priKey, priKeyLen).u32(dataLen).bytes(data, dataLen);
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(header(INS_EXT_ECC_SIGN), 0), field, &reply);
    if (r != COSRet::OK) return r;
    // The reply is the bare signature, sized by the caller's bits. A longer reply is cut to its
    // first bits/4 bytes, which is 64 for 256 bits.
    if (reply.size() < pointSize(bits)) return COSRet::RECEIVE_DATA_INVALID;
    return deliver(reply.data(), pointSize(bits), out, outLen);
}

COSRet SKFAPI_SKFCore::generateAgreementDataWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                                    uint32_t algId, const uint8_t* id, size_t idLen, uint32_t* outBits,
                                                    uint8_t* out, size_t* outLen, uint32_t* agreementHandle) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (id == nullptr || outBits == nullptr || outLen == nullptr || agreementHandle == nullptr) {
        return COSRet::ARGUMENTBAD;
    }
    SKFDataField data;
    data.u16(appId).u16(containerId).u32(algId).u32(idLen).bytes(id, idLen);
    // Here the full 32-bit handle field is handed back as the agreement handle, the form that
    // generateKeyWithECC takes as its agreementHandle.
    return agreementCommand(dev, ctx, *framing, INS_AGREEMENT_DATA, data, outBits, out, outLen, agreementHandle);
}

COSRet SKFAPI_SKFCore::generateAgreementDataAndKeyWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                                          uint32_t algId, uint32_t sponsorPubKeyBits,
                                                          const uint8_t* sponsorPubKey, size_t sponsorPubKeyLen,
                                                          uint32_t sponsorTmpPubKeyBits,
                                                          const uint8_t* sponsorTmpPubKey, size_t sponsorTmpPubKeyLen,
                                                          const uint8_t* id, size_t idLen, const uint8_t* sponsorId,
                                                          size_t sponsorIdLen, uint32_t* outBits, uint8_t* out,
                                                          size_t* outLen, uint16_t* keyHandle) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (sponsorTmpPubKey == nullptr || sponsorPubKey == nullptr || id == nullptr || sponsorId == nullptr ||
        outBits == nullptr || outLen == nullptr || keyHandle == nullptr) {
        return COSRet::ARGUMENTBAD;
    }
    SKFDataField data;
    data.u16(appId).u16(containerId).u32(algId);
    data.u32(sponsorPubKeyBits).bytes(sponsorPubKey, sponsorPubKeyLen);
    data.u32(sponsorTmpPubKeyBits).bytes(sponsorTmpPubKey, sponsorTmpPubKeyLen);
    data.u32(idLen).bytes(id, idLen).u32(sponsorIdLen).bytes(sponsorId, sponsorIdLen);
    uint32_t handleField = 0;
    r = agreementCommand(dev, ctx, *framing, INS_AGREEMENT_DATA_AND_KEY, data, outBits, out, outLen, &handleField);
    // The session key's handle is the low half of its field; it is set
    // whenever the reply was read, a short buffer included.
    if (r == COSRet::OK || r == COSRet::BUFFER_TOO_SMALL) *keyHandle = static_cast<uint16_t>(handleField);
    return r;
}

COSRet SKFAPI_SKFCore::generateKeyWithECC(void* dev, void* ctx, uint16_t appId, uint16_t containerId,
                                          uint32_t agreementHandle, uint32_t pubKeyBits, const uint8_t* pubKey,
                                          size_t pubKeyLen, uint32_t tmpPubKeyBits, const uint8_t* tmpPubKey,
                                          size_t tmpPubKeyLen, const uint8_t* id, size_t idLen, uint16_t* keyHandle) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (pubKey == nullptr || tmpPubKey == nullptr || id == nullptr || keyHandle == nullptr) {
        return COSRet::ARGUMENTBAD;
    }
    SKFDataField data;
    data.u16(appId).u16(containerId).u32(agreementHandle);
    data.u32(pubKeyBits).bytes(pubKey, pubKeyLen).u32(tmpPubKeyBits).bytes(tmpPubKey, tmpPubKeyLen);
    data.u32(idLen).bytes(id, idLen);
    Reply reply;
    // Le asks for exactly the 4-byte handle field; only its first 32 bits are read and any further
    // bytes are ignored.
    r = transmit(dev, ctx, *framing, withLe(header(INS_AGREEMENT_KEY), HANDLE_FIELD), data, &reply);
    if (r != COSRet::OK) return r;
    SKFReplyReader in = reply.reader();
    uint32_t handleField = 0;
    // The cast below keeps the low 16 bits, so a field of 0x00010002 gives handle 0x0002.
    if (!in.u32(&handleField)) return COSRet::RECEIVE_DATA_INVALID;
    *keyHandle = static_cast<uint16_t>(handleField);
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::exportPublicKey(void* dev, void* ctx, uint16_t appId, uint16_t containerId, uint8_t keySelector,
                                       uint8_t* isEccKey, uint32_t* outBits, uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (outBits == nullptr || isEccKey == nullptr || outLen == nullptr) return COSRet::ARGUMENTBAD;
    SKFDataField data;
    data.u16(appId).u16(containerId);
    Reply reply;
    // keySelector travels only in the header; the field names just the application and container.
    r = transmit(dev, ctx, *framing, withLe(header(INS_EXPORT_PUBLIC_KEY, keySelector), 0), data, &reply);
    if (r != COSRet::OK) return r;
    SKFReplyReader in = reply.reader();
    uint32_t bits = 0;
    if (!in.u32(&bits)) return COSRet::RECEIVE_DATA_INVALID;
    *outBits = bits;
    // The kind follows from the key's length alone, SM2 first: X || Y, or
    // an RSA modulus and its 4-byte exponent.
    const size_t keyLen = in.left();
    // 256 bits leave 64 bytes for an SM2 key, and 2048 bits leave 256 + 4 = 260 bytes for RSA. At
    // 32 bits both rules give 8 bytes, and the SM2 test wins because it comes first.
    if (keyLen == pointSize(bits)) {
        *isEccKey = 1;
    } else if (keyLen == static_cast<size_t>(bits / 8) + 4) {
        *isEccKey = 0;
    } else {
        return COSRet::RECEIVE_DATA_INVALID;
    }
    const uint8_t* key = nullptr;
    // take cannot fall short here, since keyLen is exactly what is left of the reply.
    in.take(keyLen, &key);
    return deliver(key, keyLen, out, outLen);
}

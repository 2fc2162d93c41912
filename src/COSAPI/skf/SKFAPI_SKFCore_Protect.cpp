// Command protection: the PIN key, command encryption and the command MAC,
// and the operations built on them (device authentication, random numbers,
// PIN verification, change and reset).
//
// A PIN never travels in clear: verifyPin answers a fresh challenge of the
// key under a key derived from the PIN, and changePin and unlockPin send the
// new PIN enciphered under the key of the PIN that authorises the change, in
// a command whose MAC is bound to a fresh challenge. PINs, PIN keys, PIN
// blocks and the plaintext of protected data are wiped as soon as they have
// served; none is kept or logged.
#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "COSCommon.h"
#include "SKFAPI_SKFCore.h"
#include "SecretBytes.h"
#include "alg_enc.h"
#include "alg_hash.h"

namespace {

constexpr size_t PIN_BLOCK = 16;   // a PIN and the zero bytes after it
constexpr size_t PIN_KEY = 16;     // SM4 key from the PIN's digest
constexpr size_t SM4_KEY = 16;
constexpr size_t SM4_BLOCK = 16;
constexpr size_t CHALLENGE = 8;
constexpr size_t MAC_SIZE = 4;
constexpr size_t LENGTH_FIELD_MAX = 0xFFFF;
// The longest command in the extended form: header, Lc (00 and two bytes),
// the data, and an Le of at most three bytes.
constexpr size_t COMMAND_MAX = 4 + 3 + LENGTH_FIELD_MAX + 3;

constexpr uint32_t SM4_ECB = 0x401;
constexpr uint32_t SM4_CBC = 0x402;
constexpr uint32_t SM4_CFB = 0x404;
constexpr uint32_t SM4_OFB = 0x408;
constexpr uint32_t FAMILY_SM1 = 0x100;
constexpr uint32_t FAMILY_SSF33 = 0x200;
constexpr uint32_t FAMILY_SM4 = 0x400;

constexpr uint8_t INS_CHANGE_DEV_AUTH_KEY = 0x12;
constexpr uint8_t INS_GET_CHALLENGE = 0x50;

// The PIN copied to the start of a zeroed 16-byte block.
void pinBlock(const uint8_t* pin, size_t len, SecretBytes& block) {
    if (len != 0) std::memcpy(block.data(), pin, len);
}

// The PIN key: the first 16 bytes of the SHA-1 digest of the PIN block.
COSRet pinKey(const uint8_t* pin, size_t len, SecretBytes& key) {
    SecretBytes block(PIN_BLOCK);
    pinBlock(pin, len, block);
    SecretBytes digest(20);
    size_t n = digest.size();
    const COSRet r = COSCommon_CommUtilRetConvert(CommUtil_sha1(block.data(), block.size(), digest.data(), &n));
    if (r != COSRet::OK) return r;
    std::memcpy(key.data(), digest.data(), PIN_KEY);
    return COSRet::OK;
}

// P2 of device authentication and of the protected key change: the cipher
// family of the identifier, SM1 first.
bool devAuthAlgCode(uint32_t alg, uint8_t* code) {
    if (alg & FAMILY_SM1) {
        *code = 2;
    } else if (alg & FAMILY_SM4) {
        *code = 0;
    } else if (alg & FAMILY_SSF33) {
        *code = 1;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// --- encryptCmd, doCmdMAC -----------------------------------------------------

COSRet SKFAPI_SKFCore::encryptCmd(void* dev, void* ctx, uint32_t alg, const uint8_t* key, size_t keyLen,
                                  const uint8_t* iv, size_t ivLen, const uint8_t* in, size_t inLen, uint8_t* out,
                                  size_t* outLen, bool raw) {
    // Host-side only: the device handle and context are not used.
    (void)dev;
    (void)ctx;
    if (outLen == nullptr || (in == nullptr && inLen != 0)) return COSRet::ARGUMENTBAD;

    size_t needed = inLen;
    if (!raw) {
        size_t block = 0;
        const COSRet r = getAlgBlockLen(alg, &block);
        if (r != COSRet::OK) return r;
        if (block == 0) return COSRet::ARGUMENTBAD;
        // The block opens with a 16-bit length: a longer input cannot be told.
        if (inLen > LENGTH_FIELD_MAX) return COSRet::DATA_LEN_ERROR;
        // ISO/IEC 9797-1 padding method 2 over the length and the input:
        // always a whole number of blocks, always room for the 0x80.
        needed = block * ((inLen + 2) / block + 1);
    }
    if (out == nullptr) {
        *outLen = needed;
        return COSRet::OK;
    }
    if (*outLen < needed) {
        *outLen = needed;
        return COSRet::BUFFER_TOO_SMALL;
    }

    SecretBytes plain(needed);
    if (raw) {
        if (needed != 0) std::memcpy(plain.data(), in, needed);
    } else {
        // The length is little-endian, unlike every integer of the APDUs.
        plain.data()[0] = static_cast<uint8_t>(inLen);
        plain.data()[1] = static_cast<uint8_t>(inLen >> 8);
        if (inLen != 0) std::memcpy(plain.data() + 2, in, inLen);
        plain.data()[2 + inLen] = 0x80;
    }

    const bool needsIv = alg == SM4_CBC || alg == SM4_CFB || alg == SM4_OFB;
    if (alg != SM4_ECB && !needsIv) return COSRet::NOT_SUPPORTED;
    // The cipher reads a whole key and IV whatever the lengths say.
    if (key != nullptr && keyLen < SM4_KEY) return COSRet::ARGUMENTBAD;
    if (needsIv && iv != nullptr && ivLen < SM4_BLOCK) return COSRet::ARGUMENTBAD;

    size_t n = needed;
    CommRet c;
    switch (alg) {
    case SM4_ECB:
        c = CommUtil_sm4_ecb(key, plain.data(), plain.size(), out, &n, 0, 1);
        break;
    case SM4_CBC:
        c = CommUtil_sm4_cbc(key, iv, plain.data(), plain.size(), out, &n, 0, 1);
        break;
    case SM4_CFB:
        c = CommUtil_sm4_cfb(key, iv, plain.data(), plain.size(), out, &n, 0, 1);
        break;
    default:
        c = CommUtil_sm4_ofb(key, iv, plain.data(), plain.size(), out, &n, 0, 1);
        break;
    }
    const COSRet r = COSCommon_CommUtilRetConvert(c);
    if (r != COSRet::OK) return r;
    *outLen = n;
    return COSRet::OK;
}

COSRet SKFAPI_SKFCore::doCmdMAC(void* dev, void* ctx, uint32_t alg, const uint8_t* key, size_t keyLen,
                                const uint8_t* in, size_t inLen, uint8_t* out, size_t* outLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    size_t block = 0;
    r = getAlgBlockLen(alg, &block);
    if (r != COSRet::OK) return r;
    if (block < CHALLENGE) return COSRet::ARGUMENTBAD;
    if (outLen == nullptr) return COSRet::ARGUMENTBAD;
    if (out == nullptr) {
        *outLen = MAC_SIZE;
        return COSRet::OK;
    }
    if (*outLen < MAC_SIZE) {
        *outLen = MAC_SIZE;
        return COSRet::BUFFER_TOO_SMALL;
    }
    // The command in its extended form: CLA INS P1 P2 00 Lc data. A command
    // that does not hold its own data field cannot be MACed.
    if (in == nullptr || inLen < 7) return COSRet::ARGUMENTBAD;
    // The MAC input is sized from the length: one that no command carries is
    // refused before the challenge is spent.
    if (inLen > COMMAND_MAX) return COSRet::DATA_LEN_ERROR;
    const size_t lc = be16(in + 5);
    if (inLen < 7 + lc) return COSRet::ARGUMENTBAD;
    // The MAC covers the Lc the command will carry with it.
    if (lc + MAC_SIZE > LENGTH_FIELD_MAX) return COSRet::DATA_LEN_ERROR;

    Reply challenge;
    r = transmit(dev, ctx, *framing, withLe(header(INS_GET_CHALLENGE), CHALLENGE), &challenge);
    if (r != COSRet::OK) return r;
    if (challenge.size() < CHALLENGE) return COSRet::RECEIVE_DATA_INVALID;
    std::vector<uint8_t> iv(block, 0);
    std::memcpy(iv.data(), challenge.data(), CHALLENGE);

    // ISO/IEC 9797-1 MAC algorithm 1 with padding method 2 over the header
    // with the final Lc and the data.
    SecretBytes input(block * (inLen / block + 1));
    uint8_t* p = input.data();
    p[0] = static_cast<uint8_t>(in[0] | 0x04);
    p[1] = in[1];
    p[2] = in[2];
    p[3] = in[3];
    p[4] = macMarker(in);
    putBe16(p + 5, static_cast<uint32_t>(lc + MAC_SIZE));
    if (lc != 0) std::memcpy(p + 7, in + 7, lc);
    p[7 + lc] = 0x80;

    // The challenge is spent whatever comes now.
    if ((alg & FAMILY_SM4) == 0) return COSRet::NOT_SUPPORTED;
    if (key != nullptr && keyLen < SM4_KEY) return COSRet::ARGUMENTBAD;
    SecretBytes cipher(input.size());
    size_t n = cipher.size();
    r = COSCommon_CommUtilRetConvert(
        CommUtil_sm4_cbc(key, iv.data(), input.data(), input.size(), cipher.data(), &n, 0, 1));
    if (r != COSRet::OK) return r;
    std::memcpy(out, cipher.data() + n - SM4_BLOCK, MAC_SIZE);
    *outLen = MAC_SIZE;
    return COSRet::OK;
}

// --- device authentication ----------------------------------------------------

COSRet SKFAPI_SKFCore::devAuth(void* dev, void* ctx, uint32_t alg, const uint8_t* key, size_t keyLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    uint8_t code = 0;
    if (key == nullptr || !devAuthAlgCode(alg, &code)) return COSRet::ARGUMENTBAD;
    // The data answers the key's challenge: it must not reach the key twice.
    return transmit(dev, ctx, *framing, withData(header(INS_DEV_AUTH, 0, code), key, keyLen), nullptr,
                    Resend::Never);
}

COSRet SKFAPI_SKFCore::changeDevAuthKey(void* dev, void* ctx, uint32_t alg, const uint8_t* oldKey, size_t oldLen,
                                        const uint8_t* newKey, size_t newLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    uint8_t code = 0;
    if (oldKey == nullptr || newKey == nullptr || !devAuthAlgCode(alg, &code)) return COSRet::ARGUMENTBAD;

    // The new key enciphered under the current one, then room for the MAC.
    size_t cipherLen = 0;
    r = encryptCmd(dev, ctx, alg, oldKey, oldLen, nullptr, 0, newKey, newLen, nullptr, &cipherLen, true);
    if (r != COSRet::OK) return r;
    SecretBytes data(cipherLen + MAC_SIZE);
    size_t n = cipherLen;
    r = encryptCmd(dev, ctx, alg, oldKey, oldLen, nullptr, 0, newKey, newLen, data.data(), &n, true);
    if (r != COSRet::OK) return r;

    Apdu command = withData(header(INS_CHANGE_DEV_AUTH_KEY, 0, code), data.data(), cipherLen);
    command.cla = CLA_SECURE;
    std::unique_ptr<uint8_t[]> serialized;
    size_t serializedLen = 0;
    r = serialize(command, &serialized, &serializedLen);
    if (r != COSRet::OK) return r;
    size_t macLen = MAC_SIZE;
    r = doCmdMAC(dev, ctx, alg, oldKey, oldLen, serialized.get(), serializedLen, data.data() + cipherLen, &macLen);
    if (r != COSRet::OK) return r;

    command.dataLen = cipherLen + MAC_SIZE;
    return transmit(dev, ctx, *framing, command, nullptr, Resend::Never);
}

COSRet SKFAPI_SKFCore::changeDevAuthKey_Plain(void* dev, void* ctx, const uint8_t* key, size_t keyLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (key == nullptr) return COSRet::ARGUMENTBAD;
    return transmit(dev, ctx, *framing, withData(header(INS_CHANGE_DEV_AUTH_KEY), key, keyLen), nullptr);
}

COSRet SKFAPI_SKFCore::genRandom(void* dev, void* ctx, uint8_t* out, size_t length) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (out == nullptr) return COSRet::ARGUMENTBAD;
    Reply reply;
    r = transmit(dev, ctx, *framing, withLe(header(INS_GET_CHALLENGE), length), &reply);
    if (r != COSRet::OK) return r;
    if (reply.size() < length) return COSRet::RECEIVE_DATA_INVALID;
    if (length != 0) std::memcpy(out, reply.data(), length);
    return COSRet::OK;
}

// --- PINs ------------------------------------------------------------------------

COSRet SKFAPI_SKFCore::verifyPin(void* dev, void* ctx, uint8_t pinType, uint16_t appId, const uint8_t* pin,
                                 size_t pinLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (pin == nullptr) return COSRet::ARGUMENTBAD;
    r = checkPinType(pinType);
    if (r != COSRet::OK) return r;
    if (pinLen > PIN_BLOCK) return COSRet::ARGUMENTBAD;

    SecretBytes key(PIN_KEY);
    r = pinKey(pin, pinLen, key);
    if (r != COSRet::OK) return r;
    uint8_t challenge[CHALLENGE];
    r = genRandom(dev, ctx, challenge, sizeof challenge);
    if (r != COSRet::OK) return r;

    // The application, then the challenge enciphered under the PIN key.
    size_t responseLen = 0;
    r = encryptCmd(dev, ctx, SM4_ECB, key.data(), key.size(), nullptr, 0, challenge, sizeof challenge, nullptr,
                   &responseLen, false);
    if (r != COSRet::OK) return r;
    std::vector<uint8_t> data(2 + responseLen);
    putBe16(data.data(), appId);
    r = encryptCmd(dev, ctx, SM4_ECB, key.data(), key.size(), nullptr, 0, challenge, sizeof challenge,
                   data.data() + 2, &responseLen, false);
    if (r != COSRet::OK) return r;
    // A wrong PIN costs a try: the answer must not reach the key twice.
    return transmit(dev, ctx, *framing, withData(header(INS_VERIFY_PIN, 0, pinType), data.data(), data.size()),
                    nullptr, Resend::Never);
}

COSRet SKFAPI_SKFCore::changePin(void* dev, void* ctx, uint8_t pinType, uint16_t appId, const uint8_t* oldPin,
                                 size_t oldLen, const uint8_t* newPin, size_t newLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (oldPin == nullptr || newPin == nullptr) return COSRet::ARGUMENTBAD;
    r = checkPinType(pinType);
    if (r != COSRet::OK) return r;
    if (oldLen > PIN_BLOCK || newLen > PIN_BLOCK) return COSRet::ARGUMENTBAD;
    return protectedPinChange(dev, ctx, *framing, INS_CHANGE_PIN, pinType, appId, oldPin, oldLen, newPin, newLen);
}

COSRet SKFAPI_SKFCore::unlockPin(void* dev, void* ctx, uint16_t appId, const uint8_t* adminPin, size_t adminLen,
                                 const uint8_t* newPin, size_t newLen) {
    std::unique_ptr<Framing> framing = newFraming();
    COSRet r = guards();
    if (r != COSRet::OK) return r;
    if (adminPin == nullptr || newPin == nullptr) return COSRet::ARGUMENTBAD;
    if (adminLen > PIN_BLOCK || newLen > PIN_BLOCK) return COSRet::ARGUMENTBAD;
    return protectedPinChange(dev, ctx, *framing, INS_UNLOCK_PIN, 0, appId, adminPin, adminLen, newPin, newLen);
}

COSRet SKFAPI_SKFCore::protectedPinChange(void* dev, void* ctx, Framing& framing, uint8_t ins, uint8_t p2,
                                          uint16_t appId, const uint8_t* keyPin, size_t keyLen,
                                          const uint8_t* newPin, size_t newLen) {
    SecretBytes key(PIN_KEY);
    COSRet r = pinKey(keyPin, keyLen, key);
    if (r != COSRet::OK) return r;

    // The whole 16-byte block is enciphered, so its length field reads 16
    // whatever the PIN's own length.
    SecretBytes block(PIN_BLOCK);
    pinBlock(newPin, newLen, block);
    size_t cipherLen = 0;
    r = encryptCmd(dev, ctx, SM4_ECB, key.data(), key.size(), nullptr, 0, block.data(), block.size(), nullptr,
                   &cipherLen, false);
    if (r != COSRet::OK) return r;
    // The application, the enciphered block, then room for the MAC.
    std::vector<uint8_t> data(2 + cipherLen + MAC_SIZE);
    putBe16(data.data(), appId);
    r = encryptCmd(dev, ctx, SM4_ECB, key.data(), key.size(), nullptr, 0, block.data(), block.size(),
                   data.data() + 2, &cipherLen, false);
    if (r != COSRet::OK) return r;

    Apdu command = withData(header(ins, 0, p2), data.data(), 2 + cipherLen);
    command.cla = CLA_SECURE;
    std::unique_ptr<uint8_t[]> serialized;
    size_t serializedLen = 0;
    r = serialize(command, &serialized, &serializedLen);
    if (r != COSRet::OK) return r;
    size_t macLen = 0;
    r = doCmdMAC(dev, ctx, SM4_CBC, key.data(), key.size(), serialized.get(), serializedLen, nullptr, &macLen);
    if (r != COSRet::OK) return r;
    if (macLen != MAC_SIZE) return COSRet::UNKOWN;
    r = doCmdMAC(dev, ctx, SM4_CBC, key.data(), key.size(), serialized.get(), serializedLen,
                 data.data() + 2 + cipherLen, &macLen);
    if (r != COSRet::OK) return r;

    command.dataLen = data.size();
    // The MAC spends the key's challenge, and a MAC that fails costs a try
    // of the authorising PIN: the command must not reach the key twice.
    return transmit(dev, ctx, framing, command, nullptr, Resend::Never);
}

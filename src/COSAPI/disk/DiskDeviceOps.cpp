/*
 * Builds the answer to a disk's challenge under one of the current settings' authentication keys,
 * drawing the nonce from OpenSSL and encrypting through the shared AES helper.
 */
#include "DiskDeviceOps.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "COSCommon.h"
#include "DiskSettings.h"
#include "alg_enc.h"

namespace diskops {

COSRet generateAuthData(size_t keyIndex, const uint8_t* challenge, size_t challengeLen, uint8_t* out,
                        size_t* outLen) {
    // The pointer and length checks come first, then room for 64 bytes, then the key index against
    // AUTH_KEY_COUNT; a failed check leaves out and *outLen untouched.
    if (challengeLen != CHALLENGE_SIZE || challenge == nullptr || out == nullptr || outLen == nullptr) {
        return COSRet::ARGUMENTBAD;
    }
    if (*outLen < AUTH_DATA_SIZE) return COSRet::BUFFER_TOO_SMALL;
    if (keyIndex >= DiskSettings::AUTH_KEY_COUNT) return COSRet::ARGUMENTBAD;
    // A fresh nonce from the system's generator for every answer: a guessable
    // one would let a recorded answer be predicted.
    uint8_t r[CHALLENGE_SIZE];
    if (RAND_bytes(r, sizeof r) != 1) return COSRet::CRYPTO_FAIL;
    uint8_t x[CHALLENGE_SIZE];
    for (size_t i = 0; i < CHALLENGE_SIZE; ++i) x[i] = challenge[i] ^ r[i];
    uint8_t e[CHALLENGE_SIZE];
    size_t eLen = sizeof e;
    const CommRet c =
        CommUtil_aes256_ecb(DiskSettings_Current().authKeys[keyIndex].data(), x, sizeof x, e, &eLen, 0, 1);
    // The XOR of challenge and nonce is wiped before the result is checked, so it is cleared on
    // the failure path too.
    OPENSSL_cleanse(x, sizeof x);
    if (c != CommRet::OK) return COSCommon_CommUtilRetConvert(c);
    if (eLen != sizeof e) return COSRet::CRYPTO_FAIL;
    // out receives R in bytes 0-31 and the cipher block in bytes 32-63.
    std::copy(r, r + CHALLENGE_SIZE, out);
    std::copy(e, e + CHALLENGE_SIZE, out + CHALLENGE_SIZE);
    *outLen = AUTH_DATA_SIZE;
    return COSRet::OK;
}

}  // namespace diskops

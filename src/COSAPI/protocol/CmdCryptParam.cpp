/*
 * Stores and checks the framing key material. A table gives each known algorithm its key and IV
 * lengths. setSymmKey checks a new key or IV against it before store copies it into a fixed buffer
 * allocated on first use. holdsKeyFor lets a codec confirm that both buffers hold its cipher's
 * lengths. Buffers are cleansed before reuse and, through Wipe, on release.
 */
#include "CmdCryptParam.h"

#include <openssl/crypto.h>

#include <cstring>

namespace {

struct CipherLengths {
    _CmdCryptAlgID alg;
    size_t keyLen;
    size_t ivLen;
};

// The IV length is the cipher's block: ECB leaves it unused, but a record
// that holds one holds a whole block.
constexpr CipherLengths kCipherLengths[] = {
    {CMDCRYPT_ALG_AES256, 32, 16},
    {CMDCRYPT_ALG_SM4, 16, 16},
};

// Copies n bytes into the record's buffer, allocating it on first use.
void store(CmdCryptParam::SecretBuffer& buffer, size_t& length, const uint8_t* bytes, size_t n) {
    if (!buffer) {
        // The first store allocates BUFFER_SIZE zeroed bytes. Later ones cleanse the whole buffer
        // first, so a shorter value leaves none of the earlier bytes. n never exceeds 32, as
        // setSymmKey stores only table lengths.
        buffer.reset(new uint8_t[CmdCryptParam::BUFFER_SIZE]());
    } else {
        OPENSSL_cleanse(buffer.get(), CmdCryptParam::BUFFER_SIZE);
    }
    std::memcpy(buffer.get(), bytes, n);
    length = n;
}

}  // namespace

void CmdCryptParam::Wipe::operator()(uint8_t* p) const {
    // The whole BUFFER_SIZE is wiped, not keyLen, because every buffer is made that size.
    OPENSSL_cleanse(p, BUFFER_SIZE);
    delete[] p;
}

bool CmdCryptParam::lengthsOf(_CmdCryptAlgID alg, size_t* keyLen, size_t* ivLen) {
    for (const CipherLengths& row : kCipherLengths) {
        if (row.alg == alg) {
            *keyLen = row.keyLen;
            *ivLen = row.ivLen;
            return true;
        }
    }
    return false;
}

bool CmdCryptParam::holdsKeyFor(_CmdCryptAlgID alg) const {
    size_t wantKey = 0;
    size_t wantIv = 0;
    if (!lengthsOf(alg, &wantKey, &wantIv)) return false;
    // For example, a 16-byte key passes for SM4 but fails for AES-256, which wants 32.
    return key && iv && keyLen == wantKey && ivLen == wantIv;
}

COSRet CmdCryptParam::setSymmKey(_CmdCryptAlgID alg, _CmdCryptMode cryptMode, const uint8_t* newKey,
                                 size_t newKeyLen, const uint8_t* newIv, size_t newIvLen) {
    algId = alg;
    mode = cryptMode;

    size_t wantKey = 0;
    size_t wantIv = 0;
    const bool known = lengthsOf(alg, &wantKey, &wantIv);

    // The null/empty test comes first, so a call can change algId and mode alone without touching
    // key or IV.
    if (newKey != nullptr && newKeyLen != 0) {
        if (!known || newKeyLen != wantKey) return COSRet::DATA_LEN_ERROR;
        store(key, keyLen, newKey, newKeyLen);
    }
    if (newIv != nullptr && newIvLen != 0) {
        if (!known || newIvLen != wantIv) return COSRet::DATA_LEN_ERROR;
        store(iv, ivLen, newIv, newIvLen);
    }
    return COSRet::OK;
}

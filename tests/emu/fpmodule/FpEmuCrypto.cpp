/*
 * Wraps OpenSSL's EVP interfaces for the emulated module's cryptography: SM4-CBC in both
 * directions through one shared routine, SM2 decryption and digest signing on a key pair rebuilt
 * from its raw halves on every call, SM3 hashing, random bytes and wiping. A raw SM2 ciphertext is
 * rewrapped as DER by three small encoders before OpenSSL reads it. The DER signature OpenSSL
 * returns is cut back into fixed 32-byte r and s. The SM4 routines and sm2Decrypt swap their
 * result into the caller's vector only on success, then cleanse the buffer left behind.
 */
#include "FpEmuCrypto.h"

#include "OsslHandles.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <memory>
#include <random>

namespace fpemu::crypto {

namespace {

using ossl::Bignum;
using ossl::CipherCtx;
using ossl::EcdsaSig;
using ossl::MdCtx;
using ossl::ParamBld;
using ossl::Params;
using ossl::Pkey;
using ossl::PkeyCtx;

// Encrypts or decrypts by the flag in one pass with OpenSSL's default PKCS#7 padding, so a
// decryption with a partial block or bad padding fails in EVP_CipherFinal_ex.
bool sm4Cbc(bool encrypt, const Sm4Block& key, const Sm4Block& iv, const Bytes& in, Bytes& out) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
        return false;
    // One spare SM4 block of room: encryption adds up to 16 bytes of padding, and decryption never
    // grows the data.
    Bytes buf(in.size() + 16);
    int n1 = 0, n2 = 0;
    if (EVP_CipherUpdate(ctx.get(), buf.data(), &n1, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), buf.data() + n1, &n2) != 1) {
        wipe(buf);
        return false;
    }
    // n1 + n2 is the true length; 20 plain bytes, for example, encrypt to 16 + 16 = 32.
    buf.resize(static_cast<size_t>(n1 + n2));
    // After the swap buf holds the caller's old output, which is cleansed before it is freed.
    out.swap(buf);
    wipe(buf);
    return true;
}

// An SM2 key pair from its raw halves.
Pkey sm2Key(const std::array<uint8_t, 32>& priv, const std::array<uint8_t, 64>& pub) {
    Bignum d(BN_bin2bn(priv.data(), static_cast<int>(priv.size()), nullptr));
    // OpenSSL takes the public key as an uncompressed point: a 0x04 prefix, then X and Y, 65 bytes
    // in all.
    std::array<uint8_t, 65> point{};
    point[0] = 0x04;
    std::copy(pub.begin(), pub.end(), point.begin() + 1);
    ParamBld bld(OSSL_PARAM_BLD_new());
    if (!d || !bld ||
        OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
        return nullptr;
    // The builder yields the group, d and the point as one parameter set, which EVP_PKEY_fromdata
    // turns into a key pair; any failure gives a null key.
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return nullptr;
    return Pkey(key);
}

// Short form below 0x80, else a count byte 0x81 or 0x82 and the length big-endian, so 300 becomes
// 82 01 2C. Only lengths up to 0xFFFF come out right; the size check in sm2Decrypt keeps the
// SEQUENCE well below that.
void derLength(Bytes& out, size_t len) {
    if (len < 0x80) {
        out.push_back(static_cast<uint8_t>(len));
    } else if (len <= 0xFF) {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(len));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<uint8_t>(len >> 8));
        out.push_back(static_cast<uint8_t>(len));
    }
}

// Leading zero bytes go, keeping at least one, and a 0x00 is put back when the top bit is set so
// the INTEGER stays positive: 32 bytes 00 9A ... become 02 20 00 9A ... with 31 value bytes.
void derInteger(Bytes& out, const uint8_t* p, size_t n) {
    while (n > 1 && *p == 0) {
        ++p;
        --n;
    }
    bool pad = (*p & 0x80) != 0;
    out.push_back(0x02);
    derLength(out, n + (pad ? 1 : 0));
    if (pad)
        out.push_back(0x00);
    out.insert(out.end(), p, p + n);
}

void derOctets(Bytes& out, const uint8_t* p, size_t n) {
    out.push_back(0x04);
    derLength(out, n);
    out.insert(out.end(), p, p + n);
}

}  // namespace

bool sm4CbcEncrypt(const Sm4Block& key, const Sm4Block& iv, const Bytes& plain, Bytes& out) {
    return sm4Cbc(true, key, iv, plain, out);
}

bool sm4CbcDecrypt(const Sm4Block& key, const Sm4Block& iv, const Bytes& cipher, Bytes& out) {
    return sm4Cbc(false, key, iv, cipher, out);
}

bool sm2Decrypt(const std::array<uint8_t, 32>& priv, const std::array<uint8_t, 64>& pub,
                const Bytes& cipher, Bytes& plain) {
    // At least one byte of C2 must follow the 96 bytes of C1 and C3, and the 0x8000 cap keeps
    // every DER length within derLength's two-byte form.
    if (cipher.size() <= 96 || cipher.size() > 0x8000)
        return false;
    // OpenSSL takes the ciphertext as DER: SEQUENCE { C1x, C1y, C3, C2 }.
    Bytes inner;
    derInteger(inner, cipher.data(), 32);
    derInteger(inner, cipher.data() + 32, 32);
    derOctets(inner, cipher.data() + 64, 32);
    derOctets(inner, cipher.data() + 96, cipher.size() - 96);
    Bytes der{0x30};
    derLength(der, inner.size());
    der.insert(der.end(), inner.begin(), inner.end());

    Pkey key = sm2Key(priv, pub);
    if (!key)
        return false;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // The first call with a null buffer asks for an upper bound on the plaintext size; the second
    // decrypts and shrinks len to the true length.
    size_t len = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &len, der.data(), der.size()) != 1)
        return false;
    Bytes out(len);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, der.data(), der.size()) != 1) {
        wipe(out);
        return false;
    }
    out.resize(len);
    plain.swap(out);
    wipe(out);
    return true;
}

bool sm2SignDigest(const std::array<uint8_t, 32>& priv, const std::array<uint8_t, 64>& pub,
                   const uint8_t* digest, std::array<uint8_t, 64>& rs) {
    // The 32 bytes go to EVP_PKEY_sign as the already-hashed value; no SM3 or identity hashing
    // happens in this function.
    Pkey key = sm2Key(priv, pub);
    if (!key)
        return false;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    size_t len = 0;
    // Sizes are queried first, as in sm2Decrypt, since the DER signature's length varies with the
    // leading bytes of r and s.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_sign(ctx.get(), nullptr, &len, digest, 32) != 1)
        return false;
    Bytes der(len);
    if (EVP_PKEY_sign(ctx.get(), der.data(), &len, digest, 32) != 1)
        return false;
    const uint8_t* p = der.data();
    EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(len)));
    if (!sig)
        return false;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    // Each half is left-padded to 32 bytes; BN_bn2binpad returns -1 for a value that does not fit,
    // which turns into false.
    return BN_bn2binpad(r, rs.data(), 32) == 32 && BN_bn2binpad(s, rs.data() + 32, 32) == 32;
}

bool sm3(const uint8_t* data, size_t n, std::array<uint8_t, 32>& out) {
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned len = 0;
    return ctx && EVP_DigestInit_ex(ctx.get(), EVP_sm3(), nullptr) == 1 &&
           EVP_DigestUpdate(ctx.get(), data, n) == 1 && EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1 &&
           len == out.size();
}

void randomBytes(uint8_t* out, size_t n) {
    // The OpenSSL generator is tried first; only its failure leads to std::random_device, keeping
    // the low byte of each draw.
    if (RAND_bytes(out, static_cast<int>(n)) == 1)
        return;
    // The emulator only needs distinct values here, not secret ones.
    std::random_device rd;
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(rd());
}

void wipe(void* p, size_t n) {
    if (p && n)
        OPENSSL_cleanse(p, n);
}

}  // namespace fpemu::crypto

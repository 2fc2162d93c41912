#pragma once
// SM2 and RSA on OpenSSL's side of the tests: the independent party that
// checks what the smart-key classes hand out and makes what they hand in.
//
// Keys, signatures and ciphertexts are converted between OpenSSL's forms
// (DER signatures and SM2 ciphertexts, EVP keys) and the raw forms of the
// smart-key interface (X || Y, r || s, point || hash || cipher text) with
// OpenSSL's own ASN.1 calls, never with the driver's codecs.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ossltest {

using Bytes = std::vector<uint8_t>;
using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// --- SM2 ---------------------------------------------------------------------

Pkey sm2Generate();
// A public key from X || Y (64 bytes); null when it is no point of the curve.
Pkey sm2FromPublic(const Bytes& xy);
Bytes sm2Public(const EVP_PKEY* key);   // X || Y
Bytes sm2Private(const EVP_PKEY* key);  // d, 32 bytes

// Signatures over a message with the signer's identity (SM3 of Z and the
// message), and over a 32-byte digest e as it stands; r || s.
Bytes sm2SignWithId(EVP_PKEY* key, const Bytes& id, const Bytes& message);
bool sm2VerifyWithId(EVP_PKEY* key, const Bytes& id, const Bytes& message, const Bytes& rs);
Bytes sm2SignDigest(EVP_PKEY* key, const Bytes& e);
bool sm2VerifyDigest(EVP_PKEY* key, const Bytes& e, const Bytes& rs);

// Ciphertexts as point || hash || cipher text; decryption gives nothing when
// OpenSSL refuses the ciphertext.
Bytes sm2Encrypt(EVP_PKEY* key, const Bytes& message);
std::unique_ptr<Bytes> sm2Decrypt(EVP_PKEY* key, const Bytes& block);

// --- RSA -------------------------------------------------------------------------

struct RsaValues {
    Bytes n, e, d, p, q, dp, dq, qinv;  // big-endian, as OpenSSL gives them
};

Pkey rsaGenerate(unsigned bits);
// The values padded to the widths of the key material: n and d bits/8
// bytes, e 4 bytes, the CRT values bits/16 bytes.
RsaValues rsaValues(const EVP_PKEY* key, unsigned bits);
Pkey rsaFromValues(const RsaValues& v);
Pkey rsaFromPublic(const Bytes& n, const Bytes& e);
// EVP_PKEY_check: the private key's values agree with each other.
bool rsaCheck(EVP_PKEY* key);
bool rsaVerify(EVP_PKEY* key, const EVP_MD* md, const Bytes& message, const Bytes& signature);
// PKCS#1 v1.5 encryption and decryption; signatures over a message with
// the digest given; the raw operations on one block of the modulus' size.
Bytes rsaEncrypt(EVP_PKEY* key, const Bytes& message);
Bytes rsaDecrypt(EVP_PKEY* key, const Bytes& block);
Bytes rsaSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& message);
Bytes rsaRawPublic(EVP_PKEY* key, const Bytes& block);
Bytes rsaRawPrivate(EVP_PKEY* key, const Bytes& block);

// --- SM4 ---------------------------------------------------------------------

// SM4 in the mode of `cipher` (EVP_sm4_ecb, EVP_sm4_cbc, ...), with
// OpenSSL's PKCS#7 padding when `padding`.
Bytes sm4Cipher(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
                bool padding);
// SM4-ECB without padding over whole blocks.
Bytes sm4EcbEncrypt(const Bytes& key, const Bytes& in);

Bytes digest(const EVP_MD* md, const Bytes& in);

Bytes randomBytes(size_t n);

}  // namespace ossltest

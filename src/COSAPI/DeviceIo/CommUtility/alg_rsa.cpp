/*
 * Wraps OpenSSL's RSA for keys given as raw big-endian n and d, with e fixed. loadKey builds a key
 * from the bytes and reports its size k; operationContext then prepares one sign, verify, encrypt
 * or decrypt context with the padding set. The signature pair hashes the message with SHA-256 and
 * signs or checks that digest under PKCS#1 v1.5. The encrypt and decrypt pairs are thin entry
 * points over two block loops that differ only in padding. Every OpenSSL object and secret buffer
 * sits in a commossl holder, so each early return releases it and wipes the secrets.
 */
#include "alg_rsa.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

#include "alg_hash.h"
#include "alg_ossl.h"

using namespace commossl;

namespace {

// A modulus must come in whole units of this many bytes, such as 128 or 256.
constexpr size_t kModulusUnit = 128;
// The minimum PKCS#1 v1.5 padding, which caps a padded block at k - 11 bytes.
constexpr size_t kPkcs1Overhead = 11;
constexpr size_t kSha256Size = 32;
// The fixed public exponent e in big-endian bytes, used for every key whether or not d is given.
const unsigned char kPublicExponent[] = {0x00, 0x01, 0x00, 0x01};

bool modulusLengthOk(const unsigned char* modulus, size_t modulusLength) {
    return modulus && modulusLength != 0 && modulusLength % kModulusUnit == 0;
}

// d must be exactly as long as the modulus, so a shorter d needs leading zero bytes.
bool exponentOk(const unsigned char* exponent, size_t exponentLength, size_t modulusLength) {
    return exponent && exponentLength != 0 && exponentLength == modulusLength;
}

// The key of one call: n and e, and d for private operations. Its size k
// (the modulus in bytes) comes with it.
CommRet loadKey(const unsigned char* modulus, size_t modulusLength,
                const unsigned char* exponent, size_t exponentLength, Pkey& key, size_t* k) {
    // A NULL exponent means a public key. d then stays empty, and the key is imported as
    // EVP_PKEY_PUBLIC_KEY rather than as a key pair.
    Bn n = bnFromBytes(modulus, modulusLength);
    Bn e = bnFromBytes(kPublicExponent, sizeof(kPublicExponent));
    Bn d = exponent ? secretBnFromBytes(exponent, exponentLength) : Bn();
    ParamBld bld(OSSL_PARAM_BLD_new());
    if (!n || !e || (exponent && !d) || !bld ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1 ||
        (d && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) != 1)) {
        return CommRet::CIPHER_INIT;
    }
    // The parameter block copies n, e and d. Because d came from secretBnFromBytes, the copy is
    // wiped when params is freed.
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &made, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get()) != 1) {
        return CommRet::CIPHER_INIT;
    }
    key.reset(made);
    // k comes from the key OpenSSL built, not from modulusLength, and sets every block size and
    // output size below.
    const int size = EVP_PKEY_get_size(key.get());
    if (size <= 0) return CommRet::CIPHER_INIT;
    *k = static_cast<size_t>(size);
    return CommRet::OK;
}

// A context for one operation kind with the padding set; the signature
// operations also name SHA-256 for the DigestInfo.
using InitFn = int (*)(EVP_PKEY_CTX*);
// ctx is reset even on failure, so a half-initialised context is freed by its holder. Setting the
// signature digest lets OpenSSL wrap the 32-byte digest in a SHA-256 DigestInfo.
CommRet operationContext(EVP_PKEY* key, InitFn init, int padding, bool sha256, PkeyCtx& ctx) {
    ctx.reset(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1 ||
        (sha256 && EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1)) {
        return CommRet::CIPHER_INIT;
    }
    return CommRet::OK;
}

// What a SHA-256 PKCS#1 v1.5 signature or its check needs: the key, the
// message digest and a context initialised for the operation.
struct SignatureJob {
    Pkey key;
    size_t k = 0;
    SecureArray<kSha256Size> digest;
    // Declared after key, so it is destroyed before the key it was made from.
    PkeyCtx ctx;
};

CommRet prepareSignature(const unsigned char* modulus, size_t modulusLength,
                         const unsigned char* exponent, size_t exponentLength,
                         const unsigned char* message, size_t messageLength, InitFn init,
                         SignatureJob& job) {
    CommRet rc = loadKey(modulus, modulusLength, exponent, exponentLength, job.key, &job.k);
    if (rc != CommRet::OK) return rc;
    size_t digestLength = job.digest.size();
    // The 32-byte digest is what gets signed or checked. The message itself never reaches OpenSSL.
    rc = CommUtil_sha256(message, messageLength, job.digest.data, &digestLength);
    if (rc != CommRet::OK) return rc;
    return operationContext(job.key.get(), init, RSA_PKCS1_PADDING, true, job.ctx);
}

bool paddingKnown(int padding) { return padding == RSA_PKCS1_PADDING || padding == RSA_NO_PADDING; }

}  // namespace

CommRet CommUtil_rsa_private_sig(const unsigned char* modulus, size_t modulusLength,
                                 const unsigned char* exponent, size_t exponentLength,
                                 const unsigned char* message, size_t messageLength,
                                 unsigned char* signature, size_t* signatureLength) {
    if (!modulusLengthOk(modulus, modulusLength) ||
        !exponentOk(exponent, exponentLength, modulusLength) || !message || messageLength == 0 ||
        !signature || !signatureLength) {
        return CommRet::ARGUMENT_BAD;
    }
    SignatureJob job;
    CommRet rc = prepareSignature(modulus, modulusLength, exponent, exponentLength, message,
                                  messageLength, EVP_PKEY_sign_init, job);
    if (rc != CommRet::OK) return rc;
    // The capacity is checked against k only after the key is loaded, because k is known only
    // then. A short buffer leaves signatureLength untouched.
    if (*signatureLength < job.k) return CommRet::BUFFER_TOO_SMALL;
    size_t length = *signatureLength;
    // length starts as the capacity, and OpenSSL replaces it with the bytes written.
    if (EVP_PKEY_sign(job.ctx.get(), signature, &length, job.digest.data, job.digest.size()) != 1) {
        return CommRet::CIPHER_UPDATE;
    }
    *signatureLength = length;
    return CommRet::OK;
}

CommRet CommUtil_rsa_public_verify(const unsigned char* modulus, size_t modulusLength,
                                   const unsigned char* message, size_t messageLength,
                                   const unsigned char* signature, size_t signatureLength) {
    if (!modulusLengthOk(modulus, modulusLength) || !message || messageLength == 0 ||
        !signature || signatureLength == 0) {
        return CommRet::ARGUMENT_BAD;
    }
    SignatureJob job;
    CommRet rc = prepareSignature(modulus, modulusLength, nullptr, 0, message, messageLength,
                                  EVP_PKEY_verify_init, job);
    if (rc != CommRet::OK) return rc;
    // Any result other than 1 answers CIPHER_UPDATE, whether the signature does not match or the
    // check failed outright.
    return EVP_PKEY_verify(job.ctx.get(), signature, signatureLength, job.digest.data,
                           job.digest.size()) == 1
               ? CommRet::OK
               : CommRet::CIPHER_UPDATE;
}

CommRet CommUtil_Inner_rsa_public_encrypt(int padding, const unsigned char* modulus,
                                          size_t modulusLength, const unsigned char* in,
                                          size_t inLength, unsigned char* out,
                                          size_t* outLength) {
    if (!paddingKnown(padding) || !modulusLengthOk(modulus, modulusLength) || !in ||
        inLength == 0 || !outLength) {
        return CommRet::ARGUMENT_BAD;
    }
    Pkey key;
    size_t k = 0;
    CommRet rc = loadKey(modulus, modulusLength, nullptr, 0, key, &k);
    if (rc != CommRet::OK) return rc;
    // With k <= 11 there would be no room for data in a padded block.
    if (padding == RSA_PKCS1_PADDING && k <= kPkcs1Overhead) return CommRet::CIPHER_INIT;
    const size_t block = padding == RSA_PKCS1_PADDING ? k - kPkcs1Overhead : k;
    // Raw RSA takes only whole k-byte blocks. For example, with k = 128, 256 input bytes are
    // accepted and 200 are not.
    if (padding == RSA_NO_PADDING && inLength % k != 0) return CommRet::ARGUMENT_BAD;

    // This is the block count rounded up. For example, with PKCS#1 and k = 256, the block is 245
    // bytes; 500 input bytes give (499 / 245) + 1 = 3 blocks, so 768 bytes are needed, and the
    // last block takes 10 bytes.
    const size_t blocks = (inLength - 1) / block + 1;
    // Stops blocks * k from overflowing size_t.
    if (blocks > SIZE_MAX / k) return CommRet::ARGUMENT_BAD;
    const size_t needed = blocks * k;
    // A size query or a short buffer returns here, before any context is made or any encryption
    // runs.
    if (!hasRoom(out, outLength, needed, rc)) return rc;
    PkeyCtx ctx;
    if ((rc = operationContext(key.get(), EVP_PKEY_encrypt_init, padding, false, ctx)) !=
        CommRet::OK) {
        return rc;
    }
    for (size_t i = 0; i < blocks; ++i) {
        const size_t offset = i * block;
        const size_t take = inLength - offset < block ? inLength - offset : block;
        size_t length = k;
        // Every block must yield exactly k bytes, which keeps the output offsets at i * k.
        if (EVP_PKEY_encrypt(ctx.get(), out + i * k, &length, in + offset, take) != 1 ||
            length != k) {
            return CommRet::CIPHER_UPDATE;
        }
    }
    *outLength = needed;
    return CommRet::OK;
}

CommRet CommUtil_Inner_rsa_private_decrypt(int padding, const unsigned char* modulus,
                                           size_t modulusLength, const unsigned char* exponent,
                                           size_t exponentLength, const unsigned char* in,
                                           size_t inLength, unsigned char* out,
                                           size_t* outLength) {
    if (!paddingKnown(padding) || !modulusLengthOk(modulus, modulusLength) ||
        !exponentOk(exponent, exponentLength, modulusLength) || !in || inLength == 0 ||
        !outLength) {
        return CommRet::ARGUMENT_BAD;
    }
    Pkey key;
    size_t k = 0;
    CommRet rc = loadKey(modulus, modulusLength, exponent, exponentLength, key, &k);
    if (rc != CommRet::OK) return rc;
    // Checked only after loading the key, because k comes from it.
    if (inLength % k != 0) return CommRet::ARGUMENT_BAD;
    if (padding == RSA_PKCS1_PADDING && k <= kPkcs1Overhead) return CommRet::CIPHER_INIT;

    const size_t blocks = inLength / k;
    const size_t maxPlain = padding == RSA_PKCS1_PADDING ? k - kPkcs1Overhead : k;
    // Sized for the largest possible plaintext. For example, with PKCS#1 and k = 128, 2 blocks
    // reserve 2 * 117 = 234 bytes. blocks * maxPlain never exceeds inLength, so the product cannot
    // overflow.
    SecureBytes plain(blocks * maxPlain);
    // Each block is decrypted into this k-byte scratch first, so plaintext never reaches out
    // before the caller's capacity is checked.
    SecureBytes block(k);
    if (!plain.ok() || !block.ok()) return CommRet::HOST_MEMORY;
    PkeyCtx ctx;
    if ((rc = operationContext(key.get(), EVP_PKEY_decrypt_init, padding, false, ctx)) !=
        CommRet::OK) {
        return rc;
    }
    size_t total = 0;
    for (size_t i = 0; i < blocks; ++i) {
        size_t length = block.size();
        // The length check keeps the copy below within the slot plain reserved for this block.
        if (EVP_PKEY_decrypt(ctx.get(), block.data(), &length, in + i * k, k) != 1 ||
            length > maxPlain) {
            return CommRet::CIPHER_UPDATE;
        }
        std::memcpy(plain.data() + total, block.data(), length);
        total += length;
    }
    // Only here is the real total known, so a NULL out or a short buffer learns the size after
    // every block has been decrypted. The scratch buffers are wiped when they go out of scope.
    return deliver(plain.data(), total, out, outLength);
}

CommRet CommUtil_rsa_public_encrypt(const unsigned char* modulus, size_t modulusLength,
                                    const unsigned char* in, size_t inLength,
                                    unsigned char* out, size_t* outLength) {
    // Raw RSA: the input must be whole k-byte blocks.
    return CommUtil_Inner_rsa_public_encrypt(RSA_NO_PADDING, modulus, modulusLength, in,
                                             inLength, out, outLength);
}

CommRet CommUtil_rsa_public_encrypt_padding(const unsigned char* modulus, size_t modulusLength,
                                            const unsigned char* in, size_t inLength,
                                            unsigned char* out, size_t* outLength) {
    // PKCS#1 v1.5 padding: blocks of up to k - 11 bytes.
    return CommUtil_Inner_rsa_public_encrypt(RSA_PKCS1_PADDING, modulus, modulusLength, in,
                                             inLength, out, outLength);
}

CommRet CommUtil_rsa_private_decrypt(const unsigned char* modulus, size_t modulusLength,
                                     const unsigned char* exponent, size_t exponentLength,
                                     const unsigned char* in, size_t inLength,
                                     unsigned char* out, size_t* outLength) {
    // Raw RSA: each k-byte block yields a k-byte plaintext.
    return CommUtil_Inner_rsa_private_decrypt(RSA_NO_PADDING, modulus, modulusLength, exponent,
                                              exponentLength, in, inLength, out, outLength);
}

CommRet CommUtil_rsa_private_decrypt_padding(const unsigned char* modulus, size_t modulusLength,
                                             const unsigned char* exponent,
                                             size_t exponentLength, const unsigned char* in,
                                             size_t inLength, unsigned char* out,
                                             size_t* outLength) {
    // PKCS#1 v1.5: padding that does not check out answers CIPHER_UPDATE.
    return CommUtil_Inner_rsa_private_decrypt(RSA_PKCS1_PADDING, modulus, modulusLength,
                                              exponent, exponentLength, in, inLength, out,
                                              outLength);
}

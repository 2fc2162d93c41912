#pragma once
// RSA operations on keys given as raw big-endian bytes: the modulus n (a
// non-zero multiple of 128 bytes) and, for private operations, the exponent d
// of the same length. The public exponent is always 65537; private operations
// run with n, e and d alone. k below is the modulus size in bytes.
//
// Output lengths are in-out: capacity on entry, bytes written on success.
#include <cstddef>

#include "CommReturnCode.h"

// SHA-256 PKCS#1 v1.5 signature (k bytes). A short capacity answers
// BUFFER_TOO_SMALL and leaves signatureLength as it was.
CommRet CommUtil_rsa_private_sig(const unsigned char* modulus, size_t modulusLength,
                                 const unsigned char* exponent, size_t exponentLength,
                                 const unsigned char* message, size_t messageLength,
                                 unsigned char* signature, size_t* signatureLength);
// OK when the SHA-256 PKCS#1 v1.5 signature holds, CIPHER_UPDATE when not.
CommRet CommUtil_rsa_public_verify(const unsigned char* modulus, size_t modulusLength,
                                   const unsigned char* message, size_t messageLength,
                                   const unsigned char* signature, size_t signatureLength);

// Block-wise public-key encryption: raw RSA takes whole k-byte blocks, each
// numerically below n; PKCS#1 v1.5 takes blocks of up to k - 11 bytes, the last
// one shorter. One k-byte ciphertext per block. A NULL output or a short
// capacity reports the size.
CommRet CommUtil_rsa_public_encrypt(const unsigned char* modulus, size_t modulusLength,
                                    const unsigned char* in, size_t inLength,
                                    unsigned char* out, size_t* outLength);
CommRet CommUtil_rsa_public_encrypt_padding(const unsigned char* modulus, size_t modulusLength,
                                            const unsigned char* in, size_t inLength,
                                            unsigned char* out, size_t* outLength);

// Block-wise private-key decryption of whole k-byte blocks, the plaintexts
// joined. The size is known only after deciphering: a size query does the
// whole work.
CommRet CommUtil_rsa_private_decrypt(const unsigned char* modulus, size_t modulusLength,
                                     const unsigned char* exponent, size_t exponentLength,
                                     const unsigned char* in, size_t inLength,
                                     unsigned char* out, size_t* outLength);
CommRet CommUtil_rsa_private_decrypt_padding(const unsigned char* modulus, size_t modulusLength,
                                             const unsigned char* exponent,
                                             size_t exponentLength, const unsigned char* in,
                                             size_t inLength, unsigned char* out,
                                             size_t* outLength);

// The shared block loops; padding is OpenSSL's kind: 1 PKCS#1 v1.5, 3 none.
CommRet CommUtil_Inner_rsa_public_encrypt(int padding, const unsigned char* modulus,
                                          size_t modulusLength, const unsigned char* in,
                                          size_t inLength, unsigned char* out,
                                          size_t* outLength);
CommRet CommUtil_Inner_rsa_private_decrypt(int padding, const unsigned char* modulus,
                                           size_t modulusLength, const unsigned char* exponent,
                                           size_t exponentLength, const unsigned char* in,
                                           size_t inLength, unsigned char* out,
                                           size_t* outLength);

#pragma once
// One-shot digests, HMAC, PBKDF2, Base64 and Keccak-256. outLength is in-out
// everywhere: the capacity of out on entry, the bytes written (or needed) on
// return; a NULL out asks for the size where stated.
#include <cstddef>
#include <cstdint>

#include "CommReturnCode.h"

// Digests: SHA-1 (20 bytes), SHA-256 (32), SHA-512 (64), RIPEMD-160 (20),
// SM3 (32). data may be NULL with length 0 (the empty message); out may be
// the data buffer itself. A NULL out reports the size; a short capacity
// answers BUFFER_TOO_SMALL and leaves outLength as it was.
CommRet CommUtil_sha1(const unsigned char* data, size_t dataLength, unsigned char* out,
                      size_t* outLength);
CommRet CommUtil_sha256(const unsigned char* data, size_t dataLength, unsigned char* out,
                        size_t* outLength);
CommRet CommUtil_sha512(const unsigned char* data, size_t dataLength, unsigned char* out,
                        size_t* outLength);
CommRet CommUtil_ripemd160(const unsigned char* data, size_t dataLength, unsigned char* out,
                           size_t* outLength);
CommRet CommUtil_sm3(const unsigned char* data, size_t dataLength, unsigned char* out,
                     size_t* outLength);

// HMAC over SHA-1, SHA-256 and SHA-512. The data must not be empty; a key of
// length 0 (non-NULL) is the empty key. A NULL out reports the size without
// computing; a short capacity answers BUFFER_TOO_SMALL, outLength unchanged.
CommRet CommUtil_hmac_sha1(const unsigned char* key, size_t keyLength,
                           const unsigned char* data, size_t dataLength, unsigned char* out,
                           size_t* outLength);
CommRet CommUtil_hmac_sha256(const unsigned char* key, size_t keyLength,
                             const unsigned char* data, size_t dataLength, unsigned char* out,
                             size_t* outLength);
CommRet CommUtil_hmac_sha512(const unsigned char* key, size_t keyLength,
                             const unsigned char* data, size_t dataLength, unsigned char* out,
                             size_t* outLength);

// The pseudo-random function of PBKDF2: the signature of the HMAC wrappers.
using CommUtil_Prf = CommRet (*)(const unsigned char* key, size_t keyLength,
                                 const unsigned char* data, size_t dataLength,
                                 unsigned char* out, size_t* outLength);

// PBKDF2 (RFC 8018) with the caller's PRF of output size hLen. The derived
// key is bits rounded up to whole bytes (the last byte is not masked). A
// short capacity answers BUFFER_TOO_SMALL with outLength set to the size; on
// success exactly that many bytes are written and outLength is set to them.
// A NULL or empty salt is the empty salt.
CommRet CommUtil_pbkdf2(CommUtil_Prf prf, size_t hLen, const unsigned char* password,
                        size_t passwordLength, const unsigned char* salt, size_t saltLength,
                        uint32_t count, size_t bits, unsigned char* out, size_t* outLength);

// Base64 (RFC 4648 alphabet, "=" padding) as one line with a terminating NUL;
// outLength counts the NUL. A NULL out or a short capacity reports the size
// (the latter with BUFFER_TOO_SMALL).
CommRet CommUtil_EncodeBase64(const unsigned char* in, size_t inLength, char* out,
                              size_t* outLength);
// Decodes Base64 text; line breaks and white space are skipped. Text that does
// not decode answers CIPHER_UPDATE. No NUL is added.
CommRet CommUtil_DecodeBase64(const char* in, size_t inLength, unsigned char* out,
                              size_t* outLength);

// Keccak-256 (the Keccak submission's padding 0x01, not FIPS 202 SHA3-256) of
// non-empty data: 32 bytes. A NULL out reports 32; a short capacity answers
// BUFFER_TOO_SMALL, outLength unchanged.
CommRet CommUtil_sha3(const unsigned char* data, size_t dataLength, unsigned char* out,
                      size_t* outLength);

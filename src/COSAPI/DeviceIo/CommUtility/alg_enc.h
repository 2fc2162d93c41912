#pragma once
// One-shot block-cipher wrappers and the DES retail MAC. Each call enciphers
// or deciphers one whole buffer under a raw key (and IV) and keeps no state.
//
// Key and IV lengths are fixed by the algorithm (AES-128 16/16, AES-256 32/16,
// DES 8/8, three-key triple DES 24/8, SM4 16/16); the caller's buffers hold
// that many bytes.
//
// outLength is in-out: the capacity of out on entry, the bytes written on
// success. The capacity must hold the whole result before anything is
// enciphered: the input length rounded down to the block size plus one block
// when enciphering with padding, the input length otherwise. A smaller one
// answers BUFFER_TOO_SMALL with outLength set to that size and out untouched.
//
// padding: non-zero turns PKCS#7 padding on. encrypt: non-zero enciphers,
// 0 deciphers.
#include <cstddef>

#include "CommReturnCode.h"

// ECB pattern.
CommRet CommUtil_aes128_ecb(const unsigned char* key, const unsigned char* in, size_t inLength,
                            unsigned char* out, size_t* outLength, int padding, int encrypt);
CommRet CommUtil_aes256_ecb(const unsigned char* key, const unsigned char* in, size_t inLength,
                            unsigned char* out, size_t* outLength, int padding, int encrypt);
CommRet CommUtil_des_ecb(const unsigned char* key, const unsigned char* in, size_t inLength,
                         unsigned char* out, size_t* outLength, int padding, int encrypt);
CommRet CommUtil_3des_ede3_ecb(const unsigned char* key, const unsigned char* in,
                               size_t inLength, unsigned char* out, size_t* outLength,
                               int padding, int encrypt);
CommRet CommUtil_sm4_ecb(const unsigned char* key, const unsigned char* in, size_t inLength,
                         unsigned char* out, size_t* outLength, int padding, int encrypt);

// IV pattern. The DES and triple-DES CBC wrappers take a NULL IV as eight zero
// bytes; the others refuse it.
CommRet CommUtil_aes128_cbc(const unsigned char* key, const unsigned char* iv,
                            const unsigned char* in, size_t inLength, unsigned char* out,
                            size_t* outLength, int padding, int encrypt);
CommRet CommUtil_aes256_cbc(const unsigned char* key, const unsigned char* iv,
                            const unsigned char* in, size_t inLength, unsigned char* out,
                            size_t* outLength, int padding, int encrypt);
CommRet CommUtil_des_cbc(const unsigned char* key, const unsigned char* iv,
                         const unsigned char* in, size_t inLength, unsigned char* out,
                         size_t* outLength, int padding, int encrypt);
CommRet CommUtil_3des_ede3_cbc(const unsigned char* key, const unsigned char* iv,
                               const unsigned char* in, size_t inLength, unsigned char* out,
                               size_t* outLength, int padding, int encrypt);
CommRet CommUtil_sm4_cbc(const unsigned char* key, const unsigned char* iv,
                         const unsigned char* in, size_t inLength, unsigned char* out,
                         size_t* outLength, int padding, int encrypt);
// OFB and CFB-128 work byte-wise: any length, padding has no effect.
CommRet CommUtil_sm4_ofb(const unsigned char* key, const unsigned char* iv,
                         const unsigned char* in, size_t inLength, unsigned char* out,
                         size_t* outLength, int padding, int encrypt);
CommRet CommUtil_sm4_cfb(const unsigned char* key, const unsigned char* iv,
                         const unsigned char* in, size_t inLength, unsigned char* out,
                         size_t* outLength, int padding, int encrypt);

// DES MAC of an already padded message (a whole number of 8-byte blocks):
// DES-CBC under key bytes 0-7 from the IV, the last block deciphered under
// bytes 8-15 and enciphered under bytes 16-23. With bytes 16-23 equal to bytes
// 0-7 this is the ISO/IEC 9797-1 MAC algorithm 3 (the retail MAC). key holds
// 24 bytes, iv 8; mac receives 8 bytes (macLength in-out).
CommRet CommUtil_2des_mac8(const unsigned char* key, const unsigned char* iv,
                           const unsigned char* data, size_t dataLength, unsigned char* mac,
                           size_t* macLength);

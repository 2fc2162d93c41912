#pragma once
// Elliptic-curve, Ed25519 and SM2 operations on raw big-endian byte strings.
//
// Formats: a private key is the 32-byte scalar; a public key or point is
// X || Y (64 bytes, SEC 1 uncompressed without its 0x04); a compressed point
// is 0x02/0x03 || X (33 bytes); a signature is r || s (64 bytes); Ed25519
// keys and signatures are raw (32, 32, 64 bytes); an SM2 ciphertext is
// C1x || C1y || C3 || C2 (plaintext length + 96 bytes).
//
// Output lengths are in-out. A NULL output asks for the needed size (answer
// OK); a short capacity answers BUFFER_TOO_SMALL with the needed size. A
// fixed length that differs from its only accepted value, a NULL required
// pointer or a NULL output-length pointer is ARGUMENT_BAD.
#include <cstddef>
#include <cstdint>

#include "CommReturnCode.h"

// Curve selectors, the first argument of the _ex functions.
enum CommEcCurve : uint8_t {
    COMM_EC_SECP256K1 = 0,
    COMM_EC_P256 = 1,
    COMM_EC_ED25519 = 2,
    COMM_EC_SM2 = 3,
};

// CommUtil_ec_point_is_infinity_ex answers this for the point at infinity
// (OK for any other point).
constexpr CommRet COMM_EC_AT_INFINITY = static_cast<CommRet>(1u);
// CommUtil_ec_signature_ex answers this (not BUFFER_TOO_SMALL) for a
// signature capacity below 64; the output length is set to 64.
constexpr CommRet COMM_EC_SIGNATURE_ROOM = static_cast<CommRet>(0xFFFFFFFFu);

// d.G as X || Y. Ed25519 (selector 2) writes the 32-byte public key, though
// its size query and capacity check ask for 64. A zero scalar gives the point
// at infinity: OK with output length 0.
CommRet CommUtil_ec_private2public_ex(uint8_t curve, const unsigned char* privateKey,
                                      size_t privateKeyLength, unsigned char* publicKey,
                                      size_t* publicKeyLength);
// Point operations; Ed25519 answers NOT_SUPPORTED.
CommRet CommUtil_ec_point2compress_ex(uint8_t curve, const unsigned char* point,
                                      size_t pointLength, unsigned char* out, size_t* outLength);
CommRet CommUtil_ec_compress2point_ex(uint8_t curve, const unsigned char* compressed,
                                      size_t compressedLength, unsigned char* out,
                                      size_t* outLength);
// A + B; when B = -A the sum is the point at infinity: OK with output length 0.
CommRet CommUtil_ec_point_add_ex(uint8_t curve, const unsigned char* a, size_t aLength,
                                 const unsigned char* b, size_t bLength, unsigned char* out,
                                 size_t* outLength);
// COMM_EC_AT_INFINITY or OK; a 64-byte X || Y never encodes the point at
// infinity, so every valid point answers OK.
CommRet CommUtil_ec_point_is_infinity_ex(uint8_t curve, const unsigned char* point,
                                         size_t pointLength);
// The group order n, 32 bytes.
CommRet CommUtil_ec_get_order_ex(uint8_t curve, unsigned char* out, size_t* outLength);

// ECDSA over secp256k1, P-256 and the SM2 curve: a fresh random nonce, low s
// (s <= n/2) and a canonical r || s (each half below 0x80 in its first byte,
// and not led by a 0x00 unless its second byte is 0x80 or above). With a
// public key given (X then Y, half of its length each) the pair is validated
// and the signature verified before it is returned. Ed25519 signs the digest
// argument as the message (any non-zero length), ignoring the public key.
CommRet CommUtil_ec_signature_ex(uint8_t curve, const unsigned char* privateKey,
                                 size_t privateKeyLength, const unsigned char* publicKey,
                                 size_t publicKeyLength, const unsigned char* digest,
                                 size_t digestLength, unsigned char* signature,
                                 size_t* signatureLength);
// ECDSA on secp256k1 and P-256 (high s accepted), Ed25519 with a 32-byte key
// and a 32-byte message; the SM2 curve is refused. OK when valid,
// CIPHER_UPDATE when not.
CommRet CommUtil_ec_verify_signature_ex(uint8_t curve, const unsigned char* publicKey,
                                        size_t publicKeyLength, const unsigned char* digest,
                                        size_t digestLength, const unsigned char* signature,
                                        size_t signatureLength);
// The signer's public key from an ECDSA signature on secp256k1 or P-256 for
// the recovery id 0 or 1 (the parity of R's Y; only x = r is tried).
CommRet CommUtil_ec_recover_public_ex(uint8_t curve, uint8_t recoveryId,
                                      const unsigned char* digest, size_t digestLength,
                                      const unsigned char* signature, size_t signatureLength,
                                      unsigned char* publicKey, size_t* publicKeyLength);

// The inner forms take the OpenSSL curve id in place of the selector.
CommRet CommUtil_Inner_ec_private2public(int curveId, const unsigned char* privateKey,
                                         size_t privateKeyLength, unsigned char* publicKey,
                                         size_t* publicKeyLength);
CommRet CommUtil_Inner_ec_point2compress(int curveId, const unsigned char* point,
                                         size_t pointLength, unsigned char* out,
                                         size_t* outLength);
CommRet CommUtil_Inner_ec_compress2point(int curveId, const unsigned char* compressed,
                                         size_t compressedLength, unsigned char* out,
                                         size_t* outLength);
CommRet CommUtil_Inner_ec_point_add(int curveId, const unsigned char* a, size_t aLength,
                                    const unsigned char* b, size_t bLength, unsigned char* out,
                                    size_t* outLength);
CommRet CommUtil_Inner_ec_point_is_infinity(int curveId, const unsigned char* point,
                                            size_t pointLength);
CommRet CommUtil_Inner_ec_get_order(int curveId, unsigned char* out, size_t* outLength);
CommRet CommUtil_Inner_ec_signature(int curveId, const unsigned char* privateKey,
                                    size_t privateKeyLength, const unsigned char* publicKey,
                                    size_t publicKeyLength, const unsigned char* digest,
                                    size_t digestLength, unsigned char* signature,
                                    size_t* signatureLength);
CommRet CommUtil_Inner_ec_verify_signature(int curveId, const unsigned char* publicKey,
                                           size_t publicKeyLength, const unsigned char* digest,
                                           size_t digestLength, const unsigned char* signature,
                                           size_t signatureLength);
CommRet CommUtil_Inner_ec_recover_public(int curveId, uint8_t recoveryId,
                                         const unsigned char* digest, size_t digestLength,
                                         const unsigned char* signature, size_t signatureLength,
                                         unsigned char* publicKey, size_t* publicKeyLength);
// 1 when the 64-byte r || s is canonical, 0 when not, 0x80000002 for a NULL
// signature or another length.
uint32_t CommUtil_Inner_ec_is_canonical(const unsigned char* signature, size_t signatureLength);

CommRet CommUtil_Inner_ed_private2public(int curveId, const unsigned char* privateKey,
                                         size_t privateKeyLength, unsigned char* publicKey,
                                         size_t* publicKeyLength);
CommRet CommUtil_Inner_ed_signature(int curveId, const unsigned char* privateKey,
                                    size_t privateKeyLength, const unsigned char* message,
                                    size_t messageLength, unsigned char* signature,
                                    size_t* signatureLength);
CommRet CommUtil_Inner_ed_verify_signature(int curveId, const unsigned char* publicKey,
                                           size_t publicKeyLength, const unsigned char* message,
                                           size_t messageLength, const unsigned char* signature,
                                           size_t signatureLength);

// SM2 (GB/T 32918) on the SM2 curve.
// A new key pair: X || Y (64 bytes) and the scalar (32 bytes, left-padded).
CommRet CommUtil_sm2_genkey(unsigned char* publicKey, size_t* publicKeyLength,
                            unsigned char* privateKey, size_t* privateKeyLength);
// Signature of SM3(Z || M), Z from the user id ("1234567812345678" when the id
// is NULL or empty) and the public key.
CommRet CommUtil_sm2_signature(const unsigned char* privateKey, size_t privateKeyLength,
                               const unsigned char* userId, size_t userIdLength,
                               const unsigned char* message, size_t messageLength,
                               unsigned char* signature, size_t* signatureLength);
// OK when valid, CIPHER_FINAL when not.
CommRet CommUtil_sm2_verify_signature(const unsigned char* publicKey, size_t publicKeyLength,
                                      const unsigned char* userId, size_t userIdLength,
                                      const unsigned char* message, size_t messageLength,
                                      const unsigned char* signature, size_t signatureLength);
// Signature of a 32-byte value taken as e unchanged (the caller computed Z).
CommRet CommUtil_sm2_signature_core(const unsigned char* privateKey, size_t privateKeyLength,
                                    const unsigned char* digest, size_t digestLength,
                                    unsigned char* signature, size_t* signatureLength);
// OK when valid, CIPHER_UPDATE when not.
CommRet CommUtil_sm2_verify_signature_core(const unsigned char* publicKey,
                                           size_t publicKeyLength, const unsigned char* digest,
                                           size_t digestLength, const unsigned char* signature,
                                           size_t signatureLength);
CommRet CommUtil_sm2_encrypt(const unsigned char* publicKey, size_t publicKeyLength,
                             const unsigned char* plaintext, size_t plaintextLength,
                             unsigned char* ciphertext, size_t* ciphertextLength);
// CIPHER_UPDATE when the ciphertext does not decipher (C3 mismatch included).
CommRet CommUtil_sm2_decrypt(const unsigned char* privateKey, size_t privateKeyLength,
                             const unsigned char* ciphertext, size_t ciphertextLength,
                             unsigned char* plaintext, size_t* plaintextLength);

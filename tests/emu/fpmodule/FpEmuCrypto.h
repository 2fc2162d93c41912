#pragma once
// The module's own cipher work: SM4-CBC of the link, SM2 unwrapping of the
// session key and SM2 signatures, over OpenSSL's EVP interfaces.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fpemu::crypto {

using Bytes = std::vector<uint8_t>;
using Sm4Block = std::array<uint8_t, 16>;

// SM4-CBC with PKCS#7 padding. false on any cipher failure (for decryption:
// a length that is not a whole number of blocks, or bad padding).
bool sm4CbcEncrypt(const Sm4Block& key, const Sm4Block& iv, const Bytes& plain, Bytes& out);
bool sm4CbcDecrypt(const Sm4Block& key, const Sm4Block& iv, const Bytes& cipher, Bytes& out);

// SM2 decryption of a raw ciphertext C1x || C1y || C3 || C2 (plaintext
// length + 96 bytes) under a 32-byte private key whose public half is X || Y.
bool sm2Decrypt(const std::array<uint8_t, 32>& priv, const std::array<uint8_t, 64>& pub,
                const Bytes& cipher, Bytes& plain);

// SM2 signature of a 32-byte value taken as the digest e, written as r || s.
bool sm2SignDigest(const std::array<uint8_t, 32>& priv, const std::array<uint8_t, 64>& pub,
                   const uint8_t* digest, std::array<uint8_t, 64>& rs);

bool sm3(const uint8_t* data, size_t n, std::array<uint8_t, 32>& out);

void randomBytes(uint8_t* out, size_t n);

// Overwrites a secret before its memory is given back.
void wipe(void* p, size_t n);
inline void wipe(Bytes& b) {
    wipe(b.data(), b.size());
    b.clear();
}

}  // namespace fpemu::crypto

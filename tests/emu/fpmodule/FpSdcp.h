#pragma once
// The secure device connection from the module's side: its keys, the
// connect handshake and the MACs of the later steps, over OpenSSL's EVP
// interfaces (P-256 ECDSA and ECDH, HMAC-SHA-256, a counter-mode KDF).
//
// The emulated protocol:
//   host -> 0xD1: r_h (32) || pk_h (65, uncompressed P-256)
//   a = ECDH(sk_f, pk_h); ms = KDF(a, "master secret", r_h || r_d, 32);
//   s || k = KDF(ms, "application keys", "", 64)
//   module -> n=32, r_d, L, cert_m, pk_d, pk_f, h_f, s_m, s_d, m with
//     s_m = ECDSA-SHA256(sk_m, pk_d), s_d = ECDSA-SHA256(sk_d, h_f || pk_f)
//     (r || s, 32 bytes each), h_f = SHA-256 of the firmware's version text,
//     m = HMAC(s, "connect" || r_h || r_d || cert_m || pk_d || pk_f || h_f || s_m || s_d)
//   0xD2 r (32) -> HMAC(s, "reconnect" || r)
//   0xD3 -> nonce (32); 0xD4 id where id = HMAC(s, "enroll" || nonce)
//   0xD6 nonce (32) -> id || HMAC(s, "identify" || nonce || id)
// KDF(key, label, context, n): SP 800-108 counter mode with HMAC-SHA-256,
// K(i) = HMAC(key, [i]32 || label || 00 || context || [8n]32).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "OsslHandles.h"

namespace fpemu::sdcp {

using Bytes = std::vector<uint8_t>;

Bytes hmacSha256(const Bytes& key, const Bytes& data);
Bytes kdf(const Bytes& key, const std::string& label, const Bytes& context, size_t length);
Bytes sha256(const Bytes& data);
Bytes concat(std::initializer_list<const Bytes*> parts);
Bytes label(const std::string& text);

// A fresh P-256 key pair.
ossl::Pkey newP256Key();
// The private key of a PEM text; null on failure.
ossl::Pkey keyFromPem(const std::string& pem);
// The uncompressed public point (65 bytes).
Bytes publicPoint(EVP_PKEY* key);
// A P-256 public key from an uncompressed point; null when it is none.
ossl::Pkey keyFromPoint(const Bytes& point);
// ECDSA over SHA-256(message) as r || s; empty on failure.
Bytes signRaw(EVP_PKEY* key, const Bytes& message);
// The shared x coordinate; empty on failure.
Bytes ecdh(EVP_PKEY* own, EVP_PKEY* peer);

// The module's scrambling of a protected connect reply: the chain
// D = SHA-256(seed), D = SHA-256(D) per block; each 32-byte block that has
// bytes after it is XORed with the next D.
void scramble(Bytes& data, const std::array<uint8_t, 8>& seed);

}  // namespace fpemu::sdcp

namespace fpemu {

// What a secure module keeps of its secure connection.
struct SdcpSession {
    ossl::Pkey deviceKey;            // drawn once per module start
    std::vector<uint8_t> macKey;     // s of the last connect; empty: none
    std::vector<uint8_t> enrolNonce; // of the pending secure enrolment; empty: none
    std::map<uint16_t, std::vector<uint8_t>> ids;  // identities of the secure templates
    ~SdcpSession();
};

}  // namespace fpemu

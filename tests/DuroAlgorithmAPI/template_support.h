#pragma once
// Envelopes and template bodies built apart from the library: AES-256-ECB
// through OpenSSL, the envelope and template header laid out by hand, the
// check value folded here from the hash's start value. Tests compare the
// library's envelopes with these and feed it hand-made damaged ones.
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "g3_constants.h"
#include "g3_lib.h"

namespace algotest {

using Bytes = std::vector<uint8_t>;

inline const uint8_t* template_key() { return g3_setting_value(g3_setting::template_key); }
inline const uint8_t* probe_key() { return g3_setting_value(g3_setting::probe_key); }

// AES-256-ECB without padding over whole blocks.
inline Bytes aes256_ecb(const Bytes& in, const uint8_t* key, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 16);
    int n = 0;
    int tail = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// The tag, the 24-bit length of inner, then inner with its whole blocks
// enciphered and the tail in plain.
inline Bytes ref_seal_inner(const Bytes& inner, const uint8_t* key, uint8_t tag = 'D') {
    const size_t whole = inner.size() / 16 * 16;
    const Bytes head(inner.begin(), inner.begin() + static_cast<long>(whole));
    Bytes out{tag, static_cast<uint8_t>(inner.size() >> 16), static_cast<uint8_t>(inner.size() >> 8),
              static_cast<uint8_t>(inner.size())};
    const Bytes sealed = aes256_ecb(head, key, true);
    out.insert(out.end(), sealed.begin(), sealed.end());
    out.insert(out.end(), inner.begin() + static_cast<long>(whole), inner.end());
    return out;
}

// The envelope of a payload: inner is 'E' + payload.
inline Bytes ref_seal(const Bytes& payload, const uint8_t* key, uint8_t tag = 'D') {
    Bytes inner{'E'};
    inner.insert(inner.end(), payload.begin(), payload.end());
    return ref_seal_inner(inner, key, tag);
}

// The payload of an envelope the reference trusts to be well formed.
inline Bytes ref_open(const Bytes& envelope, const uint8_t* key) {
    Bytes inner(envelope.begin() + 4, envelope.end());
    const size_t whole = inner.size() / 16 * 16;
    const Bytes head(inner.begin(), inner.begin() + static_cast<long>(whole));
    const Bytes plain = aes256_ecb(head, key, false);
    std::copy(plain.begin(), plain.end(), inner.begin());
    return Bytes(inner.begin() + 1, inner.end());
}

// The 8-byte check value of a template body (bytes 40 onwards).
inline Bytes ref_check_value(const Bytes& body) {
    const uint8_t* start = g3_setting_value(g3_setting::duro_hash_start);
    uint8_t h[16];
    for (int i = 0; i < 16; ++i) {
        h[i] = start[i];
    }
    for (size_t i = 40; i < body.size(); ++i) {
        h[(i - 40) % 16] ^= body[i];
    }
    Bytes out(8);
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<uint8_t>(h[i] ^ h[i + 8]);
    }
    return out;
}

// Writes the check value of a body into bytes 4-11.
inline void ref_set_check_value(Bytes& body) {
    const Bytes check = ref_check_value(body);
    std::copy(check.begin(), check.end(), body.begin() + 4);
}

}  // namespace algotest

#pragma once
// Envelopes and template bodies built apart from the library: AES-256-ECB
// through OpenSSL, the envelope and template header laid out by hand, the
// check value folded here from the hash's start value. Tests compare the
// library's envelopes with these and feed it hand-made damaged ones.
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "g3_constants.h"
#include "g3_lib.h"

namespace algotest {

inline const uint8_t* template_key() { return g3_setting_value(g3_setting::template_key); }
inline const uint8_t* probe_key() { return g3_setting_value(g3_setting::probe_key); }

// AES-256-ECB without padding over whole blocks.
inline Bytes aes256_ecb(const Bytes& in, const uint8_t* key, bool encrypt) {
    return aes_ecb(EVP_aes_256_ecb(), in, key, encrypt);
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

// The library's template envelope of sub-templates (cloned into an enrol
// feature) with an easy-mode counter; empty when packing fails.
inline Bytes packed_template(const std::vector<const g3_features*>& subs, uint8_t counter = 0) {
    g3_enroll_feature* enroll = g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES);
    for (const g3_features* s : subs) {
        enroll->features[enroll->count++] = g3_clone_features(s);
    }
    uint8_t* out = nullptr;
    int length = 0;
    const int result = g3_pack_enroll_template(enroll, &out, &length, &counter);
    g3_free_enroll_feature(enroll);
    Bytes bytes = result == G3API_OK ? Bytes(out, out + length) : Bytes();
    KSFree(out);
    return bytes;
}

// The library's probe envelope of a feature set; empty when packing fails.
inline Bytes packed_probe(const g3_features* set) {
    uint8_t* out = nullptr;
    int length = 0;
    const int result = g3_pack_verify_template(set, &out, &length);
    Bytes bytes = result == G3API_OK ? Bytes(out, out + length) : Bytes();
    KSFree(out);
    return bytes;
}

// The probe extract_feature makes of a width x height image; empty on failure.
inline Bytes extracted_probe(const uint8_t* image, int width, int height) {
    Bytes feature(G3API_MAX_PROBE_BYTES + G3API_ENVELOPE_BYTES);
    _extract_info info = {};
    info.image = image;
    info.feature = feature.data();
    info.width = info.caller_width = width;
    info.height = info.caller_height = height;
    info.capacity = static_cast<int32_t>(feature.size());
    if (extract_feature(&info) != G3API_OK) {
        return {};
    }
    feature.resize(static_cast<size_t>(info.length));
    return feature;
}

}  // namespace algotest

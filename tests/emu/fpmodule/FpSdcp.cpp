/*
 * Module-side crypto helpers over OpenSSL's EVP calls: SHA-256, HMAC-SHA-256, the counter-mode KDF
 * built on that HMAC, P-256 key creation, loading and import, ECDSA signing in raw r || s form,
 * ECDH, and the reply scrambling. No function throws; each reports failure as an empty Bytes or a
 * null key, so every caller has to check. Keys made here come back in owning ossl handles, while a
 * raw EVP_PKEY* argument is only borrowed.
 */
#include "FpSdcp.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace fpemu::sdcp {

namespace {

void put32(Bytes& out, uint32_t v) {
    // Writes v big-endian in four bytes, so 256 becomes 00 00 01 00.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

Bytes label(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<const Bytes*> parts) {
    Bytes out;
    // Each pointer must be non-null; the parts are joined in the order given.
    for (const Bytes* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
}

Bytes hmacSha256(const Bytes& key, const Bytes& data) {
    Bytes out(32);
    size_t n = 0;
    // A failed MAC, or one that is not 32 bytes long, yields an empty result rather than a partly
    // filled buffer.
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), key.size(), data.data(), data.size(),
                   out.data(), out.size(), &n) ||
        n != 32)
        return {};
    return out;
}

Bytes sha256(const Bytes& data) {
    Bytes out(32);
    unsigned int n = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr) != 1) return {};
    return out;
}

Bytes kdf(const Bytes& key, const std::string& labelText, const Bytes& context, size_t length) {
    Bytes out;
    // Each round adds one 32-byte HMAC block and the result is then cut to length: a length of 40
    // runs rounds 1 and 2 and drops 24 bytes, and a length of 0 runs no round at all.
    for (uint32_t i = 1; out.size() < length; ++i) {
        Bytes input;
        put32(input, i);
        input.insert(input.end(), labelText.begin(), labelText.end());
        input.push_back(0);
        input.insert(input.end(), context.begin(), context.end());
        // The trailer is the output length in bits, so 32 bytes gives 256.
        put32(input, static_cast<uint32_t>(length * 8));
        const Bytes block = hmacSha256(key, input);
        // One failed block empties the whole result, so a caller never gets a short key.
        if (block.empty()) return {};
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(length);
    return out;
}

ossl::Pkey newP256Key() { return ossl::Pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

ossl::Pkey keyFromPem(const std::string& pem) {
    std::unique_ptr<BIO, ossl::Deleter<BIO, BIO_free_all>> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    return ossl::Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Bytes publicPoint(EVP_PKEY* key) {
    unsigned char* raw = nullptr;
    const size_t n = EVP_PKEY_get1_encoded_public_key(key, &raw);
    // OpenSSL allocates the encoded point, so it is copied out and then freed here.
    Bytes out(raw, raw + n);
    OPENSSL_free(raw);
    return out;
}

ossl::Pkey keyFromPoint(const Bytes& point) {
    ossl::ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
        return nullptr;
    ossl::Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    // The key is owned before the curve check, so it is also freed when that check rejects it.
    ossl::Pkey owned(key);
    // A point off the curve is no key.
    ossl::PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) return nullptr;
    return owned;
}

Bytes signRaw(EVP_PKEY* key, const Bytes& message) {
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    size_t derLength = 0;
    // This first DigestSign call has no output buffer and only reports the largest DER length.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &derLength, message.data(), message.size()) != 1)
        return {};
    Bytes der(derLength);
    // This second call writes the signature and sets derLength to its real size, which can be
    // shorter.
    if (EVP_DigestSign(ctx.get(), der.data(), &derLength, message.data(), message.size()) != 1) return {};
    const unsigned char* p = der.data();
    ossl::EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLength)));
    if (!sig) return {};
    Bytes rs(64);
    // r and s are left-padded to 32 bytes each, so small values still make a 64-byte result.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), rs.data(), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), rs.data() + 32, 32) != 32)
        return {};
    return rs;
}

Bytes ecdh(EVP_PKEY* own, EVP_PKEY* peer) {
    ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
    size_t n = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &n) != 1)
        return {};
    Bytes out(n);
    if (EVP_PKEY_derive(ctx.get(), out.data(), &n) != 1) return {};
    out.resize(n);
    return out;
}

void scramble(Bytes& data, const std::array<uint8_t, 8>& seed) {
    Bytes d = sha256(Bytes(seed.begin(), seed.end()));
    // The last block is never XORed: with 96 bytes only offsets 0 and 32 change, and data of 32
    // bytes or less is left as it is.
    for (size_t off = 0; data.size() > 32 && off < data.size() - 32; off += 32) {
        d = sha256(d);
        for (size_t i = 0; i < 32; ++i) data[off + i] ^= d[i];
    }
}

}  // namespace fpemu::sdcp

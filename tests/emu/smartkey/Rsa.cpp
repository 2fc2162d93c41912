/*
 * Wraps an OpenSSL EVP_PKEY holding RSA behind RsaKey. A key is generated, built from big-endian
 * parts, or built from modulus and exponent alone, and Impl records whether it has a private half.
 * Each operation makes a fresh context through opContext with the chosen padding and executes it
 * with run, which asks for the output size before filling the buffer. Raw operations use no
 * padding and left-pad input and output to the modulus width. Signatures use PKCS#1 v1.5 over a
 * DigestInfo built here, and encrypt/decrypt use PKCS#1 v1.5 encryption padding. OpenSSL failures
 * come back as nullopt, false or an empty part.
 */
#include "Rsa.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "OsslHandles.h"

namespace skemu {

using fpemu::ossl::Bignum;
using fpemu::ossl::ParamBld;
using fpemu::ossl::Params;
using fpemu::ossl::Pkey;
using fpemu::ossl::PkeyCtx;

struct RsaKey::Impl {
    Pkey key;
    bool priv = false;
};

namespace {

// build pushes values[i] under kPartNames[i], so callers must pass n, e, d, p, q, dp, dq, qinv in
// this order; fromPublic passes only the first two.
const char* const kPartNames[] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
    OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

std::optional<Pkey> build(const std::vector<const Bytes*>& values, bool priv) {
    ParamBld bld(OSSL_PARAM_BLD_new());
    if (!bld) return std::nullopt;
    // keep holds each BIGNUM alive until the builder turns them into params below.
    std::vector<Bignum> keep;
    for (size_t i = 0; i < values.size(); ++i) {
        // An empty part is refused before conversion; BN_bin2bn reads big-endian, so leading zero
        // bytes do no harm.
        if (values[i]->empty()) return std::nullopt;
        keep.emplace_back(BN_bin2bn(values[i]->data(), static_cast<int>(values[i]->size()), nullptr));
        if (!keep.back() || OSSL_PARAM_BLD_push_BN(bld.get(), kPartNames[i], keep.back().get()) != 1) {
            return std::nullopt;
        }
    }
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return std::nullopt;
    }
    Pkey key(raw);
    // Only a keypair is tested; a public key is taken as given.
    if (priv) {
        // Parts that do not belong together are no key.
        PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) return std::nullopt;
    }
    return key;
}

// Gives the part as exactly width bytes with zeros in front, or empty Bytes if it cannot be read
// or does not fit. For example, e = 65537 with width 4 gives 00 01 00 01.
Bytes partOf(const EVP_PKEY* key, const char* name, size_t width) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
    Bignum v(raw);
    Bytes out(width);
    if (BN_bn2binpad(v.get(), out.data(), static_cast<int>(width)) < 0) return {};
    return out;
}

// The DigestInfo of PKCS#1 v1.5 in front of a digest. OpenSSL's RSA
// signatures refuse SM3, so the key builds the DigestInfo itself for all
// three.
Bytes digestInfo(HashAlg alg, const Bytes& digest) {
    Bytes prefix;
    switch (alg) {
    case HashAlg::Sm3:  // 1.2.156.10197.1.401
        prefix = {0x30, 0x30, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x83, 0x11, 0x05, 0x00, 0x04, 0x20};
        break;
    case HashAlg::Sha1:  // 1.3.14.3.2.26
        prefix = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
        break;
    case HashAlg::Sha256:  // 2.16.840.1.101.3.4.2.1
        prefix = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                  0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
        break;
    }
    // sign and verify check the digest length first, so the result is always this prefix followed
    // by a digest of its algorithm's length.
    append(prefix, digest);
    return prefix;
}

enum class Op { Encrypt, Decrypt, Sign, Verify };

PkeyCtx opContext(const EVP_PKEY* key, Op op, int padding) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(key), nullptr));
    if (!ctx) return ctx;
    int r = 0;
    switch (op) {
    case Op::Encrypt:
        r = EVP_PKEY_encrypt_init(ctx.get());
        break;
    case Op::Decrypt:
        r = EVP_PKEY_decrypt_init(ctx.get());
        break;
    case Op::Sign:
        r = EVP_PKEY_sign_init(ctx.get());
        break;
    case Op::Verify:
        r = EVP_PKEY_verify_init(ctx.get());
        break;
    }
    // A context that fails to init or to take the padding comes back empty, which run and verify
    // treat as failure.
    if (r != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1) ctx.reset();
    return ctx;
}

using Runner = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);

std::optional<Bytes> run(const PkeyCtx& ctx, Runner runner, const Bytes& in) {
    if (!ctx) return std::nullopt;
    size_t n = 0;
    // The first call, with a null buffer, puts an upper bound into n; the second writes the output
    // and sets n to the real length, which the resize keeps.
    if (runner(ctx.get(), nullptr, &n, in.data(), in.size()) != 1) return std::nullopt;
    Bytes out(n);
    if (runner(ctx.get(), out.data(), &n, in.data(), in.size()) != 1) return std::nullopt;
    out.resize(n);
    return out;
}

// Left-pads a result to the modulus length.
Bytes padTo(Bytes b, size_t width) {
    // A 255-byte result for a 256-byte modulus becomes 256 bytes with one leading zero; a value
    // already at width or longer is returned unchanged.
    if (b.size() < width) b.insert(b.begin(), width - b.size(), 0);
    return b;
}

}  // namespace

RsaKey::RsaKey(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// The moves and the destructor are defaulted here, where Impl is complete, because
// unique_ptr<Impl> needs the full type to delete it.
RsaKey::RsaKey(RsaKey&&) noexcept = default;
RsaKey& RsaKey::operator=(RsaKey&&) noexcept = default;
RsaKey::~RsaKey() = default;

std::optional<RsaKey> RsaKey::generate(unsigned bits) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1) {
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>();
    impl->key.reset(raw);
    // generate and fromParts are the only places that set priv; fromPublic leaves it false.
    impl->priv = true;
    return RsaKey(std::move(impl));
}

std::optional<RsaKey> RsaKey::fromParts(const RsaParts& p) {
    std::optional<Pkey> key = build({&p.n, &p.e, &p.d, &p.p, &p.q, &p.dp, &p.dq, &p.qinv}, true);
    if (!key) return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->key = std::move(*key);
    impl->priv = true;
    return RsaKey(std::move(impl));
}

std::optional<RsaKey> RsaKey::fromPublic(const Bytes& n, const Bytes& e) {
    std::optional<Pkey> key = build({&n, &e}, false);
    if (!key) return std::nullopt;
    auto impl = std::make_unique<Impl>();
    impl->key = std::move(*key);
    return RsaKey(std::move(impl));
}

unsigned RsaKey::bits() const { return static_cast<unsigned>(EVP_PKEY_get_bits(m_impl->key.get())); }

bool RsaKey::hasPrivate() const { return m_impl->priv; }

RsaParts RsaKey::parts() const {
    const EVP_PKEY* k = m_impl->key.get();
    // n and d are padded to the modulus width and the CRT parts to half of it, so a 256-byte
    // modulus gives 128-byte p, q, dp, dq and qinv.
    const size_t n = size();
    RsaParts p;
    p.n = partOf(k, OSSL_PKEY_PARAM_RSA_N, n);
    // e is always four bytes, whatever the key size.
    p.e = partOf(k, OSSL_PKEY_PARAM_RSA_E, 4);
    if (!m_impl->priv) return p;
    p.d = partOf(k, OSSL_PKEY_PARAM_RSA_D, n);
    p.p = partOf(k, OSSL_PKEY_PARAM_RSA_FACTOR1, n / 2);
    p.q = partOf(k, OSSL_PKEY_PARAM_RSA_FACTOR2, n / 2);
    p.dp = partOf(k, OSSL_PKEY_PARAM_RSA_EXPONENT1, n / 2);
    p.dq = partOf(k, OSSL_PKEY_PARAM_RSA_EXPONENT2, n / 2);
    p.qinv = partOf(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, n / 2);
    return p;
}

Bytes RsaKey::publicBlock() const {
    RsaParts p = parts();
    // The modulus at full width followed by the 4-byte exponent: 260 bytes for a 256-byte modulus.
    Bytes out = p.n;
    append(out, p.e);
    return out;
}

std::optional<Bytes> RsaKey::rawPublic(const Bytes& in) const {
    // A short input counts as a number with leading zeros. The output is padded back to the full
    // width so callers always get size() bytes.
    if (in.empty() || in.size() > size()) return std::nullopt;
    std::optional<Bytes> out =
        run(opContext(m_impl->key.get(), Op::Encrypt, RSA_NO_PADDING), EVP_PKEY_encrypt, padTo(in, size()));
    if (!out) return std::nullopt;
    return padTo(std::move(*out), size());
}

std::optional<Bytes> RsaKey::rawPrivate(const Bytes& in) const {
    // A decrypt with no padding is the raw private-exponent operation; a key without its private
    // half gives nullopt.
    if (!m_impl->priv || in.empty() || in.size() > size()) return std::nullopt;
    std::optional<Bytes> out =
        run(opContext(m_impl->key.get(), Op::Decrypt, RSA_NO_PADDING), EVP_PKEY_decrypt, padTo(in, size()));
    if (!out) return std::nullopt;
    return padTo(std::move(*out), size());
}

std::optional<Bytes> RsaKey::sign(HashAlg alg, const Bytes& digest) const {
    if (!m_impl->priv || digest.size() != digestLength(alg)) return std::nullopt;
    // The DigestInfo is built here, so OpenSSL adds only the PKCS#1 type-1 padding around it.
    return run(opContext(m_impl->key.get(), Op::Sign, RSA_PKCS1_PADDING), EVP_PKEY_sign, digestInfo(alg, digest));
}

bool RsaKey::verify(HashAlg alg, const Bytes& digest, const Bytes& signature) const {
    if (digest.size() != digestLength(alg)) return false;
    const PkeyCtx ctx = opContext(m_impl->key.get(), Op::Verify, RSA_PKCS1_PADDING);
    const Bytes tbs = digestInfo(alg, digest);
    // If the context could not be made, the answer is false without trying the signature.
    return ctx && EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), tbs.data(), tbs.size()) == 1;
}

std::optional<Bytes> RsaKey::encrypt(const Bytes& plain) const {
    // This works with a public key alone. Input too long for the padding makes run fail and return
    // nullopt.
    return run(opContext(m_impl->key.get(), Op::Encrypt, RSA_PKCS1_PADDING), EVP_PKEY_encrypt, plain);
}

std::optional<Bytes> RsaKey::decrypt(const Bytes& cipher) const {
    if (!m_impl->priv) return std::nullopt;
    return run(opContext(m_impl->key.get(), Op::Decrypt, RSA_PKCS1_PADDING), EVP_PKEY_decrypt, cipher);
}

}  // namespace skemu

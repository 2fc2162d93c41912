/*
 * Implements the byte helpers, hashing and SM4 work on OpenSSL's EVP and RAND calls. Hex text goes
 * through hex and toHex. Reader walks a command's data and fails with 6700 through fail when a
 * field runs past the end. Digest and Sm4Stream each keep their EVP context in a private Impl;
 * digest() and sm4() run one of them from start to finish in a single call, and sm4CbcMac builds
 * on sm4. Hash failures throw, while SM4 failures come back as an empty optional.
 */
#include "SkCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <stdexcept>

#include "OsslHandles.h"

namespace skemu {

using fpemu::ossl::CipherCtx;
using fpemu::ossl::MdCtx;

// Digits pair up with the first as the high nibble, and high is -1 while no digit is pending. For
// example, "80 5A" gives 0x80, 0x5A. "805" throws for the odd digit, and any character that is
// neither a hex digit nor white space throws too.
Bytes hex(std::string_view text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            throw std::invalid_argument("not a hex digit");
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

// The output is upper-case and unspaced, so {0x80, 0x0A} becomes "800A", which hex reads back.
std::string toHex(const Bytes& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

uint8_t Reader::u8() { return take(1)[0]; }
uint16_t Reader::u16() { return be16(take(2).data()); }
uint32_t Reader::u32() { return be32(take(4).data()); }

// A field longer than what is left throws StatusError 6700 before the position moves. With 3 bytes
// left, u32() fails and the Reader stays where it was.
Bytes Reader::take(size_t n) {
    if (n > left()) fail(0x6700);
    Bytes out(m_data.begin() + static_cast<long>(m_at), m_data.begin() + static_cast<long>(m_at + n));
    m_at += n;
    return out;
}

Bytes Reader::rest() { return take(left()); }

void Reader::end() const {
    if (left() != 0) fail(0x6700);
}

// A request for zero bytes skips RAND_bytes, and a failed RAND_bytes throws.
RandomSource systemRandom() {
    return [](uint8_t* out, size_t n) {
        if (n != 0 && RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("no random bytes");
    };
}

namespace {

const EVP_MD* mdOf(HashAlg alg) {
    switch (alg) {
    case HashAlg::Sm3:
        return EVP_sm3();
    case HashAlg::Sha1:
        return EVP_sha1();
    case HashAlg::Sha256:
        return EVP_sha256();
    }
    return nullptr;
}

const EVP_CIPHER* cipherOf(Sm4Mode mode) {
    switch (mode) {
    case Sm4Mode::Ecb:
        return EVP_sm4_ecb();
    case Sm4Mode::Cbc:
        return EVP_sm4_cbc();
    case Sm4Mode::Cfb:
        return EVP_sm4_cfb128();
    case Sm4Mode::Ofb:
        return EVP_sm4_ofb();
    }
    return nullptr;
}

}  // namespace

// SHA-1 is the only 20-byte digest here; SM3 and SHA-256 both give 32.
size_t digestLength(HashAlg alg) { return alg == HashAlg::Sha1 ? 20 : 32; }

struct Digest::Impl {
    MdCtx ctx{EVP_MD_CTX_new()};
};

Digest::Digest(HashAlg alg) : m_alg(alg), m_impl(std::make_unique<Impl>()) {
    if (!m_impl->ctx || EVP_DigestInit_ex(m_impl->ctx.get(), mdOf(alg), nullptr) != 1) {
        throw std::runtime_error("digest init");
    }
}
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const Bytes& data) {
    if (!data.empty() && EVP_DigestUpdate(m_impl->ctx.get(), data.data(), data.size()) != 1) {
        throw std::runtime_error("digest update");
    }
}

Bytes Digest::final() {
    // The buffer is sized for the largest EVP digest, then cut to the length OpenSSL reports.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    if (EVP_DigestFinal_ex(m_impl->ctx.get(), out.data(), &n) != 1) throw std::runtime_error("digest final");
    out.resize(n);
    return out;
}

Bytes digest(HashAlg alg, const Bytes& data) {
    Digest d(alg);
    d.update(data);
    return d.final();
}

Bytes sm3(const Bytes& data) { return digest(HashAlg::Sm3, data); }
Bytes sha1(const Bytes& data) { return digest(HashAlg::Sha1, data); }

struct Sm4Stream::Impl {
    CipherCtx ctx{EVP_CIPHER_CTX_new()};
    // This flag is set once any step fails and is never cleared, so every later update or final
    // returns nothing.
    bool broken = false;
};

Sm4Stream::Sm4Stream(Sm4Mode mode, bool encrypt, const Bytes& key, const Bytes& iv, bool padding)
    : m_impl(std::make_unique<Impl>()) {
    const bool needsIv = mode != Sm4Mode::Ecb;
    // A wrong key or IV length marks the stream broken instead of throwing. ECB passes no IV, so
    // its iv is not checked.
    if (!m_impl->ctx || key.size() != 16 || (needsIv && iv.size() != 16) ||
        EVP_CipherInit_ex(m_impl->ctx.get(), cipherOf(mode), nullptr, key.data(), needsIv ? iv.data() : nullptr,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(m_impl->ctx.get(), padding ? 1 : 0) != 1) {
        m_impl->broken = true;
    }
}
Sm4Stream::~Sm4Stream() = default;
Sm4Stream::Sm4Stream(Sm4Stream&&) noexcept = default;
Sm4Stream& Sm4Stream::operator=(Sm4Stream&&) noexcept = default;

std::optional<Bytes> Sm4Stream::update(const Bytes& in) {
    if (m_impl->broken) return std::nullopt;
    // There is room for the input plus one block, because EVP may release a block held back from
    // an earlier call together with this input.
    Bytes out(in.size() + 16);
    int n = 0;
    if (!in.empty() &&
        EVP_CipherUpdate(m_impl->ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1) {
        m_impl->broken = true;
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<Bytes> Sm4Stream::final() {
    if (m_impl->broken) return std::nullopt;
    // At most one block comes out of final.
    Bytes out(16);
    int n = 0;
    if (EVP_CipherFinal_ex(m_impl->ctx.get(), out.data(), &n) != 1) {
        m_impl->broken = true;
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<Bytes> sm4(Sm4Mode mode, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
                         bool padding) {
    Sm4Stream s(mode, encrypt, key, iv, padding);
    std::optional<Bytes> head = s.update(in);
    if (!head) return std::nullopt;
    std::optional<Bytes> tail = s.final();
    if (!tail) return std::nullopt;
    append(*head, *tail);
    return head;
}

// No padding is added, so the input must already be whole blocks. For example, 48 bytes give three
// cipher blocks, and the third is the MAC.
std::optional<Bytes> sm4CbcMac(const Bytes& key, const Bytes& iv, const Bytes& blocks) {
    if (blocks.empty() || blocks.size() % 16 != 0) return std::nullopt;
    std::optional<Bytes> c = sm4(Sm4Mode::Cbc, true, key, iv, blocks, false);
    if (!c) return std::nullopt;
    return Bytes(c->end() - 16, c->end());
}

bool sameBytes(const Bytes& a, const Bytes& b) {
    // The lengths are compared first, and only equal-length contents reach CRYPTO_memcmp.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void wipe(Bytes& b) {
    // The bytes are cleansed before clear(), so the old contents do not remain in the vector's
    // storage.
    if (!b.empty()) OPENSSL_cleanse(b.data(), b.size());
    b.clear();
}

}  // namespace skemu

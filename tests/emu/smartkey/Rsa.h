#pragma once
// RSA as the smart key computes it, on OpenSSL: key pairs of 1024 or 2048
// bits with the exponent 65537, the raw operations, PKCS#1 v1.5 signatures
// over a digest and PKCS#1 v1.5 encryption of session keys.
//
// A key travels as its parts, each big-endian: the modulus n, the public
// exponent e (4 bytes), the private exponent d, and the CRT values p, q, dp,
// dq, qinv of half the modulus length.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "SkBytes.h"
#include "SkCrypto.h"

namespace skemu {

struct RsaParts {
    Bytes n, e, d, p, q, dp, dq, qinv;
};

class RsaKey {
public:
    // A new pair; nothing for a length OpenSSL refuses.
    static std::optional<RsaKey> generate(unsigned bits);
    // A pair from its parts, or a public key from n and e alone. Nothing
    // when the parts do not make a key.
    static std::optional<RsaKey> fromParts(const RsaParts& parts);
    static std::optional<RsaKey> fromPublic(const Bytes& n, const Bytes& e);

    RsaKey(RsaKey&&) noexcept;
    RsaKey& operator=(RsaKey&&) noexcept;
    ~RsaKey();

    unsigned bits() const;
    size_t size() const { return bits() / 8; }
    bool hasPrivate() const;
    // Every part at its width (n and d of size(), e of 4, CRT values of
    // size() / 2); only n and e for a public key.
    RsaParts parts() const;
    // n || e, the key's public-key block.
    Bytes publicBlock() const;

    // x^e mod n and x^d mod n of a big-endian x below n of 1 to size()
    // bytes; the result in size() bytes.
    std::optional<Bytes> rawPublic(const Bytes& in) const;
    std::optional<Bytes> rawPrivate(const Bytes& in) const;
    // PKCS#1 v1.5 over a digest of the given algorithm.
    std::optional<Bytes> sign(HashAlg alg, const Bytes& digest) const;
    bool verify(HashAlg alg, const Bytes& digest, const Bytes& signature) const;
    std::optional<Bytes> encrypt(const Bytes& plain) const;
    std::optional<Bytes> decrypt(const Bytes& cipher) const;

private:
    struct Impl;
    explicit RsaKey(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace skemu

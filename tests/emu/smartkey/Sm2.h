#pragma once
// SM2 as the smart key computes it (GB/T 32918), over OpenSSL's curve and
// big-number arithmetic: key pairs, the identity value Z, signatures over a
// digest e, public-key encryption, and the key exchange (GB/T 32918.3). Every
// random scalar comes from the caller's source, so that tests can replay the
// published examples, which fix it.
//
// Keys and points are raw bytes: a private key is d in 32 bytes, a public
// key X || Y in 64. A ciphertext has the parts C1 (X || Y), C3 (the SM3 hash)
// and C2 (the masked message).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "SkBytes.h"
#include "SkCrypto.h"

namespace skemu {

class Sm2Curve {
public:
    // The curve of GB/T 32918.5 that every key uses.
    static const Sm2Curve& recommended();
    // Another curve y^2 = x^3 + ax + b over Fp of order n (the example curve
    // of the standard's worked examples). Parameters big-endian, 32 bytes.
    static std::unique_ptr<Sm2Curve> custom(const Bytes& p, const Bytes& a, const Bytes& b, const Bytes& gx,
                                            const Bytes& gy, const Bytes& n);
    // The 256-bit example curve of GB/T 32918's worked examples.
    static std::shared_ptr<const Sm2Curve> example();

    ~Sm2Curve();
    Sm2Curve(const Sm2Curve&) = delete;
    Sm2Curve& operator=(const Sm2Curve&) = delete;

    struct Impl;
    const Impl& impl() const { return *m_impl; }

private:
    explicit Sm2Curve(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

struct Sm2KeyPair {
    Bytes d;    // 32 bytes
    Bytes pub;  // X || Y, 64 bytes
};

struct Sm2Cipher {
    Bytes c1;  // X || Y of [k]G
    Bytes c3;  // SM3(x2 || M || y2)
    Bytes c2;  // M masked
};

// A scalar in [1, n - 1], drawn from the source (again until one fits).
Bytes sm2Scalar(const Sm2Curve& curve, const RandomSource& random);
std::optional<Sm2KeyPair> sm2KeyPair(const Sm2Curve& curve, const RandomSource& random);
// [d]G, or nothing for a d outside [1, n - 1].
std::optional<Bytes> sm2PublicKey(const Sm2Curve& curve, const Bytes& d);
bool sm2OnCurve(const Sm2Curve& curve, const Bytes& pub);

// Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA).
Bytes sm2Z(const Sm2Curve& curve, const Bytes& id, const Bytes& pub);
// The key derivation function of the standard.
Bytes sm2Kdf(const Bytes& z, size_t length);

// r || s over the 32-byte digest e.
std::optional<Bytes> sm2Sign(const Sm2Curve& curve, const Bytes& d, const Bytes& e, const RandomSource& random);
bool sm2Verify(const Sm2Curve& curve, const Bytes& pub, const Bytes& e, const Bytes& rs);

std::optional<Sm2Cipher> sm2Encrypt(const Sm2Curve& curve, const Bytes& pub, const Bytes& message,
                                    const RandomSource& random);
// Nothing when C1 is not on the curve or the hash C3 does not match.
std::optional<Bytes> sm2Decrypt(const Sm2Curve& curve, const Bytes& d, const Sm2Cipher& cipher);

// One side of the key exchange. The initiator (sponsor) and the responder
// each hold a long-term pair and a temporary pair (r, R); zInitiator and
// zResponder are the two identities' Z values, in that order on both sides.
// Nothing when a peer point is not on the curve or the shared point is
// infinity.
struct Sm2ExchangeSide {
    bool initiator = true;
    Bytes d;       // own long-term private key
    Bytes r;       // own temporary private key
    Bytes tmpPub;  // own temporary public key R
};
std::optional<Bytes> sm2Exchange(const Sm2Curve& curve, const Sm2ExchangeSide& own, const Bytes& peerPub,
                                 const Bytes& peerTmpPub, const Bytes& zInitiator, const Bytes& zResponder,
                                 size_t keyLength);

}  // namespace skemu

/*
 * Performs SM2 on OpenSSL big numbers and curve points: key pairs, the Z value, the SM3 KDF,
 * signing and verifying over a given e, encryption into C1, C2, C3, and key exchange. Each curve's
 * group, coefficients, a copy of the order and its a || b || xG || yG bytes sit in an Impl that
 * the curve operations read through impl(). Scalars and coordinates are big-endian 32-byte fields,
 * and a point is X || Y. Out-of-range scalars and off-curve points give an empty result, while a
 * failing allocation or conversion throws.
 */
#include "Sm2.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <stdexcept>

#include "OsslHandles.h"

namespace skemu {

using fpemu::ossl::Bignum;
using fpemu::ossl::BnCtx;
using fpemu::ossl::EcGroup;
using fpemu::ossl::EcPoint;

// fill() builds this once and it is only read afterwards; ab is precomputed because every Z value
// hashes it.
struct Sm2Curve::Impl {
    EcGroup group;
    Bignum p{BN_new()};
    Bignum a{BN_new()};
    Bignum b{BN_new()};
    Bignum n;  // a copy of the group's order
    Bytes ab;  // a || b || xG || yG, for Z
};

namespace {

constexpr size_t kField = 32;

Bignum bn(const Bytes& bytes) {
    Bignum v(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    if (!v) throw std::runtime_error("BN_bin2bn");
    return v;
}

Bignum fresh() {
    Bignum v(BN_new());
    if (!v) throw std::runtime_error("BN_new");
    return v;
}

// Left-pads with zeros to 32 bytes, so a small value keeps its width. A value longer than 32 bytes
// makes BN_bn2binpad fail, and this throws.
Bytes bytes32(const BIGNUM* v) {
    Bytes out(kField);
    if (BN_bn2binpad(v, out.data(), static_cast<int>(out.size())) < 0) throw std::runtime_error("BN_bn2binpad");
    return out;
}

BnCtx context() {
    BnCtx ctx(BN_CTX_new());
    if (!ctx) throw std::runtime_error("BN_CTX_new");
    return ctx;
}

EcPoint newPoint(const Sm2Curve::Impl& c) {
    EcPoint p(EC_POINT_new(c.group.get()));
    if (!p) throw std::runtime_error("EC_POINT_new");
    return p;
}

// The point X || Y, or nothing when it is not on the curve.
std::optional<EcPoint> pointOf(const Sm2Curve::Impl& c, const Bytes& xy, BN_CTX* ctx) {
    if (xy.size() != 2 * kField) return std::nullopt;
    Bignum x = bn(Bytes(xy.begin(), xy.begin() + kField));
    Bignum y = bn(Bytes(xy.begin() + kField, xy.end()));
    EcPoint p = newPoint(c);
    // Both a rejected coordinate pair and an off-curve point give nothing rather than a throw.
    if (EC_POINT_set_affine_coordinates(c.group.get(), p.get(), x.get(), y.get(), ctx) != 1) return std::nullopt;
    if (EC_POINT_is_on_curve(c.group.get(), p.get(), ctx) != 1) return std::nullopt;
    return p;
}

Bytes xyOf(const Sm2Curve::Impl& c, const EC_POINT* p, BN_CTX* ctx) {
    Bignum x = fresh();
    Bignum y = fresh();
    if (EC_POINT_get_affine_coordinates(c.group.get(), p, x.get(), y.get(), ctx) != 1) {
        throw std::runtime_error("EC_POINT_get_affine_coordinates");
    }
    Bytes out = bytes32(x.get());
    append(out, bytes32(y.get()));
    return out;
}

// [k]G + [m]P (either term may be left out).
EcPoint mul(const Sm2Curve::Impl& c, const BIGNUM* k, const EC_POINT* p, const BIGNUM* m, BN_CTX* ctx) {
    EcPoint out = newPoint(c);
    // A null k, or a null p with a null m, leaves that term out; this forms [k]G alone and [m]P
    // alone.
    if (EC_POINT_mul(c.group.get(), out.get(), k, p, m, ctx) != 1) throw std::runtime_error("EC_POINT_mul");
    return out;
}

// A scalar must lie in 1 to n - 1; zero, negative values and values of n or above are refused.
bool inRange(const Sm2Curve::Impl& c, const BIGNUM* v) { return !BN_is_zero(v) && !BN_is_negative(v) && BN_cmp(v, c.n.get()) < 0; }

bool allZero(const Bytes& b) {
    uint8_t acc = 0;
    for (uint8_t v : b) acc |= v;
    return acc == 0;
}

// The group is moved in, so the Impl owns it. p, a, b, a copy of the order and the generator's
// coordinates are read out of it.
Sm2Curve::Impl fill(EcGroup group) {
    Sm2Curve::Impl c;
    c.group = std::move(group);
    BnCtx ctx = context();
    if (!c.p || !c.a || !c.b ||
        EC_GROUP_get_curve(c.group.get(), c.p.get(), c.a.get(), c.b.get(), ctx.get()) != 1) {
        throw std::runtime_error("EC_GROUP_get_curve");
    }
    c.n.reset(BN_dup(EC_GROUP_get0_order(c.group.get())));
    if (!c.n) throw std::runtime_error("BN_dup");
    c.ab = bytes32(c.a.get());
    append(c.ab, bytes32(c.b.get()));
    append(c.ab, xyOf(c, EC_GROUP_get0_generator(c.group.get()), ctx.get()));
    return c;
}

}  // namespace

Sm2Curve::Sm2Curve(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Sm2Curve::~Sm2Curve() = default;

// Built on the first call and returned by reference on every later call.
const Sm2Curve& Sm2Curve::recommended() {
    static const Sm2Curve* curve = [] {
        EcGroup group(EC_GROUP_new_by_curve_name(NID_sm2));
        if (!group) throw std::runtime_error("no SM2 curve");
        return new Sm2Curve(std::make_unique<Impl>(fill(std::move(group))));
    }();
    return *curve;
}

// Built once from the fixed parameters below and shared; custom throws if they do not form a curve
// with a generator.
std::shared_ptr<const Sm2Curve> Sm2Curve::example() {
    static const std::shared_ptr<const Sm2Curve> curve =
        custom(hex("8542D69E 4C044F18 E8B92435 BF6FF7DE 45728391 5C45517D 722EDB8B 08F1DFC3"),
               hex("787968B4 FA32C3FD 2417842E 73BBFEFF 2F3C848B 6831D7E0 EC65228B 3937E498"),
               hex("63E4C6D3 B23B0C84 9CF84241 484BFE48 F61D59A5 B16BA06E 6E12D1DA 27C5249A"),
               hex("421DEBD6 1B62EAB6 746434EB C3CC315E 32220B3B ADD50BDC 4C4E6C14 7FEDD43D"),
               hex("0680512B CBB42C07 D47349D2 153B70C4 E5D7FDFC BFA36EA1 A85841B9 E46E09A2"),
               hex("8542D69E 4C044F18 E8B92435 BF6FF7DD 29772063 0485628D 5AE74EE7 C32E79B7"));
    return curve;
}

// Makes a prime-field curve from big-endian parameters with cofactor one. It throws when OpenSSL
// refuses the curve or the generator.
std::unique_ptr<Sm2Curve> Sm2Curve::custom(const Bytes& p, const Bytes& a, const Bytes& b, const Bytes& gx,
                                           const Bytes& gy, const Bytes& n) {
    BnCtx ctx = context();
    Bignum bp = bn(p), ba = bn(a), bb = bn(b), bx = bn(gx), by = bn(gy), bnn = bn(n);
    EcGroup group(EC_GROUP_new_curve_GFp(bp.get(), ba.get(), bb.get(), ctx.get()));
    if (!group) throw std::runtime_error("EC_GROUP_new_curve_GFp");
    EcPoint g(EC_POINT_new(group.get()));
    Bignum one = bn({1});
    if (!g || EC_POINT_set_affine_coordinates(group.get(), g.get(), bx.get(), by.get(), ctx.get()) != 1 ||
        EC_GROUP_set_generator(group.get(), g.get(), bnn.get(), one.get()) != 1) {
        throw std::runtime_error("EC_GROUP_set_generator");
    }
    return std::unique_ptr<Sm2Curve>(new Sm2Curve(std::make_unique<Impl>(fill(std::move(group)))));
}

// Uses rejection sampling: it draws 32 random bytes up to 64 times and returns the first draw in 1
// to n - 1, throwing if none qualifies.
Bytes sm2Scalar(const Sm2Curve& curve, const RandomSource& random) {
    const Sm2Curve::Impl& c = curve.impl();
    for (int attempt = 0; attempt < 64; ++attempt) {
        Bytes k(kField);
        random(k.data(), k.size());
        Bignum v = bn(k);
        if (inRange(c, v.get())) return k;
    }
    throw std::runtime_error("no scalar in range");
}

std::optional<Bytes> sm2PublicKey(const Sm2Curve& curve, const Bytes& d) {
    const Sm2Curve::Impl& c = curve.impl();
    Bignum v = bn(d);
    if (!inRange(c, v.get())) return std::nullopt;
    BnCtx ctx = context();
    EcPoint p = mul(c, v.get(), nullptr, nullptr, ctx.get());
    return xyOf(c, p.get(), ctx.get());
}

std::optional<Sm2KeyPair> sm2KeyPair(const Sm2Curve& curve, const RandomSource& random) {
    Sm2KeyPair pair;
    pair.d = sm2Scalar(curve, random);
    std::optional<Bytes> pub = sm2PublicKey(curve, pair.d);
    if (!pub) return std::nullopt;
    pair.pub = std::move(*pub);
    return pair;
}

bool sm2OnCurve(const Sm2Curve& curve, const Bytes& pub) {
    BnCtx ctx = context();
    return pointOf(curve.impl(), pub, ctx.get()).has_value();
}

Bytes sm2Z(const Sm2Curve& curve, const Bytes& id, const Bytes& pub) {
    // The id's bit length is written as two bytes, so a 16-byte id gives 128, written 00 80.
    // putBe16 keeps only the low 16 bits.
    const size_t bits = id.size() * 8;
    Bytes in;
    putBe16(in, static_cast<uint32_t>(bits));
    append(in, id);
    append(in, curve.impl().ab);
    append(in, pub);
    return sm3(in);
}

// Hashes z || counter with a 32-bit big-endian counter starting at 1, 32 bytes per round, then
// cuts to length. A length of 40 takes counters 1 and 2 and keeps 40 of the 64 bytes. A length of
// 0 runs no round and gives an empty result.
Bytes sm2Kdf(const Bytes& z, size_t length) {
    Bytes out;
    for (uint32_t counter = 1; out.size() < length; ++counter) {
        Bytes in = z;
        putBe32(in, counter);
        append(out, sm3(in));
    }
    out.resize(length);
    return out;
}

std::optional<Bytes> sm2Sign(const Sm2Curve& curve, const Bytes& d, const Bytes& e, const RandomSource& random) {
    const Sm2Curve::Impl& c = curve.impl();
    BnCtx ctx = context();
    Bignum dv = bn(d);
    if (!inRange(c, dv.get())) return std::nullopt;
    // e is read as a big-endian number and is reduced mod n only by the modular addition below.
    Bignum ev = bn(e);
    Bignum one = bn({1});
    Bignum dInv = fresh();  // (1 + d)^-1
    // Fails when 1 + d is 0 mod n, that is d = n - 1, which has no inverse.
    if (BN_mod_add(dInv.get(), dv.get(), one.get(), c.n.get(), ctx.get()) != 1 ||
        BN_mod_inverse(dInv.get(), dInv.get(), c.n.get(), ctx.get()) == nullptr) {
        return std::nullopt;
    }
    // Each attempt draws a fresh k. A k that yields r = 0, r + k = n or s = 0 is dropped and
    // another is tried, up to 64 times before giving up.
    for (int attempt = 0; attempt < 64; ++attempt) {
        Bignum k = bn(sm2Scalar(curve, random));
        EcPoint kg = mul(c, k.get(), nullptr, nullptr, ctx.get());
        Bignum x1 = fresh();
        if (EC_POINT_get_affine_coordinates(c.group.get(), kg.get(), x1.get(), nullptr, ctx.get()) != 1) {
            return std::nullopt;
        }
        Bignum r = fresh();
        if (BN_mod_add(r.get(), ev.get(), x1.get(), c.n.get(), ctx.get()) != 1) return std::nullopt;
        Bignum rk = fresh();
        if (BN_add(rk.get(), r.get(), k.get()) != 1) return std::nullopt;
        if (BN_is_zero(r.get()) || BN_cmp(rk.get(), c.n.get()) == 0) continue;
        Bignum s = fresh();  // (1 + d)^-1 (k - r d)
        if (BN_mod_mul(s.get(), r.get(), dv.get(), c.n.get(), ctx.get()) != 1 ||
            BN_mod_sub(s.get(), k.get(), s.get(), c.n.get(), ctx.get()) != 1 ||
            BN_mod_mul(s.get(), s.get(), dInv.get(), c.n.get(), ctx.get()) != 1) {
            return std::nullopt;
        }
        if (BN_is_zero(s.get())) continue;
        Bytes rs = bytes32(r.get());
        append(rs, bytes32(s.get()));
        return rs;
    }
    return std::nullopt;
}

bool sm2Verify(const Sm2Curve& curve, const Bytes& pub, const Bytes& e, const Bytes& rs) {
    const Sm2Curve::Impl& c = curve.impl();
    // The signature must be exactly 64 bytes and the public key a point on the curve.
    if (rs.size() != 2 * kField) return false;
    BnCtx ctx = context();
    std::optional<EcPoint> pa = pointOf(c, pub, ctx.get());
    if (!pa) return false;
    Bignum r = bn(Bytes(rs.begin(), rs.begin() + kField));
    Bignum s = bn(Bytes(rs.begin() + kField, rs.end()));
    if (!inRange(c, r.get()) || !inRange(c, s.get())) return false;
    Bignum t = fresh();
    // t = (r + s) mod n, and t = 0 rejects the signature.
    if (BN_mod_add(t.get(), r.get(), s.get(), c.n.get(), ctx.get()) != 1 || BN_is_zero(t.get())) return false;
    // Computes [s]G + [t]PA in one call; the point at infinity has no x, so it rejects.
    EcPoint sum = mul(c, s.get(), pa->get(), t.get(), ctx.get());
    if (EC_POINT_is_at_infinity(c.group.get(), sum.get()) == 1) return false;
    Bignum x1 = fresh();
    if (EC_POINT_get_affine_coordinates(c.group.get(), sum.get(), x1.get(), nullptr, ctx.get()) != 1) return false;
    Bignum ev = bn(e);
    Bignum big = fresh();
    if (BN_mod_add(big.get(), ev.get(), x1.get(), c.n.get(), ctx.get()) != 1) return false;
    // Accepts only when (e + x1) mod n equals r.
    return BN_cmp(big.get(), r.get()) == 0;
}

std::optional<Sm2Cipher> sm2Encrypt(const Sm2Curve& curve, const Bytes& pub, const Bytes& message,
                                    const RandomSource& random) {
    const Sm2Curve::Impl& c = curve.impl();
    // An empty message is refused at once, because its empty KDF output would count as all zeros
    // on every attempt.
    if (message.empty()) return std::nullopt;
    BnCtx ctx = context();
    std::optional<EcPoint> pb = pointOf(c, pub, ctx.get());
    if (!pb) return std::nullopt;
    for (int attempt = 0; attempt < 64; ++attempt) {
        Bignum k = bn(sm2Scalar(curve, random));
        EcPoint c1 = mul(c, k.get(), nullptr, nullptr, ctx.get());
        // C1 = [k]G and the shared point [k]PB come from the same k.
        EcPoint shared = mul(c, nullptr, pb->get(), k.get(), ctx.get());
        if (EC_POINT_is_at_infinity(c.group.get(), shared.get()) == 1) return std::nullopt;
        const Bytes xy2 = xyOf(c, shared.get(), ctx.get());
        Bytes t = sm2Kdf(xy2, message.size());
        // An all-zero key stream would leave C2 equal to the message, so a new k is drawn.
        if (allZero(t)) continue;
        Sm2Cipher out;
        out.c1 = xyOf(c, c1.get(), ctx.get());
        out.c2 = message;
        for (size_t i = 0; i < t.size(); ++i) out.c2[i] ^= t[i];
        // C3 = SM3(x2 || M || y2), hashed over the plain message.
        Bytes h(xy2.begin(), xy2.begin() + kField);
        append(h, message);
        h.insert(h.end(), xy2.begin() + kField, xy2.end());
        out.c3 = sm3(h);
        return out;
    }
    return std::nullopt;
}

std::optional<Bytes> sm2Decrypt(const Sm2Curve& curve, const Bytes& d, const Sm2Cipher& cipher) {
    const Sm2Curve::Impl& c = curve.impl();
    // C3 must be a full 32-byte SM3 value and C2 must be nonempty; C1 is checked below as a point
    // on the curve.
    if (cipher.c2.empty() || cipher.c3.size() != kField) return std::nullopt;
    BnCtx ctx = context();
    Bignum dv = bn(d);
    if (!inRange(c, dv.get())) return std::nullopt;
    std::optional<EcPoint> c1 = pointOf(c, cipher.c1, ctx.get());
    if (!c1) return std::nullopt;
    // [d]C1 equals the sender's [k]PB, so the same x2 || y2 and key stream come out.
    EcPoint shared = mul(c, nullptr, c1->get(), dv.get(), ctx.get());
    if (EC_POINT_is_at_infinity(c.group.get(), shared.get()) == 1) return std::nullopt;
    const Bytes xy2 = xyOf(c, shared.get(), ctx.get());
    Bytes t = sm2Kdf(xy2, cipher.c2.size());
    if (allZero(t)) return std::nullopt;
    Bytes m = cipher.c2;
    for (size_t i = 0; i < t.size(); ++i) m[i] ^= t[i];
    Bytes h(xy2.begin(), xy2.begin() + kField);
    append(h, m);
    h.insert(h.end(), xy2.begin() + kField, xy2.end());
    // The recovered message is wiped and withheld when C3 does not match, so a wrong key or
    // changed cipher text gives nothing.
    if (!sameBytes(sm3(h), cipher.c3)) {
        wipe(m);
        return std::nullopt;
    }
    return m;
}

namespace {

// x' = 2^w + (x mod 2^w) of a point X || Y, w = ceil(bits(n) / 2) - 1.
Bignum reducedX(const Sm2Curve::Impl& c, const Bytes& xy) {
    // For a 256-bit order, w = (256 + 1) / 2 - 1 = 127, so x' keeps the low 127 bits of x and sets
    // bit 127.
    const int w = (BN_num_bits(c.n.get()) + 1) / 2 - 1;
    Bignum x = bn(Bytes(xy.begin(), xy.begin() + kField));
    if (BN_mask_bits(x.get(), w) != 1 && BN_num_bits(x.get()) > w) throw std::runtime_error("BN_mask_bits");
    if (BN_set_bit(x.get(), w) != 1) throw std::runtime_error("BN_set_bit");
    return x;
}

}  // namespace

// zInitiator always goes before zResponder in the KDF input, whichever side own is, so both sides
// derive the same bytes from the same shared point.
std::optional<Bytes> sm2Exchange(const Sm2Curve& curve, const Sm2ExchangeSide& own, const Bytes& peerPub,
                                 const Bytes& peerTmpPub, const Bytes& zInitiator, const Bytes& zResponder,
                                 size_t keyLength) {
    const Sm2Curve::Impl& c = curve.impl();
    BnCtx ctx = context();
    std::optional<EcPoint> p = pointOf(c, peerPub, ctx.get());
    std::optional<EcPoint> rp = pointOf(c, peerTmpPub, ctx.get());
    // Both peer points must be on the curve and own.tmpPub must be 64 bytes; own.tmpPub itself is
    // not checked against the curve.
    if (!p || !rp || own.tmpPub.size() != 2 * kField) return std::nullopt;
    Bignum d = bn(own.d);
    Bignum r = bn(own.r);
    if (!inRange(c, d.get()) || !inRange(c, r.get())) return std::nullopt;
    // t = (d + x'own r) mod n
    Bignum t = fresh();
    Bignum xOwn = reducedX(c, own.tmpPub);
    if (BN_mod_mul(t.get(), xOwn.get(), r.get(), c.n.get(), ctx.get()) != 1 ||
        BN_mod_add(t.get(), t.get(), d.get(), c.n.get(), ctx.get()) != 1) {
        return std::nullopt;
    }
    // [t](P + [x'peer] R)
    Bignum xPeer = reducedX(c, peerTmpPub);
    EcPoint sum = mul(c, nullptr, rp->get(), xPeer.get(), ctx.get());
    if (EC_POINT_add(c.group.get(), sum.get(), sum.get(), p->get(), ctx.get()) != 1) return std::nullopt;
    EcPoint shared = mul(c, nullptr, sum.get(), t.get(), ctx.get());
    if (EC_POINT_is_at_infinity(c.group.get(), shared.get()) == 1) return std::nullopt;
    Bytes in = xyOf(c, shared.get(), ctx.get());
    append(in, zInitiator);
    append(in, zResponder);
    Bytes key = sm2Kdf(in, keyLength);
    // The shared coordinates and both Z values are wiped once the key is derived, so only the key
    // is returned.
    wipe(in);
    return key;
}

}  // namespace skemu

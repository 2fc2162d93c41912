// RSA on the key: key pairs of 1024 and 2048 bits made for the host or kept
// in containers, enveloped imports, PKCS#1 v1.5 signatures and session-key
// wrapping, and the raw operations with keys the host sends along.
#include "CardEngine.h"

namespace skemu {

namespace {

constexpr size_t kSessionKey = 16;

unsigned checkRsaBits(uint32_t bits) {
    if (bits != 1024 && bits != 2048) fail(sw::NOT_SUPPORTED);
    return bits;
}

// The key material: n, e (4 bytes), d, then p, q, dp, dq and qinv of half
// the modulus length.
RsaParts readMaterial(Reader& r, unsigned bits) {
    const size_t n = bits / 8, h = bits / 16;
    RsaParts p;
    p.n = r.take(n);
    p.e = r.take(4);
    p.d = r.take(n);
    p.p = r.take(h);
    p.q = r.take(h);
    p.dp = r.take(h);
    p.dq = r.take(h);
    p.qinv = r.take(h);
    return p;
}

Bytes materialOf(const RsaKey& key) {
    const RsaParts p = key.parts();
    Bytes out;
    for (const Bytes* part : {&p.n, &p.e, &p.d, &p.p, &p.q, &p.dp, &p.dq, &p.qinv}) append(out, *part);
    return out;
}

// A public key as commands carry it: the 32-bit bit length, n, e.
RsaKey readPublic(Reader& r) {
    const unsigned bits = checkRsaBits(r.u32());
    const Bytes n = r.take(bits / 8);
    const Bytes e = r.take(4);
    std::optional<RsaKey> key = RsaKey::fromPublic(n, e);
    if (!key || key->bits() != bits) fail(sw::WRONG_DATA);
    return std::move(*key);
}

RsaKey generated(unsigned bits) {
    std::optional<RsaKey> key = RsaKey::generate(bits);
    if (!key) fail(0x6400);
    return std::move(*key);
}

// P1 1: the data is a digest of P2's algorithm; P1 2: the key hashes the
// data first.
Bytes digestFor(const Command& c, const Bytes& data, HashAlg& alg) {
    if (c.p1 != 1 && c.p1 != 2) fail(sw::WRONG_P1P2);
    std::optional<HashAlg> h = hashOfCode(c.p2);
    if (!h) fail(0x6A9D);
    alg = *h;
    if (c.p1 == 2) return digest(alg, data);
    if (data.size() != digestLength(alg)) fail(sw::WRONG_DATA);
    return data;
}

}  // namespace

Reply SmartKeyCard::Engine::genExtRsaKey(const Command& c) {
    Reader r(c.data);
    const unsigned bits = checkRsaBits(r.u16());
    r.end();
    return {materialOf(generated(bits))};
}

Reply SmartKeyCard::Engine::genRsaKeyPair(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    const uint16_t bits = r.u16();
    r.end();
    needUser(app);
    checkRsaBits(bits);
    if (x.eccSign || x.eccEnc) fail(sw::CONDITIONS);
    x.rsaSign = generated(bits);
    return {x.rsaSign->publicBlock()};
}

// An enveloped encryption key pair: a symmetric key wrapped with PKCS#1
// v1.5 under the container's signing key, the key-pair parameter (the
// pair's bit length), and the pair's key material enciphered with SM4-ECB
// under the symmetric key (zero bytes may fill the last block).
Reply SmartKeyCard::Engine::importRsaKeyPair(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    const uint32_t symAlg = r.u32();
    const Bytes wrapped = r.take(r.u32());
    const uint32_t bits = r.u32();
    const Bytes encrypted = r.take(r.u32());
    r.end();
    needUser(app);
    if (!x.rsaSign) fail(sw::KEY_PAIR_NOT_FOUND);
    checkSymmetricAlg(symAlg);
    if (symAlg != 0x401) fail(sw::NOT_SUPPORTED);
    if (bits != 1024 && bits != 2048) fail(sw::WRONG_DATA);
    std::optional<Bytes> key = x.rsaSign->decrypt(wrapped);
    if (!key) fail(sw::ASYM_DECRYPT);
    if (key->size() != kSessionKey) fail(sw::WRONG_DATA);
    std::optional<Bytes> plain = sm4(Sm4Mode::Ecb, false, *key, {}, encrypted, false);
    wipe(*key);
    if (!plain) fail(sw::WRONG_DATA);
    Reader pr(*plain);
    const RsaParts parts = readMaterial(pr, bits);
    wipe(*plain);
    std::optional<RsaKey> pair = RsaKey::fromParts(parts);
    if (!pair) fail(sw::WRONG_DATA);
    x.rsaEnc = std::move(*pair);
    return {};
}

Reply SmartKeyCard::Engine::rsaSignData(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    const Bytes data = r.rest();
    HashAlg alg;
    const Bytes d = digestFor(c, data, alg);
    needUser(app);
    if (!x.rsaSign) fail(sw::KEY_PAIR_NOT_FOUND);
    std::optional<Bytes> signature = x.rsaSign->sign(alg, d);
    if (!signature) fail(0x6A9C);
    return {*signature};
}

Reply SmartKeyCard::Engine::rsaVerify(const Command& c) {
    Reader r(c.data);
    const RsaKey key = readPublic(r);
    const Bytes data = r.take(r.u32());
    const Bytes signature = r.take(r.u16());
    r.end();
    HashAlg alg;
    const Bytes d = digestFor(c, data, alg);
    if (signature.size() != key.size()) fail(sw::WRONG_LENGTH);
    if (!key.verify(alg, d, signature)) fail(sw::VERIFY_FAILED);
    return {};
}

Reply SmartKeyCard::Engine::rsaExportSessionKey(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    const uint32_t alg = r.u32();
    const RsaKey pub = readPublic(r);
    r.end();
    checkSymmetricAlg(alg);
    Bytes key = randomBytes(kSessionKey);
    std::optional<Bytes> wrapped = pub.encrypt(key);
    if (!wrapped) fail(0x6A9A);
    Bytes out;
    putBe16(out, addSessionKey(app.handle, con, alg, std::move(key)).id);
    append(out, *wrapped);
    return {out};
}

Reply SmartKeyCard::Engine::rsaExportSessionKeyEx(const Command& c) {
    Reader r(c.data);
    const uint16_t app = r.u16();
    const uint16_t con = r.u16();
    const SessionKey& k = sessionKey(app, con, r.u16());
    const RsaKey pub = readPublic(r);
    r.end();
    std::optional<Bytes> wrapped = pub.encrypt(k.key);
    if (!wrapped) fail(0x6A9A);
    return {*wrapped};
}

Reply SmartKeyCard::Engine::extRsaPublic(const Command& c) {
    Reader r(c.data);
    const RsaKey key = readPublic(r);
    const Bytes in = r.take(r.u32());
    r.end();
    std::optional<Bytes> out = key.rawPublic(in);
    if (!out) fail(sw::WRONG_DATA);
    return {*out};
}

Reply SmartKeyCard::Engine::extRsaPrivate(const Command& c) {
    Reader r(c.data);
    const unsigned bits = checkRsaBits(r.u32());
    const RsaParts parts = readMaterial(r, bits);
    const Bytes in = r.take(r.u32());
    r.end();
    std::optional<RsaKey> key = RsaKey::fromParts(parts);
    if (!key) fail(sw::WRONG_DATA);
    std::optional<Bytes> out = key->rawPrivate(in);
    if (!out) fail(sw::WRONG_DATA);
    return {*out};
}

}  // namespace skemu

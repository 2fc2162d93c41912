// SM2 on the key: key pairs in containers, signatures, encryption with keys
// the host sends along, session keys exported under SM2, the key agreement
// and the export of public keys.
#include "CardEngine.h"

namespace skemu {

namespace {

constexpr uint32_t kBits = 256;
constexpr size_t kPoint = 64;
constexpr size_t kScalar = 32;
constexpr size_t kSessionKey = 16;

void checkBits(uint32_t bits) {
    if (bits != kBits) fail(sw::NOT_SUPPORTED);
}

// An SM2 public key as commands carry it: 32-bit bit length, X || Y.
Bytes readPublic(const Sm2Curve& curve, Reader& r) {
    checkBits(r.u32());
    Bytes pub = r.take(kPoint);
    if (!sm2OnCurve(curve, pub)) fail(sw::WRONG_DATA);
    return pub;
}

// A private key as the host sends it: the 32-byte scalar, or the same right
// aligned in a 64-byte field.
Bytes privateOf(const Bytes& field) {
    if (field.size() == 2 * kScalar) {
        for (size_t i = 0; i < kScalar; ++i) {
            if (field[i] != 0) fail(sw::WRONG_DATA);
        }
        return Bytes(field.begin() + kScalar, field.end());
    }
    if (field.size() != kScalar) fail(sw::WRONG_DATA);
    return field;
}

// Splits "private key, then a field whose 32-bit length stands `lengthAt`
// bytes after the key" where the key may be 32 or 64 bytes long.
size_t privateLength(const Bytes& rest, size_t lengthAt, size_t fixedAfter) {
    for (size_t n : {kScalar, 2 * kScalar}) {
        if (rest.size() < n + lengthAt + 4) continue;
        const uint64_t declared = be32(rest.data() + n + lengthAt);
        if (n + fixedAfter + declared == rest.size()) return n;
    }
    fail(sw::WRONG_LENGTH);
}

Bytes signWith(const Sm2Curve& curve, const EccPair& pair, const Bytes& e, const RandomSource& random) {
    std::optional<Bytes> rs = sm2Sign(curve, pair.d, e, random);
    if (!rs) fail(0x6A9C);
    return *rs;
}

Sm2Cipher encryptTo(const Sm2Curve& curve, const Bytes& pub, const Bytes& message, const RandomSource& random) {
    std::optional<Sm2Cipher> c = sm2Encrypt(curve, pub, message, random);
    if (!c) fail(0x6A9A);
    return *c;
}

// The key both sides of an agreement arrive at, kept under a new handle.
uint16_t agreedKey(SmartKeyCard::Engine& e, const OpenApp& app, uint16_t con, uint32_t alg,
                   const Sm2ExchangeSide& side, const Bytes& peerPub, const Bytes& peerTmp, const Bytes& zSponsor,
                   const Bytes& zResponder) {
    std::optional<Bytes> key = sm2Exchange(e.curve(), side, peerPub, peerTmp, zSponsor, zResponder, kSessionKey);
    if (!key) fail(sw::AGREEMENT);
    return e.addSessionKey(app.handle, con, alg, std::move(*key)).id;
}

// bits, a temporary public key, and a 32-bit handle after it.
Reply agreementReply(const Bytes& tmpPub, uint32_t handle) {
    Bytes out;
    putBe32(out, kBits);
    append(out, tmpPub);
    putBe32(out, handle);
    return {out};
}

Bytes replyOf(const Bytes& first, const Bytes& then) {
    Bytes out = first;
    append(out, then);
    return out;
}

}  // namespace

Sm2Cipher readEccCipher(Reader& r) {
    Sm2Cipher c;
    c.c1 = r.take(kPoint);
    c.c3 = r.take(32);
    c.c2 = r.take(r.u32());
    return c;
}

Bytes eccCipherReply(const Sm2Cipher& c) {
    Bytes out;
    putBe32(out, kBits);
    append(out, c.c1);
    append(out, c.c3);
    putBe32(out, static_cast<uint32_t>(c.c2.size()));
    append(out, c.c2);
    return out;
}

Reply SmartKeyCard::Engine::genEccKeyPair(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    const uint32_t bits = r.u32();
    r.end();
    needUser(app);
    checkBits(bits);
    if (x.rsaSign || x.rsaEnc) fail(sw::CONDITIONS);
    std::optional<Sm2KeyPair> pair = sm2KeyPair(curve(), random);
    if (!pair) fail(0x6400);
    x.eccSign = EccPair{pair->d, pair->pub};
    return {pair->pub};
}

// An enveloped encryption key pair: a symmetric key wrapped with SM2 under
// the container's signing key, the public key, and the private key
// enciphered with that symmetric key (SM4-ECB, 32 bytes or right aligned in
// 64).
Reply SmartKeyCard::Engine::importEccKeyPair(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    r.u32();  // version
    const uint32_t symAlg = r.u32();
    checkBits(r.u32());
    const Sm2Cipher wrapped = readEccCipher(r);
    const Bytes pub = readPublic(curve(), r);
    const Bytes encrypted = r.take(r.u32());
    r.end();
    needUser(app);
    if (!x.eccSign) fail(sw::KEY_PAIR_NOT_FOUND);
    checkSymmetricAlg(symAlg);
    if (symAlg != 0x401) fail(sw::NOT_SUPPORTED);
    std::optional<Bytes> key = sm2Decrypt(curve(), x.eccSign->d, wrapped);
    if (!key) fail(sw::ASYM_DECRYPT);
    if (key->size() != kSessionKey) fail(sw::WRONG_DATA);
    std::optional<Bytes> plain = sm4(Sm4Mode::Ecb, false, *key, {}, encrypted, false);
    wipe(*key);
    if (!plain) fail(sw::WRONG_DATA);
    Bytes d = privateOf(*plain);
    wipe(*plain);
    std::optional<Bytes> derived = sm2PublicKey(curve(), d);
    if (!derived || *derived != pub) fail(sw::WRONG_DATA);
    x.eccEnc = EccPair{std::move(d), pub};
    return {};
}

// P1 1: the signer's identity comes first and the key signs SM3(Z || data);
// P1 2: the data is the 32-byte digest itself.
Reply SmartKeyCard::Engine::eccSignData(const Command& c) {
    if (c.p2 != 0 || (c.p1 != 1 && c.p1 != 2)) fail(sw::WRONG_P1P2);
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    Bytes id;
    if (c.p1 == 1) id = r.take(r.u32());
    const Bytes data = r.rest();
    needUser(app);
    if (!x.eccSign) fail(sw::KEY_PAIR_NOT_FOUND);
    Bytes e;
    if (c.p1 == 1) {
        e = sm2Z(curve(), id, x.eccSign->pub);
        append(e, data);
        e = sm3(e);
    } else {
        if (data.size() != 32) fail(sw::WRONG_DATA);
        e = data;
    }
    Bytes out;
    putBe32(out, kBits);
    append(out, signWith(curve(), *x.eccSign, e, random));
    return {out};
}

// The data is the 32-byte digest; the signature r || s ends the data.
Reply SmartKeyCard::Engine::eccVerify(const Command& c) {
    Reader r(c.data);
    const Bytes pub = readPublic(curve(), r);
    const Bytes e = r.take(r.u32());
    const Bytes rs = r.rest();
    if (e.size() != 32) fail(sw::WRONG_DATA);
    if (rs.size() != kPoint) fail(sw::WRONG_LENGTH);
    if (!sm2Verify(curve(), pub, e, rs)) fail(sw::VERIFY_FAILED);
    return {};
}

Reply SmartKeyCard::Engine::extEccSign(const Command& c) {
    Reader r(c.data);
    checkBits(r.u32());
    const Bytes rest = r.rest();
    const size_t n = privateLength(rest, 0, 4);
    const Bytes d = privateOf(Bytes(rest.begin(), rest.begin() + static_cast<long>(n)));
    const Bytes e(rest.begin() + static_cast<long>(n) + 4, rest.end());
    if (e.size() != 32) fail(sw::WRONG_DATA);
    std::optional<Bytes> rs = sm2Sign(curve(), d, e, random);
    if (!rs) fail(sw::WRONG_DATA);
    return {*rs};
}

Reply SmartKeyCard::Engine::extEccEncrypt(const Command& c) {
    Reader r(c.data);
    const Bytes pub = readPublic(curve(), r);
    const Bytes message = r.take(r.u32());
    r.end();
    if (message.empty()) fail(sw::WRONG_DATA);
    return {eccCipherReply(encryptTo(curve(), pub, message, random))};
}

Reply SmartKeyCard::Engine::extEccDecrypt(const Command& c) {
    Reader r(c.data);
    checkBits(r.u32());
    const Bytes rest = r.rest();
    const size_t n = privateLength(rest, kPoint + 32, kPoint + 32 + 4);
    const Bytes d = privateOf(Bytes(rest.begin(), rest.begin() + static_cast<long>(n)));
    const Bytes field(rest.begin() + static_cast<long>(n), rest.end());
    Reader fr(field);
    const Sm2Cipher cipher = readEccCipher(fr);
    std::optional<Bytes> plain = sm2Decrypt(curve(), d, cipher);
    if (!plain) fail(sw::ASYM_DECRYPT);
    Bytes out;
    putBe32(out, static_cast<uint32_t>(plain->size()));
    append(out, *plain);
    return {out};
}

// A new session key for the container, returned wrapped with SM2 under the
// host's public key, and its handle.
Reply SmartKeyCard::Engine::eccExportSessionKey(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    const uint32_t alg = r.u32();
    const Bytes pubAndBits = r.rest();
    if (pubAndBits.size() != kPoint + 4) fail(sw::WRONG_LENGTH);
    checkBits(be32(pubAndBits.data() + kPoint));
    const Bytes pub(pubAndBits.begin(), pubAndBits.begin() + kPoint);
    if (!sm2OnCurve(curve(), pub)) fail(sw::WRONG_DATA);
    checkSymmetricAlg(alg);
    Bytes key = randomBytes(kSessionKey);
    const Sm2Cipher wrapped = encryptTo(curve(), pub, key, random);
    SessionKey& k = addSessionKey(app.handle, con, alg, std::move(key));
    Bytes out = eccCipherReply(wrapped);
    putBe16(out, k.id);
    return {out};
}

Reply SmartKeyCard::Engine::eccExportSessionKeyEx(const Command& c) {
    Reader r(c.data);
    const uint16_t app = r.u16();
    const uint16_t con = r.u16();
    const SessionKey& k = sessionKey(app, con, r.u16());
    const Bytes pub = readPublic(curve(), r);
    r.end();
    return {eccCipherReply(encryptTo(curve(), pub, k.key, random))};
}

Reply SmartKeyCard::Engine::agreementData(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    const uint32_t alg = r.u32();
    const Bytes id = r.take(r.u32());
    r.end();
    needUser(app);
    checkSymmetricAlg(alg);
    exchangeEcc(x);
    std::optional<Sm2KeyPair> tmp = sm2KeyPair(curve(), random);
    if (!tmp) fail(sw::AGREEMENT_DATA);
    Agreement a;
    a.handle = nextAgreement++;
    a.app = app.handle;
    a.con = con;
    a.alg = alg;
    a.id = id;
    a.r = tmp->d;
    a.tmpPub = tmp->pub;
    agreements.push_back(a);
    return agreementReply(tmp->pub, a.handle);
}

// The responder's one step: its temporary key, and the agreed key under a
// new handle.
Reply SmartKeyCard::Engine::agreementDataAndKey(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    const uint32_t alg = r.u32();
    const Bytes sponsorPub = readPublic(curve(), r);
    const Bytes sponsorTmp = readPublic(curve(), r);
    const Bytes id = r.take(r.u32());
    const Bytes sponsorId = r.take(r.u32());
    r.end();
    needUser(app);
    checkSymmetricAlg(alg);
    const EccPair& own = exchangeEcc(x);
    std::optional<Sm2KeyPair> tmp = sm2KeyPair(curve(), random);
    if (!tmp) fail(sw::AGREEMENT_DATA);
    const uint16_t key = agreedKey(*this, app, con, alg, {false, own.d, tmp->d, tmp->pub}, sponsorPub, sponsorTmp,
                                   sm2Z(curve(), sponsorId, sponsorPub), sm2Z(curve(), id, own.pub));
    return agreementReply(tmp->pub, key);
}

// The sponsor's second step: the agreement of the handle completed with the
// responder's keys and identity.
Reply SmartKeyCard::Engine::agreementKey(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    const uint32_t handle = r.u32();
    const Bytes peerPub = readPublic(curve(), r);
    const Bytes peerTmp = readPublic(curve(), r);
    const Bytes peerId = r.take(r.u32());
    r.end();
    needUser(app);
    auto it = agreements.begin();
    while (it != agreements.end() && !(it->handle == handle && it->app == app.handle && it->con == con)) ++it;
    if (it == agreements.end()) fail(sw::DATA_NOT_FOUND);
    const Agreement a = *it;
    agreements.erase(it);
    const EccPair& own = exchangeEcc(x);
    const uint16_t key = agreedKey(*this, app, con, a.alg, {true, own.d, a.r, a.tmpPub}, peerPub, peerTmp,
                                   sm2Z(curve(), a.id, own.pub), sm2Z(curve(), peerId, peerPub));
    Bytes out;
    putBe32(out, key);
    return {out};
}

// P1 other than 0 names the signing key, 0 the encryption key.
Reply SmartKeyCard::Engine::exportPublicKey(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    r.end();
    const bool sign = c.p1 != 0;
    const std::optional<EccPair>& ecc = sign ? x.eccSign : x.eccEnc;
    const std::optional<RsaKey>& rsa = sign ? x.rsaSign : x.rsaEnc;
    Bytes out;
    if (ecc) {
        putBe32(out, kBits);
        return {replyOf(out, ecc->pub)};
    }
    if (rsa) {
        putBe32(out, rsa->bits());
        return {replyOf(out, rsa->publicBlock())};
    }
    fail(sw::KEY_PAIR_NOT_FOUND);
}

}  // namespace skemu

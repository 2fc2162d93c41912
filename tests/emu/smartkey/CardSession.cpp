// Session keys and what runs with them: SM4 ciphers in one step or several,
// SM4 MACs, and the one hash context of the key.
#include <algorithm>

#include "CardEngine.h"

namespace skemu {

namespace {

constexpr size_t kSessionKey = 16;

// The block-cipher parameters of an init command after the key reference.
struct CipherParams {
    uint32_t alg = 0;
    Bytes iv;
    bool padding = false;
    uint32_t feedBits = 0;
};

CipherParams readParams(Reader& r) {
    CipherParams p;
    p.alg = r.u32();
    p.iv = r.take(r.u16());
    const uint32_t padding = r.u32();
    p.feedBits = r.u32();
    r.end();
    if (padding > 1) fail(sw::WRONG_DATA);
    p.padding = padding == 1;
    checkSymmetricAlg(p.alg);
    if (!p.iv.empty() && p.iv.size() != 16) fail(sw::WRONG_DATA);
    return p;
}

// The ECC form of a wrapped key: 32-bit bit length, X || Y, hash, 32-bit
// length, cipher text; anything else is taken as a key wrapped with RSA.
bool eccWrapped(const Bytes& w) {
    return w.size() >= 104 && be32(w.data()) == 256 && be32(w.data() + 100) + 104 == w.size();
}

// A key stored with the handles (0, 0) belongs to the key itself, not to a
// container; only the plain key commands may put one there.
void checkHome(SmartKeyCard::Engine& e, uint16_t app, uint16_t con, bool deviceAllowed) {
    if (deviceAllowed && app == 0 && con == 0) return;
    e.containerOf(e.openApp(app), con);
}

// A key the host sends in plain: the handles, the algorithm, the key.
Reply plainKey(SmartKeyCard::Engine& e, const Command& c, bool withLength) {
    Reader r(c.data);
    const uint16_t app = r.u16();
    const uint16_t con = r.u16();
    const uint32_t alg = r.u32();
    Bytes key = withLength ? r.take(r.u32()) : r.rest();
    r.end();
    checkHome(e, app, con, true);
    checkSymmetricAlg(alg);
    if (key.size() != kSessionKey) fail(sw::WRONG_LENGTH);
    return handleReply(e.addSessionKey(app, con, alg, std::move(key)).id);
}

}  // namespace

Reply SmartKeyCard::Engine::importSessionKey(const Command& c) {
    Reader r(c.data);
    auto [app, con, x] = readContainer(r);
    const uint32_t alg = r.u32();
    const Bytes wrapped = r.take(r.u32());
    r.end();
    needUser(app);
    checkSymmetricAlg(alg);
    std::optional<Bytes> key;
    if (eccWrapped(wrapped)) {
        Reader wr(wrapped);
        wr.u32();
        const Sm2Cipher cipher = readEccCipher(wr);
        key = sm2Decrypt(curve(), exchangeEcc(x).d, cipher);
    } else {
        key = exchangeRsa(x).decrypt(wrapped);
    }
    if (!key) fail(sw::ASYM_DECRYPT);
    if (key->size() != kSessionKey) fail(sw::WRONG_DATA);
    return handleReply(addSessionKey(app.handle, con, alg, std::move(*key)).id);
}

// importSymmKey sends the key with its length, setSymmKey without.
Reply SmartKeyCard::Engine::importSymmKey(const Command& c) { return plainKey(*this, c, true); }

Reply SmartKeyCard::Engine::setSymmKey(const Command& c) { return plainKey(*this, c, false); }

Reply SmartKeyCard::Engine::destroySessionKey(const Command& c) {
    Reader r(c.data);
    const uint16_t app = r.u16();
    const uint16_t con = r.u16();
    const uint16_t id = r.u16();
    r.end();
    SessionKey& k = sessionKey(app, con, id);
    wipe(k.key);
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](const SessionKey& x) { return x.app == app && x.con == con && x.id == id; }),
               keys.end());
    return {};
}

// A4 opens the encryption context of the key, AC its decryption context.
Reply SmartKeyCard::Engine::cipherInit(const Command& c) {
    Reader r(c.data);
    const uint16_t app = r.u16();
    const uint16_t con = r.u16();
    SessionKey& k = sessionKey(app, con, r.u16());
    const CipherParams p = readParams(r);
    if ((p.alg & 0xFF) == 0x10) fail(sw::WRONG_DATA);
    const Sm4Mode mode = sm4ModeOf(p.alg);
    if (mode != Sm4Mode::Ecb && p.iv.size() != 16) fail(sw::WRONG_DATA);
    if (mode == Sm4Mode::Cfb && p.feedBits != 0 && p.feedBits != 128) fail(sw::NOT_SUPPORTED);
    const bool encrypt = c.ins == 0xA4;
    std::optional<Sm4Stream>& slot = encrypt ? k.encrypt : k.decrypt;
    slot.emplace(mode, encrypt, k.key, p.iv, p.padding);
    return {};
}

// A6 / AE: all the data at once; A8 / B0: a part; AA / B2: the last part,
// maybe empty. The context ends with the single step and with the last part.
Reply SmartKeyCard::Engine::cipherStep(const Command& c) {
    Reader r(c.data);
    const uint16_t app = r.u16();
    const uint16_t con = r.u16();
    SessionKey& k = sessionKey(app, con, r.u16());
    const Bytes data = r.rest();
    const bool encrypt = c.ins <= 0xAA;
    std::optional<Sm4Stream>& slot = encrypt ? k.encrypt : k.decrypt;
    if (!slot) fail(sw::CONDITIONS);
    const bool last = c.ins != 0xA8 && c.ins != 0xB0;
    std::optional<Bytes> out = slot->update(data);
    if (out && last) {
        std::optional<Bytes> tail = slot->final();
        if (tail) {
            append(*out, *tail);
        } else {
            out.reset();
        }
    }
    if (last || !out) slot.reset();
    if (!out) fail(encrypt ? sw::WRONG_LENGTH : sw::WRONG_DATA);
    return {*out};
}

// P2 1 SM3, 2 SHA-1, 3 SHA-256. With a public key and an identity (SM3 only)
// the digest starts with their Z value.
Reply SmartKeyCard::Engine::digestInit(const Command& c) {
    if (c.p1 != 0) fail(sw::WRONG_P1P2);
    std::optional<HashAlg> alg = hashOfCode(c.p2);
    if (!alg) fail(0x6A9D);
    Digest d(*alg);
    if (!c.data.empty()) {
        if (*alg != HashAlg::Sm3) fail(sw::WRONG_DATA);
        Reader r(c.data);
        if (r.u32() != 256) fail(sw::NOT_SUPPORTED);
        const Bytes pub = r.take(64);
        const Bytes id = r.take(r.u32());
        r.end();
        if (!sm2OnCurve(curve(), pub)) fail(sw::WRONG_DATA);
        d.update(sm2Z(curve(), id, pub));
    }
    hash = std::move(d);
    return {};
}

// B6: all the data and the digest; B8: a part; BA: the last part and the
// digest.
Reply SmartKeyCard::Engine::digestStep(const Command& c) {
    if (!hash) fail(sw::CONDITIONS);
    hash->update(c.data);
    if (c.ins == 0xB8) return {};
    Bytes out = hash->final();
    hash.reset();
    return {out};
}

Reply SmartKeyCard::Engine::macInit(const Command& c) {
    Reader r(c.data);
    const uint16_t app = r.u16();
    const uint16_t con = r.u16();
    SessionKey& k = sessionKey(app, con, r.u16());
    const CipherParams p = readParams(r);
    MacContext m;
    m.iv = p.iv.empty() ? Bytes(16, 0) : p.iv;
    m.padding = p.padding;
    k.mac = std::move(m);
    return {};
}

// The MAC is the last block of SM4-CBC from the IV over the data, padded
// with PKCS#7 when the init asked for padding.
Reply SmartKeyCard::Engine::macStep(const Command& c) {
    Reader r(c.data);
    const uint16_t app = r.u16();
    const uint16_t con = r.u16();
    SessionKey& k = sessionKey(app, con, r.u16());
    if (!k.mac) fail(sw::CONDITIONS);
    append(k.mac->data, r.rest());
    if (c.ins == 0xC0) return {};
    MacContext m = std::move(*k.mac);
    k.mac.reset();
    if (m.padding) {
        const size_t pad = 16 - m.data.size() % 16;
        m.data.insert(m.data.end(), pad, static_cast<uint8_t>(pad));
    }
    std::optional<Bytes> mac = sm4CbcMac(k.key, m.iv, m.data);
    if (!mac) fail(sw::WRONG_LENGTH);
    return {*mac};
}

}  // namespace skemu

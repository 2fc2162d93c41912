#pragma once
// The host's half of the smart-key command set, as small as the tests of the
// emulated key need it: APDUs laid out byte by byte, and the PIN key, the
// challenge response and the command MAC computed with OpenSSL's EVP calls
// directly, so that the key's own code is not checked against itself.
#include <openssl/evp.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "SmartKeyCard.h"

namespace hostkey {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes be32(uint32_t v) { return cat({be16(v >> 16), be16(v)}); }
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes padded(const std::string& s, size_t n) {
    Bytes b = text(s);
    b.resize(n, 0);
    return b;
}

// CRC-16/KERMIT, bit by bit.
inline uint16_t crc16(const Bytes& data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

// EF 01 FF FF 00, flags, length, payload, CRC high byte first.
inline Bytes modulePacket(const Bytes& payload, uint8_t flags = 0) {
    return cat({{0xEF, 0x01, 0xFF, 0xFF, 0x00, flags}, be16(static_cast<uint32_t>(payload.size())), payload,
                be16(crc16(payload))});
}

// "VTRN", the kind (0xC0 a frame or last chunk, 0xC1 a chunk with more to
// come), the length, the body.
inline Bytes vtrn(uint8_t kind, const Bytes& body) {
    return cat({{'V', 'T', 'R', 'N', kind}, be16(static_cast<uint32_t>(body.size())), body});
}

// CLA INS P1 P2 00 Lc data (form 3), with a trailing Le (form 4).
inline Bytes withData(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data) {
    return cat({{cla, ins, p1, p2, 0x00}, be16(static_cast<uint32_t>(data.size())), data});
}
inline Bytes withData(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data, uint16_t le) {
    return cat({withData(cla, ins, p1, p2, data), be16(le)});
}
// CLA INS P1 P2 00 Le (form 2).
inline Bytes withLe(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint16_t le) {
    return cat({{cla, ins, p1, p2, 0x00}, be16(le)});
}

struct Reply {
    Bytes data;
    uint16_t sw = 0;
};
inline Reply split(const Bytes& r) {
    Reply out;
    if (r.size() < 2) return out;
    out.data.assign(r.begin(), r.end() - 2);
    out.sw = static_cast<uint16_t>(r[r.size() - 2] << 8 | r[r.size() - 1]);
    return out;
}

inline Bytes evpCipher(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes out(in.size() + 16);
    int n = 0, tail = 0;
    EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}
inline Bytes sm4Ecb(const Bytes& key, const Bytes& in) { return evpCipher(EVP_sm4_ecb(), key, {}, in, true); }

inline Bytes evpDigest(const EVP_MD* md, const Bytes& in) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    EVP_Digest(in.data(), in.size(), out.data(), &n, md, nullptr);
    out.resize(n);
    return out;
}

// SHA-1 of the PIN padded with zeros to 16 bytes; the first 16 bytes.
inline Bytes pinKey(const std::string& pin) {
    Bytes key = evpDigest(EVP_sha1(), padded(pin, 16));
    key.resize(16);
    return key;
}

// L (little-endian), the input, 80, zeros to whole blocks.
inline Bytes protectedBlock(const Bytes& in) {
    Bytes b = cat({{static_cast<uint8_t>(in.size()), static_cast<uint8_t>(in.size() >> 8)}, in, {0x80}});
    b.resize(16 * ((in.size() + 2) / 16 + 1), 0);
    return b;
}

// The four MAC bytes of a command built without its MAC (CLA 84, Lc
// without the MAC), under key over the challenge.
inline Bytes commandMac(const Bytes& command, const Bytes& key, const Bytes& challenge) {
    Bytes block = command;
    const size_t lc = static_cast<size_t>(command[5] << 8 | command[6]) + 4;
    block[0] |= 0x04;
    block[5] = static_cast<uint8_t>(lc >> 8);
    block[6] = static_cast<uint8_t>(lc);
    block.push_back(0x80);
    block.resize(16 * (command.size() / 16 + 1), 0);
    Bytes iv(challenge.begin(), challenge.begin() + 8);
    iv.resize(16, 0);
    const Bytes c = evpCipher(EVP_sm4_cbc(), key, iv, block, true);
    return Bytes(c.end() - 16, c.end() - 12);
}

// A host talking to one card: each command its bytes in, a reply out.
class Host {
public:
    explicit Host(std::shared_ptr<skemu::SmartKeyCard> card) : m_card(std::move(card)) {}

    Reply send(const Bytes& apdu) { return split(m_card->process(apdu)); }

    Bytes challenge() { return send(withLe(0x80, 0x50, 0, 0, 8)).data; }

    Reply devAuth(const Bytes& key) {
        Bytes block = challenge();
        block.resize(16, 0);
        return send(withData(0x80, 0x10, 0, 0, sm4Ecb(key, block)));
    }

    Reply createApp(const std::string& name, const std::string& admin, uint32_t adminRetries,
                    const std::string& user, uint32_t userRetries, uint32_t createRights = 0xFF) {
        return send(withData(0x80, 0x20, 0, 0,
                             cat({padded(name, 32), padded(admin, 16), be32(adminRetries), padded(user, 16),
                                  be32(userRetries), be32(createRights), {0, 0, 0, 0}})));
    }

    // The handle from the open information, or 0.
    uint16_t openApp(const std::string& name) {
        Reply r = send(withData(0x80, 0x26, 0, 0, text(name), 10));
        return r.sw == 0x9000 ? static_cast<uint16_t>(r.data[2] << 8 | r.data[3]) : 0;
    }

    Reply verifyPin(uint8_t type, uint16_t app, const std::string& pin) {
        const Bytes proof = sm4Ecb(pinKey(pin), protectedBlock(challenge()));
        return send(withData(0x80, 0x18, 0, type, cat({be16(app), proof})));
    }

    // changePin (INS 16, P2 the PIN type) or unlockPin (INS 1A, P2 0).
    Reply changePin(uint8_t ins, uint8_t p2, uint16_t app, const std::string& keyPin, const std::string& newPin) {
        const Bytes key = pinKey(keyPin);
        const Bytes cipher = sm4Ecb(key, protectedBlock(padded(newPin, 16)));
        const Bytes command = withData(0x84, ins, 0, p2, cat({be16(app), cipher}));
        const Bytes mac = commandMac(command, key, challenge());
        return send(withData(0x84, ins, 0, p2, cat({be16(app), cipher, mac})));
    }

    uint16_t container(uint8_t ins, uint16_t app, const std::string& name) {
        Reply r = send(withData(0x80, ins, 0, 0, cat({be16(app), text(name)}), 2));
        return r.sw == 0x9000 ? static_cast<uint16_t>(r.data[0] << 8 | r.data[1]) : 0;
    }

private:
    std::shared_ptr<skemu::SmartKeyCard> m_card;
};

}  // namespace hostkey

namespace hostkey {

// Z = SM3(ENTL || ID || a || b || xG || yG || X || Y) on the curve of the keys.
inline Bytes sm2ZOf(const Bytes& id, const Bytes& pub) {
    static const char* const kCurve =
        "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC"
        "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93"
        "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7"
        "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0";
    return evpDigest(EVP_sm3(), cat({be16(static_cast<uint32_t>(id.size() * 8)), id, skemu::hex(kCurve), pub}));
}

}  // namespace hostkey

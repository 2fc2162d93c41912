/*
 * Builds and reads the host's side of the module wire for the tests. moduleFrame wraps a code and
 * its data in a packet: sync bytes, a cipher flag, a big-endian length, the payload and a CRC. It
 * then wraps that packet in the report frame "VTRN" C0 with a length of its own. readModuleReply
 * peels these layers in reverse order, checking each header and the CRC before it deciphers under
 * the same link key. SM4 and SM2 come straight from OpenSSL, with sm2Wrap and sm2VerifyDigest
 * converting between OpenSSL's DER forms and the raw fixed-width fields the module uses. The
 * readers report a malformed frame both as a gtest failure and as an empty result.
 */
#include "HostSide.h"

#include "OsslHandles.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cctype>
#include <memory>

namespace hostside {

namespace {

using fpemu::ossl::CipherCtx;
using fpemu::ossl::EcdsaSig;
using fpemu::ossl::ParamBld;
using fpemu::ossl::Params;
using fpemu::ossl::Pkey;
using fpemu::ossl::PkeyCtx;

// SM4-CBC with OpenSSL's default block padding, so encryption always adds at least one byte: 1
// byte becomes 16, and 16 bytes become 32. The 16 spare bytes in out leave room for that padding
// block. If any step fails, including a bad pad when deciphering, the result is empty.
Bytes sm4Cbc(bool encrypt, const LinkKey& k, const Bytes& in) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    Bytes out(in.size() + 16);
    int n1 = 0, n2 = 0;
    if (EVP_CipherInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, k.key.data(), k.iv.data(), encrypt) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &n1, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
        return {};
    // Keeps only the bytes that Update and Final actually wrote.
    out.resize(static_cast<size_t>(n1 + n2));
    return out;
}

// Prefixing 0x04 turns the raw X || Y into an uncompressed point, which is then loaded as an SM2
// public key from parameters. A failed load returns a null key.
Pkey publicKey(const std::array<uint8_t, 64>& pub) {
    std::array<uint8_t, 65> point{};
    point[0] = 0x04;
    std::copy(pub.begin(), pub.end(), point.begin() + 1);
    ParamBld bld(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
    OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return Pkey(key);
}

// Reads one DER TLV at p; returns the value and moves p past it.
Bytes derValue(const uint8_t*& p, uint8_t tag) {
    EXPECT_EQ(*p, tag);
    ++p;
    // If the high bit is clear, the byte is the length itself. If it is set, its low 7 bits count
    // the big-endian length bytes that follow; for example, 81 20 gives n = 1 and a length of 32.
    size_t len = *p++;
    if (len & 0x80) {
        size_t n = len & 0x7F;
        len = 0;
        while (n--)
            len = len << 8 | *p++;
    }
    Bytes v(p, p + len);
    p += len;
    return v;
}

// A DER INTEGER gains a leading 00 when its top bit is set, so it can be 33 bytes long; leading
// zeros are stripped down to 32 bytes. A shorter value is then front-padded with zeros, so a
// 31-byte value gains one zero.
Bytes leftPad32(Bytes v) {
    while (v.size() > 32 && v.front() == 0)
        v.erase(v.begin());
    v.insert(v.begin(), 32 - v.size(), 0);
    return v;
}

}  // namespace

// A reflected CRC-16 computed one bit at a time, starting from 0 with no final XOR, so an empty
// input gives 0. Computing it independently keeps the module's table-driven codec from being
// checked against itself.
uint16_t crcBitwise(const uint8_t* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

// Keeps only hex digits, so spaces and any other characters are dropped. A lone trailing digit is
// ignored: "EF 01 F" gives EF 01.
Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// When a key is given, the code byte is enciphered together with the data. The flag byte is 1 and
// the length and CRC cover the enciphered payload. Example: code 01 with no data and no key gives
// a 1-byte payload, an 11-byte packet (8 header + 1 + 2 CRC) and an 18-byte frame.
Bytes moduleFrame(uint8_t code, const Bytes& data, const LinkKey* key) {
    Bytes payload{code};
    payload.insert(payload.end(), data.begin(), data.end());
    if (key)
        payload = sm4Cbc(true, *key, payload);
    Bytes pkt = {0xEF, 0x01, 0xFF, 0xFF, 0x00, static_cast<uint8_t>(key ? 1 : 0),
                 static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    pkt.insert(pkt.end(), payload.begin(), payload.end());
    uint16_t crc = crcBitwise(payload.data(), payload.size());
    pkt.push_back(static_cast<uint8_t>(crc >> 8));
    pkt.push_back(static_cast<uint8_t>(crc));
    Bytes frame = {'V', 'T', 'R', 'N', 0xC0, static_cast<uint8_t>(pkt.size() >> 8), static_cast<uint8_t>(pkt.size())};
    frame.insert(frame.end(), pkt.begin(), pkt.end());
    return frame;
}

// The same outer report header as moduleFrame, but with no packet sync, flag or CRC around the
// APDU.
Bytes apduFrame(const Bytes& apdu) {
    Bytes frame = {'V', 'T', 'R', 'N', 0xC0, static_cast<uint8_t>(apdu.size() >> 8), static_cast<uint8_t>(apdu.size())};
    frame.insert(frame.end(), apdu.begin(), apdu.end());
    return frame;
}

// Offsets are taken within the whole frame: 7 report bytes, sync at 7..11, flag at 12, length at
// 13..14, payload from 15 and the CRC in the last two bytes. So 17 is the size with an empty
// payload, and the 18-byte example frame has a length of 1.
bool crcOk(const Bytes& frame) {
    if (frame.size() < 17)
        return false;
    size_t len = size_t(frame[13]) << 8 | frame[14];
    if (frame.size() != 17 + len)
        return false;
    uint16_t crc = crcBitwise(frame.data() + 15, len);
    return frame[15 + len] == (crc >> 8) && frame[16 + len] == (crc & 0xFF);
}

std::optional<ModuleReply> readModuleReply(const Bytes& frame, const LinkKey* key) {
    const Bytes head = {'V', 'T', 'R', 'N', 0xC0};
    if (frame.size() < 17 || !std::equal(head.begin(), head.end(), frame.begin())) {
        ADD_FAILURE() << "not a reply frame";
        return std::nullopt;
    }
    size_t f = size_t(frame[5]) << 8 | frame[6];
    const Bytes sync = {0xEF, 0x01, 0xFF, 0xFF, 0x00};
    // The outer length counts only the packet, so it must equal the frame size less the 7 report
    // header bytes.
    if (f + 7 != frame.size() || !std::equal(sync.begin(), sync.end(), frame.begin() + 7)) {
        ADD_FAILURE() << "bad frame length or packet sync";
        return std::nullopt;
    }
    if (!crcOk(frame)) {
        ADD_FAILURE() << "bad packet length or CRC";
        return std::nullopt;
    }
    ModuleReply r;
    // Only bit 0 of the flag byte marks an enciphered payload.
    r.enciphered = frame[12] & 1;
    Bytes payload(frame.begin() + 15, frame.end() - 2);
    if (r.enciphered) {
        if (!key) {
            ADD_FAILURE() << "enciphered reply without a key";
            return std::nullopt;
        }
        payload = sm4Cbc(false, *key, payload);
    }
    // Catches an empty payload, and also a decipher that failed, since sm4Cbc then returns
    // nothing.
    if (payload.empty()) {
        ADD_FAILURE() << "empty reply payload";
        return std::nullopt;
    }
    r.status = payload[0];
    r.data.assign(payload.begin() + 1, payload.end());
    return r;
}

std::optional<ApduReply> readApduReply(const Bytes& frame) {
    // Only byte 4 and the length are checked, not the "VTRN" letters. A 9-byte frame is the
    // smallest that holds the header plus a status word, and it gives empty data.
    if (frame.size() < 9 || frame[4] != 0xC0 || size_t(frame[5] << 8 | frame[6]) + 7 != frame.size()) {
        ADD_FAILURE() << "not an APDU reply frame";
        return std::nullopt;
    }
    ApduReply r;
    r.data.assign(frame.begin() + 7, frame.end() - 2);
    // The last two bytes are the status word, high byte first; data is whatever lies between the
    // header and them.
    r.sw = static_cast<uint16_t>(frame[frame.size() - 2] << 8 | frame.back());
    return r;
}

// The first encrypt call only reports the DER size; the second fills der. OpenSSL returns the SM2
// ciphertext as a DER SEQUENCE, which is re-laid here as fixed 32-byte coordinates followed by C3
// and C2.
Bytes sm2Wrap(const std::array<uint8_t, 64>& pub, const Bytes& plain) {
    Pkey key = publicKey(pub);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    size_t len = 0;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &len, plain.data(), plain.size()) != 1)
        return {};
    Bytes der(len);
    if (EVP_PKEY_encrypt(ctx.get(), der.data(), &len, plain.data(), plain.size()) != 1)
        return {};
    // SEQUENCE { INTEGER x, INTEGER y, OCTET STRING C3, OCTET STRING C2 }
    const uint8_t* p = der.data();
    EXPECT_EQ(*p++, 0x30);
    size_t outer = *p++;
    // In the long form, the outer length's own length bytes are skipped; the sequence end is taken
    // from len instead.
    if (outer & 0x80)
        p += outer & 0x7F;
    const uint8_t* seqEnd = der.data() + len;
    Bytes x = leftPad32(derValue(p, 0x02));
    Bytes y = leftPad32(derValue(p, 0x02));
    Bytes c3 = derValue(p, 0x04);
    Bytes c2 = derValue(p, 0x04);
    // Checks that the four fields consumed the whole encoding.
    EXPECT_EQ(p, seqEnd);
    Bytes out = x;
    out.insert(out.end(), y.begin(), y.end());
    out.insert(out.end(), c3.begin(), c3.end());
    out.insert(out.end(), c2.begin(), c2.end());
    return out;
}

// r and s are read as 32-byte big-endian numbers, and ECDSA_SIG_set0 hands both BIGNUMs to sig.
// The signature is then DER-encoded, because EVP_PKEY_verify takes DER. The 32-byte digest is
// passed to verify unhashed.
bool sm2VerifyDigest(const std::array<uint8_t, 64>& pub, const uint8_t* digest32, const uint8_t* rs64) {
    EcdsaSig sig(ECDSA_SIG_new());
    ECDSA_SIG_set0(sig.get(), BN_bin2bn(rs64, 32, nullptr), BN_bin2bn(rs64 + 32, 32, nullptr));
    unsigned char* der = nullptr;
    int derLen = i2d_ECDSA_SIG(sig.get(), &der);
    Pkey key = publicKey(pub);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
              EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derLen), digest32, 32) == 1;
    // i2d_ECDSA_SIG allocated der, so it is freed here on both the success and failure paths.
    OPENSSL_free(der);
    return ok;
}

Bytes firmwareImage(size_t n, const std::string& version) {
    Bytes img(n);
    // A non-constant filler, i*13+7 taken mod 256, so that images are not all zeros.
    for (size_t i = 0; i < n; ++i)
        img[i] = static_cast<uint8_t>(i * 13 + 7);
    const Bytes magic = {0x6F, 0x00, 0x40, 0x02, 'D', 'U', 'R', 'O'};
    std::copy(magic.begin(), magic.end(), img.begin());
    // The version is copied without a terminator, and only when it fits: n = 100 with "1.0" fills
    // bytes 64..66.
    if (n >= 64 + version.size())
        std::copy(version.begin(), version.end(), img.begin() + 64);
    return img;
}

}  // namespace hostside

// RSA key pairs on every channel: the pair the key makes for the host,
// rebuilt by OpenSSL into a key that passes its checks; a container's pair,
// whose public key verifies the key's signatures; the enveloped import; the
// record's limits and the refusals.
#include <cstring>

#include "OpenSslKeys.h"
#include "SkfSuite.h"

namespace skftest {
namespace {

// The application that userContainer sets up on the emulated key for the container tests below.
const skemu::AppSetup kApp{"APP", "admin123", 10, "1234", 6};
// Passed as the algorithm of the wrapping key in the enveloped import, where it travels as four
// big-endian bytes.
constexpr uint32_t SM4_ECB = 0x401;

// Copies n bytes from p so slices of the fixed-size record arrays can be compared as vectors.
Bytes field(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

// The record's values as OpenSSL takes them.
ossltest::RsaValues valuesOf(const _COSAPI_SKF_RSAPRIVATEKEYBLOB& blob) {
    // The modulus and private exponent take BitLen/8 bytes, each CRT value takes BitLen/16 and the
    // public exponent always 4. For 1024 bits that is m = 128 and h = 64.
    const size_t m = blob.BitLen / 8, h = blob.BitLen / 16;
    return {field(blob.Modulus, m),        field(blob.PublicExponent, 4), field(blob.PrivateExponent, m),
            field(blob.Prime1, h),         field(blob.Prime2, h),         field(blob.Prime1Exponent, h),
            field(blob.Prime2Exponent, h), field(blob.Coefficient, h)};
}

// A byte image of the whole record, padding included, so a refused call can be shown to have left
// every byte as it was.
Bytes recordBytes(const _COSAPI_SKF_RSAPRIVATEKEYBLOB& blob) {
    Bytes out(sizeof blob);
    std::memcpy(out.data(), &blob, sizeof blob);
    return out;
}

class SkfRsaKeys : public SkfTest {};

// Each size runs genExtRSAKey into a record filled with 0xAA beforehand. The test then checks
// three things: that the command matches the case's bytes, that OpenSSL accepts the values it
// returned as one consistent RSA key, and that the slack behind each field is left untouched.
TEST_P(SkfRsaKeys, TheKeysPairForTheHostIsAValidKey) {
    struct Case {
        uint16_t bits;
        Bytes apdu;
    };
    // After 80 52 00 00 comes the extended Lc 00 00 02 and the bit length as two bytes, then Le =
    // 9 x (bits/8) + 4. For 1024 bits that is 04 00 and 9 x 128 + 4 = 1156 = 0x0484; for 2048 bits
    // it is 08 00 and 9 x 256 + 4 = 2308 = 0x0904.
    const std::vector<Case> cases = {
        {1024, {0x80, 0x52, 0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x04, 0x84}},
        {2048, {0x80, 0x52, 0x00, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x09, 0x04}},
    };
    for (const Case& c : cases) {
        _COSAPI_SKF_RSAPRIVATEKEYBLOB blob;
        // The 0xAA fill tells written bytes from unwritten ones; the checks below read the slack
        // for it.
        std::memset(&blob, 0xAA, sizeof blob);
        ASSERT_EQ(COSRet::OK, api().genExtRSAKey(dev(), ctx(), c.bits, &blob)) << c.bits;
        EXPECT_EQ(c.apdu, lastApdu());
        EXPECT_EQ(0x00010000u, +blob.AlgID);
        EXPECT_EQ(c.bits, +blob.BitLen);
        // A null key means OpenSSL would not build an RSA key from these values at all.
        ossltest::Pkey key = ossltest::rsaFromValues(valuesOf(blob));
        ASSERT_NE(key, nullptr) << c.bits;
        EXPECT_TRUE(ossltest::rsaCheck(key.get())) << c.bits;
        // Behind each value the caller's bytes stay.
        const size_t m = c.bits / 8, h = c.bits / 16;
        // The modulus and private exponent arrays hold 256 bytes and the CRT arrays 128, so a
        // 1024-bit key leaves 128 and 64 bytes of 0xAA behind them.
        EXPECT_EQ(Bytes(256 - m, 0xAA), field(blob.Modulus + m, 256 - m));
        EXPECT_EQ(Bytes(256 - m, 0xAA), field(blob.PrivateExponent + m, 256 - m));
        EXPECT_EQ(Bytes(128 - h, 0xAA), field(blob.Coefficient + h, 128 - h));
    }
}

// A bit length that is not a multiple of 16 shows that CRT sizes are truncated, since 1000/16
// gives 62, and that the fields are packed back to back from the reply.
TEST_P(SkfRsaKeys, TheRecordIsFilledFromTheReplyAlone) {
    // 1000 bits: 125-byte modulus, 62-byte CRT values, 564 bytes of
    // material; Le 9 x 125 + 4.
    Bytes material(564);
    // Each byte holds its own offset modulo 256, so a field taken from the wrong place would not
    // compare equal.
    for (size_t i = 0; i < material.size(); ++i) material[i] = static_cast<uint8_t>(i);
    // The two extra 0xEE bytes lie past the 564 bytes of material and must not land in any field.
    answerIns(0x52, answer(cat({material, {0xEE, 0xEE}})));
    _COSAPI_SKF_RSAPRIVATEKEYBLOB blob;
    std::memset(&blob, 0xAA, sizeof blob);
    ASSERT_EQ(COSRet::OK, api().genExtRSAKey(dev(), ctx(), 1000, &blob));
    EXPECT_EQ(cat({{0x80, 0x52, 0x00, 0x00, 0x00, 0x00, 0x02}, be16(1000), be16(1129)}), lastApdu());
    EXPECT_EQ(Bytes(material.begin(), material.begin() + 125), field(blob.Modulus, 125));
    // The byte just past each field keeps its 0xAA, so nothing of the 9 x 125 + 4 Le is written
    // beyond the material.
    EXPECT_EQ(0xAA, blob.Modulus[125]);
    EXPECT_EQ(Bytes(material.begin() + 125, material.begin() + 129), field(blob.PublicExponent, 4));
    EXPECT_EQ(Bytes(material.begin() + 129, material.begin() + 254), field(blob.PrivateExponent, 125));
    const uint8_t* crt[5] = {blob.Prime1, blob.Prime2, blob.Prime1Exponent, blob.Prime2Exponent, blob.Coefficient};
    for (size_t i = 0; i < 5; ++i) {
        // The five CRT values follow the private exponent at 254, 316, 378, 440 and 502, each 62
        // bytes long.
        const long at = static_cast<long>(254 + 62 * i);
        EXPECT_EQ(Bytes(material.begin() + at, material.begin() + at + 62), field(crt[i], 62)) << i;
        EXPECT_EQ(0xAA, crt[i][62]) << i;
    }

    // A reply short of the material would fill the record from bytes that
    // never came: refused, the record as it was.
    const Bytes before = recordBytes(blob);
    // A 1024-bit key needs 128 + 4 + 128 + 5 x 64 = 580 bytes; 579 bytes are one short.
    answerIns(0x52, answer(Bytes(579, 0x11)));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().genExtRSAKey(dev(), ctx(), 1024, &blob));
    EXPECT_EQ(before, recordBytes(blob));
    // Here all 580 bytes come back, but with status 6A81; the status alone makes the call fail
    // with NOT_SUPPORTED and leaves the record unchanged.
    answerIns(0x52, answer(Bytes(580, 0x11), 0x6A81));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, api().genExtRSAKey(dev(), ctx(), 1024, &blob));
    EXPECT_EQ(before, recordBytes(blob));

    // Keys the record cannot hold are not asked for.
    card->clearLog();
    // The arrays hold at most a 2048-bit key; 2049, 4096, 0xFFFF and 0 are all refused before any
    // command is built.
    for (uint16_t bits : {uint16_t{0}, uint16_t{2049}, uint16_t{4096}, uint16_t{0xFFFF}}) {
        EXPECT_EQ(COSRet::ARGUMENTBAD, api().genExtRSAKey(dev(), ctx(), bits, &blob)) << bits;
    }
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().genExtRSAKey(dev(), ctx(), 1024, nullptr));
    EXPECT_EQ(0u, sent());
    EXPECT_EQ(before, recordBytes(blob));
}

TEST_P(SkfRsaKeys, AContainersPairVerifiesTheKeysSignatures) {
    const ContainerHandles h = userContainer(kApp, "C");
    size_t length = 0;
    // A null buffer turns the call into a size query. 132 is the 128-byte modulus plus the 4-byte
    // exponent.
    ASSERT_EQ(COSRet::OK, api().genRSAKeyPair(dev(), ctx(), h.app, h.con, 1024, nullptr, &length));
    // The six-byte data field holds the application handle, the container handle and 04 00 for
    // 1024 bits, followed by two zero bytes.
    EXPECT_EQ(cat({{0x80, 0x54, 0x00, 0x00, 0x00, 0x00, 0x06}, be16(h.app), be16(h.con), {0x04, 0x00, 0x00, 0x00}}),
              lastApdu());
    EXPECT_EQ(132u, length);
    // One byte short gives BUFFER_TOO_SMALL, and the length keeps the caller's 131 rather than
    // becoming the 132 needed.
    Bytes pub(length - 1);
    length = pub.size();
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().genRSAKeyPair(dev(), ctx(), h.app, h.con, 1024, pub.data(), &length));
    EXPECT_EQ(131u, length);
    pub.resize(132);
    length = pub.size();
    ASSERT_EQ(COSRet::OK, api().genRSAKeyPair(dev(), ctx(), h.app, h.con, 1024, pub.data(), &length));
    // The public key returned must equal the signing public key the emulated key now stores for
    // the container.
    EXPECT_EQ(pub, card->container(kApp.name, "C")->rsaSignPublic);

    // The container hands the same key out as an RSA key.
    const ExportedKey exported = exportedKey(h, 1);
    EXPECT_EQ(0, exported.isEcc);
    EXPECT_EQ(1024u, exported.bits);
    EXPECT_EQ(pub, exported.key);

    // A signature of the key (SHA-256 computed by the key) checks out with
    // that public key in OpenSSL.
    ossltest::Pkey key =
        ossltest::rsaFromPublic(Bytes(pub.begin(), pub.begin() + 128), Bytes(pub.begin() + 128, pub.end()));
    ASSERT_NE(key, nullptr);
    const Bytes message = text("signed by the container's key");
    // The signing command goes straight to the emulated key. P1 02 has the key hash the message,
    // and P2 03 selects SHA-256, matching the headers RSASignData sends.
    const Bytes signing =
        skemu::encodeCommand(0x80, 0x58, 0x02, 0x03, cat({be16(h.app), be16(h.con), message}), true, std::nullopt);
    const Bytes reply = card->process(signing);
    // 130 bytes are a 128-byte signature followed by status 90 00.
    ASSERT_EQ(130u, reply.size());
    ASSERT_EQ((Bytes{0x90, 0x00}), Bytes(reply.end() - 2, reply.end()));
    EXPECT_TRUE(ossltest::rsaVerify(key.get(), EVP_sha256(), message, Bytes(reply.begin(), reply.end() - 2)));
    EXPECT_FALSE(
        ossltest::rsaVerify(key.get(), EVP_sha256(), text("something else"), Bytes(reply.begin(), reply.end() - 2)));

    // The worked example: application 1, container 2, 2048 bits.
    answerIns(0x54, answer(Bytes(260, 1)));
    length = 0;
    ASSERT_EQ(COSRet::OK, api().genRSAKeyPair(dev(), ctx(), 1, 2, 2048, nullptr, &length));
    EXPECT_EQ((Bytes{0x80, 0x54, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00}),
              lastApdu());
    EXPECT_EQ(260u, length);
    card->clearLog();
    // A zero bit length or a null length pointer is refused without sending anything.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().genRSAKeyPair(dev(), ctx(), 1, 2, 0, nullptr, &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().genRSAKeyPair(dev(), ctx(), 1, 2, 1024, nullptr, nullptr));
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfRsaKeys, EnvelopedKeyPairImport) {
    const ContainerHandles h = userContainer(kApp, "C");
    Bytes signPub(132);
    size_t length = signPub.size();
    // The container's signing pair; OpenSSL wraps the SM4 key under its public half.
    ASSERT_EQ(COSRet::OK, api().genRSAKeyPair(dev(), ctx(), h.app, h.con, 1024, signPub.data(), &length));
    ossltest::Pkey signKey = ossltest::rsaFromPublic(Bytes(signPub.begin(), signPub.begin() + 128),
                                                     Bytes(signPub.begin() + 128, signPub.end()));

    // The envelope, made with OpenSSL: an SM4 key wrapped under the
    // container's signing key, and the new pair's key material enciphered
    // with it, zeros filling the last block.
    ossltest::Pkey pair = ossltest::rsaGenerate(1024);
    const ossltest::RsaValues v = ossltest::rsaValues(pair.get(), 1024);
    // 128 + 4 + 128 + 5 x 64 = 580 bytes of material for 1024 bits.
    Bytes material = cat({v.n, v.e, v.d, v.p, v.q, v.dp, v.dq, v.qinv});
    ASSERT_EQ(580u, material.size());
    // Zeros pad the material to 592 bytes, 37 whole 16-byte SM4 blocks.
    material.resize(592, 0);
    const Bytes sm4Key = ossltest::randomBytes(16);
    // Enciphered under a 1024-bit public key, the 16-byte SM4 key becomes 128 bytes.
    const Bytes wrapped = ossltest::rsaEncrypt(signKey.get(), sm4Key);
    const Bytes encrypted = ossltest::sm4EcbEncrypt(sm4Key, material);
    ASSERT_EQ(COSRet::OK, api().importRSAKeyPair(dev(), ctx(), h.app, h.con, SM4_ECB, wrapped.data(),
                                                 static_cast<uint32_t>(wrapped.size()), 1024, encrypted.data(),
                                                 static_cast<uint32_t>(encrypted.size())));
    // The 20 fixed bytes are 2 + 2 handle bytes and four 4-byte values. Together with 128 wrapped
    // bytes and 592 enciphered bytes they give 740 in the extended Lc, and no Le follows.
    EXPECT_EQ(cat({{0x80, 0x56, 0x00, 0x00, 0x00},
                   be16(20 + 128 + 592),
                   be16(h.app),
                   be16(h.con),
                   be32(SM4_ECB),
                   be32(128),
                   wrapped,
                   be32(1024),
                   be32(592),
                   encrypted}),
              lastApdu());

    // The container's encryption key is the imported pair.
    const ExportedKey exported = exportedKey(h, 0);
    EXPECT_EQ(0, exported.isEcc);
    EXPECT_EQ(cat({v.n, v.e}), exported.key);
}

TEST_P(SkfRsaKeys, ImportRefusals) {
    // With 65536 enciphered bytes the data field would be 20 + 128 + 65536 = 65684, beyond the
    // 65535 that a two-byte Lc can carry.
    const Bytes wrapped(128, 0x21), enc(640, 0x22), big(65536, 0x23);
    struct Case {
        const char* name;
        const uint8_t* wrapped;
        uint32_t wrappedLen;
        uint32_t param;
        const uint8_t* enc;
        uint32_t encLen;
        COSRet result;
    };
    const std::vector<Case> cases = {
        {"no wrapped length", wrapped.data(), 0, 1024, enc.data(), 640, COSRet::ARGUMENTBAD},
        {"no key-pair parameter", wrapped.data(), 128, 0, enc.data(), 640, COSRet::ARGUMENTBAD},
        {"no key-pair length", wrapped.data(), 128, 1024, enc.data(), 0, COSRet::ARGUMENTBAD},
        // Lengths without bytes behind them are never read.
        {"null wrapped key", nullptr, 128, 1024, enc.data(), 640, COSRet::ARGUMENTBAD},
        {"null key pair", wrapped.data(), 128, 1024, nullptr, 640, COSRet::ARGUMENTBAD},
        {"beyond one command", wrapped.data(), 128, 1024, big.data(), 65536, COSRet::DATA_LEN_ERROR},
    };
    // Each case is refused on its arguments alone, so none reaches the key.
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, api().importRSAKeyPair(dev(), ctx(), 1, 2, SM4_ECB, c.wrapped, c.wrappedLen, c.param, c.enc,
                                                   c.encLen))
            << c.name;
    }
    EXPECT_EQ(0u, sent());

    // 128 and 640 bytes make a data field of 788; 16 and 100 one of 136.
    answerIns(0x56, answer({}));
    ASSERT_EQ(COSRet::OK,
              api().importRSAKeyPair(dev(), ctx(), 1, 2, SM4_ECB, wrapped.data(), 128, 1024, enc.data(), 640));
    // 7 header bytes plus 20 + 128 + 640 = 788 data bytes.
    EXPECT_EQ(7u + 788, lastApdu().size());
    // Only the lengths given are sent: the first 16 wrapped bytes and the first 100 enciphered
    // bytes. The key-pair parameter 7 goes out as it is, giving 20 + 16 + 100 = 136 = 0x88.
    ASSERT_EQ(COSRet::OK, api().importRSAKeyPair(dev(), ctx(), 1, 2, SM4_ECB, wrapped.data(), 16, 7, enc.data(), 100));
    EXPECT_EQ(cat({{0x80, 0x56, 0x00, 0x00, 0x00, 0x00, 0x88, 0x00, 0x01, 0x00, 0x02},
                   be32(SM4_ECB),
                   be32(16),
                   Bytes(16, 0x21),
                   be32(7),
                   be32(100),
                   Bytes(100, 0x22)}),
              lastApdu());
}

// Instantiates the suite over the channels, so each test above runs once per channel.
SKF_ON_EVERY_CHANNEL(SkfRsaKeys);

}  // namespace
}  // namespace skftest

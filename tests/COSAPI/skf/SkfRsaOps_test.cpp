// RSA operations on every channel: signatures of a container's key
// verified by OpenSSL, OpenSSL's signatures verified by the key, session
// keys exported under OpenSSL's public keys and unwrapped by OpenSSL, the
// raw public and private operations against OpenSSL's raw RSA, the
// commands' bytes, the replies short of a handle and the refusals.
#include <openssl/evp.h>

#include <cstring>

#include "OpenSslKeys.h"
#include "SkfSuite.h"

namespace skftest {
namespace {

// The application that userContainer sets up for the container tests.
const skemu::AppSetup kApp{"APP", "admin123", 10, "1234", 6};
// The algorithm values that SignatureCommandHeaders maps to P2 01, 02 and 03: SM3, SHA1 and
// SHA256.
constexpr uint32_t SM3 = 1;
constexpr uint32_t SHA1 = 2;
constexpr uint32_t SHA256 = 4;
// Passed as the session key's algorithm, as four bytes 00 00 04 01.
constexpr uint32_t SM4_ECB = 0x401;

// OpenSSL's keys, made once: key generation is the slow part.
EVP_PKEY* opensslKey(unsigned bits) {
    // The function-local statics are generated on first use and kept for the whole run. Any size
    // other than 1024 gets the 2048-bit key.
    static ossltest::Pkey k1024 = ossltest::rsaGenerate(1024);
    static ossltest::Pkey k2048 = ossltest::rsaGenerate(2048);
    return bits == 1024 ? k1024.get() : k2048.get();
}

// The key's form of a public key: n, then the 4-byte exponent.
Bytes publicBlock(unsigned bits) {
    // 132 bytes for 1024 bits and 260 for 2048: n, then the 4-byte exponent.
    const ossltest::RsaValues v = ossltest::rsaValues(opensslKey(bits), bits);
    return cat({v.n, v.e});
}

_COSAPI_SKF_RSAPRIVATEKEYBLOB recordOf(unsigned bits) {
    const ossltest::RsaValues v = ossltest::rsaValues(opensslKey(bits), bits);
    // Value-initialised, so every byte behind each field is zero; AlgID and BitLen are set as the
    // key fills them in its own records.
    _COSAPI_SKF_RSAPRIVATEKEYBLOB blob{};
    blob.AlgID = 0x00010000;
    blob.BitLen = bits;
    std::memcpy(blob.Modulus, v.n.data(), v.n.size());
    std::memcpy(blob.PublicExponent, v.e.data(), v.e.size());
    std::memcpy(blob.PrivateExponent, v.d.data(), v.d.size());
    std::memcpy(blob.Prime1, v.p.data(), v.p.size());
    std::memcpy(blob.Prime2, v.q.data(), v.q.size());
    std::memcpy(blob.Prime1Exponent, v.dp.data(), v.dp.size());
    std::memcpy(blob.Prime2Exponent, v.dq.data(), v.dq.size());
    std::memcpy(blob.Coefficient, v.qinv.data(), v.qinv.size());
    return blob;
}

// A block below the modulus: its first byte 0.
Bytes rawBlock(unsigned bits) {
    // OpenSSL's modulus has its full bit length, so its top byte is non-zero; a block with a zero
    // first byte is therefore smaller than n, which raw RSA requires.
    Bytes b = ossltest::randomBytes(bits / 8);
    b[0] = 0;
    return b;
}

// The last n bytes of a command.
Bytes tail(const Bytes& apdu, size_t n) {
    // A command shorter than n comes back whole.
    return apdu.size() < n ? apdu : Bytes(apdu.end() - static_cast<long>(n), apdu.end());
}

class SkfRsaOps : public SkfTest {};

// Each case runs one sign and one verify. A zero flag gives P1 01, any other flag P1 02; the
// algorithm sets P2. Algorithm values 8, 3 and 0x401 are refused by both calls with nothing sent.
TEST_P(SkfRsaOps, SignatureCommandHeaders) {
    const Bytes data = text("to be signed");
    struct Case {
        uint8_t flag;
        uint32_t alg;
        std::optional<std::pair<uint8_t, uint8_t>> p1p2;  // none: refused
    };
    const std::vector<Case> cases = {
        {0, SHA256, {{0x01, 0x03}}}, {7, SM3, {{0x02, 0x01}}},  {0x80, SHA1, {{0x02, 0x02}}},
        {0, 8, std::nullopt},        {1, 3, std::nullopt},      {1, 0x401, std::nullopt},
    };
    const Bytes sig(128, 0x5A);
    const Bytes pub(132, 0x11);
    for (const Case& c : cases) {
        card->clearLog();
        // Every command gets the scripted 128-byte signature, so both calls succeed whatever the
        // key would make of the data.
        answerAll(answer(sig));
        Bytes out(128);
        size_t length = out.size();
        const COSRet signResult =
            api().RSASignData(dev(), ctx(), 1, 2, c.flag, c.alg, data.data(), data.size(), out.data(), &length);
        const COSRet verifyResult = api().RSAVerify(dev(), ctx(), c.flag, c.alg, 1024, pub.data(), pub.size(),
                                                    data.data(), data.size(), sig.data(), sig.size());
        if (!c.p1p2) {
            EXPECT_EQ(COSRet::ARGUMENTBAD, signResult) << c.alg;
            EXPECT_EQ(COSRet::ARGUMENTBAD, verifyResult) << c.alg;
            EXPECT_EQ(0u, sent()) << c.alg;
            continue;
        }
        ASSERT_EQ(COSRet::OK, signResult);
        ASSERT_EQ(COSRet::OK, verifyResult);
        // The sign command comes first, then the verify command.
        const std::vector<Bytes> sentApdus = apdus();
        ASSERT_EQ(2u, sentApdus.size());
        const auto [p1, p2] = *c.p1p2;
        // The data field is the 4 handle bytes 00 01 00 02 followed by the data.
        EXPECT_EQ(cat({{0x80, 0x58, p1, p2, 0x00}, be16(4 + data.size()), {0, 1, 0, 2}, data}), sentApdus[0]);
        // 1024 bits, 132-byte key, the data behind its 4-byte length, the
        // signature behind its 2-byte length: 10 + K + D + m bytes.
        EXPECT_EQ(cat({{0x80, 0x5E, p1, p2, 0x00}, be16(10 + 132 + data.size() + 128), {0, 0, 4, 0}, pub,
                       be32(data.size()), data, {0x00, 0x80}, sig}),
                  sentApdus[1]);
        // The caller's buffer receives the reply's 128 bytes.
        EXPECT_EQ(sig, out);
    }
}

TEST_P(SkfRsaOps, ContainerSignaturesVerifyInOpenSsl) {
    const ContainerHandles h = userContainer(kApp, "RSA");
    size_t length = 0;
    // Only a size query is made here; the signing key is then read out of the container.
    ASSERT_EQ(COSRet::OK, api().genRSAKeyPair(dev(), ctx(), h.app, h.con, 1024, nullptr, &length));
    const ExportedKey exported = exportedKey(h, 1);
    ASSERT_EQ(1024u, exported.bits);
    ossltest::Pkey pub = ossltest::rsaFromPublic(Bytes(exported.key.begin(), exported.key.begin() + 128),
                                                 Bytes(exported.key.begin() + 128, exported.key.end()));
    ASSERT_TRUE(pub);
    const Bytes message = ossltest::randomBytes(200);
    struct Case {
        uint32_t alg;
        const EVP_MD* md;
        uint8_t flag;  // non-zero: the key hashes the message; zero: the data is the digest
    };
    for (const Case& c : {Case{SHA256, EVP_sha256(), 1}, Case{SHA256, EVP_sha256(), 0}, Case{SHA1, EVP_sha1(), 5},
                          Case{SHA1, EVP_sha1(), 0}}) {
        // With flag 0 the host passes the digest, yet OpenSSL still verifies against the message,
        // so both forms must give the same signature.
        const Bytes data = c.flag != 0 ? message : ossltest::digest(c.md, message);
        length = 0;
        ASSERT_EQ(COSRet::OK, api().RSASignData(dev(), ctx(), h.app, h.con, c.flag, c.alg, data.data(), data.size(),
                                                nullptr, &length));
        EXPECT_EQ(128u, length);
        Bytes signature(length);
        ASSERT_EQ(COSRet::OK, api().RSASignData(dev(), ctx(), h.app, h.con, c.flag, c.alg, data.data(), data.size(),
                                                signature.data(), &length));
        EXPECT_TRUE(ossltest::rsaVerify(pub.get(), c.md, message, signature)) << c.alg << " " << int(c.flag);
        // A 127-byte buffer is refused with BUFFER_TOO_SMALL, and the length stays 127.
        Bytes small(127);
        length = small.size();
        EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().RSASignData(dev(), ctx(), h.app, h.con, c.flag, c.alg, data.data(),
                                                              data.size(), small.data(), &length));
        EXPECT_EQ(127u, length);
    }
}

TEST_P(SkfRsaOps, TheKeyVerifiesOpenSslsSignatures) {
    const Bytes message = ossltest::randomBytes(32);
    const Bytes pub = publicBlock(2048);
    const Bytes signature = ossltest::rsaSign(opensslKey(2048), EVP_sha256(), message);
    ASSERT_EQ(256u, signature.size());
    ASSERT_EQ(COSRet::OK, api().RSAVerify(dev(), ctx(), 1, SHA256, 2048, pub.data(), pub.size(), message.data(),
                                          message.size(), signature.data(), signature.size()));
    // 4 + 260 + 4 + 32 + 2 + 256 data bytes, the signature's length 01 00.
    const Bytes apdu = lastApdu();
    ASSERT_EQ(7u + 558u, apdu.size());
    EXPECT_EQ(Bytes({0x80, 0x5E, 0x02, 0x03, 0x00, 0x02, 0x2E}), Bytes(apdu.begin(), apdu.begin() + 7));
    // The first 300 data bytes are 4 + 260 + 4 + 32; the signature length 01 00 = 256 follows
    // them.
    EXPECT_EQ(Bytes({0x01, 0x00}), Bytes(apdu.begin() + 7 + 300, apdu.begin() + 7 + 302));
    // The digest itself, with the flag that says so.
    const Bytes digest = ossltest::digest(EVP_sha256(), message);
    EXPECT_EQ(COSRet::OK, api().RSAVerify(dev(), ctx(), 0, SHA256, 2048, pub.data(), pub.size(), digest.data(),
                                          digest.size(), signature.data(), signature.size()));

    // Another message, or a spoilt signature, is refused by the key.
    Bytes other = message;
    // One flipped bit in the message is enough to make the key reject the signature.
    other[0] ^= 1;
    EXPECT_NE(COSRet::OK, api().RSAVerify(dev(), ctx(), 1, SHA256, 2048, pub.data(), pub.size(), other.data(),
                                          other.size(), signature.data(), signature.size()));
    Bytes spoilt = signature;
    spoilt[100] ^= 0x40;
    EXPECT_NE(COSRet::OK, api().RSAVerify(dev(), ctx(), 1, SHA256, 2048, pub.data(), pub.size(), message.data(),
                                          message.size(), spoilt.data(), spoilt.size()));

    // A signature of the wrong length, or a missing argument, goes nowhere.
    card->clearLog();
    // The signature length must match the 256 bytes of a 2048-bit key; one byte fewer or more is
    // refused.
    for (size_t wrong : {255u, 257u}) {
        EXPECT_EQ(COSRet::ARGUMENTBAD, api().RSAVerify(dev(), ctx(), 1, SHA256, 2048, pub.data(), pub.size(),
                                                       message.data(), message.size(), signature.data(), wrong));
    }
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().RSAVerify(dev(), ctx(), 1, SHA256, 2048, nullptr, 0, message.data(),
                                                   message.size(), signature.data(), signature.size()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().RSAVerify(dev(), ctx(), 1, SHA256, 2048, pub.data(), pub.size(), nullptr, 0,
                                                   signature.data(), signature.size()));
    // Signing without data is refused even before the null output length is looked at.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().RSASignData(dev(), ctx(), 1, 2, 1, SHA256, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfRsaOps, ExportedSessionKeysUnwrapInOpenSsl) {
    const ContainerHandles h = userContainer(kApp, "EXPORT");
    const Bytes pub = publicBlock(1024);
    uint16_t handle = 0;
    size_t length = 0;
    // A size query makes a session key too, and hands out its handle.
    ASSERT_EQ(COSRet::OK, api().RSAExportSessionKey(dev(), ctx(), h.app, h.con, SM4_ECB, 1024, pub.data(), pub.size(),
                                                    nullptr, &length, &handle));
    EXPECT_EQ(128u, length);
    EXPECT_NE(0, handle);
    // The data field is 2 + 2 handle bytes, the algorithm 00 00 04 01, the bits 00 00 04 00 and
    // the 132-byte public key: 144 = 0x90.
    EXPECT_EQ(cat({{0x80, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x90}, be16(h.app), be16(h.con), {0, 0, 4, 1}, {0, 0, 4, 0},
                   pub}),
              lastApdu());

    Bytes wrapped(128);
    ASSERT_EQ(COSRet::OK, api().RSAExportSessionKey(dev(), ctx(), h.app, h.con, SM4_ECB, 1024, pub.data(), pub.size(),
                                                    wrapped.data(), &length, &handle));
    // OpenSSL's private key unwraps the 128 bytes into the 16-byte SM4 session key.
    const Bytes key = ossltest::rsaDecrypt(opensslKey(1024), wrapped);
    ASSERT_EQ(16u, key.size());
    // The key enciphers with the session key OpenSSL unwrapped.
    const Bytes plain = ossltest::randomBytes(32);
    // The handle from the export selects the session key; no IV and no further parameters are
    // given.
    ASSERT_EQ(COSRet::OK, api().encryptInit(dev(), ctx(), h.app, h.con, handle, SM4_ECB, nullptr, 0, 0, 0));
    Bytes cipher(32);
    length = cipher.size();
    ASSERT_EQ(COSRet::OK,
              api().encrypt(dev(), ctx(), h.app, h.con, handle, plain.data(), plain.size(), cipher.data(), &length));
    // 32 bytes are two whole SM4 blocks, so the key's ciphertext must equal OpenSSL's SM4-ECB of
    // the same plaintext.
    EXPECT_EQ(ossltest::sm4Cipher(EVP_sm4_ecb(), true, key, {}, plain, false), cipher);

    // The same key exported again, by its handle, under a 2048-bit key.
    const Bytes pub2048 = publicBlock(2048);
    Bytes again(256);
    length = again.size();
    ASSERT_EQ(COSRet::OK, api().RSAExportSessionKeyEx(dev(), ctx(), h.app, h.con, handle, 2048, pub2048.data(),
                                                      pub2048.size(), again.data(), &length));
    EXPECT_EQ(256u, length);
    EXPECT_EQ(key, ossltest::rsaDecrypt(opensslKey(2048), again));
    const Bytes apdu = lastApdu();
    EXPECT_EQ(Bytes({0x80, 0x5C, 0x00, 0x00, 0x00, 0x01, 0x0E}), Bytes(apdu.begin(), apdu.begin() + 7));
    // The command ends in the wrapped length for the key size: 01 00 = 256 for 2048 bits, 00 80 =
    // 128 for 1024.
    EXPECT_EQ(Bytes({0x01, 0x00}), tail(apdu, 2));
    length = 0;
    ASSERT_EQ(COSRet::OK, api().RSAExportSessionKeyEx(dev(), ctx(), h.app, h.con, handle, 1024, pub.data(), pub.size(),
                                                      nullptr, &length));
    EXPECT_EQ(128u, length);
    EXPECT_EQ(Bytes({0x00, 0x80}), tail(lastApdu(), 2));
}

TEST_P(SkfRsaOps, ExportRepliesAndTheHandle) {
    const Bytes pub = publicBlock(1024);
    const Bytes wrapped(128, 0xAB);
    // The reply begins with the handle as two big-endian bytes, 00 05, followed by the 128 wrapped
    // bytes.
    answerAll(answer(cat({{0x00, 0x05}, wrapped})));
    uint16_t handle = 0;
    size_t length = 0;
    ASSERT_EQ(COSRet::OK, api().RSAExportSessionKey(dev(), ctx(), 1, 2, SM4_ECB, 1024, pub.data(), pub.size(), nullptr,
                                                    &length, &handle));
    EXPECT_EQ(5, handle);
    EXPECT_EQ(128u, length);
    // A buffer one byte short: the handle is stored all the same.
    Bytes out(127, 0xCC);
    length = out.size();
    handle = 0;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, api().RSAExportSessionKey(dev(), ctx(), 1, 2, SM4_ECB, 1024, pub.data(),
                                                                  pub.size(), out.data(), &length, &handle));
    EXPECT_EQ(5, handle);
    EXPECT_EQ(127u, length);
    // The too-small buffer is left as filled, all 0xCC.
    EXPECT_EQ(Bytes(127, 0xCC), out);

    // Replies short of the handle, and refusals, leave it alone.
    struct Bad {
        Bytes reply;
        bool receiveInvalid;
    };
    // A one-byte or empty reply lacks the two handle bytes and gives RECEIVE_DATA_INVALID. Status
    // 6A80 fails even with both bytes present.
    for (const Bad& bad :
         {Bad{answer({0x01}), true}, Bad{answer({}), true}, Bad{answer({0x00, 0x05}, 0x6A80), false}}) {
        answerAll(bad.reply);
        handle = 0x5555;
        length = 0;
        const COSRet r = api().RSAExportSessionKey(dev(), ctx(), 1, 2, SM4_ECB, 1024, pub.data(), pub.size(), nullptr,
                                                   &length, &handle);
        if (bad.receiveInvalid) {
            EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, r);
        } else {
            EXPECT_NE(COSRet::OK, r);
        }
        EXPECT_EQ(0x5555, handle);
        EXPECT_EQ(0u, length);
    }
    // Only the handle: nothing wrapped to hand out.
    answerAll(answer({0x00, 0x06}));
    length = 9;
    EXPECT_EQ(COSRet::OK, api().RSAExportSessionKey(dev(), ctx(), 1, 2, SM4_ECB, 1024, pub.data(), pub.size(), nullptr,
                                                    &length, &handle));
    EXPECT_EQ(6, handle);
    EXPECT_EQ(0u, length);

    // A null handle pointer, a null public key or a null length pointer is refused, and nothing is
    // sent.
    card->clearLog();
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().RSAExportSessionKey(dev(), ctx(), 1, 2, SM4_ECB, 1024, pub.data(), pub.size(),
                                                             nullptr, &length, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().RSAExportSessionKey(dev(), ctx(), 1, 2, SM4_ECB, 1024, nullptr, 0, nullptr,
                                                             &length, &handle));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().RSAExportSessionKeyEx(dev(), ctx(), 1, 2, 3, 1024, pub.data(), pub.size(), nullptr, nullptr));
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfRsaOps, RawOperationsEqualOpenSsls) {
    for (unsigned bits : {1024u, 2048u}) {
        const Bytes in = rawBlock(bits);
        const Bytes pub = publicBlock(bits);
        Bytes out(bits / 8);
        size_t length = out.size();
        // The key's public operation must equal OpenSSL's unpadded RSA on the same block.
        ASSERT_EQ(COSRet::OK, api().extRSAPubKeyOperation(dev(), ctx(), bits, pub.data(), pub.size(), in.data(),
                                                          in.size(), out.data(), &length));
        EXPECT_EQ(ossltest::rsaRawPublic(opensslKey(bits), in), out) << bits;
        // bits, the public key, the input behind its length.
        EXPECT_EQ(cat({{0x80, 0x60, 0x00, 0x00, 0x00}, be16(8 + pub.size() + in.size()), be32(bits), pub,
                       be32(in.size()), in}),
                  lastApdu());

        _COSAPI_SKF_RSAPRIVATEKEYBLOB blob = recordOf(bits);
        // AlgID is zeroed, yet the command and the result below are unchanged.
        blob.AlgID = 0;  // not sent, not looked at
        length = out.size();
        ASSERT_EQ(COSRet::OK, api().extRSAPriKeyOperation(dev(), ctx(), &blob, in.data(), in.size(), out.data(),
                                                          &length));
        EXPECT_EQ(ossltest::rsaRawPrivate(opensslKey(bits), in), out) << bits;
        const size_t m = bits / 8, h = bits / 16;
        const Bytes apdu = lastApdu();
        // The 12 fixed bytes are the bit length, the public exponent and the input length, 4 bytes
        // each. With n and d at m bytes and five CRT values at h, 1024 bits gives 12 + 256 + 320 +
        // 128 = 716.
        ASSERT_EQ(7u + 12 + 2 * m + 5 * h + in.size(), apdu.size()) << bits;
        EXPECT_EQ(cat({{0x80, 0x62, 0x00, 0x00, 0x00}, be16(12 + 2 * m + 5 * h + in.size()), be32(bits)}),
                  Bytes(apdu.begin(), apdu.begin() + 11));
    }
    // 1024 bits and 16 input bytes: 4 + 580 + 4 + 16.
    answerAll(answer(Bytes(128, 1)));
    _COSAPI_SKF_RSAPRIVATEKEYBLOB blob = recordOf(1024);
    const Bytes in(16, 0x42);
    size_t length = 0;
    ASSERT_EQ(COSRet::OK, api().extRSAPriKeyOperation(dev(), ctx(), &blob, in.data(), in.size(), nullptr, &length));
    EXPECT_EQ(128u, length);
    EXPECT_EQ(7u + 604u, lastApdu().size());
    // The command ends with the input length 00 00 00 10 and the 16 input bytes.
    EXPECT_EQ(cat({be32(16), in}), tail(lastApdu(), 20));
}

TEST_P(SkfRsaOps, TheKeysOwnRecordServesTheRawOperations) {
    _COSAPI_SKF_RSAPRIVATEKEYBLOB blob{};
    // The record the key made for the host goes straight back into the private operation.
    ASSERT_EQ(COSRet::OK, api().genExtRSAKey(dev(), ctx(), 1024, &blob));
    ossltest::Pkey key = ossltest::rsaFromValues(ossltest::RsaValues{
        Bytes(blob.Modulus, blob.Modulus + 128), Bytes(blob.PublicExponent, blob.PublicExponent + 4),
        Bytes(blob.PrivateExponent, blob.PrivateExponent + 128), Bytes(blob.Prime1, blob.Prime1 + 64),
        Bytes(blob.Prime2, blob.Prime2 + 64), Bytes(blob.Prime1Exponent, blob.Prime1Exponent + 64),
        Bytes(blob.Prime2Exponent, blob.Prime2Exponent + 64), Bytes(blob.Coefficient, blob.Coefficient + 64)});
    const Bytes in = rawBlock(1024);
    Bytes out(128);
    size_t length = out.size();
    ASSERT_EQ(COSRet::OK, api().extRSAPriKeyOperation(dev(), ctx(), &blob, in.data(), in.size(), out.data(), &length));
    // 716 = 12 + 2 x 128 + 5 x 64 + 128 input bytes.
    EXPECT_EQ(716u + 7u, lastApdu().size());
    EXPECT_EQ(ossltest::rsaRawPrivate(key.get(), in), out);
}

TEST_P(SkfRsaOps, RawRefusalsSendNothing) {
    const Bytes pub = publicBlock(1024);
    const Bytes in = rawBlock(1024);
    size_t length = 0;
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().extRSAPubKeyOperation(dev(), ctx(), 1024, pub.data(), pub.size(), nullptr, 0, nullptr, &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().extRSAPubKeyOperation(dev(), ctx(), 1024, nullptr, 0, in.data(), in.size(), nullptr, &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().extRSAPubKeyOperation(dev(), ctx(), 1024, pub.data(), pub.size(), in.data(), in.size(), nullptr,
                                          nullptr));
    _COSAPI_SKF_RSAPRIVATEKEYBLOB blob = recordOf(2048);
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().extRSAPriKeyOperation(dev(), ctx(), nullptr, in.data(), in.size(), nullptr,
                                                               &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().extRSAPriKeyOperation(dev(), ctx(), &blob, nullptr, 0, nullptr, &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().extRSAPriKeyOperation(dev(), ctx(), &blob, in.data(), in.size(), nullptr, nullptr));
    // A record longer than its fields would be read past them.
    for (uint32_t bits : {2049u, 4096u, 0xFFFFFFFFu}) {
        // Any BitLen above 2048 is refused however the fields are filled.
        blob.BitLen = bits;
        EXPECT_EQ(COSRet::ARGUMENTBAD,
                  api().extRSAPriKeyOperation(dev(), ctx(), &blob, in.data(), in.size(), nullptr, &length))
            << bits;
    }
    EXPECT_EQ(0u, sent());
    // None of the refusals writes the output length, so it is still 0.
    EXPECT_EQ(0u, length);
}

// Instantiates the suite over the channels, so each test above runs once per channel.
SKF_ON_EVERY_CHANNEL(SkfRsaOps);

}  // namespace
}  // namespace skftest

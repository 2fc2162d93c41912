// Digests and MACs on every channel: the init command and its Z-value
// field, SM3, SHA-1 and SHA-256 on the key against OpenSSL's digests, the
// SM3 digest with the signer's Z value against OpenSSL's own SM2 digest (a
// signature OpenSSL makes over the message with the identity verifies with
// the key's digest), MACs against an SM4 CBC-MAC computed with OpenSSL, and
// the refusals and output rule.
#include <openssl/evp.h>

#include "OpenSslKeys.h"
#include "SkfSuite.h"

namespace skftest {
namespace {

const skemu::AppSetup kApp{"APP", "admin123", 10, "1234", 6};
constexpr uint32_t SM3 = 1;
constexpr uint32_t SHA1 = 2;
constexpr uint32_t SHA256 = 4;
constexpr uint32_t SM4_MAC = 0x410;

class SkfDigest : public SkfTest {
protected:
    // The key's digest of `message`, opened with `pub` and `id` (none: no
    // Z value), sent whole or in the parts that `cuts` gives.
    Bytes keyDigest(uint32_t alg, const Bytes& message, const std::vector<size_t>& cuts, const Bytes* pub = nullptr,
                    const Bytes* id = nullptr) {
        // An empty identity is still an identity: its Z value has ENTL 0.
        static const uint8_t kNoBytes[1] = {0};
        const uint8_t* idBytes = id == nullptr ? nullptr : id->empty() ? kNoBytes : id->data();
        EXPECT_EQ(COSRet::OK, api().digestInit(dev(), ctx(), alg, 256, pub ? pub->data() : nullptr,
                                               pub ? pub->size() : 0, idBytes, id ? id->size() : 0));
        Bytes out(64);
        size_t length = out.size();
        if (cuts.empty()) {
            EXPECT_EQ(COSRet::OK, api().digest(dev(), ctx(), alg, message.empty() ? kNoBytes : message.data(),
                                               message.size(), out.data(), &length));
        } else {
            size_t at = 0;
            for (size_t cut : cuts) {
                EXPECT_EQ(COSRet::OK, api().digestUpdate(dev(), ctx(), message.data() + at, cut - at));
                at = cut;
            }
            const uint8_t* rest = at < message.size() ? message.data() + at : nullptr;
            EXPECT_EQ(COSRet::OK, api().digestFinal(dev(), ctx(), alg, rest, message.size() - at, out.data(), &length));
        }
        out.resize(length);
        return out;
    }

    // The key's MAC of `message` under `handle`.
    Bytes keyMac(const ContainerHandles& h, uint16_t handle, const Bytes& iv, bool padding, const Bytes& message,
                 const std::vector<size_t>& cuts) {
        EXPECT_EQ(COSRet::OK, api().macInit(dev(), ctx(), h.app, h.con, handle, SM4_MAC,
                                            iv.empty() ? nullptr : iv.data(), iv.size(), padding ? 1 : 0, 0));
        Bytes out(32);
        size_t length = out.size();
        if (cuts.empty()) {
            EXPECT_EQ(COSRet::OK, api().mac(dev(), ctx(), h.app, h.con, handle, message.data(), message.size(),
                                            out.data(), &length));
        } else {
            size_t at = 0;
            for (size_t cut : cuts) {
                EXPECT_EQ(COSRet::OK,
                          api().macUpdate(dev(), ctx(), h.app, h.con, handle, message.data() + at, cut - at));
                at = cut;
            }
            const uint8_t* rest = at < message.size() ? message.data() + at : nullptr;
            EXPECT_EQ(COSRet::OK, api().macFinal(dev(), ctx(), h.app, h.con, handle, rest, message.size() - at,
                                                 out.data(), &length));
        }
        out.resize(length);
        return out;
    }
};

TEST_P(SkfDigest, InitCommandAndItsZValueField) {
    const Bytes pub = ossltest::randomBytes(64);
    const Bytes id = text("1234567812345678");
    struct Case {
        const char* name;
        uint32_t alg;
        const Bytes* pub;
        const Bytes* id;
        std::optional<Bytes> apdu;  // none: refused, nothing sent
    };
    const Bytes empty = {0x00, 0x00, 0x00};
    const std::vector<Case> cases = {
        {"SM3", SM3, nullptr, nullptr, cat({{0x80, 0xB4, 0x00, 0x01}, empty})},
        {"SHA-1", SHA1, nullptr, nullptr, cat({{0x80, 0xB4, 0x00, 0x02}, empty})},
        {"SHA-256 is 03", SHA256, nullptr, nullptr, cat({{0x80, 0xB4, 0x00, 0x03}, empty})},
        {"key and identity", SM3, &pub, &id,
         cat({{0x80, 0xB4, 0x00, 0x01, 0x00, 0x00, 0x58}, {0, 0, 1, 0}, pub, {0, 0, 0, 0x10}, id})},
        {"a key without identity", SM3, &pub, nullptr, cat({{0x80, 0xB4, 0x00, 0x01}, empty})},
        {"an identity without key", SHA256, nullptr, &id, cat({{0x80, 0xB4, 0x00, 0x03}, empty})},
        {"algorithm 3", 3, nullptr, nullptr, std::nullopt},
        {"algorithm 0", 0, &pub, &id, std::nullopt},
        {"a cipher", 0x401, nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        card->clearLog();
        answerAll(answer({0x01}));
        const COSRet r = api().digestInit(dev(), ctx(), c.alg, 256, c.pub ? c.pub->data() : nullptr, 64,
                                          c.id ? c.id->data() : nullptr, c.id ? c.id->size() : 7);
        if (!c.apdu) {
            EXPECT_EQ(COSRet::ARGUMENTBAD, r) << c.name;
            EXPECT_EQ(0u, sent()) << c.name;
            continue;
        }
        EXPECT_EQ(COSRet::OK, r) << c.name;
        EXPECT_EQ(*c.apdu, lastApdu()) << c.name;
    }
}

TEST_P(SkfDigest, DigestsEqualOpenSsls) {
    struct Case {
        uint32_t alg;
        const EVP_MD* md;
        size_t length;
        std::vector<size_t> cuts;
    };
    const std::vector<Case> cases = {
        {SM3, EVP_sm3(), 0, {}},          {SM3, EVP_sm3(), 3, {}},        {SM3, EVP_sm3(), 1000, {1, 64, 999}},
        {SHA1, EVP_sha1(), 55, {}},       {SHA1, EVP_sha1(), 200, {100}}, {SHA256, EVP_sha256(), 64, {}},
        {SHA256, EVP_sha256(), 130, {64, 130}},
    };
    for (const Case& c : cases) {
        const Bytes message = ossltest::randomBytes(c.length);
        EXPECT_EQ(ossltest::digest(c.md, message), keyDigest(c.alg, message, c.cuts))
            << c.alg << " over " << c.length << " in " << c.cuts.size() + 1;
    }
    // The standard's SM3 example "abc".
    const Bytes abc = text("abc");
    EXPECT_EQ(ossltest::digest(EVP_sm3(), abc), keyDigest(SM3, abc, {}));
}

TEST_P(SkfDigest, Sm3WithTheZValueIsOpenSslsSm2Digest) {
    ossltest::Pkey signer = ossltest::sm2Generate();
    const Bytes pub = ossltest::sm2Public(signer.get());
    const Bytes message = ossltest::randomBytes(300);
    for (const Bytes& id : {text("1234567812345678"), text("ALICE123@YAHOO.COM"), Bytes{}}) {
        // OpenSSL signs SM3(Z || message) with the identity; the key's
        // digest must be that e.
        const Bytes signature = ossltest::sm2SignWithId(signer.get(), id, message);
        for (const std::vector<size_t>& cuts : {std::vector<size_t>{}, std::vector<size_t>{10, 200}}) {
            const Bytes e = keyDigest(SM3, message, cuts, &pub, &id);
            ASSERT_EQ(32u, e.size());
            EXPECT_TRUE(ossltest::sm2VerifyDigest(signer.get(), e, signature)) << id.size() << " " << cuts.size();
        }
    }
    // Without the identity the digest is plain SM3, which that signature
    // does not cover.
    const Bytes id = text("1234567812345678");
    const Bytes plain = keyDigest(SM3, message, {}, &pub, nullptr);
    EXPECT_EQ(ossltest::digest(EVP_sm3(), message), plain);
    EXPECT_FALSE(ossltest::sm2VerifyDigest(signer.get(), plain, ossltest::sm2SignWithId(signer.get(), id, message)));
}

TEST_P(SkfDigest, DigestRefusalsAndOutputRule) {
    const Bytes data = text("data");
    Bytes out(64, 0xCC);
    size_t length = out.size();
    // Refused before the algorithm is looked at, and the algorithm itself.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().digest(dev(), ctx(), SM3, nullptr, 0, out.data(), &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().digest(dev(), ctx(), SM3, data.data(), data.size(), out.data(), nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().digestFinal(dev(), ctx(), SM3, data.data(), data.size(), out.data(), nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().digestUpdate(dev(), ctx(), nullptr, 0));
    // Known to the block-length table, not to the hash check.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().digest(dev(), ctx(), 0x401, data.data(), data.size(), out.data(), &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().digestFinal(dev(), ctx(), 3, data.data(), data.size(), out.data(), &length));
    EXPECT_EQ(0u, sent());

    // The algorithm is checked, not sent; there is no Le.
    const Bytes digest32(32, 0xD1);
    answerAll(answer(digest32));
    ASSERT_EQ(COSRet::OK, api().digest(dev(), ctx(), SHA256, data.data(), data.size(), out.data(), &length));
    EXPECT_EQ(cat({{0x80, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x04}, data}), lastApdu());
    EXPECT_EQ(32u, length);
    ASSERT_EQ(COSRet::OK, api().digestUpdate(dev(), ctx(), data.data(), data.size()));
    EXPECT_EQ(cat({{0x80, 0xB8, 0x00, 0x00, 0x00, 0x00, 0x04}, data}), lastApdu());
    // A last part without data is an empty field, also with a length.
    for (size_t stray : {0u, 5u}) {
        length = out.size();
        ASSERT_EQ(COSRet::OK, api().digestFinal(dev(), ctx(), SM3, nullptr, stray, out.data(), &length));
        EXPECT_EQ(Bytes({0x80, 0xBA, 0x00, 0x00, 0x00, 0x00, 0x00}), lastApdu()) << stray;
    }

    // A size query runs the command and gives the reply's length; a short
    // buffer keeps its length and bytes.
    length = 0;
    EXPECT_EQ(COSRet::OK, api().digest(dev(), ctx(), SM3, data.data(), data.size(), nullptr, &length));
    EXPECT_EQ(32u, length);
    Bytes small(16, 0xCC);
    length = small.size();
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL,
              api().digest(dev(), ctx(), SM3, data.data(), data.size(), small.data(), &length));
    EXPECT_EQ(16u, length);
    EXPECT_EQ(Bytes(16, 0xCC), small);
}

TEST_P(SkfDigest, MacsEqualAnSm4CbcMacByOpenSsl) {
    const ContainerHandles h = userContainer(kApp, "MAC");
    const Bytes key = ossltest::randomBytes(16);
    uint16_t handle = 0;
    ASSERT_EQ(COSRet::OK, api().setSymmKey(dev(), ctx(), h.app, h.con, SM4_MAC, key.data(), key.size(), &handle));
    const Bytes iv = ossltest::randomBytes(16);
    struct Case {
        bool withIv;
        bool padding;
        size_t length;
        std::vector<size_t> cuts;
    };
    const std::vector<Case> cases = {
        {true, false, 32, {}}, {true, true, 10, {}},      {true, true, 32, {}},
        {false, false, 48, {}}, {true, true, 100, {3, 50}}, {true, false, 64, {16, 64}},
    };
    for (const Case& c : cases) {
        const Bytes message = ossltest::randomBytes(c.length);
        const Bytes useIv = c.withIv ? iv : Bytes{};
        // The last block of SM4-CBC over the message, from the IV (zero
        // when none is given), with OpenSSL's padding when asked.
        const Bytes cbc = ossltest::sm4Cipher(EVP_sm4_cbc(), true, key, c.withIv ? iv : Bytes(16, 0), message,
                                              c.padding);
        const Bytes expected(cbc.end() - 16, cbc.end());
        EXPECT_EQ(expected, keyMac(h, handle, useIv, c.padding, message, c.cuts))
            << c.length << (c.padding ? " padded" : "") << " in " << c.cuts.size() + 1;
    }
}

TEST_P(SkfDigest, MacUpdateCountsOnlyTheStatus) {
    const Bytes data = text("0123456789");
    answerAll(answer({0x01, 0x02, 0x03}));
    EXPECT_EQ(COSRet::OK, api().macUpdate(dev(), ctx(), 1, 2, 3, data.data(), data.size()));
    EXPECT_EQ(cat({{0x80, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x10}, {0, 1, 0, 2, 0, 3}, data}), lastApdu());
    EXPECT_EQ(COSRet::OK, api().macUpdate(dev(), ctx(), 1, 2, 3, data.data(), 0));
    EXPECT_EQ(cat({{0x80, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x06}, {0, 1, 0, 2, 0, 3}}), lastApdu());
    answerAll(answer({}, 0x6A8C));
    EXPECT_NE(COSRet::OK, api().macUpdate(dev(), ctx(), 1, 2, 3, data.data(), data.size()));
    card->clearLog();
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().macUpdate(dev(), ctx(), 1, 2, 3, nullptr, 0));
    EXPECT_EQ(0u, sent());

    // mac copies whatever length the key answers.
    answerAll(answer(Bytes(8, 0x77)));
    Bytes out(16);
    size_t length = out.size();
    EXPECT_EQ(COSRet::OK, api().mac(dev(), ctx(), 1, 2, 3, data.data(), data.size(), out.data(), &length));
    EXPECT_EQ(8u, length);
    EXPECT_EQ(Bytes(8, 0x77), Bytes(out.begin(), out.begin() + 8));
}

SKF_ON_EVERY_CHANNEL(SkfDigest);

}  // namespace
}  // namespace skftest

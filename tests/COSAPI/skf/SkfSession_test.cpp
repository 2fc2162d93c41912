// Session keys and symmetric ciphers on every channel: the import commands
// and the handles they hand out, the parameter block that opens a cipher,
// SM4 on the key against OpenSSL's SM4 under the same key (single step and
// split into parts, with and without padding), session keys wrapped by a
// container's SM2 and RSA keys with OpenSSL, session-key destruction, and
// the output rule of the cipher steps.
#include <openssl/evp.h>

#include "OpenSslKeys.h"
#include "SkfSuite.h"

namespace skftest {
namespace {

// The application that userContainer adds to the card, opens, and verifies with its user PIN
// "1234" before creating the container each card-backed case works in.
const skemu::AppSetup kApp{"APP", "admin123", 10, "1234", 6};
// Algorithm identifiers as the commands carry them: four big-endian bytes, so SM4_ECB shows up as
// {0, 0, 4, 1} in the import bodies below and SM4_CBC as {0x00, 0x00, 0x04, 0x02} in the init
// block.
constexpr uint32_t SM4_ECB = 0x401;
constexpr uint32_t SM4_CBC = 0x402;

// Deterministic filler where byte i is start + 7*i, wrapping at 256. For example, pattern(3, 1)
// gives {1, 8, 15}. Neighbouring fields built from different starts differ, so a misplaced field
// shows in the compared APDU.
Bytes pattern(size_t n, uint8_t start = 0) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i * 7);
    return out;
}

// Adds to SkfTest two helpers for session keys: one puts a known key on the card, and the other
// drives the cipher steps over the API.
class SkfSession : public SkfTest {
protected:
    // A session key the caller knows, set in a container of an opened
    // application; its handle.
    uint16_t knownKey(const ContainerHandles& h, const Bytes& key, uint32_t alg = SM4_ECB) {
        uint16_t handle = 0;
        EXPECT_EQ(COSRet::OK, api().importSymmKey(dev(), ctx(), h.app, h.con, alg, key.data(), key.size(), &handle));
        // The log is cleared so that later lastApdu() and sent() checks see only the commands of
        // the case itself, not the import.
        card->clearLog();
        return handle;
    }

    // All of `in` through one direction of the key's cipher, in the parts
    // that `cuts` gives (none: one single step).
    COSRet runCipher(bool encrypt, const ContainerHandles& h, uint16_t key, uint32_t alg, const Bytes& iv,
                     bool padding, const Bytes& in, const std::vector<size_t>& cuts, Bytes* result) {
        // Member pointers pick the direction, so encryption and decryption run through the same
        // init, one-step, update and final sequence.
        auto init = encrypt ? &SKFAPI::encryptInit : &SKFAPI::decryptInit;
        auto whole = encrypt ? &SKFAPI::encrypt : &SKFAPI::decrypt;
        auto part = encrypt ? &SKFAPI::encryptUpdate : &SKFAPI::decryptUpdate;
        auto last = encrypt ? &SKFAPI::encryptFinal : &SKFAPI::decryptFinal;
        // An empty IV goes as a null pointer with length 0, which is what ECB is given. Any
        // padding request goes as 1, and the feedback bits are always 0.
        COSRet r = (api().*init)(dev(), ctx(), h.app, h.con, key, alg, iv.empty() ? nullptr : iv.data(), iv.size(),
                                 padding ? 1 : 0, 0);
        // A failed init returns at once and leaves `result` untouched.
        if (r != COSRet::OK) return r;
        result->clear();
        // One output buffer serves every step. It has 32 bytes to spare beyond the input, which
        // leaves room for padding to add up to two blocks.
        Bytes out(in.size() + 32);
        size_t length = out.size();
        if (cuts.empty()) {
            // Data of no bytes is still data, not a missing argument.
            static const uint8_t kNoBytes[1] = {0};
            const uint8_t* data = in.empty() ? kNoBytes : in.data();
            r = (api().*whole)(dev(), ctx(), h.app, h.con, key, data, in.size(), out.data(), &length);
            if (r == COSRet::OK) result->assign(out.begin(), out.begin() + static_cast<long>(length));
            return r;
        }
        size_t at = 0;
        for (size_t cut : cuts) {
            // Each step overwrites `length` with the bytes it produced, so the length has to be
            // set back to the full buffer size before every call.
            length = out.size();
            // Cuts are absolute offsets that must not decrease and must not pass the end; each
            // update takes [at, cut). For example, 45 bytes with cuts {7, 20} give updates of 7
            // and 13 bytes, and the final step gets the remaining 25.
            r = (api().*part)(dev(), ctx(), h.app, h.con, key, in.data() + at, cut - at, out.data(), &length);
            if (r != COSRet::OK) return r;
            result->insert(result->end(), out.begin(), out.begin() + static_cast<long>(length));
            at = cut;
        }
        length = out.size();
        // The last part goes without data when the cuts took it all.
        const uint8_t* rest = at < in.size() ? in.data() + at : nullptr;
        r = (api().*last)(dev(), ctx(), h.app, h.con, key, rest, in.size() - at, out.data(), &length);
        if (r == COSRet::OK) result->insert(result->end(), out.begin(), out.begin() + static_cast<long>(length));
        return r;
    }
};

// Each import command is checked byte for byte against a hand-built extended-length APDU. The body
// starts with app 1, container 2 and the algorithm, then the wrapped block. Its length field
// counts everything after it: 4 bit-length bytes + 64 + 32 + 4 + 16 = 120 (0x78), and Lc = 8 + 4 +
// 120 = 132 (0x84).
TEST_P(SkfSession, ImportCommandsCarryTheirFields) {
    const Bytes point = pattern(64, 1), hash = pattern(32, 0x80), text = pattern(16, 0x40);
    const Bytes eccBlock = cat({point, hash, text});  // 112 bytes
    const Bytes rsaBlock = pattern(128, 3);
    const Bytes key = pattern(16, 9);
    const Bytes head = {0x80, 0xA0, 0x00, 0x00, 0x00};
    struct Case {
        const char* name;
        std::function<COSRet(SKFAPI&, void*, void*, uint16_t*)> call;
        Bytes apdu;
    };
    const std::vector<Case> cases = {
        {"ECC-wrapped, flag 1",
         [&](SKFAPI& a, void* d, void* c, uint16_t* k) {
             return a.importSessionKey(d, c, 1, 2, SM4_ECB, 1, 256, eccBlock.data(), eccBlock.size(), k);
         },
         cat({head, {0x00, 0x84}, {0, 1, 0, 2, 0, 0, 4, 1}, {0, 0, 0, 0x78}, {0, 0, 1, 0}, point, hash,
              {0, 0, 0, 0x10}, text})},
        {"ECC-wrapped, flag 2",
         [&](SKFAPI& a, void* d, void* c, uint16_t* k) {
             // Flag 2 yields the same bytes as flag 1, so a nonzero flag only selects the ECC
             // layout and its value is not sent.
             return a.importSessionKey(d, c, 1, 2, SM4_ECB, 2, 256, eccBlock.data(), eccBlock.size(), k);
         },
         cat({head, {0x00, 0x84}, {0, 1, 0, 2, 0, 0, 4, 1}, {0, 0, 0, 0x78}, {0, 0, 1, 0}, point, hash,
              {0, 0, 0, 0x10}, text})},
        {"ECC-wrapped, no cipher text",
         [&](SKFAPI& a, void* d, void* c, uint16_t* k) {
             // Cutting the block to 96 bytes drops the cipher text. Its length then goes as zero,
             // the length field becomes 4 + 64 + 32 + 4 = 104 (0x68), and Lc becomes 116 (0x74).
             return a.importSessionKey(d, c, 1, 2, SM4_ECB, 1, 256, eccBlock.data(), 96, k);
         },
         cat({head, {0x00, 0x74}, {0, 1, 0, 2, 0, 0, 4, 1}, {0, 0, 0, 0x68}, {0, 0, 1, 0}, point, hash,
              {0, 0, 0, 0}})},
        {"RSA-wrapped: bits not sent",
         [&](SKFAPI& a, void* d, void* c, uint16_t* k) {
             // With flag 0, the 256 bits are not sent and the block follows its 4-byte length as
             // it is: Lc = 8 + 4 + 128 = 140 (0x8C).
             return a.importSessionKey(d, c, 1, 2, SM4_ECB, 0, 256, rsaBlock.data(), rsaBlock.size(), k);
         },
         cat({head, {0x00, 0x8C}, {0, 1, 0, 2, 0, 0, 4, 1}, {0, 0, 0, 0x80}, rsaBlock})},
        {"RSA-wrapped, empty",
         [&](SKFAPI& a, void* d, void* c, uint16_t* k) {
             // A non-null block of length 0 is accepted and sent with only its zero length. A null
             // block is refused (see the refusals test).
             return a.importSessionKey(d, c, 1, 2, SM4_ECB, 0, 256, rsaBlock.data(), 0, k);
         },
         cat({head, {0x00, 0x0C}, {0, 1, 0, 2, 0, 0, 4, 1}, {0, 0, 0, 0}})},
        {"importSymmKey",
         [&](SKFAPI& a, void* d, void* c, uint16_t* k) {
             // The symmetric-key imports end in {0x00, 0x02}, which in extended-length form asks
             // for the 2-byte handle. importSymmKey gives the key a length field (Lc 28);
             // setSymmKey does not (Lc 24).
             return a.importSymmKey(d, c, 1, 2, SM4_ECB, key.data(), key.size(), k);
         },
         cat({{0x80, 0xA2, 0x00, 0x00, 0x00, 0x00, 0x1C}, {0, 1, 0, 2, 0, 0, 4, 1}, {0, 0, 0, 0x10}, key,
              {0x00, 0x02}})},
        {"setSymmKey",
         [&](SKFAPI& a, void* d, void* c, uint16_t* k) {
             return a.setSymmKey(d, c, 1, 2, SM4_ECB, key.data(), key.size(), k);
         },
         cat({{0x80, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x18}, {0, 1, 0, 2, 0, 0, 4, 1}, key, {0x00, 0x02}})},
    };
    for (const Case& c : cases) {
        // The handle comes from the first two reply bytes; more are ignored.
        answerAll(answer({0x00, 0x03, 0xEE}));
        uint16_t handle = 0;
        EXPECT_EQ(COSRet::OK, c.call(api(), dev(), ctx(), &handle)) << c.name;
        // The reply data {0x00, 0x03} gives the big-endian handle 3.
        EXPECT_EQ(3, handle) << c.name;
        EXPECT_EQ(c.apdu, lastApdu()) << c.name;

        // A reply short of its handle, or a refusal, leaves the handle alone.
        struct Bad {
            Bytes reply;
            COSRet result;
        };
        // The first two replies carry fewer than two data bytes; the third carries a handle but a
        // refusing status. For the refusing status, only a failure is required and not a
        // particular code.
        for (const Bad& bad : {Bad{answer({0x07}), COSRet::RECEIVE_DATA_INVALID},
                               Bad{answer({}), COSRet::RECEIVE_DATA_INVALID},
                               Bad{answer({0x00, 0x09}, 0x6A8C), COSRet::OK}}) {
            answerAll(bad.reply);
            // Presetting 0x5555 shows whether the call wrote the handle on a failing path.
            handle = 0x5555;
            const COSRet r = c.call(api(), dev(), ctx(), &handle);
            if (bad.result == COSRet::OK) {
                EXPECT_NE(COSRet::OK, r) << c.name;
            } else {
                EXPECT_EQ(bad.result, r) << c.name;
            }
            EXPECT_EQ(0x5555, handle) << c.name;
        }
    }
}

TEST_P(SkfSession, ImportRefusalsSendNothing) {
    const Bytes block = pattern(200);
    uint16_t handle = 0;
    // An ECC block must hold its point and hash: 64 + 32 bytes for 256 bits.
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().importSessionKey(dev(), ctx(), 1, 2, SM4_ECB, 1, 256, block.data(), 95, &handle));
    // At 512 bits the point is 128 bytes and the hash still 32, so 159 is one short of the 160
    // required.
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().importSessionKey(dev(), ctx(), 1, 2, SM4_ECB, 1, 512, block.data(), 159, &handle));
    // A null block is refused even with flag 0 and a length of 0.
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().importSessionKey(dev(), ctx(), 1, 2, SM4_ECB, 0, 0, nullptr, 0, &handle));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().importSessionKey(dev(), ctx(), 1, 2, SM4_ECB, 0, 0, block.data(), block.size(), nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().importSymmKey(dev(), ctx(), 1, 2, SM4_ECB, block.data(), 16, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().setSymmKey(dev(), ctx(), 1, 2, SM4_ECB, nullptr, 16, &handle));
    // A key that would not fit one command is never cut to fit.
    const Bytes huge(70000, 1);
    EXPECT_EQ(COSRet::DATA_LEN_ERROR,
              api().setSymmKey(dev(), ctx(), 1, 2, SM4_ECB, huge.data(), huge.size(), &handle));
    // None of the refused calls above reached the card.
    EXPECT_EQ(0u, sent());
}

TEST_P(SkfSession, TheInitParameterBlock) {
    const Bytes iv = pattern(16, 0x30);
    struct Case {
        const char* name;
        const uint8_t* iv;
        size_t ivLen;
        uint32_t padding;
        uint32_t feedBits;
        std::optional<Bytes> block;  // none: refused, nothing sent
    };
    // The fixed start of every init block: app 1, container 2 and key 3 as 16-bit values, then
    // SM4_CBC in four bytes. After it come a 2-byte IV length, the IV, 4-byte padding and 4-byte
    // feedback bits.
    const Bytes ref = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x04, 0x02};
    const std::vector<Case> cases = {
        {"IV and padding", iv.data(), 16, 1, 0x80, cat({ref, {0x00, 0x10}, iv, {0, 0, 0, 1}, {0, 0, 0, 0x80}})},
        {"no padding", iv.data(), 16, 0, 0, cat({ref, {0x00, 0x10}, iv, {0, 0, 0, 0}, {0, 0, 0, 0}})},
        {"padding 5 goes as 1", iv.data(), 16, 5, 0, cat({ref, {0x00, 0x10}, iv, {0, 0, 0, 1}, {0, 0, 0, 0}})},
        {"no IV", nullptr, 0, 1, 0, cat({ref, {0x00, 0x00}, {0, 0, 0, 1}, {0, 0, 0, 0}})},
        {"an IV of length 0", iv.data(), 0, 1, 0, cat({ref, {0x00, 0x00}, {0, 0, 0, 1}, {0, 0, 0, 0}})},
        {"a length without an IV", nullptr, 8, 1, 0, std::nullopt},
        {"a length the field cannot name", iv.data(), 0x10000, 1, 0, std::nullopt},
    };
    struct Op {
        uint8_t ins;
        decltype(&SKFAPI::encryptInit) call;
    };
    // encryptInit, decryptInit and macInit build the same parameter block and differ only in the
    // instruction byte.
    for (const Op op : {Op{0xA4, &SKFAPI::encryptInit}, Op{0xAC, &SKFAPI::decryptInit}, Op{0xBC, &SKFAPI::macInit}}) {
        for (const Case& c : cases) {
            // The log is cleared for each case, so `sent()` counts only the commands of the
            // refused case.
            card->clearLog();
            // Data the key answers to an init is no fault.
            answerAll(answer({0x01, 0x02}));
            const COSRet r = (api().*op.call)(dev(), ctx(), 1, 2, 3, SM4_CBC, c.iv, c.ivLen, c.padding, c.feedBits);
            if (!c.block) {
                EXPECT_EQ(COSRet::ARGUMENTBAD, r) << c.name;
                EXPECT_EQ(0u, sent()) << c.name;
                continue;
            }
            EXPECT_EQ(COSRet::OK, r) << c.name;
            // The block is sent with an extended Lc and no trailing Le.
            EXPECT_EQ(cat({{0x80, op.ins, 0x00, 0x00, 0x00}, be16(static_cast<uint32_t>(c.block->size())), *c.block}),
                      lastApdu())
                << c.name;
        }
    }
}

TEST_P(SkfSession, Sm4OnTheKeyEqualsOpenSsl) {
    const ContainerHandles h = userContainer(kApp, "CIPHER");
    const Bytes key = ossltest::randomBytes(16);
    const Bytes iv = ossltest::randomBytes(16);
    const uint16_t handle = knownKey(h, key);
    struct Case {
        uint32_t alg;
        bool padding;
        size_t length;
        std::vector<size_t> cuts;  // none: one step
    };
    const std::vector<Case> cases = {
        {SM4_ECB, false, 32, {}},      {SM4_ECB, false, 64, {16, 48}}, {SM4_ECB, true, 0, {}},
        {SM4_ECB, true, 16, {}},       {SM4_ECB, true, 33, {}},        {SM4_ECB, true, 45, {7, 20}},
        {SM4_CBC, false, 48, {}},      {SM4_CBC, false, 48, {5, 48}},  {SM4_CBC, true, 31, {}},
        {SM4_CBC, true, 100, {1, 17, 64}}, {SM4_CBC, true, 32, {32}},
    };
    for (const Case& c : cases) {
        // The name reads, for example, "1025 padded 45 in 3": the algorithm in decimal, the plain
        // length and the number of steps.
        const std::string name = std::to_string(c.alg) + (c.padding ? " padded " : " ") + std::to_string(c.length) +
                                 " in " + std::to_string(c.cuts.size() + 1);
        const EVP_CIPHER* cipher = c.alg == SM4_ECB ? EVP_sm4_ecb() : EVP_sm4_cbc();
        // ECB gets an empty IV, which runCipher sends as a null pointer, and OpenSSL gets the same
        // empty IV.
        const Bytes cipherIv = c.alg == SM4_ECB ? Bytes{} : iv;
        const Bytes plain = ossltest::randomBytes(c.length);
        const Bytes theirs = ossltest::sm4Cipher(cipher, true, key, cipherIv, plain, c.padding);

        Bytes ours;
        // ASSERT stops this test on the first failing case, since later cases reuse the same key
        // handle and session.
        ASSERT_EQ(COSRet::OK, runCipher(true, h, handle, c.alg, cipherIv, c.padding, plain, c.cuts, &ours)) << name;
        EXPECT_EQ(theirs, ours) << name;
        // And OpenSSL's cipher text deciphered on the key, in the same parts.
        std::vector<size_t> cuts;
        // The plain-text offsets are reused on the cipher text and kept within it. For example, 45
        // padded bytes become 48 bytes of cipher text, so cuts {7, 20} leave 28 bytes for the
        // final step.
        for (size_t cut : c.cuts) cuts.push_back(std::min(cut, theirs.size()));
        Bytes back;
        ASSERT_EQ(COSRet::OK, runCipher(false, h, handle, c.alg, cipherIv, c.padding, theirs, cuts, &back)) << name;
        EXPECT_EQ(plain, back) << name;
    }
}

TEST_P(SkfSession, SessionKeysWrappedForTheContainersKeys) {
    const ContainerHandles h = userContainer(kApp, "ECC");
    size_t length = 64;
    Bytes pub(64);
    ASSERT_EQ(COSRet::OK, api().genECCKeyPair(dev(), ctx(), h.app, h.con, 256, pub.data(), &length));
    const Bytes name = text("RSA");
    uint16_t rsaCon = 0;
    ASSERT_EQ(COSRet::OK, api().createContainer(dev(), ctx(), h.app, name.data(), name.size(), &rsaCon));
    const ContainerHandles rsa{h.app, rsaCon};
    // A null output with length 0 generates the RSA pair without returning its public key here;
    // exportedKey reads the key afterwards.
    length = 0;
    ASSERT_EQ(COSRet::OK, api().genRSAKeyPair(dev(), ctx(), h.app, rsaCon, 1024, nullptr, &length));
    const ExportedKey rsaPub = exportedKey(rsa, 1);
    ASSERT_EQ(1024u, rsaPub.bits);

    const Bytes key = ossltest::randomBytes(16);
    const Bytes plain = ossltest::randomBytes(32);
    const Bytes expected = ossltest::sm4Cipher(EVP_sm4_ecb(), true, key, {}, plain, false);

    // OpenSSL wraps the key for each container; the key unwraps it and
    // enciphers with it.
    ossltest::Pkey sm2 = ossltest::sm2FromPublic(pub);
    ASSERT_TRUE(sm2);
    const Bytes eccBlock = ossltest::sm2Encrypt(sm2.get(), key);
    // The exported bytes are split at 128, the byte length of a 1024-bit modulus, into the two
    // parts that rsaFromPublic takes.
    ossltest::Pkey rsaKey = ossltest::rsaFromPublic(Bytes(rsaPub.key.begin(), rsaPub.key.begin() + 128),
                                                    Bytes(rsaPub.key.begin() + 128, rsaPub.key.end()));
    const Bytes rsaBlock = ossltest::rsaEncrypt(rsaKey.get(), key);
    struct Case {
        const char* name;
        ContainerHandles where;
        uint8_t ecc;
        const Bytes& block;
    };
    // The ECC flag is 1 for SM2 and 0 for RSA. The 256 bits are passed for both, and the RSA path
    // does not send them.
    for (const Case& c : {Case{"SM2", h, 1, eccBlock}, Case{"RSA", rsa, 0, rsaBlock}}) {
        uint16_t handle = 0;
        ASSERT_EQ(COSRet::OK, api().importSessionKey(dev(), ctx(), c.where.app, c.where.con, SM4_ECB, c.ecc, 256,
                                                     c.block.data(), c.block.size(), &handle))
            << c.name;
        Bytes ours;
        // Two blocks under ECB without padding have to match OpenSSL's result for the key that was
        // wrapped, which shows the card unwrapped the same key.
        ASSERT_EQ(COSRet::OK, runCipher(true, c.where, handle, SM4_ECB, {}, false, plain, {}, &ours)) << c.name;
        EXPECT_EQ(expected, ours) << c.name;
    }
}

TEST_P(SkfSession, CipherStepsAndTheOutputRule) {
    const Bytes data = pattern(10);
    const Bytes reply = pattern(32, 0x50);
    using Step = decltype(&SKFAPI::encrypt);
    struct Op {
        const char* name;
        Step call;
        uint8_t ins;
        bool le;
        bool dataOptional;
    };
    const std::vector<Op> ops = {
        {"encrypt", &SKFAPI::encrypt, 0xA6, true, false},
        {"encryptUpdate", &SKFAPI::encryptUpdate, 0xA8, false, false},
        {"encryptFinal", &SKFAPI::encryptFinal, 0xAA, false, true},
        {"decrypt", &SKFAPI::decrypt, 0xAE, false, false},
        {"decryptUpdate", &SKFAPI::decryptUpdate, 0xB0, false, false},
        {"decryptFinal", &SKFAPI::decryptFinal, 0xB2, false, true},
        {"mac", &SKFAPI::mac, 0xBE, true, false},
        {"macFinal", &SKFAPI::macFinal, 0xC2, true, true},
    };
    const Bytes handles = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
    for (const Op& op : ops) {
        // Only encrypt, mac and macFinal end in an Le. encrypt sends two zero bytes, and mac and
        // macFinal (instructions from 0xBE upward) send 0x0010.
        const Bytes le = op.le ? Bytes{0x00, static_cast<uint8_t>(op.ins >= 0xBE ? 0x10 : 0x00)} : Bytes{};
        answerAll(answer(reply));
        card->clearLog();
        // Filling with 0xCC makes any bytes the call did not write easy to see.
        Bytes out(64, 0xCC);
        size_t length = out.size();
        ASSERT_EQ(COSRet::OK, (api().*op.call)(dev(), ctx(), 1, 2, 3, data.data(), data.size(), out.data(), &length))
            << op.name;
        // Lc 0x10 is the 6 handle bytes plus the 10 data bytes.
        EXPECT_EQ(cat({{0x80, op.ins, 0x00, 0x00, 0x00, 0x00, 0x10}, handles, data, le}), lastApdu()) << op.name;
        // The reported length is the full 32 data bytes of the reply, whatever the Le asked for.
        EXPECT_EQ(32u, length) << op.name;
        EXPECT_EQ(reply, Bytes(out.begin(), out.begin() + 32)) << op.name;

        // Data of no bytes sends the handles alone; a missing one is
        // refused unless the step is the last.
        card->clearLog();
        length = out.size();
        // A non-null pointer with length 0 is accepted by every step and sends Lc 6.
        EXPECT_EQ(COSRet::OK, (api().*op.call)(dev(), ctx(), 1, 2, 3, data.data(), 0, out.data(), &length)) << op.name;
        EXPECT_EQ(cat({{0x80, op.ins, 0x00, 0x00, 0x00, 0x00, 0x06}, handles, le}), lastApdu()) << op.name;
        card->clearLog();
        length = out.size();
        // A null data pointer is accepted only by encryptFinal, decryptFinal and macFinal.
        const COSRet none = (api().*op.call)(dev(), ctx(), 1, 2, 3, nullptr, 0, out.data(), &length);
        if (op.dataOptional) {
            EXPECT_EQ(COSRet::OK, none) << op.name;
            EXPECT_EQ(cat({{0x80, op.ins, 0x00, 0x00, 0x00, 0x00, 0x06}, handles, le}), lastApdu()) << op.name;
            // A length without data sends no bytes from nowhere.
            card->clearLog();
            // With a null pointer the stated length of 5 is ignored, and the command carries only
            // the handles.
            EXPECT_EQ(COSRet::OK, (api().*op.call)(dev(), ctx(), 1, 2, 3, nullptr, 5, out.data(), &length)) << op.name;
            EXPECT_EQ(cat({{0x80, op.ins, 0x00, 0x00, 0x00, 0x00, 0x06}, handles, le}), lastApdu()) << op.name;
        } else {
            EXPECT_EQ(COSRet::ARGUMENTBAD, none) << op.name;
            EXPECT_EQ(0u, sent()) << op.name;
        }
        EXPECT_EQ(COSRet::ARGUMENTBAD,
                  (api().*op.call)(dev(), ctx(), 1, 2, 3, data.data(), data.size(), out.data(), nullptr))
            << op.name;

        // The output rule: a size query, a short buffer, a refusal.
        length = 0;
        // A null output buffer is a size query: the call succeeds and reports the 32 bytes the
        // reply holds.
        EXPECT_EQ(COSRet::OK, (api().*op.call)(dev(), ctx(), 1, 2, 3, data.data(), data.size(), nullptr, &length))
            << op.name;
        EXPECT_EQ(32u, length) << op.name;
        Bytes small(16, 0xCC);
        length = small.size();
        // A 16-byte buffer for 32 bytes fails, and both the length and the buffer stay as the
        // caller gave them.
        EXPECT_EQ(COSRet::BUFFER_TOO_SMALL,
                  (api().*op.call)(dev(), ctx(), 1, 2, 3, data.data(), data.size(), small.data(), &length))
            << op.name;
        EXPECT_EQ(16u, length) << op.name;
        EXPECT_EQ(Bytes(16, 0xCC), small) << op.name;
        // A refusing status fails the step even though data came with it, and again nothing is
        // written back.
        answerAll(answer(reply, 0x6A8C));
        length = small.size();
        EXPECT_NE(COSRet::OK, (api().*op.call)(dev(), ctx(), 1, 2, 3, data.data(), data.size(), small.data(), &length))
            << op.name;
        EXPECT_EQ(16u, length) << op.name;
        EXPECT_EQ(Bytes(16, 0xCC), small) << op.name;
    }
}

TEST_P(SkfSession, DestroyedKeysAreGone) {
    const ContainerHandles h = userContainer(kApp, "KEYS");
    const Bytes key = ossltest::randomBytes(16);
    const uint16_t handle = knownKey(h, key);
    // An open encryption context is set up on the key so the checks below can show that the
    // destruction ends it too.
    ASSERT_EQ(COSRet::OK, api().encryptInit(dev(), ctx(), h.app, h.con, handle, SM4_ECB, nullptr, 0, 0, 0));
    card->clearLog();
    ASSERT_EQ(COSRet::OK, api().destroySessionKey(dev(), ctx(), h.app, h.con, handle));
    EXPECT_EQ(cat({{0x80, 0xC4, 0x00, 0x00, 0x00, 0x00, 0x06}, be16(h.app), be16(h.con), be16(handle), {0x00, 0x00}}),
              lastApdu());
    // 15 bytes: a 5-byte header, a 2-byte Lc, 6 handle bytes and a 2-byte zero Le.
    EXPECT_EQ(15u, lastApdu().size());
    // The key and its open context went with it.
    const Bytes block(16, 1);
    Bytes out(32);
    size_t length = out.size();
    EXPECT_NE(COSRet::OK, api().encrypt(dev(), ctx(), h.app, h.con, handle, block.data(), block.size(), out.data(),
                                        &length));
    EXPECT_NE(COSRet::OK, api().encryptInit(dev(), ctx(), h.app, h.con, handle, SM4_ECB, nullptr, 0, 0, 0));
    // A second destruction of the same handle fails as well.
    EXPECT_NE(COSRet::OK, api().destroySessionKey(dev(), ctx(), h.app, h.con, handle));

    // Data the key answers to a destruction is no fault.
    answerAll(answer({0x01}));
    EXPECT_EQ(COSRet::OK, api().destroySessionKey(dev(), ctx(), 1, 2, 3));
    EXPECT_EQ(cat({{0x80, 0xC4, 0x00, 0x00, 0x00, 0x00, 0x06}, {0, 1, 0, 2, 0, 3}, {0x00, 0x00}}), lastApdu());
}

// Every test above runs once per channel and is named after that channel.
SKF_ON_EVERY_CHANNEL(SkfSession);

}  // namespace
}  // namespace skftest

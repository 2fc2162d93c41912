// Command protection on every channel: the PIN key, the protected block,
// command encryption and the command MAC, and the operations built on them
// (device authentication, the key changes, random numbers, PIN
// verification, change and reset).
//
// The golden bytes were computed once with the openssl command line, apart
// from the code under test:
//   PIN key      printf '1234' zero-padded to 16 bytes | openssl dgst -sha1 (first 16 bytes)
//   blocks       openssl enc -sm4-ecb -K <key> -nopad
//   MACs         openssl enc -sm4-cbc -K <key> -iv <challenge || 8 zeros> -nopad (last block, 4 bytes)
// The card checks what it receives with its own crypto.
#include <cstdint>
#include <functional>
#include <string>

#include "DeviceIo/CommUtility/crypto_test_support.h"
#include "SKFAPI_SKFCore.h"
#include "SkCrypto.h"
#include "VtrnFrameDevice.h"
#include "SkfSuite.h"

namespace skftest {
namespace {

using cryptotest::hex;

// Every challenge of the card: A0 A1 ... A7.
void fixedRandom(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(0xA0 + i);
}

const Bytes kChallenge = hex("a0a1a2a3a4a5a6a7");
const Bytes kKey = hex("000102030405060708090a0b0c0d0e0f");
const Bytes kIv = hex("0f0e0d0c0b0a09080706050403020100");
// SHA-1 of "1234" and twelve zero bytes, first 16 bytes.
const Bytes kPinKey1234 = hex("e11fe3d9381e2354f86ec2cdde22998d");

const skemu::AppSetup kApp{"APP", "admin123", 10, "1234", 3};

class SkfProtect : public SkfTest {
protected:
    void SetUp() override {
        SkfTest::SetUp();
        card->setRandom(fixedRandom);
    }

    // The command of the card's log with this instruction, byte for byte.
    std::vector<Bytes> apdusOf(uint8_t ins) const {
        std::vector<Bytes> out;
        for (const Bytes& a : apdus()) {
            if (a.size() >= 2 && a[1] == ins) out.push_back(a);
        }
        return out;
    }
    uint8_t userTriesLeft() const { return card->pinStatus(kApp.name, skemu::PinType::User)->remaining; }

    using RawSend = std::function<COSRet(const Bytes& raw, uint8_t* out, size_t* length)>;
    void expectRawTryCommandsWrittenOnce(const skemu::AppSetup& setup, const RawSend& send);
};

TEST_P(SkfProtect, EncryptCmdProtectedBlocksAndRawInput) {
    const Bytes fourteen = hex("000102030405060708090a0b0c0d");
    const Bytes twenty = hex("000102030405060708090a0b0c0d0e0f10111213");
    struct Case {
        const char* name;
        uint32_t alg;
        Bytes input;
        bool raw;
        Bytes expected;
    };
    const Case cases[] = {
        // 00 00 80 and thirteen zeros: a whole block for no input.
        {"empty", 0x401, {}, false, hex("e9b0df3484aa6d0e016d3ae9857072eb")},
        // 14 bytes and the length fill a block exactly: a whole padding block follows.
        {"ecb 14", 0x401, fourteen, false,
         hex("18d71a7f0ac90774d828ac270b14c80669265690fa00c7d1e2ad63f9c01c56cc")},
        {"cbc 14", 0x402, fourteen, false,
         hex("1e8ec3acb002449af27de94c33b037bd934edd7899f39de8745392919bd97288")},
        // Raw CFB and OFB take any length.
        {"ofb raw 20", 0x408, twenty, true, hex("370076dbfdfed3dae8bf0789d4062e0e2ac139c2")},
        {"cfb raw 20", 0x404, twenty, true, hex("370076dbfdfed3dae8bf0789d4062e0e5f6ca67c")},
    };
    for (const Case& c : cases) {
        size_t length = 0;
        ASSERT_EQ(COSRet::OK, api().encryptCmd(nullptr, nullptr, c.alg, kKey.data(), 16, kIv.data(), 16,
                                               c.input.data(), c.input.size(), nullptr, &length, c.raw))
            << c.name;
        EXPECT_EQ(c.expected.size(), length) << c.name;
        Bytes out(length + 4, 0xEE);
        length = out.size();
        ASSERT_EQ(COSRet::OK, api().encryptCmd(nullptr, nullptr, c.alg, kKey.data(), 16, kIv.data(), 16,
                                               c.input.data(), c.input.size(), out.data(), &length, c.raw))
            << c.name;
        ASSERT_EQ(c.expected.size(), length) << c.name;
        EXPECT_EQ(c.expected, Bytes(out.begin(), out.begin() + static_cast<long>(length))) << c.name;
        EXPECT_EQ(0xEE, out.back()) << c.name;
    }
    EXPECT_TRUE(apdus().empty());
}

TEST_P(SkfProtect, EncryptCmdRefusals) {
    const Bytes eight(8, 0x11);
    const Bytes twenty(20, 0x22);
    uint8_t out[64];
    struct Case {
        const char* name;
        uint32_t alg;
        const uint8_t* iv;
        const uint8_t* in;
        size_t inLen;
        bool raw;
        bool withOut;
        size_t capacity;
        COSRet expected;
        size_t expectedLength;
    };
    const Case cases[] = {
        // A length query succeeds for an identifier the cipher then refuses.
        {"raw query of SM1", 0x101, nullptr, eight.data(), 8, true, false, 0, COSRet::OK, 8},
        {"raw SM1", 0x101, nullptr, eight.data(), 8, true, true, 64, COSRet::NOT_SUPPORTED, 64},
        {"SM4 MAC id", 0x410, nullptr, eight.data(), 8, false, true, 64, COSRet::NOT_SUPPORTED, 64},
        // No block length: refused also without an output buffer.
        {"unknown id", 0x403, nullptr, eight.data(), 8, false, false, 0, COSRet::ARGUMENTBAD, 0},
        {"raw ECB partial block", 0x401, nullptr, twenty.data(), 20, true, true, 64, COSRet::CRYPTO_FAIL, 64},
        {"CBC without IV", 0x402, nullptr, eight.data(), 8, false, true, 64, COSRet::ARGUMENTBAD, 64},
        {"null input with length", 0x401, nullptr, nullptr, 8, false, true, 64, COSRet::ARGUMENTBAD, 64},
        // A short buffer learns the needed length.
        {"short buffer", 0x401, nullptr, eight.data(), 8, false, true, 15, COSRet::BUFFER_TOO_SMALL, 16},
    };
    for (const Case& c : cases) {
        size_t length = c.capacity;
        EXPECT_EQ(c.expected, api().encryptCmd(nullptr, nullptr, c.alg, kKey.data(), 16, c.iv, 16, c.in, c.inLen,
                                               c.withOut ? out : nullptr, &length, c.raw))
            << c.name;
        EXPECT_EQ(c.expectedLength, length) << c.name;
    }
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().encryptCmd(nullptr, nullptr, 0x401, kKey.data(), 16, nullptr, 0,
                                                    eight.data(), 8, out, nullptr, false));
}

TEST_P(SkfProtect, DoCmdMacSpendsOneChallenge) {
    // 84 12 00 00 00 00 10 and 16 data bytes: the MAC covers Lc + 4.
    const Bytes command = cat({hex("84120000000010"), hex("a73851aa4341e968c71dd8a3a0c8497c")});
    uint8_t mac[8] = {};

    // Length queries send nothing.
    size_t length = 0;
    EXPECT_EQ(COSRet::OK,
              api().doCmdMAC(dev(), ctx(), 0x401, kKey.data(), 16, command.data(), command.size(), nullptr, &length));
    EXPECT_EQ(4u, length);
    length = 3;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL,
              api().doCmdMAC(dev(), ctx(), 0x401, kKey.data(), 16, command.data(), command.size(), mac, &length));
    EXPECT_EQ(4u, length);
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().doCmdMAC(dev(), ctx(), 0x401, kKey.data(), 16, command.data(), command.size(), mac, nullptr));
    EXPECT_EQ(0u, sent());

    // The MAC of the command under the challenge the key gave.
    length = sizeof mac;
    ASSERT_EQ(COSRet::OK,
              api().doCmdMAC(dev(), ctx(), 0x401, kKey.data(), 16, command.data(), command.size(), mac, &length));
    EXPECT_EQ(4u, length);
    EXPECT_EQ(hex("82379b32"), Bytes(mac, mac + 4));
    EXPECT_EQ((std::vector<Bytes>{hex("80500000000008")}), apdus());

    // Without the SM4 bit the challenge is spent all the same.
    card->clearLog();
    length = sizeof mac;
    EXPECT_EQ(COSRet::NOT_SUPPORTED,
              api().doCmdMAC(dev(), ctx(), 0x102, kKey.data(), 16, command.data(), command.size(), mac, &length));
    EXPECT_EQ(1u, sent());

    // A challenge of fewer than 8 bytes; one of 16 bytes gives its first 8.
    answerIns(0x50, answer(Bytes(6, 1)));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
              api().doCmdMAC(dev(), ctx(), 0x401, kKey.data(), 16, command.data(), command.size(), mac, &length));
    answerIns(0x50, answer(cat({kChallenge, Bytes(8, 0x55)})));
    EXPECT_EQ(COSRet::OK,
              api().doCmdMAC(dev(), ctx(), 0x401, kKey.data(), 16, command.data(), command.size(), mac, &length));
    EXPECT_EQ(hex("82379b32"), Bytes(mac, mac + 4));

    // A command that does not hold the data its Lc announces is refused
    // before any challenge.
    card->clearLog();
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().doCmdMAC(dev(), ctx(), 0x401, kKey.data(), 16, command.data(),
                                                  command.size() - 1, mac, &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().doCmdMAC(dev(), ctx(), 0x401, kKey.data(), 16, nullptr, 0, mac, &length));
    EXPECT_EQ(0u, sent());
}

// A length that no command can carry is refused before the challenge is
// spent, whatever the header announces: the MAC input is sized from it.
TEST_P(SkfProtect, DoCmdMacRefusesLengthsNoCommandCarries) {
    const Bytes command = cat({hex("84120000000010"), Bytes(16, 0x5A)});
    uint8_t mac[4] = {};
    // Header and Lc (4 + 3), at most 65,535 data bytes, at most 3 Le bytes.
    const size_t longest = 7 + 0xFFFF + 3;
    for (size_t inLen : {longest + 1, size_t{1} << 40, SIZE_MAX - 7, SIZE_MAX}) {
        SCOPED_TRACE(inLen);
        size_t length = sizeof mac;
        EXPECT_EQ(COSRet::DATA_LEN_ERROR,
                  api().doCmdMAC(dev(), ctx(), 0x401, kKey.data(), 16, command.data(), inLen, mac, &length));
    }
    EXPECT_EQ(0u, sent());
}

// Byte 4 of the MAC input block: on the USB and SPI keys the extended-length
// marker 00, whatever the command passed in holds there; on the other
// channels the command's own byte 4.
TEST_P(SkfProtect, DoCmdMacMarkerByte) {
    const Bytes data = hex("a73851aa4341e968c71dd8a3a0c8497c");
    const Bytes command = cat({hex("84120000010010"), data});
    const bool fixedMarker = GetParam() == Channel::UKey || GetParam() == Channel::SPIKey;
    uint8_t mac[4] = {};
    size_t length = sizeof mac;
    ASSERT_EQ(COSRet::OK,
              api().doCmdMAC(dev(), ctx(), 0x401, kKey.data(), 16, command.data(), command.size(), mac, &length));
    if (fixedMarker) {
        // The MAC of the same command with 00 there (DoCmdMacSpendsOneChallenge).
        EXPECT_EQ(hex("82379b32"), Bytes(mac, mac + 4));
    } else {
        Bytes block = cat({hex("8412000001" "0014"), data, Bytes{0x80}});
        block.resize(32, 0x00);
        const std::optional<Bytes> last = skemu::sm4CbcMac(kKey, cat({kChallenge, Bytes(8, 0)}), block);
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(Bytes(last->begin(), last->begin() + 4), Bytes(mac, mac + 4));
    }
}

TEST_P(SkfProtect, GenRandom) {
    uint8_t out[20];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(COSRet::OK, api().genRandom(dev(), ctx(), out, 16));
    EXPECT_EQ(hex("80500000000010"), lastApdu());
    EXPECT_EQ(0xA0, out[0]);
    EXPECT_EQ(0xAF, out[15]);
    EXPECT_EQ(0xEE, out[16]);

    // Surplus bytes are dropped; a short answer is refused and nothing copied.
    answerIns(0x50, answer(Bytes(20, 0x33)));
    ASSERT_EQ(COSRet::OK, api().genRandom(dev(), ctx(), out, 8));
    EXPECT_EQ(Bytes(8, 0x33), Bytes(out, out + 8));
    EXPECT_EQ(0xAF, out[15]);
    answerIns(0x50, answer(Bytes(15, 0x44)));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, api().genRandom(dev(), ctx(), out, 16));
    EXPECT_EQ(0x33, out[0]);

    // A length of 0 asks Le 00 00 and copies nothing.
    card->setResponder(nullptr);
    EXPECT_EQ(COSRet::OK, api().genRandom(dev(), ctx(), out, 0));
    EXPECT_EQ(hex("80500000000000"), lastApdu());
}

TEST_P(SkfProtect, DeviceAuthenticationAndTheKeyChanges) {
    const Bytes factoryKey = card->devAuthKey();

    // The algorithm code: SM1 2, SM4 0, SSF33 1, SM1 first.
    struct Code {
        uint32_t alg;
        uint8_t p2;
    };
    answerIns(0x10, answer({}));
    for (const Code& c : {Code{0x401, 0}, Code{0x201, 1}, Code{0x101, 2}, Code{0x501, 2}, Code{0x600, 0}}) {
        const Bytes data(16, 0x5A);
        EXPECT_EQ(COSRet::OK, api().devAuth(dev(), ctx(), c.alg, data.data(), data.size())) << c.alg;
        EXPECT_EQ(cat({{0x80, 0x10, 0x00, c.p2, 0x00, 0x00, 0x10}, data}), lastApdu()) << c.alg;
    }
    card->clearLog();
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().devAuth(dev(), ctx(), 0x0FF, kKey.data(), 16));
    EXPECT_EQ(0u, sent());
    card->setResponder(nullptr);

    // A wrong answer is the key's to refuse; the right one authenticates.
    Bytes wrongKey = factoryKey;
    wrongKey[0] ^= 1;
    EXPECT_EQ(COSRet::DEV_PIN_VERIFY_FAIL, authenticateDevice(wrongKey));
    EXPECT_FALSE(card->deviceAuthenticated());
    ASSERT_EQ(COSRet::OK, authenticateDevice(factoryKey));
    EXPECT_TRUE(card->deviceAuthenticated());

    // The plain change: the key as given.
    EXPECT_EQ(COSRet::OK, api().changeDevAuthKey_Plain(dev(), ctx(), kKey.data(), kKey.size()));
    EXPECT_EQ(cat({hex("80120000000010"), kKey}), lastApdu());
    EXPECT_EQ(kKey, card->devAuthKey());

    // The protected change: enciphered under the current key, closed by the
    // MAC over a fresh challenge.
    card->clearLog();
    const Bytes newKey = hex("101112131415161718191a1b1c1d1e1f");
    ASSERT_EQ(COSRet::OK,
              api().changeDevAuthKey(dev(), ctx(), 0x401, kKey.data(), kKey.size(), newKey.data(), newKey.size()));
    EXPECT_EQ((std::vector<Bytes>{hex("80500000000008"),
                                  hex("84120000000014a73851aa4341e968c71dd8a3a0c8497c82379b32")}),
              apdus());
    EXPECT_EQ(newKey, card->devAuthKey());

    // Refused before any exchange: CBC without an IV, SM1, a partial block.
    card->clearLog();
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              api().changeDevAuthKey(dev(), ctx(), 0x402, newKey.data(), 16, kKey.data(), kKey.size()));
    EXPECT_EQ(COSRet::NOT_SUPPORTED,
              api().changeDevAuthKey(dev(), ctx(), 0x101, newKey.data(), 16, kKey.data(), kKey.size()));
    EXPECT_EQ(COSRet::CRYPTO_FAIL, api().changeDevAuthKey(dev(), ctx(), 0x401, newKey.data(), 16, kKey.data(), 15));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().changeDevAuthKey(dev(), ctx(), 0x401, nullptr, 16, kKey.data(), 16));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().changeDevAuthKey_Plain(dev(), ctx(), nullptr, 16));
    EXPECT_EQ(0u, sent());
    EXPECT_EQ(newKey, card->devAuthKey());
}

TEST_P(SkfProtect, VerifyPinAnswersTheChallenge) {
    const uint16_t app = openApp(kApp);
    const Bytes pin = text("1234");
    ASSERT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 1, app, pin.data(), pin.size()));
    // 08 00, the challenge, 80, five zeros, enciphered under the PIN key.
    const Bytes response = hex("3ef777b1738b03b714d447dd5557d525");
    EXPECT_EQ((std::vector<Bytes>{hex("80500000000008"), cat({hex("80180001000012"), be16(app), response})}),
              apdus());
    EXPECT_TRUE(card->pinStatus(kApp.name, skemu::PinType::User)->verified);
    // The golden response is the PIN key's own work.
    EXPECT_EQ(response, skemu::sm4(skemu::Sm4Mode::Ecb, true, kPinKey1234, {},
                                   cat({{0x08, 0x00}, kChallenge, {0x80, 0, 0, 0, 0, 0}}), false));
}

TEST_P(SkfProtect, PinLengthsAndTypes) {
    const uint16_t app = openApp({"APP", "admin123", 10, "", 5});
    struct Case {
        const char* name;
        uint8_t type;
        Bytes pin;
        COSRet expected;
        size_t commands;
    };
    const Case cases[] = {
        // An empty PIN is keyed by the digest of sixteen zero bytes.
        {"empty PIN", 1, {}, COSRet::OK, 2},
        {"type 2", 2, {}, COSRet::ARGUMENTBAD, 0},
        {"17 bytes", 1, Bytes(17, '1'), COSRet::ARGUMENTBAD, 0},
        // A PIN and the same PIN with trailing zero bytes share one key.
        {"16 bytes", 1, Bytes(16, 0), COSRet::OK, 2},
        {"admin", 0, text("admin123"), COSRet::OK, 2},
    };
    const uint8_t nothing = 0;
    for (const Case& c : cases) {
        card->clearLog();
        // An empty PIN still has its pointer.
        const uint8_t* pin = c.pin.empty() ? &nothing : c.pin.data();
        EXPECT_EQ(c.expected, api().verifyPin(dev(), ctx(), c.type, app, pin, c.pin.size())) << c.name;
        EXPECT_EQ(c.commands, sent()) << c.name;
    }
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().verifyPin(dev(), ctx(), 1, app, nullptr, 0));
}

TEST_P(SkfProtect, WrongPinsLockThePin) {
    const uint16_t app = openApp(kApp);
    const Bytes wrong = text("9999");
    const Bytes right = text("1234");
    EXPECT_EQ(COSRet::DEV_PIN_VERIFY_FAIL, api().verifyPin(dev(), ctx(), 1, app, wrong.data(), wrong.size()));
    EXPECT_EQ(2, userTriesLeft());
    // The right PIN restores the tries.
    EXPECT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 1, app, right.data(), right.size()));
    EXPECT_EQ(3, userTriesLeft());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(COSRet::DEV_PIN_VERIFY_FAIL, api().verifyPin(dev(), ctx(), 1, app, wrong.data(), wrong.size()));
    }
    EXPECT_EQ(0, userTriesLeft());
    // Locked: the right PIN no longer helps.
    EXPECT_EQ(COSRet::DEV_PIN_LOCKED, api().verifyPin(dev(), ctx(), 1, app, right.data(), right.size()));

    // The administrator resets it.
    card->clearLog();
    const Bytes admin = text("admin123");
    const Bytes fresh = text("888888");
    ASSERT_EQ(COSRet::OK, api().unlockPin(dev(), ctx(), app, admin.data(), admin.size(), fresh.data(), fresh.size()));
    EXPECT_EQ(3, userTriesLeft());
    EXPECT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 1, app, fresh.data(), fresh.size()));
}

TEST_P(SkfProtect, ChangeAndUnlockGoEncipheredUnderTheirMac) {
    // The bytes, against a key that takes them.
    answerIns(0x16, answer({}));
    const Bytes oldPin = text("1234");
    const Bytes newPin = text("654321");
    ASSERT_EQ(COSRet::OK,
              api().changePin(dev(), ctx(), 1, 0x0102, oldPin.data(), oldPin.size(), newPin.data(), newPin.size()));
    // The whole PIN block goes, so its length field reads 16, not 6.
    EXPECT_EQ((std::vector<Bytes>{hex("80500000000008"),
                                  hex("84160001000026"
                                      "0102"
                                      "09d9365d1bae82fbe2bee8e3ad28a8d9cf4b94e3f0b7bf603e4eac5708c9d74d"
                                      "fec9b7b1")}),
              apdus());

    card->clearLog();
    answerIns(0x1A, answer({}));
    const Bytes admin = text("admin123");
    const Bytes user = text("888888");
    ASSERT_EQ(COSRet::OK, api().unlockPin(dev(), ctx(), 0x0102, admin.data(), admin.size(), user.data(), user.size()));
    EXPECT_EQ((std::vector<Bytes>{hex("80500000000008"),
                                  hex("841a0000000026"
                                      "0102"
                                      "7a7648bd75a418028dff3e13993c5e9836f12321d5f9d83e00ce95454cb6b817"
                                      "a74376d7")}),
              apdus());

    // Refused before any exchange.
    card->clearLog();
    const Bytes seventeen(17, '1');
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().changePin(dev(), ctx(), 2, 1, oldPin.data(), 4, newPin.data(), 6));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().changePin(dev(), ctx(), 1, 1, oldPin.data(), 4, seventeen.data(), 17));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().changePin(dev(), ctx(), 1, 1, nullptr, 0, newPin.data(), 6));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().unlockPin(dev(), ctx(), 1, admin.data(), admin.size(), nullptr, 0));
    EXPECT_EQ(COSRet::ARGUMENTBAD, api().unlockPin(dev(), ctx(), 1, seventeen.data(), 17, user.data(), 6));
    EXPECT_EQ(0u, sent());

    // Against the card: the new PIN holds, a wrong old PIN costs a try.
    card->setResponder(nullptr);
    const uint16_t app = openApp(kApp);
    ASSERT_EQ(COSRet::OK,
              api().changePin(dev(), ctx(), 1, app, oldPin.data(), oldPin.size(), newPin.data(), newPin.size()));
    EXPECT_FALSE(card->pinStatus(kApp.name, skemu::PinType::User)->isDefault);
    EXPECT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 1, app, newPin.data(), newPin.size()));
    EXPECT_EQ(COSRet::DEV_PIN_VERIFY_FAIL,
              api().changePin(dev(), ctx(), 1, app, oldPin.data(), oldPin.size(), newPin.data(), newPin.size()));
    EXPECT_EQ(2, userTriesLeft());
}

// A command that spends a PIN try or the key's challenge reaches the key
// once: when its reply is lost the call fails instead of writing it again.
TEST_P(SkfProtect, LostReplyOfAPinCommandCostsOneTry) {
    if (!rig->transportRepeats()) GTEST_SKIP() << "the channel's transport does not write a command again";
    const uint16_t app = openApp(kApp);
    const Bytes wrong = text("9999");

    // The challenge (1st command) comes back, the verification's reply (2nd) is lost.
    rig->loseReplyOf(2);
    EXPECT_EQ(COSRet::COMMUNICATE_FAIL, api().verifyPin(dev(), ctx(), 1, app, wrong.data(), wrong.size()));
    EXPECT_EQ(1u, apdusOf(0x18).size());
    EXPECT_EQ(2, userTriesLeft());

    // The same for a PIN change and the protected key change.
    card->clearLog();
    const Bytes newPin = text("654321");
    rig->loseReplyOf(2);
    EXPECT_EQ(COSRet::COMMUNICATE_FAIL,
              api().changePin(dev(), ctx(), 1, app, wrong.data(), wrong.size(), newPin.data(), newPin.size()));
    EXPECT_EQ(1u, apdusOf(0x16).size());
    EXPECT_EQ(1, userTriesLeft());

    card->clearLog();
    const Bytes deviceKey = card->devAuthKey();
    const Bytes newKey(16, 0x42);
    rig->loseReplyOf(2);
    EXPECT_EQ(COSRet::COMMUNICATE_FAIL, api().changeDevAuthKey(dev(), ctx(), 0x401, deviceKey.data(), 16,
                                                               newKey.data(), newKey.size()));
    EXPECT_EQ(1u, apdusOf(0x12).size());
    EXPECT_EQ(newKey, card->devAuthKey());

    // Device authentication likewise.
    card->clearLog();
    rig->loseReplyOf(2);
    EXPECT_EQ(COSRet::COMMUNICATE_FAIL, authenticateDevice(newKey));
    EXPECT_EQ(1u, apdusOf(0x10).size());

    // A lost challenge is simply asked again, and the verification goes on.
    card->clearLog();
    const Bytes right = text("1234");
    rig->loseReplyOf(1);
    EXPECT_EQ(COSRet::OK, api().verifyPin(dev(), ctx(), 1, app, right.data(), right.size()));
    EXPECT_EQ(2u, apdusOf(0x50).size());
    EXPECT_EQ(3, userTriesLeft());

    // Other commands keep the transport's repeat.
    card->clearLog();
    _COSAPI_SKF_PinInfo info{};
    rig->loseReplyOf(1);
    EXPECT_EQ(COSRet::OK, api().getPinInfo(dev(), ctx(), 1, app, &info));
    EXPECT_EQ(2u, apdusOf(0x14).size());
}

// The raw command holds to the same rule: a caller-built command that
// spends a PIN try or the key's challenge is written once, whatever its
// reply does; any other raw command keeps the transport's repeat. `send`
// hands the channel's raw form of a command to the key and the reply back.
void SkfProtect::expectRawTryCommandsWrittenOnce(const skemu::AppSetup& setup, const RawSend& send) {
    const uint16_t app = openApp(setup);
    struct Case {
        const char* name;
        Bytes apdu;
        bool writtenOnce;
    };
    const Bytes appId = be16(app);
    const Case cases[] = {
        {"verify PIN", cat({hex("80180001000012"), appId, Bytes(16, 0x5A)}), true},
        {"change PIN", cat({hex("8416000100002A"), appId, Bytes(36, 0x5A)}), true},
        {"unlock PIN", cat({hex("841A000000002A"), appId, Bytes(36, 0x5A)}), true},
        {"device authentication", cat({hex("80100000000010"), Bytes(16, 0x5A)}), true},
        {"secure messaging", cat({hex("84120000000014"), Bytes(20, 0x5A)}), true},
        {"PIN information", cat({hex("80140001000002"), appId, hex("0003")}), false},
    };
    for (const Case& c : cases) {
        card->clearLog();
        uint8_t challenge[8];
        ASSERT_EQ(COSRet::OK, api().genRandom(dev(), ctx(), challenge, sizeof challenge)) << c.name;
        const uint8_t before = card->pinStatus(setup.name, skemu::PinType::User)->remaining;
        const Bytes raw = rig->rawCommand(c.apdu);
        Bytes out(64);
        size_t length = out.size();
        rig->loseReplyOf(1);
        const COSRet r = send(raw, out.data(), &length);
        EXPECT_EQ(c.writtenOnce ? 1u : 2u, apdusOf(c.apdu[1]).size()) << c.name;
        EXPECT_EQ(c.writtenOnce ? COSRet::COMMUNICATE_FAIL : COSRet::OK, r) << c.name;
        if (c.apdu[1] == 0x18) {
            EXPECT_EQ(before - 1, card->pinStatus(setup.name, skemu::PinType::User)->remaining) << c.name;
        }
    }
}

TEST_P(SkfProtect, LostReplyOfARawPinCommandCostsOneTry) {
    if (!rig->transportRepeats()) GTEST_SKIP() << "the channel's transport does not write a command again";
    expectRawTryCommandsWrittenOnce(kApp, [&](const Bytes& raw, uint8_t* out, size_t* length) {
        return api().sendCommand(dev(), ctx(), raw.data(), raw.size(), out, length);
    });
}

// The key's device object passes a caller's command through to the same
// rule, on every COS type the facade connects to such a key.
TEST_P(SkfProtect, LostReplyOfAPinCommandPassedThroughTheFacadeCostsOneTry) {
    if (!rig->transportRepeats()) GTEST_SKIP() << "the channel's transport does not write a command again";
    ASSERT_FALSE(rig->facadeCosTypes().empty());
    for (_COSAPI_COSTYPE cosType : rig->facadeCosTypes()) {
        SCOPED_TRACE(cosType);
        _COSAPIContext* connection = nullptr;
        ASSERT_EQ(COSRet::OK, rig->connectFacade(cosType, &connection));
        // An application of its own: each round spends a try of its PIN.
        skemu::AppSetup setup = kApp;
        setup.name = "APP" + std::to_string(cosType);
        auto* devCtx = static_cast<_cosDeviceContext*>(ctx());
        expectRawTryCommandsWrittenOnce(setup, [&](const Bytes& raw, uint8_t* out, size_t* length) {
            return COSAPI_SendCommand(connection, devCtx, raw.data(), raw.size(), out, length);
        });
        EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(connection, devCtx));
    }
}

// The rule itself, on both forms a raw command takes: an APDU as it stands,
// or a module packet around it, whose enciphered payload cannot be read and
// is taken for a command that spends a try.
TEST(SkfRawCommandRule, CommandsThatSpendATryGoOnceInEitherForm) {
    using Form = SKFAPI_SKFCore::RawForm;
    struct Case {
        const char* name;
        Bytes apdu;
        bool once;
    };
    const Case cases[] = {
        {"verify PIN", hex("8018000100001200"), true},
        {"change PIN", hex("8416000100002A00"), true},
        {"unlock PIN", hex("841A000000002A00"), true},
        {"device authentication", hex("8010000000001000"), true},
        {"secure messaging", hex("84120000000014"), true},
        {"random", hex("80500000000008"), false},
        {"PIN information", hex("80140001000002"), false},
        {"one byte", hex("80"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.once, SKFAPI_SKFCore::rawCommandGoesOnce(Form::Apdu, c.apdu.data(), c.apdu.size())) << c.name;
        const Bytes packet = vtrnemu::modulePacket(c.apdu, false);
        EXPECT_EQ(c.once, SKFAPI_SKFCore::rawCommandGoesOnce(Form::ModulePacket, packet.data(), packet.size()))
            << c.name;
        // Bytes that are no packet are read as the APDU on that channel too.
        EXPECT_EQ(c.once, SKFAPI_SKFCore::rawCommandGoesOnce(Form::ModulePacket, c.apdu.data(), c.apdu.size()))
            << c.name;
    }
    const Bytes enciphered = vtrnemu::modulePacket(hex("80500000000008"), true);
    EXPECT_TRUE(SKFAPI_SKFCore::rawCommandGoesOnce(Form::ModulePacket, enciphered.data(), enciphered.size()));
    EXPECT_FALSE(SKFAPI_SKFCore::rawCommandGoesOnce(Form::Apdu, nullptr, 0));
}

SKF_ON_EVERY_CHANNEL(SkfProtect);

}  // namespace
}  // namespace skftest

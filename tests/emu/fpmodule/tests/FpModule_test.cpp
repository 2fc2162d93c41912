// The module firmware's commands, fed frames built by hand and checked
// byte for byte.
#include "FpEmuConstants.h"
#include "ModuleFixture.h"

using namespace fpemu;
using hostside::Bytes;
using hostside::hex;

namespace {

Bytes serialBytes() {
    std::string s = "VT209EMU000000000000000000000001";
    return Bytes(s.begin(), s.end());
}

class FpModuleTest : public ModuleFixture {};

TEST_F(FpModuleTest, DeviceInformationRepliesAreByteExact) {
    Bytes sysPara = hex("00 00 00 0E 20 00");
    auto serial = serialBytes();
    sysPara.insert(sysPara.end(), serial.begin(), serial.end());
    Bytes product = hex("02 09");
    const std::string name = "VT209 fingerprint module (emulated)";
    product.insert(product.end(), name.begin(), name.end());
    product.resize(64, 0);
    const std::string version = "V3.1.69_01|";
    Bytes chip(32);
    for (size_t i = 0; i < chip.size(); ++i)
        chip[i] = static_cast<uint8_t>(0xC0 + i);

    struct Case {
        uint8_t code;
        Bytes data;
    };
    const Case cases[] = {
        {0xA1, sysPara},
        {0xA7, product},
        {0xA9, Bytes(version.begin(), version.end())},
        {0xB7, hex("08")},
        {0xFC, chip},
        {0xB1, hex("10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F")},
    };
    for (const auto& c : cases) {
        auto r = module().onHostData(hostside::moduleFrame(c.code));
        ASSERT_EQ(r.transfers.size(), 1u) << std::hex << int(c.code);
        // A reply frame has the layout of a command frame whose code is the status.
        EXPECT_EQ(r.transfers[0], hostside::moduleFrame(0x00, c.data)) << std::hex << int(c.code);
    }
    // The reply to 0xB7, spelled out: header, length 12, packet, CRC of 00 08.
    auto r = module().onHostData(hostside::moduleFrame(0xB7));
    uint16_t crc = hostside::crcBitwise(hex("00 08").data(), 2);
    Bytes expected = hex("56 54 52 4E C0 00 0C EF 01 FF FF 00 00 00 02 00 08");
    expected.push_back(static_cast<uint8_t>(crc >> 8));
    expected.push_back(static_cast<uint8_t>(crc));
    EXPECT_EQ(r.transfers.at(0), expected);
}

TEST_F(FpModuleTest, ChipIdsDifferPerInstance) {
    FpModule a, b;
    EXPECT_NE(a.chipId(), b.chipId());
}

TEST_F(FpModuleTest, OnlyTheEmulatedFamiliesCanBeMade) {
    cfg.cosType = 195;
    EXPECT_THROW(FpModule{cfg}, std::invalid_argument);
}

TEST_F(FpModuleTest, RefusesUnknownCommandsAndWrongPayloads) {
    struct Case {
        uint8_t code;
        Bytes data;
        uint8_t status;
    };
    const Case cases[] = {
        {0x99, {}, status::kNotSupported},
        {0x22, hex("00"), status::kNotSupported},   // capture-frame command of other families
        {0xA1, hex("00"), status::kFailed},         // takes no data
        {0x31, hex("00 05 0A 00"), status::kFailed}, // one byte short
        {0x0C, hex("00 01 00"), status::kFailed},
        {0xA6, hex("00 00 00 40 00"), status::kFailed},
        {0xFD, hex("56 54 4C"), status::kFailed},
        {0xFE, {}, status::kFailed},                // the selective-suspend vehicle never reaches a module
        {0xB5, Bytes(96, 0), status::kFailed},      // no room for a key
    };
    for (const auto& c : cases)
        EXPECT_EQ(status(c.code, c.data), c.status) << std::hex << int(c.code);
}

TEST_F(FpModuleTest, DamagedFramesAreAnsweredOrDropped) {
    // A bad CRC is answered with 0xFF, in clear.
    auto frame = hostside::moduleFrame(0xA1);
    frame.back() ^= 0x01;
    auto r = module().onHostData(frame);
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0], hostside::moduleFrame(0xFF));

    // An enciphered command without a session key cannot be read.
    hostside::LinkKey key{{}, module().linkIv()};
    r = module().onHostData(hostside::moduleFrame(0xA1, {}, &key));
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0], hostside::moduleFrame(status::kFailed));

    // Bytes that are no frame get no answer; the frame after them does.
    Bytes noise = hex("01 02 03 04 05 06 07 08");
    r = module().onHostData(noise);
    EXPECT_TRUE(r.transfers.empty());
    EXPECT_EQ(status(0xB7), 0x00);

    // Two frames in one transfer give two answers, in order.
    auto two = hostside::moduleFrame(0xB7);
    auto second = hostside::moduleFrame(0x99);
    two.insert(two.end(), second.begin(), second.end());
    r = module().onHostData(two);
    ASSERT_EQ(r.transfers.size(), 2u);
    EXPECT_EQ(hostside::readModuleReply(r.transfers[1])->status, status::kNotSupported);
}

TEST_F(FpModuleTest, LinkSessionKeysAndEnciphersTheConversation) {
    auto iv = send(0xB1).data;
    ASSERT_EQ(iv.size(), 16u);
    hostside::LinkKey key{};
    for (size_t i = 0; i < 16; ++i)
        key.key[i] = static_cast<uint8_t>(0x40 + i);
    std::copy(iv.begin(), iv.end(), key.iv.begin());

    auto wrapped = hostside::sm2Wrap(kKeyWrapPublicKey, Bytes(key.key.begin(), key.key.end()));
    auto set = send(0xB5, wrapped);
    EXPECT_EQ(set.status, 0x00);
    EXPECT_FALSE(set.enciphered);  // the key command and its answer travel in clear
    EXPECT_TRUE(module().linkKeyInForce());
    EXPECT_TRUE(module().commands().back().payload.empty());  // key material is not kept

    // Enciphered command, enciphered answer: 1 + 38 bytes pad to 48.
    auto r = send(0xA1, {}, &key);
    EXPECT_TRUE(r.enciphered);
    EXPECT_EQ(r.status, 0x00);
    EXPECT_EQ(r.data.size(), 38u);
    EXPECT_EQ(last.transfers[0].size(), 7u + 10u + 48u);
    EXPECT_TRUE(module().commands().back().enciphered);

    // A command in clear is still answered, in clear.
    auto plain = send(0xB7);
    EXPECT_FALSE(plain.enciphered);
    EXPECT_EQ(plain.data, hex("08"));

    // A wrong key cannot be unpadded: the module answers in clear.
    hostside::LinkKey wrong = key;
    wrong.key[0] ^= 0xFF;
    auto bad = module().onHostData(hostside::moduleFrame(0xA1, {}, &wrong));
    ASSERT_EQ(bad.transfers.size(), 1u);
    EXPECT_EQ(hostside::readModuleReply(bad.transfers[0])->status, status::kFailed);

    // Opening a new session ends the old key; its own answer still goes
    // under the key the command came with.
    auto reopened = send(0xB1, {}, &key);
    EXPECT_TRUE(reopened.enciphered);
    EXPECT_EQ(reopened.data, iv);
    EXPECT_FALSE(module().linkKeyInForce());
}

TEST_F(FpModuleTest, SessionKeyRefusals) {
    EXPECT_EQ(status(0xB5, Bytes(97 + 15, 0x11)), status::kFailed);  // not an SM2 ciphertext
    EXPECT_FALSE(module().linkKeyInForce());

    cfg.linkCipherSupported = false;
    FpModule noCipher(cfg);
    auto wrapped = hostside::sm2Wrap(kKeyWrapPublicKey, Bytes(16, 0x42));
    auto r = noCipher.onHostData(hostside::moduleFrame(0xB5, wrapped));
    EXPECT_EQ(hostside::readModuleReply(r.transfers.at(0))->status, status::kNotSupported);
    r = noCipher.onHostData(hostside::moduleFrame(0xB0, hex("01 02")));
    EXPECT_EQ(hostside::readModuleReply(r.transfers.at(0))->status, status::kNotSupported);
    EXPECT_EQ(status(0xB0, hex("01 02")), 0x00);
}

TEST_F(FpModuleTest, SignsWithTheModuleKey) {
    Bytes challenge(32);
    for (size_t i = 0; i < challenge.size(); ++i)
        challenge[i] = static_cast<uint8_t>(0x80 + i);
    auto r = send(0xB4, challenge);
    ASSERT_EQ(r.status, 0x00);
    ASSERT_EQ(r.data.size(), 64u);
    EXPECT_TRUE(hostside::sm2VerifyDigest(kModuleAuthPublicKey, challenge.data(), r.data.data()));
}

TEST_F(FpModuleTest, IdentityRowsAreReadAndWrittenByRange) {
    std::array<uint8_t, 64> row3{};
    row3[1] = 3;
    row3[3] = 32;
    std::fill(row3.begin() + 4, row3.begin() + 36, 0x5C);
    module().setIdentityRow(3, row3);

    // Slots 3 to 5: offset 192, length 192.
    auto r = send(0xA6, hex("00 C0 00 C0"));
    ASSERT_EQ(r.status, 0x00);
    ASSERT_EQ(r.data.size(), 192u);
    EXPECT_TRUE(std::equal(row3.begin(), row3.end(), r.data.begin()));

    // Slot 7: offset 0x1C0, length 0x40.
    Bytes row7(64, 0);
    row7[1] = 7;
    row7[3] = 32;
    std::fill(row7.begin() + 4, row7.begin() + 36, 0xA7);
    Bytes write = hex("01 C0 00 40");
    write.insert(write.end(), row7.begin(), row7.end());
    EXPECT_EQ(status(0xA5, write), 0x00);
    auto stored = module().identityRow(7);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), row7.begin()));

    struct Case {
        const char* what;
        uint8_t code;
        Bytes data;
        uint8_t status;
    };
    const Case refusals[] = {
        {"read past the table", 0xA6, hex("07 C0 00 80"), status::kFailed},  // 32 slots end at 0x800
        {"length disagrees", 0xA5, hex("00 00 00 40 00"), status::kFailed},
    };
    for (const auto& c : refusals)
        EXPECT_EQ(status(c.code, c.data), c.status) << c.what;

    module().setIdentityTablePresent(false);
    EXPECT_EQ(status(0xA6, hex("00 C0 00 40")), status::kNotSupported);
    EXPECT_EQ(status(0xA5, write), status::kNotSupported);
}

TEST_F(FpModuleTest, IndexTablesDeletionAndFormat) {
    cfg.templates = {{0, {1, false}}, {9, {2, true}}, {31, {3, false}}};
    EXPECT_EQ(send(0x1F).data, hex("01 02 00 80"));
    EXPECT_EQ(send(0x1E).data, hex("00 02 00 00"));

    EXPECT_EQ(status(0x0C, hex("00 09 00 01")), 0x00);
    EXPECT_EQ(send(0x1F).data, hex("01 00 00 80"));
    EXPECT_EQ(status(0x0C, hex("00 1F 00 02")), status::kStorageError);  // runs past slot 31
    EXPECT_EQ(status(0x0C, hex("00 40 00 00")), 0x00);                   // nothing to delete
    EXPECT_EQ(status(0x0D), 0x00);
    EXPECT_EQ(send(0x1F).data, hex("00 00 00 00"));

    module().setTemplate(4, {5, false});
    module().setIdentityRow(4, std::array<uint8_t, 64>{1, 4, 0, 32});
    EXPECT_EQ(status(0xB2), 0x00);
    EXPECT_TRUE(module().templates().empty());
    EXPECT_EQ(module().identityRow(4), (std::array<uint8_t, 64>{}));
}

TEST_F(FpModuleTest, PrefilledSlotsCarryRowsOfTheirOwn) {
    cfg.templates = {{2, {1, false}}, {5, {1, false}}};
    auto r2 = module().identityRow(2);
    auto r5 = module().identityRow(5);
    EXPECT_EQ(r2[1], 2);
    EXPECT_EQ(r2[3], 32);
    EXPECT_EQ(r5[1], 5);
    EXPECT_NE(Bytes(r2.begin() + 4, r2.begin() + 36), Bytes(r5.begin() + 4, r5.begin() + 36));
}

TEST_F(FpModuleTest, CalibrationAndSensorImages) {
    cfg.imageWidth = 64;
    cfg.imageHeight = 48;
    EXPECT_EQ(status(0x40), 0x00);
    EXPECT_EQ(module().calibrations(), 1u);
    for (uint8_t code : {0x43, 0x44, 0x45}) {
        auto r = send(code);
        EXPECT_EQ(r.status, 0x00);
        EXPECT_EQ(r.data.size(), 64u * 48u) << std::hex << int(code);
    }
    EXPECT_NE(send(0x43).data, send(0x44).data);
    module().setSensorImage(1, hex("01 02 03"));
    EXPECT_EQ(send(0x44).data, hex("01 02 03"));
}

TEST_F(FpModuleTest, LargeImagesStillFitTheFrame) {
    cfg.imageWidth = 400;
    cfg.imageHeight = 400;
    auto r = send(0x43);
    EXPECT_EQ(r.status, 0x00);
    EXPECT_LE(last.transfers[0].size(), 7u + 0xFFFFu);
}

}  // namespace

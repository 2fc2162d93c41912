// The key as a whole: device information, label, random numbers, device
// authentication, the change of its key, and the clear of the user COS.
#include "CardFixture.h"
#include "SKFSecrets.h"

namespace hostkey {
namespace {

class CardDevice : public CardTest {
protected:
    // Copies the fixed-size factory key into Bytes, for comparing with the card and for passing to
    // devAuth.
    Bytes defaultKey() const {
        const auto& k = SKFSecrets::defaults().devAuthKey;
        return Bytes(k.begin(), k.end());
    }
};

TEST_F(CardDevice, TheKeyHoldsTheSharedFactoryValues) {
    // The fixture's card, made without a config, holds the factory key, the ASCII text
    // 1234567812345678.
    EXPECT_EQ(card->devAuthKey(), defaultKey());
    EXPECT_EQ(card->devAuthKey(), text("1234567812345678"));
}

TEST_F(CardDevice, ACardTakesTheSettingsInForceWhenItIsMade) {
    SKFSecrets other = SKFSecrets::defaults();
    // The settings are reset straight after the card is built and before any expectation. A
    // failing check therefore cannot leave the 0x5C key in force for later tests.
    other.devAuthKey.fill(0x5C);
    SKFSecrets_Set(other);
    skemu::SmartKeyCard changed;
    SKFSecrets_Reset();
    // The card keeps the key it read when it was made: after the reset it still holds 0x5C. A new
    // card gets the default again, and a CardConfig key takes priority over the settings.
    EXPECT_EQ(changed.devAuthKey(), Bytes(16, 0x5C));
    EXPECT_EQ(skemu::SmartKeyCard().devAuthKey(), defaultKey());
    skemu::CardConfig config;
    config.devAuthKey = Bytes(16, 0x77);
    EXPECT_EQ(skemu::SmartKeyCard(config).devAuthKey(), Bytes(16, 0x77));
}

TEST_F(CardDevice, DeviceInformationIs234BytesInTheRecordsOrder) {
    skemu::CardConfig config;
    config.serialNumber = "SN-0001";
    config.firmwareVersion[0] = 0x12;
    config.firmwareVersion[1] = 0x34;
    config.totalSpace = 0x10000;
    auto own = std::make_shared<skemu::SmartKeyCard>(config);
    ASSERT_TRUE(own->addApplication({"A", "a", 3, "u", 3}));
    Host h(own);
    const uint16_t app = h.openApp("A");
    // P1 is 0 and P2 is only the handle's low byte, so this relies on the handle fitting in one
    // byte. The file's 100 bytes count against the free space checked below.
    ASSERT_EQ(h.send(withData(0x80, 0x30, 0, static_cast<uint8_t>(app),
                              cat({padded("F", 32), be32(100), be32(0xFF), be32(0xFF)})))
                  .sw,
              0x9000);

    // 80 04 00 00 00 00 00, as the host sends it.
    const Reply r = h.send({0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
    ASSERT_EQ(r.sw, 0x9000);
    ASSERT_EQ(r.data.size(), 234u);
    // The fixed text fields sit at offsets 4 and 132, and the serial number is padded to 32 bytes
    // at 164.
    EXPECT_EQ(Bytes(r.data.begin() + 4, r.data.begin() + 12), text("Veltrane"));
    EXPECT_EQ(Bytes(r.data.begin() + 132, r.data.begin() + 147), text("VT209 Smart Key"));
    EXPECT_EQ(Bytes(r.data.begin() + 164, r.data.begin() + 196), padded("SN-0001", 32));
    EXPECT_EQ(r.data[198], 0x12);
    EXPECT_EQ(r.data[199], 0x34);
    EXPECT_EQ(Bytes(r.data.begin() + 212, r.data.begin() + 216), be32(0x401));  // SM4-ECB device authentication
    EXPECT_EQ(Bytes(r.data.begin() + 216, r.data.begin() + 220), be32(0x10000));
    // Free space is 0x10000 less the 100 bytes declared for "F". The file takes its declared size
    // at creation, before anything is written.
    EXPECT_EQ(Bytes(r.data.begin() + 220, r.data.begin() + 224), be32(0x10000 - 100));
}

TEST_F(CardDevice, LabelOfAtMost32Bytes) {
    // 32 bytes is the most a label may be. 33 bytes get 0x6700 and leave the earlier label in
    // place.
    EXPECT_EQ(host.send(withData(0x80, 0x02, 0, 0, Bytes(32, 'L'))).sw, 0x9000);
    EXPECT_EQ(card->label(), std::string(32, 'L'));
    EXPECT_EQ(host.send(withData(0x80, 0x02, 0, 0, Bytes(33, 'L'))).sw, 0x6700);
    EXPECT_EQ(card->label(), std::string(32, 'L'));
    // The empty label: 80 02 00 00 00 00 00.
    EXPECT_EQ(host.send({0x80, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}).sw, 0x9000);
    EXPECT_EQ(card->label(), "");
}

TEST_F(CardDevice, RandomBytesAsManyAsLeAsks) {
    // Le 0x10 yields 16 random bytes and Le 0 yields none. After that the card holds no challenge,
    // so a zero-length request does not set one.
    EXPECT_EQ(host.send({0x80, 0x50, 0x00, 0x00, 0x00, 0x00, 0x10}).data.size(), 16u);
    EXPECT_EQ(host.send(withLe(0x80, 0x50, 0, 0, 0)).data.size(), 0u);
    EXPECT_FALSE(card->challenge());
}

TEST_F(CardDevice, DeviceAuthenticationAnswersTheChallengeOnce) {
    EXPECT_EQ(host.devAuth(text("wrong key 123456")).sw, 0x6300);
    EXPECT_FALSE(card->deviceAuthenticated());
    EXPECT_EQ(host.devAuth(defaultKey()).sw, 0x9000);
    EXPECT_TRUE(card->deviceAuthenticated());

    // The same answer again finds no challenge, and neither does one whose
    // challenge another command came after.
    Bytes block = host.challenge();
    // The answer is the challenge padded with zeros to one 16-byte block and enciphered with
    // SM4-ECB under the key. It is accepted only once.
    block.resize(16, 0);
    const Bytes answer = withData(0x80, 0x10, 0, 0, sm4Ecb(defaultKey(), block));
    EXPECT_EQ(host.send(answer).sw, 0x9000);
    EXPECT_EQ(host.send(answer).sw, 0x6985);
    block = host.challenge();
    block.resize(16, 0);
    // The device information command between challenge and answer discards the challenge, so even
    // the correct answer gets 0x6985.
    host.send(withLe(0x80, 0x04, 0, 0, 0));
    EXPECT_EQ(host.send(withData(0x80, 0x10, 0, 0, sm4Ecb(defaultKey(), block))).sw, 0x6985);
}

TEST_F(CardDevice, OnlySm4AuthenticatesTheDevice) {
    // Each attempt takes a fresh challenge first, so the refusal comes from P2's algorithm choice
    // and not from a missing challenge. P2 1 and 2 get 0x6A81, and 3 gets 0x6A86.
    host.challenge();
    EXPECT_EQ(host.send(withData(0x80, 0x10, 0, 2, Bytes(16, 0))).sw, 0x6A81);  // SM1
    host.challenge();
    EXPECT_EQ(host.send(withData(0x80, 0x10, 0, 1, Bytes(16, 0))).sw, 0x6A81);  // SSF33
    host.challenge();
    EXPECT_EQ(host.send(withData(0x80, 0x10, 0, 3, Bytes(16, 0))).sw, 0x6A86);
}

TEST_F(CardDevice, PlainKeyChangeNeedsTheDeviceAuthenticated) {
    const Bytes next = text("next key 0123456");
    // Without device authentication the change gets 0x6982. Afterwards the new key replaces the
    // old one, and authentication works with it.
    EXPECT_EQ(host.send(withData(0x80, 0x12, 0, 0, next)).sw, 0x6982);
    ASSERT_EQ(host.devAuth(defaultKey()).sw, 0x9000);
    EXPECT_EQ(host.send(withData(0x80, 0x12, 0, 0, next)).sw, 0x9000);
    EXPECT_EQ(card->devAuthKey(), next);
    EXPECT_EQ(host.devAuth(next).sw, 0x9000);
}

TEST_F(CardDevice, ProtectedKeyChangeChecksTheMacOverTheChallenge) {
    const Bytes old = defaultKey();
    const Bytes next = text("protected key 16");
    const Bytes cipher = sm4Ecb(old, next);
    // 84 12 00 00 00 00 10 C; the MAC goes over it with Lc 14.
    const Bytes unsent = withData(0x84, 0x12, 0, 0, cipher);
    // The MAC covers the command as it would be sent without the MAC, under the old key and with
    // the challenge just fetched.
    const Bytes command = withData(0x84, 0x12, 0, 0, cat({cipher, commandMac(unsent, old, host.challenge())}));
    // 27 bytes are 7 header bytes, 16 bytes of cipher and a 4-byte MAC.
    ASSERT_EQ(command.size(), 27u);

    // Each host.challenge() replaces the previous one, so command is only measured. The bad copy
    // uses a newer challenge, but its flipped last MAC byte gets 0x6988 and the key stays
    // unchanged.
    Bytes bad = withData(0x84, 0x12, 0, 0, cat({cipher, commandMac(unsent, old, host.challenge())}));
    bad.back() ^= 1;
    EXPECT_EQ(host.send(bad).sw, 0x6988);
    EXPECT_EQ(card->devAuthKey(), old);

    const Bytes challenge = host.challenge();
    const Bytes good = withData(0x84, 0x12, 0, 0, cat({cipher, commandMac(unsent, old, challenge)}));
    EXPECT_EQ(host.send(good).sw, 0x9000);
    EXPECT_EQ(card->devAuthKey(), next);
    // A replay finds the challenge spent.
    EXPECT_EQ(host.send(good).sw, 0x6985);
}

TEST_F(CardDevice, ClearingTheCosTakesTheGuardBlock) {
    const auto& g = SKFSecrets::defaults().clearCosGuardBlock;
    Bytes guard(g.begin(), g.end());
    Bytes wrong = guard;
    wrong[0] ^= 1;
    // A guard block one bit off gets 0x6982 and keeps the fixture's single application. The exact
    // block removes every application.
    EXPECT_EQ(host.send(withData(0x80, 0xED, 0, 0, wrong)).sw, 0x6982);
    EXPECT_EQ(card->applications().size(), 1u);
    EXPECT_EQ(host.send(withData(0x80, 0xED, 0, 0, guard)).sw, 0x9000);
    EXPECT_TRUE(card->applications().empty());
}

}  // namespace
}  // namespace hostkey

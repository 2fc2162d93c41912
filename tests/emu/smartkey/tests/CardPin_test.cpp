// PINs: verification by challenge with retry counters and lock, change and
// reset under secure messaging, PIN information, security state.
#include "CardFixture.h"

namespace hostkey {
namespace {

using skemu::PinType;

class CardPin : public CardTest {
protected:
    // Retries left on a PIN of "APP". The result of pinStatus is dereferenced without a check, so
    // the PIN must exist.
    uint8_t remaining(PinType t) { return card->pinStatus("APP", t)->remaining; }
};

TEST_F(CardPin, VerificationIsAnEncipheredChallenge) {
    const uint16_t app = host.openApp("APP");
    const Bytes challenge = host.challenge();
    // The challenge is framed by 08 00 in front and 80 plus five zeros behind, then enciphered
    // under the PIN's key. The 25-byte command is 7 header bytes, 2 handle bytes and a 16-byte
    // proof. P2 1 selects the user PIN, and only that PIN becomes verified.
    const Bytes proof = sm4Ecb(pinKey("user1234"), cat({{0x08, 0x00}, challenge, {0x80, 0, 0, 0, 0, 0}}));
    const Bytes command = withData(0x80, 0x18, 0, 1, cat({be16(app), proof}));
    ASSERT_EQ(command.size(), 25u);
    EXPECT_EQ(host.send(command).sw, 0x9000);
    EXPECT_TRUE(card->pinStatus("APP", PinType::User)->verified);
    EXPECT_FALSE(card->pinStatus("APP", PinType::Admin)->verified);
}

TEST_F(CardPin, WrongPinsCountDownToTheLock) {
    const uint16_t app = host.openApp("APP");
    // A wrong PIN reports the retries left in the low nibble, 5 and then 4. The right PIN restores
    // the count to 6.
    EXPECT_EQ(host.verifyPin(1, app, "nope").sw, 0x63C5);
    EXPECT_EQ(host.verifyPin(1, app, "nope").sw, 0x63C4);
    EXPECT_EQ(host.verifyPin(1, app, "user1234").sw, 0x9000);
    EXPECT_EQ(remaining(PinType::User), 6);
    // Six more wrong tries count down from 5 to 0. From then on even the right PIN gets 0x6983 and
    // stays unverified, while the administrator PIN still works.
    for (uint16_t left = 5;; --left) {
        EXPECT_EQ(host.verifyPin(1, app, "nope").sw, 0x63C0 | left);
        if (left == 0) break;
    }
    EXPECT_EQ(host.verifyPin(1, app, "user1234").sw, 0x6983);
    EXPECT_FALSE(card->pinStatus("APP", PinType::User)->verified);
    // The administrator PIN has its own counter.
    EXPECT_EQ(host.verifyPin(0, app, "admin123").sw, 0x9000);
}

TEST_F(CardPin, AReplayedAnswerFindsNoChallengeAndCostsNoRetry) {
    const uint16_t app = host.openApp("APP");
    const Bytes proof = sm4Ecb(pinKey("user1234"), protectedBlock(host.challenge()));
    const Bytes command = withData(0x80, 0x18, 0, 1, cat({be16(app), proof}));
    EXPECT_EQ(host.send(command).sw, 0x9000);
    // The replay finds no challenge and gets 0x6985. It is not counted as a wrong PIN, so 6
    // retries remain.
    EXPECT_EQ(host.send(command).sw, 0x6985);
    EXPECT_EQ(remaining(PinType::User), 6);
}

TEST_F(CardPin, EmptyAndSixteenBytePins) {
    // Both an empty PIN and a 16-byte PIN verify. The 15-byte prefix is a wrong PIN and leaves 2
    // of the 3 retries.
    ASSERT_TRUE(card->addApplication({"EDGE", "", 3, "0123456789abcdef", 3}));
    const uint16_t app = host.openApp("EDGE");
    EXPECT_EQ(host.verifyPin(0, app, "").sw, 0x9000);
    EXPECT_EQ(host.verifyPin(1, app, "0123456789abcdef").sw, 0x9000);
    EXPECT_EQ(host.verifyPin(1, app, "0123456789abcde").sw, 0x63C2);
}

TEST_F(CardPin, PinInformation) {
    const uint16_t app = host.openApp("APP");
    host.verifyPin(1, app, "nope");
    // 80 14 00 01 00 00 02 app 00 03
    const Reply r = host.send(withData(0x80, 0x14, 0, 1, be16(app), 3));
    // After one wrong user PIN the user reads 6, 5, 1: maximum, remaining, then a byte checked
    // only as 1. The administrator reads 10, 10, 1.
    EXPECT_EQ(r.sw, 0x9000);
    EXPECT_EQ(r.data, (Bytes{6, 5, 1}));
    EXPECT_EQ(host.send(withData(0x80, 0x14, 0, 0, be16(app), 3)).data, (Bytes{10, 10, 1}));
    // P2 2 gets 0x6A86, and a handle that is not open gets 0x698A.
    EXPECT_EQ(host.send(withData(0x80, 0x14, 0, 2, be16(app), 3)).sw, 0x6A86);
    EXPECT_EQ(host.send(withData(0x80, 0x14, 0, 1, be16(app + 1), 3)).sw, 0x698A);
}

TEST_F(CardPin, ChangeUnderSecureMessaging) {
    const uint16_t app = host.openApp("APP");
    const Bytes key = pinKey("user1234");
    // The new PIN is padded to 16 bytes, framed, and enciphered under the old PIN's key. 41 = 7
    // header + 2 handle + 32 cipher bytes, and 45 adds the 4-byte MAC computed over the unsent
    // form.
    const Bytes cipher = sm4Ecb(key, protectedBlock(padded("fresh", 16)));
    const Bytes unsent = withData(0x84, 0x16, 0, 1, cat({be16(app), cipher}));
    ASSERT_EQ(unsent.size(), 41u);
    const Bytes command = withData(0x84, 0x16, 0, 1, cat({be16(app), cipher, commandMac(unsent, key, host.challenge())}));
    ASSERT_EQ(command.size(), 45u);
    EXPECT_EQ(host.send(command).sw, 0x9000);
    EXPECT_FALSE(card->pinStatus("APP", PinType::User)->isDefault);
    // The replay finds its challenge spent and gets 0x6985.
    EXPECT_EQ(host.send(command).sw, 0x6985);

    // The old PIN now counts as a wrong one, 6 less 1 retries.
    EXPECT_EQ(host.verifyPin(1, app, "user1234").sw, 0x63C5);
    EXPECT_EQ(host.verifyPin(1, app, "fresh").sw, 0x9000);
}

TEST_F(CardPin, AChangeUnderAWrongPinIsAWrongPin) {
    const uint16_t app = host.openApp("APP");
    // A wrong old PIN costs a retry just as a failed verify does. A successful change restores the
    // count to 6.
    EXPECT_EQ(host.changePin(0x16, 1, app, "guess", "mine").sw, 0x63C5);
    EXPECT_EQ(remaining(PinType::User), 5);
    EXPECT_EQ(host.changePin(0x16, 1, app, "user1234", "mine").sw, 0x9000);
    EXPECT_EQ(remaining(PinType::User), 6);
    // P2 0 changes the administrator PIN under the administrator PIN.
    EXPECT_EQ(host.changePin(0x16, 0, app, "admin123", "boss").sw, 0x9000);
    EXPECT_EQ(host.verifyPin(0, app, "boss").sw, 0x9000);
}

TEST_F(CardPin, TheAdministratorResetsALockedUserPin) {
    const uint16_t app = host.openApp("APP");
    for (int i = 0; i < 6; ++i) host.verifyPin(1, app, "nope");
    ASSERT_EQ(host.verifyPin(1, app, "user1234").sw, 0x6983);

    // The reset is authorised by the administrator PIN with P2 0. A wrong one leaves 9 of its 10
    // retries, and P2 1 gets 0x6A86. A success unlocks the user PIN, resets its count, and brings
    // the administrator count back to 10.
    EXPECT_EQ(host.changePin(0x1A, 0, app, "not admin", "reset").sw, 0x63C9);
    EXPECT_EQ(host.changePin(0x1A, 1, app, "admin123", "reset").sw, 0x6A86);
    EXPECT_EQ(host.changePin(0x1A, 0, app, "admin123", "reset").sw, 0x9000);
    EXPECT_EQ(remaining(PinType::User), 6);
    EXPECT_EQ(remaining(PinType::Admin), 10);
    EXPECT_EQ(host.verifyPin(1, app, "reset").sw, 0x9000);
}

TEST_F(CardPin, ClearingTheSecurityState) {
    const uint16_t app = openAsUser();
    EXPECT_EQ(host.send(withData(0x80, 0x1C, 0, 0, be16(app))).sw, 0x9000);
    EXPECT_FALSE(card->pinStatus("APP", PinType::User)->verified);
    // Once the state is cleared, creating a container again needs the user PIN and gets 0x6982.
    EXPECT_EQ(host.send(withData(0x80, 0x40, 0, 0, cat({be16(app), text("C")}), 2)).sw, 0x6982);
}

}  // namespace
}  // namespace hostkey

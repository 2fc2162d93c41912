// The PIN operations of the fingerprint, customer, safe and Vudi disks
// against the emulated disk's PINs: verify and change with their tries,
// the state queries, the customer disk's typed commands and reload, and the
// refusal of arguments that would be ambiguous on the wire.
#include <gtest/gtest.h>

#include "AuthAPI_FPDiskBase.h"
#include "AuthAPI_FPDiskRZKT.h"
#include "AuthAPI_FPDiskType2.h"
#include "AuthAPI_Safe2Disk.h"
#include "AuthAPI_VudiDisk.h"
#include "disk_test_support.h"

namespace {

using disktest::Bytes;
using scsiemu::DiskFamily;

// Each test calls start() for a fresh emulated disk; dev and ctx come from DiskBus and are
// reopened by every start.
class FPDiskPIN : public disktest::DiskBus {
protected:
    // The data of the latest request the emulated target recorded; back() needs at least one
    // request, so call it only after a command has gone out.
    Bytes lastData() const { return disk->target()->requests().back().data; }
};

const Bytes kPin = {'1', '2', '3', '4', '5', '6'};

TEST_F(FPDiskPIN, VerifyChangeAndTries) {
    start(DiskFamily::FingerprintVT);
    // Three tries for PIN 1: the one wrong verify below leaves a count of 2.
    disk->setPin(1, kPin, 3);
    BaseAPIEx_VudiVT t;
    AuthAPI_FPDiskType2 api(&t, true);
    // Starts at 9 so that a written 0 shows the query filled it in.
    uint8_t state = 9;
    size_t tries = 0;

    const Bytes wrong = {'0', '0', '0', '0'};
    EXPECT_EQ(api.verifyPIN(dev, &ctx, 1, wrong.data(), wrong.size()), COSRet::DEV_PIN_VERIFY_FAIL);
    ASSERT_EQ(api.getPINVerifyState(dev, &ctx, 1, &state), COSRet::OK);
    EXPECT_EQ(state, 0);
    ASSERT_EQ(api.getRetryCount(dev, &ctx, 1, &tries), COSRet::OK);
    EXPECT_EQ(tries, 2u);

    ASSERT_EQ(api.verifyPIN(dev, &ctx, 1, kPin.data(), kPin.size()), COSRet::OK);
    // The PIN goes out as the request data, byte for byte.
    EXPECT_EQ(lastData(), kPin);
    ASSERT_EQ(api.getPINVerifyState(dev, &ctx, 1, &state), COSRet::OK);
    EXPECT_EQ(state, 1);
    // The state query sends one byte with the PIN number in the high four bits and 1 in the low:
    // PIN 1 is 0x11, PIN 2 is 0x21, so 16 cannot be encoded.
    EXPECT_EQ(lastData(), (Bytes{0x11}));
    ASSERT_EQ(api.getPINInitState(dev, &ctx, 1, &state), COSRet::OK);
    EXPECT_EQ(state, 1);

    // 6-byte old and 8-byte new PIN: 15 bytes, the seventh FF.
    const Bytes newPin = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    ASSERT_EQ(api.changePIN(dev, &ctx, 1, kPin.data(), kPin.size(), newPin.data(), newPin.size()), COSRet::OK);
    // Index 6 is the byte right after the six old ones; the eight new bytes follow at 7 to 14.
    EXPECT_EQ(lastData().size(), 15u);
    EXPECT_EQ(lastData()[6], 0xFF);
    // The emulated disk now holds the new PIN, so the lock check below offers newPin.
    EXPECT_EQ(disk->pin(1), newPin);

    // Used up: the disk answers locked.
    for (int i = 0; i < 3; ++i) api.verifyPIN(dev, &ctx, 1, wrong.data(), wrong.size());
    // Once the count is spent even the right PIN is answered locked, and a change is refused the
    // same way.
    EXPECT_EQ(api.verifyPIN(dev, &ctx, 1, newPin.data(), newPin.size()), COSRet::DEV_PIN_LOCKED);
    EXPECT_EQ(api.changePIN(dev, &ctx, 1, newPin.data(), newPin.size(), kPin.data(), kPin.size()),
              COSRet::DEV_PIN_LOCKED);
}

TEST_F(FPDiskPIN, RefusedArgumentsSendNothing) {
    start(DiskFamily::FingerprintVT);
    BaseAPIEx_VudiVT t;
    AuthAPI_FPDiskBase api(&t, true);
    const Bytes withFF = {'1', 0xFF, '2'};
    uint8_t state = 0;
    struct Case {
        const char* what;
        COSRet result;
    };
    // Each call runs while the array is built, so all eight refusals happen before the request log
    // is checked.
    const Case cases[] = {
        {"FF in the old PIN", api.changePIN(dev, &ctx, 1, withFF.data(), withFF.size(), kPin.data(), kPin.size())},
        {"FF in the new PIN", api.changePIN(dev, &ctx, 1, kPin.data(), kPin.size(), withFF.data(), withFF.size())},
        {"null PIN with a length", api.verifyPIN(dev, &ctx, 1, nullptr, 4)},
        {"PIN without its length", api.verifyPIN(dev, &ctx, 1, kPin.data(), 0)},
        {"null count", api.getRetryCount(dev, &ctx, 1, nullptr)},
        {"null state", api.getPINInitState(dev, &ctx, 1, nullptr)},
        {"null verify state", api.getPINVerifyState(dev, &ctx, 1, nullptr)},
        {"PIN number beyond four bits", api.getPINVerifyState(dev, &ctx, 16, &state)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, COSRet::ARGUMENTBAD) << c.what;
    // An empty log shows every refusal was decided before anything reached the disk; no other
    // command precedes it in this test.
    EXPECT_TRUE(disk->target()->requests().empty());
    EXPECT_EQ(api.initPIN(dev, &ctx, 1, kPin.data(), kPin.size()), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(api.clearPINState(dev, &ctx, 1), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(api.reloadPIN(dev, &ctx, 1, kPin.data(), kPin.size(), 2, kPin.data(), kPin.size()),
              COSRet::NOT_SUPPORTED);
    // A null transport gives BASEAPI_INVALID even for a well-formed verify.
    AuthAPI_FPDiskBase none(nullptr, true);
    EXPECT_EQ(none.verifyPIN(dev, &ctx, 1, kPin.data(), kPin.size()), COSRet::BASEAPI_INVALID);

    // PIN number 2 goes out as 21.
    EXPECT_EQ(api.getPINVerifyState(dev, &ctx, 2, &state), COSRet::OK);
    // PIN 2 was never set or verified here, so it reads 0 as the wrong-PIN case did.
    EXPECT_EQ(state, 0);
    EXPECT_EQ(lastData(), (Bytes{0x21}));
}

TEST_F(FPDiskPIN, ShortStateReplies) {
    // A disk without a PIN: the state reply says "not set".
    start(DiskFamily::FingerprintVT);
    BaseAPIEx_VudiVT t;
    AuthAPI_FPDiskBase api(&t, true);
    uint8_t state = 9;
    ASSERT_EQ(api.getPINInitState(dev, &ctx, 1, &state), COSRet::OK);
    // A fresh FingerprintVT disk with no PIN set answers 0.
    EXPECT_EQ(state, 0);
    // One byte of reply satisfies the init state, not the retry count.
    disk->target()->setFirmware([](const scsiemu::SectorRequest& r) {
        scsiemu::SectorReply reply;
        reply.echo = static_cast<uint8_t>(r.cmd | 0x80);
        reply.data = {0x00};
        return reply;
    });
    ASSERT_EQ(api.getPINInitState(dev, &ctx, 1, &state), COSRet::OK);
    // With this reply a data byte 0x00 yields state 1, where the emulated disk without a PIN
    // yielded 0.
    EXPECT_EQ(state, 1);
    size_t tries = 7;
    EXPECT_EQ(api.getRetryCount(dev, &ctx, 1, &tries), COSRet::DATA_LEN_ERROR);
    // The short reply leaves the count at its sentinel 7.
    EXPECT_EQ(tries, 7u);
}

TEST_F(FPDiskPIN, CustomerDiskSendsThePinType) {
    start(DiskFamily::FingerprintVT);
    // The disk now expects the PIN type ahead of each PIN.
    disk->setTypedPins(true);
    disk->setPin(2, kPin);
    BaseAPIEx_VudiVT t;
    AuthAPI_FPDiskRZKT api(&t);
    ASSERT_EQ(api.verifyPIN(dev, &ctx, 2, kPin.data(), kPin.size()), COSRet::OK);
    // The first data byte is the PIN type, here 2.
    EXPECT_EQ(lastData()[0], 2);
    const Bytes newPin = {'9', '8', '7', '6', '5', '4', '3', '2'};
    ASSERT_EQ(api.changePIN(dev, &ctx, 2, kPin.data(), kPin.size(), newPin.data(), newPin.size()), COSRet::OK);
    // One type byte ahead of the 15 bytes of a 6-byte old and 8-byte new change: 1 + 15 = 16.
    EXPECT_EQ(lastData().size(), 16u);
    EXPECT_EQ(lastData()[0], 2);
    size_t tries = 0;
    ASSERT_EQ(api.getRetryCount(dev, &ctx, 2, &tries), COSRet::OK);
    // The retry-count request carries the type byte alone.
    EXPECT_EQ(lastData(), (Bytes{2}));

    // Reload sends the second type and PIN only.
    const Bytes reloaded = {'4', '4'};
    // PIN 7 with a null pointer and length 99 is not refused, unlike verifyPIN's null check,
    // because the first type and PIN are not sent.
    ASSERT_EQ(api.reloadPIN(dev, &ctx, 7, nullptr, 99, 3, reloaded.data(), reloaded.size()), COSRet::OK);
    EXPECT_EQ(lastData(), (Bytes{3, '4', '4'}));
    // The disk stores the reloaded PIN under type 3.
    EXPECT_EQ(disk->pin(3), reloaded);
}

// FF separates the two PINs of a change only: a PIN that holds it is
// verified and reloaded as it is.
TEST_F(FPDiskPIN, PinsHoldingFFAreVerifiedAndReloaded) {
    // 0xFF at positions 1 and 3, the byte that changePIN refuses in either PIN.
    const Bytes withFF = {'1', 0xFF, '2', 0xFF};
    {
        start(DiskFamily::FingerprintVT);
        disk->setPin(1, withFF, 3);
        BaseAPIEx_VudiVT t;
        AuthAPI_FPDiskType2 api(&t, true);
        ASSERT_EQ(api.verifyPIN(dev, &ctx, 1, withFF.data(), withFF.size()), COSRet::OK);
        // Sent unchanged, FF bytes included.
        EXPECT_EQ(lastData(), withFF);
        uint8_t state = 0;
        ASSERT_EQ(api.getPINVerifyState(dev, &ctx, 1, &state), COSRet::OK);
        EXPECT_EQ(state, 1);
    }
    // start() disconnects the first disk's handle and opens a new unit for the customer disk.
    start(DiskFamily::FingerprintVT);
    disk->setTypedPins(true);
    BaseAPIEx_VudiVT t;
    AuthAPI_FPDiskRZKT api(&t);
    ASSERT_EQ(api.reloadPIN(dev, &ctx, 7, nullptr, 0, 3, withFF.data(), withFF.size()), COSRet::OK);
    // Type 3, then the PIN with its FF bytes as given.
    EXPECT_EQ(lastData(), (Bytes{3, '1', 0xFF, '2', 0xFF}));
    EXPECT_EQ(disk->pin(3), withFF);
    // The reloaded PIN then verifies under type 3.
    ASSERT_EQ(api.verifyPIN(dev, &ctx, 3, withFF.data(), withFF.size()), COSRet::OK);
}

TEST_F(FPDiskPIN, EveryFamilyUnderItsLinkKey) {
    // The Alcor class in clear against the Alcor disk; the Vudi and safe
    // classes under their transports' keys against their disks.
    {
        start(DiskFamily::Alcor);
        disk->setPin(1, kPin);
        BaseAPIEx_VudiVT t;
        AuthAPI_FPDiskBase api(&t, false);
        EXPECT_EQ(api.verifyPIN(dev, &ctx, 1, kPin.data(), kPin.size()), COSRet::OK);
    }
    {
        start(DiskFamily::Vudi);
        disk->setPin(1, kPin);
        BaseAPIEx_Vudi t;
        AuthAPI_VudiDisk api(&t);
        EXPECT_EQ(api.verifyPIN(dev, &ctx, 1, kPin.data(), kPin.size()), COSRet::OK);
    }
    {
        start(DiskFamily::Safe);
        disk->setPin(1, kPin);
        BaseAPIEx_SafeDisk t;
        AuthAPI_Safe2Disk api(&t);
        EXPECT_EQ(api.verifyPIN(dev, &ctx, 1, kPin.data(), kPin.size()), COSRet::OK);
        uint8_t state = 0;
        ASSERT_EQ(api.getPINVerifyState(dev, &ctx, 1, &state), COSRet::OK);
        EXPECT_EQ(state, 1);
        // auto makes a copy of the last request, so its fields stay valid whatever later calls
        // record.
        const auto sent = disk->target()->requests().back();
        EXPECT_EQ(sent.form, scsiemu::SectorRequest::Form::Framed);
        EXPECT_NE(sent.wire, sent.plain);  // enciphered on the way
    }
}

}  // namespace

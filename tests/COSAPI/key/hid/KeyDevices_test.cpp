// The HID key, legacy key, module key and multi-card reader device classes
// against a key that reads the report frames and APDUs on its own side.
#include <gtest/gtest.h>

#include <cstring>

#include "DevAPI_HIDKey.h"
#include "DevAPI_HIDLegacyKey.h"
#include "DevAPI_HIDMultiCard.h"
#include "DevAPI_ModuleKey.h"
#include "ReaderAPI_HIDMultiCard.h"
#include "RecvParser_SKF.h"
#include "key_rig.h"

namespace {

using namespace keytest;
using hidemu::ApduReply;

// Fills every byte with 0xEE, so a test can tell which fields a call wrote and which it left
// alone.
_COSAPI_DevInfo filledInfo() {
    _COSAPI_DevInfo info;
    std::memset(&info, 0xEE, sizeof info);
    return info;
}

// Every operation that talks to the key fails with BASEAPI_INVALID when there is no transport.
// getSupportedDevInfo needs none: the module key reports 0x8018 (0x8000 | 0x10 | 0x8), and a null
// mask pointer is refused.
TEST(KeyDevices, EveryOperationThatSendsNeedsATransport) {
    DevAPI_HIDKey key(nullptr);
    DevAPI_HIDLegacyKey legacy(nullptr);
    DevAPI_ModuleKey module(nullptr);
    DevAPI_HIDMultiCard card(nullptr);
    ReaderAPI_HIDMultiCard reader(nullptr);
    _COSAPI_DevInfo info{};
    uint8_t buf[8];
    size_t len = sizeof buf;
    const uint8_t cmd[] = {0x00, 0x84, 0x00, 0x00, 0x08};
    EXPECT_EQ(COSRet::BASEAPI_INVALID, key.getDeviceInfo(nullptr, nullptr, 0x8, &info));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, key.getChallenge(nullptr, nullptr, buf, &len));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, key.writeSN(nullptr, nullptr, cmd, sizeof cmd));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, key.sendCommand(nullptr, nullptr, cmd, sizeof cmd, buf, &len));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, key.initdevice(nullptr, nullptr, cmd, sizeof cmd));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, legacy.sendCommand(nullptr, nullptr, cmd, sizeof cmd, buf, &len));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, module.getDeviceInfo(nullptr, nullptr, 0x10, &info));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, card.getDeviceInfo(nullptr, nullptr, 0x10, &info));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, reader.powerOn(nullptr, nullptr, 0, buf, &len));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, reader.powerOff(nullptr, nullptr, 0));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, reader.sendAPDU(nullptr, nullptr, 0, cmd, sizeof cmd, buf, &len));
    uint32_t mask = 0;
    EXPECT_EQ(COSRet::OK, module.getSupportedDevInfo(&mask));
    EXPECT_EQ(0x8018u, mask);
    EXPECT_EQ(COSRet::ARGUMENTBAD, key.getSupportedDevInfo(nullptr));
}

TEST(KeyDevices, HidKeySerialNumberTakesBytesNineToSixteen) {
    KeyRig rig;
    DevAPI_HIDKey key(&rig.transport);
    _COSAPI_DevInfo info = filledInfo();
    // Nothing asked: nothing sent. A bit beyond the key's mask: refused unsent.
    EXPECT_EQ(COSRet::OK, key.getDeviceInfo(rig.handle, nullptr, 0, &info));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, key.getDeviceInfo(rig.handle, nullptr, 0x10, &info));
    EXPECT_EQ(COSRet::ARGUMENTBAD, key.getDeviceInfo(rig.handle, nullptr, 0x8, nullptr));
    EXPECT_TRUE(rig.frames().empty());

    // 17 bytes is the minimum: bytes 9 to 16 give the 8 serial bytes.
    const Bytes answer = pattern(17, 1);  // exactly the least the key may answer
    rig.key->queue(0x30, ApduReply{answer});
    ASSERT_EQ(COSRet::OK, key.getDeviceInfo(rig.handle, nullptr, 0x8, &info));
    Bytes expected(32, 0);
    // The serial field gets 8 bytes, and the rest of its 32 bytes is zeroed, not left at 0xEE.
    std::copy(answer.begin() + 9, answer.end(), expected.begin());
    EXPECT_EQ(expected, Bytes(info.pbSerialNumber, info.pbSerialNumber + 32));
    ASSERT_EQ(1u, rig.frames().size());
    // The HID key sends this request with a zero byte and a two-byte Le of 00 19. The legacy key
    // below sends the single byte 19.
    EXPECT_EQ((Bytes{0x80, 0x30, 0x00, 0x00, 0x00, 0x00, 0x19}), rig.frames()[0]);

    info = filledInfo();
    rig.key->queue(0x30, ApduReply{pattern(16)});
    // Sixteen bytes is one short: the call fails with RECEIVE_DATA_INVALID and info stays
    // untouched.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, key.getDeviceInfo(rig.handle, nullptr, 0x8, &info));
    EXPECT_EQ(0xEE, info.pbSerialNumber[0]);
    rig.key->queue(0x30, ApduReply{{}, 0x6A82});
    // A status word from the key is mapped through RecvParser_SKF.
    EXPECT_EQ(RecvParser_SKF::receiveData2COSRet(0x6A82), key.getDeviceInfo(rig.handle, nullptr, 0x8, &info));
    rig.expectCleanProtocol();
}

TEST(KeyDevices, LegacyKeySerialIsUpperCaseHexInItsOwnReports) {
    KeyRig rig(legacyFormat());
    DevAPI_HIDLegacyKey key(&rig.transport);
    Bytes answer(9, 0x55);
    // Nine filler bytes, the eight serial bytes, then one trailing byte. Only bytes 9 to 16 appear
    // in the upper-case, NUL-terminated hex string.
    for (uint8_t b : {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}) answer.push_back(b);
    answer.push_back(0x99);
    rig.key->queue(0x30, ApduReply{answer});
    _COSAPI_DevInfo info = filledInfo();
    ASSERT_EQ(COSRet::OK, key.getDeviceInfo(rig.handle, nullptr, 0x8, &info));
    EXPECT_STREQ("0123456789ABCDEF", reinterpret_cast<const char*>(info.pbSerialNumber));
    ASSERT_EQ(1u, rig.frames().size());
    EXPECT_EQ((Bytes{0x80, 0x30, 0x00, 0x00, 0x19}), rig.frames()[0]);  // the short form

    rig.key->queue(0x30, ApduReply{pattern(16)});
    // The same short answer gives UNKOWN on the legacy key, where the HID key gives
    // RECEIVE_DATA_INVALID.
    EXPECT_EQ(COSRet::UNKOWN, key.getDeviceInfo(rig.handle, nullptr, 0x8, &info));

    // The pass-through goes in the legacy reports too.
    const Bytes cmd{0x00, 0xB0, 0x00, 0x00, 0x04};
    rig.key->queue(0xB0, ApduReply{{1, 2, 3, 4}});
    uint8_t out[6];
    size_t len = sizeof out;
    ASSERT_EQ(COSRet::OK, key.sendCommand(rig.handle, nullptr, cmd.data(), cmd.size(), out, &len));
    // The status 90 00 is appended after the data.
    EXPECT_EQ((Bytes{1, 2, 3, 4, 0x90, 0x00}), Bytes(out, out + len));
    rig.expectCleanProtocol();
}

TEST(KeyDevices, ModuleKeyFillsItsFieldsInOrderAndStopsAtABadAnswer) {
    struct Case {
        const char* what;
        size_t versionLen, serialLen, textLen;
        COSRet result;
        bool serialWritten, textWritten;
    };
    // Each case sets the lengths of the three answers. A version must have 4 bytes, a serial at
    // most 32, and a version string at most 127.
    const Case cases[] = {
        {"all good", 4, 8, 10, COSRet::OK, true, true},
        {"version of 3 bytes stops first", 3, 8, 10, COSRet::RECEIVE_DATA_INVALID, false, false},
        {"serial of 33 bytes", 4, 33, 10, COSRet::RECEIVE_DATA_INVALID, false, false},
        {"serial of 32 bytes", 4, 32, 10, COSRet::OK, true, true},
        {"short serial padded with zeros", 4, 5, 10, COSRet::OK, true, true},
        {"version string of 127 bytes", 4, 8, 127, COSRet::OK, true, true},
        {"version string of 128 bytes", 4, 8, 128, COSRet::RECEIVE_DATA_INVALID, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyRig rig;
        DevAPI_ModuleKey key(&rig.transport);
        const Bytes version = pattern(c.versionLen, 0x11);
        const Bytes serial = pattern(c.serialLen, 0x40);
        const Bytes text(c.textLen, 'v');
        // Answers are queued per instruction: 0x3A for the version, 0x39 for the serial, 0x77 for
        // the version string.
        rig.key->queue(0x3A, ApduReply{version});
        rig.key->queue(0x39, ApduReply{serial});
        rig.key->queue(0x77, ApduReply{text});
        _COSAPI_DevInfo info = filledInfo();
        EXPECT_EQ(c.result, key.getDeviceInfo(rig.handle, nullptr, 0x8018, &info));
        if (c.versionLen >= 4) {
            uint32_t v;
            // firmwareVersion is compared with the first 4 answer bytes read in host byte order.
            std::memcpy(&v, version.data(), 4);
            EXPECT_EQ(v, info.firmwareVersion);
        }
        if (c.serialWritten) {
            Bytes expected(8, 0);
            // Only the first 8 serial bytes are checked. A 5-byte serial leaves zeros after it.
            std::copy(serial.begin(), serial.begin() + std::min<size_t>(8, serial.size()), expected.begin());
            EXPECT_EQ(expected, Bytes(info.pbSerialNumber, info.pbSerialNumber + 8));
        } else {
            EXPECT_EQ(0xEE, info.pbSerialNumber[0]);
        }
        if (c.textWritten) {
            EXPECT_EQ(std::string(text.begin(), text.end()), std::string(info.versionString));
            // A 127-byte string fits with its terminator. A 128-byte one is refused after the
            // serial was already written.
            EXPECT_EQ('\0', info.versionString[c.textLen]);
        } else {
            EXPECT_EQ(static_cast<char>(0xEE), info.versionString[0]);
        }
        // The commands show the order 3A, 39, 77. After a bad answer, the calls that follow are
        // never sent.
        const auto cmds = rig.key->commands();
        ASSERT_FALSE(cmds.empty());
        EXPECT_EQ((Bytes{0x80, 0x3A, 0x00, 0x00, 0x00, 0x00, 0x00}), cmds[0].raw);
        if (cmds.size() > 1) EXPECT_EQ((Bytes{0x80, 0x39, 0x00, 0x00, 0x00, 0x00, 0x00}), cmds[1].raw);
        // The version-string request goes out under class byte 0xFE.
        if (cmds.size() > 2) EXPECT_EQ((Bytes{0xFE, 0x77, 0x00, 0x00, 0x00, 0x00, 0x00}), cmds[2].raw);
    }
}

TEST(KeyDevices, ChallengeWriteSerialAndPassThroughFollowTheOutputRule) {
    KeyRig rig;
    DevAPI_HIDKey key(&rig.transport);
    const Bytes challenge = pattern(8, 3);
    rig.key->on(0xFA, [&](const hidemu::ApduCommand&) { return ApduReply{challenge}; });
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    size_t len = 7;  // one byte short
    // The challenge has 8 bytes and the buffer 7. len keeps 7 and out is not written.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, key.getChallenge(rig.handle, nullptr, out, &len));
    EXPECT_EQ(7u, len);
    EXPECT_EQ(0xEE, out[0]);
    len = 8;
    ASSERT_EQ(COSRet::OK, key.getChallenge(rig.handle, nullptr, out, &len));
    EXPECT_EQ(challenge, Bytes(out, out + len));
    EXPECT_EQ((Bytes{0x00, 0xFA, 0x00, 0x00, 0x00}), rig.frames().back());
    // getChallenge refuses a null buffer, unlike sendCommand, which treats a null buffer as a
    // length query.
    EXPECT_EQ(COSRet::ARGUMENTBAD, key.getChallenge(rig.handle, nullptr, nullptr, &len));

    rig.key->on(0x38, [](const hidemu::ApduCommand&) { return ApduReply{}; });
    const Bytes serial{'S', 'N', '1'};
    ASSERT_EQ(COSRet::OK, key.writeSN(rig.handle, nullptr, serial.data(), serial.size()));
    EXPECT_EQ((Bytes{0x80, 0x38, 0x00, 0x00, 0x03, 'S', 'N', '1'}), rig.frames().back());
    const size_t sent = rig.frames().size();
    const Bytes tooLong(256, 1);  // beyond the one-byte Lc
    // 256 bytes do not fit the one-byte Lc, so the call is refused unsent. An empty serial is
    // refused too.
    EXPECT_EQ(COSRet::ARGUMENTBAD, key.writeSN(rig.handle, nullptr, tooLong.data(), tooLong.size()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, key.writeSN(rig.handle, nullptr, nullptr, size_t{0}));
    EXPECT_EQ(sent, rig.frames().size());

    // Pass-through: the bytes unchanged, the whole reply unmapped.
    const Bytes cmd{0x80, 0x99, 0x01, 0x02, 0x01, 0x7F};
    rig.key->queue(0x99, ApduReply{{0xAA}, 0x6A80});
    len = 0;
    // The 6A80 status is not mapped to an error. len is 3: one data byte plus two status bytes.
    ASSERT_EQ(COSRet::OK, key.sendCommand(rig.handle, nullptr, cmd.data(), cmd.size(), nullptr, &len));
    EXPECT_EQ(3u, len);
    EXPECT_EQ(cmd, rig.frames().back());
    rig.key->queue(0x99, ApduReply{{0xAA}, 0x6A80});
    ASSERT_EQ(COSRet::OK, key.sendCommand(rig.handle, nullptr, cmd.data(), cmd.size(), out, &len));
    EXPECT_EQ((Bytes{0xAA, 0x6A, 0x80}), Bytes(out, out + len));
    // A null command gives BASEAPI_INVALID, even though the transport is present.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, key.sendCommand(rig.handle, nullptr, nullptr, size_t{0}, out, &len));
    EXPECT_EQ(COSRet::BASEAPI_INVALID,
              key.sendCommand(rig.handle, nullptr, cmd.data(), cmd.size(), out, static_cast<size_t*>(nullptr)));
    rig.expectCleanProtocol();
}

TEST(KeyDevices, MultiCardVersionIsZeroWithoutAsking) {
    KeyRig rig;
    DevAPI_HIDMultiCard card(&rig.transport);
    _COSAPI_DevInfo info = filledInfo();
    // The firmware version is reported as 0 without sending a frame. A serial request (0x8) is
    // unsupported.
    ASSERT_EQ(COSRet::OK, card.getDeviceInfo(rig.handle, nullptr, 0x10, &info));
    EXPECT_EQ(0u, info.firmwareVersion);
    EXPECT_EQ(COSRet::NOT_SUPPORTED, card.getDeviceInfo(rig.handle, nullptr, 0x8, &info));
    EXPECT_TRUE(rig.frames().empty());
}

TEST(KeyDevices, ReaderPowersSlotsAndCarriesApdus) {
    KeyRig rig({}, true);
    ReaderAPI_HIDMultiCard reader(&rig.transport);
    const Bytes atr = pattern(12, 0x3B);
    rig.key->on(0x20, [&](const hidemu::ApduCommand&) { return ApduReply{atr}; });
    size_t len = 0;
    // Slot 0x102 goes out with only its low byte, 02, placed in P1.
    ASSERT_EQ(COSRet::OK, reader.powerOn(rig.handle, nullptr, 0x102, nullptr, &len));
    EXPECT_EQ(atr.size(), len);
    EXPECT_EQ((Bytes{0x80, 0x20, 0x02, 0x00, 0x00}), rig.frames().back());  // the slot's low byte
    uint8_t out[32];
    len = atr.size() - 1;
    // The ATR has 12 bytes and the buffer offers 11, so the call fails and len is kept.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, reader.powerOn(rig.handle, nullptr, 2, out, &len));
    EXPECT_EQ(atr.size() - 1, len);
    EXPECT_EQ(COSRet::ARGUMENTBAD, reader.powerOn(rig.handle, nullptr, 2, out, nullptr));

    rig.key->on(0x24, [](const hidemu::ApduCommand&) { return ApduReply{}; });
    const size_t before = rig.frames().size();
    // Warm and cold reset are refused without sending anything.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, reader.warmReset(rig.handle, nullptr, 1, out, &len));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, reader.coldReset(rig.handle, nullptr, 1, out, &len));
    EXPECT_EQ(before, rig.frames().size());
    ASSERT_EQ(COSRet::OK, reader.powerOff(rig.handle, nullptr, 1));
    EXPECT_EQ((Bytes{0x80, 0x24, 0x01, 0x00, 0x00}), rig.frames().back());

    const Bytes apdu{0x00, 0xA4, 0x04, 0x00, 0x02, 0x3F, 0x00};
    // The key's data is the card's reply, 61 10. It is returned as it is, without the key's own
    // status.
    rig.key->queue(0x22, ApduReply{{0x61, 0x10}});
    len = sizeof out;
    ASSERT_EQ(COSRet::OK, reader.sendAPDU(rig.handle, nullptr, 3, apdu.data(), apdu.size(), out, &len));
    EXPECT_EQ((Bytes{0x61, 0x10}), Bytes(out, out + len));
    Bytes frame{0x80, 0x22, 0x03, 0x00, 0x07};
    frame.insert(frame.end(), apdu.begin(), apdu.end());
    // The whole APDU is wrapped as data: 80 22, the slot in P1, 00, then Lc 07.
    EXPECT_EQ(frame, rig.frames().back());
    rig.key->queue(0x22, ApduReply{{}, 0x6A82});
    EXPECT_EQ(RecvParser_SKF::receiveData2COSRet(0x6A82),
              reader.sendAPDU(rig.handle, nullptr, 3, apdu.data(), apdu.size(), out, &len));
    const size_t sent = rig.frames().size();
    const Bytes tooLong(256, 0);
    // 256 bytes exceed the one-byte Lc, and a null APDU is refused too. Neither call sends
    // anything.
    EXPECT_EQ(COSRet::ARGUMENTBAD, reader.sendAPDU(rig.handle, nullptr, 3, tooLong.data(), tooLong.size(), out, &len));
    EXPECT_EQ(COSRet::ARGUMENTBAD, reader.sendAPDU(rig.handle, nullptr, 3, nullptr, 0, out, &len));
    EXPECT_EQ(sent, rig.frames().size());
    EXPECT_EQ(0u, rig.key->unreadable());
    rig.expectCleanProtocol();
}

}  // namespace

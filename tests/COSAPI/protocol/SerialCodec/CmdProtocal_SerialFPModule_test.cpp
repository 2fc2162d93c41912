/*
 * Checks CmdProtocal_SerialFPModule, which turns command sets into module packets and back without
 * a line, against the framing the ModuleLineModel emulator builds and parses. A packet holds the
 * four start bytes, two header bytes, a big-endian payload length and the payload. It ends with a
 * big-endian CRC of the payload, and with a link key in force the payload is enciphered. The tests
 * cover the two CRC routines, the start-byte checks, the size query and capacity rule of wrapCmd,
 * and how each set kind is serialised and decoded. They also show which COSRet each malformed
 * input draws.
 */
#include "CmdProtocal_SerialFPModule.h"

#include <gtest/gtest.h>

#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_TMCTextCmd.h"
#include "CmdSet_UKeyBin.h"
#include "CmdSet_UKeyEx.h"
#include "serial_test_support.h"

namespace {

using namespace serialtest;
using serialemu::ModuleLineModel;

// Each test gets a fresh codec and a crypt record holding the link key; key is the device's side
// of that key, used to build enciphered replies.
class SerialFPCodec : public ::testing::Test {
protected:
    SerialFPCodec() { framingtest::setLinkKey(crypt); }
    CmdProtocal_SerialFPModule codec;
    CmdCryptParam crypt;
    serialemu::LinkKey key = deviceKey();
};

// "123456789" is the usual CRC-16 check input; an empty range gives 0 from both routines.
TEST(SerialFPCodecCrc, CheckValuesOfBothCrcs) {
    const Bytes check = bytesOf("123456789");
    EXPECT_EQ(0x2189, CmdProtocal_SerialFPModule::crc16_calc(check.data(), check.size()));
    EXPECT_EQ(0xBB3D, CmdProtocal_SerialFPModule::crc16_ibm(check.data(), check.size()));
    EXPECT_EQ(0, CmdProtocal_SerialFPModule::crc16_ibm(check.data(), 0));
    EXPECT_EQ(0, CmdProtocal_SerialFPModule::crc16_calc(check.data(), 0));
}

TEST_F(SerialFPCodec, SyncBytesAreEF01FFFF) {
    size_t n = 0;
    EXPECT_EQ(COSRet::OK, codec.getSyncByteLen(&n));
    EXPECT_EQ(4u, n);
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.getSyncByteLen(nullptr));

    struct Case {
        uint8_t b;
        size_t pos;
        COSRet expected;
    };
    // Each start byte is accepted only at its own position; position 4 lies past the four start
    // bytes and fails whatever the byte.
    const Case cases[] = {{0xEF, 0, COSRet::OK},
                          {0x01, 1, COSRet::OK},
                          {0xFF, 2, COSRet::OK},
                          {0xFF, 3, COSRet::OK},
                          {0x01, 0, COSRet::RECEIVE_DATA_INVALID},
                          {0xEF, 1, COSRet::RECEIVE_DATA_INVALID},
                          {0xFF, 4, COSRet::RECEIVE_DATA_INVALID}};
    for (const Case& c : cases) EXPECT_EQ(c.expected, codec.checkSyncByte(c.b, c.pos)) << int(c.b) << "@" << c.pos;

    // checkSyncBytes needs at least four bytes and ignores any after them, so five good bytes pass
    // and the first three alone fail.
    const Bytes good = hex("ef01ffff00");
    EXPECT_EQ(COSRet::OK, codec.checkSyncBytes(good.data(), good.size()));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, codec.checkSyncBytes(good.data(), 3));
    const Bytes bad = hex("ef01fffe");
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, codec.checkSyncBytes(bad.data(), bad.size()));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.checkSyncBytes(nullptr, 4));
}

TEST_F(SerialFPCodec, ModuleCommandInPlainAndEnciphered) {
    CmdSet_SModule cmd;
    ASSERT_EQ(COSRet::OK, cmd.compose(0x31, nullptr, 0));
    // Start bytes, two zero bytes, length 0001, the command byte 31 and its CRC 200a: 11 bytes in
    // all.
    EXPECT_EQ(hex("ef01ffff0000000131200a"), wrap(codec, cmd));

    // Enciphered, the device reads back the command byte; a 1-byte payload
    // travels as one block.
    const Bytes frame = wrap(codec, cmd, &crypt);
    // The 8-byte header and the 2-byte CRC keep their size; the 1-byte payload grows to one
    // 16-byte block.
    ASSERT_EQ(10u + 16u, frame.size());
    // A model without a script only parses what it is fed; onReceive turns the queued bytes into
    // frames.
    auto model = ModuleLineModel(nullptr, key);
    std::deque<uint8_t> pending(frame.begin(), frame.end());
    model.onReceive(pending);
    ASSERT_EQ(1u, model.frameCount());
    const auto packet = model.frames()[0];
    EXPECT_EQ(1, packet.flags);
    EXPECT_TRUE(packet.crcOk);
    EXPECT_EQ(Bytes{0x31}, packet.plain);

    // A record without a whole SM4 key is refused, not used.
    CmdCryptParam empty;
    size_t n = 100;
    Bytes dst(n);
    // The buffer is big enough, so the refusal comes from the key record alone.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(&empty, nullptr, &cmd, dst.data(), &n));
}

TEST_F(SerialFPCodec, WrapFollowsTheSizeAndCapacityRule) {
    const Bytes data = hex("0102030405");
    CmdSet_SModule cmd;
    ASSERT_EQ(COSRet::OK, cmd.compose(0x20, data.data(), data.size()));
    size_t n = 0;
    // A null destination asks only for the size: 8 header bytes, the command byte, 5 data bytes
    // and 2 CRC bytes make 16.
    ASSERT_EQ(COSRet::OK, codec.wrapCmd(nullptr, nullptr, &cmd, nullptr, &n));
    EXPECT_EQ(16u, n);
    Bytes dst(n, 0xAA);
    size_t small = n - 1;
    // One byte short: the call writes the needed size back into the length and writes nothing to
    // the buffer, as the untouched AA filler shows.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.wrapCmd(nullptr, nullptr, &cmd, dst.data(), &small));
    EXPECT_EQ(n, small);
    EXPECT_EQ(Bytes(n, 0xAA), dst);

    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, nullptr, dst.data(), &n));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &cmd, dst.data(), nullptr));
    CmdSet_TMCTextCmd foreign;
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, nullptr, &foreign, dst.data(), &n));
    CmdSet_SModule broken;
    // A data length with no data pointer behind it is refused as an argument.
    broken.dataLen = 3;  // data missing
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &broken, dst.data(), &n));
}

TEST_F(SerialFPCodec, ApduSetsTravelInModulePackets) {
    const Bytes body = hex("a1a2");
    CmdSet_UKeyEx apdu;
    ASSERT_EQ(COSRet::OK, apdu.compose(0x80, 0xCA, 0x01, 0x02, body.data(), body.size(), 0x10));
    // CLA INS P1 P2, the three-byte extended Lc 000002, the data and a two-byte Le: 11 bytes, sent
    // as the payload with length 000b.
    const Bytes serialised = hex("80ca0102000002a1a20010");
    Bytes expected = concat({hex("ef01ffff0000"), {0x00, static_cast<uint8_t>(serialised.size())}, serialised});
    // The CRC covers the payload only and goes high byte first.
    const uint16_t crc = serialemu::deviceCrc16(serialised);
    expected.push_back(static_cast<uint8_t>(crc >> 8));
    expected.push_back(static_cast<uint8_t>(crc));
    EXPECT_EQ(expected, wrap(codec, apdu));

    CmdSet_UKeyBin raw;
    ASSERT_EQ(COSRet::OK, raw.compose(serialised.data(), serialised.size()));
    // Already serialised APDU bytes give the very same packet.
    EXPECT_EQ(expected, wrap(codec, raw));

    // Replies: the status word at the end for UKEYEX, the whole payload for
    // UKEYBIN.
    const Bytes reply = ModuleLineModel::packet(hex("55669000"));
    EXPECT_EQ(COSRet::OK, unwrap(codec, reply, apdu));
    EXPECT_EQ(0x9000, apdu.sw);
    EXPECT_EQ(hex("5566"), replyData(apdu));
    EXPECT_EQ(COSRet::OK, unwrap(codec, reply, raw));
    EXPECT_EQ(hex("55669000"), replyData(raw));

    // Enciphered both ways.
    EXPECT_EQ(COSRet::OK, unwrap(codec, ModuleLineModel::packet(hex("779000"), &key), apdu, &crypt));
    EXPECT_EQ(hex("77"), replyData(apdu));

    // A payload without a whole status word.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(codec, ModuleLineModel::packet(hex("90")), apdu));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(codec, ModuleLineModel::packet(hex("90")), raw));
}

TEST_F(SerialFPCodec, ModuleReplies) {
    struct Case {
        const char* what;
        Bytes reply;
        bool withKey;
        COSRet expected;
        uint8_t status;
        Bytes data;
    };
    Bytes badCrc = ModuleLineModel::packet(hex("000102"));
    badCrc.back() ^= 1;
    Bytes shortPacket = ModuleLineModel::packet(hex("0001"));
    shortPacket.pop_back();
    // Replies carry a status byte first, then data. Ten bytes fall under the 11-byte minimum, and
    // a length beyond the received bytes or a zero length with no status byte are invalid data. An
    // enciphered reply without a key is a bad argument; a plain one while a key is in force is
    // invalid.
    const Case cases[] = {
        {"status and data", ModuleLineModel::packet(hex("00a1a2")), false, COSRet::OK, 0x00, hex("a1a2")},
        {"status alone", ModuleLineModel::packet(hex("e2")), false, COSRet::OK, 0xE2, {}},
        {"enciphered", ModuleLineModel::packet(hex("0033"), &key), true, COSRet::OK, 0x00, hex("33")},
        {"CRC mismatch", badCrc, false, COSRet::RECEIVE_DATA_INVALID, 0, {}},
        {"fewer than 11 bytes", hex("ef01ffff000000000000"), false, COSRet::RECEIVE_DATA_INVALID, 0, {}},
        {"length beyond the bytes", shortPacket, false, COSRet::RECEIVE_DATA_INVALID, 0, {}},
        {"no status byte", hex("ef01ffff0000000000000000"), false, COSRet::RECEIVE_DATA_INVALID, 0, {}},
        {"enciphered without a key", ModuleLineModel::packet(hex("0033"), &key), false, COSRet::ARGUMENTBAD, 0, {}},
        {"plain while a key is in force",
         ModuleLineModel::packet(hex("0033")),
         true,
         COSRet::RECEIVE_DATA_INVALID,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CmdSet_SModule reply;
        // The preset status shows the decoder overwrites it on success, even for a reply that is a
        // status byte alone.
        reply.status = 0x5A;
        EXPECT_EQ(c.expected, unwrap(codec, c.reply, reply, c.withKey ? &crypt : nullptr));
        if (c.expected != COSRet::OK) continue;
        EXPECT_EQ(c.status, reply.status);
        EXPECT_EQ(c.data, replyData(reply));
    }
}

// A reply may hold more bytes than its packet: a module reply's CRC is its
// last two bytes, an APDU reply's the two bytes right after the payload.
TEST_F(SerialFPCodec, WhereTheCrcOfALongerReplyStands) {
    const Bytes packet = ModuleLineModel::packet(hex("00a1a2"));
    const Bytes crc(packet.end() - 2, packet.end());
    const Bytes filler = hex("5566");
    // The module packet with two filler bytes put before its CRC, and the same packet with the
    // filler after its CRC.
    const Bytes crcAtEnd = concat({Bytes(packet.begin(), packet.end() - 2), filler, crc});
    const Bytes crcAfterPayload = concat({packet, filler});

    CmdSet_SModule module;
    EXPECT_EQ(COSRet::OK, unwrap(codec, crcAtEnd, module));
    EXPECT_EQ(hex("a1a2"), replyData(module));
    // With the filler after the CRC, the module reply's last two bytes are filler, so the check
    // fails.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(codec, crcAfterPayload, module));

    CmdSet_UKeyEx apdu;
    const Bytes apduPacket = ModuleLineModel::packet(hex("55669000"));
    const Bytes apduCrc(apduPacket.end() - 2, apduPacket.end());
    // For the APDU set the CRC is read right after the declared payload, so trailing filler is
    // ignored while filler before the CRC fails.
    EXPECT_EQ(COSRet::OK, unwrap(codec, concat({apduPacket, filler}), apdu));
    EXPECT_EQ(hex("5566"), replyData(apdu));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
              unwrap(codec, concat({Bytes(apduPacket.begin(), apduPacket.end() - 2), filler, apduCrc}), apdu));
}

TEST_F(SerialFPCodec, ReplyDataFollowTheHandBackRule) {
    const Bytes reply = ModuleLineModel::packet(hex("e1a1a2a3"));
    CmdSet_SModule noBuffer;
    // A set whose input was never reset is told the data length 3; the status byte E1 is not
    // counted.
    EXPECT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &noBuffer));
    EXPECT_EQ(3u, noBuffer.inLen);

    CmdSet_SModule small;
    small.resetInData();
    small.inLen = 2;
    // Room for only 2 of the 3 data bytes.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &small));
    EXPECT_EQ(0xE1, small.status);  // stored before the data are handed back

    // A null reply is refused even with a plausible length of 11.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, nullptr, 11, &small));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), nullptr));
    CmdSet_TMCTextCmd foreign;
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &foreign));
}

TEST_F(SerialFPCodec, StreamsAndCallerBuiltPackets) {
    const Bytes stream = hex("0102030405");
    CmdSet_BinStream bin;
    ASSERT_EQ(COSRet::OK, bin.compose(stream.data(), stream.size()));
    // A stream set goes out unchanged even with a key, and its reply comes back as the whole
    // packet, CRC included.
    EXPECT_EQ(stream, wrap(codec, bin, &crypt));  // never enciphered
    const Bytes reply = ModuleLineModel::packet(hex("0011"));
    EXPECT_EQ(COSRet::OK, unwrap(codec, reply, bin));
    EXPECT_EQ(reply, replyData(bin));

    // The caller's header and payload, with the CRC of the payload added.
    const Bytes packet = hex("ef01ffff00000002a1b2");
    CmdSet_SModuleBin built;
    ASSERT_EQ(COSRet::OK, built.compose(packet.data(), packet.size()));
    const uint16_t crc = serialemu::deviceCrc16(hex("a1b2"));
    EXPECT_EQ(concat({packet, {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}}),
              wrap(codec, built, &crypt));

    const Bytes eight = hex("ef01ffff00000000");
    ASSERT_EQ(COSRet::OK, built.compose(eight.data(), eight.size()));
    size_t n = 64;
    Bytes dst(n);
    // A header with no payload after it cannot be wrapped.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &built, dst.data(), &n));

    // The reply comes back without its CRC; a short one is refused as an
    // argument, a wrong CRC as invalid data.
    EXPECT_EQ(COSRet::OK, unwrap(codec, reply, built));
    EXPECT_EQ(Bytes(reply.begin(), reply.end() - 2), replyData(built));
    // Nine bytes are fewer than the 11 a packet needs, and this set reports that as a bad argument
    // rather than as invalid data.
    EXPECT_EQ(COSRet::ARGUMENTBAD, unwrap(codec, hex("ef01ffff0000000000"), built));
    Bytes bad = reply;
    // Flips one bit of the last CRC byte.
    bad[bad.size() - 1] ^= 0x10;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(codec, bad, built));
}

}  // namespace

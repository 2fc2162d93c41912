/*
 * Checks the lock-line codec against exact wire bytes. Lock-module packages go out as the sync
 * bytes EF01, a four-byte address, an identifier, a two-byte length that counts the content plus
 * the two sum bytes, then the content and a 16-bit sum. Module command sets get a different
 * nine-byte header and a CRC, caller-built packages only get their sum appended, and byte streams
 * pass as they are. Replies are parsed back into the same sets, and malformed ones must come back
 * as RECEIVE_DATA_INVALID or ARGUMENTBAD.
 */
#include "CmdProtocal_SerialLockFPModule.h"

#include <gtest/gtest.h>

#include "CmdSet_BinStream.h"
#include "CmdSet_LockModule.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_SModule.h"
#include "CmdSet_TMCBinCmd.h"
#include "serial_test_support.h"

namespace {

using namespace serialtest;
using serialemu::LockLineModel;

// The address of every package built here; accepted replies are checked to carry the same four
// bytes back.
constexpr std::array<uint8_t, 4> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF};

class SerialLockCodec : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so no codec state carries from one test to the
    // next.
    CmdProtocal_SerialLockFPModule codec;
};

TEST_F(SerialLockCodec, SyncBytesAreEF01) {
    size_t n = 0;
    EXPECT_EQ(COSRet::OK, codec.getSyncByteLen(&n));
    EXPECT_EQ(2u, n);
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.getSyncByteLen(nullptr));
    const Bytes good = hex("ef01");
    const Bytes bad = hex("ef02");
    EXPECT_EQ(COSRet::OK, codec.checkSyncBytes(good.data(), 2));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.checkSyncBytes(bad.data(), 2));
    // One byte of a good pair is still refused: the length passed must be the full two.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.checkSyncBytes(good.data(), 1));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.checkSyncBytes(nullptr, 2));
    // This codec offers no byte-by-byte sync check, only the two-byte check above.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, codec.checkSyncByte(0xEF, 0));
}

TEST_F(SerialLockCodec, PackagesOfEachType) {
    struct Case {
        const char* what;
        CmdSet_LockModule::_PackageType type;
        uint8_t cmd;
        Bytes data;
        Bytes wire;
    };
    // Worked sum for the command case: identifier 01 plus length 00 05 plus content 0E 04 01 adds
    // up to 0x19. The length 5 is the three content bytes plus the two sum bytes. For the
    // acknowledgement, 07 + 00 03 + 00 gives 0x0A.
    const Case cases[] = {
        {"command", CmdSet_LockModule::PACKAGE_COMMAND, 0x0E, hex("0401"), hex("ef01ffffffff010005 0e0401 0019")},
        {"data: no command byte", CmdSet_LockModule::PACKAGE_DATA, 0x0E, hex("a1a2"),
         LockLineModel::package(kBroadcast, 0x02, hex("a1a2"))},
        {"end of data: identifier 08", CmdSet_LockModule::PACKAGE_LAST_DATA, 0x0E, hex("a1"),
         LockLineModel::package(kBroadcast, 0x08, hex("a1"))},
        {"acknowledgement", CmdSet_LockModule::PACKAGE_ACK, 0x00, {}, hex("ef01ffffffff070003 00 000a")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CmdSet_LockModule package;
        // The expected wires show the command byte written only for command and ack packages; data
        // and end-of-data packages carry the data alone, whatever cmd holds.
        ASSERT_EQ(COSRet::OK, package.compose_package(c.type, kBroadcast.data(), c.cmd, c.data.data(), c.data.size()));
        EXPECT_EQ(c.wire, wrap(codec, package));
    }

    CmdSet_LockModule unknown;
    // A type value outside the four above, which the codec refuses to frame.
    unknown.packageType = static_cast<CmdSet_LockModule::_PackageType>(5);
    size_t n = 64;
    Bytes dst(n);
    EXPECT_EQ(COSRet::NOT_SUPPORTED, codec.wrapCmd(nullptr, nullptr, &unknown, dst.data(), &n));
}

TEST_F(SerialLockCodec, Replies) {
    // A checksum past 16 bits counts with its low 16 bits.
    const Bytes big(300, 0xFF);
    // Three hundred 0xFF bytes alone sum to 76500, past 65535, so only the low 16 bits of the
    // total can match.
    Bytes overflow = LockLineModel::package(kBroadcast, 0x07, concat({{0x00}, big}));
    Bytes badSum = LockLineModel::package(kBroadcast, 0x07, hex("0001"));
    // Flipping the low bit of the last sum byte keeps the frame's size and spoils only the
    // checksum.
    badSum.back() ^= 1;
    struct Case {
        const char* what;
        Bytes reply;
        COSRet expected;
        CmdSet_LockModule::_PackageType type;
        uint8_t code;
        Bytes data;
    };
    // Besides the sum, a reply needs the EF01 start and an identifier of 01, 02, 07 or 08. An ack
    // also needs its code byte, and the length must be covered by the bytes present; the last case
    // claims 9 bytes of content and sum, but only 3 follow.
    const Case cases[] = {
        {"acknowledgement", hex("ef01ffffffff0700030000 0a"), COSRet::OK, CmdSet_LockModule::PACKAGE_ACK, 0, {}},
        {"ack with data", LockLineModel::package(kBroadcast, 0x07, hex("09a1a2")), COSRet::OK,
         CmdSet_LockModule::PACKAGE_ACK, 0x09, hex("a1a2")},
        {"command", LockLineModel::package(kBroadcast, 0x01, hex("0e04")), COSRet::OK,
         CmdSet_LockModule::PACKAGE_COMMAND, 0x0E, hex("04")},
        {"data", LockLineModel::package(kBroadcast, 0x02, hex("a1a2")), COSRet::OK, CmdSet_LockModule::PACKAGE_DATA, 0,
         hex("a1a2")},
        {"end of data", LockLineModel::package(kBroadcast, 0x08, hex("a1")), COSRet::OK,
         CmdSet_LockModule::PACKAGE_LAST_DATA, 0, hex("a1")},
        {"checksum over 16 bits", overflow, COSRet::OK, CmdSet_LockModule::PACKAGE_ACK, 0, big},
        {"wrong checksum", badSum, COSRet::RECEIVE_DATA_INVALID, {}, 0, {}},
        {"wrong start", hex("ef02ffffffff0700030000 0a"), COSRet::RECEIVE_DATA_INVALID, {}, 0, {}},
        {"ten bytes", hex("ef01ffffffff07000200 09"), COSRet::RECEIVE_DATA_INVALID, {}, 0, {}},
        {"unknown identifier",
         LockLineModel::package(kBroadcast, 0x05, hex("00")),
         COSRet::RECEIVE_DATA_INVALID,
         {},
         0,
         {}},
        {"ack without its code", LockLineModel::package(kBroadcast, 0x07, {}), COSRet::RECEIVE_DATA_INVALID, {}, 0, {}},
        {"length beyond the bytes", hex("ef01ffffffff0700090000 0a"), COSRet::RECEIVE_DATA_INVALID, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CmdSet_LockModule reply;
        EXPECT_EQ(c.expected, unwrap(codec, c.reply, reply));
        // A refused reply leaves nothing defined to compare, so only accepted ones are checked
        // further.
        if (c.expected != COSRet::OK) continue;
        EXPECT_EQ(c.type, reply.packageType);
        // cmd holds the ack's code or the command's code, and stays 0 for data packages.
        EXPECT_EQ(c.code, reply.cmd);
        EXPECT_EQ(c.data, reply.data);
        EXPECT_EQ(0, std::memcmp(kBroadcast.data(), reply.address, 4));
    }
}

// Module command sets go out as an eight-byte prefix EF01FFFF00000000, then a one-byte length, the
// command code and data, and a CRC with the high byte first. The length 05 counts three content
// bytes and two CRC bytes.
TEST_F(SerialLockCodec, ModuleCommandsOnTheLockLine) {
    const Bytes data = hex("0102");
    CmdSet_SModule cmd;
    ASSERT_EQ(COSRet::OK, cmd.compose(0x31, data.data(), data.size()));
    const Bytes content = hex("310102");
    const uint16_t crc = serialemu::deviceCrc16(content);
    EXPECT_EQ(concat({hex("ef01ffff00000000 05"), content, {uint8_t(crc >> 8), uint8_t(crc)}}), wrap(codec, cmd));

    // A null data block counts as none, whatever its length says.
    CmdSet_SModule noData;
    noData.cmd = 0x31;
    // The length says seven, yet with no data pointer the frame carries the code alone. Its length
    // byte is therefore 03: one code byte and two CRC bytes.
    noData.dataLen = 7;
    const uint16_t crc1 = serialemu::deviceCrc16(hex("31"));
    EXPECT_EQ(concat({hex("ef01ffff00000000 03 31"), {uint8_t(crc1 >> 8), uint8_t(crc1)}}), wrap(codec, noData));

    struct Case {
        const char* what;
        Bytes reply;
        COSRet expected;
        uint8_t status;
        Bytes data;
    };
    Bytes badCrc = LockLineModel::moduleReply(hex("00a1"));
    badCrc.back() ^= 1;
    // A module reply's first content byte is its status and the rest is its data; a reply with no
    // status byte at all is refused, as is one whose CRC or start is wrong.
    const Case cases[] = {
        {"status and data", LockLineModel::moduleReply(hex("00a1a2")), COSRet::OK, 0x00, hex("a1a2")},
        {"status alone", LockLineModel::moduleReply(hex("e3")), COSRet::OK, 0xE3, {}},
        {"CRC mismatch", badCrc, COSRet::RECEIVE_DATA_INVALID, 0, {}},
        {"no status byte", LockLineModel::moduleReply(hex("")), COSRet::RECEIVE_DATA_INVALID, 0, {}},
        {"wrong start", hex("ee01ffff00000000 03 31 0000"), COSRet::RECEIVE_DATA_INVALID, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CmdSet_SModule reply;
        EXPECT_EQ(c.expected, unwrap(codec, c.reply, reply));
        if (c.expected != COSRet::OK) continue;
        EXPECT_EQ(c.status, reply.status);
        EXPECT_EQ(c.data, replyData(reply));
    }
}

// Covers raw sets. A caller-built package is checked only for its size before its sum is appended,
// a byte stream is written unchanged, and sets meant for another codec are refused both ways.
TEST_F(SerialLockCodec, StreamsAndCallerBuiltPackages) {
    // The caller's package gets its checksum; the reply comes back without.
    const Bytes built = hex("ef01ffffffff010005 0e0401");
    CmdSet_LockModuleBin package;
    ASSERT_EQ(COSRet::OK, package.compose(built.data(), built.size()));
    // The appended 0019 is the same sum the command case of the package test yields for these
    // twelve bytes.
    EXPECT_EQ(concat({built, hex("0019")}), wrap(codec, package));
    const Bytes eight = hex("ef01ffffffff0100");
    // Eight bytes are one short of the nine-byte header (sync, address, identifier, length), so
    // wrapping them is refused as a bad argument.
    ASSERT_EQ(COSRet::OK, package.compose(eight.data(), eight.size()));
    size_t n = 64;
    Bytes dst(n);
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &package, dst.data(), &n));

    const Bytes ack = hex("ef01ffffffff0700030000 0a");
    EXPECT_EQ(COSRet::OK, unwrap(codec, ack, package));
    // ack is 12 bytes; the reply data are its first 10, header and content without the two sum
    // bytes.
    EXPECT_EQ(Bytes(ack.begin(), ack.end() - 2), replyData(package));
    // A reply cut to ten bytes, short of what its length field claims, counts as a bad argument
    // here. A wrong sum instead counts as invalid data.
    EXPECT_EQ(COSRet::ARGUMENTBAD, unwrap(codec, hex("ef01ffffffff07000300"), package));
    Bytes bad = ack;
    bad.back() ^= 1;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(codec, bad, package));

    // A raw reply of L = 5 is handed back whole: 9 + 5 bytes.
    const Bytes stream = hex("a1a2a3");
    CmdSet_BinStream bin;
    ASSERT_EQ(COSRet::OK, bin.compose(stream.data(), stream.size()));
    // A stream is written out as it is, with no header or sum added.
    EXPECT_EQ(stream, wrap(codec, bin));
    const Bytes raw = LockLineModel::package(kBroadcast, 0x07, hex("00a1a2"));
    ASSERT_EQ(14u, raw.size());
    EXPECT_EQ(COSRet::OK, unwrap(codec, raw, bin));
    EXPECT_EQ(raw, replyData(bin));

    CmdSet_TMCBinCmd foreign;
    // A set built for the TMC line codec is refused both when wrapping and when unwrapping.
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, nullptr, &foreign, dst.data(), &n));
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, unwrap(codec, ack, foreign));
    // A null reply buffer is refused even though a nonzero length is given.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, nullptr, 11, &bin));
}

}  // namespace

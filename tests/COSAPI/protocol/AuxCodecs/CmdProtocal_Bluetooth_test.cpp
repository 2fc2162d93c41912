/*
 * Checks the Bluetooth codec's framing for three kinds of command set. Binary streams pass through
 * unchanged both ways. Caller-built module packets get a CRC appended when sent and checked when a
 * reply comes back. Module command sets travel as module packets, either plain or SM4-enciphered
 * under a link key. APDU sets are refused as unsupported. Each unwrap first clears the set's reply
 * data, so every expectation reads only the reply just given.
 */
#include <gtest/gtest.h>

#include "CmdProtocal_Bluetooth.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_UKeyEx.h"
#include "VtrnFrameDevice.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::concat;
using framingtest::hex;
using framingtest::replyData;

// Wraps the codec so tests pass a set and bytes instead of raw pointers and lengths; the crypt
// parameter defaults to none, which means plain frames.
class BluetoothCodec : public ::testing::Test {
protected:
    COSRet wrap(const CmdSet& set, Bytes& out, const CmdCryptParam* crypt = nullptr) {
        return framingtest::wrapSized(codec, crypt, nullptr, set, out);
    }
    COSRet unwrap(const Bytes& reply, CmdSet& set, const CmdCryptParam* crypt = nullptr) {
        // Clearing first keeps a reply left by the previous unwrap in the same set from surviving
        // a failed unwrap and passing a later check.
        EXPECT_EQ(COSRet::OK, set.resetInData());
        return codec.unwrapCmd(crypt, nullptr, reply.data(), reply.size(), &set);
    }
    CmdProtocal_Bluetooth codec;
};

TEST_F(BluetoothCodec, StreamsTravelAsTheyAre) {
    const Bytes bytes = hex("1B 40 0A");
    CmdSet_BinStream stream;
    ASSERT_EQ(COSRet::OK, stream.compose(bytes.data(), bytes.size()));
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(stream, frame));
    EXPECT_EQ(bytes, frame);
    // Replies to a stream are also handed back byte for byte, with no framing taken off.
    ASSERT_EQ(COSRet::OK, unwrap(hex("06 07"), stream));
    EXPECT_EQ(hex("06 07"), replyData(stream));

    // An empty stream wraps to an empty frame instead of failing.
    ASSERT_EQ(COSRet::OK, stream.compose(nullptr, 0));
    ASSERT_EQ(COSRet::OK, wrap(stream, frame));
    EXPECT_TRUE(frame.empty());
    // A nonzero length with no data behind it is refused rather than sent.
    stream.dataLen = 2;  // a length without data
    EXPECT_EQ(COSRet::ARGUMENTBAD, wrap(stream, frame));

    // Sets the codec does not frame, and missing arguments.
    CmdSet_UKeyEx apdu;
    size_t n = 0;
    // The APDU set is refused both ways with CMDSET_NOT_SUPPORT, not ARGUMENTBAD, so an
    // unsupported kind can be told apart from a missing argument.
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, nullptr, &apdu, nullptr, &n));
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, unwrap(hex("90 00"), apdu));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, nullptr, nullptr, &n));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &stream, nullptr, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, nullptr, 2, &stream));
}

// The caller-built module packet, with the CRC-16/KERMIT check value of
// "123456789" (0x2189) as the reference.
TEST_F(BluetoothCodec, CallerBuiltPacketsGetTheirCrc) {
    // Eight header bytes whose last two give the payload length, 00 09, followed by nine payload
    // bytes.
    const Bytes packet = concat({hex("EF 01 FF FF 00 00 00 09"), Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}});
    CmdSet_SModuleBin out;
    ASSERT_EQ(COSRet::OK, out.compose(packet.data(), packet.size()));
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(out, frame));
    // The CRC covers only the payload: over the nine digits it is 0x2189, appended high byte first
    // as 21 89.
    EXPECT_EQ(concat({packet, hex("21 89")}), frame);

    // Eight bytes are only a header: refused.
    ASSERT_EQ(COSRet::OK, out.compose(packet.data(), 8));
    EXPECT_EQ(COSRet::ARGUMENTBAD, wrap(out, frame));
    ASSERT_EQ(COSRet::OK, out.compose(nullptr, 0));
    EXPECT_EQ(COSRet::ARGUMENTBAD, wrap(out, frame));
}

TEST_F(BluetoothCodec, CallerBuiltPacketRepliesAreCheckedAndHandedBack) {
    const Bytes header9 = hex("EF 01 FF FF 00 00 00 09");
    const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    CmdSet_SModuleBin in;

    ASSERT_EQ(COSRet::OK, unwrap(concat({header9, digits, hex("21 89")}), in));
    EXPECT_EQ(concat({header9, digits}), replyData(in));

    // Eleven bytes with a one-byte payload: nine go to the set.
    const Bytes one = hex("EF 01 FF FF 00 00 00 01 42");
    // As above, the CRC is taken over the payload byte 0x42 alone, not the header, and is appended
    // high byte first.
    const uint16_t crc = vtrnemu::crc16(Bytes{0x42});
    ASSERT_EQ(COSRet::OK,
              unwrap(concat({one, Bytes{static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}}), in));
    EXPECT_EQ(one, replyData(in));

    // An empty payload's CRC is 00 00, and nothing else passes for it.
    const Bytes empty = hex("EF 01 FF FF 00 00 00 00 77");
    ASSERT_EQ(COSRet::OK, unwrap(concat({empty, hex("00 00")}), in));
    EXPECT_EQ(empty, replyData(in));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(concat({empty, hex("00 01")}), in));

    // One bit off in the CRC, 21 88 instead of 21 89, is rejected.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(concat({header9, digits, hex("21 88")}), in));
    // A length field reaching into the CRC or past the reply.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(hex("EF 01 FF FF 00 00 00 02 42 00 00"), in));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(hex("EF 01 FF FF 00 00 FF FF 42 00 00"), in));
    // Ten bytes are below the eleven that a header, one byte and a CRC need, so this fails as a
    // bad argument rather than as bad data.
    EXPECT_EQ(COSRet::ARGUMENTBAD, unwrap(hex("EF 01 FF FF 00 00 00 00 00 00"), in));  // ten bytes
}

// Module commands: the packet a module reads (written by the device-side
// encoder), in plain and SM4-enciphered under the link key.
TEST_F(BluetoothCodec, ModuleCommandsTravelAsModulePackets) {
    const Bytes data = hex("01 02 03");
    CmdSet_SModule out;
    ASSERT_EQ(COSRet::OK, out.compose(0x31, data.data(), data.size()));
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(out, frame));
    // The frame must equal what the device-side encoder builds from the command byte 0x31 followed
    // by its data.
    EXPECT_EQ(vtrnemu::modulePacket(hex("31 01 02 03"), false), frame);

    CmdCryptParam key;
    framingtest::setLinkKey(key);
    ASSERT_EQ(COSRet::OK, wrap(out, frame, &key));
    // The enciphered frame carries the command byte and data encrypted together under the link key
    // and IV, and is marked as enciphered.
    const Bytes cipher = vtrnemu::sm4CbcEncrypt(framingtest::linkKey(), framingtest::linkIv(), hex("31 01 02 03"));
    EXPECT_EQ(vtrnemu::modulePacket(cipher, true), frame);
}

TEST_F(BluetoothCodec, ModuleRepliesAreReadForTheirStatus) {
    CmdSet_SModule in;
    // The first byte of the module's reply becomes the status; the rest becomes reply data.
    ASSERT_EQ(COSRet::OK, unwrap(vtrnemu::modulePacket(hex("00 AA BB"), false), in));
    EXPECT_EQ(0x00, in.status);
    EXPECT_EQ(hex("AA BB"), replyData(in));

    CmdCryptParam key;
    framingtest::setLinkKey(key);
    const Bytes cipher = vtrnemu::sm4CbcEncrypt(framingtest::linkKey(), framingtest::linkIv(), hex("0B CC"));
    ASSERT_EQ(COSRet::OK, unwrap(vtrnemu::modulePacket(cipher, true), in, &key));
    EXPECT_EQ(0x0B, in.status);
    EXPECT_EQ(hex("CC"), replyData(in));

    Bytes damaged = vtrnemu::modulePacket(hex("00 AA BB"), false);
    // Flipping a bit in the last byte breaks the packet's check.
    damaged.back() ^= 0x01;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(damaged, in));
    // A plain reply while a link key is in force could come from anyone.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(vtrnemu::modulePacket(hex("00"), false), in, &key));
}

}  // namespace

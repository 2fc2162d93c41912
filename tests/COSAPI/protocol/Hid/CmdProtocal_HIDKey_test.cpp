// The HID key codec on its own: the frame of each command-set family and
// the reply each takes apart.
#include "CmdProtocal_HIDKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CmdSet_BinStream.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_Reader.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"
#include "CmdSet_UKeyEx_LittleEndian.h"
#include "CmdSet_PureBinStream.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::hex;

// CRC-16/KERMIT bit by bit (reflected 0x1021, initial 0), as the frames
// carry it high byte first; check value 0x2189 over "123456789".
uint16_t kermit(const Bytes& data, size_t from = 0, size_t n = SIZE_MAX) {
    // from and n choose a span; with n at SIZE_MAX the CRC runs from from to the end of data.
    uint16_t crc = 0;
    const size_t end = n == SIZE_MAX ? data.size() : from + n;
    for (size_t i = from; i < end; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    return crc;
}

// Appends v with its high byte first.
Bytes withBe16(Bytes b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
    return b;
}

// Wraps into a 4096-byte buffer. When a failure is expected it returns empty, so callers can check
// for that.
Bytes wrap(CmdProtocal& codec, const CmdSet& set, const CmdCryptParam* crypt = nullptr, COSRet expect = COSRet::OK) {
    Bytes frame(4096);
    size_t n = frame.size();
    EXPECT_EQ(expect, codec.wrapCmd(crypt, nullptr, &set, frame.data(), &n));
    frame.resize(expect == COSRet::OK ? n : 0);
    return frame;
}

TEST(CmdProtocalHIDKey, KermitReferenceHoldsTheCheckValue) {
    EXPECT_EQ(0x2189, kermit(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

TEST(CmdProtocalHIDKey, FramesOfEachSetFamily) {
    CmdProtocal_HIDKey codec;
    const Bytes data = hex("a1a2a3");

    CmdSet_UKey ukey;
    ASSERT_EQ(COSRet::OK, ukey.compose(0x00, 0xA4, 0x04, 0x00, data.data(), data.size()));
    // UKey frames take a one-byte length: 03.
    EXPECT_EQ(hex("00a4040003a1a2a3"), wrap(codec, ukey));

    CmdSet_UKeyEx ukeyEx;
    ASSERT_EQ(COSRet::OK, ukeyEx.compose(0x80, 0x10, 0x01, 0x02, data.data(), data.size()));
    // UKeyEx frames take 00, then the length in two bytes, high byte first: 00 03.
    EXPECT_EQ(hex("80100102000003a1a2a3"), wrap(codec, ukeyEx));

    CmdSet_UKeyEx_LittleEndian little;
    ASSERT_EQ(COSRet::OK, little.compose(0x80, 0x10, 0x01, 0x02, data.data(), data.size()));
    // The little-endian set puts the two length bytes low byte first: 03 00.
    EXPECT_EQ(hex("80100102000300a1a2a3"), wrap(codec, little));

    CmdSet_Reader reader;
    ASSERT_EQ(COSRet::OK, reader.compose(0x11, 0x22, 0x33, data.data(), data.size()));
    // Reader frames are 80, the three compose bytes, a one-byte length, then the data.
    EXPECT_EQ(hex("8011223303a1a2a3"), wrap(codec, reader));

    CmdSet_BinStream stream;
    ASSERT_EQ(COSRet::OK, stream.compose(data.data(), data.size()));
    // A binary stream goes out exactly as composed.
    EXPECT_EQ(data, wrap(codec, stream));

    const Bytes packet = hex("ef01ffff0000000312 3456");
    CmdSet_SModuleBin smoduleBin;
    ASSERT_EQ(COSRet::OK, smoduleBin.compose(packet.data(), packet.size()));
    // A caller-built module packet gets a KERMIT CRC over its bytes from offset 8 on, appended
    // high byte first.
    EXPECT_EQ(withBe16(packet, kermit(packet, 8)), wrap(codec, smoduleBin));

    const Bytes package = hex("ef01ffffffff01000401020304");
    CmdSet_LockModuleBin lockBin;
    ASSERT_EQ(COSRet::OK, lockBin.compose(package.data(), package.size()));
    uint16_t sum = 0;
    // A lock-module package gets a 16-bit sum of its bytes from offset 6 on, appended high byte
    // first.
    for (size_t i = 6; i < package.size(); ++i) sum = static_cast<uint16_t>(sum + package[i]);
    EXPECT_EQ(withBe16(package, sum), wrap(codec, lockBin));

    // Module command 0x35 with data 01 02: EF 01 FF FF 00, flags, length 3,
    // payload, CRC of the payload.
    const Bytes body = hex("350102");
    CmdSet_SModule smodule;
    ASSERT_EQ(COSRet::OK, smodule.compose(0x35, body.data() + 1, 2));
    EXPECT_EQ(withBe16(framingtest::concat({hex("ef01ffff000000 03"), body}), kermit(body)), wrap(codec, smodule));
}

TEST(CmdProtocalHIDKey, WrapRefusesWhatItCannotFrame) {
    CmdProtocal_HIDKey codec;
    CmdSet_PureBinStream foreign;
    // The pure binary stream is not a family this codec frames.
    EXPECT_TRUE(wrap(codec, foreign, nullptr, COSRet::CMDSET_NOT_SUPPORT).empty());

    const Bytes big(256, 0x5a);
    CmdSet_Reader reader;
    ASSERT_EQ(COSRet::OK, reader.compose(1, 2, 3, big.data(), big.size()));
    wrap(codec, reader, nullptr, COSRet::DATA_LEN_ERROR);  // a length byte cannot tell 256

    // Eight bytes are a header with no payload, and both module families refuse that.
    const Bytes eight = hex("ef01ffff00000000");
    CmdSet_SModuleBin shortPacket;
    ASSERT_EQ(COSRet::OK, shortPacket.compose(eight.data(), eight.size()));
    wrap(codec, shortPacket, nullptr, COSRet::ARGUMENTBAD);
    CmdSet_LockModuleBin shortPackage;
    ASSERT_EQ(COSRet::OK, shortPackage.compose(eight.data(), eight.size()));
    wrap(codec, shortPackage, nullptr, COSRet::ARGUMENTBAD);

    CmdSet_SModule smodule;
    smodule.dataLen = 4;  // data promised, none given
    wrap(codec, smodule, nullptr, COSRet::ARGUMENTBAD);

    // Size query, then a buffer one byte short.
    const Bytes data = hex("0102030405");
    CmdSet_BinStream stream;
    ASSERT_EQ(COSRet::OK, stream.compose(data.data(), data.size()));
    size_t n = 0;
    // A null destination only reports the size needed: 5.
    EXPECT_EQ(COSRet::OK, codec.wrapCmd(nullptr, nullptr, &stream, nullptr, &n));
    EXPECT_EQ(5u, n);
    Bytes dst(4);
    n = dst.size();
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.wrapCmd(nullptr, nullptr, &stream, dst.data(), &n));
    // A null command set is refused.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, nullptr, dst.data(), &n));
}

TEST(CmdProtocalHIDKey, RepliesWithAStatusWord) {
    CmdProtocal_HIDKey codec;
    const Bytes reply = hex("0a0b0c9000");
    CmdSet_UKey ukey;
    ASSERT_EQ(COSRet::OK, ukey.resetInData());
    // The last two bytes become the status word; the rest is data.
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &ukey));
    EXPECT_EQ(0x9000, ukey.sw);
    EXPECT_EQ(hex("0a0b0c"), Bytes(ukey.inData.get(), ukey.inData.get() + ukey.inLen));

    CmdSet_Reader reader;  // no reply buffer: only the length
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &reader));
    EXPECT_EQ(0x9000, reader.sw);
    EXPECT_EQ(3u, reader.inLen);

    CmdSet_UKeyEx shortReply;
    // A single byte cannot hold a status word.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, codec.unwrapCmd(nullptr, nullptr, reply.data(), 1, &shortReply));

    // The status word is kept even when the data do not fit.
    CmdSet_UKey tight;
    ASSERT_EQ(COSRet::OK, tight.resetInData());
    // inLen serves as the capacity; 2 is less than the 3 data bytes.
    tight.inLen = 2;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &tight));
    EXPECT_EQ(0x9000, tight.sw);
}

TEST(CmdProtocalHIDKey, ModulePacketReplies) {
    CmdProtocal_HIDKey codec;
    const Bytes payload = hex("00aabb");  // status 0, data AA BB
    const Bytes packet = withBe16(framingtest::concat({hex("ef01ffff000000 03"), payload}), kermit(payload));
    CmdSet_SModule reply;
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, packet.data(), packet.size(), &reply));
    EXPECT_EQ(0, reply.status);
    EXPECT_EQ(hex("aabb"), Bytes(reply.inData.get(), reply.inData.get() + reply.inLen));

    Bytes corrupt = packet;
    // Byte 9 is the second payload byte, so the CRC no longer matches.
    corrupt[9] ^= 1;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, codec.unwrapCmd(nullptr, nullptr, corrupt.data(), corrupt.size(), &reply));
    // 10 bytes are fewer than 8 header bytes, 3 payload bytes and 2 CRC bytes.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, codec.unwrapCmd(nullptr, nullptr, packet.data(), 10, &reply));

    // The reply (its length told by the reports) may run past the packet:
    // its CRC is in its last two bytes, not right behind the payload.
    const Bytes longer = withBe16(framingtest::concat({hex("ef01ffff000000 03"), payload, hex("5566")}), kermit(payload));
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, longer.data(), longer.size(), &reply));
    EXPECT_EQ(hex("aabb"), Bytes(reply.inData.get(), reply.inData.get() + reply.inLen));
    // Here the last two bytes are 55 66, not the CRC, so the check fails.
    const Bytes trailing = framingtest::concat({packet, hex("5566")});
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
              codec.unwrapCmd(nullptr, nullptr, trailing.data(), trailing.size(), &reply));

    // A caller-built packet's reply comes back without its CRC; one whose
    // length field is 0 comes back whole.
    CmdSet_SModuleBin bin;
    ASSERT_EQ(COSRet::OK, bin.resetInData());
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, packet.data(), packet.size(), &bin));
    EXPECT_EQ(Bytes(packet.begin(), packet.end() - 2), Bytes(bin.inData.get(), bin.inData.get() + bin.inLen));
    // A length field of zero: all 11 bytes are returned unchecked.
    const Bytes zero = hex("ef01ffff0000 0000 01 02 03");
    ASSERT_EQ(COSRet::OK, bin.resetInData());
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, zero.data(), zero.size(), &bin));
    EXPECT_EQ(zero.size(), bin.inLen);
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, codec.unwrapCmd(nullptr, nullptr, corrupt.data(), corrupt.size(), &bin));
    // For a caller-built packet, a reply that is too short is an argument error, unlike the
    // SModule case.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, packet.data(), 10, &bin));
    // A length field reaching past the reply is refused, not read beyond.
    Bytes overlong = packet;
    // The length byte now claims 64 payload bytes, far more than this 13-byte reply holds.
    overlong[7] = 0x40;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
              codec.unwrapCmd(nullptr, nullptr, overlong.data(), overlong.size(), &bin));
}

TEST(CmdProtocalHIDKey, EncipheredModuleCommandsRoundTrip) {
    CmdProtocal_HIDKey codec;
    CmdCryptParam crypt;
    framingtest::setLinkKey(crypt);
    const Bytes data = hex("0102030405");
    CmdSet_SModule out;
    ASSERT_EQ(COSRet::OK, out.compose(0x21, data.data(), data.size()));
    const Bytes frame = wrap(codec, out, &crypt);
    // 8 header bytes and 2 CRC bytes, around 6 payload bytes (the command and 5 data bytes) padded
    // to one 16-byte block.
    ASSERT_EQ(10u + 16u, frame.size());  // 6 payload bytes: one SM4 block
    // Byte 5 is the flags byte; 1 marks the packet as enciphered.
    EXPECT_EQ(0x01, frame[5]);

    // A reply framed the same way opens with the same key.
    CmdSet_SModule in;
    ASSERT_EQ(COSRet::OK, in.resetInData());
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(&crypt, nullptr, frame.data(), frame.size(), &in));
    // The codec reads the first payload byte as the status, and in a wrapped command that byte is
    // the command 0x21.
    EXPECT_EQ(0x21, in.status);
    EXPECT_EQ(data, Bytes(in.inData.get(), in.inData.get() + in.inLen));
    // An enciphered packet cannot be taken apart without a key.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, frame.data(), frame.size(), &in));
}

}  // namespace

/*
 * Tests the byte-level wire code: the 16-bit CRC, building module packets and the framed form,
 * parsing packets with each kind of damage, reassembling frames from a noisy stream that arrives
 * in pieces, and parsing APDUs. The expected bytes are spelled out in full, so a change to any
 * header field, to byte order or to what the CRC covers makes a test fail.
 */
#include "FpEmuWire.h"
#include "HostSide.h"

#include <gtest/gtest.h>

#include <string>

using namespace fpemu;
using hostside::hex;

namespace {

TEST(FpEmuWire, Crc16MatchesKermitVectorsAndTheBitwiseForm) {
    struct Case {
        std::string input;
        uint16_t crc;
    };
    // The empty input gives 0; the one-byte cases 31 and B1 are the CRCs seen at the ends of the
    // packets in the next test.
    const Case cases[] = {
        {"", 0x0000},
        {"123456789", 0x2189},
        {"\x31", 0x200A},
        {"\xB1", 0xA402},
    };
    for (const auto& c : cases) {
        auto p = reinterpret_cast<const uint8_t*>(c.input.data());
        EXPECT_EQ(wire::crc16(p, c.input.size()), c.crc) << c.input;
        EXPECT_EQ(hostside::crcBitwise(p, c.input.size()), c.crc) << c.input;
    }
    // All 256 byte values run through both the table form and the bitwise form, so a wrong table
    // entry shows as a mismatch.
    wire::Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(wire::crc16(all.data(), all.size()), hostside::crcBitwise(all.data(), all.size()));
}

TEST(FpEmuWire, PacketAndFrameAreByteExact) {
    // The packet ends in 20 0A, the CRC of the payload byte 31 alone (0x200A above), stored high
    // byte first; bytes 6 and 7 hold the payload length, 1 here.
    EXPECT_EQ(wire::packet({0x31}, false), hex("EF 01 FF FF 00 00 00 01 31 20 0A"));
    // The 7-byte frame header ends with 0B, the 11-byte length of the packet it carries.
    EXPECT_EQ(wire::frame(wire::packet({0xB1}, false)), hex("56 54 52 4E C0 00 0B EF 01 FF FF 00 00 00 01 B1 A4 02"));
    auto enciphered = wire::packet(wire::Bytes(16, 0xAA), true);
    // An enciphered packet sets byte 5 to 01, and its length field reads 0x0010 for the 16 payload
    // bytes.
    EXPECT_EQ(enciphered[5], 0x01);
    EXPECT_EQ(enciphered[6], 0x00);
    EXPECT_EQ(enciphered[7], 0x10);
}

TEST(FpEmuWire, ParsePacketRefusesDamage) {
    auto good = hex("EF 01 FF FF 00 00 00 01 31 20 0A");
    wire::ModulePacket p;
    ASSERT_EQ(wire::parsePacket(good, p), wire::PacketError::None);
    EXPECT_FALSE(p.enciphered);
    EXPECT_EQ(p.payload, hex("31"));

    struct Case {
        const char* name;
        wire::Bytes body;
        wire::PacketError error;
    };
    // Each variant breaks exactly one thing: the last CRC byte, byte 4 of the sync, or an extra
    // trailing byte that no longer matches the length field.
    auto badCrc = good;
    badCrc.back() ^= 1;
    auto badSync = good;
    badSync[4] = 0x01;
    auto longer = good;
    longer.push_back(0);
    const Case cases[] = {
        {"short", hex("EF 01 FF FF 00 00 00 00 00"), wire::PacketError::TooShort},
        {"sync", badSync, wire::PacketError::BadSync},
        {"length", longer, wire::PacketError::BadLength},
        {"crc", badCrc, wire::PacketError::BadCrc},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wire::parsePacket(c.body, p), c.error) << c.name;
}

TEST(FpEmuWire, AssemblerJoinsSplitFramesAndSkipsNoise) {
    wire::FrameAssembler a;
    auto f1 = hostside::moduleFrame(0xA1);
    auto f2 = hostside::moduleFrame(0xB7);
    // The last two noise bytes match the start of a frame header; the assembler must drop them
    // along with the others, which makes 4 dropped bytes.
    wire::Bytes stream = hex("00 11 56 54");  // noise, including a false start "VT"
    stream.insert(stream.end(), f1.begin(), f1.end());
    stream.insert(stream.end(), f2.begin(), f2.end());
    // Fed in awkward pieces.
    for (size_t i = 0; i < stream.size(); i += 5) {
        size_t n = std::min<size_t>(5, stream.size() - i);
        a.feed(stream.data() + i, n);
    }
    auto b1 = a.next();
    auto b2 = a.next();
    ASSERT_TRUE(b1 && b2);
    // next() returns the frame body without its 7-byte header.
    EXPECT_EQ(*b1, wire::Bytes(f1.begin() + 7, f1.end()));
    EXPECT_EQ(*b2, wire::Bytes(f2.begin() + 7, f2.end()));
    EXPECT_FALSE(a.next());
    EXPECT_EQ(a.droppedBytes(), 4u);
    EXPECT_FALSE(a.holdsPartialFrame());

    // Nine bytes of a frame are a complete header but not a complete body, so nothing comes out
    // and the bytes stay held.
    a.feed(f1.data(), 9);
    EXPECT_FALSE(a.next());
    EXPECT_TRUE(a.holdsPartialFrame());
}

TEST(FpEmuWire, ApduForms) {
    struct Case {
        const char* bytes;
        bool ok;
        uint8_t ins;
        size_t dataLen;
        bool hasLe;
    };
    // A lone 00 00 after the 4-byte header is an Le; a 00 followed by a two-byte length is an Lc,
    // then its data, then an optional 00 00 Le.
    const Case cases[] = {
        {"00 4F 00 00", true, 0x4F, 0, false},
        {"00 32 00 00 00 00", true, 0x32, 0, true},
        {"00 32 01 00 00 02 AA BB", true, 0x32, 2, false},
        {"00 32 01 00 00 02 AA BB 00 00", true, 0x32, 2, true},
        {"00 32 01", false, 0, 0, false},
        {"00 32 01 00 00", false, 0, 0, false},
        {"00 32 01 00 00 03 AA BB", false, 0, 0, false},
    };
    for (const auto& c : cases) {
        wire::Apdu apdu;
        EXPECT_EQ(wire::parseApdu(hex(c.bytes), apdu), c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(apdu.ins, c.ins) << c.bytes;
            EXPECT_EQ(apdu.data.size(), c.dataLen) << c.bytes;
            EXPECT_EQ(apdu.hasLe, c.hasLe) << c.bytes;
        }
    }
    // The reply is the data followed by the status word, high byte first.
    EXPECT_EQ(wire::apduReply(hex("01 02"), 0x9000), hex("01 02 90 00"));
}

}  // namespace

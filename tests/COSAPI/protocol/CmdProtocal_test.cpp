/*
 * Checks the static helpers of CmdProtocal: the CRC-16 against fixed values and a bitwise
 * reference, the defaults a codec inherits when it overrides only wrapCmd and unwrapCmd, and the
 * module packet routines. Each packet test first asks modulePacketLen for the frame size, then
 * sizes the buffer and calls writeModulePacket. readModulePacket then takes an enciphered frame
 * back to its payload using the same CmdCryptParam. A null CmdCryptParam means the payload is
 * written plain.
 */
#include <gtest/gtest.h>

#include <random>

#include "CmdProtocal.h"
#include "VtrnFrameDevice.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::hex;

// Passes the string's bytes without a terminator, so crcOf("") runs the zero-length path and gives
// the initial value, 0x0000.
uint16_t crcOf(const std::string& s) {
    return CmdProtocal::crc16_calc(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(CmdProtocal, Crc16CheckValues) {
    EXPECT_EQ(0x2189, crcOf("123456789"));  // the CRC-16/KERMIT check value
    EXPECT_EQ(0x0000, crcOf(""));
    // A null pointer is accepted when the length is zero, with the same result as the empty
    // string.
    EXPECT_EQ(0x0000, CmdProtocal::crc16_calc(nullptr, 0));
    const Bytes b1 = hex("B1");
    // Single-byte inputs pin single table entries. The 0x200A for byte 0x31 reappears as the last
    // two bytes of the packet in ModulePacketOfCommand31.
    EXPECT_EQ(0xA402, CmdProtocal::crc16_calc(b1.data(), 1));
    const Bytes c31 = hex("31");
    EXPECT_EQ(0x200A, CmdProtocal::crc16_calc(c31.data(), 1));
}

// Against a bit-by-bit computation, over lengths that cross every table
// index, and the many-byte step with and without a tail of single bytes.
TEST(CmdProtocal, Crc16MatchesBitwiseArithmetic) {
    // A fixed seed makes the random data the same on every run, so a failure can be reproduced;
    // the streamed n names the length that differed.
    std::mt19937 rng(20240611);
    for (size_t n : {1u, 2u, 7u, 15u, 16u, 17u, 31u, 33u, 64u, 255u, 4096u, 4113u}) {
        Bytes data(n);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        EXPECT_EQ(vtrnemu::crc16(data), CmdProtocal::crc16_calc(data.data(), n)) << n;
    }
}

// Overrides only the two wrap methods, both answering OK, so every other member exercised below
// comes from CmdProtocal itself.
class AnyCodec : public CmdProtocal {
public:
    COSRet wrapCmd(const CmdCryptParam*, ProtocalParam*, const CmdSet*, uint8_t*, size_t*) override {
        return COSRet::OK;
    }
    COSRet unwrapCmd(const CmdCryptParam*, ProtocalParam*, const uint8_t*, size_t, CmdSet*) override {
        return COSRet::OK;
    }
};

TEST(CmdProtocal, SyncByteOperationsAreNotSupportedByDefault) {
    AnyCodec codec;
    size_t n = 0;
    const uint8_t b = 0xEF;
    // In the base class, all three sync-byte operations answer NOT_SUPPORTED.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, codec.getSyncByteLen(&n));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, codec.checkSyncBytes(&b, 1));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, codec.checkSyncByte(b, 0));
    EXPECT_EQ("", codec.getName());
}

TEST(CmdProtocal, ModulePacketOfCommand31) {
    const Bytes payload = hex("31");
    size_t n = 0;
    // For a one-byte plain payload the query gives 1 + 10 = 11, the exact size of the frame
    // compared below.
    ASSERT_TRUE(CmdProtocal::modulePacketLen(1, false, &n));
    Bytes packet(n);
    ASSERT_EQ(COSRet::OK, CmdProtocal::writeModulePacket(nullptr, payload.data(), 1, packet.data()));
    // The payload length sits just before the payload, high byte first (00 01), and the CRC of the
    // payload, 0x200A, follows it high byte first.
    EXPECT_EQ(hex("EF 01 FF FF 00 00 00 01 31 20 0A"), packet);
}

// The GB/T 32907 example: key and plaintext 0123456789abcdeffedcba9876543210
// encipher to 681edf34d206965e86b3e94f536e4246. With a zero IV that is the
// first CBC block; PKCS#7 adds a whole second block.
TEST(CmdProtocal, EncipheredModulePacketFollowsTheSm4Example) {
    CmdCryptParam crypt;
    const Bytes zeroIv(16, 0);
    ASSERT_EQ(COSRet::OK, crypt.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, framingtest::linkKey().data(), 16,
                                           zeroIv.data(), 16));
    const Bytes payload = framingtest::linkKey();
    size_t n = 0;
    // PKCS#7 pads 16 bytes to 32, and 32 + 10 framing bytes gives the 42 asserted next.
    ASSERT_TRUE(CmdProtocal::modulePacketLen(16, true, &n));
    ASSERT_EQ(42u, n);
    Bytes packet(n);
    ASSERT_EQ(COSRet::OK, CmdProtocal::writeModulePacket(&crypt, payload.data(), 16, packet.data()));
    // Compared with the plain packet, the sixth byte is 01 instead of 00, and the length field
    // holds 0x20, the ciphertext length rather than the payload length.
    EXPECT_EQ(hex("EF 01 FF FF 00 01 00 20"), Bytes(packet.begin(), packet.begin() + 8));
    EXPECT_EQ(hex("681edf34d206965e86b3e94f536e4246"), Bytes(packet.begin() + 8, packet.begin() + 24));
    const Bytes cipher(packet.begin() + 8, packet.begin() + 40);
    // The CRC covers the 32 ciphertext bytes (offsets 8 to 39) and is stored high byte first at
    // offsets 40 and 41.
    EXPECT_EQ(vtrnemu::crc16(cipher), packet[40] << 8 | packet[41]);

    CmdProtocal::Plaintext plain;
    // Reading back with the same key and IV must give the original 16 bytes, with the padding
    // removed.
    ASSERT_EQ(COSRet::OK, CmdProtocal::readModulePacket(&crypt, packet.data(), packet.size(), &plain));
    EXPECT_EQ(payload, Bytes(plain.data(), plain.data() + plain.size()));
}

TEST(CmdProtocal, PayloadLengthsThatFitThePacket) {
    size_t n = 0;
    EXPECT_TRUE(CmdProtocal::modulePacketLen(0xFFFF, false, &n));
    // Ten framing bytes are added on top of the largest payload that a 16-bit length field can
    // carry.
    EXPECT_EQ(0xFFFFu + 10, n);
    EXPECT_FALSE(CmdProtocal::modulePacketLen(0x10000, false, &n));
    // 0xFFEF pads up to 0xFFF0, which still fits in 16 bits; 0xFFF0 pads to a whole extra block,
    // 0x10000, which does not.
    EXPECT_TRUE(CmdProtocal::modulePacketLen(0xFFEF, true, &n));   // 0xFFF0 enciphered
    EXPECT_FALSE(CmdProtocal::modulePacketLen(0xFFF0, true, &n));  // 0x10000 enciphered
    // Enciphered sizes: one byte to a block, a whole block to two.
    EXPECT_TRUE(CmdProtocal::modulePacketLen(1, true, &n));
    // One byte pads to one 16-byte block, and 16 + 10 = 26.
    EXPECT_EQ(26u, n);
    EXPECT_TRUE(CmdProtocal::modulePacketLen(16, true, &n));
    EXPECT_EQ(42u, n);
}

TEST(CmdProtocal, RecordWithoutAWholeKeyIsRefused) {
    CmdCryptParam ivOnly;
    // setSymmKey's result is ignored here; whatever it keeps without key bytes, writeModulePacket
    // must refuse to encipher with it.
    ivOnly.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, nullptr, 0, framingtest::linkIv().data(), 16);
    const Bytes payload = hex("B1");
    // 26 bytes is the enciphered size of a one-byte payload, so buffer size is not the cause of
    // the refusal.
    Bytes packet(26);
    EXPECT_EQ(COSRet::ARGUMENTBAD, CmdProtocal::writeModulePacket(&ivOnly, payload.data(), 1, packet.data()));

    CmdCryptParam aes;
    const Bytes key32(32, 1);
    // A complete 32-byte AES-256 key with a full IV is refused with ARGUMENTBAD as well.
    aes.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_CBC, key32.data(), 32, framingtest::linkIv().data(), 16);
    EXPECT_EQ(COSRet::ARGUMENTBAD, CmdProtocal::writeModulePacket(&aes, payload.data(), 1, packet.data()));
}

}  // namespace

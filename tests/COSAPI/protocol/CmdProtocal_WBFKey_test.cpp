/*
 * Tests CmdProtocal_WBFKey, the codec that frames each kind of command set for the device link and
 * reads replies back according to the set's kind. Framed sets start with a five-byte header and a
 * two-byte big-endian length. Module sets travel inside a packet with an eight-byte head and a
 * CRC, enciphered with SM4-CBC when a key record is passed. APDUs, raw module packets and lock
 * packages stay plain even when a key is given, and pure streams and lock packages go without the
 * header. The fixture wraps with a size query first and a write second, and the vtrnemu helpers
 * build device-side frames to compare against or feed back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "CmdProtocal_WBFKey.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_LockModule.h"
#include "CmdSet_LockModuleBin.h"
#include "CmdSet_PureBinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"
#include "CmdSet_UKeyEx2.h"
#include "CmdSet_UartUKeyEx.h"
#include "RecvParser_LockModule.h"
#include "VtrnFrameDevice.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::concat;
using framingtest::hex;

class WBFKeyCodec : public ::testing::Test {
protected:
    // Every test starts with the shared SM4 link key in key; tests that pass nullptr instead run
    // in plain.
    void SetUp() override { framingtest::setLinkKey(key); }

    // Wraps a set: asks for the size, then writes exactly that.
    COSRet wrap(const CmdSet& set, Bytes& out, const CmdCryptParam* crypt = nullptr) {
        size_t needed = 0;
        COSRet r = codec.wrapCmd(crypt, &param, &set, nullptr, &needed);
        // A refusal in the size query returns before any write, so tests can check refusals
        // without allocating a buffer.
        if (r != COSRet::OK) return r;
        out.assign(needed, 0xEE);
        size_t n = out.size();
        r = codec.wrapCmd(crypt, &param, &set, out.data(), &n);
        EXPECT_EQ(needed, n) << "size query and wrap agree";
        return r;
    }

    COSRet unwrap(const Bytes& reply, CmdSet& set, const CmdCryptParam* crypt = nullptr) {
        return codec.unwrapCmd(crypt, &param, reply.data(), reply.size(), &set);
    }

    // inLen after unwrap is the data length, so this copies exactly the reply data.
    static Bytes replyData(const CmdSet& set) { return Bytes(set.inData.get(), set.inData.get() + set.inLen); }

    // A module reply as a device sends it.
    static Bytes moduleReply(const Bytes& plain, const CmdCryptParam* crypt = nullptr) {
        // Only the presence of the record matters here: its contents are not read, and the link
        // key and IV are used directly.
        const bool enciphered = crypt != nullptr;
        const Bytes travelling =
            enciphered ? vtrnemu::sm4CbcEncrypt(framingtest::linkKey(), framingtest::linkIv(), plain) : plain;
        return vtrnemu::vtrnFrame(vtrnemu::modulePacket(travelling, enciphered));
    }

    CmdProtocal_WBFKey codec;
    ProtocalParam_WBFKey param;
    CmdCryptParam key;
};

TEST_F(WBFKeyCodec, ModuleCommandB1InPlain) {
    CmdSet_SModule out;
    ASSERT_EQ(COSRet::OK, out.compose(0xB1, nullptr, 0));
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(out, frame));
    // Plain B1 is a 5-byte header, length 00 0B, then an 11-byte packet. The packet is an
    // eight-byte head whose last two bytes give the payload length 1, the command byte B1 and a
    // two-byte CRC, for 7 + 11 = 18 bytes in all.
    EXPECT_EQ(hex("56 54 52 4E C0 00 0B EF 01 FF FF 00 00 00 01 B1 A4 02"), frame);
}

TEST_F(WBFKeyCodec, ModuleCommandWithData) {
    const Bytes data = hex("01 02 03");
    CmdSet_SModule out;
    ASSERT_EQ(COSRet::OK, out.compose(0x31, data.data(), data.size()));
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(out, frame));
    // With data, the payload is the command byte followed by the data, four bytes here.
    EXPECT_EQ(vtrnemu::vtrnFrame(vtrnemu::modulePacket(hex("31 01 02 03"), false)), frame);
}

TEST_F(WBFKeyCodec, ModuleCommandB1Enciphered) {
    CmdSet_SModule out;
    ASSERT_EQ(COSRet::OK, out.compose(0xB1, nullptr, 0));
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(out, frame, &key));
    // Enciphered, the one-byte payload pads to one 16-byte block: head 8 + cipher 16 + CRC 2 = 26
    // (0x1A), plus the 7 bytes in front.
    ASSERT_EQ(5u + 2 + 26, frame.size());
    // The head differs from plain in byte 12 (01 here, 00 in plain) and gives the cipher length
    // 0x10 rather than the plain length.
    EXPECT_EQ(hex("56 54 52 4E C0 00 1A EF 01 FF FF 00 01 00 10"), Bytes(frame.begin(), frame.begin() + 15));
    const Bytes cipher(frame.begin() + 15, frame.begin() + 31);
    EXPECT_EQ(vtrnemu::sm4CbcEncrypt(framingtest::linkKey(), framingtest::linkIv(), hex("B1")), cipher);
    // The CRC is taken over the ciphertext and stored high byte first right after it.
    EXPECT_EQ(vtrnemu::crc16(cipher), frame[31] << 8 | frame[32]);

    // Every packet starts from the record's IV: the same set wraps to the
    // same bytes, and the record is left as it was.
    Bytes again;
    ASSERT_EQ(COSRet::OK, wrap(out, again, &key));
    EXPECT_EQ(frame, again);
    EXPECT_EQ(0, std::memcmp(framingtest::linkIv().data(), key.iv.get(), 16));
}

TEST_F(WBFKeyCodec, WholeBlockPayloadGainsAPaddingBlock) {
    const Bytes data(15, 0x42);
    CmdSet_SModule out;
    ASSERT_EQ(COSRet::OK, out.compose(0x40, data.data(), data.size()));
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(out, frame, &key));
    // The command byte plus 15 data bytes fill one block exactly, and padding still adds a whole
    // block, so the cipher is 32 bytes.
    EXPECT_EQ(hex("00 20"), Bytes(frame.begin() + 13, frame.begin() + 15));  // L = 32
}

// The device side reads what the host wrote, and the host reads what the
// device answers, in plain and enciphered.
TEST_F(WBFKeyCodec, RoundTripsWithTheDeviceSide) {
    // The same exchange runs in plain and with the link key; the device gets the key only in the
    // second pass.
    for (const CmdCryptParam* crypt : {static_cast<const CmdCryptParam*>(nullptr), static_cast<const CmdCryptParam*>(&key)}) {
        // The device answers status E1 and echoes the command's data followed by its command byte,
        // so the reply shows every byte crossed both ways.
        vtrnemu::VtrnModuleDevice device([](const vtrnemu::ModuleCommand& c) {
            vtrnemu::ModuleReply r;
            r.status = 0xE1;
            r.data = c.data;
            r.data.push_back(c.cmd);
            return r;
        });
        if (crypt != nullptr) device.setLinkKey(framingtest::linkKey(), framingtest::linkIv());

        Bytes data(300);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        CmdSet_SModule out;
        ASSERT_EQ(COSRet::OK, out.compose(0x55, data.data(), data.size()));
        Bytes frame;
        ASSERT_EQ(COSRet::OK, wrap(out, frame, crypt));
        const std::vector<Bytes> answers = device.onHostWrite(frame);
        // No frame was refused on the device side, and exactly one answer came back.
        ASSERT_EQ(0u, device.badFrames);
        ASSERT_EQ(1u, answers.size());
        EXPECT_EQ(crypt != nullptr, device.received.at(0).enciphered);
        EXPECT_EQ(data, device.received.at(0).data);

        CmdSet_SModule in;
        in.resetInData();
        ASSERT_EQ(COSRet::OK, unwrap(answers[0], in, crypt));
        EXPECT_EQ(0xE1, in.status);
        Bytes expected = data;
        expected.push_back(0x55);
        EXPECT_EQ(expected, replyData(in));
    }
}

TEST_F(WBFKeyCodec, ModuleReplyChecks) {
    // good carries status E1 and data AB CD; most cases below alter one byte of it at a known
    // offset.
    const Bytes good = moduleReply(hex("E1 AB CD"));
    const Bytes goodEnciphered = moduleReply(hex("E1 AB CD"), &key);
    // with and cut take their bytes by value, so each case gets its own altered copy.
    auto with = [](Bytes b, size_t at, uint8_t v) {
        b.at(at) = v;
        return b;
    };
    auto cut = [](Bytes b, size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    CmdCryptParam otherKey;
    const Bytes other(16, 0x99);
    // Same IV and an intact frame and CRC, but a different key, so only deciphering can fail.
    otherKey.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, other.data(), 16, framingtest::linkIv().data(), 16);

    struct Case {
        const char* what;
        Bytes reply;
        const CmdCryptParam* crypt;
        COSRet expected;
    };
    // Offsets in good: 0 to 4 header, 5 and 6 frame length (13), 7 to 14 packet head with the
    // payload length at 13 and 14, payload from 15, CRC last two.
    const Case cases[] = {
        {"plain", good, nullptr, COSRet::OK},
        {"enciphered", goodEnciphered, &key, COSRet::OK},
        {"trailing bytes after the frame", concat({good, hex("00 00")}), nullptr, COSRet::OK},
        {"packet start not checked", with(good, 7, 0x00), nullptr, COSRet::OK},
        {"first header byte", with(good, 0, 'X'), nullptr, COSRet::RECEIVE_DATA_INVALID},
        {"header kind C1", with(good, 4, 0xC1), nullptr, COSRet::RECEIVE_DATA_INVALID},
        {"header alone", hex("56 54 52 4E C0 00"), nullptr, COSRet::RECEIVE_DATA_INVALID},
        {"one byte", hex("56"), nullptr, COSRet::RECEIVE_DATA_INVALID},
        {"frame length 10", with(good, 6, 10), nullptr, COSRet::RECEIVE_DATA_INVALID},
        {"frame length past the bytes", cut(good, 1), nullptr, COSRet::RECEIVE_DATA_INVALID},
        {"packet length past the frame", with(good, 14, 4), nullptr, COSRet::RECEIVE_DATA_INVALID},
        {"payload changed", with(good, 16, 0xAC), nullptr, COSRet::RECEIVE_DATA_INVALID},
        {"CRC changed", with(good, good.size() - 1, good.back() ^ 1), nullptr, COSRet::RECEIVE_DATA_INVALID},
        {"empty payload", vtrnemu::vtrnFrame(vtrnemu::modulePacket({}, false)), nullptr,
         COSRet::RECEIVE_DATA_INVALID},
        {"empty payload in a longer frame", concat({hex("56 54 52 4E C0 00 0B"), hex("EF 01 FF FF 00 00 00 00 00 00 00")}),
         nullptr, COSRet::RECEIVE_DATA_INVALID},
        // Without a key the device had no reason to encipher.
        {"enciphered without a key", goodEnciphered, nullptr, COSRet::ARGUMENTBAD},
        // While a link key is in force a plain reply could come from anyone.
        {"plain while a key is in force", good, &key, COSRet::RECEIVE_DATA_INVALID},
        {"enciphered under another key", goodEnciphered, &otherKey, COSRet::CRYPTO_FAIL},
        {"enciphered payload of 15 bytes", vtrnemu::vtrnFrame(vtrnemu::modulePacket(Bytes(15, 1), true)), &key,
         COSRet::RECEIVE_DATA_INVALID},
    };
    for (const Case& c : cases) {
        CmdSet_SModule in;
        in.resetInData();
        // The status is preset to 0x77 so the failure cases show the set untouched when a reply is
        // refused.
        in.status = 0x77;
        EXPECT_EQ(c.expected, unwrap(c.reply, in, c.crypt)) << c.what;
        if (c.expected == COSRet::OK) {
            EXPECT_EQ(0xE1, in.status) << c.what;
            EXPECT_EQ(hex("AB CD"), replyData(in)) << c.what;
        } else {
            // Every refusal in this table comes before the status byte is stored.
            EXPECT_EQ(0x77, in.status) << c.what;
        }
    }
}

TEST_F(WBFKeyCodec, ReplyDataGoesToTheSetByItsCapacity) {
    // The first byte of the plain payload is the status; the rest, four bytes here, is data.
    const Bytes reply = moduleReply(hex("E0 01 02 03 04"));

    CmdSet_SModule statusOnly;
    // A payload of the status alone gives zero data bytes.
    ASSERT_EQ(COSRet::OK, unwrap(moduleReply(hex("D1")), statusOnly));
    EXPECT_EQ(0xD1, statusOnly.status);
    EXPECT_EQ(0u, statusOnly.inLen);

    // Without a buffer only the length comes back.
    CmdSet_SModule noBuffer;
    ASSERT_EQ(COSRet::OK, unwrap(reply, noBuffer));
    EXPECT_EQ(4u, noBuffer.inLen);
    EXPECT_EQ(0xE0, noBuffer.status);

    // A short buffer is refused, but the status is known.
    CmdSet_SModule small;
    small.resetInData();
    small.inLen = 3;
    // inLen 3 is the capacity and the data is 4 bytes; the status is stored before the capacity
    // check refuses it.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, unwrap(reply, small));
    EXPECT_EQ(0xE0, small.status);
}

TEST_F(WBFKeyCodec, WrapArgumentsAndCapacity) {
    CmdSet_SModule out;
    out.compose(0xB1, nullptr, 0);
    // The frame needs 18 bytes; with 17 offered, the call reports 18 and writes nothing.
    size_t n = 17;
    Bytes buffer(32, 0xEE);
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.wrapCmd(nullptr, &param, &out, buffer.data(), &n));
    EXPECT_EQ(18u, n);
    EXPECT_EQ(Bytes(32, 0xEE), buffer);

    n = buffer.size();
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, nullptr, buffer.data(), &n));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, &out, buffer.data(), nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &out, buffer.data(), &n));
    out.dataLen = 3;  // a length without data
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, &out, buffer.data(), &n));

    // A record that lost its key is no key at all.
    CmdCryptParam ivOnly;
    ivOnly.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, nullptr, 0, framingtest::linkIv().data(), 16);
    out.compose(0xB1, nullptr, 0);
    // The record holds only an IV, so it is refused even in a size query with no buffer.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(&ivOnly, &param, &out, nullptr, &n));

    CmdSet_UKey unknown;
    unknown.compose(0, 0xA4, 0, 0);
    // This codec has no UKey framing, and the same set is refused on the way back in too.
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, &param, &unknown, buffer.data(), &n));
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, unwrap(hex("56 54 52 4E C0 00 02 90 00"), unknown));
    // A set that only bears a known name is not framed as that set.
    CmdSet impostor(CmdSet_SModule::NAME);
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, &param, &impostor, buffer.data(), &n));
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, unwrap(hex("56 54 52 4E C0 00 02 90 00"), impostor));
    // A null set, a null reply pointer and a null record are each refused on unwrap.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, &param, buffer.data(), 3, nullptr));
    CmdSet_SModule in;
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, &param, nullptr, 3, &in));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, buffer.data(), buffer.size(), &in));
}

// A length that does not fit its 16-bit field is refused before anything is
// written, never cut.
TEST_F(WBFKeyCodec, FramesOver16BitsAreRefused) {
    const Bytes big(0x10000, 0x5A);
    Bytes frame;

    CmdSet_SModule module;
    // 0xFFF4 data bytes plus the command byte, the 8-byte head and the 2-byte CRC make 0xFFFF, the
    // length field's maximum. One more data byte needs 0x10000.
    module.compose(0x40, big.data(), 0xFFF5 - 1);  // packet of 0xFFFF bytes: the largest
    EXPECT_EQ(COSRet::OK, wrap(module, frame));
    EXPECT_EQ(hex("FF FF"), Bytes(frame.begin() + 5, frame.begin() + 7));
    module.compose(0x40, big.data(), 0xFFF5);
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, wrap(module, frame));
    // 0xFFEF data bytes plus the command byte make 0xFFF0, a whole number of blocks, so
    // enciphering adds a full block. That gives 0x10000 bytes of cipher, too long even before the
    // head and CRC; plain, the packet is 0xFFFA.
    module.compose(0x40, big.data(), 0xFFEF);  // fits plain, not once padded
    EXPECT_EQ(COSRet::OK, wrap(module, frame));
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, wrap(module, frame, &key));

    CmdSet_BinStream stream;
    // A stream's frame length is its data length, so 0xFFFF is the most it holds.
    stream.compose(big.data(), 0xFFFF);
    EXPECT_EQ(COSRet::OK, wrap(stream, frame));
    stream.compose(big.data(), 0x10000);
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, wrap(stream, frame));

    CmdSet_UKeyEx apdu;
    // 4 header bytes, three for Lc, 0xFFFF data and two for Le exceed 0xFFFF.
    apdu.compose(0x80, 0x01, 0, 0, big.data(), 0xFFFF);  // a valid APDU, too long for the frame
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, wrap(apdu, frame));

    CmdSet_SModuleBin bin;
    // A raw packet gains a two-byte CRC, so 0xFFFE bytes become 0x10000.
    bin.compose(big.data(), 0xFFFE);
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, wrap(bin, frame));

    CmdSet_LockModule lock;
    const uint8_t address[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The package length counts data plus the two checksum bytes: 0xFFFE + 2 = 0x10000 overflows
    // its field.
    lock.compose_package(CmdSet_LockModule::PACKAGE_DATA, address, 0, big.data(), 0xFFFE);
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, wrap(lock, frame));
}

// APDUs on USB travel bare after the header.
TEST_F(WBFKeyCodec, ApduFrames) {
    const Bytes data = hex("11 22 33");
    CmdSet_UKeyEx ex;
    ex.compose(0x80, 0xCA, 0x01, 0x02, data.data(), data.size(), size_t{0});
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(ex, frame, &key));  // never enciphered
    // Lc and Le are written in extended form, Le as 00 00 for zero: 4 + 3 + 3 + 2 = 12 (0x0C)
    // bytes after the header.
    EXPECT_EQ(hex("56 54 52 4E C0 00 0C 80 CA 01 02 00 00 03 11 22 33 00 00"), frame);

    CmdSet_UKeyEx2 ex2;
    ex2.compose(0x80, 0xCA, 0x01, 0x02, data.data(), data.size());
    ASSERT_EQ(COSRet::OK, wrap(ex2, frame));
    // UKeyEx2 gives 4 header bytes, a two-byte Lc and the data, nine bytes, with no Le.
    EXPECT_EQ(hex("56 54 52 4E C0 00 09 80 CA 01 02 00 03 11 22 33"), frame);

    CmdSet_UKeyEx fresh;
    // An uncomposed set has no command type to frame.
    EXPECT_EQ(COSRet::CMD_TYPE_INVALID, wrap(fresh, frame));

    struct Case {
        const char* what;
        Bytes reply;
        COSRet expected;
        uint16_t sw;
        Bytes data;
    };
    // The length covers data and status word, and the status word is the last two bytes. The
    // header must match, and the length must be at least 2 and within the bytes received.
    const Case cases[] = {
        {"data and status word", hex("56 54 52 4E C0 00 04 AA BB 90 00"), COSRet::OK, 0x9000, hex("AA BB")},
        {"status word alone", hex("56 54 52 4E C0 00 02 6A 82"), COSRet::OK, 0x6A82, {}},
        {"one byte", hex("56"), COSRet::RECEIVE_DATA_INVALID, 0, {}},
        {"shorter than header and four", hex("56 54 52 4E C0 00 02 90"), COSRet::RECEIVE_DATA_INVALID, 0, {}},
        {"length 1", hex("56 54 52 4E C0 00 01 90 00"), COSRet::RECEIVE_DATA_INVALID, 0, {}},
        {"length past the bytes", hex("56 54 52 4E C0 00 05 AA BB 90 00"), COSRet::RECEIVE_DATA_INVALID, 0, {}},
        {"header", hex("56 54 52 4E C1 00 02 90 00"), COSRet::RECEIVE_DATA_INVALID, 0, {}},
    };
    for (const Case& c : cases) {
        CmdSet_UKeyEx in;
        in.resetInData();
        EXPECT_EQ(c.expected, unwrap(c.reply, in)) << c.what;
        if (c.expected != COSRet::OK) continue;
        EXPECT_EQ(c.sw, in.sw) << c.what;
        EXPECT_EQ(c.data, replyData(in)) << c.what;
    }
}

// The smart keys behind a UART bridge take their APDUs in module packets.
TEST_F(WBFKeyCodec, BridgedApduFrames) {
    CmdSet_UartUKeyEx out;
    // Le 8 is encoded as 00 00 08 after the four header bytes; these seven bytes go as the module
    // payload.
    out.compose(0x00, 0x84, 0x00, 0x00, size_t{8});
    for (const CmdCryptParam* crypt : {static_cast<const CmdCryptParam*>(nullptr), static_cast<const CmdCryptParam*>(&key)}) {
        Bytes frame;
        ASSERT_EQ(COSRet::OK, wrap(out, frame, crypt));
        const Bytes apdu = hex("00 84 00 00 00 00 08");
        const Bytes travelling = crypt ? vtrnemu::sm4CbcEncrypt(framingtest::linkKey(), framingtest::linkIv(), apdu)
                                       : apdu;
        EXPECT_EQ(vtrnemu::vtrnFrame(vtrnemu::modulePacket(travelling, crypt != nullptr)), frame);

        CmdSet_UartUKeyEx in;
        in.resetInData();
        // The reply payload is the APDU response itself, data then status word, with no separate
        // status byte.
        ASSERT_EQ(COSRet::OK, unwrap(moduleReply(hex("01 02 03 04 05 06 07 08 90 00"), crypt), in, crypt));
        EXPECT_EQ(0x9000, in.sw);
        EXPECT_EQ(hex("01 02 03 04 05 06 07 08"), replyData(in));

        CmdSet_UartUKeyEx shortReply;
        // A one-byte response cannot hold a status word.
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(moduleReply(hex("90"), crypt), shortReply, crypt));
    }
    // A packet longer than its frame says.
    Bytes reply = moduleReply(hex("90 00"));
    // The reply's packet is 12 bytes; a frame length of 11 leaves it longer than its frame.
    reply[6] = 11;
    CmdSet_UartUKeyEx in;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(reply, in));
}

TEST_F(WBFKeyCodec, ByteStreams) {
    const Bytes data = hex("DE AD BE EF");
    CmdSet_BinStream stream;
    stream.compose(data.data(), data.size());
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(stream, frame));
    // The stream goes bare after the header, with its data length as the frame length.
    EXPECT_EQ(hex("56 54 52 4E C0 00 04 DE AD BE EF"), frame);
    stream.compose(nullptr, 0);
    EXPECT_EQ(COSRet::ARGUMENTBAD, wrap(stream, frame));

    CmdSet_BinStream in;
    in.resetInData();
    // Bytes beyond the frame length, the trailing FF, are ignored; a length of 3 with two bytes
    // present is refused.
    ASSERT_EQ(COSRet::OK, unwrap(hex("56 54 52 4E C0 00 02 01 02 FF"), in));
    EXPECT_EQ(hex("01 02"), replyData(in));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(hex("56 54 52 4E C0 00 03 01 02"), in));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(hex("56 54 52 4E C0 00"), in));  // shorter than h + 2

    // A pure stream is the data exactly, also when empty.
    CmdSet_PureBinStream pure;
    pure.compose(data.data(), 0);
    ASSERT_EQ(COSRet::OK, wrap(pure, frame));
    // A pure stream has no header, so zero bytes wrap to an empty frame, yet a null pointer is
    // still refused below.
    EXPECT_TRUE(frame.empty());
    pure.compose(data.data(), data.size());
    ASSERT_EQ(COSRet::OK, wrap(pure, frame));
    EXPECT_EQ(data, frame);
    pure.compose(nullptr, 0);
    EXPECT_EQ(COSRet::ARGUMENTBAD, wrap(pure, frame));

    CmdSet_PureBinStream pureIn;
    pureIn.resetInData();
    // A pure reply is taken whole, with no header checked.
    ASSERT_EQ(COSRet::OK, unwrap(hex("01 02 03"), pureIn));
    EXPECT_EQ(hex("01 02 03"), replyData(pureIn));
}

// A module packet the caller built goes out as given, with its CRC added;
// the reply comes back as a packet without its CRC, not deciphered.
TEST_F(WBFKeyCodec, RawModulePackets) {
    const Bytes packet = hex("EF 01 FF FF 00 00 00 01 31");
    CmdSet_SModuleBin out;
    out.compose(packet.data(), packet.size());
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(out, frame, &key));
    // The caller's nine-byte packet gets the 7-byte frame prefix and a CRC (20 0A), and it stays
    // plain though a key is passed.
    EXPECT_EQ(hex("56 54 52 4E C0 00 0B EF 01 FF FF 00 00 00 01 31 20 0A"), frame);
    out.compose(packet.data(), 8);
    // Eight bytes, a head with no payload, are refused.
    EXPECT_EQ(COSRet::ARGUMENTBAD, wrap(out, frame));

    const Bytes enciphered = moduleReply(hex("E1 01 02"), &key);
    CmdSet_SModuleBin in;
    in.resetInData();
    ASSERT_EQ(COSRet::OK, unwrap(enciphered, in));
    // Without a record, the enciphered reply comes back as the packet bytes after the 7-byte
    // prefix, minus the CRC.
    EXPECT_EQ(Bytes(enciphered.begin() + 7, enciphered.end() - 2), replyData(in));

    const Bytes plain = moduleReply(hex("00 01 02"));  // 5 + 2 + 13 bytes
    // Cut to 17 bytes, the reply lacks the end its length promises and is refused here as a bad
    // argument.
    EXPECT_EQ(COSRet::ARGUMENTBAD, unwrap(Bytes(plain.begin(), plain.begin() + 17), in));  // h + 12
    Bytes badCrc = plain;
    badCrc.back() ^= 0xFF;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(badCrc, in));
    Bytes badHeader = plain;
    badHeader[3] = 'X';
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(badHeader, in));
    Bytes longPacket = plain;
    // The packet length 3 raised to 9 runs past the 13-byte packet.
    longPacket[14] = 0x09;  // L past the frame's packet
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(longPacket, in));
}

TEST_F(WBFKeyCodec, LockModulePackages) {
    const uint8_t address[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes data = hex("00 01");
    CmdSet_LockModule out;
    out.compose_package(CmdSet_LockModule::PACKAGE_COMMAND, address, 0x01, nullptr, 0);
    Bytes frame;
    // A lock package has no frame header and is not enciphered even with a key. Its two-byte
    // checksum is the byte sum from the identifier through the code.
    ASSERT_EQ(COSRet::OK, wrap(out, frame, &key));  // never enciphered
    // Identifier 01, length 00 03, code 01; checksum 01 + 00 + 03 + 01.
    EXPECT_EQ(hex("EF 01 FF FF FF FF 01 00 03 01 00 05"), frame);

    const std::pair<CmdSet_LockModule::_PackageType, Bytes> kinds[] = {
        {CmdSet_LockModule::PACKAGE_DATA, hex("EF 01 FF FF FF FF 02 00 04 00 01 00 07")},
        {CmdSet_LockModule::PACKAGE_LAST_DATA, hex("EF 01 FF FF FF FF 08 00 04 00 01 00 0D")},
        {CmdSet_LockModule::PACKAGE_ACK, hex("EF 01 FF FF FF FF 07 00 05 09 00 01 00 16")},
    };
    for (const auto& kind : kinds) {
        // Data packages drop the code 0x09, while the acknowledge keeps it before the data. Each
        // checksum sums identifier, length, code and data, e.g. 07 + 05 + 09 + 01 = 0x16.
        out.compose_package(kind.first, address, 0x09, data.data(), data.size());
        ASSERT_EQ(COSRet::OK, wrap(out, frame));
        EXPECT_EQ(kind.second, frame) << kind.first;

        // The device's package reads back as the same package.
        CmdSet_LockModule in;
        ASSERT_EQ(COSRet::OK, unwrap(frame, in)) << kind.first;
        EXPECT_EQ(kind.first, in.packageType);
        EXPECT_EQ(data, in.data);
        EXPECT_EQ(0xFF, in.address[0]);
    }
    out.packageType = static_cast<CmdSet_LockModule::_PackageType>(5);
    // Type 5 is none of the kinds above and is refused as not supported.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, wrap(out, frame));

    // An acknowledge with content 00: confirmation 00, no data, success.
    CmdSet_LockModule ack;
    ASSERT_EQ(COSRet::OK, unwrap(hex("EF 01 FF FF FF FF 07 00 03 00 00 0A"), ack));
    EXPECT_EQ(CmdSet_LockModule::PACKAGE_ACK, ack.packageType);
    EXPECT_EQ(0x00, ack.cmd);
    EXPECT_TRUE(ack.data.empty());
    EXPECT_EQ(COSRet::OK, RecvParser_LockModule::receiveData2COSRet(ack.cmd));

    // Identifier 03 and the code-less acknowledge carry correct checksums, so those two are
    // refused for their content alone.
    const std::pair<const char*, Bytes> bad[] = {
        {"ten bytes", hex("EF 01 FF FF FF FF 07 00 02 00")},
        {"start bytes", hex("EF 02 FF FF FF FF 07 00 03 00 00 0A")},
        {"checksum", hex("EF 01 FF FF FF FF 07 00 03 00 00 0B")},
        {"length past the bytes", hex("EF 01 FF FF FF FF 07 00 04 00 00 0A")},
        {"identifier", hex("EF 01 FF FF FF FF 03 00 03 00 00 06")},
        {"acknowledge without its code", hex("EF 01 FF FF FF FF 07 00 02 00 09")},
    };
    for (const auto& b : bad) {
        CmdSet_LockModule in;
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(b.second, in)) << b.first;
    }
}

TEST_F(WBFKeyCodec, RawLockModulePackages) {
    const Bytes package = hex("EF 01 FF FF FF FF 01 00 03 01");
    CmdSet_LockModuleBin out;
    out.compose(package.data(), package.size());
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(out, frame));
    // The raw package gets only its checksum appended: 01 + 00 + 03 + 01 = 05.
    EXPECT_EQ(hex("EF 01 FF FF FF FF 01 00 03 01 00 05"), frame);
    out.compose(package.data(), 8);
    EXPECT_EQ(COSRet::ARGUMENTBAD, wrap(out, frame));

    CmdSet_LockModuleBin in;
    in.resetInData();
    // The start bytes are not checked here.
    ASSERT_EQ(COSRet::OK, unwrap(hex("00 00 FF FF FF FF 07 00 03 00 00 0A"), in));
    // The reply comes back without its two checksum bytes.
    EXPECT_EQ(hex("00 00 FF FF FF FF 07 00 03 00"), replyData(in));
    // A package without its checksum is refused as a bad argument; a wrong checksum is refused as
    // invalid data.
    EXPECT_EQ(COSRet::ARGUMENTBAD, unwrap(hex("EF 01 FF FF FF FF 07 00 03 00"), in));
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(hex("EF 01 FF FF FF FF 07 00 03 00 00 0B"), in));
}

}  // namespace

/*
 * Tests the Z581Quenta codec, which packs a command into a 12-byte head (magic, session id, two
 * command-type bytes, big-endian data length n, a 16-bit checksum) and its data, zero-padded to a
 * multiple of 8192 bytes. Replies are unwrapped by checking magic, length, checksum and session
 * before the key's status is turned into a COSRet. The fixture fixes sessionId so frames can be
 * compared byte for byte, and keychannel::quentaReply builds the replies. A wrap may pass another
 * record to change the command type.
 */
#include <gtest/gtest.h>

#include <set>

#include "CmdProtocal_Z581Quenta.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_UKeyEx.h"
#include "KeyChannelModels.h"
#include "ProtocalParam_Z581QuentaCustom.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::concat;
using framingtest::hex;
using framingtest::replyData;
using keychannel::quentaReply;

class Z581QuentaCodec : public ::testing::Test {
protected:
    // A fixed session id; a new record otherwise draws its own, as the last test shows.
    void SetUp() override { param.sessionId = 0x1234; }

    COSRet wrap(const CmdSet& set, Bytes& out, ProtocalParam_Z581Quenta* record = nullptr) {
        return framingtest::wrapSized(codec, nullptr, record != nullptr ? record : &param, set, out);
    }
    COSRet unwrap(const Bytes& reply, CmdSet& set) {
        return codec.unwrapCmd(nullptr, &param, reply.data(), reply.size(), &set);
    }
    static Bytes zeros(size_t n) { return Bytes(n, 0); }

    CmdProtocal_Z581Quenta codec;
    ProtocalParam_Z581Quenta param;
};

TEST_F(Z581QuentaCodec, TheStreamExampleFrameByteForByte) {
    const Bytes abc = hex("61 62 63");
    CmdSet_BinStream stream;
    ASSERT_EQ(COSRet::OK, stream.compose(abc.data(), abc.size()));
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(stream, frame));
    // The checksum FC FD is the low 16 bits of the complemented sum of head and data with the
    // checksum field left out: 0x53+0x41+0x46+0x45 gives 0x11F, session and command type
    // 0x12+0x34+0x70+0x04 bring it to 0x1D9, the length adds 3 and the data 0x61+0x62+0x63, for
    // 0x302, and ~0x302 ends in FCFD.
    EXPECT_EQ(concat({hex("53 41 46 45 12 34 70 04 00 03 FC FD 61 62 63"), zeros(8192 - 15)}), frame);

    EXPECT_EQ(0xFFFFFCFDu, CmdProtocal_Z581Quenta::calc_checksum(frame.data(), 15, true));
    // With no bytes the sum is 0 and its complement is all ones.
    EXPECT_EQ(0xFFFFFFFFu, CmdProtocal_Z581Quenta::calc_checksum(frame.data(), 0, true));
    EXPECT_EQ(0xFFFFFFFFu, CmdProtocal_Z581Quenta::calc_checksum(Bytes{}, false));
    // Without the skip the checksum field counts too.
    EXPECT_EQ(~uint32_t{0x302 + 0xFC + 0xFD}, CmdProtocal_Z581Quenta::calc_checksum(Bytes(frame.begin(), frame.begin() + 15), false));
}

TEST_F(Z581QuentaCodec, ApdusAndTheIndexFileCommandType) {
    CmdSet_UKeyEx select;
    ASSERT_EQ(COSRet::OK, select.compose(0x00, 0xA4, 0x04, 0x00));
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(select, frame));
    // The same head with n = 4 and data 00 A4 04 00 sums to 0x285, whose complement ends in FD7A.
    EXPECT_EQ(concat({hex("53 41 46 45 12 34 70 04 00 04 FD 7A 00 A4 04 00"), zeros(8192 - 16)}), frame);

    ProtocalParam_Z581QuentaCustom indexFile;
    indexFile.sessionId = 0x1234;
    // The custom record sends 70 05 as the command type, so the sum grows by one and the checksum
    // drops to FD79; only the first 16 bytes are compared.
    ASSERT_EQ(COSRet::OK, wrap(select, frame, &indexFile));
    EXPECT_EQ(hex("53 41 46 45 12 34 70 05 00 04 FD 79 00 A4 04 00"), Bytes(frame.begin(), frame.begin() + 16));
}

TEST_F(Z581QuentaCodec, PaddingToTheBlockAndTheLengthLimits) {
    Bytes data(8181, 0x11);
    CmdSet_BinStream stream;
    Bytes frame;

    // 12 head bytes and 8180 data bytes fill 8192 exactly, so the last byte is data, not padding.
    ASSERT_EQ(COSRet::OK, stream.compose(data.data(), 8180));  // exactly one block, no padding
    ASSERT_EQ(COSRet::OK, wrap(stream, frame));
    EXPECT_EQ(8192u, frame.size());
    EXPECT_EQ(0x11, frame.back());

    ASSERT_EQ(COSRet::OK, stream.compose(data.data(), 8181));  // spills into a second block
    // 8181 data bytes make 8193, which rounds up to two blocks, and the refusal reports 16384
    // through n.
    size_t n = 8192;
    Bytes block(8192);
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.wrapCmd(nullptr, &param, &stream, block.data(), &n));
    EXPECT_EQ(16384u, n);

    const Bytes big(0x10000, 0);
    // 0x10000 bytes do not fit the 16-bit length field, which is refused even when only the size
    // is asked for with a null buffer and n = 0.
    ASSERT_EQ(COSRet::OK, stream.compose(big.data(), big.size()));
    n = 0;
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, codec.wrapCmd(nullptr, &param, &stream, nullptr, &n));

    // Records, sets and lengths the codec needs.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &stream, nullptr, &n));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, &stream, nullptr, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, nullptr, nullptr, &n));
    CmdSet_SModule module;
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, &param, &module, nullptr, &n));
    ASSERT_EQ(COSRet::OK, stream.compose(nullptr, 0));
    stream.dataLen = 3;  // a length without data
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, &stream, nullptr, &n));
}

TEST_F(Z581QuentaCodec, RepliesOfBothSets) {
    CmdSet_UKeyEx apdu;
    ASSERT_EQ(COSRet::OK, apdu.resetInData());
    // A reply holding only a status word leaves no data.
    ASSERT_EQ(COSRet::OK, unwrap(quentaReply(0x1234, 0, hex("90 00")), apdu));
    EXPECT_EQ(0u, apdu.inLen);
    EXPECT_EQ(0x9000, apdu.sw);

    ASSERT_EQ(COSRet::OK, apdu.resetInData());
    ASSERT_EQ(COSRet::OK, unwrap(quentaReply(0x1234, 0, hex("01 02 03 63 C2")), apdu));
    EXPECT_EQ(hex("01 02 03"), replyData(apdu));
    EXPECT_EQ(0x63C2, apdu.sw);

    CmdSet_BinStream stream;
    ASSERT_EQ(COSRet::OK, stream.resetInData());
    // Bytes after the frame's n are not the reply's.
    ASSERT_EQ(COSRet::OK, unwrap(concat({quentaReply(0x1234, 0, hex("0A")), hex("FF FF")}), stream));
    EXPECT_EQ(hex("0A"), replyData(stream));
    ASSERT_EQ(COSRet::OK, stream.resetInData());
    ASSERT_EQ(COSRet::OK, unwrap(quentaReply(0x1234, 0, {}), stream));
    EXPECT_EQ(0u, stream.inLen);
}

TEST_F(Z581QuentaCodec, TheKeysStatusesBecomeSdkCodes) {
    const struct {
        uint16_t status;
        COSRet result;
    } statuses[] = {
        {1, COSRet::COMMAND_INVALID}, {2, COSRet::DEV_TIMEOUT}, {3, COSRet::COMMUNICATE_FAIL},
        {4, COSRet::DEV_BUSY},        {5, COSRet::CMD_TYPE_INVALID}, {6, COSRet::UNKOWN},
        {0x8000, COSRet::UNKOWN},
    };
    // Every non-zero status makes the unwrap fail and leaves sw at 0; 6 and 0x8000 both fall to
    // UNKOWN.
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.status);
        CmdSet_UKeyEx apdu;
        ASSERT_EQ(COSRet::OK, apdu.resetInData());
        EXPECT_EQ(s.result, unwrap(quentaReply(0x1234, s.status, hex("90 00")), apdu));
        EXPECT_EQ(0, apdu.sw);
    }
}

TEST_F(Z581QuentaCodec, DamagedAndForeignRepliesAreRefused) {
    Bytes badSum = quentaReply(0x1234, 0, hex("01 90 00"));
    // Byte 12 is the first data byte after the 12-byte head, so flipping it breaks the checksum
    // but not the framing.
    badSum[12] ^= 0x01;
    Bytes badMagic = quentaReply(0x1234, 0, hex("90 00"));
    badMagic[0] = 'X';
    Bytes cutShort = quentaReply(0x1234, 0, hex("01 02 90 00"));
    cutShort.pop_back();
    struct Case {
        const char* what;
        Bytes reply;
        bool apdu;
        COSRet result;
    };
    // Each case also checks that inLen stays at the REPLY_BUFFER_SIZE left by resetInData, so no
    // partial reply is delivered. The other-session replies carry checksums that hold, and the
    // busy one is refused as foreign even though status 4 alone gives DEV_BUSY.
    const Case cases[] = {
        {"checksum", badSum, true, COSRet::DEV_CHECKDATA_FAIL},
        {"checksum (stream)", badSum, false, COSRet::DEV_CHECKDATA_FAIL},
        {"magic", badMagic, true, COSRet::RECEIVE_DATA_INVALID},
        {"under 12 bytes", hex("45 46 41 53 12 34 00 00 00 00 FF"), false, COSRet::RECEIVE_DATA_INVALID},
        {"APDU reply of one byte", quentaReply(0x1234, 0, hex("90")), true, COSRet::RECEIVE_DATA_INVALID},
        {"n beyond the bytes", cutShort, true, COSRet::RECEIVE_DATA_INVALID},
        // Another command's reply, with a checksum that holds.
        {"other session (stream)", quentaReply(0x1235, 0, hex("0A")), false, COSRet::RECEIVE_DATA_INVALID},
        {"other session (APDU)", quentaReply(0x4321, 0, hex("90 00")), true, COSRet::RECEIVE_DATA_INVALID},
        {"other session, busy", quentaReply(0x4321, 4, {}), true, COSRet::RECEIVE_DATA_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CmdSet_UKeyEx apdu;
        CmdSet_BinStream stream;
        // One reply is unwrapped into either set; the cast gives both branches of the conditional
        // the same type.
        CmdSet& set = c.apdu ? static_cast<CmdSet&>(apdu) : stream;
        ASSERT_EQ(COSRet::OK, set.resetInData());
        EXPECT_EQ(c.result, unwrap(c.reply, set));
        EXPECT_EQ(CmdSet::REPLY_BUFFER_SIZE, set.inLen);  // nothing delivered
    }

    const Bytes reply = quentaReply(0x1234, 0, hex("90 00"));
    CmdSet_UKeyEx apdu;
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &apdu));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, &param, nullptr, reply.size(), &apdu));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, &param, reply.data(), reply.size(), nullptr));
    CmdSet_SModule module;
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, unwrap(reply, module));
    ASSERT_EQ(COSRet::OK, apdu.resetInData());
    // An inLen of 1 is below the 2 data bytes of the reply.
    apdu.inLen = 1;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, unwrap(quentaReply(0x1234, 0, hex("01 02 90 00")), apdu));
}

TEST(Z581QuentaSession, EachRecordDrawsItsOwnSessionId) {
    std::set<uint16_t> ids;
    // Each of the 8 records adds the id drawn when it is built and the one newSession draws.
    for (int i = 0; i < 8; ++i) {
        ProtocalParam_Z581Quenta record;
        ids.insert(record.sessionId);
        ASSERT_EQ(COSRet::OK, record.newSession());
        ids.insert(record.sessionId);
    }
    // Sixteen draws of 16 bits: all alike only if the generator is broken.
    EXPECT_GT(ids.size(), 8u);
    ProtocalParam_Z581Quenta record;
    // A default record has reserved 1 and command type 70 04, the bytes seen in the frames above.
    EXPECT_EQ(1u, record.reserved);
    EXPECT_EQ(0x70, record.commandType[0]);
    EXPECT_EQ(0x04, record.commandType[1]);
}

}  // namespace

/*
 * Checks two line codecs. The TMC codec writes a command as 'U', then its data, then '\n'; binary
 * data becomes uppercase hex digits and text is copied as it is. A reply line is read as 'U', hex
 * data, a four-digit status word and '\n'. The word is stored in sw and the decoded bytes as the
 * reply data. The simple codec copies byte streams both ways unchanged.
 */
#include "CmdProtocal_SerialTMC.h"

#include <gtest/gtest.h>

#include "CmdProtocal_SerialSimple.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_TMCBinCmd.h"
#include "CmdSet_TMCTextCmd.h"
#include "serial_test_support.h"

namespace {

using namespace serialtest;

TEST(SerialTMCCodec, CommandLines) {
    CmdProtocal_SerialTMC codec;
    const Bytes data = hex("0060115200");
    CmdSet_TMCBinCmd bin;
    ASSERT_EQ(COSRet::OK, bin.compose(data.data(), data.size()));
    const Bytes line = wrap(codec, bin);
    EXPECT_EQ(bytesOf("U0060115200\n"), line);
    // Five bytes become ten hex digits, plus 'U' and '\n': 12 bytes.
    EXPECT_EQ(12u, line.size());
    const Bytes upper = hex("abcdef");
    ASSERT_EQ(COSRet::OK, bin.compose(upper.data(), upper.size()));
    // The bytes AB CD EF come out as capital hex digits.
    EXPECT_EQ(bytesOf("UABCDEF\n"), wrap(codec, bin));

    const Bytes text = bytesOf("SPEED 115200");
    CmdSet_TMCTextCmd cmd;
    ASSERT_EQ(COSRet::OK, cmd.compose(text.data(), text.size()));
    EXPECT_EQ(bytesOf("USPEED 115200\n"), wrap(codec, cmd));

    size_t n = 64;
    Bytes dst(n);
    CmdSet_TMCTextCmd empty;
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &empty, dst.data(), &n));
    CmdSet_TMCBinCmd emptyBin;
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &emptyBin, dst.data(), &n));
    const uint8_t one = 1;
    // A zero length with a non-null pointer still leaves the block empty, and it is refused like a
    // set that was never composed.
    ASSERT_EQ(COSRet::OK, emptyBin.compose(&one, 0));  // a block of no bytes
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &emptyBin, dst.data(), &n));
    CmdSet_BinStream stream;
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, nullptr, &stream, dst.data(), &n));
    // Room for 11 bytes, one short of the 12 this line needs.
    size_t tight = 11;
    ASSERT_EQ(COSRet::OK, bin.compose(data.data(), data.size()));
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.wrapCmd(nullptr, nullptr, &bin, dst.data(), &tight));
    // On BUFFER_TOO_SMALL the codec writes the size it needs back into the length.
    EXPECT_EQ(12u, tight);
}

TEST(SerialTMCCodec, ReplyLines) {
    CmdProtocal_SerialTMC codec;
    struct Case {
        const char* line;
        COSRet expected;
        uint16_t sw;
        Bytes data;
    };
    // The last four hex digits are the status word and the digits before them are the data, with
    // letters in either case. A line is refused for a three-digit word, a non-hex digit, an ending
    // other than '\n', a start other than 'U', or an odd count of data digits.
    const Case cases[] = {
        {"U9000\n", COSRet::OK, 0x9000, {}},
        {"U019000\n", COSRet::OK, 0x9000, hex("01")},
        {"Uabcd6a82\n", COSRet::OK, 0x6A82, hex("abcd")},
        {"U900\n", COSRet::ARGUMENTBAD, 0, {}},
        {"U12G49000\n", COSRet::ARGUMENTBAD, 0, {}},
        {"U12349000\r", COSRet::ARGUMENTBAD, 0, {}},
        {"V12349000\n", COSRet::ARGUMENTBAD, 0, {}},
        {"U1239000\n", COSRet::ARGUMENTBAD, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CmdSet_TMCBinCmd reply;
        EXPECT_EQ(c.expected, unwrap(codec, bytesOf(c.line), reply));
        if (c.expected != COSRet::OK) continue;
        EXPECT_EQ(c.sw, reply.sw);
        EXPECT_EQ(c.data, replyData(reply));
    }

    // A NUL among the digits is no digit.
    CmdSet_TMCTextCmd text;
    EXPECT_EQ(COSRet::ARGUMENTBAD, unwrap(codec, concat({bytesOf("U12"), {0x00, '3'}, bytesOf("9000\n")}), text));
    // The status word is stored before the data are found too long.
    const Bytes line = bytesOf("U0102039000\n");
    text.resetInData();
    // inLen is taken as the reply buffer's room, here 2 bytes, while the line carries three data
    // bytes, 01 02 03.
    text.inLen = 2;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.unwrapCmd(nullptr, nullptr, line.data(), line.size(), &text));
    EXPECT_EQ(0x9000, text.sw);
    CmdSet_SModule foreign;
    // A module command set has no line form in this codec and is refused.
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, unwrap(codec, line, foreign));
}

TEST(SerialSimpleCodec, StreamsPassAsTheyAre) {
    CmdProtocal_SerialSimple codec;
    const Bytes data = hex("00112233");
    CmdSet_BinStream stream;
    ASSERT_EQ(COSRet::OK, stream.compose(data.data(), data.size()));
    // Wrapping a stream gives its bytes unchanged, and unwrapping hands the reply back unchanged
    // too.
    EXPECT_EQ(data, wrap(codec, stream));
    EXPECT_EQ(COSRet::OK, unwrap(codec, data, stream));
    EXPECT_EQ(data, replyData(stream));

    CmdSet_BinStream empty;
    EXPECT_EQ(Bytes{}, wrap(codec, empty));
    CmdSet_BinStream broken;
    // A length of three with no data pointer is refused rather than read.
    broken.dataLen = 3;
    size_t n = 16;
    Bytes dst(n);
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &broken, dst.data(), &n));
    // A null length pointer is refused as well.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &stream, dst.data(), nullptr));
    CmdSet_SModule foreign;
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, nullptr, &foreign, dst.data(), &n));
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, unwrap(codec, data, foreign));
    // The simple codec has no sync bytes to report.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, codec.getSyncByteLen(&n));
}

}  // namespace

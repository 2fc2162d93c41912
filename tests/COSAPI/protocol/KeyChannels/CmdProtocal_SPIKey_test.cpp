/*
 * Tests the SPI-key codec, which puts a command set behind the record's sendHeader and a
 * big-endian 16-bit body length, and on reply checks replyHeader and that length before handing
 * the body to the set. APDU sets (CmdSet_UKeyEx) get their data and status word split apart, while
 * stream sets (CmdSet_BinStream) get the body as it is. The fixture drives one codec and one
 * default record through framingtest::wrapSized and unwrapCmd, and keychannel::spiFrame builds the
 * reply frames.
 */
#include <gtest/gtest.h>

#include "CmdProtocal_SPIKey.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_UKeyEx.h"
#include "KeyChannelModels.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::hex;
using framingtest::replyData;
using keychannel::spiFrame;

class SPIKeyCodec : public ::testing::Test {
protected:
    COSRet wrap(const CmdSet& set, Bytes& out) { return framingtest::wrapSized(codec, nullptr, &param, set, out); }
    COSRet unwrap(const Bytes& reply, CmdSet& set) {
        return codec.unwrapCmd(nullptr, &param, reply.data(), reply.size(), &set);
    }
    CmdProtocal_SPIKey codec;
    ProtocalParam_SPIKey param;
};

TEST_F(SPIKeyCodec, FramesAnApduAndAStreamBehindTheHeader) {
    const Bytes data = hex("01 02");
    CmdSet_UKeyEx apdu;
    ASSERT_EQ(COSRet::OK, apdu.compose(0x80, 0xCA, 0x00, 0x00, data.data(), data.size(), 0x10));
    Bytes frame;
    ASSERT_EQ(COSRet::OK, wrap(apdu, frame));
    // The length 00 0B counts the 11 body bytes: the four APDU header bytes, the three-byte length
    // 00 00 02, the two data bytes and the two-byte expected length 00 10.
    EXPECT_EQ(hex("56 54 52 4E C0 00 0B 80 CA 00 00 00 00 02 01 02 00 10"), frame);

    const Bytes bytes = hex("A1 B2 C3");
    CmdSet_BinStream stream;
    ASSERT_EQ(COSRet::OK, stream.compose(bytes.data(), bytes.size()));
    ASSERT_EQ(COSRet::OK, wrap(stream, frame));
    // A stream's body is its data as it is, so the length is just the 3 data bytes.
    EXPECT_EQ(hex("56 54 52 4E C0 00 03 A1 B2 C3"), frame);

    // An empty stream that names its data is a header and a zero length.
    ASSERT_EQ(COSRet::OK, stream.compose(bytes.data(), 0));
    ASSERT_EQ(COSRet::OK, wrap(stream, frame));
    EXPECT_EQ(hex("56 54 52 4E C0 00 00"), frame);
}

TEST_F(SPIKeyCodec, WrapRefusals) {
    CmdSet_BinStream stream;
    Bytes frame;
    EXPECT_EQ(COSRet::ARGUMENTBAD, wrap(stream, frame));  // no data pointer

    const Bytes bytes = hex("01 02 03");
    ASSERT_EQ(COSRet::OK, stream.compose(bytes.data(), bytes.size()));
    uint8_t out[16];
    // The whole frame is 5 header bytes, 2 length bytes and 3 data bytes, 10 in all, and the
    // refusal writes that size back through n.
    size_t n = 9;  // one short of the frame
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.wrapCmd(nullptr, &param, &stream, out, &n));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &stream, out, &n));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, &stream, out, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, nullptr, out, &n));
    // An empty sendHeader is an argument error, not a frame without a header.
    param.sendHeader.clear();
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, &stream, out, &n));

    CmdSet_SModule module;
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, &param, &module, out, &n));
    CmdSet_UKeyEx notComposed;
    // The header goes back first so that the uncomposed APDU is refused for its own sake, with
    // CMD_TYPE_INVALID.
    param.sendHeader = {'V', 'T', 'R', 'N', 0xC0};
    EXPECT_EQ(COSRet::CMD_TYPE_INVALID, wrap(notComposed, frame));
}

TEST_F(SPIKeyCodec, ApduRepliesSplitDataAndStatusWord) {
    CmdSet_UKeyEx reply;
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    ASSERT_EQ(COSRet::OK, unwrap(spiFrame(hex("AA BB 90 00")), reply));
    EXPECT_EQ(hex("AA BB"), replyData(reply));
    EXPECT_EQ(0x9000, reply.sw);

    ASSERT_EQ(COSRet::OK, reply.resetInData());
    ASSERT_EQ(COSRet::OK, unwrap(spiFrame(hex("6A 82")), reply));
    EXPECT_EQ(0u, reply.inLen);
    EXPECT_EQ(0x6A82, reply.sw);

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // An APDU reply needs the 5 header bytes, 2 length bytes and a length of at least 2 for the
    // status word, all of which the frame must hold, so the shortest good reply is 9 bytes.
    const Case invalid[] = {
        {"one byte", hex("56")},
        {"shorter than header and 4", hex("56 54 52 4E C0 00 02 90")},
        {"wrong header", hex("56 54 52 4E C1 00 02 90 00")},
        {"length 1", hex("56 54 52 4E C0 00 01 90 00")},
        {"length 0", hex("56 54 52 4E C0 00 00 90 00")},
        {"length beyond the bytes", hex("56 54 52 4E C0 00 05 01 02 90 00")},
    };
    for (const Case& c : invalid) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(COSRet::OK, reply.resetInData());
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(c.bytes, reply));
    }

    // Without a reply buffer only the length is told; a short one is refused.
    CmdSet_UKeyEx lengthOnly;
    // lengthOnly had no resetInData, so the unwrap only reports the 3 data bytes left once the
    // status word 90 00 is split off.
    ASSERT_EQ(COSRet::OK, unwrap(spiFrame(hex("01 02 03 90 00")), lengthOnly));
    EXPECT_EQ(3u, lengthOnly.inLen);
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    // An inLen of 2 set before the unwrap is one less than the 3 data bytes, and the reply is
    // refused.
    reply.inLen = 2;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, unwrap(spiFrame(hex("01 02 03 90 00")), reply));

    param.replyHeader.clear();
    EXPECT_EQ(COSRet::ARGUMENTBAD, unwrap(spiFrame(hex("90 00")), reply));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, hex("00").data(), 1, &reply));
}

TEST_F(SPIKeyCodec, StreamRepliesHandTheBodyOver) {
    CmdSet_BinStream reply;
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    ASSERT_EQ(COSRet::OK, unwrap(spiFrame(hex("10 20 30")), reply));
    EXPECT_EQ(hex("10 20 30"), replyData(reply));

    ASSERT_EQ(COSRet::OK, reply.resetInData());
    // A stream reply may carry a zero-length body.
    ASSERT_EQ(COSRet::OK, unwrap(spiFrame({}), reply));
    EXPECT_EQ(0u, reply.inLen);

    // Refused in turn: one byte, a header with one length byte, a wrong header byte, and a length
    // of 2 with one byte behind it.
    for (const Bytes& bad : {hex("56"), hex("56 54 52 4E C0 00"), hex("56 54 52 4F C0 00 00"),
                             hex("56 54 52 4E C0 00 02 01")}) {
        ASSERT_EQ(COSRet::OK, reply.resetInData());
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, unwrap(bad, reply));
    }
    CmdSet_SModule other;
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, unwrap(spiFrame({}), other));
}

}  // namespace

// The CCID key codec: streams and APDUs written as their bytes, replies taken
// as they came or as data and status word, and the codec's refusals.
#include "CmdProtocal_CCIDKey.h"

#include <gtest/gtest.h>

#include <vector>

#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_CCIDKey.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps a set the way callers are meant to. A first call with no buffer only reports the size in
// needed. A buffer four bytes larger, prefilled with 0xEE, is then written and must come back with
// exactly needed bytes, and the spare tail is cut off. When a refusal is expected, only the size
// query is checked and an empty frame is returned.
Bytes wrap(CmdProtocal& codec, ProtocalParam* param, const CmdSet& set, COSRet expected = COSRet::OK) {
    size_t needed = 0;
    EXPECT_EQ(expected, codec.wrapCmd(nullptr, param, &set, nullptr, &needed));
    if (expected != COSRet::OK) return {};
    Bytes frame(needed + 4, 0xEE);
    size_t length = frame.size();
    EXPECT_EQ(COSRet::OK, codec.wrapCmd(nullptr, param, &set, frame.data(), &length));
    EXPECT_EQ(needed, length);
    frame.resize(length);
    return frame;
}

TEST(CmdProtocalCCIDKey, FramesAreTheSetsBytes) {
    CmdProtocal_CCIDKey codec;
    ProtocalParam_CCIDKey param;

    CmdSet_BinStream stream;
    const Bytes raw = {0xFF, 0x00, 0x12};
    ASSERT_EQ(COSRet::OK, stream.compose(raw.data(), raw.size()));
    EXPECT_EQ(raw, wrap(codec, nullptr, stream));  // a stream needs no record
    EXPECT_EQ(raw, wrap(codec, &param, stream));

    CmdSet_UKey readBinary;
    ASSERT_EQ(COSRet::OK, readBinary.compose(0x00, 0xB0, 0x00, 0x00, 0x10));
    // A short APDU with Le only: CLA, INS, P1, P2 and Le make five bytes, with no Lc.
    EXPECT_EQ((Bytes{0x00, 0xB0, 0x00, 0x00, 0x10}), wrap(codec, &param, readBinary));

    // Extended lengths: 00 and two bytes for Lc, two bytes for Le.
    CmdSet_UKeyEx update;
    const Bytes data = {0xA1, 0xA2, 0xA3};
    // Three data bytes and Le 0x0100 give 4 header + 3 Lc + 3 data + 2 Le = 12 bytes.
    ASSERT_EQ(COSRet::OK, update.compose(0x80, 0x50, 0x01, 0x02, data.data(), data.size(), 0x0100));
    EXPECT_EQ((Bytes{0x80, 0x50, 0x01, 0x02, 0x00, 0x00, 0x03, 0xA1, 0xA2, 0xA3, 0x01, 0x00}),
              wrap(codec, &param, update));

    // A short buffer gets the length and no byte.
    Bytes small(4, 0xEE);
    size_t length = small.size();
    // The five-byte READ BINARY frame does not fit four bytes: the call reports 5 in length and
    // the buffer keeps its 0xEE fill.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.wrapCmd(nullptr, &param, &readBinary, small.data(), &length));
    EXPECT_EQ(5u, length);
    EXPECT_EQ(Bytes(4, 0xEE), small);
}

TEST(CmdProtocalCCIDKey, RefusalsOfWrap) {
    CmdProtocal_CCIDKey codec;
    ProtocalParam_CCIDKey param;
    Bytes frame(64);
    size_t length = frame.size();

    CmdSet_UKey apdu;
    ASSERT_EQ(COSRet::OK, apdu.compose(0x00, 0xA4, 0x04, 0x00));
    CmdSet_UKeyEx apduEx;
    ASSERT_EQ(COSRet::OK, apduEx.compose(0x00, 0xA4, 0x04, 0x00));
    // A null record is refused for both APDU kinds, unlike the stream above, which wraps without
    // one.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &apdu, frame.data(), &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &apduEx, frame.data(), &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, nullptr, frame.data(), &length));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, &apdu, frame.data(), nullptr));

    CmdSet_BinStream stream;
    stream.dataLen = 3;  // a length without its bytes
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, &param, &stream, frame.data(), &length));

    CmdSet_SModule module;
    // A module set is turned away as unsupported rather than as a bad argument. A UKey that was
    // never composed fails as an invalid command type.
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, &param, &module, frame.data(), &length));
    CmdSet_UKey notComposed;
    EXPECT_EQ(COSRet::CMD_TYPE_INVALID, codec.wrapCmd(nullptr, &param, &notComposed, frame.data(), &length));
}

TEST(CmdProtocalCCIDKey, RepliesAreDataAndStatusWordOrAsTheyCame) {
    CmdProtocal_CCIDKey codec;
    ProtocalParam_CCIDKey param;

    struct Case {
        Bytes reply;
        COSRet result;
        Bytes data;
        uint16_t sw;
    };
    // Each reply ends in the status word, high byte first, and whatever comes before it is data.
    // Two bytes give a status word with no data; one or zero bytes cannot hold a status word and
    // are refused.
    const Case cases[] = {
        {{0x01, 0x02, 0x03, 0x90, 0x00}, COSRet::OK, {0x01, 0x02, 0x03}, 0x9000},
        {{0x6A, 0x82}, COSRet::OK, {}, 0x6A82},
        {{0x90}, COSRet::RECEIVE_DATA_INVALID, {}, 0},
        {{}, COSRet::RECEIVE_DATA_INVALID, {}, 0},
    };
    for (const Case& c : cases) {
        CmdSet_UKey in;
        ASSERT_EQ(COSRet::OK, in.resetInData());
        const uint8_t none = 0;
        // An empty reply still passes a non-null pointer (to none) with length 0, so the refusal
        // comes from the length, not from a null buffer.
        EXPECT_EQ(c.result, codec.unwrapCmd(nullptr, &param, c.reply.empty() ? &none : c.reply.data(), c.reply.size(), &in));
        if (c.result != COSRet::OK) continue;
        EXPECT_EQ(c.sw, in.sw);
        EXPECT_EQ(c.data, Bytes(in.inData.get(), in.inData.get() + in.inLen));
    }

    const Bytes reply = {0x01, 0x02, 0x03, 0x90, 0x00};
    // A set without a reply buffer learns the data length only; a buffer too
    // small for the data is refused.
    CmdSet_UKeyEx lengthOnly;
    // lengthOnly never had resetInData called, so it has no reply buffer; unwrap still succeeds
    // and reports 3 data bytes and the status word.
    EXPECT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, &param, reply.data(), reply.size(), &lengthOnly));
    EXPECT_EQ(3u, lengthOnly.inLen);
    EXPECT_EQ(0x9000, lengthOnly.sw);
    CmdSet_UKeyEx tight;
    ASSERT_EQ(COSRet::OK, tight.resetInData());
    // inLen set before the call is read as the buffer's capacity; 2 is less than the 3 data bytes,
    // hence BUFFER_TOO_SMALL.
    tight.inLen = 2;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.unwrapCmd(nullptr, &param, reply.data(), reply.size(), &tight));
    // An APDU reply needs the record, just as wrapping does.
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &tight));

    // A stream takes the reply whole, status word included.
    CmdSet_BinStream stream;
    ASSERT_EQ(COSRet::OK, stream.resetInData());
    // Unlike the APDU sets, a stream unwraps with a null record and keeps all five bytes.
    EXPECT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), &stream));
    EXPECT_EQ(reply, Bytes(stream.inData.get(), stream.inData.get() + stream.inLen));

    CmdSet_SModule module;
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.unwrapCmd(nullptr, &param, reply.data(), reply.size(), &module));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, &param, reply.data(), reply.size(), nullptr));
}

}  // namespace

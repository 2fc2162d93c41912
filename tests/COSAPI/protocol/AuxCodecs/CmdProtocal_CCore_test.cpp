/*
 * Checks how CmdProtocal_CCore turns command sets into frames and replies back into command sets,
 * and that CmdProtocal_CCoreCryptStore refuses every set. For a CmdSet_UKeyEx APDU, wrapCmd writes
 * the four header bytes, a zero byte, a two-byte length and the data. A null output buffer asks
 * for the needed size only, and a buffer that is too small reports that size back. unwrapCmd takes
 * the last two reply bytes as the status word. A CmdSet_BinStream passes through unchanged in both
 * directions.
 */
#include <gtest/gtest.h>

#include "CmdProtocal_CCore.h"
#include "CmdProtocal_CCoreCryptStore.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_SModule.h"
#include "CmdSet_SModuleBin.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::hex;
using framingtest::replyData;

TEST(CCoreCodec, ApdusTravelAsTheirBytes) {
    CmdProtocal_CCore codec;
    const Bytes data = hex("11 22 33");
    CmdSet_UKeyEx apdu;
    ASSERT_EQ(COSRet::OK, apdu.compose(0x00, 0xD6, 0x00, 0x10, data.data(), data.size()));
    size_t n = 0;
    // With a null buffer only the size is written to n: 4 header bytes plus 00 00 03 plus 3 data
    // bytes is 10.
    ASSERT_EQ(COSRet::OK, codec.wrapCmd(nullptr, nullptr, &apdu, nullptr, &n));
    EXPECT_EQ(10u, n);
    Bytes frame(n);
    ASSERT_EQ(COSRet::OK, codec.wrapCmd(nullptr, nullptr, &apdu, frame.data(), &n));
    EXPECT_EQ(hex("00 D6 00 10 00 00 03 11 22 33"), frame);

    n = 9;
    // One byte short: the call fails but still tells the caller the 10 bytes it needs.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, codec.wrapCmd(nullptr, nullptr, &apdu, frame.data(), &n));
    EXPECT_EQ(10u, n);
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &apdu, frame.data(), nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, nullptr, frame.data(), &n));
    CmdSet_UKey shortForm;  // another APDU set: not framed here
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, nullptr, &shortForm, frame.data(), &n));
}

TEST(CCoreCodec, ApduRepliesEndInTheStatusWord) {
    CmdProtocal_CCore codec;
    CmdSet_UKeyEx reply;
    struct Case {
        Bytes bytes;
        COSRet result;
        Bytes data;
        uint16_t sw;
    };
    // Bytes before the final two are data; a single byte cannot hold a status word.
    const Case cases[] = {
        {hex("90 00"), COSRet::OK, {}, 0x9000},
        {hex("01 02 6A 82"), COSRet::OK, hex("01 02"), 0x6A82},
        {hex("90"), COSRet::RECEIVE_DATA_INVALID, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(cryptotest::toHex(c.bytes));
        // Clearing sw and the in-data first keeps a previous case from passing for this one.
        reply.sw = 0;
        ASSERT_EQ(COSRet::OK, reply.resetInData());
        ASSERT_EQ(c.result, codec.unwrapCmd(nullptr, nullptr, c.bytes.data(), c.bytes.size(), &reply));
        if (c.result != COSRet::OK) continue;
        EXPECT_EQ(c.data, replyData(reply));
        EXPECT_EQ(c.sw, reply.sw);
    }
}

TEST(CCoreCodec, StreamsTravelAsTheyAre) {
    CmdProtocal_CCore codec;
    const Bytes bytes = hex("A0 A1");
    CmdSet_BinStream stream;
    ASSERT_EQ(COSRet::OK, stream.compose(bytes.data(), bytes.size()));
    Bytes frame(2);
    size_t n = frame.size();
    ASSERT_EQ(COSRet::OK, codec.wrapCmd(nullptr, nullptr, &stream, frame.data(), &n));
    EXPECT_EQ(bytes, frame);
    ASSERT_EQ(COSRet::OK, stream.resetInData());
    // Only one reply byte is passed, and all of it becomes data with no status word split off.
    ASSERT_EQ(COSRet::OK, codec.unwrapCmd(nullptr, nullptr, bytes.data(), 1, &stream));
    EXPECT_EQ(hex("A0"), replyData(stream));
    stream.data = nullptr;  // a length without data
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, &stream, frame.data(), &n));
}

TEST(CCoreCryptStoreCodec, FramesNoSetAtAll) {
    CmdProtocal_CCoreCryptStore codec;
    CmdSet_UKeyEx apdu;
    CmdSet_BinStream stream;
    CmdSet_SModule module;
    CmdSet_SModuleBin packet;
    const Bytes reply = hex("90 00");
    uint8_t out[16];
    // The same refusal holds for each of the four set types, in both directions.
    for (CmdSet* set : std::initializer_list<CmdSet*>{&apdu, &stream, &module, &packet}) {
        SCOPED_TRACE(set->getName());
        size_t n = sizeof out;
        EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.wrapCmd(nullptr, nullptr, set, out, &n));
        EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), set));
    }
    // A null set is an argument error rather than an unsupported set.
    size_t n = sizeof out;
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.wrapCmd(nullptr, nullptr, nullptr, out, &n));
    EXPECT_EQ(COSRet::ARGUMENTBAD, codec.unwrapCmd(nullptr, nullptr, reply.data(), reply.size(), nullptr));
}

}  // namespace

#include "BaseAPIEx_SerialTMC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "BaseAPIEx_SerialSimple.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_TMCBinCmd.h"
#include "CmdSet_TMCTextCmd.h"
#include "serial_test_support.h"

namespace {

using namespace serialtest;
using serialemu::RawLineModel;
using serialemu::TmcLineModel;

TEST(SerialTMCTransport, LineExchangeWithTheReplyInPieces) {
    auto model = std::make_shared<TmcLineModel>([](const std::string&, size_t) {
        const Bytes reply = TmcLineModel::reply(hex("01"), 0x9000, true);
        return Answer{Chunk{Bytes(reply.begin(), reply.begin() + 3), Millis(0)},
                      Chunk{Bytes(reply.begin() + 3, reply.end()), Millis(30)}};
    });
    SerialLine line(model);
    BaseAPIEx_SerialTMC transport;
    const Bytes data = hex("0060115200");
    CmdSet_TMCBinCmd out;
    ASSERT_EQ(COSRet::OK, out.compose(data.data(), data.size()));
    CmdSet_TMCBinCmd in;
    in.resetInData();
    EXPECT_EQ(COSRet::OK, transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));
    EXPECT_EQ(0x9000, in.sw);
    EXPECT_EQ(hex("01"), replyData(in));
    EXPECT_EQ(std::vector<std::string>{"0060115200"}, model->frames());
    EXPECT_EQ(bytesOf("U0060115200\n"), line.device.received());
}

// Sends the text command "VER" on the line and reads its reply into `in`.
COSRet askVersion(SerialLine& line, CmdSet_TMCTextCmd& in) {
    BaseAPIEx_SerialTMC transport;
    const Bytes text = bytesOf("VER");
    CmdSet_TMCTextCmd out;
    EXPECT_EQ(COSRet::OK, out.compose(text.data(), text.size()));
    in.resetInData();
    return transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in);
}

TEST(SerialTMCTransport, LinesThatNeverEnd) {
    BaseAPIEx_SerialTMC transport;
    const Bytes text = bytesOf("VER");
    CmdSet_TMCTextCmd out;
    ASSERT_EQ(COSRet::OK, out.compose(text.data(), text.size()));
    CmdSet_TMCTextCmd in;
    {
        // 102400 bytes without a line feed.
        SerialLine line(std::make_shared<TmcLineModel>([](const std::string&, size_t) {
                            return serialemu::now(Bytes(BaseAPIEx_SerialTMC::MAX_LINE, 'U'));
                        }),
                        60000);
        in.resetInData();
        EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
                  transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));
    }
    {
        // Digits that keep coming, each in time but all far slower than the
        // line runs: the line's time limit ends it (250 ms, and the time a
        // whole line of 102400 bytes takes at 4000000 baud).
        SerialLine line(std::make_shared<TmcLineModel>([](const std::string&, size_t) {
                            Answer trickle;
                            for (int i = 0; i < 600; ++i) trickle.push_back(Chunk{{'0'}, Millis(10)});
                            return trickle;
                        }),
                        250, 4000000);
        in.resetInData();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(COSRet::DEV_TIMEOUT,
                  transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));
        // Well before the digits stop coming (6 s).
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    }
}

// A long reply line at a slow line's speed, under the plug-in's time-out of
// 128 ms: each character comes in time, so the whole line gets through
// although it takes longer than one time-out.
TEST(SerialTMCTransport, LongReplyAtTheLinesSpeed) {
    const Bytes data(150, 0xA5);  // a line of 1 + 300 + 4 + 1 characters
    auto model = std::make_shared<TmcLineModel>([&](const std::string&, size_t) {
        const Bytes reply = TmcLineModel::reply(data, 0x9000);
        // About 9600 baud: ten characters each 10 ms.
        Answer paced;
        for (size_t i = 0; i < reply.size(); i += 10)
            paced.push_back(Chunk{Bytes(reply.begin() + i, reply.begin() + std::min(reply.size(), i + 10)), Millis(10)});
        return paced;
    });
    SerialLine line(model, 128, 9600);
    CmdSet_TMCTextCmd in;
    EXPECT_EQ(COSRet::OK, askVersion(line, in));
    EXPECT_EQ(0x9000, in.sw);
    EXPECT_EQ(data, replyData(in));
}

TEST(SerialTMCTransport, MalformedReplyAndForeignSets) {
    SerialLine line(std::make_shared<TmcLineModel>(
        [](const std::string&, size_t) { return serialemu::now(bytesOf("U12G49000\n")); }));
    BaseAPIEx_SerialTMC transport;
    const Bytes text = bytesOf("VER");
    CmdSet_TMCTextCmd out;
    ASSERT_EQ(COSRet::OK, out.compose(text.data(), text.size()));
    CmdSet_TMCTextCmd in;
    in.resetInData();
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));
    CmdSet_BinStream stream;
    ASSERT_EQ(COSRet::OK, stream.compose(text.data(), text.size()));
    EXPECT_EQ(COSRet::CMDSET_NOT_SUPPORT,
              transport.sendOutput(line.handle, &line.ctx, nullptr, nullptr, nullptr, &stream));
}

TEST(SerialSimpleTransport, RepliesOfTheLengthAskedFor) {
    auto model = std::make_shared<RawLineModel>(4, [](const Bytes& cmd, size_t index) {
        // The first command is answered with 16 bytes in two pieces, the
        // second with only 15.
        Bytes reply(index == 0 ? 16 : 15, cmd[0]);
        return Answer{Chunk{Bytes(reply.begin(), reply.begin() + 5), Millis(0)},
                      Chunk{Bytes(reply.begin() + 5, reply.end()), Millis(20)}};
    });
    SerialLine line(model, 1000);
    BaseAPIEx_SerialSimple transport;
    const Bytes cmd = hex("a5000102");
    CmdSet_BinStream out;
    ASSERT_EQ(COSRet::OK, out.compose(cmd.data(), cmd.size()));
    CmdSet_BinStream in;
    in.resetInData();
    in.inLen = 16;
    EXPECT_EQ(COSRet::OK, transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));
    EXPECT_EQ(Bytes(16, 0xA5), replyData(in));
    EXPECT_EQ(cmd, line.device.received());

    in.inLen = 16;
    EXPECT_EQ(COSRet::DEV_TIMEOUT, transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));

    in.inLen = BaseAPIEx_SerialTMC::MAX_LINE + 1;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, transport.sendInput(line.handle, &line.ctx, nullptr, nullptr, nullptr, &in));
    CmdSet_BinStream empty;
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendOutput(line.handle, &line.ctx, nullptr, nullptr, nullptr, &empty));
}

}  // namespace

#include "BaseAPIEx_SerialFPModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "CmdSet_SModule.h"
#include "serial_test_support.h"

namespace {

using namespace serialtest;
using serialemu::ModuleLineModel;
using serialemu::ModulePacket;

// A module that answers every command with the reply its script gives for
// the command's index.
std::shared_ptr<ModuleLineModel> module(std::function<Answer(const ModulePacket&, size_t)> script,
                                        bool withKey = false) {
    return std::make_shared<ModuleLineModel>(std::move(script), withKey ? std::optional(deviceKey()) : std::nullopt);
}

// The echo of a module: status 00 and the command's plain payload.
Answer echo(const ModulePacket& p, size_t) {
    return serialemu::now(ModuleLineModel::packet(concat({{0x00}, p.plain})));
}

class SerialFPTransport : public ::testing::Test {
protected:
    COSRet exchange(SerialLine& line, uint8_t code, const Bytes& data, const CmdCryptParam* crypt = nullptr) {
        EXPECT_EQ(COSRet::OK, out.compose(code, data.empty() ? nullptr : data.data(), data.size()));
        in.resetInData();
        return transport.sendCommand(line.handle, &line.ctx, crypt, nullptr, nullptr, &out, &in);
    }
    COSRet resending(SerialLine& line) {
        EXPECT_EQ(COSRet::OK, out.compose(0x21, nullptr, 0));
        in.resetInData();
        return transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in, &parser);
    }

    BaseAPIEx_SerialFPModule transport;
    CmdSet_SModule out;
    CmdSet_SModule in;
    RecvParser_SModule parser;
};

TEST_F(SerialFPTransport, CommandAndReplyInPlainAndEnciphered) {
    auto model = module(echo, true);
    SerialLine line(model);
    EXPECT_EQ(COSRet::OK, exchange(line, 0x31, hex("a1a2")));
    EXPECT_EQ(0x00, in.status);
    EXPECT_EQ(hex("31a1a2"), replyData(in));
    ASSERT_TRUE(model->waitForFrames(1));
    EXPECT_EQ(ModuleLineModel::packet(hex("31a1a2")), model->frames()[0].wire);

    CmdCryptParam crypt;
    framingtest::setLinkKey(crypt);
    auto enciphered = module(
        [](const ModulePacket& p, size_t) {
            const serialemu::LinkKey k = deviceKey();
            return serialemu::now(ModuleLineModel::packet(concat({{0x00}, p.plain}), &k));
        },
        true);
    SerialLine secure(enciphered);
    EXPECT_EQ(COSRet::OK, exchange(secure, 0x32, hex("b1"), &crypt));
    EXPECT_EQ(hex("32b1"), replyData(in));
    EXPECT_EQ(1, enciphered->frames()[0].flags);
}

TEST_F(SerialFPTransport, WakePrefixGoesBeforeEveryFrame) {
    auto model = module(echo);
    SerialLine line(model);
    transport.setLowPowerPrefix(true);
    EXPECT_EQ(COSRet::OK, exchange(line, 0x31, hex("01")));
    const Bytes written = line.device.received();
    ASSERT_EQ(14u, written.size());  // a 12-byte packet and the two wake-up bytes
    EXPECT_EQ(hex("ffffef01ffff"), Bytes(written.begin(), written.begin() + 6));
    EXPECT_EQ(hex("ffff"), model->frames()[0].skipped);
}

TEST_F(SerialFPTransport, ReplyIsFoundBehindNoiseAndArrivesInPieces) {
    struct Case {
        const char* what;
        Bytes noise;
    };
    const Case cases[] = {
        {"noise", hex("0013ef02")},
        {"a broken start", hex("ef01ff00ef01")},
        // The last noise byte opens the reply: it is taken as its first byte.
        {"noise ending in the first sync byte", hex("00ef")},
        {"1023 bytes that are no reply", Bytes(1023, 0x55)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes noise = c.noise;
        auto model = module([noise](const ModulePacket&, size_t) {
            const Bytes reply = ModuleLineModel::packet(hex("00c1c2c3c4"));
            // Noise, then the reply split inside its header and its body,
            // with pauses between the pieces.
            return Answer{Chunk{noise, Millis(0)}, Chunk{Bytes(reply.begin(), reply.begin() + 3), Millis(20)},
                          Chunk{Bytes(reply.begin() + 3, reply.begin() + 10), Millis(20)},
                          Chunk{Bytes(reply.begin() + 10, reply.end()), Millis(20)}};
        });
        SerialLine line(model);
        EXPECT_EQ(COSRet::OK, exchange(line, 0x31, {}));
        EXPECT_EQ(hex("c1c2c3c4"), replyData(in));
    }
}

TEST_F(SerialFPTransport, HuntGivesUpAfter1024StrayBytes) {
    // The module answers the first command only after 1024 stray bytes.
    auto model = module([](const ModulePacket&, size_t index) {
        if (index > 0) return serialemu::now(ModuleLineModel::packet(hex("00")));
        return Answer{Chunk{Bytes(1024, 0x55), Millis(0)}, Chunk{ModuleLineModel::packet(hex("00aa")), Millis(0)}};
    });
    SerialLine line(model);
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, exchange(line, 0x31, {}));
    // The reply behind the stray bytes is still on the line for the next
    // read.
    in.resetInData();
    EXPECT_EQ(COSRet::OK, transport.sendInput(line.handle, &line.ctx, nullptr, nullptr, nullptr, &in));
    EXPECT_EQ(hex("aa"), replyData(in));
}

TEST_F(SerialFPTransport, HuntEndsWithItsTimeLimit) {
    // A line that keeps sending stray bytes, slower than the 1024 misses
    // would take to count: the context's time-out ends the hunt.
    auto model = module([](const ModulePacket&, size_t) {
        Answer trickle;
        for (int i = 0; i < 600; ++i) trickle.push_back(Chunk{{0x55}, Millis(10)});
        return trickle;
    });
    SerialLine line(model, 300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(COSRet::DEV_TIMEOUT, exchange(line, 0x31, {}));
    // Well before the trickle ends (6 s), which would end a hunt bounded
    // only by its count of stray bytes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

// Noise before the reply at a slow line's speed, under the plug-in's
// time-out of 128 ms: every byte comes in time, so the hunt goes on past one
// time-out and finds the reply.
TEST_F(SerialFPTransport, HuntThroughNoiseAtTheLinesSpeed) {
    auto model = module([](const ModulePacket&, size_t) {
        Answer paced;  // about 9600 baud: ten bytes each 10 ms
        for (int i = 0; i < 30; ++i) paced.push_back(Chunk{Bytes(10, 0x55), Millis(10)});
        paced.push_back(Chunk{ModuleLineModel::packet(hex("00aa")), Millis(10)});
        return paced;
    });
    SerialLine line(model, 128, 9600);
    EXPECT_EQ(COSRet::OK, exchange(line, 0x31, {}));
    EXPECT_EQ(hex("aa"), replyData(in));
}

TEST_F(SerialFPTransport, FailuresOfTheReply) {
    struct Case {
        const char* what;
        Bytes reply;
        COSRet expected;
    };
    Bytes badCrc = ModuleLineModel::packet(hex("0001"));
    badCrc.back() ^= 1;
    const serialemu::LinkKey k = deviceKey();
    const Case cases[] = {
        {"silence", {}, COSRet::DEV_TIMEOUT},
        {"body cut short", Bytes(badCrc.begin(), badCrc.end() - 1), COSRet::DEV_TIMEOUT},
        {"CRC mismatch", badCrc, COSRet::RECEIVE_DATA_INVALID},
        {"enciphered without a key", ModuleLineModel::packet(hex("0001"), &k), COSRet::ARGUMENTBAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes reply = c.reply;
        SerialLine line(module([reply](const ModulePacket&, size_t) { return serialemu::now(reply); }), 500);
        EXPECT_EQ(c.expected, exchange(line, 0x31, {}));
    }
    SerialLine line(module(echo));
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendOutput(line.handle, &line.ctx, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendInput(line.handle, &line.ctx, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in, nullptr));
}

TEST_F(SerialFPTransport, ResendingAfterDamagedCommands) {
    struct Case {
        const char* what;
        size_t damagedReplies;  // replies with status FF before a good one
        size_t sent;
        uint8_t status;
    };
    const Case cases[] = {
        {"good at once", 0, 1, 0x00},
        {"good at the third", 2, 3, 0x00},
        {"good at the eleventh", 10, 11, 0x00},
        {"never good: eleven sends, the last status returned", 100, 11, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t damaged = c.damagedReplies;
        auto model = module([damaged](const ModulePacket&, size_t index) {
            return serialemu::now(ModuleLineModel::packet({static_cast<uint8_t>(index < damaged ? 0xFF : 0x00)}));
        });
        SerialLine line(model);
        EXPECT_EQ(COSRet::OK, resending(line));
        EXPECT_EQ(c.status, in.status);
        EXPECT_EQ(c.sent, model->frameCount());
    }
}

TEST_F(SerialFPTransport, ResendingAfterTransferFailures) {
    CmdCryptParam crypt;
    framingtest::setLinkKey(crypt);
    serialemu::LinkKey wrong = deviceKey();
    wrong.key[0] ^= 1;
    struct Case {
        const char* what;
        size_t failures;
        bool timeOut;  // else the reply does not decipher
        COSRet expected;
        size_t sent;
    };
    const Case cases[] = {
        {"time-outs, then a reply", 4, true, COSRet::OK, 5},
        {"five time-outs", 100, true, COSRet::DEV_TIMEOUT, 5},
        {"undecipherable, then a reply", 2, false, COSRet::OK, 3},
        {"five undecipherable", 100, false, COSRet::CRYPTO_FAIL, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = module(
            [c, wrong](const ModulePacket&, size_t index) {
                const serialemu::LinkKey good = deviceKey();
                if (index >= c.failures) return serialemu::now(ModuleLineModel::packet(hex("00"), &good));
                if (c.timeOut) return Answer{};
                return serialemu::now(ModuleLineModel::packet(hex("00"), &wrong));
            },
            true);
        SerialLine line(model, 300);
        EXPECT_EQ(COSRet::OK, out.compose(0x21, nullptr, 0));
        in.resetInData();
        EXPECT_EQ(c.expected,
                  transport.sendCommand(line.handle, &line.ctx, &crypt, nullptr, nullptr, &out, &in, &parser));
        EXPECT_EQ(c.sent, model->frameCount());
    }
}

TEST_F(SerialFPTransport, WriteProceedsWhileAnotherThreadAwaitsAReply) {
    // The module stays silent on the first command and answers the second
    // (an abort), which a second thread writes while the first still waits.
    auto model = module([](const ModulePacket&, size_t index) {
        return index == 0 ? Answer{} : serialemu::now(ModuleLineModel::packet(hex("d3")));
    });
    SerialLine line(model, 5000);
    CmdSet_SModule first;
    ASSERT_EQ(COSRet::OK, first.compose(0x40, nullptr, 0));
    ASSERT_EQ(COSRet::OK, transport.sendOutput(line.handle, &line.ctx, nullptr, nullptr, nullptr, &first));
    ASSERT_TRUE(model->waitForFrames(1));

    CmdSet_SModule reply;
    reply.resetInData();
    auto waiting = std::async(std::launch::async, [&] {
        return transport.sendInput(line.handle, &line.ctx, nullptr, nullptr, nullptr, &reply);
    });
    // The reader is still waiting (no reply has come): by now it waits in
    // the serial layer's read.
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(std::chrono::milliseconds(100)));
    CmdSet_SModule abort;
    ASSERT_EQ(COSRet::OK, abort.compose(0x42, nullptr, 0));
    EXPECT_EQ(COSRet::OK, transport.sendOutput(line.handle, &line.ctx, nullptr, nullptr, nullptr, &abort));
    EXPECT_EQ(COSRet::OK, waiting.get());
    EXPECT_EQ(0xD3, reply.status);
}

}  // namespace

/*
 * Drives BaseAPIEx_SerialLockFPModule over an emulated serial line whose LockLineModel answers
 * each received package through a script. The tests send lock packages, module commands carried in
 * the same framing, and raw byte streams. They check both the bytes written and the reply the
 * transport decodes. Replies come in timed pieces, start wrong, are cut short or never come, to
 * show which COSRet each failure yields and how many bytes a rejected reply takes from the line.
 */
#include "BaseAPIEx_SerialLockFPModule.h"

#include <gtest/gtest.h>

#include "CmdSet_BinStream.h"
#include "CmdSet_LockModule.h"
#include "CmdSet_SModule.h"
#include "serial_test_support.h"

namespace {

using namespace serialtest;
using serialemu::LockLineModel;
using serialemu::LockPackage;

// The four address bytes every package here carries; on the wire they follow the two start bytes
// as ffffffff.
constexpr std::array<uint8_t, 4> kAddress = {0xFF, 0xFF, 0xFF, 0xFF};

// Wraps a script that maps each received package and its index to a reply; a null script does
// where nothing reaches the model.
std::shared_ptr<LockLineModel> lockModule(std::function<Answer(const LockPackage&, size_t)> script) {
    return std::make_shared<LockLineModel>(std::move(script));
}

class SerialLockTransport : public ::testing::Test {
protected:
    BaseAPIEx_SerialLockFPModule transport;
};

TEST_F(SerialLockTransport, CommandIsAcknowledged) {
    // The sent content is 0e 04 01, so at(1) echoes 04, which the decoder hands back as data after
    // the confirmation code it stores in cmd.
    auto model = lockModule([](const LockPackage& p, size_t) {
        // The confirmation code 00 and the command's first data byte.
        return serialemu::now(LockLineModel::package(p.address, 0x07, {0x00, p.content.at(1)}));
    });
    SerialLine line(model);
    const Bytes data = hex("0401");
    CmdSet_LockModule out;
    ASSERT_EQ(COSRet::OK,
              out.compose_package(CmdSet_LockModule::PACKAGE_COMMAND, kAddress.data(), 0x0E, data.data(), data.size()));
    CmdSet_LockModule in;
    EXPECT_EQ(COSRet::OK, transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));
    EXPECT_EQ(CmdSet_LockModule::PACKAGE_ACK, in.packageType);
    EXPECT_EQ(0x00, in.cmd);
    EXPECT_EQ(hex("04"), in.data);
    ASSERT_TRUE(model->waitForFrames(1));
    const LockPackage sent = model->frames()[0];
    EXPECT_TRUE(sent.checkOk);
    // Start bytes, address, package type 01, length 0005 (three content bytes plus two checksum
    // bytes), the content, then checksum 0019: the sum 01 + 00 + 05 + 0e + 04 + 01.
    EXPECT_EQ(hex("ef01ffffffff0100050e04010019"), sent.wire);
}

TEST_F(SerialLockTransport, ModuleCommandAndReplyArrivingInPieces) {
    auto model = lockModule([](const LockPackage& p, size_t) {
        const Bytes reply = LockLineModel::moduleReply(concat({{0x00}, p.content}));
        // The reply is split after its first start byte and again inside the header, so the
        // transport must keep reading across the pauses until the package is whole.
        return Answer{Chunk{Bytes(reply.begin(), reply.begin() + 1), Millis(0)},
                      Chunk{Bytes(reply.begin() + 1, reply.begin() + 8), Millis(20)},
                      Chunk{Bytes(reply.begin() + 8, reply.end()), Millis(20)}};
    });
    SerialLine line(model);
    CmdSet_SModule out;
    ASSERT_EQ(COSRet::OK, out.compose(0x31, nullptr, 0));
    CmdSet_SModule in;
    in.resetInData();
    EXPECT_EQ(COSRet::OK, transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));
    EXPECT_EQ(0x00, in.status);
    EXPECT_EQ(hex("31"), replyData(in));
    // The model parsed the module command as a lock package with a right checksum, so it travels
    // in lock framing.
    EXPECT_TRUE(model->frames()[0].checkOk);
}

TEST_F(SerialLockTransport, ReplyThatDoesNotStartRightIsLostAtOnce) {
    // The second start byte is 02 instead of 01.
    const Bytes wrong = hex("ef02ffffffff0700030000 0a");
    auto model = lockModule([wrong](const LockPackage&, size_t) { return serialemu::now(wrong); });
    SerialLine line(model);
    CmdSet_BinStream out;
    const Bytes stream = hex("ef01ffffffff0100030f0013");
    ASSERT_EQ(COSRet::OK, out.compose(stream.data(), stream.size()));
    CmdSet_BinStream in;
    in.resetInData();
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID,
              transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));
    // Only the two start bytes were taken from the line.
    EXPECT_EQ(Bytes(wrong.begin() + 2, wrong.end()), line.readRaw(wrong.size() - 2));
}

TEST_F(SerialLockTransport, ShortAndSilentReplies) {
    struct Case {
        const char* what;
        Bytes reply;
        COSRet expected;
    };
    // Silence and a header cut to five bytes both run into the 500 ms time-out; a whole header
    // declaring length 0 is refused at once as invalid.
    const Case cases[] = {
        {"silence", {}, COSRet::DEV_TIMEOUT},
        {"header cut short", hex("ef01ffffff"), COSRet::DEV_TIMEOUT},
        {"length 0: nothing more to read", hex("ef01ffffffff070000"), COSRet::RECEIVE_DATA_INVALID},
        {"acknowledgement", LockLineModel::package(kAddress, 0x07, hex("00")), COSRet::OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes reply = c.reply;
        SerialLine line(lockModule([reply](const LockPackage&, size_t) { return serialemu::now(reply); }), 500);
        CmdSet_LockModule out;
        ASSERT_EQ(COSRet::OK,
                  out.compose_package(CmdSet_LockModule::PACKAGE_COMMAND, kAddress.data(), 0x01, nullptr, 0));
        CmdSet_LockModule in;
        EXPECT_EQ(c.expected, transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));
    }
    // Null sets are refused before the line is touched, so this model needs no script.
    SerialLine line(lockModule(nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendOutput(line.handle, &line.ctx, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, transport.sendInput(line.handle, &line.ctx, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(SerialLockTransport, RawReplyIsHandedBackWhole) {
    const Bytes reply = LockLineModel::package(kAddress, 0x07, hex("00a1a2"));
    SerialLine line(lockModule([reply](const LockPackage&, size_t) { return serialemu::now(reply); }));
    const Bytes stream = hex("ef01ffffffff0100030f0013");
    CmdSet_BinStream out;
    ASSERT_EQ(COSRet::OK, out.compose(stream.data(), stream.size()));
    CmdSet_BinStream in;
    in.resetInData();
    EXPECT_EQ(COSRet::OK, transport.sendCommand(line.handle, &line.ctx, nullptr, nullptr, nullptr, &out, &in));
    // 2 start bytes, 4 address bytes, the type, 2 length bytes, 3 content bytes and a 2-byte
    // checksum make 14: the stream set gets the package unparsed.
    EXPECT_EQ(14u, in.inLen);
    EXPECT_EQ(reply, replyData(in));
}

}  // namespace

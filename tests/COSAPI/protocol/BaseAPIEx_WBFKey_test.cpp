#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CmdSet_PureBinStream.h"
#include "CommTime.h"
#include "DeviceIo.h"
#include "TestDevType.h"
#include "VtrnTestDevModel.h"
#include "module_road_support.h"

namespace {

using framingtest::Bytes;
using framingtest::concat;
using framingtest::hex;
using Transfer = vtrnemu::VtrnTestDevModel::Transfer;

using roadtest::CMD_CANCEL;
using roadtest::CMD_ECHO;
using roadtest::CMD_HOLD;
using roadtest::echoModule;

// The transports of these tests are their own, each set up as the case
// needs.
class WBFKeyTransport : public roadtest::TransportFixture {
protected:
    void SetUp() override {
        ASSERT_EQ(DevRet::OK, devices.registration());
        model = std::make_shared<vtrnemu::VtrnTestDevModel>(echoModule);
        devices.addDevice("module0", model);
        connectTo(devices.element("module0"));
    }
    void TearDown() override {
        TransportFixture::TearDown();
        for (DevHandle* h : others) {
            EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(h, nullptr));
        }
    }

    // A new module under a new path, for a case of a table; model points to
    // it from now on.
    DevHandle* freshModule() {
        model = std::make_shared<vtrnemu::VtrnTestDevModel>(echoModule);
        const std::string path = "module" + std::to_string(others.size() + 1);
        devices.addDevice(path, model);
        const DevEnumElement element = devices.element(path);
        DevHandle* h = nullptr;
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &h));
        if (h != nullptr) others.push_back(h);
        return h;
    }

    COSRet echo(BaseAPIEx_WBFKey& t, const Bytes& data, CmdSet_SModule& in, const CmdCryptParam* crypt = nullptr) {
        CmdSet_SModule out;
        EXPECT_EQ(COSRet::OK, out.compose(CMD_ECHO, data.empty() ? nullptr : data.data(), data.size()));
        in.resetInData();
        ProtocalParam_WBFKey param;
        return t.sendCommand(handle, &ctx, crypt, nullptr, &param, &out, &in);
    }

    std::vector<uint32_t> modes() {
        std::vector<uint32_t> m;
        for (const Transfer& t : model->transfers()) m.push_back(t.mode);
        return m;
    }

    std::vector<Bytes> written() {
        std::vector<Bytes> w;
        for (const Transfer& t : model->transfers()) {
            if (t.mode == DEV_MODE_SEND) w.push_back(t.bytes);
        }
        return w;
    }

    testdev::TestDeviceType devices;
    std::shared_ptr<vtrnemu::VtrnTestDevModel> model;
    std::vector<DevHandle*> others;
};

TEST_F(WBFKeyTransport, OneWriteAndOneReadPerCommand) {
    BaseAPIEx_WBFKey t;
    CmdSet_SModule in;
    ASSERT_EQ(COSRet::OK, echo(t, hex("01 02 03"), in));
    EXPECT_EQ(0xE1, in.status);
    EXPECT_EQ(COSRet::OK, RecvParser_SModule::receiveData2COSRet(in.status));
    EXPECT_EQ(hex("01 02 03"), Bytes(in.inData.get(), in.inData.get() + in.inLen));

    const std::vector<Transfer> transfers = model->transfers();
    ASSERT_EQ(2u, transfers.size());
    EXPECT_EQ(DEV_MODE_SEND, transfers[0].mode);
    EXPECT_EQ(vtrnemu::vtrnFrame(vtrnemu::modulePacket(hex("31 01 02 03"), false)), transfers[0].bytes);
    EXPECT_EQ(DEV_MODE_RECEIVE, transfers[1].mode);
    // The caller's time-out travels with every transfer.
    for (const Transfer& tr : transfers) {
        EXPECT_EQ(1, tr.timeoutFlag);
        EXPECT_EQ(3000u, tr.timeoutMs);
    }
}

TEST_F(WBFKeyTransport, EncipheredExchange) {
    BaseAPIEx_WBFKey t;
    framingtest::setLinkKey(t.cryptParam);
    t.activeCryptParam = &t.cryptParam;
    model->withDevice([](vtrnemu::VtrnModuleDevice& d) { d.setLinkKey(framingtest::linkKey(), framingtest::linkIv()); });

    const Bytes data(100, 0x6B);
    CmdSet_SModule in;
    ASSERT_EQ(COSRet::OK, echo(t, data, in, t.activeCryptParam));
    EXPECT_EQ(0xE1, in.status);
    EXPECT_EQ(data, Bytes(in.inData.get(), in.inData.get() + in.inLen));
    EXPECT_TRUE(model->withDevice([](vtrnemu::VtrnModuleDevice& d) { return d.received.at(0).enciphered; }));
}

// A forged plain status while the link key is in force is refused, and the
// command is not written again.
TEST_F(WBFKeyTransport, PlainReplyUnderALinkKeyIsRefused) {
    BaseAPIEx_WBFKey t;
    framingtest::setLinkKey(t.cryptParam);
    model->withDevice([](vtrnemu::VtrnModuleDevice& d) {
        d.setLinkKey(framingtest::linkKey(), framingtest::linkIv());
        d.replyInPlain = true;
    });
    CmdSet_SModule in;
    in.status = 0x77;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, echo(t, hex("01"), in, &t.cryptParam));
    EXPECT_EQ(0x77, in.status);
    EXPECT_EQ(1u, model->writes());
}

// Only a read that failed at the transfer level writes the command again, up
// to 4 writes in all.
TEST_F(WBFKeyTransport, RepeatRule) {
    const DevRet CF = DevRet::COMMUNICATE_FAIL;
    struct Case {
        const char* what;
        std::deque<DevRet> readFailures;
        COSRet expected;
        size_t writes;
    };
    const Case cases[] = {
        {"no failure", {}, COSRet::OK, 1},
        {"one failed read", {CF}, COSRet::OK, 2},
        {"three failed reads", {CF, CF, CF}, COSRet::OK, 4},
        {"four failed reads", {CF, CF, CF, CF}, COSRet::COMMUNICATE_FAIL, 4},
        {"time-out", {DevRet::TIMEOUT}, COSRet::DEV_TIMEOUT, 1},
        {"failed read, then time-out", {CF, DevRet::TIMEOUT}, COSRet::DEV_TIMEOUT, 2},
        {"busy", {DevRet::DEV_BUSY}, COSRet::DEV_BUSY, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DevHandle* h = freshModule();
        ASSERT_NE(nullptr, h);
        model->failReads(c.readFailures);

        BaseAPIEx_WBFKey t;
        CmdSet_SModule out;
        out.compose(CMD_ECHO, nullptr, 0);
        CmdSet_SModule in;
        in.resetInData();
        ProtocalParam_WBFKey param;
        EXPECT_EQ(c.expected, t.sendCommand(h, &ctx, nullptr, nullptr, &param, &out, &in));
        EXPECT_EQ(c.writes, model->writes());
    }
}

TEST_F(WBFKeyTransport, InvalidReplyOrDeviceStatusIsNotRepeated) {
    // The module holds enrolment open; the replies below are what it sends.
    BaseAPIEx_WBFKey t;
    CmdSet_SModule out;
    out.compose(CMD_HOLD, nullptr, 0);
    CmdSet_SModule in;
    in.resetInData();
    ProtocalParam_WBFKey param;

    model->queueReply(hex("56 54 52 4E C0 00 0B EF 01 FF FF 00 00 00 01 E1 00 00"));  // CRC wrong
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, t.sendCommand(handle, &ctx, nullptr, nullptr, &param, &out, &in));
    EXPECT_EQ(1u, model->writes());

    // A CRC complaint of the module is the caller's to act on.
    model->queueReply(vtrnemu::vtrnFrame(vtrnemu::modulePacket(hex("FF"), false)));
    ASSERT_EQ(COSRet::OK, t.sendCommand(handle, &ctx, nullptr, nullptr, &param, &out, &in));
    EXPECT_EQ(COSRet::COMMAND_CRC_ERROR, RecvParser_SModule::receiveData2COSRet(in.status));
    EXPECT_EQ(2u, model->writes());
}

TEST_F(WBFKeyTransport, FailedWriteEndsTheCommand) {
    BaseAPIEx_WBFKey t;
    model->failWrites({DevRet::COMMUNICATE_FAIL});
    CmdSet_SModule in;
    EXPECT_EQ(COSRet::COMMUNICATE_FAIL, echo(t, {}, in));
    EXPECT_TRUE(model->transfers().empty());

    // A codec failure sends nothing.
    CmdSet_SModule out;
    out.compose(CMD_ECHO, nullptr, 0);
    EXPECT_EQ(COSRet::ARGUMENTBAD, t.sendCommand(handle, &ctx, nullptr, nullptr, nullptr, &out, &in));
    EXPECT_TRUE(model->transfers().empty());

    t.codec.reset();
    ProtocalParam_WBFKey param;
    EXPECT_EQ(COSRet::ARGUMENTBAD, t.sendCommand(handle, &ctx, nullptr, nullptr, &param, &out, &in));
    EXPECT_EQ(COSRet::ARGUMENTBAD, t.sendOutput(handle, &ctx, nullptr, nullptr, &param, &out));
    EXPECT_EQ(COSRet::ARGUMENTBAD, t.sendInput(handle, &ctx, nullptr, nullptr, &param, &in));
}

TEST_F(WBFKeyTransport, InterruptBeforeEveryRead) {
    BaseAPIEx_WBFKey t;
    t.set_wait_interrupt_before_input(true);
    CmdSet_SModule in;
    ASSERT_EQ(COSRet::OK, echo(t, hex("05"), in));
    EXPECT_EQ((std::vector<uint32_t>{DEV_MODE_SEND, DEV_MODE_RECEIVE_INTERRUPT, DEV_MODE_RECEIVE}), modes());

    // A failed interrupt read ends the read before the bulk read.
    model->failInterrupts({DevRet::TIMEOUT});
    EXPECT_EQ(COSRet::DEV_TIMEOUT, echo(t, hex("05"), in));
    EXPECT_EQ((std::vector<uint32_t>{DEV_MODE_SEND, DEV_MODE_RECEIVE_INTERRUPT, DEV_MODE_RECEIVE, DEV_MODE_SEND}),
              modes());
}

// A read alone, as a device class drains a stale reply with a short
// time-out.
TEST_F(WBFKeyTransport, ReadAloneTimesOut) {
    BaseAPIEx_WBFKey t;
    _cosDeviceContext drain{};
    drain.timeoutFlag = 1;
    drain.timeoutMs = 32;
    CmdSet_SModule in;
    in.resetInData();
    ProtocalParam_WBFKey param;
    EXPECT_EQ(COSRet::DEV_TIMEOUT, t.sendInput(handle, &drain, nullptr, nullptr, &param, &in));
    EXPECT_EQ(0u, model->writes());
}

// An abort can be written while another thread waits for the reply of the
// command it cancels: writes and reads take separate locks.
TEST_F(WBFKeyTransport, AbortWrittenDuringABlockedRead) {
    BaseAPIEx_WBFKey t;
    _cosDeviceContext forever{};  // no time-out: the read waits for the device

    std::future<std::pair<COSRet, uint8_t>> enrol = std::async(std::launch::async, [&] {
        CmdSet_SModule out;
        out.compose(CMD_HOLD, nullptr, 0);
        CmdSet_SModule in;
        in.resetInData();
        ProtocalParam_WBFKey param;
        const COSRet r = t.sendCommand(handle, &forever, nullptr, nullptr, &param, &out, &in);
        return std::make_pair(r, in.status);
    });
    model->waitForBlockedRead();

    std::future<COSRet> abort = std::async(std::launch::async, [&] {
        CmdSet_SModule out;
        out.compose(CMD_CANCEL, nullptr, 0);
        ProtocalParam_WBFKey param;
        return t.sendOutput(handle, &forever, nullptr, nullptr, &param, &out);
    });
    if (abort.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Release the reader so that the test can end, and fail.
        model->queueReply(vtrnemu::vtrnFrame(vtrnemu::modulePacket(hex("E3"), false)));
        ADD_FAILURE() << "the abort waited for the read";
    }
    EXPECT_EQ(COSRet::OK, abort.get());
    const std::pair<COSRet, uint8_t> result = enrol.get();
    EXPECT_EQ(COSRet::OK, result.first);
    EXPECT_EQ(COSRet::DEV_OP_CANCEL, RecvParser_SModule::receiveData2COSRet(result.second));
    EXPECT_EQ(2u, model->writes());
}

TEST_F(WBFKeyTransport, PausesAfterSuccessfulTransfersOnly) {
    {
        BaseAPIEx_WBFKey t(10);
        CmdSet_SModule in;
        const uint64_t start = CommUtil_GetTickCount();
        ASSERT_EQ(COSRet::OK, echo(t, {}, in));
        EXPECT_GE(CommUtil_GetTickCount() - start, 20u);  // after the write and after the read
    }
    {
        // A pause long enough to notice if it were taken after a failure.
        BaseAPIEx_WBFKey t(30000);
        model->failWrites({DevRet::COMMUNICATE_FAIL});
        CmdSet_SModule in;
        const uint64_t start = CommUtil_GetTickCount();
        EXPECT_EQ(COSRet::COMMUNICATE_FAIL, echo(t, {}, in));
        EXPECT_LT(CommUtil_GetTickCount() - start, 15000u);
    }
    {
        BaseAPIEx_WBFKey t;
        CmdSet_SModule out;
        out.compose(CMD_ECHO, nullptr, 0);
        ProtocalParam_WBFKey param;
        param.delayMs = 25;
        const uint64_t start = CommUtil_GetTickCount();
        ASSERT_EQ(COSRet::OK, t.sendOutput(handle, &ctx, nullptr, nullptr, &param, &out));
        EXPECT_GE(CommUtil_GetTickCount() - start, 25u);
    }
}

// Cascade mode: the frame after its 7 header and length bytes goes in
// chunks of at most 53 bytes, each opened by "VTRN" C1 (more follow) or C0
// (the last) and its length.
TEST_F(WBFKeyTransport, CascadeChunksOfWrites) {
    struct Case {
        size_t body;
        std::vector<Bytes> chunks;
    };
    const Bytes head = hex("56 54 52 4E C0 AA BB");
    const Bytes b53(53, 0x35);
    const Case cases[] = {
        {0, {hex("56 54 52 4E C0 00 00")}},
        {1, {hex("56 54 52 4E C0 00 01 35")}},
        {53, {concat({hex("56 54 52 4E C0 00 35"), b53})}},
        {54, {concat({hex("56 54 52 4E C1 00 35"), b53}), hex("56 54 52 4E C0 00 01 35")}},
        {106, {concat({hex("56 54 52 4E C1 00 35"), b53}), concat({hex("56 54 52 4E C0 00 35"), b53})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        DevHandle* h = freshModule();
        ASSERT_NE(nullptr, h);

        BaseAPIEx_WBFKey t;
        t.set_cascade_communicate(true);
        const Bytes frame = concat({head, Bytes(c.body, 0x35)});
        CmdSet_PureBinStream out;
        out.compose(frame.data(), frame.size());
        ProtocalParam_WBFKey param;
        EXPECT_EQ(COSRet::OK, t.sendOutput(h, &ctx, nullptr, nullptr, &param, &out));
        EXPECT_EQ(c.chunks, written());
    }
}

TEST_F(WBFKeyTransport, CascadeFrameShorterThanItsHeaderIsRefused) {
    BaseAPIEx_WBFKey t;
    t.set_cascade_communicate(true);
    const Bytes frame = hex("56 54 52 4E C0 00");
    CmdSet_PureBinStream out;
    out.compose(frame.data(), frame.size());
    ProtocalParam_WBFKey param;
    EXPECT_EQ(COSRet::ARGUMENTBAD, t.sendOutput(handle, &ctx, nullptr, nullptr, &param, &out));
    EXPECT_EQ(0u, model->writes());
}

TEST_F(WBFKeyTransport, CascadeReplyIsPutTogether) {
    BaseAPIEx_WBFKey t;
    t.set_cascade_communicate(true);
    const Bytes ten = hex("00 01 02 03 04 05 06 07 08 09");
    model->queueReply(concat({hex("56 54 52 4E C1 00 0A"), ten}));
    // The length fields of the chunks are not needed.
    model->queueReply(hex("56 54 52 4E C0 00 77 0A 0B 0C"));
    CmdSet_PureBinStream in;
    in.resetInData();
    ProtocalParam_WBFKey param;
    ASSERT_EQ(COSRet::OK, t.sendInput(handle, &ctx, nullptr, nullptr, &param, &in));
    EXPECT_EQ(concat({hex("56 54 52 4E C0 00 0D"), ten, hex("0A 0B 0C")}),
              Bytes(in.inData.get(), in.inData.get() + in.inLen));
}

TEST_F(WBFKeyTransport, CascadeReplyChecks) {
    struct Case {
        const char* what;
        std::vector<Bytes> chunks;
        COSRet expected;
    };
    const Bytes big(60000, 0x42);
    const Case cases[] = {
        {"unknown header", {hex("56 54 52 4E C2 00 01 00")}, COSRet::RECEIVE_DATA_INVALID},
        {"chunk shorter than its header", {hex("56 54 52 4E C0 00")}, COSRet::RECEIVE_DATA_INVALID},
        {"empty chunk", {Bytes{}}, COSRet::ARGUMENTBAD},
        // 40000 + 40000 bytes fit the buffer but not a 16-bit length.
        {"payload over 16 bits",
         {concat({hex("56 54 52 4E C1 9C 40"), Bytes(40000, 1)}), concat({hex("56 54 52 4E C0 9C 40"), Bytes(40000, 2)})},
         COSRet::RECEIVE_DATA_INVALID},
        {"reply over the buffer",
         {concat({hex("56 54 52 4E C1 00 00"), big}), concat({hex("56 54 52 4E C1 00 00"), big}),
          hex("56 54 52 4E C0 00 00")},
         COSRet::BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BaseAPIEx_WBFKey t;
        t.set_cascade_communicate(true);
        for (const Bytes& chunk : c.chunks) model->queueReply(chunk);
        // What follows the reply must not be taken for a part of it.
        model->queueReply(hex("56 54 52 4E C0 00 01 99"));
        CmdSet_PureBinStream in;
        in.resetInData();
        ProtocalParam_WBFKey param;
        EXPECT_EQ(c.expected, t.sendInput(handle, &ctx, nullptr, nullptr, &param, &in));
        // The reply over the buffer is read to its last chunk.
        if (c.expected == COSRet::BUFFER_TOO_SMALL) {
            in.resetInData();
            ASSERT_EQ(COSRet::OK, t.sendInput(handle, &ctx, nullptr, nullptr, &param, &in));
            EXPECT_EQ(hex("56 54 52 4E C0 00 01 99"), Bytes(in.inData.get(), in.inData.get() + in.inLen));
        }
        // Leave nothing queued for the next case.
        _cosDeviceContext drain{};
        drain.timeoutFlag = 1;
        drain.timeoutMs = 1;
        BaseAPIEx_WBFKey plain;
        while (plain.sendInput(handle, &drain, nullptr, nullptr, &param, &in) != COSRet::DEV_TIMEOUT) {
        }
    }
}

// A device that keeps sending "more follows" chunks cannot hold the reader:
// once the first chunk is in, the rest must come within the context's
// time-out; without one, a reply of more chunks than the buffer has room for
// bytes cannot fit.
TEST_F(WBFKeyTransport, CascadeReplyOfEndlessChunksEnds) {
    const Bytes first = hex("56 54 52 4E C1 00 01 2A");
    const Bytes empty = hex("56 54 52 4E C1 00 00");
    const Bytes last = hex("56 54 52 4E C0 00 01 2B");
    const size_t room = BaseAPIEx_WBFKey::TRANSFER_BUFFER_SIZE - 7;
    struct Case {
        const char* what;
        uint64_t timeoutMs;  // 0: the context sets none
        size_t emptyChunks;
        COSRet expected;
        size_t mostReads;
    };
    const Case cases[] = {
        {"time-out", 20, 200000, COSRet::DEV_TIMEOUT, 199000},
        {"room", 0, room, COSRet::BUFFER_TOO_SMALL, room + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DevHandle* h = freshModule();
        ASSERT_NE(h, nullptr);
        model->queueReply(first);
        for (size_t i = 0; i < c.emptyChunks; ++i) model->queueReply(empty);
        model->queueReply(last);
        BaseAPIEx_WBFKey t;
        t.set_cascade_communicate(true);
        _cosDeviceContext timed{};
        timed.timeoutFlag = c.timeoutMs != 0 ? 1 : 0;
        timed.timeoutMs = c.timeoutMs;
        CmdSet_PureBinStream in;
        in.resetInData();
        ProtocalParam_WBFKey param;
        EXPECT_EQ(c.expected, t.sendInput(h, &timed, nullptr, nullptr, &param, &in));
        EXPECT_LE(model->transfers().size(), c.mostReads);
    }
}

// A bridged smart key: module commands cut into chunks on the way out, the
// chunked reply put together on the way back.
TEST_F(WBFKeyTransport, CascadeRoundTrip) {
    BaseAPIEx_WBFKey t;
    t.set_cascade_communicate(true);
    model->withDevice([](vtrnemu::VtrnModuleDevice& d) { d.cascade = true; });
    Bytes data(150);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    CmdSet_SModule in;
    ASSERT_EQ(COSRet::OK, echo(t, data, in));
    EXPECT_EQ(0xE1, in.status);
    EXPECT_EQ(data, Bytes(in.inData.get(), in.inData.get() + in.inLen));
    EXPECT_EQ(0u, model->withDevice([](vtrnemu::VtrnModuleDevice& d) { return d.badFrames; }));
    // 151 payload bytes make a packet of 161: chunks of 53, 53, 53 and 2.
    EXPECT_EQ(4u, model->writes());
}

}  // namespace

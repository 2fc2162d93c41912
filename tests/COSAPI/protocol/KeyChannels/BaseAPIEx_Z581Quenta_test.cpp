/*
 * Tests BaseAPIEx_Z581Quenta against a scripted key model, opened through the DeviceIo dispatcher.
 * Each command is written once as an 8192-byte frame carrying the record's session id and a
 * two-byte type. Replies are read back in 16384-byte reads. Handlers queued ahead of the real
 * answer stand in for a busy key, bytes that are no frame, late answers from other sessions,
 * damaged frames and key failures. The tests check which of these are read past, which end the
 * command, and the read-count and time limits. They also check size limits applied before writing,
 * and that tracing frames writes no apdu.log file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "BaseAPIEx_Z581Quenta.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_UKeyEx.h"
#include "DeviceIo.h"
#include "KeyChannelModels.h"
#include "ProtocalParam_Z581QuentaCustom.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using framingtest::hex;
using framingtest::replyData;
using keychannel::QuentaKeyModel;
using keychannel::QuentaRequest;
using keychannel::quentaReply;

// A reply frame on the request's own session, with status 4 and no data. The transport reads again
// after it.
Bytes busy(const QuentaRequest& request) { return quentaReply(request.session, 4, {}); }

// The customer's key registered as the user device type 0x72 and opened
// through the DeviceIo dispatcher. It answers an APDU with its data reversed
// and 90 00.
class Z581QuentaTransport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DevRet::OK, channel.registration());
        ASSERT_EQ(DevRet::OK, channel.open("quenta0", model));
        handle = channel.handle();
    }

    // Without an explicit record, the fixture's own record is used.
    COSRet sendApdu(const Bytes& data, CmdSet_UKeyEx& reply, ProtocalParam_Z581Quenta* record = nullptr) {
        CmdSet_UKeyEx command;
        EXPECT_EQ(COSRet::OK, command.compose(0x80, 0x10, 0x00, 0x00, data.data(), data.size()));
        EXPECT_EQ(COSRet::OK, reply.resetInData());
        return quenta.sendCommand(handle, nullptr, nullptr, nullptr, record != nullptr ? record : &param, &command,
                                  &reply);
    }

    keychannel::OpenChannel channel{keychannel::CUSTOMER_KEY_DEVICE_TYPE};
    // Reverses every byte the key received and appends 90 00, with status 0.
    std::shared_ptr<QuentaKeyModel> model = std::make_shared<QuentaKeyModel>([](const QuentaRequest& request) {
        Bytes data(request.data.rbegin(), request.data.rend());
        data.push_back(0x90);
        data.push_back(0x00);
        return quentaReply(request.session, 0, data);
    });
    DevHandle* handle = nullptr;
    BaseAPIEx_Z581Quenta quenta;
    ProtocalParam_Z581Quenta param;
};

TEST_F(Z581QuentaTransport, OneCommandOneBlockOneRead) {
    CmdSet_UKeyEx reply;
    ASSERT_EQ(COSRet::OK, sendApdu(hex("01 02"), reply));
    EXPECT_EQ(0x9000, reply.sw);
    // The APDU sent is 80 10 00 00 00 00 02 01 02: the header, a three-byte Lc, then the data.
    // Reversed, that gives this data. The 90 00 the key appended becomes sw.
    EXPECT_EQ(hex("02 01 02 00 00 00 00 10 80"), replyData(reply));

    const auto requests = model->requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(8192u, requests[0].frameSize);
    EXPECT_EQ(param.sessionId, requests[0].session);
    EXPECT_EQ(0x70, requests[0].type[0]);
    EXPECT_EQ(0x04, requests[0].type[1]);
    // A single read of 16384 bytes, twice the 8192-byte frame that was written.
    EXPECT_EQ(std::vector<size_t>{16384}, model->reads());
    EXPECT_EQ(0u, model->badFrames());
}

// The custom record changes the command type's second byte from 04 to 05. For a stream, the
// appended 90 00 stays in the reply data.
TEST_F(Z581QuentaTransport, TheIndexFileWriteCarriesItsCommandType) {
    ProtocalParam_Z581QuentaCustom indexFile;
    const Bytes record = hex("9F FF 02 00");
    CmdSet_BinStream command;
    ASSERT_EQ(COSRet::OK, command.compose(record.data(), record.size()));
    CmdSet_BinStream reply;
    ASSERT_EQ(COSRet::OK, reply.resetInData());
    ASSERT_EQ(COSRet::OK, quenta.sendCommand(handle, nullptr, nullptr, nullptr, &indexFile, &command, &reply));
    EXPECT_EQ(hex("00 02 FF 9F 90 00"), replyData(reply));
    ASSERT_EQ(1u, model->requests().size());
    EXPECT_EQ(0x05, model->requests()[0].type[1]);
    EXPECT_EQ(indexFile.sessionId, model->requests()[0].session);
}

TEST_F(Z581QuentaTransport, ABusyKeyIsAskedAgain) {
    model->queueBefore(busy);
    CmdSet_UKeyEx reply;
    ASSERT_EQ(COSRet::OK, sendApdu(hex("AA"), reply));
    // 80 10 00 00 00 00 01 AA reversed.
    EXPECT_EQ(hex("AA 01 00 00 00 00 10 80"), replyData(reply));
    EXPECT_EQ(2u, model->reads().size());
    EXPECT_EQ(1u, model->requests().size());  // read again, not written again
}

// Each of the three replies that are not frames prints one "invalid response" line to stdout and
// is read past. The fourth read gets the real answer.
TEST_F(Z581QuentaTransport, RepliesThatAreNoFramesAreReportedAndReadPast) {
    model->queueBefore([](const QuentaRequest&) { return hex("47 41 52 42 41 47 45 2d 42 59 54 45 53 21"); });
    model->queueBefore([](const QuentaRequest&) { return hex("00 01"); });
    model->queueBefore([](const QuentaRequest&) { return hex("45 46 41"); });
    testing::internal::CaptureStdout();
    CmdSet_UKeyEx reply;
    const COSRet r = sendApdu(hex("AA"), reply);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(COSRet::OK, r);
    EXPECT_EQ(
        "invalid response: 474152424147452d42595445\n"
        "invalid response: 0001\n"
        "invalid response: 454641\n",
        printed);
    EXPECT_EQ(4u, model->reads().size());
}

// A reply that carries another session id is a late answer to an earlier
// command: read past, whatever it says, and the command's own awaited,
// within the same count of reads. APDU and stream replies alike.
TEST_F(Z581QuentaTransport, RepliesToAnotherSessionAreReadPast) {
    // The session is XOR-ed with the nonzero 0x8001, so the late reply's session always differs
    // from the request's.
    const auto late = [](uint16_t status) {
        return [status](const QuentaRequest& request) {
            return quentaReply(static_cast<uint16_t>(request.session ^ 0x8001), status, hex("55 90 00"));
        };
    };
    for (bool stream : {false, true}) {
        SCOPED_TRACE(stream ? "stream" : "APDU");
        const size_t readsBefore = model->reads().size();
        const size_t writesBefore = model->requests().size();
        model->queueBefore(late(0));
        model->queueBefore(late(4));  // busy, but not this command's
        model->queueBefore(late(1));  // a failure, but not this command's
        if (stream) {
            CmdSet_BinStream command;
            const Bytes bytes = hex("AA BB");
            ASSERT_EQ(COSRet::OK, command.compose(bytes.data(), bytes.size()));
            CmdSet_BinStream reply;
            ASSERT_EQ(COSRet::OK, reply.resetInData());
            ASSERT_EQ(COSRet::OK, quenta.sendCommand(handle, nullptr, nullptr, nullptr, &param, &command, &reply));
            EXPECT_EQ(hex("BB AA 90 00"), replyData(reply));
        } else {
            CmdSet_UKeyEx reply;
            ASSERT_EQ(COSRet::OK, sendApdu(hex("AA"), reply));
            EXPECT_EQ(0x9000, reply.sw);
            EXPECT_EQ(hex("AA 01 00 00 00 00 10 80"), replyData(reply));
        }
        // Three late replies plus the command's own answer make four reads.
        EXPECT_EQ(readsBefore + 4, model->reads().size());
        EXPECT_EQ(writesBefore + 1, model->requests().size());  // read again, not written again
    }

    // Late answers to the last read: the command's own never came.
    quenta.maxReads = 6;
    for (int i = 0; i < 10; ++i) model->queueBefore(late(0));
    const size_t readsBefore = model->reads().size();
    CmdSet_UKeyEx reply;
    EXPECT_EQ(COSRet::DEV_TIMEOUT, sendApdu(hex("AA"), reply));
    EXPECT_EQ(readsBefore + 6, model->reads().size());
}

TEST_F(Z581QuentaTransport, BusyToTheLastReadEndsInATimeOut) {
    quenta.maxReads = 6;
    for (int i = 0; i < 10; ++i) model->queueBefore(busy);
    CmdSet_UKeyEx reply;
    EXPECT_EQ(COSRet::DEV_TIMEOUT, sendApdu(hex("AA"), reply));
    EXPECT_EQ(6u, model->reads().size());
    // No reply was taken, so the status word keeps its reset value.
    EXPECT_EQ(0x0000, reply.sw);
}

TEST_F(Z581QuentaTransport, BusyPastTheTimeLimitEndsInATimeOut) {
    // The pauses grow 1, 2, 3 ... ms: 40 ms pass within about nine reads,
    // far fewer than the hundred the count allows.
    quenta.replyTimeoutMs = 40;
    for (int i = 0; i < 100; ++i) model->queueBefore(busy);
    CmdSet_UKeyEx reply;
    EXPECT_EQ(COSRet::DEV_TIMEOUT, sendApdu(hex("AA"), reply));
    const size_t reads = model->reads().size();
    EXPECT_GE(reads, 2u);
    EXPECT_LT(reads, 100u);
}

TEST_F(Z581QuentaTransport, FailuresThatEndTheCommandAtOnce) {
    CmdSet_UKeyEx reply;
    // A damaged reply is not read again.
    model->queueBefore([](const QuentaRequest& request) {
        // Flipping a bit in byte 13 damages the frame. The command then fails with
        // DEV_CHECKDATA_FAIL after a single read.
        Bytes frame = quentaReply(request.session, 0, hex("01 90 00"));
        frame[13] ^= 0x80;
        return frame;
    });
    EXPECT_EQ(COSRet::DEV_CHECKDATA_FAIL, sendApdu(hex("AA"), reply));
    EXPECT_EQ(1u, model->reads().size());

    // The key's own failures.
    model->queueBefore([](const QuentaRequest& request) { return quentaReply(request.session, 1, {}); });
    EXPECT_EQ(COSRet::COMMAND_INVALID, sendApdu(hex("AA"), reply));

    // DeviceIo failures, converted: no read after a failed write.
    model->failNextWrite(DevRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, sendApdu(hex("AA"), reply));
    // Still two reads: the damaged reply and the status-1 reply. The failed write led to no read.
    EXPECT_EQ(2u, model->reads().size());
    model->failNextRead(DevRet::TIMEOUT);
    EXPECT_EQ(COSRet::DEV_TIMEOUT, sendApdu(hex("AA"), reply));
}

TEST_F(Z581QuentaTransport, WhatIsRefusedBeforeAnythingIsWritten) {
    // The APDU is 7 bytes of header and three-byte Lc plus its data. Its limit is 8180 bytes,
    // which is 12 bytes short of the 8192-byte frame.
    const Bytes data(8181 - 7, 0x22);  // an APDU of 8181 bytes: one too many
    CmdSet_UKeyEx reply;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, sendApdu(data, reply));
    EXPECT_EQ(COSRet::ARGUMENTBAD,
              quenta.sendCommand(handle, nullptr, nullptr, nullptr, nullptr, &reply, &reply));
    EXPECT_TRUE(model->requests().empty());
    EXPECT_EQ(0u, model->badFrames());

    // 8180 bytes fill the block exactly.
    const Bytes fits(8180 - 7, 0x22);
    EXPECT_EQ(COSRet::OK, sendApdu(fits, reply));
    ASSERT_EQ(1u, model->requests().size());
    EXPECT_EQ(8192u, model->requests()[0].frameSize);
    EXPECT_EQ(8180u, model->requests()[0].data.size());

    // This transport supports only a whole command. A separate send or a separate receive is
    // refused.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, quenta.sendOutput(handle, nullptr, nullptr, nullptr, &param, &reply));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, quenta.sendInput(handle, nullptr, nullptr, nullptr, &param, &reply));
}

// Frames carry PINs and keys: tracing one writes no file where the process
// runs, even for the index-file write that once flushed a log there.
TEST(Z581QuentaFrameTrace, LeavesNoFileBehind) {
    // The absence of apdu.log is checked only when the file did not already exist. That way, a
    // file left in place by something else cannot fail the test.
    const bool existed = std::filesystem::exists("apdu.log");
    // 15 head bytes + 8177 zeros = 8192 bytes, the size of a real frame, with the index-file type
    // 70 05.
    const Bytes frame = framingtest::concat({hex("53 41 46 45 12 34 70 05 00 03 00 00 9F FF 02"), Bytes(8177, 0)});
    BaseAPIEx_Z581Quenta::recordLog(frame.data(), frame.size());
    // A short length and a null, empty buffer are traced as well.
    BaseAPIEx_Z581Quenta::recordLog(frame.data(), 5);
    BaseAPIEx_Z581Quenta::recordLog(nullptr, 0);
    if (!existed) {
        EXPECT_FALSE(std::filesystem::exists("apdu.log"));
    }
}

}  // namespace

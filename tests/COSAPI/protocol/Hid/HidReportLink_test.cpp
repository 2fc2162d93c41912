// What the HID transports hand to DeviceIo for each report, seen by a device
// behind the in-process test device type: the transfer mode, the report
// size, and the time-out each transport chooses.
#include "HidReportLink.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "BaseAPIEx_HIDEWallet.h"
#include "BaseAPIEx_HIDKey.h"
#include "CmdSet_BinStream.h"
#include "DeviceIo.h"
#include "TestDevType.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Answers reads from a queue of reports and records every transfer.
class ScriptedReports : public testdev::DeviceModel {
public:
    // One record per transfer. The timeout fields come from the device context, or are zero when
    // there is none. The size is the request length for a send and the reply capacity for a read.
    struct Seen {
        uint32_t mode;
        uint8_t timeoutFlag;
        uint64_t timeoutMs;
        size_t size;
    };

    // Records every transfer under the lock before it answers. A send always succeeds. A read
    // takes the next queued report. An empty queue answers TIMEOUT, so a transport that reads more
    // reports than the test queued fails the test.
    DevRet exchange(const testdev::Exchange& exchange, Bytes& reply) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const _deviceContext* ctx = exchange.context;
        seen.push_back({exchange.mode, ctx != nullptr ? ctx->timeoutFlag : uint8_t{0},
                        ctx != nullptr ? ctx->timeoutMs : 0,
                        exchange.mode == DEV_MODE_SEND ? exchange.request.size() : exchange.replyCapacity});
        if (exchange.mode == DEV_MODE_SEND) return DevRet::OK;
        if (replies.empty()) return DevRet::TIMEOUT;
        reply = replies.front();
        replies.pop_front();
        return DevRet::OK;
    }

    // Serialises exchange calls. The tests read seen only after their calls have returned.
    std::mutex m_mutex;
    std::vector<Seen> seen;
    std::deque<Bytes> replies;
};

// A 64-byte report: the given head bytes, then zeros up to the report size.
Bytes report(std::initializer_list<uint8_t> head) {
    Bytes r(64, 0);
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

class ReportLinkOnTestDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DevRet::OK, devices.registration());
        devices.addDevice("key0", model);
        const DevEnumElement element = devices.element("key0");
        ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        // One reply of two bytes and its trailing report, twice.
        for (int i = 0; i < 2; ++i) {
            // Each sendCommand uses one reply report and one trailing report, so these two pairs
            // cover the two commands in each test.
            model->replies.push_back(report({'V', 'T', 'R', 'N', 0xC0, 0x00, 0x02, 0x90, 0x00}));
            model->replies.push_back(report({'V', 'T', 'R', 'N'}));
        }
    }
    void TearDown() override {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }

    testdev::TestDeviceType devices;
    std::shared_ptr<ScriptedReports> model = std::make_shared<ScriptedReports>();
    DevHandle* handle = nullptr;
};

// The first command has no caller context, so the record's 900 ms applies. The second command has
// a caller context with timeoutFlag 1 and 50 ms, and that context wins. Every report is 64 bytes,
// and the flag reaches the device as 1 both times.
TEST_F(ReportLinkOnTestDevice, KeyTransfersTakeTheCallersTimeOutOrElseTheRecords) {
    BaseAPIEx_HIDKey key;
    ProtocalParam_HIDKey param;
    param.timeoutMs = 900;
    const Bytes data(3, 1);
    CmdSet_BinStream out;
    ASSERT_EQ(COSRet::OK, out.compose(data.data(), data.size()));
    CmdSet_BinStream in;
    ASSERT_EQ(COSRet::OK, in.resetInData());

    ASSERT_EQ(COSRet::OK, key.sendCommand(handle, nullptr, nullptr, nullptr, &param, &out, &in));
    _cosDeviceContext caller{};
    caller.timeoutFlag = 1;
    caller.timeoutMs = 50;
    ASSERT_EQ(COSRet::OK, key.sendCommand(handle, &caller, nullptr, nullptr, &param, &out, &in));

    // 2 commands × (1 send + 2 receives) = 6 transfers, in send, receive, receive order.
    ASSERT_EQ(6u, model->seen.size());  // write, reply, trailing report; twice
    const uint32_t modes[] = {DEV_MODE_SEND, DEV_MODE_RECEIVE, DEV_MODE_RECEIVE};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(modes[i % 3], model->seen[i].mode) << i;
        EXPECT_EQ(64u, model->seen[i].size) << i;
        EXPECT_EQ(1, model->seen[i].timeoutFlag) << i;
        // Transfers 0 to 2 belong to the first command, which used 900 ms. Transfers 3 to 5 belong
        // to the second, which used the caller's 50 ms.
        EXPECT_EQ(i < 3 ? 900u : 50u, model->seen[i].timeoutMs) << i;
    }
}

// Unlike the key transport, the e-wallet ignores the caller's 50 ms. All six transfers, with and
// without a caller context, carry the record's 700 ms.
TEST_F(ReportLinkOnTestDevice, EWalletTransfersAlwaysTakeTheRecordsTimeOut) {
    BaseAPIEx_HIDEWallet wallet;
    ProtocalParam_HIDEWallet param;
    param.timeoutMs = 700;
    const Bytes data(3, 1);
    CmdSet_BinStream out;
    ASSERT_EQ(COSRet::OK, out.compose(data.data(), data.size()));
    CmdSet_BinStream in;
    ASSERT_EQ(COSRet::OK, in.resetInData());
    _cosDeviceContext caller{};
    caller.timeoutFlag = 1;
    caller.timeoutMs = 50;
    ASSERT_EQ(COSRet::OK, wallet.sendCommand(handle, &caller, nullptr, nullptr, &param, &out, &in));
    ASSERT_EQ(COSRet::OK, wallet.sendCommand(handle, nullptr, nullptr, nullptr, &param, &out, &in));
    ASSERT_EQ(6u, model->seen.size());
    for (const ScriptedReports::Seen& s : model->seen) {
        EXPECT_EQ(1, s.timeoutFlag);
        EXPECT_EQ(700u, s.timeoutMs);
    }
}

// A 7-byte report holds only the 4-byte prefix and the header, with no room for payload. So both
// write and read are refused with ARGUMENTBAD. A frame one byte over MAX_FRAME is refused with
// DATA_LEN_ERROR. None of these refused calls reaches the device.
TEST_F(ReportLinkOnTestDevice, ReportLayoutsThatLeaveNoRoomAreRefused) {
    const std::vector<uint8_t> prefix{'V', 'T', 'R', 'N'};
    HidReportLink::Layout layout;
    layout.outPrefix = &prefix;
    layout.inPrefix = &prefix;
    layout.reportSize = 7;  // prefix and header only
    const _deviceContext ctx{};
    const Bytes frame(4, 0);
    EXPECT_EQ(COSRet::ARGUMENTBAD, HidReportLink::write(handle, ctx, layout, frame.data(), frame.size()));
    Bytes out(16);
    size_t n = out.size();
    EXPECT_EQ(COSRet::ARGUMENTBAD, HidReportLink::read(handle, ctx, layout, out.data(), &n));
    layout.reportSize = 64;
    const Bytes huge(HidReportLink::MAX_FRAME + 1, 0);
    EXPECT_EQ(COSRet::DATA_LEN_ERROR, HidReportLink::write(handle, ctx, layout, huge.data(), huge.size()));
    EXPECT_TRUE(model->seen.empty());

    // A reply longer than the caller's buffer: its length and BUFFER_TOO_SMALL.
    n = 1;
    // The first queued reply announces 2 bytes, but the caller allows 1. The read writes the
    // needed length, 2, back into n and returns BUFFER_TOO_SMALL.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, HidReportLink::read(handle, ctx, layout, out.data(), &n));
    EXPECT_EQ(2u, n);
}

}  // namespace

// The module as a USB device model, against a link that records what the
// bus is asked to do.
#include "FpEmuConstants.h"
#include "FpModuleUsbModel.h"
#include "HostSide.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace fpemu;
using hostside::Bytes;
using hostside::hex;

namespace {

// Not an EmulatedDevice, so the model's stalls and failed reads record nothing here, and its
// restarts skip the wait for unread replies. Each call is stored under a mutex because scheduled
// actions arrive from the model's scheduler thread.
class RecordingLink : public usbemu::UsbDeviceLink {
public:
    struct Call {
        std::string what;  // "in", "clear", "replug"
        uint8_t endpoint = 0;
        Bytes data;
        usbemu::DeviceSpec spec;
        int delayMs = 0;
    };
    void queueIn(uint8_t endpoint, std::vector<uint8_t> data) override {
        add({"in", endpoint, std::move(data), {}, 0});
    }
    void clearIn(uint8_t endpoint) override { add({"clear", endpoint, {}, {}, 0}); }
    void replug(const usbemu::DeviceSpec& spec, int delayMs) override { add({"replug", 0, {}, spec, delayMs}); }

    // Waits up to ten seconds for at least n calls in total; actions that go through the scheduler
    // need it.
    bool waitFor(size_t n) {
        std::unique_lock<std::mutex> hold(m);
        return cv.wait_for(hold, std::chrono::seconds(10), [&] { return calls.size() >= n; });
    }
    std::vector<Call> take() {
        std::lock_guard<std::mutex> hold(m);
        auto out = std::move(calls);
        // The clear after the move leaves calls empty for the next take.
        calls.clear();
        return out;
    }

private:
    void add(Call c) {
        std::lock_guard<std::mutex> hold(m);
        calls.push_back(std::move(c));
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<Call> calls;
};

FpModuleConfig config(int cosType = 194) {
    FpModuleConfig cfg;
    cfg.cosType = cosType;
    cfg.toLoaderForms = ToLoaderForms::Both;
    // 150 is the replug delay checked in the loader test.
    cfg.reenumerateDelayMs = 150;
    return cfg;
}

TEST(FpModuleUsbModel, DescriptorsFollowFamilyAndMode) {
    FpModuleUsbModel m194(std::make_shared<FpModule>(config(194)));
    auto spec = m194.deviceSpec();
    EXPECT_EQ(spec.vendorId, 0x7c1e);
    EXPECT_EQ(spec.productId, 0x1055);
    ASSERT_EQ(spec.interfaces.size(), 1u);
    EXPECT_EQ(spec.interfaces[0].interfaceClass, 0xFF);
    ASSERT_EQ(spec.interfaces[0].endpoints.size(), 2u);
    EXPECT_EQ(spec.interfaces[0].endpoints[0].address, 0x02);
    EXPECT_EQ(spec.interfaces[0].endpoints[1].address, 0x81);

    FpModuleUsbModel m225(std::make_shared<FpModule>(config(225)));
    spec = m225.deviceSpec();
    // Family 225 adds the interrupt endpoint 0x83 as the third.
    ASSERT_EQ(spec.interfaces[0].endpoints.size(), 3u);
    EXPECT_EQ(spec.interfaces[0].endpoints[2].address, 0x83);
    EXPECT_EQ(spec.interfaces[0].endpoints[2].type, usbemu::EndpointType::Interrupt);
}

TEST(FpModuleUsbModel, RepliesGoToTheBulkPipe) {
    FpModuleUsbModel model(std::make_shared<FpModule>(config()));
    RecordingLink link;
    model.attached(link);
    // There is no delay, so the reply is queued inline and take() needs no wait.
    model.onOut(0x02, hostside::moduleFrame(0xB7));
    model.onOut(0x01, hostside::moduleFrame(0xB7));  // not the module's OUT endpoint
    auto calls = link.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "in");
    EXPECT_EQ(calls[0].endpoint, 0x81);
    EXPECT_EQ(calls[0].data, hostside::moduleFrame(0x00, hex("08")));
}

TEST(FpModuleUsbModel, InterruptNoticeFollowsEachReplyOnTheFamiliesThatWaitForIt) {
    FpModuleUsbModel model(std::make_shared<FpModule>(config(225)));
    RecordingLink link;
    model.attached(link);
    model.onOut(0x02, hostside::moduleFrame(0xB7));
    auto calls = link.take();
    ASSERT_EQ(calls.size(), 2u);
    // The reply comes first, then its notice.
    EXPECT_EQ(calls[0].endpoint, 0x81);
    EXPECT_EQ(calls[1].endpoint, 0x83);
}

TEST(FpModuleUsbModel, LoaderSwitchAndEraseReplugWithNewDescriptors) {
    FpModuleUsbModel model(std::make_shared<FpModule>(config()));
    RecordingLink link;
    model.attached(link);
    model.onOut(0x02, hostside::moduleFrame(0xFD, Bytes(kToLoaderGuardV2.begin(), kToLoaderGuardV2.end())));
    ASSERT_TRUE(link.waitFor(1));  // restarts go out through the scheduler
    auto calls = link.take();
    ASSERT_EQ(calls.size(), 1u);  // no answer, straight to the restart
    EXPECT_EQ(calls[0].what, "replug");
    EXPECT_EQ(calls[0].delayMs, 150);
    // The descriptors are those of the mode the module has just entered.
    EXPECT_EQ(calls[0].spec.product, "VT209 Fingerprint Module Loader");

    // Attaching again with the same link stands for the bus after the restart.
    model.attached(link);
    model.onOut(0x02, hostside::apduFrame(hex("00 4F 00 00")));
    // Both calls go out through the scheduler, because the answer travels with a restart.
    ASSERT_TRUE(link.waitFor(2));
    calls = link.take();
    ASSERT_EQ(calls.size(), 2u);  // the answer first, then the restart
    EXPECT_EQ(calls[0].what, "in");
    EXPECT_EQ(calls[1].what, "replug");
    // The restart after this command shows other ids, 0x1c7a and 0x1000.
    EXPECT_EQ(calls[1].spec.vendorId, 0x1c7a);
    EXPECT_EQ(calls[1].spec.productId, 0x1000);
}

TEST(FpModuleUsbModel, DelayedRepliesKeepTheirOrder) {
    FpModuleConfig cfg = config();
    // The reply delay sends every action through the scheduler, and the three replies must still
    // come out in the order they were written.
    cfg.replyDelayMs = 30;
    FpModuleUsbModel model(std::make_shared<FpModule>(cfg));
    RecordingLink link;
    model.attached(link);
    model.onOut(0x02, hostside::moduleFrame(0xB7));
    model.onOut(0x02, hostside::moduleFrame(0xA9));
    model.onOut(0x02, hostside::moduleFrame(0x99));
    ASSERT_TRUE(link.waitFor(3));
    auto calls = link.take();
    // The replies are told apart by content: data 08, eleven data bytes, and the not-supported
    // status.
    EXPECT_EQ(hostside::readModuleReply(calls[0].data)->data, hex("08"));
    EXPECT_EQ(hostside::readModuleReply(calls[1].data)->data.size(), 11u);
    EXPECT_EQ(hostside::readModuleReply(calls[2].data)->status, status::kNotSupported);
}

TEST(FpModuleUsbModel, ResetUnplugAndStaleBytes) {
    auto module = std::make_shared<FpModule>(config());
    FpModuleUsbModel model(module);
    RecordingLink link;
    model.attached(link);

    model.onReset();
    auto calls = link.take();
    // One clear for each IN pipe, bulk IN first.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "clear");

    model.queueStale(hex("01 02"));
    model.unplug(-1);
    calls = link.take();
    // Family 194 has no interrupt endpoint, so queueStale adds no notice: the two calls are the
    // stale bytes and the replug.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].data, hex("01 02"));
    EXPECT_EQ(calls[1].what, "replug");
    // -1 reaches the link unchanged.
    EXPECT_EQ(calls[1].delayMs, -1);

    module->armFault({FaultKind::Stall});
    model.onOut(0x02, hostside::moduleFrame(0xB7));
    // The stall needs an EmulatedDevice link, so nothing reaches this one, and no reply is queued
    // either.
    EXPECT_TRUE(link.take().empty());
}

}  // namespace

// The idle monitor, a second thread on a connection, and waits that end when
// the device leaves.
#include <cerrno>
#include <functional>

#include "UsbWbfFixture.h"

namespace usbwbf_test {
namespace {

class UsbWbfThreads : public UsbWbfTest {
protected:
    void SetUp() override {
        device = &addModule();
        handle = connect(*device);
        ASSERT_NE(nullptr, handle);
    }

    // Sub-command 8: start the idle monitor, with an idle time or without.
    DevRet startMonitor(const uint64_t* idleMs) {
        _deviceContext context = contextOf(DEV_MODE_SEND);
        context.subCommand = USBWBF_SUBCMD_IDLE_MONITOR;
        context.parameter = const_cast<uint64_t*>(idleMs);
        return DeviceIo_SendCmd_Ex(handle, &context, nullptr, 0, nullptr, nullptr);
    }

    EmulatedDevice* device = nullptr;
    DevHandle* handle = nullptr;
};

TEST_F(UsbWbfThreads, IdleMonitorClosesTheHandleAndTheNextCommandReopensIt) {
    ASSERT_EQ(DevRet::OK, startMonitor(nullptr));
    EXPECT_TRUE(connectionOf(handle).monitorRunning());
    EXPECT_EQ(USBWBF_DEFAULT_IDLE_MS, connectionOf(handle).idleTime());
    // A second start changes nothing: the first idle time stays.
    const uint64_t longer = 5000;
    ASSERT_EQ(DevRet::OK, startMonitor(&longer));
    EXPECT_EQ(USBWBF_DEFAULT_IDLE_MS, connectionOf(handle).idleTime());
    EXPECT_EQ(0, device->stats().outTransfers);

    // Idle for 300 ms: the next tick closes the handle.
    EXPECT_TRUE(device->waitForOpenHandles(0, 5s));
    EXPECT_FALSE(connectionOf(handle).handleOpen());

    Bytes reply;
    ASSERT_EQ(DevRet::OK, exchange(handle, contextOf(0), bytes("wake"), reply));
    EXPECT_EQ(bytes("wake"), reply);
    EXPECT_EQ(2, device->stats().opens);
    EXPECT_EQ(2, device->stats().claims);
    // And it closes again once the device is idle again.
    EXPECT_TRUE(device->waitForOpenHandles(0, 5s));
    EXPECT_TRUE(connectionOf(handle).monitorRunning());
}

// With no idle time at all the monitor closes the handle at every chance it
// gets, but never under a transfer.
TEST_F(UsbWbfThreads, IdleMonitorLeavesATransferInProgressAlone) {
    const uint64_t none = 0;
    ASSERT_EQ(DevRet::OK, startMonitor(&none));
    EXPECT_EQ(0u, connectionOf(handle).idleTime());
    ASSERT_TRUE(device->waitForOpenHandles(0, 5s));

    auto reader = waitingRead(handle, *device);
    // Several ticks pass while the read waits; the handle stays open.
    EXPECT_FALSE(device->waitForOpenHandles(0, 700ms));
    device->queueIn(kBulkIn, bytes("finger"));
    const auto result = reader.get();
    EXPECT_EQ(DevRet::OK, result.first);
    EXPECT_EQ(bytes("finger"), result.second);
    EXPECT_TRUE(device->waitForOpenHandles(0, 5s));
}

// A cancel writes an abort while another thread waits for the reply of the
// command it cancels.
TEST_F(UsbWbfThreads, WriteFromASecondThreadGoesThroughWhileAReadWaits) {
    ASSERT_EQ(DevRet::OK, write(handle, "hold"));
    auto reader = waitingRead(handle, *device);

    auto writer = std::async(std::launch::async, [this] { return write(handle, "abort"); });
    const bool written = writer.wait_for(5s) == std::future_status::ready;
    if (!written) device->unplug();  // ends the read, and with it the test
    ASSERT_TRUE(written);
    EXPECT_EQ(DevRet::OK, writer.get());
    const auto result = reader.get();
    EXPECT_EQ(DevRet::OK, result.first);
    EXPECT_EQ(bytes("aborted"), result.second);
    EXPECT_EQ((std::vector<Bytes>{bytes("hold"), bytes("abort")}), model->received());
}

// A read that fails closes and reopens the handle only once the other
// thread's write on it has ended: the write, held by the device, times out
// and is sent again on the handle it started on.
TEST_F(UsbWbfThreads, ReopenWaitsUntilNoTransferRunsOnTheHandle) {
    device->holdNextWrites(kBulkOut, 1);
    auto writer = std::async(std::launch::async, [this] { return write(handle, "abort", 400); });
    ASSERT_TRUE(device->waitForPendingTransfers(kBulkOut, 1, 5s));

    device->failNextTransfers(kBulkIn, 1, -EPROTO);
    Bytes reply;
    EXPECT_EQ(DevRet::COMMUNICATE_FAIL, read(handle, reply));
    EXPECT_EQ(DevRet::OK, writer.get());
    ASSERT_TRUE(model->waitReceived(1));
    EXPECT_EQ(std::vector<Bytes>{bytes("abort")}, model->received());
    EXPECT_EQ(2, device->stats().opens);
    // The reopened handle serves the caller's next read.
    ASSERT_EQ(DevRet::OK, read(handle, reply));
    EXPECT_EQ(bytes("idle"), reply);
}

// A transfer without time-out ends when the device leaves, and the
// connection then reports every command as failed until it is closed.
TEST_F(UsbWbfThreads, WaitWithoutTimeOutEndsWhenTheDeviceLeaves) {
    struct Case {
        const char* name;
        uint8_t endpoint;
        std::function<DevRet(DevHandle*)> wait;
        DevRet expected;
    };
    const Case cases[] = {
        {"read", kBulkIn,
         [](DevHandle* h) {
             Bytes reply;
             return read(h, reply, std::nullopt);
         },
         DevRet::COMMUNICATE_FAIL},
        {"interrupt read", kIntIn,
         [](DevHandle* h) {
             Bytes reply;
             return read(h, reply, std::nullopt, DEV_MODE_RECEIVE_INTERRUPT);
         },
         DevRet::COMMUNICATE_FAIL},
        // The write is sent again on a handle that could not be reopened.
        {"write", kBulkOut, [](DevHandle* h) { return write(h, "held", std::nullopt); }, DevRet::ARGUMENTBAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedDevice& module = addModule();
        DevHandle* h = connect(module);
        ASSERT_NE(nullptr, h);
        if (c.endpoint == kBulkOut) module.holdNextWrites(kBulkOut, 1);
        auto waiting = std::async(std::launch::async, c.wait, h);
        ASSERT_TRUE(module.waitForPendingTransfers(c.endpoint, 1, 5s));

        module.unplug();
        ASSERT_EQ(std::future_status::ready, waiting.wait_for(5s));
        EXPECT_EQ(c.expected, waiting.get());
        EXPECT_FALSE(connectionOf(h).handleOpen());
        Bytes reply;
        EXPECT_EQ(DevRet::ARGUMENTBAD, exchange(h, contextOf(0, std::nullopt), bytes("gone"), reply));
        disconnect(h);
    }
}

// A device that comes back sits at a new address: the old path is gone, a
// new enumeration finds it.
TEST_F(UsbWbfThreads, DeviceBackAtANewAddressIsFoundAgain) {
    const std::string oldPath = pathOf(*device);
    device->unplug();
    Bytes reply;
    EXPECT_EQ(DevRet::COMMUNICATE_FAIL, exchange(handle, contextOf(0), bytes("gone"), reply));
    device->plug();
    ASSERT_TRUE(model->waitAttached(2));
    ASSERT_NE(oldPath, pathOf(*device));

    char paths[64];
    size_t length = sizeof paths;
    size_t count = 0;
    ASSERT_EQ(DevRet::OK, USBWBF_EnumDevice_Ex(nullptr, paths, &length, &count));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(pathOf(*device), std::string(paths));
    const DevEnumElement stale = elementOf(oldPath);
    DevHandle* none = nullptr;
    EXPECT_EQ(DevRet::UNKOWN, DeviceIo_Connect_Ex(&stale, nullptr, &none));

    DevHandle* again = connect(*device);
    ASSERT_NE(nullptr, again);
    ASSERT_EQ(DevRet::OK, exchange(again, contextOf(0), bytes("back"), reply));
    EXPECT_EQ(bytes("back"), reply);
}

}  // namespace
}  // namespace usbwbf_test

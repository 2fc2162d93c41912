// Faults a test can inject, and hotplug, seen through plain libusb.
#include "BusFixture.h"

namespace usbemu::testing {
namespace {

TEST_F(BusTest, StalledEndpointFailsEveryTransferUntilTheHaltIsCleared) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();

    // A stall fails every read with a pipe error until libusb_clear_halt, which the device counts
    // once.
    dev.stall(kBulkIn);
    Bytes reply;
    EXPECT_EQ(LIBUSB_ERROR_PIPE, read(h.get(), reply));
    EXPECT_EQ(LIBUSB_ERROR_PIPE, read(h.get(), reply));
    EXPECT_EQ(0, libusb_clear_halt(h.get(), kBulkIn));
    EXPECT_FALSE(dev.stalled(kBulkIn));
    EXPECT_EQ(1, dev.stats().clearHalts);
    // The echo after the clear shows that the endpoint and the model work again.
    ASSERT_EQ(0, write(h.get(), bytes("after")));
    ASSERT_EQ(0, read(h.get(), reply));
    EXPECT_EQ(bytes("after"), reply);

    // A halted OUT endpoint takes no data.
    dev.stall(kBulkOut);
    EXPECT_EQ(LIBUSB_ERROR_PIPE, write(h.get(), bytes("lost")));
    EXPECT_EQ(0, libusb_clear_halt(h.get(), kBulkOut));
    ASSERT_EQ(0, write(h.get(), bytes("kept")));
    // "lost" never reached the model, so after two writes it holds only "after" and "kept".
    ASSERT_TRUE(model->waitReceived(2));
    EXPECT_EQ((std::vector<Bytes>{bytes("after"), bytes("kept")}), model->received());
}

TEST_F(BusTest, StallEndsAReadThatIsAlreadyWaiting) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    // waitingRead returns only once the read is pending, so the stall ends a read already in
    // flight.
    auto reader = waitingRead(h.get(), dev);
    dev.stall(kBulkIn);
    EXPECT_EQ(LIBUSB_ERROR_PIPE, reader.get().first);
}

TEST_F(BusTest, DroppedReplyNeverArrives) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    // The echo of "first" is discarded, so the 50 ms read times out. The echo of "second" still
    // arrives.
    dev.dropNextReplies(kBulkIn);
    ASSERT_EQ(0, write(h.get(), bytes("first")));
    ASSERT_TRUE(model->waitReceived(1));
    Bytes reply;
    EXPECT_EQ(LIBUSB_ERROR_TIMEOUT, read(h.get(), reply, 512, 50));
    ASSERT_EQ(0, write(h.get(), bytes("second")));
    ASSERT_EQ(0, read(h.get(), reply));
    EXPECT_EQ(bytes("second"), reply);
}

TEST_F(BusTest, DelayedReplyMissesAShortWaitAndMeetsALongOne) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    // With a 300 ms delay the 20 ms read times out while the reply is already queued, and the 10 s
    // read gets it.
    dev.setReplyDelay(300ms);
    ASSERT_EQ(0, write(h.get(), bytes("slow")));
    ASSERT_TRUE(model->waitReceived(1));
    Bytes reply;
    EXPECT_EQ(LIBUSB_ERROR_TIMEOUT, read(h.get(), reply, 512, 20));
    EXPECT_EQ(1u, dev.queuedReplies(kBulkIn));
    ASSERT_EQ(0, read(h.get(), reply, 512, 10000));
    EXPECT_EQ(bytes("slow"), reply);
}

// A transfer ended by the device with a URB status reaches libusb as the
// kernel's status would.
TEST_F(BusTest, FailedTransfersReportTheKernelStatus) {
    // Pairs each URB status that ends a transfer with the libusb error the read must return.
    struct Case {
        int urbStatus;
        int libusbError;
    };
    const Case cases[] = {
        {-EPROTO, LIBUSB_ERROR_IO},      {-EILSEQ, LIBUSB_ERROR_IO},       {-ETIME, LIBUSB_ERROR_IO},
        {-EPIPE, LIBUSB_ERROR_PIPE},     {-EOVERFLOW, LIBUSB_ERROR_OVERFLOW}, {-ESHUTDOWN, LIBUSB_ERROR_NO_DEVICE},
        {-ENODEV, LIBUSB_ERROR_NO_DEVICE},
    };
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urbStatus);
        // One read fails with the status. The queued reply must still be there for the next read.
        dev.failNextTransfers(kBulkIn, 1, c.urbStatus);
        dev.queueIn(kBulkIn, bytes("kept"));
        Bytes reply;
        EXPECT_EQ(c.libusbError, read(h.get(), reply));
        // The failed transfer took nothing: the next one reads the reply.
        ASSERT_EQ(0, read(h.get(), reply));
        EXPECT_EQ(bytes("kept"), reply);
    }
    // Without a status the two failures surface as I/O errors, and only "c" reaches the model.
    dev.failNextTransfers(kBulkOut, 2);
    EXPECT_EQ(LIBUSB_ERROR_IO, write(h.get(), bytes("a")));
    EXPECT_EQ(LIBUSB_ERROR_IO, write(h.get(), bytes("b")));
    ASSERT_EQ(0, write(h.get(), bytes("c")));
    ASSERT_TRUE(model->waitReceived(1));
    EXPECT_EQ(std::vector<Bytes>{bytes("c")}, model->received());
}

TEST_F(BusTest, RefusedSubmissionsReportTheKernelError) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    // An errno at submission maps to a libusb error: EIO to IO, ENODEV to NO_DEVICE, ENOMEM to
    // NO_MEM. The echo afterwards shows that each refusal is used up.
    dev.failNextSubmits(kBulkOut, 1, EIO);
    EXPECT_EQ(LIBUSB_ERROR_IO, write(h.get(), bytes("x")));
    dev.failNextSubmits(kBulkOut, 1, ENODEV);
    EXPECT_EQ(LIBUSB_ERROR_NO_DEVICE, write(h.get(), bytes("x")));
    dev.failNextSubmits(kBulkIn, 1, ENOMEM);
    Bytes reply;
    EXPECT_EQ(LIBUSB_ERROR_NO_MEM, read(h.get(), reply));
    ASSERT_EQ(0, write(h.get(), bytes("ok")));
    ASSERT_EQ(0, read(h.get(), reply));
    EXPECT_EQ(bytes("ok"), reply);
}

TEST_F(BusTest, HeldWritesWaitUntilCancelledOrUnplugged) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    dev.holdNextWrites(kBulkOut, 1);
    // libusb cancels the held write after 30 ms. The device counts it as a discard, and "held"
    // never reaches the model.
    EXPECT_EQ(LIBUSB_ERROR_TIMEOUT, write(h.get(), bytes("held"), 30));
    EXPECT_EQ(1, dev.stats().discards);
    ASSERT_EQ(0, write(h.get(), bytes("taken")));
    ASSERT_TRUE(model->waitReceived(1));
    EXPECT_EQ(std::vector<Bytes>{bytes("taken")}, model->received());
    // Only OUT endpoints can hold writes; holding IN throws.
    EXPECT_THROW(dev.holdNextWrites(kBulkIn), std::invalid_argument);

    // A held write without time-out ends when the device leaves.
    dev.holdNextWrites(kBulkOut, 1);
    // A time-out of 0 waits forever. waitForPendingTransfers makes sure the write is held before
    // the unplug.
    auto writer = std::async(std::launch::async, [&h] { return write(h.get(), bytes("never"), 0); });
    ASSERT_TRUE(dev.waitForPendingTransfers(kBulkOut, 1, 5s));
    dev.unplug();
    EXPECT_EQ(LIBUSB_ERROR_NO_DEVICE, writer.get());
    // Still only "taken": the held write delivered nothing.
    EXPECT_EQ(1u, model->received().size());
}

TEST_F(BusTest, UnplugEndsAReadWithoutTimeOutAndReplugGivesANewAddress) {
    EmulatedDevice& dev = addEcho();
    const uint8_t oldAddress = dev.address();
    Handle h = openClaimed();
    auto reader = waitingRead(h.get(), dev);
    dev.unplug();
    EXPECT_EQ(LIBUSB_ERROR_NO_DEVICE, reader.get().first);
    EXPECT_FALSE(dev.present());
    // An unplugged device reports address 0.
    EXPECT_EQ(0, dev.address());
    EXPECT_EQ(LIBUSB_ERROR_NO_DEVICE, write(h.get(), bytes("x")));
    EXPECT_EQ(LIBUSB_ERROR_NO_DEVICE, libusb_claim_interface(h.get(), 0));
    // The stale handle is closed; opening by the ids then finds no device.
    h.reset();
    EXPECT_EQ(nullptr, libusb_open_device_with_vid_pid(ctx, 0x2109, 0x7638));

    dev.plug();
    // A second attachment shows that the model was attached again by the plug.
    ASSERT_TRUE(model->waitAttached(2));
    EXPECT_NE(oldAddress, dev.address());
    Handle again = openClaimed();
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(dev.address(), libusb_get_device_address(libusb_get_device(again.get())));
    ASSERT_EQ(0, write(again.get(), bytes("back")));
    Bytes reply;
    ASSERT_EQ(0, read(again.get(), reply));
    EXPECT_EQ(bytes("back"), reply);
}

// A model that reboots into another product id on command, as a module
// switching to its loader does.
class RebootingModel : public EchoModel {
public:
    // Keeps its own copy of the link, because EchoModel's is private.
    void attached(UsbDeviceLink& link) override {
        m_link = &link;
        EchoModel::attached(link);
    }
    void onOut(uint8_t endpoint, const Bytes& data) override {
        if (data == bytes("reboot")) {
            // The "reboot" command replugs the device with product id 0x7700 instead of being
            // echoed.
            m_link->replug(vendorSpec(0x2109, 0x7700), 50);
            return;
        }
        EchoModel::onOut(endpoint, data);
    }

private:
    UsbDeviceLink* m_link = nullptr;
};

TEST_F(BusTest, ModelReplugsWithNewDescriptors) {
    auto rebooting = std::make_shared<RebootingModel>();
    EmulatedDevice& dev = bus.addDevice(vendorSpec(0x2109, 0x7638), rebooting);
    ASSERT_TRUE(rebooting->waitAttached(1));
    {
        Handle h = openClaimed();
        ASSERT_EQ(0, write(h.get(), bytes("reboot")));
    }
    ASSERT_TRUE(rebooting->waitAttached(2));
    EXPECT_TRUE(dev.present());
    // After the replug the device is listed only under the new product id.
    EXPECT_EQ(nullptr, libusb_open_device_with_vid_pid(ctx, 0x2109, 0x7638));
    Handle loader = openClaimed(0x2109, 0x7700);
    ASSERT_NE(nullptr, loader);
    ASSERT_EQ(0, write(loader.get(), bytes("hi")));
    Bytes reply;
    ASSERT_EQ(0, read(loader.get(), reply));
    EXPECT_EQ(bytes("hi"), reply);
}

TEST_F(BusTest, HotplugCallbacksSeeTheDeviceLeaveAndComeBack) {
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) GTEST_SKIP() << "libusb without hotplug";
    EmulatedDevice& dev = addEcho();
    struct Events {
        std::mutex m;
        std::vector<std::pair<libusb_hotplug_event, uint8_t>> seen;
    } events;
    // A lambda without captures converts to the C callback libusb takes; the Events record comes
    // back through the user pointer.
    auto cb = [](libusb_context*, libusb_device* d, libusb_hotplug_event e, void* user) {
        auto* ev = static_cast<Events*>(user);
        std::lock_guard<std::mutex> lock(ev->m);
        ev->seen.emplace_back(e, libusb_get_device_address(d));
        return 0;
    };
    libusb_hotplug_callback_handle cbHandle;
    ASSERT_EQ(0, libusb_hotplug_register_callback(
                     ctx, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                     LIBUSB_HOTPLUG_ENUMERATE, 0x2109, 0x7638, LIBUSB_HOTPLUG_MATCH_ANY, cb, &events, &cbHandle));
    const uint8_t first = dev.address();
    // Pumps libusb events in 50 ms slices until the last record matches or 5 s pass. A time-out
    // returns quietly and leaves the checks below to fail.
    auto waitFor = [&](libusb_hotplug_event event, uint8_t address) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            timeval tv{0, 50000};
            libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
            std::lock_guard<std::mutex> lock(events.m);
            if (!events.seen.empty() && events.seen.back() == std::make_pair(event, address)) return;
            if (std::chrono::steady_clock::now() > deadline) return;
        }
    };
    // The context must know the first plug before it goes: a device that
    // leaves before libusb has read it in never arrived, so it cannot leave.
    waitFor(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, first);
    dev.unplug();
    // Unplugged and plugged back at once; the context must still report the departure of the first
    // address before the new arrival.
    dev.plug();
    const uint8_t second = dev.address();
    waitFor(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, second);
    libusb_hotplug_deregister_callback(ctx, cbHandle);
    std::lock_guard<std::mutex> lock(events.m);
    // Only the last two records are checked, so the arrival reported at registration does not
    // matter.
    ASSERT_GE(events.seen.size(), 2u);
    const size_t n = events.seen.size();
    EXPECT_EQ(std::make_pair(LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, first), events.seen[n - 2]);
    EXPECT_EQ(std::make_pair(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, second), events.seen[n - 1]);
}

TEST_F(BusTest, RemovedDeviceStaysAwayAndReleasesItsModel) {
    EmulatedDevice& dev = addEcho();
    std::weak_ptr<EchoModel> watch = model;
    // Drops the fixture's reference, so the check that the pointer has expired shows that
    // removeDevice released the bus's reference.
    model.reset();
    bus.removeDevice(dev);
    EXPECT_FALSE(dev.present());
    EXPECT_TRUE(watch.expired());
    // A removed device ignores plug, and data queued to it is not kept.
    dev.plug();
    EXPECT_FALSE(dev.present());
    dev.queueIn(kBulkIn, {1});  // heard by nobody, harmless
    EXPECT_EQ(0u, dev.queuedReplies(kBulkIn));
}

}  // namespace
}  // namespace usbemu::testing

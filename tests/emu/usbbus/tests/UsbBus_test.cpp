// The bus seen through plain libusb: enumeration, descriptors, claims and
// transfers.
#include <openssl/evp.h>
#include <sys/stat.h>

#include "BusFixture.h"

namespace usbemu::testing {
namespace {

// Exercises the emulated bus only through libusb: enumeration, descriptors, handle and claim
// bookkeeping, kernel-driver detach and attach, transfers of each kind, reset, and the bus's own
// lifetime and argument checks. Most tests take the BusTest fixture's echo device and ctx, make
// libusb calls, and then compare the results with the device's stats, queues and stall flags,
// which are the emulation's record of the same calls. enumerate turns the device list into plain
// records and frees the list on every exit. DigestModel is a second model that answers each bulk
// write with its SHA-256 digest, computed on the bus's device thread.
struct DeviceListDeleter {
    // The 1 makes libusb drop its reference to each listed device as well as free the array.
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};

struct Seen {
    uint16_t vid, pid;
    uint8_t bus, address;
};

std::vector<Seen> enumerate(libusb_context* ctx) {
    libusb_device** raw = nullptr;
    // n is the device count, or a negative libusb error, in which case the loop runs zero times.
    const ssize_t n = libusb_get_device_list(ctx, &raw);
    std::unique_ptr<libusb_device*, DeviceListDeleter> list(raw);
    std::vector<Seen> out;
    for (ssize_t i = 0; i < n; i++) {
        libusb_device_descriptor d{};
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_EQ(0, libusb_get_device_descriptor(raw[i], &d));
        out.push_back({d.idVendor, d.idProduct, libusb_get_bus_number(raw[i]), libusb_get_device_address(raw[i])});
    }
    return out;
}

TEST_F(BusTest, EnumeratesEveryDeviceWithItsIdsBusAndAddress) {
    addEcho(0x2109, 0x7638);
    EmulatedDevice& second = bus.addDevice(vendorSpec(0x2109, 0x7639), std::make_shared<EchoModel>());
    // PlugOptions{3} plugs this device on bus 3, as seen[0].bus confirms.
    EmulatedDevice& onBus3 = bus.addDevice(vendorSpec(0x1234, 0x0001), std::make_shared<EchoModel>(), PlugOptions{3});

    std::vector<Seen> seen = enumerate(ctx);
    ASSERT_EQ(3u, seen.size());
    // Sorted by product id, so the order no longer depends on enumeration: 0x0001, then 0x7638,
    // then 0x7639.
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.pid < b.pid; });
    EXPECT_EQ(0x1234, seen[0].vid);
    EXPECT_EQ(3, seen[0].bus);
    EXPECT_EQ(onBus3.address(), seen[0].address);
    EXPECT_EQ(0x7638, seen[1].pid);
    EXPECT_EQ(1, seen[1].bus);
    EXPECT_EQ(0x7639, seen[2].pid);
    EXPECT_EQ(second.address(), seen[2].address);
    EXPECT_NE(seen[1].address, seen[2].address);
    // The node path pads the address to three digits: address 3 becomes /dev/bus/usb/001/003.
    EXPECT_EQ("/dev/bus/usb/001/" + std::string(3 - std::to_string(second.address()).size(), '0') +
                  std::to_string(second.address()),
              second.devNode());
}

TEST_F(BusTest, DescriptorsReachLibusbWholeAndAgreeWithEndpointZero) {
    DeviceSpec spec = vendorSpec(0x2109, 0x7638);
    // This name becomes the interface string read back over endpoint 0 below.
    spec.interfaces[0].name = "WBF";
    InterfaceSpec hid;
    hid.number = 1;
    hid.interfaceClass = 3;
    hid.classDescriptor = {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 34, 0};
    hid.endpoints = {{0x84, EndpointType::Interrupt, 64, 4}, {0x05, EndpointType::Interrupt, 64, 4}};
    spec.interfaces.push_back(hid);
    model = std::make_shared<EchoModel>();
    bus.addDevice(spec, model);

    Handle h(libusb_open_device_with_vid_pid(ctx, 0x2109, 0x7638));
    ASSERT_NE(nullptr, h);
    libusb_device* dev = libusb_get_device(h.get());
    libusb_device_descriptor d{};
    ASSERT_EQ(0, libusb_get_device_descriptor(dev, &d));
    EXPECT_EQ(0x0213, d.bcdDevice);
    EXPECT_EQ(1, d.bNumConfigurations);

    libusb_config_descriptor* cfg = nullptr;
    ASSERT_EQ(0, libusb_get_config_descriptor(dev, 0, &cfg));
    // The guard frees the descriptor on every exit, including an ASSERT that returns early.
    std::unique_ptr<libusb_config_descriptor, void (*)(libusb_config_descriptor*)> cfgGuard(
        cfg, libusb_free_config_descriptor);
    ASSERT_EQ(2, cfg->bNumInterfaces);
    const libusb_interface_descriptor& vendor = cfg->interface[0].altsetting[0];
    EXPECT_EQ(0xFF, vendor.bInterfaceClass);
    ASSERT_EQ(3, vendor.bNumEndpoints);
    EXPECT_EQ(kBulkIn, vendor.endpoint[0].bEndpointAddress);
    // The low two bits of bmAttributes hold the transfer type.
    EXPECT_EQ(LIBUSB_TRANSFER_TYPE_BULK, vendor.endpoint[0].bmAttributes & 3);
    EXPECT_EQ(512, vendor.endpoint[0].wMaxPacketSize);
    EXPECT_EQ(kIntIn, vendor.endpoint[2].bEndpointAddress);
    EXPECT_EQ(LIBUSB_TRANSFER_TYPE_INTERRUPT, vendor.endpoint[2].bmAttributes & 3);
    const libusb_interface_descriptor& hidItf = cfg->interface[1].altsetting[0];
    EXPECT_EQ(3, hidItf.bInterfaceClass);
    // The class descriptor reaches libusb unchanged, as the interface's extra bytes.
    EXPECT_EQ(hid.classDescriptor, Bytes(hidItf.extra, hidItf.extra + hidItf.extra_length));
    EXPECT_EQ(4, hidItf.endpoint[0].bInterval);

    // The strings come over endpoint 0.
    unsigned char text[128];
    ASSERT_GT(libusb_get_string_descriptor_ascii(h.get(), d.iManufacturer, text, sizeof text), 0);
    EXPECT_STREQ("Veltrane", reinterpret_cast<char*>(text));
    ASSERT_GT(libusb_get_string_descriptor_ascii(h.get(), d.iSerialNumber, text, sizeof text), 0);
    EXPECT_STREQ("SN0001", reinterpret_cast<char*>(text));
    ASSERT_GT(libusb_get_string_descriptor_ascii(h.get(), vendor.iInterface, text, sizeof text), 0);
    EXPECT_STREQ("WBF", reinterpret_cast<char*>(text));
    // String index 99 doesn't exist, so the device stalls and libusb reports PIPE.
    EXPECT_EQ(LIBUSB_ERROR_PIPE, libusb_get_string_descriptor_ascii(h.get(), 99, text, sizeof text));

    // The configuration over endpoint 0 is the one sysfs gave.
    unsigned char raw[256];
    const int n = libusb_get_descriptor(h.get(), LIBUSB_DT_CONFIG, 0, raw, sizeof raw);
    ASSERT_EQ(cfg->wTotalLength, n);
    // A 9-byte configuration header, two 9-byte interface descriptors, the 9-byte class descriptor
    // and five 7-byte endpoints (three vendor, two HID): 9 + 18 + 9 + 35 = 71.
    EXPECT_EQ(9 + 2 * 9 + 9 + 5 * 7, n);
}

TEST_F(BusTest, OpenAndCloseAreCountedAsHandles) {
    EmulatedDevice& dev = addEcho();
    EXPECT_EQ(0, dev.openHandles());
    {
        Handle h = openClaimed();
        // Waits up to 2 s for the count instead of reading it once.
        EXPECT_TRUE(dev.waitForOpenHandles(1, 2s));
        Handle second(libusb_open_device_with_vid_pid(ctx, 0x2109, 0x7638));
        EXPECT_TRUE(dev.waitForOpenHandles(2, 2s));
    }
    EXPECT_TRUE(dev.waitForOpenHandles(0, 2s));
    // Each open counts, but only openClaimed claims, so the totals are 2 opens and 1 claim.
    EXPECT_EQ(2, dev.stats().opens);
    EXPECT_EQ(1, dev.stats().claims);
}

TEST_F(BusTest, ClaimAndReleaseFollowUsbfsRules) {
    EmulatedDevice& dev = addEcho();
    Handle h(libusb_open_device_with_vid_pid(ctx, 0x2109, 0x7638));
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(LIBUSB_ERROR_NOT_FOUND, libusb_claim_interface(h.get(), 4));
    // With no driver bound, the active check reports 0 and a detach has nothing to remove.
    EXPECT_EQ(0, libusb_kernel_driver_active(h.get(), 0));
    EXPECT_EQ(LIBUSB_ERROR_NOT_FOUND, libusb_detach_kernel_driver(h.get(), 0));
    EXPECT_EQ(0, libusb_claim_interface(h.get(), 0));
    EXPECT_EQ(0, libusb_set_interface_alt_setting(h.get(), 0, 0));
    // The spec has no alternate setting 1 for interface 0.
    EXPECT_EQ(LIBUSB_ERROR_NOT_FOUND, libusb_set_interface_alt_setting(h.get(), 0, 1));
    EXPECT_EQ(0, libusb_release_interface(h.get(), 0));
    EXPECT_EQ(1, dev.stats().claims);
    EXPECT_EQ(1, dev.stats().releases);
}

TEST_F(BusTest, BusyClaimIsCuredByDetachingTheKernelDriver) {
    EmulatedDevice& dev = addEcho();
    Handle h(libusb_open_device_with_vid_pid(ctx, 0x2109, 0x7638));
    ASSERT_NE(nullptr, h);

    // While a refusal is pending, the claim fails with BUSY and a kernel driver is reported
    // active, which a detach clears.
    dev.failNextClaims(1);
    EXPECT_EQ(LIBUSB_ERROR_BUSY, libusb_claim_interface(h.get(), 0));
    EXPECT_EQ(1, libusb_kernel_driver_active(h.get(), 0));
    EXPECT_EQ(0, libusb_detach_kernel_driver(h.get(), 0));
    EXPECT_EQ(0, libusb_claim_interface(h.get(), 0));

    // Two refusals outlast one detach.
    EXPECT_EQ(0, libusb_release_interface(h.get(), 0));
    // The first refusal is used by the claim before the detach and the second by the claim after
    // it, so only the third claim succeeds. Totals: 1 + 2 = 3 refusals, 2 detaches, 2 claims.
    dev.failNextClaims(2);
    EXPECT_EQ(LIBUSB_ERROR_BUSY, libusb_claim_interface(h.get(), 0));
    EXPECT_EQ(0, libusb_detach_kernel_driver(h.get(), 0));
    EXPECT_EQ(LIBUSB_ERROR_BUSY, libusb_claim_interface(h.get(), 0));
    EXPECT_EQ(0, libusb_claim_interface(h.get(), 0));

    const DeviceStats s = dev.stats();
    EXPECT_EQ(3, s.claimsRefused);
    EXPECT_EQ(2, s.driverDetaches);
    EXPECT_EQ(2, s.claims);
}

TEST_F(BusTest, BoundKernelDriverHoldsTheInterfaceUntilDetached) {
    EmulatedDevice& dev = addEcho();
    dev.bindKernelDriver(0, "vtfp");
    Handle h(libusb_open_device_with_vid_pid(ctx, 0x2109, 0x7638));
    ASSERT_NE(nullptr, h);

    EXPECT_EQ(LIBUSB_ERROR_BUSY, libusb_claim_interface(h.get(), 0));
    EXPECT_EQ(LIBUSB_ERROR_BUSY, libusb_claim_interface(h.get(), 0));
    // Without a claim usbfs cannot take the interface for a transfer either.
    EXPECT_EQ(LIBUSB_ERROR_IO, write(h.get(), bytes("x")));
    EXPECT_EQ(1, libusb_kernel_driver_active(h.get(), 0));

    EXPECT_EQ(0, libusb_detach_kernel_driver(h.get(), 0));
    EXPECT_FALSE(dev.kernelDriverBound(0));
    EXPECT_EQ(0, libusb_claim_interface(h.get(), 0));
    // A claimed interface cannot get its driver back until released.
    EXPECT_EQ(LIBUSB_ERROR_BUSY, libusb_attach_kernel_driver(h.get(), 0));
    EXPECT_EQ(0, libusb_release_interface(h.get(), 0));
    EXPECT_EQ(0, libusb_attach_kernel_driver(h.get(), 0));
    EXPECT_TRUE(dev.kernelDriverBound(0));

    // libusb's automatic detach goes through DISCONNECT_CLAIM.
    EXPECT_EQ(0, libusb_set_auto_detach_kernel_driver(h.get(), 1));
    EXPECT_EQ(0, libusb_claim_interface(h.get(), 0));
    EXPECT_FALSE(dev.kernelDriverBound(0));
    EXPECT_EQ(0, libusb_release_interface(h.get(), 0));  // and attaches it again
    EXPECT_TRUE(dev.kernelDriverBound(0));

    const DeviceStats s = dev.stats();
    // Detaches: the explicit one and the automatic one at the claim. Attaches: the explicit one
    // and the automatic one at the release.
    EXPECT_EQ(2, s.driverDetaches);
    EXPECT_EQ(2, s.driverAttaches);
}

TEST_F(BusTest, BulkRoundTripThroughTheModel) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    ASSERT_EQ(0, write(h.get(), bytes("hello")));
    Bytes reply;
    ASSERT_EQ(0, read(h.get(), reply));
    EXPECT_EQ(bytes("hello"), reply);

    // A transfer larger than one URB of old kernels, and a zero-length one.
    Bytes big(100 * 1024);
    // The pattern i * 7 wraps modulo 256, so data that arrives reordered or shifted won't match.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(0, write(h.get(), big));
    // The read length matches the 102400 bytes written, so the whole echo fits in one read.
    ASSERT_EQ(0, read(h.get(), reply, 102400));
    EXPECT_EQ(big, reply);
    ASSERT_EQ(0, write(h.get(), Bytes{}));
    ASSERT_EQ(0, read(h.get(), reply));
    EXPECT_TRUE(reply.empty());

    const DeviceStats s = dev.stats();
    // Three each way: hello, the large buffer and the empty transfer.
    EXPECT_EQ(3, s.outTransfers);
    EXPECT_EQ(3, s.inTransfers);
    ASSERT_TRUE(model->waitReceived(3));
    EXPECT_EQ(big, model->received()[1]);
}

// Exchanges with a device that answers at once wait for nothing but the
// transfers: the host's check for more after each reaped transfer is
// answered at once instead of after the pause that keeps an idle event loop
// from spinning (which cost two pauses an exchange).
TEST_F(BusTest, ExchangesDoNotWaitOutTheReapPause) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    // The bound kExchanges / 4 allows at most 9 pauses over 40 exchanges.
    constexpr int kExchanges = 40;
    for (int i = 0; i < kExchanges; ++i) {
        ASSERT_EQ(0, write(h.get(), bytes("ping")));
        Bytes reply;
        ASSERT_EQ(0, read(h.get(), reply));
        ASSERT_EQ(bytes("ping"), reply);
    }
    // A read may still meet the pause when its reply comes just after it,
    // but not each transfer.
    EXPECT_LT(dev.stats().reapPauses, kExchanges / 4);

    // An idle event loop with the handle open is still paced: it does not
    // spin through empty reaps.
    const int before = dev.stats().reapPauses;
    // Each call may wait up to 250 ms, but the loop stops after 100 ms. A paced loop pauses at
    // least once but far fewer than 100 times.
    timeval quarter{0, 250000};
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 100ms) libusb_handle_events_timeout(ctx, &quarter);
    EXPECT_GT(dev.stats().reapPauses, before);
    EXPECT_LT(dev.stats().reapPauses - before, 100);
}

TEST_F(BusTest, ShortReadLeavesTheRestOfTheReplyQueued) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    dev.queueIn(kBulkIn, bytes("0123456789"));
    Bytes part;
    // Ten bytes are queued as one reply. A 4-byte read takes 0123, and the remaining six stay
    // queued as a single reply.
    ASSERT_EQ(0, read(h.get(), part, 4));
    EXPECT_EQ(bytes("0123"), part);
    EXPECT_EQ(1u, dev.queuedReplies(kBulkIn));
    ASSERT_EQ(0, read(h.get(), part, 64));
    EXPECT_EQ(bytes("456789"), part);
    EXPECT_EQ(0u, dev.queuedReplies(kBulkIn));
}

TEST_F(BusTest, InterruptEndpointDeliversNotifications) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    dev.queueIn(kIntIn, {0x50, 0x03});
    Bytes note(64);
    // true asks for an interrupt transfer; the call below without it sends a bulk request to the
    // same endpoint.
    ASSERT_EQ(0, transfer(h.get(), kIntIn, note, 2000, true));
    EXPECT_EQ((Bytes{0x50, 0x03}), note);

    // usbfs takes a bulk request on an interrupt endpoint (the HID
    // transports do that), but no interrupt request on a bulk endpoint.
    dev.queueIn(kIntIn, {0x01});
    note.assign(64, 0);
    ASSERT_EQ(0, transfer(h.get(), kIntIn, note));
    EXPECT_EQ(Bytes{0x01}, note);
    note.assign(64, 0);
    EXPECT_EQ(LIBUSB_ERROR_IO, transfer(h.get(), kBulkIn, note, 100, true));
}

TEST_F(BusTest, ReadTimesOutOnAnEmptyQueueAndTheLateReplyWaits) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    Bytes reply;
    // After 50 ms libusb gives up and discards the URB, so the device counts one discard and keeps
    // no pending read that could take the next reply.
    EXPECT_EQ(LIBUSB_ERROR_TIMEOUT, read(h.get(), reply, 512, 50));
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(1, dev.stats().discards);
    EXPECT_EQ(0, dev.pendingTransfers(kBulkIn));

    dev.queueIn(kBulkIn, bytes("late"));
    ASSERT_EQ(0, read(h.get(), reply));
    EXPECT_EQ(bytes("late"), reply);
}

TEST_F(BusTest, WriteFromASecondThreadWhileAReadWaits) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    auto reader = waitingRead(h.get(), dev);
    EXPECT_EQ(0, write(h.get(), bytes("abort")));
    // The read started before the write gets the echo of that write, with status 0.
    EXPECT_EQ(std::make_pair(0, bytes("abort")), reader.get());
}

TEST_F(BusTest, ResetClearsHaltsAndQueuesAndTellsTheModel) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    dev.queueIn(kBulkIn, bytes("stale"));
    // Both the stale reply and the halt must be gone after the reset.
    dev.stall(kIntIn);
    EXPECT_EQ(0, libusb_reset_device(h.get()));
    EXPECT_TRUE(model->waitResets(1));
    EXPECT_EQ(1, dev.stats().resets);
    EXPECT_EQ(0u, dev.queuedReplies(kBulkIn));
    EXPECT_FALSE(dev.stalled(kIntIn));
    // The claim survives the reset (libusb claims again).
    ASSERT_EQ(0, write(h.get(), bytes("fresh")));
    Bytes reply;
    ASSERT_EQ(0, read(h.get(), reply));
    EXPECT_EQ(bytes("fresh"), reply);
}

TEST_F(BusTest, ControlRequestsGoToTheModelUnlessStandard) {
    EmulatedDevice& dev = addEcho();
    Handle h = openClaimed();
    unsigned char buf[64] = {};
    // Vendor request 1 returns wValue bytes counting from 0: with wValue 5 that is 0 to 4.
    ASSERT_EQ(5, libusb_control_transfer(h.get(), 0xC0, 0x01, 5, 0, buf, sizeof buf, 1000));
    EXPECT_EQ((Bytes{0, 1, 2, 3, 4}), Bytes(buf, buf + 5));
    // The device cuts its answer to wLength.
    ASSERT_EQ(3, libusb_control_transfer(h.get(), 0xC0, 0x01, 5, 0, buf, 3, 1000));

    unsigned char out[] = {9, 8, 7};
    ASSERT_EQ(3, libusb_control_transfer(h.get(), 0x40, 0x02, 0, 0, out, sizeof out, 1000));
    // The model keeps the data of the OUT request 2.
    EXPECT_EQ((Bytes{9, 8, 7}), model->controlData());
    EXPECT_EQ(LIBUSB_ERROR_PIPE, libusb_control_transfer(h.get(), 0xC0, 0x33, 0, 0, buf, 8, 1000));

    // Endpoint status reflects a halt, and a standard CLEAR_FEATURE ends it.
    dev.stall(kBulkIn);
    // A standard GET_STATUS sent to the endpoint named in wIndex; bit 0 of the answer is set while
    // the endpoint is halted.
    ASSERT_EQ(2, libusb_control_transfer(h.get(), 0x82, 0x00, 0, kBulkIn, buf, 2, 1000));
    EXPECT_EQ(1, buf[0]);
    // A standard CLEAR_FEATURE on the same endpoint, with no data stage.
    ASSERT_EQ(0, libusb_control_transfer(h.get(), 0x02, 0x01, 0, kBulkIn, nullptr, 0, 1000));
    EXPECT_FALSE(dev.stalled(kBulkIn));
}

TEST_F(BusTest, AlternateSettingsSwitchTheEndpoints) {
    DeviceSpec spec = vendorSpec(0x2109, 0x7638, false);
    InterfaceSpec alt = spec.interfaces[0];
    alt.alternateSetting = 1;
    alt.endpoints = {{0x86, EndpointType::Bulk, 512}, {0x07, EndpointType::Bulk, 512}};
    spec.interfaces.push_back(alt);
    EmulatedDevice& dev = bus.addDevice(spec, std::make_shared<EchoModel>());
    Handle h = openClaimed();

    dev.queueIn(0x86, bytes("alt"));
    Bytes data(16);
    // Endpoint 0x86 exists only in alternate setting 1, so the transfer fails until that setting
    // is chosen.
    EXPECT_NE(0, transfer(h.get(), 0x86, data, 100));
    ASSERT_EQ(0, libusb_set_interface_alt_setting(h.get(), 0, 1));
    data.assign(16, 0);
    ASSERT_EQ(0, transfer(h.get(), 0x86, data));
    EXPECT_EQ(bytes("alt"), data);
    unsigned char setting = 0xFF;
    // A standard GET_INTERFACE, answered with the current alternate setting of interface 0.
    ASSERT_EQ(1, libusb_control_transfer(h.get(), 0x81, 0x0A, 0, 0, &setting, 1, 1000));
    EXPECT_EQ(1, setting);
}

TEST_F(BusTest, InterruptOutReachesTheModel) {
    DeviceSpec spec = vendorSpec(0x2109, 0x7638, false);
    spec.interfaces[0].interfaceClass = 3;
    // Both endpoints are interrupt endpoints with interval 1, so the OUT write below goes to an
    // interrupt pipe.
    spec.interfaces[0].endpoints = {{0x84, EndpointType::Interrupt, 64, 1}, {0x05, EndpointType::Interrupt, 64, 1}};
    model = std::make_shared<EchoModel>();
    bus.addDevice(spec, model);
    Handle h = openClaimed();
    Bytes report(64, 0xA5);
    ASSERT_EQ(0, transfer(h.get(), 0x05, report, 1000, true));
    Bytes asBulk(64, 0x5A);
    ASSERT_EQ(0, transfer(h.get(), 0x05, asBulk));  // as the HID transports write
    ASSERT_TRUE(model->waitReceived(2));
    EXPECT_EQ((std::vector<Bytes>{Bytes(64, 0xA5), Bytes(64, 0x5A)}), model->received());
}

// Answers each write with its SHA-256, computed on the bus's device thread:
// OpenSSL's per-thread state must end with that thread (LeakSanitizer).
class DigestModel : public UsbDeviceModel {
public:
    // The link is kept so that onOut can queue replies; onOut relies on attached having run first.
    void attached(UsbDeviceLink& link) override { m_link = &link; }
    void onOut(uint8_t, const Bytes& data) override {
        // The buffer is sized for the largest digest and cut to len, which is 32 for SHA-256.
        Bytes digest(EVP_MAX_MD_SIZE);
        unsigned len = 0;
        EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
        digest.resize(len);
        // The digest waits on the bulk IN queue for the next read.
        m_link->queueIn(kBulkIn, digest);
    }

private:
    UsbDeviceLink* m_link = nullptr;
};

TEST_F(BusTest, ModelsMayUseOpenSsl) {
    bus.addDevice(vendorSpec(0x2109, 0x7638), std::make_shared<DigestModel>());
    Handle h = openClaimed();
    ASSERT_EQ(0, write(h.get(), bytes("abc")));
    Bytes reply;
    ASSERT_EQ(0, read(h.get(), reply));
    const Bytes expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                            0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                            0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_EQ(expected, reply);  // FIPS 180-2, "abc"
}

TEST(UsbBusLife, TestbedFolderGoesWithTheBus) {
    std::string root;
    {
        UsbBus bus;
        root = bus.rootDir();
        bus.addDevice(vendorSpec(1, 2), std::make_shared<EchoModel>());
        struct stat st {};
        ASSERT_EQ(0, stat(root.c_str(), &st));
        // Only one bus may exist at a time, so a second one throws while the first is alive.
        EXPECT_THROW(UsbBus second, std::runtime_error);
    }
    struct stat st {};
    // Destroying the bus removes its testbed folder.
    EXPECT_NE(0, stat(root.c_str(), &st));
    // Once the first bus is gone, a new one can be built without throwing.
    UsbBus again;  // the next bus is free to start
}

TEST(UsbBusLife, RefusesSpecsNoDeviceCanHave) {
    UsbBus bus;
    auto m = std::make_shared<EchoModel>();
    // An empty spec is rejected.
    EXPECT_THROW(bus.addDevice(DeviceSpec{}, m), std::invalid_argument);
    DeviceSpec ep0 = vendorSpec(1, 2);
    // Address 0x80 has endpoint number 0, which no interface may list.
    ep0.interfaces[0].endpoints.push_back({0x80, EndpointType::Bulk, 64});
    EXPECT_THROW(bus.addDevice(ep0, m), std::invalid_argument);
    EXPECT_THROW(bus.addDevice(vendorSpec(1, 2), nullptr), std::invalid_argument);
    EmulatedDevice& dev = bus.addDevice(vendorSpec(1, 2), m);
    // A reply can't be queued on an OUT endpoint.
    EXPECT_THROW(dev.queueIn(kBulkOut, {1}), std::invalid_argument);
    EXPECT_THROW(dev.failNextTransfers(kBulkIn, 1, 0), std::invalid_argument);
    EXPECT_THROW(dev.failNextSubmits(kBulkIn, 1, 0), std::invalid_argument);
}

}  // namespace
}  // namespace usbemu::testing

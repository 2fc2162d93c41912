// The HID transport on the emulated USB bus: enumeration, connect, report
// transfers, the on-demand claim that takes the interface from a kernel
// driver, and the function lists of the HID device types.
#include "HidEWallet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DevTypeTable.h"
#include "DeviceIo.h"
#include "HidDeviceSpec.h"
#include "UsbBus.h"

namespace {

using Bytes = std::vector<uint8_t>;
using usbemu::DeviceSpec;
using usbemu::EmulatedDevice;

// Every emulated HID device in these tests uses this vendor id; the tests vary only the product
// id.
constexpr uint16_t kVendor = 0x7c1e;
constexpr uint16_t kCommonKey = 0x0701;  // device type 0x09
// Size in bytes of every report the tests send; reportOf builds reports of exactly this length and
// the receive buffers match it.
constexpr size_t kReport = 64;

// Answers every report with the same report, bytes reversed after the first
// four, so that a reply is told from an echo of the wrong report.
class MirrorModel : public usbemu::UsbDeviceModel {
public:
    // Keeps the link under the lock; until attached has run, onOut records reports but queues no
    // reply.
    void attached(usbemu::UsbDeviceLink& link) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_link = &link;
    }
    // Records each OUT report. Unless the model is silent or unattached, it then queues on the
    // interrupt IN endpoint a copy with bytes 4 onward reversed, cut or zero-padded to m_replySize
    // when that is non-zero. With setReplySize(10), a 64-byte report yields a 10-byte reply: its
    // first four bytes plus the first six bytes of the reversed tail.
    void onOut(uint8_t endpoint, const Bytes& data) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(data);
        if (m_silent || m_link == nullptr) return;
        Bytes reply = data;
        // Reports of four bytes or fewer go back unchanged, as nothing follows the first four to
        // reverse.
        if (reply.size() > 4) std::reverse(reply.begin() + 4, reply.end());
        if (m_replySize != 0) reply.resize(m_replySize);
        m_link->queueIn(hidemu::INTERRUPT_IN, reply);
        // The count and notify_all happen under the same lock that waitForAnswers waits on, so a
        // waiter cannot miss the change.
        m_answered++;
        m_cv.notify_all();
        (void)endpoint;
    }
    // Waits until the model has answered `count` reports.
    bool waitForAnswers(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Gives up after five seconds and returns false, so a model that never answers fails the
        // test instead of hanging it.
        return m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_answered >= count; });
    }
    // Hands back a copy taken under the lock, so the caller can inspect it while onOut may append.
    std::vector<Bytes> received() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    void setSilent(bool silent) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_silent = silent;
    }
    void setReplySize(size_t n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replySize = n;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_answered = 0;
    usbemu::UsbDeviceLink* m_link = nullptr;
    std::vector<Bytes> m_received;
    bool m_silent = false;
    size_t m_replySize = 0;
};

// Builds the path form that Hid_Connect_Ex accepts: bus, address and interface in lower-case hex,
// with four, four and two digits, 12 characters in all. Bus 1, address 2, interface 0 gives
// "0001:0002:00".
std::string pathOf(const EmulatedDevice& device, uint8_t interfaceNumber) {
    char path[32];
    std::snprintf(path, sizeof path, "%04x:%04x:%02x", device.busNumber(), device.address(), interfaceNumber);
    return path;
}

// The paths of a multi-string.
std::vector<std::string> paths(const std::vector<char>& buffer, size_t length) {
    // Splits at each NUL, moving past the string and its NUL, and stops at the first empty string
    // or at length. "a\0b\0\0" with length 5 gives {"a", "b"}.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < length && buffer[at] != '\0') {
        out.emplace_back(&buffer[at]);
        at += out.back().size() + 1;
    }
    return out;
}

// Uses the two-call protocol. A size query with a null buffer reports the bytes needed and the
// device count; a second call then fills a buffer of that size and must report the same length.
std::vector<std::string> enumerate(DevRet (*enumerator)(void*, char*, size_t*, size_t*)) {
    size_t length = 0;
    size_t count = 0;
    EXPECT_EQ(DevRet::OK, enumerator(nullptr, nullptr, &length, &count));
    // One byte larger than needed and prefilled with 'x', so only bytes the enumerator writes can
    // read as NUL, and a missing terminator shows.
    std::vector<char> buffer(length + 1, 'x');
    size_t filled = length;
    EXPECT_EQ(DevRet::OK, enumerator(nullptr, buffer.data(), &filled, &count));
    EXPECT_EQ(length, filled);
    const std::vector<std::string> found = paths(buffer, filled);
    EXPECT_EQ(found.size(), count);
    // A non-empty list ends in two NULs: the last path's own and the one closing the list. The
    // check is skipped for an empty list, whose length is zero.
    if (!found.empty()) {
        EXPECT_EQ('\0', buffer[filled - 1]);
        EXPECT_EQ('\0', buffer[filled - 2]);
    }
    return found;
}

// Starts from a zeroed context. A zero time-out leaves timeoutFlag at 0, and any other value sets
// it to 1. Mode 0, used here for a full exchange, writes and then reads.
_deviceContext contextOf(uint32_t mode, uint64_t timeoutMs = 0) {
    _deviceContext ctx{};
    ctx.mode = mode;
    ctx.timeoutFlag = timeoutMs != 0 ? 1 : 0;
    ctx.timeoutMs = timeoutMs;
    return ctx;
}

// The first four bytes are "VTRN" and the other 60 all equal fill, so the model's reversal of
// bytes 4 onward leaves such a report as it was.
Bytes reportOf(uint8_t fill) {
    Bytes r(kReport, fill);
    std::memcpy(r.data(), "VTRN", 4);
    return r;
}

// Every device added through add shares one MirrorModel, so received() holds the reports sent to
// all devices on the bus.
class HidTransport : public ::testing::Test {
protected:
    // Returns the bus's device by reference; tests use it for the path and for the emulated
    // statistics.
    EmulatedDevice& add(const DeviceSpec& spec) { return bus.addDevice(spec, model); }

    // Returns null, after a recorded non-fatal failure, when Hid_Connect_Ex does not succeed;
    // callers ASSERT on that.
    void* connect(const EmulatedDevice& device, uint8_t interfaceNumber = 0) {
        void* handle = nullptr;
        EXPECT_EQ(DevRet::OK, Hid_Connect_Ex(pathOf(device, interfaceNumber).c_str(), nullptr, &handle));
        return handle;
    }

    usbemu::UsbBus bus;
    std::shared_ptr<MirrorModel> model = std::make_shared<MirrorModel>();
};

TEST_F(HidTransport, EnumerationWithoutDevicesWritesNothing) {
    // length and count start at 99 and the buffer at 'x', so the test sees that an empty bus sets
    // both to zero and writes no byte, not even a closing NUL.
    size_t length = 99;
    size_t count = 99;
    std::vector<char> buffer(16, 'x');
    EXPECT_EQ(DevRet::OK, Hid_EnumDevice_CommonKey_Ex(nullptr, buffer.data(), &length, &count));
    EXPECT_EQ(0u, length);
    EXPECT_EQ(0u, count);
    EXPECT_EQ('x', buffer[0]);
}

// Of four devices only two match. The two-interface device is listed under interface 0, and the
// composite under interface 1 because its interface 0 is vendor-specific bulk. The other product
// id and the device with no HID interface are left out.
TEST_F(HidTransport, EnumerationListsEachDeviceUnderItsFirstHidInterface) {
    // Two HID interfaces: listed once, under the first.
    DeviceSpec twoHid = hidemu::hidDevice(kVendor, kCommonKey);
    hidemu::HidInterfaceOptions second;
    second.number = 1;
    // The second HID interface gets its own endpoint addresses, IN at 0x83 and OUT at 0x04,
    // distinct from those of the first interface.
    second.inAddress = 0x83;
    second.outAddress = 0x04;
    twoHid.interfaces.push_back(hidemu::hidInterface(second));
    EmulatedDevice& a = add(twoHid);
    // A composite device whose first interface is vendor-specific.
    DeviceSpec composite;
    composite.vendorId = kVendor;
    composite.productId = kCommonKey;
    usbemu::InterfaceSpec vendor;
    vendor.number = 0;
    vendor.endpoints = {{0x85, usbemu::EndpointType::Bulk, 512}, {0x06, usbemu::EndpointType::Bulk, 512}};
    hidemu::HidInterfaceOptions hidSecond;
    hidSecond.number = 1;
    composite.interfaces = {vendor, hidemu::hidInterface(hidSecond)};
    EmulatedDevice& b = add(composite);
    // Another device type's device and a device without HID interface.
    add(hidemu::hidDevice(kVendor, 0x0901));
    // Same ids as the composite device, but with only the bulk interface.
    DeviceSpec noHid = composite;
    noHid.interfaces = {vendor};
    add(noHid);

    const std::vector<std::string> found = enumerate(Hid_EnumDevice_CommonKey_Ex);
    // Compared as sets, so the test does not rely on enumeration order; the size check that
    // follows also rules out a device listed twice.
    EXPECT_EQ((std::set<std::string>{pathOf(a, 0), pathOf(b, 1)}), std::set<std::string>(found.begin(), found.end()));
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(12u, found[0].size());
}

// The answer needs 14 bytes. With room for 5, the call still reports the needed length and the
// count, and leaves the buffer untouched.
TEST_F(HidTransport, ShortBufferGetsTheSizeAndNoBytes) {
    add(hidemu::hidDevice(kVendor, kCommonKey));
    size_t length = 5;
    size_t count = 0;
    std::vector<char> buffer(5, 'x');
    EXPECT_EQ(DevRet::BUFFER_TOO_SMALL, Hid_EnumDevice_CommonKey_Ex(nullptr, buffer.data(), &length, &count));
    EXPECT_EQ(14u, length);  // 12 characters, the NUL, the closing NUL
    EXPECT_EQ(1u, count);
    EXPECT_EQ('x', buffer[0]);
    EXPECT_EQ(DevRet::ARGUMENTBAD, Hid_Inner_EnumDevice_Ex(nullptr, nullptr, 0, nullptr, &length, &count));
}

// Each of the two devices matches two rows of the type table, so the list holds four elements; the
// expected device types ascend in table order.
TEST_F(HidTransport, DeviceInTwoRowsIsListedUnderBothTypesInTableOrder) {
    add(hidemu::hidDevice(kVendor, 0x00d9));
    add(hidemu::hidDevice(kVendor, 0x0f22));
    size_t count = 0;
    // A null element array asks only for the count; the second call fills an array of that size.
    ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, nullptr, &count));
    std::vector<DevEnumElement> elements(count);
    ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &count));
    std::vector<int32_t> types;
    for (size_t i = 0; i < count; ++i) types.push_back(elements[i].devType);
    EXPECT_EQ((std::vector<int32_t>{0x0c, 0x1a, 0x2e, 0x5a}), types);
}

// Each case lacks one interrupt endpoint and must be refused. The device is removed afterwards, so
// the next case has the bus to itself.
TEST_F(HidTransport, ConnectNeedsAnInterruptEndpointEachWay) {
    struct Case {
        const char* what;
        bool in;
        bool out;
    };
    const Case cases[] = {{"no IN", false, true}, {"no OUT", true, false}};
    for (const Case& c : cases) {
        hidemu::HidInterfaceOptions options;
        options.interruptIn = c.in;
        options.interruptOut = c.out;
        EmulatedDevice& device = add(hidemu::hidDevice(kVendor, kCommonKey, options));
        // Preset to a non-null value; the test checks only the status the call returns.
        void* handle = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(DevRet::UNKOWN, Hid_Connect_Ex(pathOf(device, 0).c_str(), nullptr, &handle)) << c.what;
        bus.removeDevice(device);
    }
    void* handle = nullptr;
    // A well-formed path with no device behind it gives UNKOWN, while an empty path or a null
    // handle pointer gives ARGUMENTBAD.
    EXPECT_EQ(DevRet::UNKOWN, Hid_Connect_Ex("0001:0063:00", nullptr, &handle));
    EXPECT_EQ(DevRet::ARGUMENTBAD, Hid_Connect_Ex("", nullptr, &handle));
    EXPECT_EQ(DevRet::ARGUMENTBAD, Hid_Connect_Ex("0001:0002:00", nullptr, nullptr));
}

// The handle is a _hidDevice record holding the path and the interrupt endpoints found on the
// interface. It holds HID_NO_DETACHED_DRIVER while no kernel driver has been detached.
TEST_F(HidTransport, ExchangeMovesWholeReportsUnchanged) {
    EmulatedDevice& device = add(hidemu::hidDevice(kVendor, kCommonKey));
    void* handle = connect(device);
    ASSERT_NE(nullptr, handle);
    const _hidDevice* record = static_cast<_hidDevice*>(handle);
    EXPECT_EQ(pathOf(device, 0), record->path);
    EXPECT_EQ(hidemu::INTERRUPT_IN, record->inEndpoint);
    EXPECT_EQ(hidemu::INTERRUPT_OUT, record->outEndpoint);
    EXPECT_EQ(HID_NO_DETACHED_DRIVER, record->detachedDriver);

    const Bytes out = reportOf(0x11);
    Bytes in(kReport);
    size_t inLength = in.size();
    // Mode 0 with a 2000 ms time-out: the call writes the report and then reads the reply into in.
    const _deviceContext ctx = contextOf(0, 2000);
    ASSERT_EQ(DevRet::OK, Hid_SendCmd_Ex(handle, &ctx, out.data(), out.size(), in.data(), &inLength));
    ASSERT_EQ(1u, model->received().size());
    EXPECT_EQ(out, model->received()[0]);
    // Rebuilds what the model sends back, using the same reversal of bytes 4 onward.
    Bytes mirrored = out;
    std::reverse(mirrored.begin() + 4, mirrored.end());
    EXPECT_EQ(kReport, inLength);
    EXPECT_EQ(mirrored, in);

    // A reply shorter than asked for comes with its own length.
    model->setReplySize(10);
    // Reset to the capacity before each call, because the call overwrites it with the reply's
    // length, here 64 and then 10.
    inLength = in.size();
    ASSERT_EQ(DevRet::OK, Hid_SendCmd_Ex(handle, &ctx, out.data(), out.size(), in.data(), &inLength));
    EXPECT_EQ(10u, inLength);
    EXPECT_EQ(DevRet::OK, Hid_DisConnect_Ex(handle, nullptr));
}

// A send-only call leaves the model's reply queued with no IN transfer made, and a later
// receive-only call reads that reply without writing anything.
TEST_F(HidTransport, SendOnlyReadsNothingAndReceiveOnlyWritesNothing) {
    EmulatedDevice& device = add(hidemu::hidDevice(kVendor, kCommonKey));
    void* handle = connect(device);
    ASSERT_NE(nullptr, handle);
    const Bytes out = reportOf(0x22);
    const _deviceContext send = contextOf(DEV_MODE_SEND, 2000);
    ASSERT_EQ(DevRet::OK, Hid_SendCmd_Ex(handle, &send, out.data(), out.size(), nullptr, nullptr));
    // The send-only call returns without a read, so the test waits until the model has queued its
    // reply before checking the queue.
    ASSERT_TRUE(model->waitForAnswers(1));
    EXPECT_EQ(0, device.stats().inTransfers);
    EXPECT_EQ(1u, device.queuedReplies(hidemu::INTERRUPT_IN));

    const _deviceContext receive = contextOf(DEV_MODE_RECEIVE, 2000);
    Bytes in(kReport);
    size_t inLength = in.size();
    ASSERT_EQ(DevRet::OK, Hid_SendCmd_Ex(handle, &receive, nullptr, 0, in.data(), &inLength));
    EXPECT_EQ(1u, model->received().size());
    EXPECT_EQ(0u, device.queuedReplies(hidemu::INTERRUPT_IN));

    // Nothing more to read: the time-out ends the wait.
    inLength = in.size();
    // Same receive mode with a 50 ms time-out, so the empty queue ends in TIMEOUT quickly.
    const _deviceContext shortWait = contextOf(DEV_MODE_RECEIVE, 50);
    EXPECT_EQ(DevRet::TIMEOUT, Hid_SendCmd_Ex(handle, &shortWait, nullptr, 0, in.data(), &inLength));

    // A send without data, a receive without an output buffer, a null context and a null handle
    // are each refused with ARGUMENTBAD.
    EXPECT_EQ(DevRet::ARGUMENTBAD, Hid_SendCmd_Ex(handle, &send, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(DevRet::ARGUMENTBAD, Hid_SendCmd_Ex(handle, &receive, nullptr, 0, nullptr, &inLength));
    EXPECT_EQ(DevRet::ARGUMENTBAD, Hid_SendCmd_Ex(handle, nullptr, out.data(), out.size(), nullptr, nullptr));
    EXPECT_EQ(DevRet::ARGUMENTBAD, Hid_SendCmd_Ex(nullptr, &send, out.data(), out.size(), nullptr, nullptr));
    // Reset with null arguments succeeds on a connected handle.
    EXPECT_EQ(DevRet::OK, Hid_Reset_Ex(handle, nullptr, nullptr, nullptr));
    EXPECT_EQ(DevRet::OK, Hid_DisConnect_Ex(handle, nullptr));
    EXPECT_EQ(DevRet::ARGUMENTBAD, Hid_DisConnect_Ex(nullptr, nullptr));
}

// The interface is claimed at the first exchange, not at connect. The first claim is refused while
// usbhid holds interface 0; the driver is then detached, the second claim succeeds, and disconnect
// attaches the driver again.
TEST_F(HidTransport, FirstWriteTakesTheInterfaceFromTheKernelDriverAndDisconnectGivesItBack) {
    EmulatedDevice& device = add(hidemu::hidDevice(kVendor, kCommonKey));
    device.bindKernelDriver(0, "usbhid");
    void* handle = connect(device);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(0, device.stats().claims);  // nothing claimed at connect

    const Bytes out = reportOf(0x33);
    Bytes in(kReport);
    size_t inLength = in.size();
    const _deviceContext ctx = contextOf(0, 2000);
    ASSERT_EQ(DevRet::OK, Hid_SendCmd_Ex(handle, &ctx, out.data(), out.size(), in.data(), &inLength));
    EXPECT_EQ(1u, model->received().size());  // the refused write never reached the device
    // One refused claim, one detach and one successful claim in all. The record's detachedDriver
    // no longer holds HID_NO_DETACHED_DRIVER.
    const usbemu::DeviceStats taken = device.stats();
    EXPECT_EQ(1, taken.claimsRefused);
    EXPECT_EQ(1, taken.driverDetaches);
    EXPECT_EQ(1, taken.claims);
    EXPECT_FALSE(device.kernelDriverBound(0));
    EXPECT_EQ(0, static_cast<_hidDevice*>(handle)->detachedDriver);

    // A second exchange needs no further claim.
    inLength = in.size();
    ASSERT_EQ(DevRet::OK, Hid_SendCmd_Ex(handle, &ctx, out.data(), out.size(), in.data(), &inLength));
    // The count stays at one: an interface already claimed on this handle is not claimed again.
    EXPECT_EQ(1, device.stats().claims);

    EXPECT_EQ(DevRet::OK, Hid_DisConnect_Ex(handle, nullptr));
    EXPECT_EQ(1, device.stats().driverAttaches);
    EXPECT_TRUE(device.kernelDriverBound(0));
}

// A receive-only call repeats an interrupt read that fails with -EPROTO, while a full exchange
// returns COMMUNICATE_FAIL on the same failure.
TEST_F(HidTransport, ReceiveOnlyClaimsAndReadsAgainAfterALineFailure) {
    EmulatedDevice& device = add(hidemu::hidDevice(kVendor, kCommonKey));
    void* handle = connect(device);
    ASSERT_NE(nullptr, handle);
    device.queueIn(hidemu::INTERRUPT_IN, reportOf(0x44));
    // Only the next IN transfer fails, so the queued report is still there for the repeated read.
    device.failNextTransfers(hidemu::INTERRUPT_IN, 1, -EPROTO);
    Bytes in(kReport);
    size_t inLength = in.size();
    const _deviceContext receive = contextOf(DEV_MODE_RECEIVE, 2000);
    ASSERT_EQ(DevRet::OK, Hid_SendCmd_Ex(handle, &receive, nullptr, 0, in.data(), &inLength));
    EXPECT_EQ(reportOf(0x44), in);  // the failed read was repeated

    // In a whole exchange a failed read is not repeated.
    device.failNextTransfers(hidemu::INTERRUPT_IN, 1, -EPROTO);
    const Bytes out = reportOf(0x55);
    const _deviceContext both = contextOf(0, 2000);
    inLength = in.size();
    EXPECT_EQ(DevRet::COMMUNICATE_FAIL, Hid_SendCmd_Ex(handle, &both, out.data(), out.size(), in.data(), &inLength));
    EXPECT_EQ(DevRet::OK, Hid_DisConnect_Ex(handle, nullptr));
}

// Each libusb result maps to one DevRet, and several map to UNKOWN, as do -100 and 5, which are
// outside libusb's codes. Each failure message carries its code.
TEST(HidSteps, LibusbResultsMapToDeviceIoCodes) {
    const std::pair<int, DevRet> cases[] = {
        {LIBUSB_SUCCESS, DevRet::OK},
        {LIBUSB_ERROR_IO, DevRet::COMMUNICATE_FAIL},
        {LIBUSB_ERROR_INVALID_PARAM, DevRet::ARGUMENTBAD},
        {LIBUSB_ERROR_ACCESS, DevRet::PERMISSION_INVALID},
        {LIBUSB_ERROR_NO_DEVICE, DevRet::UNKOWN},
        {LIBUSB_ERROR_NOT_FOUND, DevRet::COMMUNICATE_FAIL},
        {LIBUSB_ERROR_BUSY, DevRet::DEV_BUSY},
        {LIBUSB_ERROR_TIMEOUT, DevRet::TIMEOUT},
        {LIBUSB_ERROR_OVERFLOW, DevRet::UNKOWN},
        {LIBUSB_ERROR_PIPE, DevRet::UNKOWN},
        {LIBUSB_ERROR_INTERRUPTED, DevRet::COMMUNICATE_FAIL},
        {LIBUSB_ERROR_NO_MEM, DevRet::HOST_MEMORY},
        {LIBUSB_ERROR_NOT_SUPPORTED, DevRet::CALL_NOT_SUPPORTED},
        {LIBUSB_ERROR_OTHER, DevRet::UNKOWN},
        {-100, DevRet::UNKOWN},
        {5, DevRet::UNKOWN},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, Hid_Inner_Ret_Libusb2DeviceIo(c.first)) << c.first;
}

// vids and pids are parallel arrays: a device matches only when its vendor and product ids sit at
// the same index.
TEST(HidSteps, PidVidFilterMatchesWholePairs) {
    const uint16_t vids[] = {0x7c1e, 0x1234};
    const uint16_t pids[] = {0x0701, 0x0901};
    libusb_device_descriptor d{};
    d.idVendor = 0x1234;
    d.idProduct = 0x0901;
    EXPECT_EQ(DevRet::OK, Hid_Inner_CheckPidVid(&d, vids, pids, 2));
    d.idProduct = 0x0701;  // a product id of the other pair
    EXPECT_EQ(DevRet::UNKOWN, Hid_Inner_CheckPidVid(&d, vids, pids, 2));
    // A zero count or a null array is refused with ARGUMENTBAD instead of matching nothing.
    EXPECT_EQ(DevRet::ARGUMENTBAD, Hid_Inner_CheckPidVid(&d, vids, pids, 0));
    EXPECT_EQ(DevRet::ARGUMENTBAD, Hid_Inner_CheckPidVid(&d, nullptr, pids, 2));
}

// Walks the device type table. Each HID row must use the shared connect, disconnect and reset
// functions, and must have a send and an enumeration function.
TEST(HidSteps, EveryHidRowHasTheSharedEntries) {
    size_t rows = 0;
    // A set of function pointers counts the distinct send functions: 37 HID rows use 29 of them,
    // so some rows share one.
    std::set<DevRet (*)(void*, const _deviceContext*, const uint8_t*, size_t, uint8_t*, size_t*)> sends;
    for (const DevTypeRow& row : g_DevTypeRows) {
        if (row.transport != DevTransport::Hid) continue;
        ++rows;
        ASSERT_NE(nullptr, row.list) << row.listName;
        EXPECT_EQ(&Hid_Connect_Ex, row.list->connect) << row.listName;
        EXPECT_EQ(&Hid_DisConnect_Ex, row.list->disConnect) << row.listName;
        EXPECT_EQ(&Hid_Reset_Ex, row.list->reset) << row.listName;
        ASSERT_NE(nullptr, row.list->sendCmd) << row.listName;
        ASSERT_NE(nullptr, row.list->enumDevice) << row.listName;
        sends.insert(row.list->sendCmd);
    }
    EXPECT_EQ(37u, rows);
    EXPECT_EQ(29u, sends.size());
    // The multi-card reader list uses the plain HID send, and the SKF key list its own.
    EXPECT_EQ(&Hid_SendCmd_Ex, g_Hid_MultiCard_Reader_FuncList.sendCmd);
    EXPECT_EQ(&Hid_SendCmd_SKF_Ex, g_Hid_SKFKey_FuncList.sendCmd);
}

}  // namespace

#pragma once
// A bus with a libusb context, and small device models for the rig's tests.
#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "UsbBus.h"

namespace usbemu::testing {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint8_t kBulkIn = 0x81;
constexpr uint8_t kBulkOut = 0x02;
constexpr uint8_t kIntIn = 0x83;

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A vendor interface with bulk IN 0x81, bulk OUT 0x02 and, when asked,
// interrupt IN 0x83: the shape of the maker's fingerprint modules.
inline DeviceSpec vendorSpec(uint16_t vid, uint16_t pid, bool interrupt = true) {
    DeviceSpec spec;
    spec.vendorId = vid;
    spec.productId = pid;
    spec.bcdDevice = 0x0213;
    spec.manufacturer = "Veltrane";
    spec.product = "Fingerprint Module";
    spec.serial = "SN0001";
    InterfaceSpec itf;
    itf.endpoints = {{kBulkIn, EndpointType::Bulk, 512}, {kBulkOut, EndpointType::Bulk, 512}};
    if (interrupt) itf.endpoints.push_back({kIntIn, EndpointType::Interrupt, 64, 1});
    spec.interfaces.push_back(itf);
    return spec;
}

// Answers every OUT transfer with the same bytes on bulk IN; answers vendor
// control requests (0x01 reads a counting pattern, 0x02 stores data, any
// other stalls); counts resets and attachments.
class EchoModel : public UsbDeviceModel {
public:
    void attached(UsbDeviceLink& link) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_link = &link;
        m_attached++;
        m_cv.notify_all();
    }
    void onOut(uint8_t endpoint, const Bytes& data) override {
        UsbDeviceLink* link;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back(data);
            link = m_link;
            m_cv.notify_all();
        }
        if (endpoint == kBulkOut && link) link->queueIn(kBulkIn, data);
    }
    std::optional<Bytes> onControl(const ControlRequest& req, const Bytes& outData) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_controls.push_back(req);
        if (req.requestType == 0xC0 && req.request == 0x01) {
            Bytes pattern(req.value);
            for (size_t i = 0; i < pattern.size(); i++) pattern[i] = static_cast<uint8_t>(i);
            return pattern;
        }
        if (req.requestType == 0x40 && req.request == 0x02) {
            m_controlData = outData;
            return Bytes{};
        }
        return std::nullopt;
    }
    void onReset() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_resets++;
        m_cv.notify_all();
    }

    std::vector<Bytes> received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    Bytes controlData() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_controlData;
    }
    // Waits until the model has seen `n` writes, `n` attachments or `n` resets.
    bool waitReceived(size_t n, std::chrono::milliseconds t = 5s) { return waitFor(t, [&] { return m_received.size() >= n; }); }
    bool waitAttached(int n, std::chrono::milliseconds t = 5s) { return waitFor(t, [&] { return m_attached >= n; }); }
    bool waitResets(int n, std::chrono::milliseconds t = 5s) { return waitFor(t, [&] { return m_resets >= n; }); }

private:
    template <typename Pred>
    bool waitFor(std::chrono::milliseconds t, Pred pred) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, t, pred);
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    UsbDeviceLink* m_link = nullptr;
    int m_attached = 0;
    int m_resets = 0;
    std::vector<Bytes> m_received;
    std::vector<ControlRequest> m_controls;
    Bytes m_controlData;
};

// libusb handle closed on scope exit.
struct HandleCloser {
    void operator()(libusb_device_handle* h) const { libusb_close(h); }
};
using Handle = std::unique_ptr<libusb_device_handle, HandleCloser>;

class BusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, libusb_init(&ctx)); }
    void TearDown() override {
        if (ctx) libusb_exit(ctx);
    }

    EmulatedDevice& addEcho(uint16_t vid = 0x2109, uint16_t pid = 0x7638, bool interrupt = true) {
        model = std::make_shared<EchoModel>();
        EmulatedDevice& dev = bus.addDevice(vendorSpec(vid, pid, interrupt), model);
        EXPECT_TRUE(model->waitAttached(1));
        return dev;
    }

    // Opens the device with the ids and claims interface 0.
    Handle openClaimed(uint16_t vid = 0x2109, uint16_t pid = 0x7638) {
        Handle h(libusb_open_device_with_vid_pid(ctx, vid, pid));
        EXPECT_NE(nullptr, h.get());
        if (h) {
            EXPECT_EQ(0, libusb_claim_interface(h.get(), 0));
        }
        return h;
    }

    // A bulk or interrupt transfer; returns the libusb result and resizes
    // `data` to what was transferred.
    static int transfer(libusb_device_handle* h, uint8_t ep, Bytes& data, unsigned timeoutMs = 2000,
                        bool interrupt = false) {
        int done = 0;
        const int r = interrupt ? libusb_interrupt_transfer(h, ep, data.data(), static_cast<int>(data.size()), &done,
                                                            timeoutMs)
                                : libusb_bulk_transfer(h, ep, data.data(), static_cast<int>(data.size()), &done,
                                                       timeoutMs);
        data.resize(static_cast<size_t>(done));
        return r;
    }
    static int write(libusb_device_handle* h, const Bytes& data, unsigned timeoutMs = 2000) {
        Bytes copy = data;
        return transfer(h, kBulkOut, copy, timeoutMs);
    }
    static int read(libusb_device_handle* h, Bytes& out, size_t capacity = 512, unsigned timeoutMs = 2000) {
        out.assign(capacity, 0);
        return transfer(h, kBulkIn, out, timeoutMs);
    }

    // A read without time-out on another thread, returned once the device
    // sees it waiting: the libusb result and the bytes read.
    static std::future<std::pair<int, Bytes>> waitingRead(libusb_device_handle* h, EmulatedDevice& dev) {
        auto result = std::async(std::launch::async, [h] {
            Bytes reply;
            const int r = read(h, reply, 512, 0);
            return std::make_pair(r, reply);
        });
        EXPECT_TRUE(dev.waitForPendingTransfers(kBulkIn, 1, 5s));
        return result;
    }

    UsbBus bus;
    libusb_context* ctx = nullptr;
    std::shared_ptr<EchoModel> model;
};

}  // namespace usbemu::testing

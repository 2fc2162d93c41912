#pragma once
// The USB WBF transport against modules on the emulated USB bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DeviceIo.h"
#include "USBWBF.h"
#include "UsbBus.h"

namespace usbwbf_test {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;
using usbemu::DeviceSpec;
using usbemu::EmulatedDevice;
using usbemu::EndpointSpec;
using usbemu::EndpointType;
using usbemu::InterfaceSpec;

constexpr uint16_t kVendor = 0x7c1e;
constexpr uint16_t kProduct = 0x0201;  // the plain USB WBF device type
constexpr int32_t kType = 0x1e;
constexpr uint8_t kBulkIn = 0x81;
constexpr uint8_t kBulkOut = 0x02;
constexpr uint8_t kIntIn = 0x83;

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A vendor interface with bulk IN, bulk OUT and, when asked, an interrupt IN
// endpoint at `interruptAddress`.
inline DeviceSpec moduleSpec(uint16_t vid = kVendor, uint16_t pid = kProduct,
                             std::optional<uint8_t> interruptAddress = kIntIn) {
    DeviceSpec spec;
    spec.vendorId = vid;
    spec.productId = pid;
    spec.manufacturer = "Veltrane";
    spec.product = "Fingerprint Module";
    InterfaceSpec itf;
    itf.endpoints = {{kBulkIn, EndpointType::Bulk, 512}, {kBulkOut, EndpointType::Bulk, 512}};
    if (interruptAddress) itf.endpoints.push_back({*interruptAddress, EndpointType::Interrupt, 64, 1});
    spec.interfaces.push_back(itf);
    return spec;
}

// The module's side of the wire, in plain text commands:
//   "hold"      no reply until an "abort" arrives, which answers "aborted"
//   "abort"     "aborted" to a held command, else "idle"
//   "notify:X"  X on the interrupt endpoint, "ok" on bulk IN
//   "size:N"    N bytes of a counting pattern
//   "silent"    no reply
//   anything else is echoed.
class ModuleModel : public usbemu::UsbDeviceModel {
public:
    void attached(usbemu::UsbDeviceLink& link) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_link = &link;
        m_attached++;
        m_cv.notify_all();
    }

    void onOut(uint8_t endpoint, const Bytes& data) override {
        usbemu::UsbDeviceLink* link;
        bool wasHolding;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.push_back(data);
            link = m_link;
            wasHolding = m_holding;
            const std::string command = text(data);
            if (command == "hold") m_holding = true;
            if (command == "abort") m_holding = false;
            m_cv.notify_all();
        }
        if (endpoint != kBulkOut || link == nullptr) return;
        const std::string command = text(data);
        if (command == "hold" || command == "silent") return;
        if (command == "abort") {
            link->queueIn(kBulkIn, bytes(wasHolding ? "aborted" : "idle"));
        } else if (command.rfind("notify:", 0) == 0) {
            link->queueIn(kIntIn, bytes(command.substr(7)));
            link->queueIn(kBulkIn, bytes("ok"));
        } else if (command.rfind("size:", 0) == 0) {
            Bytes pattern(std::stoul(command.substr(5)));
            for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 1);
            link->queueIn(kBulkIn, pattern);
        } else {
            link->queueIn(kBulkIn, data);
        }
    }

    std::vector<Bytes> received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    bool waitReceived(size_t n, std::chrono::milliseconds t = 5s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, t, [&] { return m_received.size() >= n; });
    }
    bool waitAttached(int n, std::chrono::milliseconds t = 5s) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, t, [&] { return m_attached >= n; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    usbemu::UsbDeviceLink* m_link = nullptr;
    int m_attached = 0;
    bool m_holding = false;
    std::vector<Bytes> m_received;
};

// A device context for one exchange; without a time-out the transfer waits
// for ever.
inline _deviceContext contextOf(uint32_t mode, std::optional<uint64_t> timeoutMs = 2000) {
    _deviceContext context{};
    context.mode = mode;
    if (timeoutMs) {
        context.timeoutFlag = 1;
        context.timeoutMs = *timeoutMs;
    }
    return context;
}

// The path of an interface of a device where it sits now, written out here
// rather than asked from the transport.
inline std::string pathOf(const EmulatedDevice& device, uint8_t interfaceNumber = 0) {
    char path[32];
    std::snprintf(path, sizeof path, "%04x:%04x:%02x", device.busNumber(), device.address(), interfaceNumber);
    return path;
}

inline DevEnumElement elementOf(const std::string& path, int32_t type = kType) {
    DevEnumElement element{};
    element.devType = type;
    std::strncpy(element.devName, path.c_str(), sizeof element.devName - 1);
    return element;
}

// The paths of a multi-string.
inline std::vector<std::string> splitPaths(const char* buffer, size_t count) {
    std::vector<std::string> paths;
    const char* p = buffer;
    for (size_t i = 0; i < count; ++i) {
        paths.emplace_back(p);
        p += paths.back().size() + 1;
    }
    return paths;
}

class UsbWbfTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (DevHandle* h : m_handles) EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(h, nullptr));
    }

    EmulatedDevice& addModule(const DeviceSpec& spec = moduleSpec(), usbemu::PlugOptions options = {}) {
        model = std::make_shared<ModuleModel>();
        EmulatedDevice& device = bus.addDevice(spec, model, options);
        EXPECT_TRUE(model->waitAttached(1));
        return device;
    }

    // Opens the device through the dispatcher; the fixture disconnects it.
    DevHandle* connect(const EmulatedDevice& device, int32_t type = kType) {
        const DevEnumElement element = elementOf(pathOf(device), type);
        DevHandle* handle = nullptr;
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        if (handle != nullptr) m_handles.push_back(handle);
        return handle;
    }

    // Disconnects a handle that connect() opened, ahead of the tear-down.
    void disconnect(DevHandle* handle) {
        m_handles.erase(std::remove(m_handles.begin(), m_handles.end(), handle), m_handles.end());
        EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, nullptr));
    }

    static USB_WBF_LIBUSB_DEVICE& connectionOf(DevHandle* handle) {
        return *static_cast<USB_WBF_LIBUSB_DEVICE*>(handle->transportHandle);
    }

    // One exchange; `reply` receives what came back (capacity `capacity`).
    static DevRet exchange(DevHandle* handle, const _deviceContext& context, const Bytes& request, Bytes& reply,
                           size_t capacity = 4096) {
        reply.assign(capacity, 0);
        size_t length = capacity;
        const DevRet r = DeviceIo_SendCmd_Ex(handle, &context, request.data(), request.size(), reply.data(), &length);
        reply.resize(r == DevRet::OK ? length : 0);
        return r;
    }
    static DevRet write(DevHandle* handle, const std::string& request, std::optional<uint64_t> timeoutMs = 2000) {
        const _deviceContext context = contextOf(DEV_MODE_SEND, timeoutMs);
        const Bytes data = bytes(request);
        return DeviceIo_SendCmd_Ex(handle, &context, data.data(), data.size(), nullptr, nullptr);
    }
    static DevRet read(DevHandle* handle, Bytes& reply, std::optional<uint64_t> timeoutMs = 2000,
                       uint32_t mode = DEV_MODE_RECEIVE) {
        return exchange(handle, contextOf(mode, timeoutMs), {}, reply);
    }

    // A read on another thread; returns once the device sees it waiting.
    std::future<std::pair<DevRet, Bytes>> waitingRead(DevHandle* handle, EmulatedDevice& device,
                                                      std::optional<uint64_t> timeoutMs = std::nullopt,
                                                      uint32_t mode = DEV_MODE_RECEIVE) {
        auto result = std::async(std::launch::async, [handle, timeoutMs, mode] {
            Bytes reply;
            const DevRet r = read(handle, reply, timeoutMs, mode);
            return std::make_pair(r, reply);
        });
        const uint8_t endpoint = mode == DEV_MODE_RECEIVE_INTERRUPT ? kIntIn : kBulkIn;
        EXPECT_TRUE(device.waitForPendingTransfers(endpoint, 1, 5s));
        return result;
    }

    usbemu::UsbBus bus;
    std::shared_ptr<ModuleModel> model;

private:
    std::vector<DevHandle*> m_handles;
};

}  // namespace usbwbf_test

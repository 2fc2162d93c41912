#pragma once
// A report device on the emulated USB bus and a DeviceIo connection to it.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "DeviceIo.h"
#include "HidDeviceSpec.h"
#include "HidReportDevice.h"
#include "UsbBus.h"

namespace hidtest {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kVendor = 0x7c1e;
constexpr uint16_t kCommonKey = 0x0701;
constexpr int32_t kCommonKeyType = 0x09;

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// "VTRN" and the bytes after it.
inline Bytes vtrn(std::initializer_list<uint8_t> rest) {
    Bytes b{'V', 'T', 'R', 'N'};
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// n bytes of a counting pattern starting at `from`.
inline Bytes pattern(size_t n, uint8_t from = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
    return b;
}

class HidBusFixture : public ::testing::Test {
protected:
    // Puts a report device on the bus and connects to it through DeviceIo.
    void plug(hidemu::ReportFormat format, hidemu::HidReportDevice::Handler handler) {
        hidemu::HidInterfaceOptions options;
        options.reportSize = format.reportSize;
        model = std::make_shared<hidemu::HidReportDevice>(format, std::move(handler));
        device = &bus.addDevice(hidemu::hidDevice(kVendor, kCommonKey, options), model);
        DevEnumElement element{};
        element.devType = kCommonKeyType;
        std::snprintf(element.devName, sizeof element.devName, "%04x:%04x:00", device->busNumber(),
                      device->address());
        name = element.devName;
        ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
    }

    void TearDown() override {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }

    // The device's answer to every request: the frame back, on the request's
    // id.
    static hidemu::Answer echo(const hidemu::Request& request) { return {request.id, request.frame}; }

    usbemu::UsbBus bus;
    std::shared_ptr<hidemu::HidReportDevice> model;
    usbemu::EmulatedDevice* device = nullptr;
    DevHandle* handle = nullptr;
    std::string name;
};

}  // namespace hidtest

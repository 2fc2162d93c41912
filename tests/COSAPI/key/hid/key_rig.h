#pragma once
// A key on the in-process test device type that reads the report frames
// (hidemu::HidReportDevice) and the APDUs in them (hidemu::ApduKey) on its
// own side, a DeviceIo connection to it and the HID key transport.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ApduKey.h"
#include "BaseAPIEx_HIDKey.h"
#include "DeviceIo.h"
#include "HidReportDevice.h"
#include "HidReportTestDevice.h"
#include "TestDevType.h"

namespace keytest {

using Bytes = std::vector<uint8_t>;

inline Bytes pattern(size_t n, uint8_t from = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i * 7);
    return b;
}

inline hidemu::ReportFormat legacyFormat() {
    hidemu::ReportFormat f;
    f.hostPrefix = {0xF1};
    f.devicePrefix = {0xF2};
    f.idByte = false;
    f.reportSize = 255;
    return f;
}

class KeyRig {
public:
    static constexpr const char* PATH = "key0";

    explicit KeyRig(hidemu::ReportFormat format = {}, bool readerForm = false, bool littleEndian = false)
        : key(std::make_shared<hidemu::ApduKey>(readerForm, littleEndian)),
          model(std::make_shared<hidemu::HidReportDevice>(
              format, [k = key](const hidemu::Request& r) { return k->answer(r); })),
          testDevice(std::make_shared<hidemu::HidReportTestDevice>(model)) {
        EXPECT_EQ(DevRet::OK, devices.registration());
        devices.addDevice(PATH, testDevice);
        const DevEnumElement element = devices.element(PATH);
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
    }
    ~KeyRig() {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }
    KeyRig(const KeyRig&) = delete;
    KeyRig& operator=(const KeyRig&) = delete;

    // The raw command frames the device took.
    std::vector<Bytes> frames() const {
        std::vector<Bytes> out;
        for (const auto& r : model->requests()) out.push_back(r.frame);
        return out;
    }
    void expectCleanProtocol() const { EXPECT_TRUE(model->protocolErrors().empty()); }

    testdev::TestDeviceType devices;
    std::shared_ptr<hidemu::ApduKey> key;
    std::shared_ptr<hidemu::HidReportDevice> model;
    std::shared_ptr<hidemu::HidReportTestDevice> testDevice;
    DevHandle* handle = nullptr;
    BaseAPIEx_HIDKey transport;
};

}  // namespace keytest

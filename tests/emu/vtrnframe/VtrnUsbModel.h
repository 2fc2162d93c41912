#pragma once
// A module that speaks the USB WBF framing on the emulated USB bus: what the
// host writes to the bulk OUT endpoint goes to a VtrnModuleDevice, and its
// answers are queued on the bulk IN endpoint, one transfer each.
#include <memory>
#include <mutex>

#include "UsbDeviceModel.h"
#include "VtrnFrameDevice.h"

namespace vtrnemu {

class VtrnUsbModel : public usbemu::UsbDeviceModel {
public:
    static constexpr uint8_t BULK_OUT = 0x01;
    static constexpr uint8_t BULK_IN = 0x81;
    static constexpr uint8_t INTERRUPT_IN = 0x83;

    explicit VtrnUsbModel(VtrnModuleDevice::Handler handler) : m_device(std::move(handler)) {}

    // A vendor-specific interface with bulk IN and OUT and the interrupt IN
    // endpoint 0x83, under the given ids.
    static usbemu::DeviceSpec spec(uint16_t vendorId, uint16_t productId);

    void attached(usbemu::UsbDeviceLink& link) override;
    void onOut(uint8_t endpoint, const std::vector<uint8_t>& data) override;

    template <typename F>
    auto withDevice(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_device);
    }

private:
    std::mutex m_mutex;
    VtrnModuleDevice m_device;
    usbemu::UsbDeviceLink* m_link = nullptr;
};

}  // namespace vtrnemu

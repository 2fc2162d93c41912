#pragma once
// A device that speaks the USB WBF framing on the emulated USB bus: what the
// host writes to the bulk OUT endpoint goes to a FrameDevice (a
// VtrnModuleDevice unless the model is built with another), and its answers
// are queued on the bulk IN endpoint, one transfer each.
#include <memory>
#include <mutex>
#include <string>

#include "UsbDeviceModel.h"
#include "VtrnFrameDevice.h"

namespace vtrnemu {

class VtrnUsbModel : public usbemu::UsbDeviceModel {
public:
    static constexpr uint8_t BULK_OUT = 0x01;
    static constexpr uint8_t BULK_IN = 0x81;
    static constexpr uint8_t INTERRUPT_IN = 0x83;

    explicit VtrnUsbModel(VtrnModuleDevice::Handler handler);
    explicit VtrnUsbModel(std::shared_ptr<FrameDevice> device);

    // A vendor-specific interface with bulk IN and OUT and the interrupt IN
    // endpoint 0x83, under the given ids and product name.
    static usbemu::DeviceSpec spec(uint16_t vendorId, uint16_t productId,
                                   const std::string& product = "Fingerprint module");

    void attached(usbemu::UsbDeviceLink& link) override;
    void onOut(uint8_t endpoint, const std::vector<uint8_t>& data) override;

    // Runs f on the module under the model's lock; only for a model built
    // with a module handler.
    template <typename F>
    auto withDevice(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(*m_module);
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<FrameDevice> m_device;
    VtrnModuleDevice* m_module = nullptr;  // m_device, when it is a module
    usbemu::UsbDeviceLink* m_link = nullptr;
};

}  // namespace vtrnemu

#pragma once
// A report device behind the DeviceIo test device type, in process: every
// report the host writes goes to the device model as if it came over the
// interrupt OUT endpoint, and every read takes the next report the model
// queued on its interrupt IN endpoint (none queued: the read times out at
// once). Each transfer is recorded with the time-out the host gave it, so
// that a test sees how long the host was prepared to wait.
//
//     auto model = std::make_shared<hidemu::HidReportDevice>(format, handler);
//     auto device = std::make_shared<hidemu::HidReportTestDevice>(model);
//     devices.addDevice("module0", device);
//     ... the host connects to devices.element("module0") ...
//
// A device model that wraps a report device (the HID smart key, say) is
// served the same way through the second constructor.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "HidReportDevice.h"
#include "TestDevType.h"
#include "UsbDeviceModel.h"

namespace hidemu {

class HidReportTestDevice : public testdev::DeviceModel, private usbemu::UsbDeviceLink {
public:
    struct Transfer {
        uint32_t mode;        // DEV_MODE_SEND or DEV_MODE_RECEIVE
        size_t size;          // bytes written, or the read's capacity
        uint8_t timeoutFlag;  // as the host's context had them
        uint64_t timeoutMs;
    };

    explicit HidReportTestDevice(std::shared_ptr<HidReportDevice> device);
    explicit HidReportTestDevice(std::shared_ptr<usbemu::UsbDeviceModel> model);

    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override;

    // The report device of the first constructor.
    HidReportDevice& device() { return *m_device; }
    std::vector<Transfer> transfers() const;
    void clearTransfers();
    // Reports queued for the host and not read yet.
    size_t queuedReports() const;
    // Restarts the device asked for (the test device keeps serving).
    size_t restarts() const;

private:
    void queueIn(uint8_t endpoint, std::vector<uint8_t> data) override;
    void clearIn(uint8_t endpoint) override;
    void replug(const usbemu::DeviceSpec& spec, int delayMs) override;

    std::shared_ptr<usbemu::UsbDeviceModel> m_model;
    HidReportDevice* m_device = nullptr;
    mutable std::mutex m_mutex;
    std::deque<std::vector<uint8_t>> m_in;
    std::vector<Transfer> m_transfers;
    size_t m_restarts = 0;
};

}  // namespace hidemu

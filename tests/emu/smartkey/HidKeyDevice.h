#pragma once
// The HID key on the emulated USB bus: the key's side of the HID report
// protocol (hidemu::HidReportDevice) with report id 0xD0. The host's frame
// is the bare APDU; the answer frame is the reply data and the status word,
// in reports "VTRN", 0xD0, big-endian 16-bit length and 57 bytes, then
// "VTRN", a sequence byte and 59 bytes each, and one trailing report unless
// the key is built without it (as the host of COS type 9 expects).
//
//     usbemu::UsbBus bus;
//     auto key = std::make_shared<skemu::HidKeyDevice>(card);
//     bus.addDevice(skemu::HidKeyDevice::spec(vid, pid), key);
//     key->inject(skemu::Fault::WrongReportId);
#include <cstdint>
#include <memory>

#include "Faults.h"
#include "HidReportDevice.h"
#include "SmartKeyCard.h"
#include "UsbDeviceModel.h"

namespace skemu {

class HidKeyDevice : public usbemu::UsbDeviceModel {
public:
    static constexpr uint8_t REPORT_ID = 0xD0;

    explicit HidKeyDevice(std::shared_ptr<SmartKeyCard> card, bool trailingReport = true);

    // A device with one HID interface of 64-byte reports.
    static usbemu::DeviceSpec spec(uint16_t vendorId, uint16_t productId);

    void attached(usbemu::UsbDeviceLink& link) override;
    void onOut(uint8_t endpoint, const std::vector<uint8_t>& data) override;

    // DropReply (the command runs, no report comes); ShortReply (an answer
    // of one byte, too short for a status word); WrongReportId (the answer's
    // reports carry the id 0xC0, so the host finds none of its own); Busy
    // (6F00, the command does not run); Garbage (a report of another id
    // comes before the answer, which the host skips).
    bool inject(Fault fault, unsigned count = 1);

    // What the host sent and any breach of the report protocol.
    hidemu::HidReportDevice& reports() { return m_device; }

private:
    std::shared_ptr<SmartKeyCard> m_card;
    FaultPlan m_faults;
    hidemu::HidReportDevice m_device;
};

}  // namespace skemu

/*
 * Puts a SmartKeyCard behind the HID report protocol with report id 0xD0 and lays planned faults
 * on its answers. Each answered request spends at most one fault. Busy replaces the card's reply
 * without running the command; the other kinds let the card run and then silence, cut or re-label
 * the answer. Garbage is only peeked in onOut, which queues a foreign report before the answer.
 */
#include "HidKeyDevice.h"

#include "FrontEndBytes.h"
#include "HidDeviceSpec.h"

namespace skemu {

namespace {

constexpr uint8_t kOtherId = 0xC0;

}  // namespace

HidKeyDevice::HidKeyDevice(std::shared_ptr<SmartKeyCard> card, bool trailingReport)
    : m_card(std::move(card)),
      m_device(
          [trailingReport] {
              hidemu::ReportFormat f;
              f.trailingReport = trailingReport;
              return f;
          }(),
          [this](const hidemu::Request& request) {
              hidemu::Answer answer;
              answer.id = REPORT_ID;
              // A request under another report id is refused before any fault is spent.
              if (request.id != REPORT_ID) {
                  answer.refuse = true;
                  return answer;
              }
              const std::optional<Fault> fault = m_faults.next();
              answer.frame = fault == Fault::Busy ? busyReply() : m_card->process(request.frame);
              if (fault == Fault::DropReply) answer.silent = true;
              if (fault == Fault::ShortReply) answer.frame.resize(1);
              if (fault == Fault::WrongReportId) answer.id = kOtherId;
              return answer;
          }) {}

usbemu::DeviceSpec HidKeyDevice::spec(uint16_t vendorId, uint16_t productId) {
    usbemu::DeviceSpec s = hidemu::hidDevice(vendorId, productId);
    s.manufacturer = "Veltrane";
    s.product = "Smart key";
    return s;
}

void HidKeyDevice::attached(usbemu::UsbDeviceLink& link) { m_device.attached(link); }

void HidKeyDevice::onOut(uint8_t endpoint, const std::vector<uint8_t>& data) {
    // The report device takes the reports to put before an answer ahead of
    // the request that the answer is for.
    if (m_faults.peek() == Fault::Garbage) {
        hidemu::ReplyFaults faults;
        faults.before.push_back(hidemu::report(64, {'V', 'T', 'R', 'N', kOtherId, 0x00, 0x02, 0x90, 0x00}));
        m_device.setNextReplyFaults(faults);
    }
    m_device.onOut(endpoint, data);
}

bool HidKeyDevice::inject(Fault fault, unsigned count) {
    // BadCrc is the one kind refused here, and nothing is queued for it.
    if (fault == Fault::BadCrc) return false;
    m_faults.add(fault, count);
    return true;
}

}  // namespace skemu

/*
 * Serves a device model to the DeviceIo test type in process. This object is the model's link, so
 * the model's queueIn and replug calls land here. exchange feeds writes to the model's OUT
 * endpoint and serves reads from the queued IN reports, logging each transfer.
 */
#include "HidReportTestDevice.h"

#include <utility>

namespace hidemu {

HidReportTestDevice::HidReportTestDevice(std::shared_ptr<HidReportDevice> device)
    : HidReportTestDevice(std::shared_ptr<usbemu::UsbDeviceModel>(device)) {
    // This is set after the delegated constructor has already attached the model.
    m_device = device.get();
}

HidReportTestDevice::HidReportTestDevice(std::shared_ptr<usbemu::UsbDeviceModel> model) : m_model(std::move(model)) {
    // attached gives the model this object as its link before any exchange can reach it.
    m_model->attached(*this);
}

DevRet HidReportTestDevice::exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) {
    const _deviceContext* ctx = exchange.context;
    const uint8_t flag = ctx != nullptr ? ctx->timeoutFlag : uint8_t{0};
    const uint64_t ms = ctx != nullptr ? ctx->timeoutMs : 0;
    // A mode that is neither DEV_MODE_SEND nor DEV_MODE_RECEIVE does both: a write, then a read.
    const bool writes = exchange.mode != DEV_MODE_RECEIVE;
    const bool reads = exchange.mode != DEV_MODE_SEND;
    if (writes) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_transfers.push_back({DEV_MODE_SEND, exchange.request.size(), flag, ms});
        }
        // The model queues its answer through this link, outside the lock.
        m_model->onOut(INTERRUPT_OUT, exchange.request);
    }
    if (!reads) return DevRet::OK;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transfers.push_back({DEV_MODE_RECEIVE, exchange.replyCapacity, flag, ms});
    // An empty queue times out at once, whatever time-out the host's context gave; each read takes
    // one report.
    if (m_in.empty()) return DevRet::TIMEOUT;
    reply = std::move(m_in.front());
    m_in.pop_front();
    return DevRet::OK;
}

std::vector<HidReportTestDevice::Transfer> HidReportTestDevice::transfers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transfers;
}

void HidReportTestDevice::clearTransfers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transfers.clear();
}

size_t HidReportTestDevice::queuedReports() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_in.size();
}

size_t HidReportTestDevice::restarts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_restarts;
}

void HidReportTestDevice::queueIn(uint8_t endpoint, std::vector<uint8_t> data) {
    if (endpoint != INTERRUPT_IN) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_in.push_back(std::move(data));
}

void HidReportTestDevice::clearIn(uint8_t endpoint) {
    if (endpoint != INTERRUPT_IN) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_in.clear();
}

void HidReportTestDevice::replug(const usbemu::DeviceSpec&, int) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The restart is only counted: reports already queued stay readable and the model keeps being
    // served.
    ++m_restarts;
}

}  // namespace hidemu

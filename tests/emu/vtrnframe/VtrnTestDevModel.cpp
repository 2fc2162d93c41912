/*
 * Implements the DeviceIo test device over a FrameDevice, with all state guarded by m_mutex and
 * m_changed signalled on each change. exchange dispatches on mode. A write feeds the device and
 * appends its answers to m_pending with a due time. A bulk read takes the front answer once it is
 * due and waits on m_changed until then. An interrupt read returns one fixed byte. Each transfer
 * first consumes one code from its failure queue, and m_transfers records only transfers that
 * succeed.
 */
#include "VtrnTestDevModel.h"

#include <chrono>

namespace vtrnemu {

namespace {

// Once the queue is empty every transfer succeeds.
DevRet takeFailure(std::deque<DevRet>& failures) {
    if (failures.empty()) return DevRet::OK;
    const DevRet r = failures.front();
    failures.pop_front();
    return r;
}

}  // namespace

// Keeps a raw pointer for withDevice while the shared_ptr owns the module.
VtrnTestDevModel::VtrnTestDevModel(VtrnModuleDevice::Handler handler) {
    auto module = std::make_shared<VtrnModuleDevice>(std::move(handler));
    m_module = module.get();
    m_device = std::move(module);
}

// m_module stays null, so withDevice must not be used with this model.
VtrnTestDevModel::VtrnTestDevModel(std::shared_ptr<FrameDevice> device) : m_device(std::move(device)) {}

DevRet VtrnTestDevModel::exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const _deviceContext* ctx = exchange.context;
    // A null context means no time-out flag, so reads wait without limit.
    const uint8_t timeoutFlag = ctx != nullptr ? ctx->timeoutFlag : 0;
    const uint64_t timeoutMs = ctx != nullptr ? ctx->timeoutMs : 0;
    switch (exchange.mode) {
    case DEV_MODE_SEND: {
        const DevRet r = takeFailure(m_writeFailures);
        // A failed write is neither recorded nor passed to the device.
        if (r != DevRet::OK) return r;
        m_transfers.push_back({exchange.mode, exchange.request, timeoutFlag, timeoutMs});
        std::vector<Bytes> answers = m_device->onHostWrite(exchange.request);
        auto due = std::chrono::steady_clock::now() + m_device->takeReplyDelay();
        // A held answer also holds back whatever the device sends after it.
        if (!m_pending.empty() && m_pending.back().due > due) due = m_pending.back().due;
        for (Bytes& answer : answers) m_pending.push_back({std::move(answer), due});
        m_changed.notify_all();
        return DevRet::OK;
    }
    case DEV_MODE_RECEIVE_INTERRUPT: {
        const DevRet r = takeFailure(m_interruptFailures);
        if (r != DevRet::OK) return r;
        reply = {0x01};
        m_transfers.push_back({exchange.mode, reply, timeoutFlag, timeoutMs});
        return DevRet::OK;
    }
    case DEV_MODE_RECEIVE: {
        const DevRet r = takeFailure(m_readFailures);
        if (r != DevRet::OK) return r;
        const bool limited = timeoutFlag != 0;
        if (!readable()) {
            // Counted while this read blocks, so waitForBlockedRead can return.
            ++m_blockedReads;
            m_changed.notify_all();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (!readable()) {
                // The loop rechecks readable after every wake, covering spurious wakeups and
                // answers that arrive early but are not yet due.
                if (limited && std::chrono::steady_clock::now() >= deadline) break;
                // Wake for the deadline, for the first held answer, or for news.
                auto wake = limited ? deadline : std::chrono::steady_clock::time_point::max();
                if (!m_pending.empty() && m_pending.front().due < wake) wake = m_pending.front().due;
                // With no deadline and nothing pending, only a write or queueReply can wake the
                // read.
                if (wake == std::chrono::steady_clock::time_point::max()) {
                    m_changed.wait(lock);
                } else {
                    m_changed.wait_until(lock, wake);
                }
            }
            --m_blockedReads;
            // A timed-out read is not recorded in m_transfers.
            if (!readable()) return DevRet::TIMEOUT;
        }
        reply = std::move(m_pending.front().bytes);
        m_pending.pop_front();
        m_transfers.push_back({exchange.mode, reply, timeoutFlag, timeoutMs});
        return DevRet::OK;
    }
    default:
        return DevRet::CALL_NOT_SUPPORTED;
    }
}

void VtrnTestDevModel::failWrites(std::deque<DevRet> codes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeFailures = std::move(codes);
}

void VtrnTestDevModel::failReads(std::deque<DevRet> codes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readFailures = std::move(codes);
}

void VtrnTestDevModel::failInterrupts(std::deque<DevRet> codes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interruptFailures = std::move(codes);
}

// Due at once, but never before the last pending answer, so the order of answers holds.
void VtrnTestDevModel::queueReply(Bytes bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto due = std::chrono::steady_clock::now();
    if (!m_pending.empty() && m_pending.back().due > due) due = m_pending.back().due;
    m_pending.push_back({std::move(bytes), due});
    m_changed.notify_all();
}

bool VtrnTestDevModel::readable() const {
    return !m_pending.empty() && m_pending.front().due <= std::chrono::steady_clock::now();
}

// Returns at once if a read is already blocked.
void VtrnTestDevModel::waitForBlockedRead() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_blockedReads != 0; });
}

std::vector<VtrnTestDevModel::Transfer> VtrnTestDevModel::transfers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transfers;
}

size_t VtrnTestDevModel::writes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const Transfer& t : m_transfers) n += t.mode == DEV_MODE_SEND ? 1 : 0;
    return n;
}

}  // namespace vtrnemu

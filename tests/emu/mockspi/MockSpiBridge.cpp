/*
 * Emulates the SPI bridge on the emulated bus. onOut records each nonempty bulk OUT write and
 * wakes waitForCommands. It then sets the reset or chip-select flag, or serves a bus write, a read
 * or the interrupt level. reply queues the answer on bulk IN through the link given to attached.
 * All state sits under one mutex, which onOut holds while it replies. The next-status and
 * raw-reply overrides apply only to the following reply and are then cleared.
 */
#include "MockSpiBridge.h"

#include <utility>

#include "VtrnUsbModel.h"

namespace mockspiemu {

usbemu::DeviceSpec bridgeSpec(uint16_t vendorId, uint16_t productId) {
    return vtrnemu::VtrnUsbModel::spec(vendorId, productId, "SPI bridge");
}

void MockSpiBridge::attached(usbemu::UsbDeviceLink& link) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_link = &link;
}

void MockSpiBridge::onOut(uint8_t endpoint, const Bytes& data) {
    if (endpoint != BULK_OUT || data.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.push_back(data);
    m_arrived.notify_all();
    const uint8_t cmd = data[0];
    // The 16-bit number is read only when at least three bytes are present; for example, A2 00 05
    // gives 5.
    const size_t number = data.size() >= 3 ? static_cast<size_t>(data[1]) << 8 | data[2] : 0;
    switch (cmd) {
        case 0x91:
        case 0x92:
            // Reset and chip select change only for a bare one-byte command. Longer writes are
            // recorded but otherwise ignored and get no reply.
            if (data.size() == 1) m_reset = cmd == 0x92;
            return;
        case 0x93:
        case 0x94:
            if (data.size() == 1) m_cs = cmd == 0x94;
            return;
        case 0xA1:
            if (data.size() < 3 || data.size() != 3 + number) return reply(1, {});
            m_busWrites.insert(m_busWrites.end(), data.begin() + 3, data.end());
            return reply(0, {});
        case 0xA2: {
            if (data.size() != 3) return reply(1, {});
            Bytes out;
            // Reads cycle through the pattern: with pattern 01 02 and n = 5 the result is 01 02 01
            // 02 01. setSensorPattern never stores an empty pattern, so the modulo always has a
            // divisor.
            for (size_t i = 0; i < number; ++i) out.push_back(m_pattern[i % m_pattern.size()]);
            return reply(0, out);
        }
        case 0xA3:
            if (data.size() != 3) return reply(1, {});
            return reply(0, {m_intLevel});
        default:
            return reply(1, {});
    }
}

void MockSpiBridge::reply(uint8_t status, const Bytes& data) {
    Bytes out;
    // A raw reply replaces both status and data; otherwise an override status replaces only the
    // status byte. Without an attached link the reply is dropped, though the overrides are still
    // consumed.
    if (m_nextRaw) {
        out = std::move(*m_nextRaw);
        m_nextRaw.reset();
    } else {
        out.push_back(m_nextStatus.value_or(status));
        m_nextStatus.reset();
        out.insert(out.end(), data.begin(), data.end());
    }
    if (m_link != nullptr) m_link->queueIn(BULK_IN, out);
}

bool MockSpiBridge::waitForCommands(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate guards against spurious wakeups and returns true at once if count commands
    // have already arrived. False means the timeout passed first.
    return m_arrived.wait_for(lock, timeout, [&] { return m_commands.size() >= count; });
}

std::vector<Bytes> MockSpiBridge::commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

Bytes MockSpiBridge::busWrites() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busWrites;
}

bool MockSpiBridge::resetHigh() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reset;
}

bool MockSpiBridge::chipSelectHigh() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cs;
}

void MockSpiBridge::setSensorPattern(Bytes pattern) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!pattern.empty()) m_pattern = std::move(pattern);
}

void MockSpiBridge::setInterruptLevel(uint8_t level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_intLevel = level;
}

void MockSpiBridge::setNextStatus(uint8_t status) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextStatus = status;
}

void MockSpiBridge::setNextRawReply(Bytes reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextRaw = std::move(reply);
}

}  // namespace mockspiemu

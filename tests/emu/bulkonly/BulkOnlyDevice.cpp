/*
 * Plays the device side of Bulk-Only Transport. onOut parses a command wrapper and, for
 * host-to-device data, buffers it until the announced length has arrived. answer then calls the
 * handler and queues data and status on bulk IN. One mutex guards the link, faults, the half-read
 * command and the completed list, and the handler runs outside it. Faults are taken and reset per
 * answer, so each setNextFaults call shapes one reply.
 */
#include "BulkOnlyDevice.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace bulkonlyemu {

namespace {

constexpr size_t kWrapperSize = 31;
constexpr size_t kStatusSize = 13;

uint32_t readLe32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void appendLe32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

usbemu::DeviceSpec bulkOnlySpec(uint16_t vendorId, uint16_t productId, uint8_t interfaceNumber) {
    usbemu::DeviceSpec spec;
    spec.vendorId = vendorId;
    spec.productId = productId;
    spec.manufacturer = "Emulated";
    spec.product = "Bulk-Only disk";
    spec.serial = "0001";
    usbemu::InterfaceSpec itf;
    itf.number = interfaceNumber;
    itf.interfaceClass = 0x08;
    itf.interfaceSubClass = 0x06;
    itf.interfaceProtocol = 0x50;
    itf.endpoints = {{BULK_IN, usbemu::EndpointType::Bulk, 512}, {BULK_OUT, usbemu::EndpointType::Bulk, 512}};
    spec.interfaces.push_back(itf);
    return spec;
}

BulkOnlyDevice::BulkOnlyDevice(Handler handler) : m_handler(std::move(handler)) {}

void BulkOnlyDevice::attached(usbemu::UsbDeviceLink& link) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_link = &link;
    m_inDataOut = false;
}

void BulkOnlyDevice::setNextFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
}

void BulkOnlyDevice::setHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<Command> BulkOnlyDevice::commands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done;
}

bool BulkOnlyDevice::waitForCommands(size_t count) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Gives false if fewer than count commands completed within five seconds.
    return m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_done.size() >= count; });
}

size_t BulkOnlyDevice::badWrappers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badWrappers;
}

void BulkOnlyDevice::onOut(uint8_t endpoint, const Bytes& data) {
    if (endpoint != BULK_OUT) return;
    Command ready;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_inDataOut) {
            m_current.dataOut.insert(m_current.dataOut.end(), data.begin(), data.end());
            // Data accumulates until at least dataLength bytes have arrived; an overlong last
            // transfer is kept whole in dataOut.
            if (m_current.dataOut.size() < m_current.dataLength) return;
            m_inDataOut = false;
            ready = m_current;
        } else {
            // A wrapper needs 31 bytes, the signature and a CDB length of 1 to 16; otherwise only
            // the counter rises and no status is sent.
            if (data.size() != kWrapperSize || readLe32(data.data()) != 0x43425355u || data[14] < 1 ||
                data[14] > 16) {
                ++m_badWrappers;
                return;
            }
            Command c;
            c.wrapper = data;
            c.tag = readLe32(data.data() + 4);
            c.dataLength = readLe32(data.data() + 8);
            c.flags = data[12];
            c.lun = data[13];
            c.cdb.assign(data.begin() + 15, data.begin() + 15 + data[14]);
            // Flag bit 7 clear with a nonzero length means data to the device, so the answer waits
            // for that data phase.
            if ((c.flags & 0x80) == 0 && c.dataLength != 0) {
                m_current = c;
                m_inDataOut = true;
                return;
            }
            ready = c;
        }
    }
    // Called after the lock is released, because answer takes the lock itself.
    answer(ready);
}

void BulkOnlyDevice::answer(const Command& command) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handler = m_handler;
    }
    // The handler is copied so it runs unlocked; with no handler the status is 0 and there is no
    // data.
    const Response response = handler ? handler(command) : Response{};

    std::lock_guard<std::mutex> lock(m_mutex);
    const Faults faults = m_faults;
    m_faults = Faults{};

    Bytes data;
    if ((command.flags & 0x80) != 0) {
        data = response.dataIn;
        data.resize(command.dataLength, 0);
        // For a 4-byte read with shortData 1, the handler's data is padded or cut to 4, then cut
        // to 3; shortData of 4 or more leaves nothing.
        data.resize(faults.shortData < data.size() ? data.size() - faults.shortData : 0);
    }
    Bytes status;
    appendLe32(status, faults.badSignature ? 0x58425355u : 0x53425355u);
    appendLe32(status, faults.foreignTag ? command.tag + 1 : command.tag);
    const size_t moved = (command.flags & 0x80) != 0 ? data.size() : command.dataOut.size();
    // The residue is the length asked minus the bytes moved, never below zero: 10 asked and 7 sent
    // leaves 3.
    appendLe32(status, static_cast<uint32_t>(command.dataLength - std::min<size_t>(moved, command.dataLength)));
    status.push_back(response.status);
    if (faults.shortStatus) status.pop_back();

    if (m_link != nullptr) {
        if (faults.dataWithStatus) {
            data.insert(data.end(), status.begin(), status.end());
            m_link->queueIn(BULK_IN, data);
        } else {
            if (!data.empty()) m_link->queueIn(BULK_IN, data);
            m_link->queueIn(BULK_IN, status);
        }
    }
    // The command is recorded and waiters woken even without a link, so waitForCommands still
    // returns.
    m_done.push_back(command);
    m_cv.notify_all();
}

}  // namespace bulkonlyemu

/*
 * Answers each exchange under one lock. While unserved, every exchange is refused. A parseable,
 * unenciphered module packet with a payload is a device command and gets a one-byte status packet.
 * Any other request is logged raw and echoed. The accessors return copies taken under that lock.
 */
#include "BluetoothDevice.h"

#include "FpEmuWire.h"

namespace btemu {

namespace {

constexpr uint8_t kOk = 0x00;
constexpr uint8_t kUnknown = 0xFC;

}  // namespace

DevRet BluetoothDevice::exchange(const testdev::Exchange& e, Bytes& reply) {
    std::lock_guard<std::mutex> lock(m_);
    ++exchanges_;
    // Refused exchanges still count, since the counter rises first.
    if (unserved_) return DevRet::CALL_NOT_SUPPORTED;
    fpemu::wire::ModulePacket packet;
    if (fpemu::wire::looksLikePacket(e.request) &&
        fpemu::wire::parsePacket(e.request, packet) == fpemu::wire::PacketError::None && !packet.enciphered &&
        !packet.payload.empty()) {
        uint8_t status = kUnknown;
        if (packet.payload[0] == CMD_SET_CONFIG) {
            configs_.emplace_back(packet.payload.begin() + 1, packet.payload.end());
            status = kOk;
        }
        // A status set by answerNextCommandWith replaces 00 or FC once; -1 means none is set.
        if (nextStatus_ >= 0) {
            status = static_cast<uint8_t>(nextStatus_);
            nextStatus_ = -1;
        }
        reply = fpemu::wire::packet({status}, false);
        return DevRet::OK;
    }
    raw_.push_back(e.request);
    reply = {'A', 'C', 'K'};
    // A raw request 01 02 is answered 'A' 'C' 'K' 02 01.
    reply.insert(reply.end(), e.request.rbegin(), e.request.rend());
    return DevRet::OK;
}

void BluetoothDevice::setUnserved(bool unserved) {
    std::lock_guard<std::mutex> lock(m_);
    unserved_ = unserved;
}

void BluetoothDevice::answerNextCommandWith(uint8_t status) {
    std::lock_guard<std::mutex> lock(m_);
    nextStatus_ = status;
}

std::vector<Bytes> BluetoothDevice::rawCommands() const {
    std::lock_guard<std::mutex> lock(m_);
    return raw_;
}

std::vector<std::string> BluetoothDevice::configurations() const {
    std::lock_guard<std::mutex> lock(m_);
    return configs_;
}

size_t BluetoothDevice::exchanges() const {
    std::lock_guard<std::mutex> lock(m_);
    return exchanges_;
}

}  // namespace btemu

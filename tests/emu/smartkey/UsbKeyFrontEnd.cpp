/*
 * This is the key's side of the VTRN framing as a FrameDevice: each host write becomes the list of
 * transfers the key sends back. UsbKeyFrontEnd checks a single frame, runs its APDU on the card
 * and returns one reply frame. UartBridgeFrontEnd passes writes to a VtrnModuleDevice, whose
 * callback runs the card, then spoils the bridge's chunks if a fault is due. Both record the
 * card's hold time for the last answer. takeReplyDelay hands that value out once and resets it to
 * zero, so a delay applies to one answer only.
 */
#include "UsbKeyFrontEnd.h"

#include "FrontEndBytes.h"

namespace skemu {

UsbKeyFrontEnd::UsbKeyFrontEnd(std::shared_ptr<SmartKeyCard> card) : m_card(std::move(card)) {}

bool UsbKeyFrontEnd::inject(Fault fault, unsigned count) {
    // onHostWrite has no case for BadCrc or WrongReportId, so inject refuses them with false.
    if (fault == Fault::BadCrc || fault == Fault::WrongReportId) return false;
    m_faults.add(fault, count);
    return true;
}

size_t UsbKeyFrontEnd::badFrames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_badFrames;
}

std::vector<Bytes> UsbKeyFrontEnd::onHostWrite(const Bytes& written) {
    // A write that is not a frame is counted, and no transfer goes back.
    if (!isVtrnFrame(written)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_badFrames;
        return {};
    }
    const Bytes apdu(written.begin() + 7, written.end());
    const std::optional<Fault> fault = m_faults.next();
    std::chrono::milliseconds hold{0};
    // The card reports how long to hold its answer; Busy skips the card and leaves the hold at
    // zero.
    const Bytes reply = fault == Fault::Busy ? busyReply() : m_card->process(apdu, &hold);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = hold;
    }
    Bytes frame = vtrnemu::vtrnFrame(reply);
    // With no fault, exactly one transfer is returned: the whole frame.
    if (!fault) return {frame};
    switch (*fault) {
    case Fault::DropReply:
        return {};
    case Fault::ShortReply:
        // A 236-byte reply is cut to 7 + 118 = 125 bytes, while the length field still says 236.
        frame.resize(7 + reply.size() / 2);
        return {frame};
    case Fault::Garbage:
        // Garbage replaces the reply instead of preceding it, so this command gets no real answer.
        return {junk()};
    default:
        // Busy ends up here; its frame already carries the busy reply.
        return {frame};
    }
}

std::chrono::milliseconds UsbKeyFrontEnd::takeReplyDelay() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::chrono::milliseconds hold = m_hold;
    m_hold = std::chrono::milliseconds{0};
    return hold;
}

// The callback leaves the command's fault and the card's hold in members, which onHostWrite reads
// after the bridge returns. The card's reply must hold at least one byte, because reply[0] is
// taken unchecked.
UartBridgeFrontEnd::UartBridgeFrontEnd(std::shared_ptr<SmartKeyCard> card)
    : m_card(std::move(card)), m_bridge([this](const vtrnemu::ModuleCommand& command) {
          // The packet's payload is the APDU; the reply's is data || SW.
          Bytes apdu = {command.cmd};
          append(apdu, command.data);
          m_fault = m_faults.next();
          const Bytes reply = m_fault == Fault::Busy ? busyReply() : m_card->process(apdu, &m_hold);
          return vtrnemu::ModuleReply{reply[0], Bytes(reply.begin() + 1, reply.end())};
      }) {
    m_bridge.cascade = true;
}

bool UartBridgeFrontEnd::inject(Fault fault, unsigned count) {
    // Only WrongReportId is refused; onHostWrite's switch handles the other spoiling kinds.
    if (fault == Fault::WrongReportId) return false;
    m_faults.add(fault, count);
    return true;
}

void UartBridgeFrontEnd::setLinkKey(const Bytes& key, const Bytes& iv) {
    // The bridge is shared with onHostWrite, so key changes are made under the same mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bridge.setLinkKey(key, iv);
}

void UartBridgeFrontEnd::clearLinkKey() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bridge.clearLinkKey();
}

size_t UartBridgeFrontEnd::badFrames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bridge.badFrames;
}

std::chrono::milliseconds UartBridgeFrontEnd::takeReplyDelay() {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::chrono::milliseconds hold = m_hold;
    m_hold = std::chrono::milliseconds{0};
    return hold;
}

std::vector<Bytes> UartBridgeFrontEnd::unsolicited(const Bytes& answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The answer is split the same way the callback splits a card reply, first byte and rest, so
    // it must not be empty. It is encoded by the bridge, and so enciphered while a link key is
    // set.
    const vtrnemu::ModuleReply reply{answer[0], Bytes(answer.begin() + 1, answer.end())};
    return vtrnemu::VtrnModuleDevice::chunk(m_bridge.encodeReply(reply));
}

std::vector<Bytes> UartBridgeFrontEnd::onHostWrite(const Bytes& written) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // These are reset first, so a write that runs no command leaves no stale fault or hold behind.
    m_fault.reset();
    m_hold = std::chrono::milliseconds{0};
    std::vector<Bytes> chunks = m_bridge.onHostWrite(written);
    const std::optional<Fault> fault = m_fault;
    m_fault.reset();
    // A write that produced no chunks, or a command with no fault, passes through untouched.
    if (!fault || chunks.empty()) return chunks;
    // The packet the chunks carry, to be spoilt.
    Bytes packet;
    // Each chunk's 7-byte header is stripped, and the payloads are joined back into one module
    // packet.
    for (const Bytes& c : chunks) packet.insert(packet.end(), c.begin() + 7, c.end());
    switch (*fault) {
    case Fault::DropReply:
        return {};
    case Fault::Garbage:
        return {junk()};
    case Fault::BadCrc:
        // The packet's last two bytes are its CRC; flipping both makes it fail.
        packet[packet.size() - 1] ^= 0x5A;
        packet[packet.size() - 2] ^= 0xA5;
        break;
    case Fault::ShortReply:
        // The length field sits at bytes 6 and 7, after the five fixed bytes and the flags. A
        // 236-byte payload keeps 8 + 118 = 126 bytes, which also drops the CRC.
        packet.resize(8 + be16(packet.data() + 6) / 2);
        break;
    // Busy is already in the payload, so the chunks go out unchanged.
    default:
        return chunks;
    }
    // The spoilt packet is framed and cut into chunks again, so only its contents look wrong.
    return vtrnemu::VtrnModuleDevice::chunk(vtrnemu::vtrnFrame(packet));
}

}  // namespace skemu

/*
 * Runs the APDU in each readable module packet on the shared card, then wraps the reply in a
 * packet. The reply is enciphered with the link key when the request was. The next planned fault
 * is then applied to that packet.
 */
#include "SerialKeyModel.h"

#include "FrontEndBytes.h"

namespace skemu {

SerialKeyModel::SerialKeyModel(std::shared_ptr<SmartKeyCard> card, std::optional<serialemu::LinkKey> key)
    : ModuleLineModel([this](const serialemu::ModulePacket& p, size_t) { return respond(p); }, key),
      m_card(std::move(card)),
      m_key(key) {}

bool SerialKeyModel::inject(Fault fault, unsigned count) {
    // This line carries no report id, so this fault is refused and nothing is planned.
    if (fault == Fault::WrongReportId) return false;
    m_faults.add(fault, count);
    return true;
}

serialemu::Answer SerialKeyModel::respond(const serialemu::ModulePacket& p) {
    // A packet the key cannot read gets no answer.
    const bool enciphered = (p.flags & 1) != 0;
    if (!p.crcOk || p.plain.empty() || (enciphered && !m_key)) return {};
    // A fault is drawn only after the check above, so an unreadable packet uses up no planned
    // fault.
    const std::optional<Fault> fault = m_faults.next();
    std::chrono::milliseconds hold{0};
    const Bytes answer = fault == Fault::Busy ? busyReply() : m_card->process(p.plain, &hold);
    Bytes packet = ModuleLineModel::packet(answer, enciphered ? &*m_key : nullptr);
    // The card has already run the command by now, so a dropped reply still leaves the card's
    // state changed.
    if (fault == Fault::DropReply) return {};
    if (fault == Fault::BadCrc) packet.back() ^= 0xFF;
    if (fault == Fault::ShortReply) packet.resize(8 + (packet.size() - 10) / 2);
    if (fault == Fault::Garbage) packet.insert(packet.begin(), {0x00, 0x13, 0xEF, 0x02});
    // A held answer goes on the line once the key lets it go.
    return serialemu::Answer{serialemu::Chunk{packet, hold}};
}

}  // namespace skemu

/*
 * Emulates a one-slot CCID reader. Each bulk OUT message is logged, then answer builds the reply
 * and send applies the next queued fault before queueing it on bulk IN. Card changes and
 * notifications go out on the interrupt endpoint. One mutex covers the card, power state, faults,
 * logs and any held-back reply, and the card's process runs while it is held.
 */
#include "CcidReader.h"

#include <chrono>
#include <string>

namespace ccidemu {
namespace {

constexpr size_t HEADER = 10;
// The top two bits of bStatus give the command status (1 failed, 2 time extension); the low two
// bits carry the card state from iccStatus.
constexpr uint8_t COMMAND_FAILED = 1 << 6;
constexpr uint8_t COMMAND_TIME_EXTENSION = 2 << 6;

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void setLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

CcidReader::CcidReader(std::shared_ptr<Card> card) : m_card(std::move(card)) {}

void CcidReader::attached(usbemu::UsbDeviceLink& link) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_link = &link;
    m_powered = false;
    m_late.reset();
}

void CcidReader::onReset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_powered = false;
    m_late.reset();
    if (m_card) m_card->powerOff();
}

Bytes CcidReader::reply(uint8_t type, uint8_t slot, uint8_t sequence, uint8_t status, uint8_t error, uint8_t chain,
                        const Bytes& data) {
    Bytes r(HEADER, 0);
    r[0] = type;
    setLe32(&r[1], static_cast<uint32_t>(data.size()));
    r[5] = slot;
    r[6] = sequence;
    r[7] = status;
    r[8] = error;
    r[9] = chain;
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

uint8_t CcidReader::iccStatus() const {
    // 0 is a powered card, 1 a card present but off, 2 no card.
    if (!m_card) return 2;
    return m_powered ? 0 : 1;
}

void CcidReader::onOut(uint8_t endpoint, const Bytes& data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (endpoint != BULK_OUT) {
        m_errors.push_back("write on endpoint " + std::to_string(endpoint));
        return;
    }
    m_messages.push_back(data);
    // Messages are logged and waiters woken before any check, so malformed ones still count toward
    // waitForMessages.
    m_cv.notify_all();
    if (data.size() < HEADER) {
        // A reader cannot answer what it cannot read a bSeq from.
        m_errors.push_back("message of " + std::to_string(data.size()) + " bytes");
        return;
    }
    send(answer(data), data);
}

Bytes CcidReader::answer(const Bytes& message) {
    const uint8_t type = message[0];
    const uint8_t slot = message[5];
    const uint8_t seq = message[6];
    const uint32_t length = le32(&message[1]);
    // dwLength must equal the bytes after the header: a 10-byte header with 5 data bytes that
    // claims 6 fails with a slot status.
    if (length != message.size() - HEADER) {
        m_errors.push_back("dwLength " + std::to_string(length) + " with " + std::to_string(message.size() - HEADER) +
                           " data bytes");
        return reply(RDR_TO_PC_SLOT_STATUS, slot, seq, COMMAND_FAILED | iccStatus(), ERROR_BAD_LENGTH, 0, {});
    }
    const bool dataReply = type == PC_TO_RDR_ICC_POWER_ON || type == PC_TO_RDR_XFR_BLOCK;
    const uint8_t replyType = dataReply ? RDR_TO_PC_DATA_BLOCK : RDR_TO_PC_SLOT_STATUS;
    // Only slot 0 exists; another slot reports no card, with the reply type the command would have
    // had.
    if (slot != 0) return reply(replyType, slot, seq, COMMAND_FAILED | 2, ERROR_BAD_SLOT, 0, {});

    switch (type) {
        case PC_TO_RDR_ICC_POWER_ON:
            if (!m_card) return reply(replyType, slot, seq, COMMAND_FAILED | 2, ERROR_ICC_MUTE, 0, {});
            m_powered = true;
            // Power on always succeeds with the ATR as data, even when the card is already on.
            return reply(replyType, slot, seq, 0, 0, 0, m_card->atr());
        case PC_TO_RDR_ICC_POWER_OFF:
            if (m_card && m_powered) m_card->powerOff();
            m_powered = false;
            return reply(replyType, slot, seq, iccStatus(), 0, 0, {});
        case PC_TO_RDR_GET_SLOT_STATUS:
            return reply(replyType, slot, seq, iccStatus(), 0, 0, {});
        case PC_TO_RDR_XFR_BLOCK:
            if (!m_card || !m_powered) return reply(replyType, slot, seq, COMMAND_FAILED | iccStatus(), ERROR_ICC_MUTE, 0, {});
            // The APDU is the body after the header; the card's whole answer, status word
            // included, becomes the data block.
            return reply(replyType, slot, seq, 0, 0, 0, m_card->process(Bytes(message.begin() + HEADER, message.end())));
        default:
            m_errors.push_back("message type " + std::to_string(type));
            return reply(RDR_TO_PC_SLOT_STATUS, slot, seq, COMMAND_FAILED | iccStatus(), ERROR_CMD_NOT_SUPPORTED, 0, {});
    }
}

void CcidReader::send(Bytes r, const Bytes& message) {
    if (m_link == nullptr) return;
    ReplyFault fault;
    if (!m_faults.empty()) {
        fault = m_faults.front();
        m_faults.pop_front();
    }
    if (fault.error) {
        // An injected error keeps the card state bits but forces the failed status.
        r[7] = static_cast<uint8_t>(COMMAND_FAILED | (r[7] & 0x3));
        r[8] = *fault.error;
    }
    if (fault.sequence) r[6] = *fault.sequence;
    if (fault.length) setLe32(&r[1], *fault.length);
    // Truncation comes last, so a truncate of 8 also cuts off the bError the fault just set.
    if (fault.truncate && *fault.truncate < r.size()) r.resize(*fault.truncate);

    // A reply held back from the message before goes out first: the host
    // sees it where it waits for this message's reply.
    if (m_late) {
        m_link->queueIn(BULK_IN, *m_late);
        m_late.reset();
    }
    // Time extensions go out after any held-back reply and before this one, echoing the message's
    // slot and sequence even when the fault changes this reply's bSeq.
    for (int i = 0; i < fault.timeExtensions; ++i) {
        // bError of a time extension is the multiplier of the waiting time.
        m_link->queueIn(BULK_IN, reply(r[0], message[5], message[6], COMMAND_TIME_EXTENSION | iccStatus(), 1, 0, {}));
    }
    // A silent reply is dropped; a late one waits for the next message, and nothing is lost
    // because any older held reply went out above.
    if (fault.silent) return;
    if (fault.late) {
        m_late = std::move(r);
        return;
    }
    m_link->queueIn(BULK_IN, std::move(r));
}

void CcidReader::insertCard(std::shared_ptr<Card> card) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_card = std::move(card);
    m_powered = false;
    // A newly inserted card starts unpowered, and the host is told of the slot change.
    if (m_link != nullptr) m_link->queueIn(INTERRUPT_IN, {RDR_TO_PC_NOTIFY_SLOT_CHANGE, 0x03});
}

void CcidReader::removeCard() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_card.reset();
    m_powered = false;
    if (m_link != nullptr) m_link->queueIn(INTERRUPT_IN, {RDR_TO_PC_NOTIFY_SLOT_CHANGE, 0x02});
}

void CcidReader::notify(Bytes message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_link != nullptr) m_link->queueIn(INTERRUPT_IN, std::move(message));
}

void CcidReader::addReplyFault(ReplyFault fault) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(fault);
}

std::vector<Bytes> CcidReader::messages() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool CcidReader::waitForMessages(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Gives false if fewer than count messages arrived within timeoutMs.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_messages.size() >= count; });
}

std::vector<std::string> CcidReader::protocolErrors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

bool CcidReader::powered() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_powered;
}

}  // namespace ccidemu

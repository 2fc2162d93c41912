#pragma once
// A CCID reader with one slot, from the reader's side of the USB CCID class:
// it reads the host's bulk messages (PC_to_RDR_IccPowerOn, IccPowerOff,
// GetSlotStatus, XfrBlock), answers each with RDR_to_PC_DataBlock or
// RDR_to_PC_SlotStatus carrying the message's bSlot and bSeq, passes XfrBlock
// data to the card in its slot, and tells card insertions and removals with
// RDR_to_PC_NotifySlotChange on its interrupt endpoint.
//
// Tests change the reader's next replies through ReplyFault, and read back
// every message the host sent, byte for byte.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CcidCards.h"
#include "CcidReaderSpec.h"
#include "UsbDeviceModel.h"

namespace ccidemu {

// Message types.
constexpr uint8_t PC_TO_RDR_ICC_POWER_ON = 0x62;
constexpr uint8_t PC_TO_RDR_ICC_POWER_OFF = 0x63;
constexpr uint8_t PC_TO_RDR_GET_SLOT_STATUS = 0x65;
constexpr uint8_t PC_TO_RDR_XFR_BLOCK = 0x6F;
constexpr uint8_t RDR_TO_PC_DATA_BLOCK = 0x80;
constexpr uint8_t RDR_TO_PC_SLOT_STATUS = 0x81;
constexpr uint8_t RDR_TO_PC_NOTIFY_SLOT_CHANGE = 0x50;

// bError codes the reader itself uses.
constexpr uint8_t ERROR_CMD_NOT_SUPPORTED = 0x00;
constexpr uint8_t ERROR_BAD_LENGTH = 0x01;
constexpr uint8_t ERROR_BAD_SLOT = 0x05;
constexpr uint8_t ERROR_ICC_MUTE = 0xFE;

// What happens to one reply of the reader. Faults apply to the replies in
// the order they were added, one fault a reply.
struct ReplyFault {
    std::optional<uint8_t> error;      // bError, with bmCommandStatus "failed"
    std::optional<uint8_t> sequence;   // bSeq other than the message's
    std::optional<uint32_t> length;    // dwLength other than the data's
    std::optional<size_t> truncate;    // the reply cut to this many bytes
    int timeExtensions = 0;            // replies asking for more time first
    bool late = false;                 // held back, and sent just before the next reply
    bool silent = false;               // never sent
};

class CcidReader : public usbemu::UsbDeviceModel {
public:
    // A reader with `card` in its slot (none: an empty slot).
    explicit CcidReader(std::shared_ptr<Card> card = nullptr);

    void attached(usbemu::UsbDeviceLink& link) override;
    void onOut(uint8_t endpoint, const Bytes& data) override;
    void onReset() override;

    // A card goes in or comes out; the reader tells the host on its
    // interrupt endpoint.
    void insertCard(std::shared_ptr<Card> card);
    void removeCard();
    // Any interrupt message, as it stands.
    void notify(Bytes message);

    void addReplyFault(ReplyFault fault);

    // Every bulk message the host wrote, as it came.
    std::vector<Bytes> messages() const;
    bool waitForMessages(size_t count, int timeoutMs) const;
    // Breaches of the message format the reader saw, in words.
    std::vector<std::string> protocolErrors() const;
    bool powered() const;

    // The reply the reader gives for a message, without faults (for tests
    // that build expected bytes).
    static Bytes reply(uint8_t type, uint8_t slot, uint8_t sequence, uint8_t status, uint8_t error,
                       uint8_t chain, const Bytes& data);

private:
    Bytes answer(const Bytes& message);
    uint8_t iccStatus() const;  // bmICCStatus: 0 active, 1 present, 2 absent
    void send(Bytes reply, const Bytes& message);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    usbemu::UsbDeviceLink* m_link = nullptr;
    std::shared_ptr<Card> m_card;
    bool m_powered = false;
    std::deque<ReplyFault> m_faults;
    std::optional<Bytes> m_late;
    std::vector<Bytes> m_messages;
    std::vector<std::string> m_errors;
};

}  // namespace ccidemu

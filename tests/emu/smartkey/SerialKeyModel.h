#pragma once
// The smart key on the serial line of the fingerprint modules: each APDU is
// the payload of a module packet (EF 01 FF FF 00, flags, length, payload,
// CRC-16 high byte first), SM4-CBC enciphered when the flags say so; the
// reply packet carries the reply data and the status word, enciphered when
// the request was. A pseudo-terminal carries it (tests/emu/serial):
//
//     serialemu::PtyPair pty;
//     auto key = std::make_shared<skemu::SerialKeyModel>(card);
//     serialemu::SerialDevice line(pty.master(), key);
//     ... the host opens pty.slavePath() ...
//     key->inject(skemu::Fault::Garbage);
//
// frames() lists the packets as they came (SerialModels.h).
#include <memory>
#include <optional>

#include "Faults.h"
#include "SerialModels.h"
#include "SmartKeyCard.h"

namespace skemu {

class SerialKeyModel : public serialemu::ModuleLineModel {
public:
    explicit SerialKeyModel(std::shared_ptr<SmartKeyCard> card, std::optional<serialemu::LinkKey> key = std::nullopt);

    // DropReply; BadCrc (the reply's CRC is wrong); ShortReply (the packet
    // ends half-way through its payload); Busy (6F00, the command does not
    // run); Garbage (noise on the line before the reply, which a host that
    // hunts for EF 01 FF FF skips).
    bool inject(Fault fault, unsigned count = 1);

private:
    serialemu::Answer respond(const serialemu::ModulePacket& packet);

    std::shared_ptr<SmartKeyCard> m_card;
    std::optional<serialemu::LinkKey> m_key;
    FaultPlan m_faults;
};

}  // namespace skemu

#pragma once
// The USB key and the UART bridge: the key's side of the USB WBF framing,
// for the test device models and the emulated USB bus of tests/emu/vtrnframe
// (VtrnTestDevModel, VtrnUsbModel), which take any vtrnemu::FrameDevice.
//
// USB key: a frame is "VTRN" 0xC0, a big-endian 16-bit length and the APDU;
// the reply frame carries the reply data and the status word. A key behind a
// UART bridge takes the frame cut into "VTRN" 0xC1 / 0xC0 chunks of at most
// 53 bytes, with the APDU as the payload of a module packet (EF 01 FF FF 00,
// flags, length, payload, CRC-16 high byte first; SM4-CBC enciphered while
// a link key is set), and answers the same way.
//
//     auto card = std::make_shared<skemu::SmartKeyCard>();
//     auto key = std::make_shared<skemu::UsbKeyFrontEnd>(card);
//     auto model = std::make_shared<vtrnemu::VtrnTestDevModel>(key);
//     testdev::TestDeviceType devices(0x69);
//     devices.addDevice("ukey0", model);
//     key->inject(skemu::Fault::DropReply);
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "Faults.h"
#include "SmartKeyCard.h"
#include "VtrnFrameDevice.h"

namespace skemu {

class UsbKeyFrontEnd : public vtrnemu::FrameDevice {
public:
    explicit UsbKeyFrontEnd(std::shared_ptr<SmartKeyCard> card);

    std::vector<vtrnemu::Bytes> onHostWrite(const vtrnemu::Bytes& written) override;
    // The card's hold of the answer just given.
    std::chrono::milliseconds takeReplyDelay() override;

    // DropReply; ShortReply (the frame ends half-way through the length it
    // announces); Busy (status word 6F00, the command does not run); Garbage
    // (a transfer without the frame header instead of the reply).
    bool inject(Fault fault, unsigned count = 1);

    // Writes the key could not read as a frame (no reply goes back).
    size_t badFrames() const;

private:
    std::shared_ptr<SmartKeyCard> m_card;
    FaultPlan m_faults;
    mutable std::mutex m_mutex;
    size_t m_badFrames = 0;
    std::chrono::milliseconds m_hold{0};
};

class UartBridgeFrontEnd : public vtrnemu::FrameDevice {
public:
    explicit UartBridgeFrontEnd(std::shared_ptr<SmartKeyCard> card);

    std::vector<vtrnemu::Bytes> onHostWrite(const vtrnemu::Bytes& written) override;
    std::chrono::milliseconds takeReplyDelay() override;

    // The chunks in which the key sends an answer unasked (data || SW1 SW2),
    // as it sends its state reports; the test queues them for the host.
    std::vector<vtrnemu::Bytes> unsolicited(const vtrnemu::Bytes& answer);

    // Every fault kind but WrongReportId: BadCrc flips the CRC of the packet,
    // ShortReply cuts its payload short of its length field, Garbage sends a
    // chunk with an unknown header instead of the reply.
    bool inject(Fault fault, unsigned count = 1);

    // While set, enciphered packets are read and every reply is enciphered.
    void setLinkKey(const vtrnemu::Bytes& key, const vtrnemu::Bytes& iv);
    void clearLinkKey();
    // Chunks and packets the key could not read (no reply goes back).
    size_t badFrames() const;

private:
    std::shared_ptr<SmartKeyCard> m_card;
    FaultPlan m_faults;
    mutable std::mutex m_mutex;
    vtrnemu::VtrnModuleDevice m_bridge;
    std::optional<Fault> m_fault;  // of the command being answered
    std::chrono::milliseconds m_hold{0};  // of the answer being given
};

}  // namespace skemu

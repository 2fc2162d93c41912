#pragma once
// A key that answers APDUs in HID report frames, from the device's side:
// it reads each frame as a command APDU (short or extended lengths) or as a
// card-reader command (0x80, command, slot, 00, length, data), and answers
// with data followed by the status word. What it answers is up to the test:
// one-shot replies queued per instruction, then a standing responder per
// instruction, and else 6D 00 (instruction not supported).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "HidReportDevice.h"

namespace hidemu {

struct ApduCommand {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    Bytes data;
    std::optional<size_t> le;  // absent in cases 1 and 3
    bool extended = false;
    Bytes raw;                 // the frame as it came
};

// The device's own reading of a command frame; nothing when the lengths do
// not add up. readerForm reads the card-reader layout instead;
// littleEndian reads extended lengths low byte first (the loaders' form).
std::optional<ApduCommand> parseApdu(const Bytes& frame, bool readerForm = false, bool littleEndian = false);

struct ApduReply {
    Bytes data;
    uint16_t sw = 0x9000;
    bool silent = false;  // no answer at all
};

class ApduKey {
public:
    using Responder = std::function<ApduReply(const ApduCommand&)>;

    // readerForm: commands are card-reader commands, keyed by their command
    // byte in place of INS. littleEndian: extended lengths low byte first.
    explicit ApduKey(bool readerForm = false, bool littleEndian = false)
        : m_readerForm(readerForm), m_littleEndian(littleEndian) {}

    void on(uint8_t ins, Responder responder);
    void queue(uint8_t ins, ApduReply reply);

    // The report device's handler.
    Answer answer(const Request& request);

    std::vector<ApduCommand> commands() const;
    // Frames the device could not read as a command.
    size_t unreadable() const;
    void forget();

private:
    const bool m_readerForm;
    const bool m_littleEndian;
    mutable std::mutex m_mutex;
    std::map<uint8_t, Responder> m_standing;
    std::map<uint8_t, std::deque<ApduReply>> m_queued;
    std::vector<ApduCommand> m_commands;
    size_t m_unreadable = 0;
};

}  // namespace hidemu

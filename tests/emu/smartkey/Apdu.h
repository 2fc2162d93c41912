#pragma once
// The command APDUs of the smart key, as the card reads them: always in the
// extended form (CLA INS P1 P2, then a zero byte and a big-endian 16-bit Lc
// with the data, and/or a big-endian 16-bit Le). A command with Le alone and
// one with an empty data field are the same seven bytes, so the card reads
// them by the command: each INS states whether it carries data.
//
// A reply is the reply data followed by the status word SW1 SW2.
#include <cstdint>
#include <optional>

#include "SkBytes.h"

namespace skemu {

// Status words of the card.
namespace sw {
constexpr uint16_t OK = 0x9000;
constexpr uint16_t PIN_WRONG = 0x63C0;  // | the retries left
constexpr uint16_t WRONG_LENGTH = 0x6700;
constexpr uint16_t SECURITY = 0x6982;  // the PIN or device authentication it needs is missing
constexpr uint16_t PIN_LOCKED = 0x6983;
constexpr uint16_t CONDITIONS = 0x6985;  // no challenge, no context, wrong order
constexpr uint16_t APP_NOT_OPEN = 0x698A;
constexpr uint16_t WRONG_DATA = 0x6A80;
constexpr uint16_t NOT_SUPPORTED = 0x6A81;
constexpr uint16_t FILE_NOT_FOUND = 0x6A82;
constexpr uint16_t NO_SPACE = 0x6A84;
constexpr uint16_t WRONG_P1P2 = 0x6A86;
constexpr uint16_t DATA_NOT_FOUND = 0x6A88;
constexpr uint16_t APP_EXISTS = 0x6A89;
constexpr uint16_t APP_REOPEN = 0x6A8A;
constexpr uint16_t APP_NOT_FOUND = 0x6A8B;
constexpr uint16_t SESSION_KEY_NOT_FOUND = 0x6A8C;
constexpr uint16_t TOO_MANY_OPEN = 0x6A90;
constexpr uint16_t CONTAINER_NOT_FOUND = 0x6A91;
constexpr uint16_t FILE_EXISTS = 0x6A92;
constexpr uint16_t KEY_PAIR_NOT_FOUND = 0x6A95;
constexpr uint16_t CERT_NOT_FOUND = 0x6A96;
constexpr uint16_t VERIFY_FAILED = 0x6A98;
constexpr uint16_t SESSION_KEY_ALG = 0x6A99;
constexpr uint16_t ASYM_DECRYPT = 0x6A9B;
constexpr uint16_t OFFSET_OVERFLOW = 0x6B00;
constexpr uint16_t AGREEMENT_DATA = 0x6B01;
constexpr uint16_t AGREEMENT = 0x6B02;
constexpr uint16_t INS_UNKNOWN = 0x6D00;
constexpr uint16_t CLA_UNKNOWN = 0x6E00;
constexpr uint16_t FILE_SIZE_OVERFLOW = 0x6E01;
constexpr uint16_t CONTAINER_EXISTS = 0x6E02;
constexpr uint16_t BUSY = 0x6F00;
}  // namespace sw

struct Command {
    uint8_t cla = 0;
    uint8_t ins = 0;
    uint8_t p1 = 0;
    uint8_t p2 = 0;
    Bytes data;
    std::optional<uint16_t> le;  // absent when the command has no Le field
};

// How a command is laid out after its header.
enum class Body {
    Le,    // no data; Le or nothing (forms 1 and 2)
    Data,  // data, then Le or nothing (forms 3 and 4)
};

// Reads an APDU whose INS has the given body; the status word of a refusal
// (wrong length, a missing zero byte) otherwise.
struct ParsedCommand {
    std::optional<Command> command;
    uint16_t sw = sw::OK;
};
ParsedCommand parseCommand(const Bytes& apdu, Body body);

// The bytes of a command in the extended form: Lc (with data) when hasData,
// Le when given. For tests and for whoever builds commands by hand.
Bytes encodeCommand(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& data, bool hasData,
                    std::optional<uint16_t> le);

Bytes encodeReply(const Bytes& data, uint16_t status);

}  // namespace skemu

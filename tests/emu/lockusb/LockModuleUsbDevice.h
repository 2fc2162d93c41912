#pragma once
// A lock module behind the USB WBF bulk endpoints, from the module's side.
// Each host write is one package: EF 01, four address bytes, the package id
// (1: command), a big-endian length (content + 2), the content (command byte
// and data) and the big-endian 16-bit sum of the id, the length bytes and
// the content. The module answers every command with an acknowledgement
// package (id 7) whose one content byte is the confirmation code. It knows
// two commands: 0xFE with "VTRN" (to its loader) and 0x1A with 01 (erase the
// user firmware); any other command is answered with code 0x01. A package it
// cannot read is counted and not answered.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "VtrnFrameDevice.h"

namespace lockusbemu {

using Bytes = std::vector<uint8_t>;

struct LockCommand {
    Bytes address;
    uint8_t cmd = 0;
    Bytes data;
};

// An acknowledgement package with the code, for address FF FF FF FF.
Bytes ackPackage(uint8_t code);

class LockModuleUsbDevice : public vtrnemu::FrameDevice {
public:
    std::vector<Bytes> onHostWrite(const Bytes& written) override;

    std::vector<LockCommand> received;
    size_t badPackages = 0;
    bool inLoader = false;
    bool userFirmwareErased = false;
    // Changes the next answer: its code, or the whole reply.
    std::optional<uint8_t> nextCode;
    std::optional<Bytes> nextRaw;
};

}  // namespace lockusbemu

#pragma once
// A Bluetooth keyboard or printer as a device model of the DeviceIo test
// device type: one exchange carries the host's whole frame and its reply.
//
// A module packet (EF 01 FF FF ...) is a device command: 0x50 sets the
// printer's configuration text (the payload after the command byte) and is
// answered by a module packet with status 00; another command is answered
// with status FC. Any other bytes are a raw command, answered with the reply
// set for it (by default "ACK" and the bytes in reverse order). A device
// can also answer as this platform's Bluetooth service does: every exchange
// refused with CALL_NOT_SUPPORTED.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "TestDevType.h"

namespace btemu {

using Bytes = std::vector<uint8_t>;

class BluetoothDevice : public testdev::DeviceModel {
public:
    static constexpr uint8_t CMD_SET_CONFIG = 0x50;

    DevRet exchange(const testdev::Exchange& exchange, Bytes& reply) override;

    // Every exchange refused, as the platform's Bluetooth entries answer.
    void setUnserved(bool unserved);
    // The status byte of the next device-command answer.
    void answerNextCommandWith(uint8_t status);

    std::vector<Bytes> rawCommands() const;
    std::vector<std::string> configurations() const;
    size_t exchanges() const;

private:
    mutable std::mutex m_;
    bool unserved_ = false;
    int nextStatus_ = -1;
    std::vector<Bytes> raw_;
    std::vector<std::string> configs_;
    size_t exchanges_ = 0;
};

}  // namespace btemu

#pragma once
// A USB bridge to a fingerprint sensor's SPI bus, from the bridge's side, on
// the emulated USB bus (vendor interface, bulk OUT 0x01, bulk IN 0x81).
//
// Each host write is one command: a command byte, for some commands followed
// by a big-endian 16-bit number (a data length with its data, or a value):
//   0x91 / 0x92  reset line low / high       no reply
//   0x93 / 0x94  chip select low / high      no reply
//   0xA1 n data  write n bytes to the bus    status
//   0xA2 n       read n bytes from the bus   status, n bytes
//   0xA3 v       interrupt line level        status, level
// A reply is a status byte (0 done) and its data, queued on bulk IN. A
// command the bridge cannot read is answered with status 1.
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "UsbDeviceModel.h"

namespace mockspiemu {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t BULK_OUT = 0x01;
constexpr uint8_t BULK_IN = 0x81;

usbemu::DeviceSpec bridgeSpec(uint16_t vendorId, uint16_t productId);

class MockSpiBridge : public usbemu::UsbDeviceModel {
public:
    void attached(usbemu::UsbDeviceLink& link) override;
    void onOut(uint8_t endpoint, const Bytes& data) override;

    // What the host wrote, one entry per command.
    std::vector<Bytes> commands() const;
    // The host's writes reach the model on the bus's own thread, after the
    // write has completed for the host: wait for them before looking.
    bool waitForCommands(size_t count, std::chrono::milliseconds timeout) const;
    // Bytes the host wrote to the SPI bus, in order.
    Bytes busWrites() const;
    bool resetHigh() const;
    bool chipSelectHigh() const;

    // The bytes the sensor shifts out on reads (repeated as needed).
    void setSensorPattern(Bytes pattern);
    void setInterruptLevel(uint8_t level);
    // The next reply carries this status, or is this raw reply.
    void setNextStatus(uint8_t status);
    void setNextRawReply(Bytes reply);

private:
    void reply(uint8_t status, const Bytes& data);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    usbemu::UsbDeviceLink* m_link = nullptr;
    std::vector<Bytes> m_commands;
    Bytes m_busWrites;
    bool m_reset = false;
    bool m_cs = false;
    Bytes m_pattern{0x5a};
    uint8_t m_intLevel = 0;
    std::optional<uint8_t> m_nextStatus;
    std::optional<Bytes> m_nextRaw;
};

}  // namespace mockspiemu

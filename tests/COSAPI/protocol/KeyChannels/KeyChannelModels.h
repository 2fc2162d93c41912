#pragma once
// Device-side models of the two smart-key channels that an integrator
// registers as user device types: the SPI bridge of the SPI keys (0x77) and
// the customer's key (0x72). They speak only the framing, written from what
// the device puts on the wire, and leave what a command means to a handler.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DeviceIo.h"
#include "TestDevType.h"

namespace keychannel {

using Bytes = std::vector<uint8_t>;

constexpr int32_t SPI_KEY_DEVICE_TYPE = 0x77;
constexpr int32_t CUSTOMER_KEY_DEVICE_TYPE = 0x72;

// What the two models share: the failures a test arms for the next write or
// read, and the lock that guards each model's state.
class ChannelModel : public testdev::DeviceModel {
public:
    // The next read or write fails with this code.
    void failNextRead(DevRet code);
    void failNextWrite(DevRet code);

protected:
    // The armed failure of a transfer of this mode, disarmed as it is taken.
    // Call with m_mutex held.
    std::optional<DevRet> takeFailure(uint32_t mode);

    mutable std::mutex m_mutex;

private:
    std::optional<DevRet> m_readFailure;
    std::optional<DevRet> m_writeFailure;
};

// A DeviceIo connection to one model behind a test device type registered
// as `type`, closed when it goes.
class OpenChannel {
public:
    explicit OpenChannel(int32_t type) : m_devices(type) {}
    ~OpenChannel() { close(); }
    OpenChannel(const OpenChannel&) = delete;
    OpenChannel& operator=(const OpenChannel&) = delete;

    DevRet registration() const { return m_devices.registration(); }
    // Lists the model under path and opens it; an open connection is closed
    // first.
    DevRet open(const std::string& path, std::shared_ptr<testdev::DeviceModel> model);
    DevRet close();
    DevHandle* handle() const { return m_handle; }

private:
    testdev::TestDeviceType m_devices;
    DevHandle* m_handle = nullptr;
};

// "VTRN" 0xC0, the big-endian 16-bit body length, the body.
Bytes spiFrame(const Bytes& body);

// An SPI key behind its bridge. A write (mode 1) must be one whole frame; its
// body goes to the handler, whose answer is queued as a reply frame behind
// noiseBeforeReply. A read (mode 2) takes as many queued bytes as the host
// asks for; with nothing queued it gets one idle byte, or nothing at all when
// idleByte is empty.
class SpiKeyModel : public ChannelModel {
public:
    using Handler = std::function<Bytes(const Bytes& commandBody)>;
    explicit SpiKeyModel(Handler handler) : m_handler(std::move(handler)) {}

    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override;

    struct Read {
        size_t asked;
        size_t delivered;
        std::chrono::steady_clock::time_point at;
    };

    void setNoiseBeforeReply(Bytes noise);
    void setIdleByte(std::optional<uint8_t> idle);
    // Puts bytes in the read queue as they are.
    void queueRaw(const Bytes& bytes);

    std::vector<Read> reads() const;
    std::vector<Bytes> commands() const;
    size_t badFrames() const;
    // Blocks until a command has arrived (or the time is up).
    bool waitForCommand(std::chrono::milliseconds limit);

private:
    std::condition_variable m_commandArrived;
    Handler m_handler;
    Bytes m_noise;
    std::optional<uint8_t> m_idle = 0x00;
    std::deque<uint8_t> m_queue;
    std::vector<Read> m_reads;
    std::vector<Bytes> m_commands;
    size_t m_badFrames = 0;
};

// One request of the customer key's host, as the key parsed it.
struct QuentaRequest {
    uint16_t session = 0;
    uint8_t type[2] = {0, 0};
    Bytes data;
    size_t frameSize = 0;
};

// The key's checksum: the complemented 32-bit sum of the frame's bytes but
// those at offsets 10 and 11, low 16 bits.
uint16_t quentaChecksum(const Bytes& frame);
// "EFAS", session, status, n, checksum, the n data bytes.
Bytes quentaReply(uint16_t session, uint16_t status, const Bytes& data);

// The customer's key. A write (mode 1) must be one "SAFE" frame padded with
// zeros to a multiple of 8192 bytes whose checksum holds; each read (mode 2)
// then takes the next reply queued for it: first the ones scripted with
// queueBefore (built for the request), then the handler's; a new request
// drops what is left of the last one's. With nothing queued a read fails
// with TIMEOUT.
class QuentaKeyModel : public ChannelModel {
public:
    using Handler = std::function<Bytes(const QuentaRequest&)>;
    explicit QuentaKeyModel(Handler handler) : m_handler(std::move(handler)) {}

    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override;

    // Replies read before the handler's, for the next request.
    void queueBefore(std::function<Bytes(const QuentaRequest&)> reply);

    std::vector<QuentaRequest> requests() const;
    // The capacity of each read, in order.
    std::vector<size_t> reads() const;
    size_t badFrames() const;

private:
    Handler m_handler;
    std::deque<std::function<Bytes(const QuentaRequest&)>> m_before;
    std::deque<Bytes> m_queue;
    std::vector<QuentaRequest> m_requests;
    std::vector<size_t> m_reads;
    size_t m_badFrames = 0;
};

}  // namespace keychannel

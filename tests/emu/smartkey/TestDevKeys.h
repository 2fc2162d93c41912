#pragma once
// The SPI key and the customer key: device models for the DeviceIo test
// device type (tests/emu/testdev), since neither has a built-in device type.
// A host test registers the types and adds the keys:
//
//     testdev::TestDeviceType spiKeys(skemu::SpiKeyModel::DEVICE_TYPE);   // 0x77
//     spiKeys.addDevice("spikey0", std::make_shared<skemu::SpiKeyModel>(card));
//     testdev::TestDeviceType customerKeys(skemu::CustomerKeyModel::DEVICE_TYPE);  // 0x72
//     customerKeys.addDevice("quenta0", std::make_shared<skemu::CustomerKeyModel>(card));
//
// Writes are transfers of mode 1, reads of mode 2 (the context's mode).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Faults.h"
#include "SmartKeyCard.h"
#include "TestDevType.h"

namespace skemu {

// The SPI key: a frame ("VTRN" 0xC0, big-endian 16-bit length, APDU) comes
// in one write; the reply frame goes out as the host reads it, as many bytes
// as each read asks for. While the key has nothing to send, every read gets
// idle bytes, so the host hunting for the reply header byte by byte reads
// them until the header comes. A new command drops what the key had not
// sent of an earlier reply.
class SpiKeyModel : public testdev::DeviceModel {
public:
    static constexpr int32_t DEVICE_TYPE = 0x77;

    explicit SpiKeyModel(std::shared_ptr<SmartKeyCard> card);

    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override;

    // DropReply (reads keep getting idle bytes), ShortReply (the frame ends
    // half-way through the length it announces), Busy (6F00, the command
    // does not run), Garbage (bytes that start a header and break off come
    // before the reply).
    bool inject(Fault fault, unsigned count = 1);
    void setIdleByte(uint8_t b);

    size_t badFrames() const;
    // Reads the host made, and the bytes the key has not sent yet.
    size_t reads() const;
    size_t pendingBytes() const;

private:
    std::shared_ptr<SmartKeyCard> m_card;
    FaultPlan m_faults;
    mutable std::mutex m_mutex;
    std::deque<uint8_t> m_out;
    uint8_t m_idle = 0x00;
    size_t m_badFrames = 0;
    size_t m_reads = 0;
};

// The customer key: a request "SAFE", session id, frame type 70 04, data
// length, checksum, the APDU, zeros to 8,192 bytes, in one write; the reply
// "EFAS", the request's session id, status, data length, checksum, the reply
// data and status word, in one read. A read with no reply waiting waits the
// context's time-out (or the model's read time-out when the context sets
// none) and fails with TIMEOUT. A new request drops the replies not read.
class CustomerKeyModel : public testdev::DeviceModel {
public:
    static constexpr int32_t DEVICE_TYPE = 0x72;

    explicit CustomerKeyModel(std::shared_ptr<SmartKeyCard> card);

    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override;

    // Every fault kind: DropReply; BadCrc (the reply's checksum is wrong);
    // ShortReply (fewer data bytes than its length says); WrongReportId (a
    // late answer to an earlier command, under another session id, comes
    // before the real reply); Busy (a reply of status 4 before the
    // real one; Busy faults in a row all go before the same command, which
    // runs once); Garbage (a read that does not start with "EFAS" first).
    bool inject(Fault fault, unsigned count = 1);
    // The next reply carries this frame status and no data; its command
    // does not run.
    void answerNextWithStatus(uint16_t status);
    void setReadTimeout(std::chrono::milliseconds timeout);

    struct Request {
        uint16_t session = 0;
        uint8_t type[2] = {0, 0};
        Bytes data;
        bool checksumOk = false;
        size_t size = 0;  // bytes written, padding included
    };
    std::vector<Request> requests() const;
    // Requests of the key's own (not card) commands: when the handler
    // returns data, the reply is that data with frame status 0, whatever the
    // request's frame type; when it returns nothing, the request goes on as
    // above.
    using RequestHandler = std::function<std::optional<Bytes>(const Request&)>;
    void setRequestHandler(RequestHandler handler);

private:
    std::shared_ptr<SmartKeyCard> m_card;
    RequestHandler m_handler;
    FaultPlan m_faults;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Bytes> m_replies;
    std::optional<uint16_t> m_nextStatus;
    std::chrono::milliseconds m_readTimeout{500};
    std::vector<Request> m_requests;
};

}  // namespace skemu

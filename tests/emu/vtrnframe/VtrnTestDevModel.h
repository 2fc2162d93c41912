#pragma once
// A device that speaks the USB WBF framing behind the DeviceIo test device
// type: writes (mode 1) go to a FrameDevice (a VtrnModuleDevice unless the
// model is built with another), its answers queue up for the host's bulk
// reads (mode 2); interrupt reads (mode 4) return one byte.
//
// A bulk read with nothing queued waits for an answer, as a USB read does:
// up to the context's time-out when it has one (then TIMEOUT), without
// limit otherwise. Answers that the device holds back (takeReplyDelay)
// become readable once their delay has passed, still in the order written. Tests can queue failures for the next transfers and wait
// until a host thread sits in a read.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "TestDevType.h"
#include "VtrnFrameDevice.h"

namespace vtrnemu {

class VtrnTestDevModel : public testdev::DeviceModel {
public:
    explicit VtrnTestDevModel(VtrnModuleDevice::Handler handler);
    explicit VtrnTestDevModel(std::shared_ptr<FrameDevice> device);

    DevRet exchange(const testdev::Exchange& exchange, std::vector<uint8_t>& reply) override;

    // Runs f on the module under the model's lock (link key, cascade, ...);
    // only for a model built with a module handler.
    template <typename F>
    auto withDevice(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(*m_module);
    }

    // The next transfers of a kind fail with these codes, one each, in order.
    void failWrites(std::deque<DevRet> codes);
    void failReads(std::deque<DevRet> codes);
    void failInterrupts(std::deque<DevRet> codes);

    // Queues bytes for a later bulk read, as if the device had sent them.
    void queueReply(Bytes bytes);

    // Blocks until a host thread waits in a bulk read with nothing queued.
    void waitForBlockedRead();

    struct Transfer {
        uint32_t mode;
        Bytes bytes;  // written (mode 1) or delivered (modes 2 and 4)
        uint8_t timeoutFlag;
        uint64_t timeoutMs;
    };
    std::vector<Transfer> transfers();
    size_t writes();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::shared_ptr<FrameDevice> m_device;
    VtrnModuleDevice* m_module = nullptr;  // m_device, when it is a module
    // An answer and the moment from which the host can read it.
    struct Pending {
        Bytes bytes;
        std::chrono::steady_clock::time_point due;
    };
    // Whether the first pending answer can be read now.
    bool readable() const;

    std::deque<Pending> m_pending;
    std::deque<DevRet> m_writeFailures;
    std::deque<DevRet> m_readFailures;
    std::deque<DevRet> m_interruptFailures;
    std::vector<Transfer> m_transfers;
    size_t m_blockedReads = 0;
};

}  // namespace vtrnemu

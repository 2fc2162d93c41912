#pragma once
// Serves an emulated fingerprint module behind the DeviceIo test device type:
// in process, with no USB underneath, for fast tests of every layer above
// DeviceIo. The module enumerates under the device type of its family (and
// the boot loader's type once it runs its boot loader), so that the facade's
// COS-type mapping finds it as it would find the real module.
//
// The exchanges follow the USB WBF transport: mode 1 writes, mode 2 reads the
// bulk reply, mode 4 reads the interrupt notice (immediately empty on modules
// without the interrupt endpoint), any other mode writes and then reads;
// sub-command 8 (the idle monitor) is taken and ignored. A read waits for the
// module's reply as long as the context's time-out allows (a context without
// time-out waits up to readCapMs), then fails with TIMEOUT. When the module
// re-enumerates it leaves once its last reply has been read, and comes back
// under a new path.
#include "FpModule.h"
#include "TestDevType.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fpemu {

class FpModuleTestDevice {
public:
    explicit FpModuleTestDevice(std::shared_ptr<FpModule> module, std::string name = "fpmodule");
    ~FpModuleTestDevice();
    FpModuleTestDevice(const FpModuleTestDevice&) = delete;
    FpModuleTestDevice& operator=(const FpModuleTestDevice&) = delete;

    FpModule& module() { return *module_; }
    // Whether both device types could be registered with DeviceIo.
    bool registered() const;

    // The device as the host enumerates it now (its type and path); the path
    // changes at every re-enumeration.
    DevEnumElement element() const;
    bool present() const;
    // Waits until the module is on the bus again, as `generation` or later.
    bool waitPresent(unsigned generation, std::chrono::milliseconds timeout) const;
    unsigned generation() const;  // 1 at the first plug, +1 at each re-enumeration

    // Pulls the plug now; back after returnAfterMs (negative: stays away).
    void unplug(int returnAfterMs);
    // Leaves bytes in the bulk IN pipe, ahead of the next reply.
    void queueStale(const Bytes& bytes);

    // Longest wait of a read whose context sets no time-out.
    void setReadCap(std::chrono::milliseconds cap);

private:
    class Plug;
    struct InTransfer {
        Bytes data;
        std::chrono::steady_clock::time_point availableAt;
        ReadFault fault = ReadFault::None;
    };

    DevRet exchange(const Plug& plug, const testdev::Exchange& ex, Bytes& reply);
    DevRet write(const Plug& plug, const Bytes& request);
    DevRet read(const Plug& plug, bool interrupt, const _deviceContext* ctx, Bytes& reply);
    void leave(int returnAfterMs);     // needs lock_
    void plugIn();                     // needs lock_
    void schedulerLoop();
    testdev::TestDeviceType& typeFor(int32_t deviceType);

    std::shared_ptr<FpModule> module_;
    const std::string name_;
    std::unique_ptr<testdev::TestDeviceType> moduleType_;
    std::unique_ptr<testdev::TestDeviceType> bootType_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::shared_ptr<Plug> plug_;      // null while off the bus
    std::vector<std::shared_ptr<Plug>> plugs_;  // every appearance, to cut them off at the end
    unsigned generation_ = 0;
    std::string path_;
    int32_t type_ = 0;
    std::deque<InTransfer> bulk_;
    std::deque<InTransfer> interrupt_;
    std::optional<int> leaveAfterReplies_;  // re-enumeration waiting for the last reply to be read
    std::optional<std::chrono::steady_clock::time_point> returnAt_;
    std::chrono::milliseconds readCap_{30000};
    bool stopping_ = false;
    std::thread scheduler_;
};

}  // namespace fpemu

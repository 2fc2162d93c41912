#pragma once
// Serves an emulated fingerprint module on the emulated USB bus: one vendor
// interface with a bulk OUT and a bulk IN endpoint (and, on the families
// whose host waits for it, an interrupt IN endpoint at 0x83 that signals each
// reply). What the host writes goes to the module; its answers, pauses and
// restarts go back through the bus link.
#include "FpModule.h"
#include "UsbBus.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace fpemu {

class FpModuleUsbModel : public usbemu::UsbDeviceModel {
public:
    static constexpr uint8_t kBulkOut = 0x02;
    static constexpr uint8_t kBulkIn = 0x81;
    static constexpr uint8_t kInterruptIn = 0x83;

    explicit FpModuleUsbModel(std::shared_ptr<FpModule> module);
    ~FpModuleUsbModel() override;
    FpModuleUsbModel(const FpModuleUsbModel&) = delete;
    FpModuleUsbModel& operator=(const FpModuleUsbModel&) = delete;

    FpModule& module() { return *module_; }
    // The descriptors the module shows in its current mode.
    usbemu::DeviceSpec deviceSpec() const;

    void attached(usbemu::UsbDeviceLink& link) override;
    void onOut(uint8_t endpoint, const std::vector<uint8_t>& data) override;
    void onReset() override;

    // Pulls the plug now; back after returnAfterMs (negative: stays away).
    void unplug(int returnAfterMs);
    // Leaves bytes in the bulk IN pipe, ahead of the next reply.
    void queueStale(const Bytes& bytes);

private:
    struct Action {
        enum class Kind : uint8_t { Queue, Replug, Stall, FailRead };
        Kind kind = Kind::Queue;
        std::chrono::steady_clock::time_point due;
        uint8_t endpoint = 0;
        Bytes data;
        usbemu::DeviceSpec spec;
        int replugDelayMs = 0;
    };
    static void perform(usbemu::UsbDeviceLink* link, Action& action);  // without lock_
    void runScheduled();

    std::shared_ptr<FpModule> module_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    usbemu::UsbDeviceLink* link_ = nullptr;
    std::deque<Action> scheduled_;  // in due order: a later reply never overtakes an earlier one
    bool schedulerBusy_ = false;  // an action is on its way out of the scheduler
    bool stopping_ = false;
    std::thread scheduler_;
};

}  // namespace fpemu

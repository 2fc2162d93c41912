/*
 * Presents an FpModule to the testdev layer as a device that can leave and come back. Each
 * appearance is a Plug, registered under a path built from the name and a generation number and
 * under the device type the module reports at that moment. Writes go to the module and queue each
 * reply on the bulk pipe, with a ready notice on the interrupt pipe, each stamped with the time it
 * becomes available. Reads wait on changed_ until the front entry is ready or the deadline passes.
 * A re-enumeration removes the plug at once or after its queued replies are read, and the
 * scheduler thread plugs it back in when returnAt_ comes.
 */
#include "FpModuleTestDevice.h"

#include <atomic>
#include <cstring>
#include <shared_mutex>

namespace fpemu {

namespace {

constexpr uint32_t kIdleMonitorSubCommand = 8;
// What the module raises on its interrupt endpoint when a reply is ready.
const Bytes kReplyReadyNotice = {0x01};

}  // namespace

// One appearance of the module on the bus. Connections the host opened to it
// keep it; once the module has left, they fail as a vanished USB device does.
class FpModuleTestDevice::Plug : public testdev::DeviceModel {
public:
    // Holds a raw owner pointer. ownerLock_ lets the destructor's detachOwner wait until no
    // exchange is still running inside the owner.
    explicit Plug(FpModuleTestDevice* owner) : owner_(owner) {}

    DevRet onConnect(const _deviceContext*) override {
        std::shared_lock<std::shared_mutex> hold(ownerLock_);
        return owner_ && alive ? DevRet::OK : DevRet::UNKOWN;
    }

    DevRet exchange(const testdev::Exchange& ex, std::vector<uint8_t>& reply) override {
        std::shared_lock<std::shared_mutex> hold(ownerLock_);
        if (!owner_ || !alive)
            return DevRet::COMMUNICATE_FAIL;
        // The owner then checks that this plug is still the current one, so older plugs fail.
        return owner_->exchange(*this, ex, reply);
    }

    void detachOwner() {
        std::unique_lock<std::shared_mutex> hold(ownerLock_);
        owner_ = nullptr;
    }

    // Cleared when the plug leaves, so onConnect and exchange fail before they reach the owner's
    // lock_.
    std::atomic<bool> alive{true};

private:
    std::shared_mutex ownerLock_;
    FpModuleTestDevice* owner_;
};

// Both the module type and the boot-loader type are created up front, so a plug can appear under
// either after a mode switch.
FpModuleTestDevice::FpModuleTestDevice(std::shared_ptr<FpModule> module, std::string name)
    : module_(std::move(module)), name_(std::move(name)) {
    moduleType_ = std::make_unique<testdev::TestDeviceType>(module_->family().deviceType);
    bootType_ = std::make_unique<testdev::TestDeviceType>(kBootLoaderDeviceType);
    {
        std::lock_guard<std::mutex> hold(lock_);
        // plugIn expects lock_ to be held by its caller.
        plugIn();
    }
    // Started only after the first plug exists; it runs until stopping_ is set.
    scheduler_ = std::thread([this] { schedulerLoop(); });
}

FpModuleTestDevice::~FpModuleTestDevice() {
    std::shared_ptr<Plug> plug;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // stopping_ ends schedulerLoop and makes any waiting read return COMMUNICATE_FAIL.
        stopping_ = true;
        plug = plug_;
        if (plug)
            plug->alive = false;
        changed_.notify_all();
    }
    scheduler_.join();
    // Every plug ever made is detached, not just the current one, since the host's connections may
    // still hold old ones. This runs after the join, so no scheduled plugIn can add to plugs_
    // afterwards.
    for (auto& p : plugs_)
        p->detachOwner();
}

bool FpModuleTestDevice::registered() const {
    // True only if both device types registered.
    return devOk(moduleType_->registration()) && devOk(bootType_->registration());
}

testdev::TestDeviceType& FpModuleTestDevice::typeFor(int32_t deviceType) {
    // Any type other than the boot-loader one maps to the module's type.
    return deviceType == kBootLoaderDeviceType ? *bootType_ : *moduleType_;
}

DevEnumElement FpModuleTestDevice::element() const {
    std::lock_guard<std::mutex> hold(lock_);
    DevEnumElement e{};
    e.devType = type_;
    // e is zero-initialised and at most size - 1 bytes are copied, so the name stays terminated; a
    // longer path is cut short.
    std::strncpy(e.devName, path_.c_str(), sizeof(e.devName) - 1);
    return e;
}

bool FpModuleTestDevice::present() const {
    std::lock_guard<std::mutex> hold(lock_);
    return plug_ != nullptr;
}

unsigned FpModuleTestDevice::generation() const {
    std::lock_guard<std::mutex> hold(lock_);
    return generation_;
}

bool FpModuleTestDevice::waitPresent(unsigned generation, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(lock_);
    // Waits for a plug of at least the given generation. For example, read generation() as 2
    // before an unplug, then wait for 3 to see the return. It returns false on a time-out.
    return changed_.wait_for(hold, timeout, [&] { return plug_ && generation_ >= generation; });
}

void FpModuleTestDevice::unplug(int returnAfterMs) {
    std::lock_guard<std::mutex> hold(lock_);
    module_->unplug(returnAfterMs);
    // A negative delay leaves the module away with no return scheduled, since leave schedules
    // nothing for it.
    leave(returnAfterMs);
}

void FpModuleTestDevice::queueStale(const Bytes& bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    auto now = std::chrono::steady_clock::now();
    // Ready at once, as a reply left over from an earlier exchange would be.
    bulk_.push_back({bytes, now});
    if (module_->hasInterruptEndpoint())
        interrupt_.push_back({kReplyReadyNotice, now});
    changed_.notify_all();
}

void FpModuleTestDevice::setReadCap(std::chrono::milliseconds cap) {
    std::lock_guard<std::mutex> hold(lock_);
    readCap_ = cap;
}

void FpModuleTestDevice::plugIn() {
    ++generation_;
    // A new generation gives a new path: name "fp" on its second appearance becomes "fp-2".
    path_ = name_ + "-" + std::to_string(generation_);
    // The type is read from the module each time, so a module that has switched mode appears under
    // the other type.
    type_ = module_->deviceType();
    plug_ = std::make_shared<Plug>(this);
    plugs_.push_back(plug_);
    // A fresh appearance starts with empty pipes and no pending return.
    bulk_.clear();
    interrupt_.clear();
    returnAt_.reset();
    typeFor(type_).addDevice(path_, plug_);
    changed_.notify_all();
}

void FpModuleTestDevice::leave(int returnAfterMs) {
    leaveAfterReplies_.reset();
    if (plug_) {
        plug_->alive = false;
        typeFor(type_).removeDevice(path_);
        plug_.reset();
    }
    bulk_.clear();
    interrupt_.clear();
    // With 0 the module comes back at once under a new generation; a positive delay schedules the
    // return; a negative delay schedules nothing.
    if (returnAfterMs == 0)
        plugIn();
    else if (returnAfterMs > 0)
        returnAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(returnAfterMs);
    changed_.notify_all();
}

void FpModuleTestDevice::schedulerLoop() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        // continue re-checks stopping_ and the new state after plugging in.
        if (returnAt_ && std::chrono::steady_clock::now() >= *returnAt_) {
            plugIn();
            continue;
        }
        // wait_until wakes at the return time or on any notify, such as a new unplug rescheduling
        // returnAt_.
        if (returnAt_)
            changed_.wait_until(hold, *returnAt_);
        else
            changed_.wait(hold);
    }
}

DevRet FpModuleTestDevice::exchange(const Plug& plug, const testdev::Exchange& ex, Bytes& reply) {
    // The idle monitor belongs to the USB transport; the module never sees it.
    if (ex.context && ex.context->subCommand == kIdleMonitorSubCommand)
        return DevRet::OK;
    switch (ex.mode) {
    case DEV_MODE_SEND:
        return write(plug, ex.request);
    case DEV_MODE_RECEIVE:
        return read(plug, false, ex.context, reply);
    case DEV_MODE_RECEIVE_INTERRUPT:
        return read(plug, true, ex.context, reply);
    // Any other mode is a send followed by a bulk receive, and the receive is skipped when the
    // send fails.
    default: {
        DevRet r = write(plug, ex.request);
        return devOk(r) ? read(plug, false, ex.context, reply) : r;
    }
    }
}

DevRet FpModuleTestDevice::write(const Plug& plug, const Bytes& request) {
    std::lock_guard<std::mutex> hold(lock_);
    // A write through a plug from an earlier generation fails, as on a device that has gone away.
    if (plug_.get() != &plug)
        return DevRet::COMMUNICATE_FAIL;
    // A write while replies are still queued before a restart drops them and makes the device
    // leave now.
    if (leaveAfterReplies_) {
        // The module restarts: a write now goes nowhere.
        leave(*leaveAfterReplies_);
        return DevRet::COMMUNICATE_FAIL;
    }
    DeviceResponse r = module_->onHostData(request);
    auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(r.delayMs);
    for (auto& t : r.transfers) {
        bulk_.push_back({std::move(t), at});
        if (module_->hasInterruptEndpoint())
            interrupt_.push_back({kReplyReadyNotice, at});
    }
    // The fault entry goes after the transfers and carries no data; reading it consumes it and
    // fails that read.
    if (r.readFault != ReadFault::None)
        bulk_.push_back({{}, at, r.readFault});
    if (r.reenumerate) {
        // With nothing left to read, the device leaves at once. Otherwise it leaves when read()
        // drains the last bulk entry.
        if (bulk_.empty())
            leave(r.reenumerate->delayMs);
        else
            leaveAfterReplies_ = r.reenumerate->delayMs;
    }
    changed_.notify_all();
    return DevRet::OK;
}

DevRet FpModuleTestDevice::read(const Plug& plug, bool interrupt, const _deviceContext* ctx, Bytes& reply) {
    std::unique_lock<std::mutex> hold(lock_);
    if (interrupt && !module_->hasInterruptEndpoint()) {
        reply.clear();  // no interrupt endpoint: nothing to wait for
        return DevRet::OK;
    }
    // A time-out of 0 means none, as for libusb.
    auto limit = ctx && ctx->timeoutFlag && ctx->timeoutMs ? std::chrono::milliseconds(ctx->timeoutMs) : readCap_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::deque<InTransfer>& pipe = interrupt ? interrupt_ : bulk_;
    for (;;) {
        // Checked on each wake-up, so an unplug or shutdown during the wait ends the read with a
        // failure.
        if (stopping_ || plug_.get() != &plug)
            return DevRet::COMMUNICATE_FAIL;
        auto now = std::chrono::steady_clock::now();
        if (!pipe.empty() && pipe.front().availableAt <= now)
            break;
        if (now >= deadline)
            return DevRet::TIMEOUT;
        auto until = deadline;
        // Sleeps until the earlier of the deadline and the moment the front entry becomes ready.
        if (!pipe.empty() && pipe.front().availableAt < until)
            until = pipe.front().availableAt;
        changed_.wait_until(hold, until);
    }
    InTransfer t = std::move(pipe.front());
    pipe.pop_front();
    // Only the bulk read that empties the queue triggers the delayed leave; the entry already
    // taken is still returned to the host.
    if (!interrupt && leaveAfterReplies_ && bulk_.empty()) {
        int delay = *leaveAfterReplies_;
        leave(delay);
    }
    if (t.fault != ReadFault::None)
        return DevRet::COMMUNICATE_FAIL;
    reply = std::move(t.data);
    return DevRet::OK;
}

}  // namespace fpemu

/*
 * Connects an FpModule to an emulated USB bus link. Host writes on the bulk OUT endpoint go to the
 * module, and its DeviceResponse becomes a list of actions: reply bytes on bulk IN, a one-byte
 * notice on interrupt IN, a stall, a failed read, or a re-enumeration. Actions with no delay run
 * on the caller's thread. Anything delayed, any re-enumeration, and anything that arrives while
 * earlier actions are pending goes into a FIFO served by a scheduler thread, so replies keep the
 * order of their commands. lock_ guards link_, the queue and the scheduler flags, and perform runs
 * with it released; until attached is called, perform drops every action.
 */
#include "FpModuleUsbModel.h"

#include <cerrno>

namespace fpemu {

namespace {

// What the module raises on its interrupt endpoint when a reply is ready.
const Bytes kReplyReadyNotice = {0x01};
// Every endpoint in deviceSpec uses this maximum packet size, but each reply is still queued as
// one transfer, such as the 25600-byte image in the bus test.
constexpr uint16_t kMaxPacket = 64;

}  // namespace

// scheduler_ is the last member declared, so lock_, wake_, scheduled_ and the flags already exist
// when this thread starts running runScheduled.
FpModuleUsbModel::FpModuleUsbModel(std::shared_ptr<FpModule> module)
    : module_(std::move(module)), scheduler_([this] { runScheduled(); }) {}

// stopping_ is set under the lock before notifying, so the scheduler sees it whether it is waiting
// or about to wait. Queued actions are dropped, and join waits for any action already being
// performed, which for a restart can include its wait of up to about two seconds.
FpModuleUsbModel::~FpModuleUsbModel() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    scheduler_.join();
}

// Built from the module's current mode on every call, so a spec taken after a mode change
// describes the new mode.
usbemu::DeviceSpec FpModuleUsbModel::deviceSpec() const {
    usbemu::DeviceSpec spec;
    spec.vendorId = module_->usbVendorId();
    spec.productId = module_->usbProductId();
    spec.manufacturer = "Veltrane";
    switch (module_->mode()) {
    case ModuleMode::Normal:
        spec.product = "VT209 Fingerprint Module";
        break;
    case ModuleMode::Loader:
        spec.product = "VT209 Fingerprint Module Loader";
        break;
    case ModuleMode::BootLoader:
        spec.product = "Duro Boot Loader";
        break;
    }
    usbemu::InterfaceSpec vendor;
    vendor.number = 0;
    vendor.endpoints.push_back({kBulkOut, usbemu::EndpointType::Bulk, kMaxPacket});
    vendor.endpoints.push_back({kBulkIn, usbemu::EndpointType::Bulk, kMaxPacket});
    // In BootLoader mode the interrupt endpoint is left out even for a module that has one; onOut
    // and queueStale test the same condition before raising a notice.
    if (module_->hasInterruptEndpoint() && module_->mode() != ModuleMode::BootLoader)
        vendor.endpoints.push_back({kInterruptIn, usbemu::EndpointType::Interrupt, kMaxPacket, 1});
    spec.interfaces.push_back(vendor);
    return spec;
}

void FpModuleUsbModel::attached(usbemu::UsbDeviceLink& link) {
    std::lock_guard<std::mutex> hold(lock_);
    link_ = &link;
}

void FpModuleUsbModel::onOut(uint8_t endpoint, const std::vector<uint8_t>& data) {
    // Writes to any other endpoint are ignored and never reach the module.
    if (endpoint != kBulkOut)
        return;
    DeviceResponse r = module_->onHostData(data);
    const bool notify = module_->hasInterruptEndpoint() && module_->mode() != ModuleMode::BootLoader;

    using Kind = Action::Kind;
    std::deque<Action> actions;
    // All actions from one write share one due time: with delayMs 30, a reply, its notice and any
    // fault all come due 30 ms after this call.
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(r.delayMs);
    // With notify set, each transfer is followed by its own notice, so two transfers give reply,
    // notice, reply, notice.
    for (auto& t : r.transfers) {
        actions.push_back({Kind::Queue, due, kBulkIn, std::move(t), {}, 0});
        if (notify)
            actions.push_back({Kind::Queue, due, kInterruptIn, kReplyReadyNotice, {}, 0});
    }
    // A fault goes after any reply bytes, so those bytes are queued before the read fails or the
    // endpoint stalls.
    if (r.readFault != ReadFault::None)
        actions.push_back({r.readFault == ReadFault::Stall ? Kind::Stall : Kind::FailRead, due, kBulkIn, {}, {}, 0});
    if (r.reenumerate)
        // The module has switched already: the descriptors are the new mode's.
        actions.push_back({Kind::Replug, due, 0, {}, deviceSpec(), r.reenumerate->delayMs});

    std::unique_lock<std::mutex> hold(lock_);
    // A restart waits on the scheduler until its answer has been read, so
    // it never holds up the bus's thread.
    bool inline_ = r.delayMs <= 0 && !r.reenumerate && scheduled_.empty() && !schedulerBusy_;
    if (!inline_) {
        for (auto& a : actions)
            scheduled_.push_back(std::move(a));
        wake_.notify_all();
        return;
    }
    // link_ is copied under the lock so that perform can run with lock_ released, as it requires.
    usbemu::UsbDeviceLink* link = link_;
    hold.unlock();
    for (auto& a : actions)
        perform(link, a);
}

// A null link drops the action. Stall, FailRead and the wait before Replug need the link to be an
// EmulatedDevice; on any other link the first two do nothing and Replug happens at once.
void FpModuleUsbModel::perform(usbemu::UsbDeviceLink* link, Action& a) {
    if (!link)
        return;
    auto* device = dynamic_cast<usbemu::EmulatedDevice*>(link);
    switch (a.kind) {
    case Action::Kind::Queue:
        link->queueIn(a.endpoint, std::move(a.data));
        break;
    case Action::Kind::Replug:
        // The module restarts once the host has read what it still had to
        // say (bounded, for a host that never reads).
        for (int i = 0; device && device->present() && device->queuedReplies(kBulkIn) > 0 && i < 1000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        link->replug(a.spec, a.replugDelayMs);
        break;
    case Action::Kind::Stall:
        if (device)
            device->stall(a.endpoint);
        break;
    case Action::Kind::FailRead:
        if (device)
            device->failTransfersInFlightOrNext(a.endpoint, 1, -EPROTO);
        break;
    }
}

// Serves scheduled_ strictly from the front: a later action with an earlier due time still waits
// behind the one before it, and that keeps the order.
void FpModuleUsbModel::runScheduled() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        if (scheduled_.empty()) {
            // Woken by onOut, by the destructor or spuriously; continue re-checks every condition.
            wake_.wait(hold);
            continue;
        }
        auto due = scheduled_.front().due;
        if (std::chrono::steady_clock::now() < due) {
            // Returns early when a new action or a stop arrives; continue then reads the front
            // again.
            wake_.wait_until(hold, due);
            continue;
        }
        Action a = std::move(scheduled_.front());
        scheduled_.pop_front();
        // schedulerBusy_ keeps onOut off the inline path while this action is on its way, so a new
        // reply cannot land ahead of it.
        schedulerBusy_ = true;
        usbemu::UsbDeviceLink* link = link_;
        hold.unlock();
        perform(link, a);
        hold.lock();
        schedulerBusy_ = false;
    }
}

// The module is reset first. Pending actions are then dropped and both IN pipes are cleared, so no
// scheduled reply from before the reset reaches the host.
void FpModuleUsbModel::onReset() {
    module_->onBusReset();
    usbemu::UsbDeviceLink* link;
    {
        std::lock_guard<std::mutex> hold(lock_);
        scheduled_.clear();
        link = link_;
    }
    if (link) {
        link->clearIn(kBulkIn);
        link->clearIn(kInterruptIn);
    }
}

// The module is told first so that deviceSpec reflects its state after unplugging. Pending replies
// are dropped, and the link re-enumerates after returnAfterMs.
void FpModuleUsbModel::unplug(int returnAfterMs) {
    module_->unplug(returnAfterMs);
    usbemu::UsbDeviceLink* link;
    {
        std::lock_guard<std::mutex> hold(lock_);
        scheduled_.clear();
        link = link_;
    }
    if (link)
        link->replug(deviceSpec(), returnAfterMs);
}

// Goes straight to the link and bypasses the scheduler, so the bytes land ahead of anything still
// scheduled. On families with the interrupt endpoint a notice is raised, as for a real reply.
void FpModuleUsbModel::queueStale(const Bytes& bytes) {
    usbemu::UsbDeviceLink* link;
    {
        std::lock_guard<std::mutex> hold(lock_);
        link = link_;
    }
    if (!link)
        return;
    link->queueIn(kBulkIn, bytes);
    if (module_->hasInterruptEndpoint() && module_->mode() != ModuleMode::BootLoader)
        link->queueIn(kInterruptIn, kReplyReadyNotice);
}

}  // namespace fpemu

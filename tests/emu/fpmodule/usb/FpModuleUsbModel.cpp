#include "FpModuleUsbModel.h"

namespace fpemu {

namespace {

// What the module raises on its interrupt endpoint when a reply is ready.
const Bytes kReplyReadyNotice = {0x01};
constexpr uint16_t kMaxPacket = 64;

}  // namespace

FpModuleUsbModel::FpModuleUsbModel(std::shared_ptr<FpModule> module)
    : module_(std::move(module)), scheduler_([this] { runScheduled(); }) {}

FpModuleUsbModel::~FpModuleUsbModel() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    scheduler_.join();
}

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
    if (endpoint != kBulkOut)
        return;
    DeviceResponse r = module_->onHostData(data);
    const bool notify = module_->hasInterruptEndpoint() && module_->mode() != ModuleMode::BootLoader;

    std::deque<Action> actions;
    auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(r.delayMs);
    for (auto& t : r.transfers) {
        actions.push_back({due, false, kBulkIn, std::move(t), {}, 0});
        if (notify)
            actions.push_back({due, false, kInterruptIn, kReplyReadyNotice, {}, 0});
    }
    if (r.reenumerate) {
        Action replug;
        replug.due = due;
        replug.replug = true;
        replug.spec = deviceSpec();  // the module has switched already
        replug.replugDelayMs = r.reenumerate->delayMs;
        actions.push_back(std::move(replug));
    }

    std::unique_lock<std::mutex> hold(lock_);
    if (r.readFault != ReadFault::None)
        ++droppedForReadFaults_;
    bool inline_ = r.delayMs <= 0 && scheduled_.empty() && !schedulerBusy_;
    if (!inline_) {
        for (auto& a : actions)
            scheduled_.push_back(std::move(a));
        wake_.notify_all();
        return;
    }
    usbemu::UsbDeviceLink* link = link_;
    hold.unlock();
    for (auto& a : actions)
        perform(link, a);
}

void FpModuleUsbModel::perform(usbemu::UsbDeviceLink* link, Action& a) {
    if (!link)
        return;
    if (a.replug)
        link->replug(a.spec, a.replugDelayMs);
    else
        link->queueIn(a.endpoint, std::move(a.data));
}

void FpModuleUsbModel::runScheduled() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
        if (scheduled_.empty()) {
            wake_.wait(hold);
            continue;
        }
        auto due = scheduled_.front().due;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(hold, due);
            continue;
        }
        Action a = std::move(scheduled_.front());
        scheduled_.pop_front();
        schedulerBusy_ = true;
        usbemu::UsbDeviceLink* link = link_;
        hold.unlock();
        perform(link, a);
        hold.lock();
        schedulerBusy_ = false;
    }
}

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

size_t FpModuleUsbModel::droppedForReadFaults() const {
    std::lock_guard<std::mutex> hold(lock_);
    return droppedForReadFaults_;
}

}  // namespace fpemu

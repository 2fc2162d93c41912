#include "FpModuleHidModel.h"

#include <chrono>
#include <thread>

#include "FpEmuWire.h"
#include "HidDeviceSpec.h"

namespace fpemu {

FpModuleHidModel::FpModuleHidModel(std::shared_ptr<FpModule> module)
    : hidemu::HidReportDevice({}, [this](const hidemu::Request& r) { return answer(r); }),
      module_(std::move(module)) {}

usbemu::DeviceSpec FpModuleHidModel::deviceSpec() const {
    usbemu::DeviceSpec spec = hidemu::hidDevice(module_->usbVendorId(), module_->usbProductId());
    spec.manufacturer = "Veltrane";
    spec.product = module_->mode() == ModuleMode::Normal ? "VT209 HID Fingerprint Module"
                                                          : "VT209 HID Fingerprint Module Loader";
    return spec;
}

hidemu::Answer FpModuleHidModel::answer(const hidemu::Request& request) {
    // The packet the reports carried, as the module's receiver sees it on
    // USB.
    DeviceResponse r = module_->onHostData(wire::frame(request.frame));
    // The bus serves this device on a thread of its own: holding the answer
    // back here holds up nobody else.
    if (r.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.delayMs));

    hidemu::Answer a;
    a.id = request.id;
    if (r.readFault != ReadFault::None || r.transfers.empty()) {
        a.silent = true;
    } else {
        const Bytes& framed = r.transfers.front();
        a.frame.assign(framed.begin() + static_cast<long>(wire::kFrameOverhead), framed.end());
    }
    if (r.reenumerate) {
        // The module has switched already: the descriptors are the new mode's.
        a.restartAs = deviceSpec();
        a.restartDelayMs = r.reenumerate->delayMs;
    }
    return a;
}

void FpModuleHidModel::onReset() { module_->onBusReset(); }

}  // namespace fpemu

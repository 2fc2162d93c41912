#pragma once
// Serves an emulated match-on-chip module on HID reports (FpHidFamilies.h):
// one HID interface whose reports carry the module's packets whole, in the
// maker's report framing (prefix "VTRN", id byte C0, a trailing report after
// each reply). The module answers each packet as it would on USB; its reply
// delay holds the answer back, a lost or failed answer becomes silence, and
// a restart (the loader switch) replugs the device once its answer was
// read.
//
//     fpemu::FpModuleConfig cfg;
//     cfg.cosType = 24;
//     auto module = std::make_shared<fpemu::FpModule>(cfg);
//     auto model = std::make_shared<fpemu::FpModuleHidModel>(module);
//     bus.addDevice(model->deviceSpec(), model);
//     module->presentFingers({fpemu::good(3), fpemu::good(3)});
#include <memory>

#include "FpModule.h"
#include "HidReportDevice.h"

namespace fpemu {

class FpModuleHidModel : public hidemu::HidReportDevice {
public:
    explicit FpModuleHidModel(std::shared_ptr<FpModule> module);

    FpModule& module() { return *module_; }
    // The descriptors the module shows in its current mode.
    usbemu::DeviceSpec deviceSpec() const;

    void onReset() override;

private:
    hidemu::Answer answer(const hidemu::Request& request);

    std::shared_ptr<FpModule> module_;
};

}  // namespace fpemu

#pragma once
// Serves an emulated fingerprint module on a serial line: the master side of
// a pseudo-terminal (or of a tty in a umockdev testbed) whose slave the host
// opens as its port. The host's module packets are cut off the line (the
// wake-up bytes FF FF and other noise before a packet are skipped) and
// handed to the module; its answers go back on the line after the module's
// reply delay. What would fail a USB read (a stall, an I/O error) is silence
// on a serial line, and a module that would leave the bus stays on the line.
//
//     fpemu::FpModuleConfig cfg;
//     cfg.cosType = 20;
//     auto module = std::make_shared<fpemu::FpModule>(cfg);
//     serialemu::PtyPair pty;
//     fpemu::FpModuleSerialLine line(pty.master(), module);
//     ... the host connects to pty.slavePath() as COS type 20 ...
//     module->presentFingers({fpemu::good(3), fpemu::good(3)});
#include <memory>

#include "FpModule.h"
#include "SerialDevice.h"
#include "SerialModels.h"

namespace fpemu {

class FpModuleSerialLine {
public:
    // The master descriptor stays the caller's.
    FpModuleSerialLine(int master, std::shared_ptr<FpModule> module);

    FpModule& module() { return *module_; }
    // The packets the host wrote, as they arrived.
    std::vector<serialemu::ModulePacket> packets() const { return model_->frames(); }
    serialemu::SerialDevice& device() { return device_; }

private:
    std::shared_ptr<FpModule> module_;
    std::shared_ptr<serialemu::ModuleLineModel> model_;
    serialemu::SerialDevice device_;
};

}  // namespace fpemu

#pragma once
// Serves an emulated fingerprint module as a SCSI logical unit (the
// customer's module that presents itself as a USB mass-storage device): its
// vendor command blocks carry the module packets. A block opening EF 01 comes
// with one packet of the host as its data; one opening EF 02 asks for the
// module's next answer packet, which fills the start of the host's buffer (an
// empty read when the module has nothing to say). What would fail a USB read
// (a stall, an I/O error) is a CHECK CONDITION here, and a module that would
// leave the bus stays on it in its new mode.
//
//     auto module = std::make_shared<fpemu::FpModule>(cfg);   // cfg.cosType = 33
//     scsiemu::ScsiBed bed;
//     bed.addDevice({"2:0:0:0", 0, fpemu::kMassStorageModuleVendor},
//                   std::make_shared<fpemu::FpModuleScsiTarget>(module));
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "FpModule.h"
#include "ScsiTarget.h"

namespace fpemu {

class FpModuleScsiTarget : public scsiemu::ScsiTarget {
public:
    static constexpr uint8_t kCommandMark = 0xEF;
    static constexpr uint8_t kWriteBlock = 0x01;
    static constexpr uint8_t kReadBlock = 0x02;

    explicit FpModuleScsiTarget(std::shared_ptr<FpModule> module);

    FpModule& module() { return *module_; }
    // The room each read of the host gave, in order.
    std::vector<size_t> readLengths() const;
    // Answer packets waiting for the host's read.
    size_t queuedAnswers() const;

    scsiemu::ScsiResult command(const scsiemu::ScsiCommand& cmd) override;

private:
    struct Pending {
        Bytes packet;
        ReadFault fault = ReadFault::None;
        std::chrono::steady_clock::time_point readyAt;
    };

    std::shared_ptr<FpModule> module_;
    mutable std::mutex m_;
    std::deque<Pending> answers_;
    std::vector<size_t> readLengths_;
};

}  // namespace fpemu

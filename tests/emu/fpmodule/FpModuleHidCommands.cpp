// What a module on HID reports does apart from its firmware on USB: its
// index table is always 32 bytes, and it answers the switch to its loader
// before it restarts.
#include "FpEmuConstants.h"
#include "FpHidFamilies.h"
#include "FpModule.h"

#include <algorithm>

namespace fpemu {

const ModuleFamily* findHidModuleFamily(int cosType) {
    for (const auto& f : kHidModuleFamilies)
        if (f.cosType == cosType)
            return &f;
    return nullptr;
}

std::optional<FpModule::Answer> FpModule::runHidCommand(uint8_t code, const Bytes& payload) {
    if (!findHidModuleFamily(family_.cosType))
        return std::nullopt;
    if (code == 0xFD) {
        // These modules know the first form of the switch only.
        if (payload.size() != kToLoaderGuardV1.size() ||
            !std::equal(payload.begin(), payload.end(), kToLoaderGuardV1.begin()))
            return Answer(status::kFailed);
        Answer a(status::kOk);
        a.reenumerate = reenumerate(ModuleMode::Loader, reenumerateDelayMs_);
        return a;
    }
    if (code != 0x1E && code != 0x1F)
        return std::nullopt;
    Bytes table = bitmap(code == 0x1E);
    table.resize(kHidIndexTableBytes, 0);
    return Answer(status::kOk, table);
}

}  // namespace fpemu

#pragma once
// The customer's module that presents itself as a USB mass-storage device
// (COS type 33, and 46 for its plain connection; the SCSI device type 0x22):
// the module firmware of the serial match-on-chip modules, reached through
// vendor SCSI commands (fpmodule/scsi). It keeps the 32-byte index table and
// gives its raw image in chunks, but knows none of the serial line's own
// commands.
#include <array>
#include <cstdint>

#include "FpModuleConfig.h"
#include "FpSerialFamilies.h"

namespace fpemu {

inline constexpr int32_t kMassStorageModuleDeviceType = 0x22;
// The INQUIRY vendor by which the host tells the module from a disk.
inline constexpr char kMassStorageModuleVendor[] = "Vtrn";

inline constexpr std::array<ModuleFamily, 2> kMassStorageModuleFamilies = {{
    {33, kMassStorageModuleDeviceType, 0, 0, false, 33},
    {46, kMassStorageModuleDeviceType, 0, 0, false, 46},
}};

inline constexpr std::array<SerialLineTraits, 2> kMassStorageLineTraits = {{
    {33, false, 0, 0, false},
    {46, false, 0, 0, false},
}};

const ModuleFamily* findMassStorageModuleFamily(int cosType);

}  // namespace fpemu

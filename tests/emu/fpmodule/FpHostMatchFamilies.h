#pragma once
// The USB WBF match-on-host modules the emulator can be: the module only
// captures, and the host matches. It takes the capture command (0x20 01),
// which stays armed until the module is told to stop (0xF2); each image fetch
// (0x21) then answers E0 ("no image yet") while no finger is on the sensor
// and the raw image of the next finger event at the sensor's raw size when
// one is. It also gives a frame at any time (0x22 mode), reads and writes its
// three sensor parameters (0x46, 0x47 with 16 bytes, of which the first
// three count) and calibrates (0x40). The store and matching commands are
// answered with FC.
#include <array>
#include <cstdint>

#include "FpModuleConfig.h"

namespace fpemu {

// The vendor id of the maker's modules on USB.
inline constexpr uint16_t kHostMatchVendorId = 0x7c1e;

inline constexpr std::array<ModuleFamily, 5> kHostMatchModuleFamilies = {{
    {83, 0x45, kHostMatchVendorId, 0x1010, false, 0},
    {143, 0x5e, kHostMatchVendorId, 0x1030, false, 0},
    {158, 0x5e, kHostMatchVendorId, 0x1030, false, 0},
    {146, 0x61, kHostMatchVendorId, 0x1052, false, 0},
    {181, 0x6e, kHostMatchVendorId, 0x1023, false, 0},
}};

// The raw size of the sensor's images, as the module sends them row by row.
struct HostMatchSensor {
    int cosType;
    uint16_t rawWidth;
    uint16_t rawHeight;
};

inline constexpr std::array<HostMatchSensor, 5> kHostMatchSensors = {{
    {83, 160, 160},
    {143, 120, 25},  // RU528
    {158, 120, 25},
    {146, 64, 80},   // ZE520: 80 rows of 64 bytes
    {181, 96, 112},
}};

const ModuleFamily* findHostMatchModuleFamily(int cosType);
const HostMatchSensor* findHostMatchSensor(int cosType);

}  // namespace fpemu

#pragma once
// The module families the emulator can be on HID reports: the match-on-chip
// modules with their HID device types (COS types 24, 36, 48, 51, 53, 58, 61,
// 66, 71, 111, 112 and 136, and the plain forms 45 and 131). The module
// packets travel whole inside the reports; the same module firmware serves
// them, and keeps its index table at 32 bytes (slots 0 to 255).
//
// Their loaders are not emulated: a module switched to its loader comes back
// with the same ids and answers no module command.
#include <array>
#include <cstdint>

#include "FpModuleConfig.h"

namespace fpemu {

inline constexpr uint16_t kHidVendorId = 0x7c1e;

inline constexpr std::array<ModuleFamily, 14> kHidModuleFamilies = {{
    {24, 0x1d, kHidVendorId, 0x0f01, false, 0},
    {36, 0x23, kHidVendorId, 0x0f04, false, 0},
    {45, 0x23, kHidVendorId, 0x0f04, false, 0},
    {48, 0x2a, kHidVendorId, 0x0f05, false, 0},
    {51, 0x2c, kHidVendorId, 0x0f06, false, 0},
    {53, 0x2e, kHidVendorId, 0x0f0a, false, 0},
    {58, 0x31, kHidVendorId, 0x0f09, false, 0},
    {61, 0x35, kHidVendorId, 0x0f0c, false, 0},
    {66, 0x39, kHidVendorId, 0x0f0e, false, 0},
    {71, 0x3d, kHidVendorId, 0x0f41, false, 0},
    {111, 0x50, kHidVendorId, 0x0f51, false, 0},
    {112, 0x51, kHidVendorId, 0x0f52, false, 0},
    {131, 0x51, kHidVendorId, 0x0f52, false, 0},
    {136, 0x5b, kHidVendorId, 0x0f23, false, 0},
}};

// The index table of the HID modules: slots 0 to 255.
inline constexpr size_t kHidIndexTableBytes = 32;

const ModuleFamily* findHidModuleFamily(int cosType);

}  // namespace fpemu

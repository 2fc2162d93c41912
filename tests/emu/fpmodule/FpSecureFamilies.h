#pragma once
// The secure module families the emulator can be on USB WBF:
// - the match-on-chip data modules with a secure device connection (COS 205,
//   206, 226): the data module's firmware plus the secure commands 0xD1 to
//   0xD7 (FpModuleSecureCommands.cpp);
// - the secure match-on-host modules (MOS: COS 62, 63, 74 to 78, 97 to 101,
//   162), which key their link afresh at every connect and sign the host's
//   challenge with the module authentication key (0xB4). Their loaders are
//   not emulated.
#include <array>
#include <cstdint>

#include "FpModuleConfig.h"

namespace fpemu {

inline constexpr std::array<ModuleFamily, 16> kSecureModuleFamilies = {{
    {205, 0x74, 0x7c1e, 0x8050, false, 200},
    {206, 0x75, 0x33a7, 0x2636, false, 204},
    {226, 0x6a, 0x7c1e, 0x105a, false, 185},
    {62, 0x36, 0x7c1e, 0x0f0b, false, 0},
    {63, 0x36, 0x7c1e, 0x0f0b, false, 0},
    {74, 0x40, 0x7c1e, 0x0f11, false, 0},
    {75, 0x41, 0x7c1e, 0x0f12, false, 0},
    {76, 0x41, 0x7c1e, 0x0f12, false, 0},
    {77, 0x42, 0x7c1e, 0x0f13, false, 0},
    {78, 0x42, 0x7c1e, 0x0f13, false, 0},
    {97, 0x47, 0x7c1e, 0x1002, false, 0},
    {98, 0x4a, 0x7c1e, 0x1004, false, 0},
    {99, 0x4a, 0x7c1e, 0x1004, false, 0},
    {100, 0x4b, 0x7c1e, 0x1006, false, 0},
    {101, 0x4b, 0x7c1e, 0x1006, false, 0},
    {162, 0x57, 0x7c1e, 0x100a, false, 0},
}};

const ModuleFamily* findSecureModuleFamily(int cosType);
// The match-on-chip families that speak the secure connection.
bool speaksSecureConnection(int cosType);

}  // namespace fpemu

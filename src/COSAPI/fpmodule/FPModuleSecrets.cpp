#include "FPModuleSecrets.h"

namespace {

// The erase guard block: the text "VT209 ERASE COS!" and then a run in which
// byte i holds (i * 7 + 0x3C) mod 256.
// The 80 family's block: the text "VT209-80 ERASE!!" and then a run in which
// byte i holds (i * 13 + 0x21) mod 256.
template <size_t N>
constexpr std::array<uint8_t, FPModuleSecrets::CLEAR_GUARD_BLOCK_SIZE> guardBlock(const char (&text)[N], unsigned step,
                                                                                  unsigned offset) {
    std::array<uint8_t, FPModuleSecrets::CLEAR_GUARD_BLOCK_SIZE> block{};
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = i < N - 1 ? static_cast<uint8_t>(text[i]) : static_cast<uint8_t>(i * step + offset);
    }
    return block;
}

constexpr FPModuleSecrets kBuiltin = {
    // keyWrapPublicKey: X, then Y.
    {0xb3, 0xaf, 0x72, 0x22, 0xaa, 0x21, 0x3e, 0xd8, 0x90, 0x12, 0x34, 0x4c, 0xfc, 0x7c, 0x75, 0x65,
     0xad, 0xc9, 0x0d, 0x7d, 0x36, 0xc9, 0x04, 0x4a, 0xd0, 0x93, 0x7e, 0x31, 0x72, 0x5d, 0x2b, 0x67,
     0xe8, 0x4a, 0x00, 0xd6, 0x91, 0x17, 0x4f, 0x3c, 0x35, 0x81, 0x9b, 0x1c, 0x90, 0x79, 0x0a, 0xa2,
     0x50, 0x5f, 0x69, 0x3e, 0x41, 0x76, 0xa4, 0x5b, 0x4b, 0x6d, 0xfa, 0x94, 0x34, 0x2f, 0xfe, 0xd6},
    // toLoaderGuard: "VTL1".
    {0x56, 0x54, 0x4C, 0x31},
    // toLoaderGuardV2: "VTL2".
    {0x56, 0x54, 0x4C, 0x32},
    guardBlock("VT209 ERASE COS!", 7, 0x3C),
    guardBlock("VT209-80 ERASE!!", 13, 0x21),
};

FPModuleSecrets g_current = kBuiltin;

}  // namespace

const FPModuleSecrets& FPModuleSecrets::defaults() { return kBuiltin; }

const FPModuleSecrets& FPModuleSecrets_Current() { return g_current; }

void FPModuleSecrets_Set(const FPModuleSecrets& secrets) { g_current = secrets; }

void FPModuleSecrets_Reset() { g_current = kBuiltin; }

#include "DiskSettings.h"

namespace {

// A key of four 8-byte words, each written high byte first.
constexpr DiskSettings::AuthKey keyOf(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    DiskSettings::AuthKey k{};
    const uint64_t words[4] = {a, b, c, d};
    for (size_t w = 0; w < 4; ++w) {
        for (size_t i = 0; i < 8; ++i) k[w * 8 + i] = static_cast<uint8_t>(words[w] >> (56 - 8 * i));
    }
    return k;
}

// The guard block: a fixed sequence the disk firmware compares byte by byte.
constexpr std::array<uint8_t, DiskSettings::GUARD_SIZE> guardBlock() {
    std::array<uint8_t, DiskSettings::GUARD_SIZE> g{};
    uint32_t x = 0x6D2B79F5u;
    for (size_t i = 0; i < g.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        g[i] = static_cast<uint8_t>(x >> 24);
    }
    return g;
}

constexpr DiskSettings kBuiltin = {
    {keyOf(0x5E1A93C7026BD84Full, 0xA3F7105C9E2846B1ull, 0x17C6E94D3B0A8F25ull, 0x8D52B0E6F4193A7Cull),
     keyOf(0xB94E27D10C5A8F36ull, 0x42E8A15F9B7D03C6ull, 0xF03B6C82A5E91D47ull, 0x29D7840BE3C65F1Aull)},
    guardBlock(),
    {0x56, 0x54, 0x44, 0x4C},  // "VTDL"
};

DiskSettings g_current = kBuiltin;

}  // namespace

const DiskSettings& DiskSettings::defaults() { return kBuiltin; }

const DiskSettings& DiskSettings_Current() { return g_current; }

void DiskSettings_Set(const DiskSettings& settings) { g_current = settings; }

void DiskSettings_Reset() { g_current = kBuiltin; }

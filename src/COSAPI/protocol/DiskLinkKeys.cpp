/*
 * Holds the built-in link keys as constants plus a mutable copy that starts equal to them. Set
 * overwrites the copy, Reset restores the constants, and defaults always returns the constants.
 */
#include "DiskLinkKeys.h"

namespace {

// A key of four 8-byte words, each written high byte first.
constexpr DiskLinkKeys::Key keyOf(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    DiskLinkKeys::Key k{};
    const uint64_t words[4] = {a, b, c, d};
    for (size_t w = 0; w < 4; ++w) {
        // For i = 0 the shift is 56 and takes the word's top byte, so each word fills its 8 bytes
        // from most to least significant.
        for (size_t i = 0; i < 8; ++i) k[w * 8 + i] = static_cast<uint8_t>(words[w] >> (56 - 8 * i));
    }
    return k;
}

constexpr DiskLinkKeys kBuiltin = {
    keyOf(0x3A7C19E2D4408B65ull, 0x91F02C6E58B3D71Aull, 0x6E0D84A2C93F1B57ull, 0x24B8F6E1075DA9C3ull),
    keyOf(0xC5E2917B3F08A64Dull, 0x5B19D0E7A2C4683Full, 0x8F46A13CE79B250Dull, 0xD0327E95B6C1F84Aull),
    keyOf(0x71D83E0A9C5F26B4ull, 0xE94B27C1F0863D5Aull, 0x0A6C95E3B18D47F2ull, 0x4FE15B2896D3A07Cull),
};

// Plain global with no locking: Set and Reset are unsynchronised writes.
DiskLinkKeys g_current = kBuiltin;

}  // namespace

const DiskLinkKeys& DiskLinkKeys::defaults() { return kBuiltin; }

const DiskLinkKeys& DiskLinkKeys_Current() { return g_current; }

void DiskLinkKeys_Set(const DiskLinkKeys& keys) { g_current = keys; }

void DiskLinkKeys_Reset() { g_current = kBuiltin; }

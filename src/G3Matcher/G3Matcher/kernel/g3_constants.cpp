/*
 * Holds the four secret settings as current copies of built-in defaults, reached through a table
 * indexed by g3_setting. A lookup outside the table returns null or size 0. g3_setting_set copies
 * in only a value of exactly the setting's size, and g3_settings_reset copies every default back.
 */
#include "g3_constants.h"

#include <array>
#include <cstring>

namespace {

// Built-in defaults, drawn once from a cryptographic random source.
constexpr std::array<uint8_t, 16> kDuroHashStart = {
    0x65, 0x5d, 0x10, 0x0f, 0xd3, 0x51, 0x32, 0x2b, 0x4f, 0x65, 0x45, 0x41, 0x08, 0x4e, 0x79, 0x5a,
};
constexpr std::array<uint8_t, 24> kDecisionKey = {
    0xd1, 0xf1, 0x78, 0x4f, 0x51, 0xf3, 0x9f, 0xc0, 0x9c, 0x0f, 0x59, 0xd5,
    0xa5, 0xb0, 0x14, 0xfe, 0xef, 0x28, 0xc6, 0x41, 0xbd, 0x6a, 0x82, 0x4b,
};
constexpr std::array<uint8_t, 32> kTemplateKey = {
    0xb4, 0xda, 0x40, 0xb4, 0x7e, 0xfc, 0x92, 0x85, 0xa1, 0x1e, 0x01, 0x61, 0x90, 0xdd, 0x21, 0x4d,
    0xff, 0xad, 0x89, 0x89, 0x2b, 0x57, 0x8a, 0xe6, 0xda, 0x8c, 0x5b, 0x60, 0xf8, 0x9c, 0xc1, 0x72,
};
constexpr std::array<uint8_t, 32> kProbeKey = {
    0x2c, 0xa1, 0x08, 0x68, 0x61, 0xf2, 0xa2, 0xed, 0xf1, 0xa9, 0x88, 0x3c, 0x65, 0x34, 0xe3, 0x08,
    0x80, 0x93, 0xf9, 0xd8, 0x95, 0x8b, 0x3e, 0x1c, 0x1d, 0x4b, 0xdb, 0xdc, 0x6d, 0xbe, 0x2b, 0x83,
};

// The current values start as copies of the defaults (constant
// initialisation: in force before any code of the library runs).
std::array<uint8_t, kDuroHashStart.size()> g_duro_hash_start = kDuroHashStart;
std::array<uint8_t, kDecisionKey.size()> g_decision_key = kDecisionKey;
std::array<uint8_t, kTemplateKey.size()> g_template_key = kTemplateKey;
std::array<uint8_t, kProbeKey.size()> g_probe_key = kProbeKey;

// Pairs a setting's default bytes with its current bytes; size is the length of both.
struct Setting {
    const uint8_t* defaults;
    uint8_t* current;
    size_t size;
};

// In the order of g3_setting.
const Setting kSettings[] = {
    {kDuroHashStart.data(), g_duro_hash_start.data(), kDuroHashStart.size()},
    {kDecisionKey.data(), g_decision_key.data(), kDecisionKey.size()},
    {kTemplateKey.data(), g_template_key.data(), kTemplateKey.size()},
    {kProbeKey.data(), g_probe_key.data(), kProbeKey.size()},
};
// find depends on kSettings listing its rows in enumerator order, so a new enumerator needs a row
// in the same place.
constexpr size_t kSettingCount = sizeof(kSettings) / sizeof(kSettings[0]);

const Setting* find(g3_setting which) {
    // A negative enumerator value becomes a very large size_t here, so it fails the bound check
    // too.
    const auto index = static_cast<size_t>(which);
    return index < kSettingCount ? &kSettings[index] : nullptr;
}

}  // namespace

size_t g3_setting_size(g3_setting which) {
    const Setting* s = find(which);
    return s != nullptr ? s->size : 0;
}

const uint8_t* g3_setting_value(g3_setting which) {
    const Setting* s = find(which);
    return s != nullptr ? s->current : nullptr;
}

int g3_setting_set(g3_setting which, const uint8_t* bytes, size_t length) {
    const Setting* s = find(which);
    if (s == nullptr) {
        return -1002;
    }
    if (bytes == nullptr) {
        return -1007;
    }
    // The length must match exactly, so a shorter or longer key is refused before any byte is
    // copied.
    if (length != s->size) {
        return -1008;
    }
    std::memcpy(s->current, bytes, length);
    return 0;
}

void g3_settings_reset() {
    // Writes through each row's current pointer, the same storage that g3_setting_value hands out,
    // so pointers returned earlier see the defaults again.
    for (const Setting& s : kSettings) {
        std::memcpy(s.current, s.defaults, s.size);
    }
}

const uint8_t G3_LTT_AES_IV[16] = {0xb5, 0xda, 0xc6, 0x31, 0x95, 0x75, 0x60, 0x55,
                                   0x48, 0x27, 0x07, 0x85, 0x81, 0xb6, 0xe4, 0xe1};

#pragma once
// The fixed values the fingerprint, safe and tax disks expect of a host:
// the two AES-256 keys of the external authentication, the 128-byte guard
// block that must accompany the switch of a disk's fingerprint module to its
// loader, and the 4-byte model tag with which the disk loader answers its
// handshake. The settings start with the values the disks ship with; a
// deployment whose disks carry others replaces them once, before the first
// connection. The key values are never logged.
#include <array>
#include <cstddef>
#include <cstdint>

struct DiskSettings {
    static constexpr size_t AUTH_KEY_SIZE = 32;
    static constexpr size_t AUTH_KEY_COUNT = 2;
    static constexpr size_t GUARD_SIZE = 128;
    static constexpr size_t MODEL_TAG_SIZE = 4;

    using AuthKey = std::array<uint8_t, AUTH_KEY_SIZE>;

    // Key index 0 and 1 of the external authentication.
    std::array<AuthKey, AUTH_KEY_COUNT> authKeys;
    // Sent with the module-to-loader command of the customer disks.
    std::array<uint8_t, GUARD_SIZE> moduleLoaderGuard;
    // What the disk loader answers to its handshake.
    std::array<uint8_t, MODEL_TAG_SIZE> loaderModelTag;

    // The built-in values.
    static const DiskSettings& defaults();
};

// The settings in force. Safe to read from any thread while nobody replaces
// them.
const DiskSettings& DiskSettings_Current();
// Replaces the settings in force; call before any connection is made.
void DiskSettings_Set(const DiskSettings& settings);
// Puts the built-in values back.
void DiskSettings_Reset();

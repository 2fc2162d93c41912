#pragma once
// The SM4 keys and IVs under which the host files of the match-on-host
// modules are enciphered: one pair for whole enciphered files (the debug
// images) and one for the template record files. Files already on a machine
// were written under the built-in values, so a deployment that replaces them
// can no longer read those files; it replaces them once, before the first
// store is used. The values are never logged.
#include <array>
#include <cstddef>
#include <cstdint>

struct LocalStorageSecrets {
    static constexpr size_t KEY_SIZE = 16;
    static constexpr size_t IV_SIZE = 16;

    // Whole enciphered files (LocalStorage::encryptFile and its siblings).
    std::array<uint8_t, KEY_SIZE> fileKey;
    std::array<uint8_t, IV_SIZE> fileIV;
    // Template record files (LocalStorage_MOH).
    std::array<uint8_t, KEY_SIZE> recordKey;
    std::array<uint8_t, IV_SIZE> recordIV;

    // The built-in values.
    static const LocalStorageSecrets& defaults();
};

// The values in force. Safe to read from any thread while nobody replaces
// them.
const LocalStorageSecrets& LocalStorageSecrets_Current();
// Replaces the values in force; call before any store is used.
void LocalStorageSecrets_Set(const LocalStorageSecrets& secrets);
// Puts the built-in values back.
void LocalStorageSecrets_Reset();

#pragma once
// The values by which a fingerprint module recognises the host's commands as
// genuine: the SM2 public key that wraps the link session key, the guard words
// of the two forms of the switch to loader mode, the guard blocks of the
// firmware erase, and the keys of the serial loaders' firmware cipher. The
// modules hold the matching values in their firmware, so every device class
// that sends one of them takes it from here, and nowhere else.
//
// The settings start with the built-in values that the modules ship with. A
// deployment whose modules carry other values replaces them once, before the
// first connection; the values are never logged.
#include <array>
#include <cstddef>
#include <cstdint>

struct FPModuleSecrets {
    static constexpr size_t KEY_WRAP_PUBLIC_KEY_SIZE = 64;
    static constexpr size_t TO_LOADER_GUARD_SIZE = 4;
    static constexpr size_t CLEAR_GUARD_BLOCK_SIZE = 128;
    static constexpr size_t LOADER_KEK_SIZE = 24;
    static constexpr size_t LOADER_WORKING_KEY_SIZE = 16;

    // Raw X || Y of the SM2 key under which the session key travels (0xB5).
    std::array<uint8_t, KEY_WRAP_PUBLIC_KEY_SIZE> keyWrapPublicKey;
    // Guard word of the first form of the loader switch (0xFD).
    std::array<uint8_t, TO_LOADER_GUARD_SIZE> toLoaderGuard;
    // Guard word of the second form, taken by newer firmware.
    std::array<uint8_t, TO_LOADER_GUARD_SIZE> toLoaderGuardV2;
    // The block that must accompany the erase of the module firmware (0xFE).
    std::array<uint8_t, CLEAR_GUARD_BLOCK_SIZE> clearGuardBlock;
    // The erase block of the serial match-on-host modules of the 80 family,
    // whose firmware checks a block of its own.
    std::array<uint8_t, CLEAR_GUARD_BLOCK_SIZE> clearGuardBlock80;
    // The serial block loaders' firmware cipher: a two-key triple-DES key
    // (its third part repeats its first) under which the working key of the
    // firmware blocks travels, and that working key enciphered (ECB, no
    // padding). The loader holds the working key itself.
    std::array<uint8_t, LOADER_KEK_SIZE> loaderKeyEncryptionKey;
    std::array<uint8_t, LOADER_WORKING_KEY_SIZE> loaderWorkingKeyEnciphered;

    // The built-in values.
    static const FPModuleSecrets& defaults();
};

// The values in force. Safe to read from any thread while nobody replaces
// them.
const FPModuleSecrets& FPModuleSecrets_Current();
// Replaces the values in force; call before any connection is made.
void FPModuleSecrets_Set(const FPModuleSecrets& secrets);
// Puts the built-in values back.
void FPModuleSecrets_Reset();

#pragma once
// The values by which a smart key and the host recognise each other where
// the command set leaves them to the maker: the device authentication key a
// key ships with, and the guard block the key's firmware demands before it
// clears its user COS. Keys hold the matching values in their firmware, so
// every class that sends or checks one takes it from here, and nowhere else.
//
// The settings start with the built-in values the keys ship with. A
// deployment whose keys carry other values replaces them once, before the
// first connection; the values are never logged.
#include <array>
#include <cstddef>
#include <cstdint>

struct SKFSecrets {
    static constexpr size_t DEV_AUTH_KEY_SIZE = 16;
    static constexpr size_t CLEAR_COS_GUARD_SIZE = 32;

    // SM4 key of the device authentication (80 10) that a new key holds until
    // its owner changes it.
    std::array<uint8_t, DEV_AUTH_KEY_SIZE> devAuthKey;
    // The block that must accompany the clear of the user COS (80 ED).
    std::array<uint8_t, CLEAR_COS_GUARD_SIZE> clearCosGuardBlock;

    // The built-in values.
    static const SKFSecrets& defaults();
};

// The values in force. Safe to read from any thread while nobody replaces
// them.
const SKFSecrets& SKFSecrets_Current();
// Replaces the values in force; call before any connection is made.
void SKFSecrets_Set(const SKFSecrets& secrets);
// Puts the built-in values back.
void SKFSecrets_Reset();

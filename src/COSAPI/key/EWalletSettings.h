#pragma once
// The key by which the host recognises a genuine e-wallet: the maker's
// 1024-bit RSA public key (exponent 65537), which must have signed the
// device key an e-wallet presents before a link key is sent to it.
//
// The setting starts with the built-in value the e-wallets are issued
// under. A deployment whose e-wallets are signed by another maker key
// replaces it once, before the first connection.
#include <array>
#include <cstddef>
#include <cstdint>

struct EWalletSettings {
    static constexpr size_t VERIFY_MODULUS_SIZE = 128;

    // Big-endian modulus of the maker's verification key.
    std::array<uint8_t, VERIFY_MODULUS_SIZE> verifyModulus;

    // The built-in value.
    static const EWalletSettings& defaults();
};

// The values in force. Safe to read from any thread while nobody replaces
// them.
const EWalletSettings& EWalletSettings_Current();
// Replaces the values in force; call before any connection is made.
void EWalletSettings_Set(const EWalletSettings& settings);
// Puts the built-in value back.
void EWalletSettings_Reset();

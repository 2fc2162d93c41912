#pragma once
// The HID e-wallet from the device's side: on its plain channel (0xD0) it
// presents its RSA device key and the maker's signature over it (SHA-256,
// PKCS#1 v1.5), takes a link key in a 256-byte opening block enciphered
// under its device key with raw RSA (00, key length, key, 0xBB filler), and
// then answers on its link channel inside the AES-256-CBC envelope (zero
// IV). Every other command is answered with its own bytes and 90 00, on the
// channel it came on. Its crypto is OpenSSL's, called directly.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ApduKey.h"
#include "HidReportDevice.h"

namespace hidemu {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A fresh RSA key of `bits` bits, exponent 65537.
Pkey newRsaKey(int bits);
// The big-endian modulus of an RSA key.
Bytes rsaModulus(const EVP_PKEY* key);

class EWalletModel {
public:
    static constexpr uint8_t PLAIN_CHANNEL = 0xD0;

    // The maker's key signs the device key once, here.
    EWalletModel(const EVP_PKEY* makerKey, int deviceKeyBits = 1024);

    Answer answer(const Request& request);

    // The link channel byte the wallet hands out (its answer is this + 0x40).
    uint8_t linkChannel = 0x10;
    // Spoils the signature the wallet presents.
    bool badSignature = false;

    // What the wallet saw: the opening block it deciphered, the link key in
    // force, and the APDUs read in clear or out of envelopes.
    std::optional<Bytes> lastOpeningBlock() const;
    std::optional<Bytes> linkKey() const;
    std::vector<ApduCommand> plainCommands() const;
    std::vector<ApduCommand> linkCommands() const;
    const Bytes& deviceModulus() const { return m_modulus; }

private:
    Answer reply(uint8_t id, Bytes data, uint16_t sw) const;

    mutable std::mutex m_mutex;
    Pkey m_deviceKey;
    Bytes m_modulus;
    Bytes m_signature;
    std::optional<Bytes> m_block;
    std::optional<Bytes> m_linkKey;
    std::vector<ApduCommand> m_plain;
    std::vector<ApduCommand> m_link;
};

}  // namespace hidemu

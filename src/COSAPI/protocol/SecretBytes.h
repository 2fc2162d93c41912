#pragma once
// A buffer of plaintext that a codec assembles before enciphering it (a
// command with its data, an APDU) or that a transport fills with a reply
// before it is deciphered (PINs, keys, private-key replies); wiped when it
// goes, so that no copy of an exchange outlives it.
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class SecretBytes {
public:
    explicit SecretBytes(size_t n) : m_bytes(n) {}
    ~SecretBytes() { wipe(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    uint8_t* data() { return m_bytes.data(); }
    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }
    uint8_t& operator[](size_t i) { return m_bytes[i]; }
    // Wipes the bytes and keeps the buffer, for one that serves exchange
    // after exchange.
    void wipe() {
        if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    }

private:
    std::vector<uint8_t> m_bytes;
};

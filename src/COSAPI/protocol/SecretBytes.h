#pragma once
// A buffer of plaintext that a codec assembles before enciphering it (a
// command with its data, an APDU); wiped when it goes, so that no copy of a
// command outlives the exchange.
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class SecretBytes {
public:
    explicit SecretBytes(size_t n) : m_bytes(n) {}
    ~SecretBytes() {
        if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    uint8_t* data() { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

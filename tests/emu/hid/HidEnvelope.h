#pragma once
// The e-wallet's AES-256-CBC envelope, as the device builds and opens it:
// the big-endian 16-bit length of the bytes, the bytes, and p bytes of value
// p up to a multiple of 16. Written with OpenSSL's EVP calls directly.
#include <cstdint>
#include <optional>
#include <vector>

namespace hidemu {

std::vector<uint8_t> sealEnvelope(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                                  const std::vector<uint8_t>& bytes);
// The bytes inside, or nothing when the length or padding is wrong.
std::optional<std::vector<uint8_t>> openEnvelope(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                                                 const std::vector<uint8_t>& sealed);
// The raw cipher, for envelopes with a chosen (even a wrong) plaintext block.
std::vector<uint8_t> aes256cbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                               const std::vector<uint8_t>& block, bool encrypt);

}  // namespace hidemu

/*
 * Seals and opens the e-wallet's envelope. sealEnvelope frames the bytes with their length and pad
 * bytes, then enciphers them. openEnvelope deciphers the envelope and checks that framing. Both go
 * through aes256cbc, which tests also call on its own to encipher any block they choose.
 */
#include "HidEnvelope.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace hidemu {

std::vector<uint8_t> aes256cbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                               const std::vector<uint8_t>& block, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || key.size() != 32 || iv.size() != 16 || block.size() % 16 != 0) {
        throw std::invalid_argument("aes256cbc: bad key, IV or block");
    }
    EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    // OpenSSL's own padding is off because the envelope pads itself, so the output is exactly as
    // long as the input block.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::vector<uint8_t> out(block.size() + 16);
    int n = 0;
    int tail = 0;
    EVP_CipherUpdate(ctx.get(), out.data(), &n, block.data(), static_cast<int>(block.size()));
    EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

std::vector<uint8_t> sealEnvelope(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                                  const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> block{static_cast<uint8_t>(bytes.size() >> 8), static_cast<uint8_t>(bytes.size())};
    block.insert(block.end(), bytes.begin(), bytes.end());
    // The pad count comes from the framed length. Five bytes make a 7-byte block, so nine bytes of
    // 0x09 follow and 16 bytes are enciphered; a block that is already a multiple of 16 gets no
    // pad.
    const size_t pad = (16 - block.size() % 16) % 16;
    block.insert(block.end(), pad, static_cast<uint8_t>(pad));
    return aes256cbc(key, iv, block, true);
}

std::optional<std::vector<uint8_t>> openEnvelope(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                                                 const std::vector<uint8_t>& sealed) {
    if (sealed.empty() || sealed.size() % 16 != 0) return std::nullopt;
    const std::vector<uint8_t> block = aes256cbc(key, iv, sealed, false);
    const size_t n = static_cast<size_t>(block[0] << 8 | block[1]);
    // A length that reaches past the block, as a wrong key or corrupt data may give, is refused
    // here before pad is worked out, so the subtraction below cannot wrap.
    if (n + 2 > block.size()) return std::nullopt;
    const size_t pad = block.size() - 2 - n;
    if (pad >= 16) return std::nullopt;
    for (size_t i = 2 + n; i < block.size(); ++i) {
        if (block[i] != pad) return std::nullopt;
    }
    return std::vector<uint8_t>(block.begin() + 2, block.begin() + 2 + static_cast<long>(n));
}

}  // namespace hidemu

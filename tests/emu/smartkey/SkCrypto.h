#pragma once
// The smart key's symmetric and hash work, straight on OpenSSL's EVP
// interfaces: SM3, SHA-1, SHA-256, SM4 in its four modes (one step or as a
// running context), the SM4 CBC-MAC, random bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "SkBytes.h"

namespace skemu {

// Source of the card's random bytes; tests put a fixed one in.
using RandomSource = std::function<void(uint8_t*, size_t)>;
RandomSource systemRandom();

enum class HashAlg { Sm3, Sha1, Sha256 };
size_t digestLength(HashAlg alg);

Bytes sm3(const Bytes& data);
Bytes sha1(const Bytes& data);
Bytes digest(HashAlg alg, const Bytes& data);

// A running digest (init, update, final).
class Digest {
public:
    explicit Digest(HashAlg alg);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    void update(const Bytes& data);
    Bytes final();
    HashAlg alg() const { return m_alg; }

private:
    struct Impl;
    HashAlg m_alg;
    std::unique_ptr<Impl> m_impl;
};

enum class Sm4Mode { Ecb, Cbc, Cfb, Ofb };

// One SM4 run over the whole input; padding adds or strips PKCS#7 (ECB and
// CBC only). Nothing when the cipher refuses (a length that is not a whole
// number of blocks without padding, a bad padding).
std::optional<Bytes> sm4(Sm4Mode mode, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
                         bool padding);

// An SM4 context that takes data piece by piece, as the key's cipher
// commands do: update gives what is ready, final the rest.
class Sm4Stream {
public:
    Sm4Stream(Sm4Mode mode, bool encrypt, const Bytes& key, const Bytes& iv, bool padding);
    ~Sm4Stream();
    Sm4Stream(Sm4Stream&&) noexcept;
    Sm4Stream& operator=(Sm4Stream&&) noexcept;
    std::optional<Bytes> update(const Bytes& in);
    std::optional<Bytes> final();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// SM4-CBC over whole blocks from the IV; the last cipher block.
std::optional<Bytes> sm4CbcMac(const Bytes& key, const Bytes& iv, const Bytes& blocks);

// Constant-time comparison of two byte strings.
bool sameBytes(const Bytes& a, const Bytes& b);
// Overwrites a secret before its memory goes back.
void wipe(Bytes& b);

}  // namespace skemu

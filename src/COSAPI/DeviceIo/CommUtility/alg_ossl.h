#pragma once
// Ownership of OpenSSL objects and of secret scratch memory, and the output
// rule, shared by the cipher, digest and public-key wrappers. Every object a
// wrapper makes lives in one of these holders, so that no error path leaks
// it; scratch memory is wiped before it is released.
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "CommReturnCode.h"

namespace commossl {

template <auto FreeFn>
struct Free {
    template <typename T>
    void operator()(T* p) const {
        FreeFn(p);
    }
};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Free<EVP_CIPHER_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Free<EVP_MD_CTX_free>>;
using Mac = std::unique_ptr<EVP_MAC, Free<EVP_MAC_free>>;
using MacCtx = std::unique_ptr<EVP_MAC_CTX, Free<EVP_MAC_CTX_free>>;
using EncodeCtx = std::unique_ptr<EVP_ENCODE_CTX, Free<EVP_ENCODE_CTX_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX_free>>;
// Numbers may hold private scalars or exponents: always cleared on release.
using Bn = std::unique_ptr<BIGNUM, Free<BN_clear_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Free<BN_CTX_free>>;
using EcGroup = std::unique_ptr<EC_GROUP, Free<EC_GROUP_free>>;
using EcPoint = std::unique_ptr<EC_POINT, Free<EC_POINT_clear_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Free<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Free<OSSL_PARAM_free>>;

// A buffer that OpenSSL allocated (DER encodings and the like).
struct OsslMemFree {
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
};
using OsslBytes = std::unique_ptr<unsigned char, OsslMemFree>;

// Zero-initialised scratch bytes, wiped when released. Allocation failure
// leaves the buffer empty (ok() false) instead of throwing, so that callers
// can answer with their out-of-memory code.
class SecureBytes {
public:
    explicit SecureBytes(size_t size)
        : m_data(size ? new (std::nothrow) unsigned char[size]() : nullptr),
          m_size(m_data ? size : 0) {}
    ~SecureBytes() { wipe(); }
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;

    bool ok() const { return m_data != nullptr; }
    unsigned char* data() { return m_data.get(); }
    const unsigned char* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    void wipe() {
        if (m_data) OPENSSL_cleanse(m_data.get(), m_size);
    }

private:
    std::unique_ptr<unsigned char[]> m_data;
    size_t m_size;
};

// Fixed-size secret scratch on the stack, wiped when the scope ends.
template <size_t N>
struct SecureArray {
    unsigned char data[N] = {};
    ~SecureArray() { OPENSSL_cleanse(data, N); }
    static constexpr size_t size() { return N; }
};

// Wipes bytes held in storage of their own (a report, a chunk, a reply buffer
// an object keeps) when the scope of one exchange ends, whichever way it ends.
class WipeOnExit {
public:
    WipeOnExit(void* bytes, size_t n) : m_bytes(bytes), m_n(n) {}
    explicit WipeOnExit(std::vector<uint8_t>& bytes) : WipeOnExit(bytes.data(), bytes.size()) {}
    ~WipeOnExit() {
        if (m_bytes != nullptr && m_n != 0) OPENSSL_cleanse(m_bytes, m_n);
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    void* m_bytes;
    size_t m_n;
};

// Wipes a caller-visible region when the scope ends, unless released first:
// used where a failed operation may have left partial plaintext behind.
class WipeUnlessKept {
public:
    WipeUnlessKept(void* region, const size_t& length) : m_region(region), m_length(length) {}
    ~WipeUnlessKept() {
        if (m_region && m_length) OPENSSL_cleanse(m_region, m_length);
    }
    void keep() { m_region = nullptr; }
    WipeUnlessKept(const WipeUnlessKept&) = delete;
    WipeUnlessKept& operator=(const WipeUnlessKept&) = delete;

private:
    void* m_region;
    const size_t& m_length;
};

// Big-endian bytes to a number (private values are cleared when released).
inline Bn bnFromBytes(const unsigned char* bytes, size_t length) {
    if (length > INT_MAX) return Bn();
    return Bn(BN_bin2bn(bytes, static_cast<int>(length), nullptr));
}

// A private scalar or exponent: flagged secure, so that the parameter blocks
// OpenSSL copies it into for key import are wiped when freed, too.
inline Bn secretBnFromBytes(const unsigned char* bytes, size_t length) {
    if (length > INT_MAX) return Bn();
    Bn bn(BN_secure_new());
    if (!bn || !BN_bin2bn(bytes, static_cast<int>(length), bn.get())) return Bn();
    return bn;
}

// The output rule: a NULL out asks for the size (OK), a short capacity answers
// BUFFER_TOO_SMALL; both report the needed size. True when out takes
// `needed` bytes; otherwise rc holds the answer.
inline bool hasRoom(const unsigned char* out, size_t* outLength, size_t needed, CommRet& rc) {
    if (!out) {
        *outLength = needed;
        rc = CommRet::OK;
        return false;
    }
    if (*outLength < needed) {
        *outLength = needed;
        rc = CommRet::BUFFER_TOO_SMALL;
        return false;
    }
    return true;
}

// Hands a finished result to the caller under the output rule.
inline CommRet deliver(const unsigned char* result, size_t length, unsigned char* out,
                       size_t* outLength) {
    CommRet rc;
    if (!hasRoom(out, outLength, length, rc)) return rc;
    if (length) std::memcpy(out, result, length);
    *outLength = length;
    return CommRet::OK;
}

// OpenSSL's update calls take int lengths: longer inputs go in pieces of this size.
constexpr size_t kMaxChunk = size_t(1) << 30;

}  // namespace commossl

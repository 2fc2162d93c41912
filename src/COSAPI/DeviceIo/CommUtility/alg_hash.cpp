/*
 * Computes message digests, HMACs, PBKDF2 keys, Base64 text and a SHA3-256 digest. Fixed-size
 * digests go through the kDigests table and runDigest, HMACs through kHmacs and runHmac using
 * OpenSSL's EVP_MAC interface with the default library context; both feed the data in kMaxChunk
 * pieces. PBKDF2 takes its PRF as a function pointer from the caller and only does the block and
 * iteration bookkeeping. Base64 uses OpenSSL's encode routines, and SHA3 the Keccak code from
 * sha3.h. runDigest, runHmac and the SHA3 call answer a size query when out is NULL; PBKDF2
 * refuses a NULL out.
 */
#include "alg_hash.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "alg_ossl.h"
#include "sha3.h"

using namespace commossl;

namespace {

void loadTables() {
    // Only makes sure the digest and cipher tables are there; a failure shows
    // up in the context set-up that follows.
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

// Pairs a digest getter with its output size in bytes, the number copied to out.
struct DigestRow {
    const EVP_MD* (*md)();
    size_t size;
};

// Indexes kDigests; the order must match the table's rows.
enum DigestId : size_t { SHA1, SHA256, SHA512, RIPEMD160, SM3 };

constexpr DigestRow kDigests[] = {
    /* SHA1      */ {EVP_sha1, 20},
    /* SHA256    */ {EVP_sha256, 32},
    /* SHA512    */ {EVP_sha512, 64},
    /* RIPEMD160 */ {EVP_ripemd160, 20},
    /* SM3       */ {EVP_sm3, 32},
};

CommRet runDigest(DigestId id, const unsigned char* data, size_t dataLength, unsigned char* out,
                  size_t* outLength) {
    const DigestRow& row = kDigests[id];
    // A NULL data with length 0 is accepted and hashes the empty message, unlike the HMAC and SHA3
    // calls, which refuse empty data.
    if (!outLength || (!data && dataLength != 0)) return CommRet::ARGUMENT_BAD;
    loadTables();
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx) return CommRet::CIPHER_INIT;
    if (EVP_DigestInit_ex(ctx.get(), row.md(), nullptr) != 1) return CommRet::CIPHER_INIT;
    for (size_t done = 0; done < dataLength;) {
        const size_t piece = dataLength - done < kMaxChunk ? dataLength - done : kMaxChunk;
        if (EVP_DigestUpdate(ctx.get(), data + done, piece) != 1) return CommRet::CIPHER_UPDATE;
        done += piece;
    }
    // The digest is complete before anything reaches out, so out may be the data itself.
    SecureArray<EVP_MAX_MD_SIZE> digest;
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data, &digestLength) != 1) {
        return CommRet::CIPHER_FINAL;
    }
    // The size query is answered only after hashing, so it still runs over all the data and fails
    // on the same errors.
    if (!out) {
        *outLength = row.size;
        return CommRet::OK;
    }
    if (*outLength < row.size) return CommRet::BUFFER_TOO_SMALL;
    // Copies row.size bytes out of the EVP_MAX_MD_SIZE buffer; digestLength from EVP is not
    // consulted.
    std::memcpy(out, digest.data, row.size);
    *outLength = row.size;
    return CommRet::OK;
}

// Digest names as OpenSSL's HMAC takes them in its digest parameter, with the expected MAC size.
struct HmacRow {
    const char* digest;
    size_t size;
};

enum HmacId : size_t { HMAC_SHA1, HMAC_SHA256, HMAC_SHA512 };

constexpr HmacRow kHmacs[] = {
    /* HMAC_SHA1   */ {"SHA1", 20},
    /* HMAC_SHA256 */ {"SHA256", 32},
    /* HMAC_SHA512 */ {"SHA512", 64},
};

CommRet runHmac(HmacId id, const unsigned char* key, size_t keyLength, const unsigned char* data,
                size_t dataLength, unsigned char* out, size_t* outLength) {
    const HmacRow& row = kHmacs[id];
    if (dataLength == 0 || !outLength || !data) return CommRet::ARGUMENT_BAD;
    // The size query is answered before the key is looked at, so it works with a NULL key; a NULL
    // key with a buffer answers CIPHER_INIT, not ARGUMENT_BAD.
    if (!out) {
        *outLength = row.size;
        return CommRet::OK;
    }
    if (*outLength < row.size) return CommRet::BUFFER_TOO_SMALL;
    if (!key) return CommRet::CIPHER_INIT;

    loadTables();
    // Fetched from the default library context, not the private one alg_enc keeps for DES.
    Mac mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
    if (!mac) return CommRet::CIPHER_INIT;
    MacCtx ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx) return CommRet::CIPHER_INIT;
    // const_cast is needed because OSSL_PARAM_construct_utf8_string takes char*; the length 0 lets
    // OpenSSL measure the string.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(row.digest), 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_MAC_init(ctx.get(), key, keyLength, params) != 1) return CommRet::CIPHER_INIT;
    for (size_t done = 0; done < dataLength;) {
        const size_t piece = dataLength - done < kMaxChunk ? dataLength - done : kMaxChunk;
        if (EVP_MAC_update(ctx.get(), data + done, piece) != 1) return CommRet::CIPHER_UPDATE;
        done += piece;
    }
    size_t macLength = 0;
    // EVP_MAC_final writes straight into out, bounded by the capacity; any size other than the
    // row's counts as a failure.
    if (EVP_MAC_final(ctx.get(), out, &macLength, *outLength) != 1 || macLength != row.size) {
        return CommRet::CIPHER_FINAL;
    }
    *outLength = row.size;
    return CommRet::OK;
}

}  // namespace

CommRet CommUtil_sha1(const unsigned char* data, size_t dataLength, unsigned char* out,
                      size_t* outLength) {
    return runDigest(SHA1, data, dataLength, out, outLength);
}

CommRet CommUtil_sha256(const unsigned char* data, size_t dataLength, unsigned char* out,
                        size_t* outLength) {
    return runDigest(SHA256, data, dataLength, out, outLength);
}

CommRet CommUtil_sha512(const unsigned char* data, size_t dataLength, unsigned char* out,
                        size_t* outLength) {
    return runDigest(SHA512, data, dataLength, out, outLength);
}

CommRet CommUtil_ripemd160(const unsigned char* data, size_t dataLength, unsigned char* out,
                           size_t* outLength) {
    return runDigest(RIPEMD160, data, dataLength, out, outLength);
}

CommRet CommUtil_sm3(const unsigned char* data, size_t dataLength, unsigned char* out,
                     size_t* outLength) {
    return runDigest(SM3, data, dataLength, out, outLength);
}

CommRet CommUtil_hmac_sha1(const unsigned char* key, size_t keyLength,
                           const unsigned char* data, size_t dataLength, unsigned char* out,
                           size_t* outLength) {
    return runHmac(HMAC_SHA1, key, keyLength, data, dataLength, out, outLength);
}

CommRet CommUtil_hmac_sha256(const unsigned char* key, size_t keyLength,
                             const unsigned char* data, size_t dataLength, unsigned char* out,
                             size_t* outLength) {
    return runHmac(HMAC_SHA256, key, keyLength, data, dataLength, out, outLength);
}

CommRet CommUtil_hmac_sha512(const unsigned char* key, size_t keyLength,
                             const unsigned char* data, size_t dataLength, unsigned char* out,
                             size_t* outLength) {
    return runHmac(HMAC_SHA512, key, keyLength, data, dataLength, out, outLength);
}

CommRet CommUtil_pbkdf2(CommUtil_Prf prf, size_t hLen, const unsigned char* password,
                        size_t passwordLength, const unsigned char* salt, size_t saltLength,
                        uint32_t count, size_t bits, unsigned char* out, size_t* outLength) {
    if (!prf || hLen == 0 || !password || passwordLength == 0 || count == 0 || bits == 0 ||
        !out || !outLength) {
        return CommRet::ARGUMENT_BAD;
    }
    // A NULL salt is allowed only with length 0.
    if (!salt && saltLength != 0) return CommRet::ARGUMENT_BAD;
    // dkLen is bits rounded up to whole bytes: 256 bits give (255 >> 3) + 1 = 32, 1 bit gives 1,
    // 257 give 33.
    const size_t dkLen = ((bits - 1) >> 3) + 1;
    // The block index is a 32-bit counter: longer keys cannot be derived.
    const size_t blocks = (dkLen - 1) / hLen + 1;
    // With dkLen 32 and hLen 20, blocks = 31 / 20 + 1 = 2; the saltLength limit keeps saltLength +
    // 4 from wrapping.
    if (blocks > 0xFFFFFFFFu || saltLength > SIZE_MAX - 4) return CommRet::ARGUMENT_BAD;
    if (*outLength < dkLen) {
        *outLength = dkLen;
        return CommRet::BUFFER_TOO_SMALL;
    }

    // blockInput is the salt followed by a 4-byte block index; previous and current are separate
    // so the PRF never writes over its own input.
    SecureBytes blockInput(saltLength + 4);
    SecureBytes previous(hLen);
    SecureBytes current(hLen);
    SecureBytes accumulator(hLen);
    if (!blockInput.ok() || !previous.ok() || !current.ok() || !accumulator.ok()) {
        return CommRet::HOST_MEMORY;
    }
    if (saltLength) std::memcpy(blockInput.data(), salt, saltLength);

    // U_1 = PRF(P, S || INT(i)); U_j = PRF(P, U_{j-1}); T_i = U_1 ^ ... ^ U_c.
    auto step = [&](const unsigned char* input, size_t inputLength) -> CommRet {
        size_t produced = hLen;
        CommRet rc = prf(password, passwordLength, input, inputLength, current.data(), &produced);
        if (rc != CommRet::OK) return rc;
        // A PRF that writes fewer or more bytes than hLen is refused, since the XOR and copy below
        // assume exactly hLen.
        if (produced != hLen) return CommRet::ARGUMENT_BAD;
        for (size_t k = 0; k < hLen; ++k) accumulator.data()[k] ^= current.data()[k];
        std::memcpy(previous.data(), current.data(), hLen);
        return CommRet::OK;
    };

    // A derivation that fails half-way leaves no key bytes behind.
    size_t offset = 0;
    WipeUnlessKept partial(out, offset);
    for (size_t i = 1; i <= blocks; ++i) {
        // The index is written big-endian: block 2 is 00 00 00 02.
        unsigned char* index = blockInput.data() + saltLength;
        index[0] = static_cast<unsigned char>(i >> 24);
        index[1] = static_cast<unsigned char>(i >> 16);
        index[2] = static_cast<unsigned char>(i >> 8);
        index[3] = static_cast<unsigned char>(i);
        // Each block's XOR must start from a cleared accumulator, or T_i would carry T_{i-1}.
        accumulator.wipe();
        CommRet rc = step(blockInput.data(), blockInput.size());
        // The first step plus count - 1 more makes count PRF calls per block; count 1 gives T_i =
        // U_1.
        for (uint32_t c = 1; rc == CommRet::OK && c < count; ++c) rc = step(previous.data(), hLen);
        if (rc != CommRet::OK) return rc;
        // The last block is cut to what remains: with dkLen 32 and hLen 20, block 1 gives 20 bytes
        // and block 2 the remaining 12.
        const size_t take = dkLen - offset < hLen ? dkLen - offset : hLen;
        std::memcpy(out + offset, accumulator.data(), take);
        offset += take;
    }
    partial.keep();
    *outLength = dkLen;
    return CommRet::OK;
}

CommRet CommUtil_EncodeBase64(const unsigned char* in, size_t inLength, char* out,
                              size_t* outLength) {
    if (inLength == 0 || !outLength || !in) return CommRet::ARGUMENT_BAD;
    // Four characters for every started group of three bytes, and the NUL.
    const size_t groups = (inLength - 1) / 3 + 1;
    // Example: 4 bytes are 2 groups, so 8 characters and a NUL make 9. The check keeps groups * 4
    // + 1 from wrapping.
    if (groups > (SIZE_MAX - 1) / 4) return CommRet::ARGUMENT_BAD;
    const size_t needed = groups * 4 + 1;
    CommRet rc;
    // When hasRoom reports no room, the call returns the code it put in rc before encoding
    // anything.
    if (!hasRoom(reinterpret_cast<unsigned char*>(out), outLength, needed, rc)) return rc;
    // EVP_EncodeBlock writes one line with no line feeds; pieces that are a
    // whole number of groups join without padding in between.
    constexpr size_t kPiece = (kMaxChunk / 3) * 3;
    size_t written = 0;
    for (size_t done = 0; done < inLength;) {
        const size_t piece = inLength - done < kPiece ? inLength - done : kPiece;
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + written), in + done,
                                      static_cast<int>(piece));
        if (n < 0) return CommRet::CIPHER_UPDATE;
        written += static_cast<size_t>(n);
        done += piece;
    }
    out[written] = '\0';
    *outLength = written + 1;
    return CommRet::OK;
}

CommRet CommUtil_DecodeBase64(const char* in, size_t inLength, unsigned char* out,
                              size_t* outLength) {
    if (inLength == 0 || !outLength || !in) return CommRet::ARGUMENT_BAD;
    // Decoded data is never longer than its text, so inLength bytes are enough for all of it.
    SecureBytes decoded(inLength);
    if (!decoded.ok()) return CommRet::HOST_MEMORY;
    EncodeCtx ctx(EVP_ENCODE_CTX_new());
    if (!ctx) return CommRet::CIPHER_INIT;
    EVP_DecodeInit(ctx.get());
    size_t total = 0;
    for (size_t done = 0; done < inLength;) {
        const size_t piece = inLength - done < kMaxChunk ? inLength - done : kMaxChunk;
        int n = 0;
        if (EVP_DecodeUpdate(ctx.get(), decoded.data() + total, &n,
                             reinterpret_cast<const unsigned char*>(in + done),
                             static_cast<int>(piece)) < 0) {
            return CommRet::CIPHER_UPDATE;
        }
        total += static_cast<size_t>(n);
        done += piece;
    }
    int n = 0;
    // Final flushes any bytes the last update held back; a negative answer from update or final
    // means bad Base64 text.
    if (EVP_DecodeFinal(ctx.get(), decoded.data() + total, &n) < 0) return CommRet::CIPHER_UPDATE;
    total += static_cast<size_t>(n);
    return deliver(decoded.data(), total, out, outLength);
}

CommRet CommUtil_sha3(const unsigned char* data, size_t dataLength, unsigned char* out,
                      size_t* outLength) {
    constexpr size_t kDigestSize = 32;
    // Empty data is refused here, unlike runDigest; a NULL out only reports the 32-byte size.
    if (dataLength == 0 || !outLength || !data) return CommRet::ARGUMENT_BAD;
    if (out) {
        if (*outLength < kDigestSize) return CommRet::BUFFER_TOO_SMALL;
        KeccakSponge ctx;
        sha3_Init256(&ctx);
        sha3_Update(&ctx, data, dataLength);
        // Copies 32 bytes from the pointer sha3_Finalize returns, before the state is cleansed.
        std::memcpy(out, sha3_Finalize(&ctx), kDigestSize);
        // The state still holds traces of the data.
        OPENSSL_cleanse(&ctx, sizeof(ctx));
    }
    *outLength = kDigestSize;
    return CommRet::OK;
}

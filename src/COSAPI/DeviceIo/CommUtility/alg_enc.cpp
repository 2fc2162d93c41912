/*
 * Performs one-shot symmetric enciphering and deciphering through OpenSSL's EVP interface. Each
 * public wrapper only names a row of kCiphers, which pairs the cipher with its IV rule, and hands
 * its buffers to runCipher; runCipher checks arguments, sizes the output, then streams the input
 * through one EVP context. Single DES comes from a private library context held by the LegacyDes
 * singleton, while the other ciphers use OpenSSL's built-in getters. The MAC reuses runCipher
 * three times: a DES-CBC pass and two single-block DES-ECB passes.
 */
#include "alg_enc.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "alg_ossl.h"

using namespace commossl;

namespace {

// Single DES lives only in OpenSSL's legacy provider. It is loaded, together
// with the default provider, into a library context of our own: the process
// hosting the driver keeps its default context, and its provider choice,
// untouched.
class LegacyDes {
public:
    // A function-local static is built once, on first use, even with concurrent callers, and
    // destroyed at exit; if any set-up step fails, the cipher pointers stay null.
    static const LegacyDes& instance() {
        static const LegacyDes des;
        return des;
    }
    const EVP_CIPHER* ecb() const { return m_ecb; }
    const EVP_CIPHER* cbc() const { return m_cbc; }

    LegacyDes(const LegacyDes&) = delete;
    LegacyDes& operator=(const LegacyDes&) = delete;

private:
    LegacyDes() {
        m_ctx = OSSL_LIB_CTX_new();
        if (!m_ctx) return;
        m_default = OSSL_PROVIDER_load(m_ctx, "default");
        m_legacy = OSSL_PROVIDER_load(m_ctx, "legacy");
        // Without both providers neither cipher is fetched, so the DES wrappers later answer
        // CIPHER_INIT.
        if (!m_default || !m_legacy) return;
        m_ecb = EVP_CIPHER_fetch(m_ctx, "DES-ECB", nullptr);
        m_cbc = EVP_CIPHER_fetch(m_ctx, "DES-CBC", nullptr);
    }
    // Fetched ciphers are freed before the providers are unloaded and the context freed; members
    // left null by a failed constructor pass through, since the free calls accept null and the
    // unloads are guarded.
    ~LegacyDes() {
        EVP_CIPHER_free(m_ecb);
        EVP_CIPHER_free(m_cbc);
        if (m_legacy) OSSL_PROVIDER_unload(m_legacy);
        if (m_default) OSSL_PROVIDER_unload(m_default);
        OSSL_LIB_CTX_free(m_ctx);
    }

    OSSL_LIB_CTX* m_ctx = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    EVP_CIPHER* m_ecb = nullptr;
    EVP_CIPHER* m_cbc = nullptr;
};

// Getters shaped like the EVP_ built-ins, so the DES rows fit the same table column.
const EVP_CIPHER* desEcb() { return LegacyDes::instance().ecb(); }
const EVP_CIPHER* desCbc() { return LegacyDes::instance().cbc(); }

enum class IvRule : uint8_t {
    None,          // ECB: no IV
    Required,      // a NULL IV is a bad argument
    ZeroWhenNull,  // a NULL IV means all zero bytes
};

struct CipherRow {
    const EVP_CIPHER* (*cipher)();
    IvRule iv;
};

// Indexes into kCiphers: the order of these names must match the order of the table's rows.
enum CipherId : size_t {
    AES128_ECB, AES128_CBC, AES256_ECB, AES256_CBC, DES_ECB, DES_CBC,
    DES3_ECB, DES3_CBC, SM4_ECB, SM4_CBC, SM4_OFB, SM4_CFB,
};

constexpr CipherRow kCiphers[] = {
    /* AES128_ECB */ {EVP_aes_128_ecb, IvRule::None},
    /* AES128_CBC */ {EVP_aes_128_cbc, IvRule::Required},
    /* AES256_ECB */ {EVP_aes_256_ecb, IvRule::None},
    /* AES256_CBC */ {EVP_aes_256_cbc, IvRule::Required},
    /* DES_ECB    */ {desEcb, IvRule::None},
    /* DES_CBC    */ {desCbc, IvRule::ZeroWhenNull},
    /* DES3_ECB   */ {EVP_des_ede3_ecb, IvRule::None},
    /* DES3_CBC   */ {EVP_des_ede3_cbc, IvRule::ZeroWhenNull},
    /* SM4_ECB    */ {EVP_sm4_ecb, IvRule::None},
    /* SM4_CBC    */ {EVP_sm4_cbc, IvRule::Required},
    /* SM4_OFB    */ {EVP_sm4_ofb, IvRule::Required},
    /* SM4_CFB    */ {EVP_sm4_cfb128, IvRule::Required},
};

// EVP_MAX_IV_LENGTH zero bytes cover the IV length of any cipher in the table.
const unsigned char kZeroIv[EVP_MAX_IV_LENGTH] = {};

// The bytes a call may write: with padding on, enciphering adds 1 to a whole
// block; everything else gives at most as many bytes as it takes. Stream modes
// report a block size of 1 and never pad.
bool neededOutput(size_t inLength, size_t block, bool padding, bool encrypt, size_t* needed) {
    // Example with AES (block 16) enciphering with padding: 20 bytes round down to 16, plus a
    // block gives 32; 32 bytes give 48, since a whole input still gains a full padding block.
    // Deciphering, no padding or a stream mode just need inLength.
    if (!(padding && encrypt && block > 1)) {
        *needed = inLength;
        return true;
    }
    size_t whole = inLength - inLength % block;
    // Refuses a size whose extra block would wrap around SIZE_MAX.
    if (whole > SIZE_MAX - block) return false;
    *needed = whole + block;
    return true;
}

CommRet runCipher(CipherId id, const unsigned char* key, const unsigned char* iv,
                  const unsigned char* in, size_t inLength, unsigned char* out,
                  size_t* outLength, int padding, int encrypt) {
    const CipherRow& row = kCiphers[id];
    // ECB wrappers pass a NULL iv; an empty input is refused for every cipher.
    if (!key || !in || !out || !outLength || inLength == 0) return CommRet::ARGUMENT_BAD;
    if (row.iv == IvRule::Required && !iv) return CommRet::ARGUMENT_BAD;
    if (row.iv == IvRule::ZeroWhenNull && !iv) iv = kZeroIv;
    // ECB ignores any IV, so it is dropped before EVP_CipherInit_ex.
    if (row.iv == IvRule::None) iv = nullptr;

    const EVP_CIPHER* cipher = row.cipher();
    // Null when the DES getters found no cipher in the private context.
    if (!cipher) return CommRet::CIPHER_INIT;
    const bool enc = encrypt != 0;
    size_t needed = 0;
    if (!neededOutput(inLength, static_cast<size_t>(EVP_CIPHER_get_block_size(cipher)),
                      padding != 0, enc, &needed)) {
        return CommRet::ARGUMENT_BAD;
    }
    if (*outLength < needed) {
        *outLength = needed;
        return CommRet::BUFFER_TOO_SMALL;
    }

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return CommRet::CIPHER_INIT;
    // Padding is set once the cipher is initialised; with it off, input that leaves a partial
    // block makes EVP_CipherFinal_ex fail, so CBC and ECB calls then answer CIPHER_FINAL.
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, enc ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), padding != 0 ? 1 : 0) != 1) {
        return CommRet::CIPHER_INIT;
    }

    // A failed decryption may already have put plaintext blocks into out:
    // they are wiped unless the whole call succeeds.
    size_t written = 0;
    WipeUnlessKept partial(out, written);
    // Input goes in pieces of at most kMaxChunk, so each cast to int sees one piece rather than
    // the whole size_t length; out + written advances by what each update produced, which when
    // deciphering with padding can lag the input by up to a block.
    for (size_t done = 0; done < inLength;) {
        const size_t piece = inLength - done < kMaxChunk ? inLength - done : kMaxChunk;
        int produced = 0;
        if (EVP_CipherUpdate(ctx.get(), out + written, &produced, in + done,
                             static_cast<int>(piece)) != 1) {
            return CommRet::CIPHER_UPDATE;
        }
        written += static_cast<size_t>(produced);
        done += piece;
    }
    int tail = 0;
    // Final writes any held-back or padding block after the written bytes; deciphering with
    // padding also checks and strips the padding here.
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &tail) != 1) return CommRet::CIPHER_FINAL;
    written += static_cast<size_t>(tail);
    partial.keep();
    *outLength = written;
    return CommRet::OK;
}

}  // namespace

CommRet CommUtil_aes128_ecb(const unsigned char* key, const unsigned char* in, size_t inLength,
                            unsigned char* out, size_t* outLength, int padding, int encrypt) {
    return runCipher(AES128_ECB, key, nullptr, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_aes256_ecb(const unsigned char* key, const unsigned char* in, size_t inLength,
                            unsigned char* out, size_t* outLength, int padding, int encrypt) {
    return runCipher(AES256_ECB, key, nullptr, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_des_ecb(const unsigned char* key, const unsigned char* in, size_t inLength,
                         unsigned char* out, size_t* outLength, int padding, int encrypt) {
    return runCipher(DES_ECB, key, nullptr, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_3des_ede3_ecb(const unsigned char* key, const unsigned char* in,
                               size_t inLength, unsigned char* out, size_t* outLength,
                               int padding, int encrypt) {
    return runCipher(DES3_ECB, key, nullptr, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_sm4_ecb(const unsigned char* key, const unsigned char* in, size_t inLength,
                         unsigned char* out, size_t* outLength, int padding, int encrypt) {
    return runCipher(SM4_ECB, key, nullptr, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_aes128_cbc(const unsigned char* key, const unsigned char* iv,
                            const unsigned char* in, size_t inLength, unsigned char* out,
                            size_t* outLength, int padding, int encrypt) {
    return runCipher(AES128_CBC, key, iv, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_aes256_cbc(const unsigned char* key, const unsigned char* iv,
                            const unsigned char* in, size_t inLength, unsigned char* out,
                            size_t* outLength, int padding, int encrypt) {
    return runCipher(AES256_CBC, key, iv, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_des_cbc(const unsigned char* key, const unsigned char* iv,
                         const unsigned char* in, size_t inLength, unsigned char* out,
                         size_t* outLength, int padding, int encrypt) {
    return runCipher(DES_CBC, key, iv, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_3des_ede3_cbc(const unsigned char* key, const unsigned char* iv,
                               const unsigned char* in, size_t inLength, unsigned char* out,
                               size_t* outLength, int padding, int encrypt) {
    return runCipher(DES3_CBC, key, iv, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_sm4_cbc(const unsigned char* key, const unsigned char* iv,
                         const unsigned char* in, size_t inLength, unsigned char* out,
                         size_t* outLength, int padding, int encrypt) {
    return runCipher(SM4_CBC, key, iv, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_sm4_ofb(const unsigned char* key, const unsigned char* iv,
                         const unsigned char* in, size_t inLength, unsigned char* out,
                         size_t* outLength, int padding, int encrypt) {
    return runCipher(SM4_OFB, key, iv, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_sm4_cfb(const unsigned char* key, const unsigned char* iv,
                         const unsigned char* in, size_t inLength, unsigned char* out,
                         size_t* outLength, int padding, int encrypt) {
    return runCipher(SM4_CFB, key, iv, in, inLength, out, outLength, padding, encrypt);
}

CommRet CommUtil_2des_mac8(const unsigned char* key, const unsigned char* iv,
                           const unsigned char* data, size_t dataLength, unsigned char* mac,
                           size_t* macLength) {
    constexpr size_t kMacSize = 8;
    // Unlike the DES-CBC wrapper, a NULL IV is refused here.
    if (!key || !iv || !data || !mac || !macLength || dataLength == 0) {
        return CommRet::ARGUMENT_BAD;
    }
    // The size check comes first, so a short mac buffer is told 8 before anything is computed.
    if (*macLength < kMacSize) {
        *macLength = kMacSize;
        return CommRet::BUFFER_TOO_SMALL;
    }
    // chained receives the whole CBC output, dataLength bytes since padding is off, though only
    // its last block is used.
    SecureBytes chained(dataLength);
    if (!chained.ok()) return CommRet::HOST_MEMORY;

    // Stage 1: the CBC chain under K1; its last block is H.
    size_t length = chained.size();
    // Data that is not a whole number of blocks fails inside this pass with padding off, and its
    // code is returned as is.
    CommRet rc = runCipher(DES_CBC, key, iv, data, dataLength, chained.data(), &length, 0, 1);
    if (rc != CommRet::OK) return rc;
    // Stage 2 and 3: H deciphered under K2, then enciphered under K3.
    SecureArray<kMacSize> stage;
    size_t stageLength = stage.size();
    // chained.data() + length - kMacSize is the last CBC block: 24 bytes of data put it at offset
    // 24 - 8 = 16.
    rc = runCipher(DES_ECB, key + 8, nullptr, chained.data() + length - kMacSize, kMacSize,
                   stage.data, &stageLength, 0, 0);
    if (rc != CommRet::OK) return rc;
    SecureArray<kMacSize> result;
    size_t resultLength = result.size();
    rc = runCipher(DES_ECB, key + 16, nullptr, stage.data, kMacSize, result.data, &resultLength,
                   0, 1);
    if (rc != CommRet::OK) return rc;
    // mac is written only after all three passes succeed, so a failure leaves it as it was.
    std::memcpy(mac, result.data, kMacSize);
    *macLength = kMacSize;
    return CommRet::OK;
}

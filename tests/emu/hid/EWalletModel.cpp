/*
 * Plays a device that proves its RSA key and then opens an encrypted link. At construction it
 * makes its own RSA key, takes the modulus as big-endian bytes and signs it with the given maker
 * key using SHA-256. On the plain channel, answer returns the modulus or its signature,
 * raw-decrypts a host block to take a link key, drops that key, or echoes the frame. On the link
 * channel it opens an envelope with the key and a zero IV, logs the APDU and echoes it sealed with
 * 90 00. All state is guarded by m_mutex, and the accessors return copies.
 */
#include "EWalletModel.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "HidEnvelope.h"

namespace hidemu {

namespace {

// Lets PkeyCtx free the context on every return path.
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// The first call, with a null buffer, asks for the signature length; the second signs, and len may
// shrink, hence the resize.
Bytes sign(const EVP_PKEY* key, const Bytes& message) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t len = 0;
    check(EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, const_cast<EVP_PKEY*>(key)) == 1, "sign init");
    check(EVP_DigestSign(md, nullptr, &len, message.data(), message.size()) == 1, "sign size");
    Bytes sig(len);
    check(EVP_DigestSign(md, sig.data(), &len, message.data(), message.size()) == 1, "sign");
    EVP_MD_CTX_free(md);
    sig.resize(len);
    return sig;
}

// RSA_NO_PADDING yields the whole raw block, as long as the modulus, and the caller checks its own
// layout. Any failure gives nullopt rather than an exception.
std::optional<Bytes> rawDecrypt(EVP_PKEY* key, const Bytes& in) {
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1) {
        return std::nullopt;
    }
    size_t len = 0;
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &len, in.data(), in.size()) != 1) return std::nullopt;
    Bytes out(len);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, in.data(), in.size()) != 1) return std::nullopt;
    out.resize(len);
    return out;
}

}  // namespace

// Throws std::runtime_error if any step fails; Pkey takes ownership of the new key.
Pkey newRsaKey(int bits) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EVP_PKEY* key = nullptr;
    check(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) == 1 &&
              EVP_PKEY_keygen(ctx.get(), &key) == 1,
          "RSA key generation");
    return Pkey(key);
}

Bytes rsaModulus(const EVP_PKEY* key) {
    BIGNUM* n = nullptr;
    check(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1, "modulus");
    Bytes out(static_cast<size_t>(EVP_PKEY_get_size(key)));
    // BN_bn2binpad pads with leading zeros, so the result always has the key's size: 256 bytes for
    // a 2048-bit key, even when the top byte is zero.
    BN_bn2binpad(n, out.data(), static_cast<int>(out.size()));
    BN_free(n);
    return out;
}

// Key, modulus and signature are built once here, and every reply to the key and signature
// commands reuses them.
EWalletModel::EWalletModel(const EVP_PKEY* makerKey, int deviceKeyBits)
    : m_deviceKey(newRsaKey(deviceKeyBits)), m_modulus(rsaModulus(m_deviceKey.get())),
      m_signature(sign(makerKey, m_modulus)) {}

// Appends the status word after the data, high byte first.
Answer EWalletModel::reply(uint8_t id, Bytes data, uint16_t sw) const {
    data.push_back(static_cast<uint8_t>(sw >> 8));
    data.push_back(static_cast<uint8_t>(sw));
    Answer a;
    a.id = id;
    a.frame = std::move(data);
    return a;
}

Answer EWalletModel::answer(const Request& request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    static const Bytes kZeroIv(16, 0);
    if (request.id != PLAIN_CHANNEL) {
        // Any channel other than the plain one must be linkChannel and needs a link key. Otherwise
        // the answer is the fixed Answer{0, {}, true}, the same as for an envelope that will not
        // open or parse.
        if (!m_linkKey || request.id != linkChannel) return Answer{0, {}, true};
        std::optional<Bytes> apdu = openEnvelope(*m_linkKey, kZeroIv, request.frame);
        std::optional<ApduCommand> cmd = apdu ? parseApdu(*apdu) : std::nullopt;
        if (!cmd) return Answer{0, {}, true};
        m_link.push_back(*cmd);
        // The echo is the whole decrypted APDU followed by 90 00, sealed with the same key and
        // zero IV.
        Bytes body = *apdu;
        body.push_back(0x90);
        body.push_back(0x00);
        Answer a;
        a.id = request.id;
        a.frame = sealEnvelope(*m_linkKey, kZeroIv, body);
        return a;
    }
    std::optional<ApduCommand> cmd = parseApdu(request.frame);
    if (!cmd) return reply(request.id, {}, 0x6700);
    m_plain.push_back(*cmd);
    if (cmd->cla == 0x80 && cmd->ins == 0x4A) return reply(request.id, m_modulus, 0x9000);
    if (cmd->cla == 0x80 && cmd->ins == 0x4E) {
        Bytes sig = m_signature;
        // Flipping one bit of the middle byte keeps the signature's length but makes it fail to
        // verify.
        if (badSignature) sig[sig.size() / 2] ^= 0x01;
        return reply(request.id, sig, 0x9000);
    }
    if (cmd->cla == 0x80 && cmd->ins == 0x7A) {
        // The block must be exactly as long as the modulus, or it is refused with 67 00 before any
        // decryption.
        if (cmd->data.size() != m_modulus.size()) return reply(request.id, {}, 0x6700);
        std::optional<Bytes> block = rawDecrypt(m_deviceKey.get(), cmd->data);
        if (!block) return reply(request.id, {}, 0x6A80);
        // The decrypted block is kept even when its layout is refused below.
        m_block = block;
        // The layout is 00, key length n, n key bytes, then 0xBB to the end. For a 256-byte block
        // with n 16, bytes 2 to 17 are the key and bytes 18 to 255 must all be 0xBB.
        const size_t n = (*block)[1];
        bool ok = (*block)[0] == 0x00 && n + 2 <= block->size();
        for (size_t i = 2 + n; ok && i < block->size(); ++i) ok = (*block)[i] == 0xBB;
        if (!ok) return reply(request.id, {}, 0x6A80);
        m_linkKey = Bytes(block->begin() + 2, block->begin() + 2 + n);
        // The reply data is linkChannel plus 0x40; envelopes must then come on linkChannel.
        return reply(request.id, {static_cast<uint8_t>(linkChannel + 0x40)}, 0x9000);
    }
    if (cmd->cla == 0x80 && cmd->ins == 0x7B) {
        // Without a key, every link-channel request is refused until a new key is opened.
        m_linkKey.reset();
        return reply(request.id, {}, 0x9000);
    }
    // Any other readable command is echoed whole, with 90 00.
    return reply(request.id, request.frame, 0x9000);
}

std::optional<Bytes> EWalletModel::lastOpeningBlock() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_block;
}
std::optional<Bytes> EWalletModel::linkKey() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_linkKey;
}
std::vector<ApduCommand> EWalletModel::plainCommands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plain;
}
std::vector<ApduCommand> EWalletModel::linkCommands() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_link;
}

}  // namespace hidemu

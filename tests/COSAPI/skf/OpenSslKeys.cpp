/*
 * Test helpers over OpenSSL's EVP interface for SM2, RSA, SM4, digests and random bytes. Keys,
 * signatures and ciphertexts move between OpenSSL's forms and fixed-width raw byte strings. SM2
 * signatures pass as r||s of 32 bytes each and SM2 ciphertexts as x||y||hash||cipher text,
 * converted to and from DER on each call. RSA keys pass as their zero-padded component values.
 * Most failures throw std::runtime_error naming the failed step. Verifying and checking return
 * false, SM2 decryption returns null, and imports from parameters return an empty key.
 */
#include "OpenSslKeys.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace ossltest {

namespace {

using Ctx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Width of an SM2 coordinate, scalar, r or s; each is zero-padded to 32 bytes on output.
constexpr size_t SM2_COORD = 32;

void need(bool ok, const char* what) {
    // The thrown message is only the step's name; OpenSSL's error queue is left as it is.
    if (!ok) throw std::runtime_error(what);
}

// The bytes are read as an unsigned big-endian number, so leading zero bytes change nothing.
Bn bn(const Bytes& v) { return Bn(BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr), BN_free); }

Bytes padded(const BIGNUM* n, size_t width) {
    Bytes out(width);
    // BN_bn2binpad zero-fills on the left and returns -1 when the number needs more than width
    // bytes, which throws. For example, a 31-byte r comes out as 00 followed by its 31 bytes.
    need(BN_bn2binpad(n, out.data(), static_cast<int>(width)) == static_cast<int>(width), "BN_bn2binpad");
    return out;
}

Bytes bnParam(const EVP_PKEY* key, const char* name, size_t width) {
    BIGNUM* raw = nullptr;
    // The BIGNUM is allocated for the caller, so it is owned here and freed once copied out.
    need(EVP_PKEY_get_bn_param(key, name, &raw) == 1, name);
    Bn owned(raw, BN_free);
    return padded(owned.get(), width);
}

// A key of OpenSSL's from parameters; each push adds one.
template <typename Push>
Pkey fromData(const char* type, int selection, Push push) {
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    // OSSL_PARAM_BLD_push_BN keeps only a pointer to each BIGNUM until OSSL_PARAM_BLD_to_param
    // copies it. push therefore stores its numbers in this vector, which lives until after that
    // conversion.
    std::vector<Bn> numbers;
    push(bld.get(), numbers);
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    // A failed import gives an empty key instead of throwing.
    if (EVP_PKEY_fromdata_init(ctx.get()) != 1 || EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1) {
        return Pkey(nullptr, EVP_PKEY_free);
    }
    return Pkey(key, EVP_PKEY_free);
}

// What an i2d call wrote, copied out and freed.
Bytes takeDer(unsigned char* der, int n, const char* what) {
    // An i2d call returns the length written, or zero or less on failure. With the output pointer
    // null on entry it allocates the buffer, which is freed here after the copy.
    need(n > 0, what);
    Bytes out(der, der + n);
    OPENSSL_free(der);
    return out;
}

// r || s from a DER signature, and back.
Bytes rsOf(const Bytes& der) {
    const unsigned char* p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())),
                                                              ECDSA_SIG_free);
    need(sig != nullptr, "d2i_ECDSA_SIG");
    // Both halves are padded, so the result is always 64 bytes even when r or s has leading zero
    // bytes.
    Bytes rs = padded(ECDSA_SIG_get0_r(sig.get()), SM2_COORD);
    const Bytes s = padded(ECDSA_SIG_get0_s(sig.get()), SM2_COORD);
    rs.insert(rs.end(), s.begin(), s.end());
    return rs;
}

Bytes derOfRs(const Bytes& rs) {
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
    // The string is split in half: 64 bytes give a 32-byte r and a 32-byte s.
    const size_t half = rs.size() / 2;
    BIGNUM* r = BN_bin2bn(rs.data(), static_cast<int>(half), nullptr);
    BIGNUM* s = BN_bin2bn(rs.data() + half, static_cast<int>(rs.size() - half), nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s on success, so they are not freed here.
    need(ECDSA_SIG_set0(sig.get(), r, s) == 1, "ECDSA_SIG_set0");
    unsigned char* der = nullptr;
    const int n = i2d_ECDSA_SIG(sig.get(), &der);
    return takeDer(der, n, "i2d_ECDSA_SIG");
}

// SM2 ciphertext DER: SEQUENCE { INTEGER x, INTEGER y, OCTET STRING hash,
// OCTET STRING cipher text }.
using Seq = std::unique_ptr<ASN1_SEQUENCE_ANY, void (*)(ASN1_SEQUENCE_ANY*)>;
// Frees each ASN1_TYPE element and then the stack itself.
void freeSeq(ASN1_SEQUENCE_ANY* s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }

Bytes blockOfDer(const Bytes& der) {
    const unsigned char* p = der.data();
    Seq seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size())), freeSeq);
    // Only a sequence of exactly four elements is accepted; anything else throws.
    need(seq != nullptr && sk_ASN1_TYPE_num(seq.get()) == 4, "d2i_ASN1_SEQUENCE_ANY");
    Bytes block;
    // The first two elements are INTEGER coordinates padded to 32 bytes each, and the last two are
    // octet strings copied as they are. For example, a 5-byte message with a 32-byte hash yields
    // 32 + 32 + 32 + 5 = 101 bytes.
    for (int i = 0; i < 4; ++i) {
        const ASN1_TYPE* t = sk_ASN1_TYPE_value(seq.get(), i);
        Bytes part;
        if (i < 2) {
            need(t->type == V_ASN1_INTEGER, "coordinate");
            Bn n(ASN1_INTEGER_to_BN(t->value.integer, nullptr), BN_free);
            part = padded(n.get(), SM2_COORD);
        } else {
            need(t->type == V_ASN1_OCTET_STRING, "octet string");
            part.assign(t->value.octet_string->data, t->value.octet_string->data + t->value.octet_string->length);
        }
        block.insert(block.end(), part.begin(), part.end());
    }
    return block;
}

Bytes derOfBlock(const Bytes& block) {
    // The inverse of blockOfDer. The block is read as x(32), y(32), hash(32) and then cipher text
    // for the rest, so a 101-byte block gives a 5-byte cipher text.
    Seq seq(sk_ASN1_TYPE_new_null(), freeSeq);
    const auto push = [&](int type, void* value) {
        ASN1_TYPE* t = ASN1_TYPE_new();
        // ASN1_TYPE_set hands the value to the element and the stack then holds each element, so
        // freeSeq frees everything.
        ASN1_TYPE_set(t, type, value);
        sk_ASN1_TYPE_push(seq.get(), t);
    };
    for (size_t at = 0; at < 2 * SM2_COORD; at += SM2_COORD) {
        Bn n(BN_bin2bn(block.data() + at, SM2_COORD, nullptr), BN_free);
        push(V_ASN1_INTEGER, BN_to_ASN1_INTEGER(n.get(), nullptr));
    }
    const auto octets = [&](const uint8_t* p, size_t len) {
        ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(s, p, static_cast<int>(len));
        push(V_ASN1_OCTET_STRING, s);
    };
    // The hash field is taken as exactly 32 bytes.
    octets(block.data() + 2 * SM2_COORD, 32);
    octets(block.data() + 2 * SM2_COORD + 32, block.size() - 2 * SM2_COORD - 32);
    unsigned char* der = nullptr;
    const int n = i2d_ASN1_SEQUENCE_ANY(seq.get(), &der);
    return takeDer(der, n, "i2d_ASN1_SEQUENCE_ANY");
}

// A signing or verifying context over SM3 with the signer's identity.
MdCtx withId(EVP_PKEY* key, const Bytes& id, bool sign) {
    MdCtx md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The identity is set on a key context that is then attached to the digest context, so the
    // identity enters the SM2 digest along with the message.
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
    need(EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()) == 1, "EVP_PKEY_CTX_set1_id");
    EVP_MD_CTX_set_pkey_ctx(md.get(), pctx);
    const int ok = sign ? EVP_DigestSignInit(md.get(), nullptr, EVP_sm3(), nullptr, key)
                        : EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key);
    need(ok == 1, "EVP_Digest*Init");
    // The context is the MD context's to use, not to free.
    md.get_deleter() = [](EVP_MD_CTX* m) {
        EVP_PKEY_CTX* p = EVP_MD_CTX_get_pkey_ctx(m);
        EVP_MD_CTX_free(m);
        EVP_PKEY_CTX_free(p);
    };
    return md;
}

}  // namespace

Pkey sm2Generate() {
    // EVP_PKEY_Q_keygen with "SM2" needs no further parameters.
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"), EVP_PKEY_free);
    need(key != nullptr, "SM2 keygen");
    return key;
}

Pkey sm2FromPublic(const Bytes& xy) {
    // x||y (64 bytes) gets the 0x04 prefix of an uncompressed point, 65 bytes in all.
    Bytes point = {0x04};
    point.insert(point.end(), xy.begin(), xy.end());
    return fromData("SM2", EVP_PKEY_PUBLIC_KEY, [&](OSSL_PARAM_BLD* bld, std::vector<Bn>&) {
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    });
}

Bytes sm2Public(const EVP_PKEY* key) {
    Bytes point(1 + 2 * SM2_COORD);
    size_t n = 0;
    // Only a 65-byte uncompressed point is accepted; the 0x04 is dropped to give x||y.
    need(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &n) == 1 &&
             n == point.size() && point[0] == 0x04,
         "public point");
    return Bytes(point.begin() + 1, point.end());
}

Bytes sm2Private(const EVP_PKEY* key) { return bnParam(key, OSSL_PKEY_PARAM_PRIV_KEY, SM2_COORD); }

Bytes sm2SignWithId(EVP_PKEY* key, const Bytes& id, const Bytes& message) {
    MdCtx md = withId(key, id, true);
    // 128 bytes is more than the DER of two 32-byte integers needs (at most 72), and n is trimmed
    // to what was written.
    Bytes der(128);
    size_t n = der.size();
    need(EVP_DigestSign(md.get(), der.data(), &n, message.data(), message.size()) == 1, "EVP_DigestSign");
    der.resize(n);
    // Returned as 64-byte r||s, not as DER.
    return rsOf(der);
}

bool sm2VerifyWithId(EVP_PKEY* key, const Bytes& id, const Bytes& message, const Bytes& rs) {
    MdCtx md = withId(key, id, false);
    const Bytes der = derOfRs(rs);
    // A bad signature gives false, while setup errors still throw.
    return EVP_DigestVerify(md.get(), der.data(), der.size(), message.data(), message.size()) == 1;
}

// e is signed as given: unlike sm2SignWithId, no identity or message hashing happens here.
Bytes sm2SignDigest(EVP_PKEY* key, const Bytes& e) {
    Ctx ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    need(EVP_PKEY_sign_init(ctx.get()) == 1, "EVP_PKEY_sign_init");
    Bytes der(128);
    size_t n = der.size();
    need(EVP_PKEY_sign(ctx.get(), der.data(), &n, e.data(), e.size()) == 1, "EVP_PKEY_sign");
    der.resize(n);
    return rsOf(der);
}

bool sm2VerifyDigest(EVP_PKEY* key, const Bytes& e, const Bytes& rs) {
    Ctx ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    need(EVP_PKEY_verify_init(ctx.get()) == 1, "EVP_PKEY_verify_init");
    const Bytes der = derOfRs(rs);
    return EVP_PKEY_verify(ctx.get(), der.data(), der.size(), e.data(), e.size()) == 1;
}

Bytes sm2Encrypt(EVP_PKEY* key, const Bytes& message) {
    Ctx ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    need(EVP_PKEY_encrypt_init(ctx.get()) == 1, "EVP_PKEY_encrypt_init");
    size_t n = 0;
    // The first call, with a null output, asks for the size; n then bounds the second call and is
    // trimmed after it.
    need(EVP_PKEY_encrypt(ctx.get(), nullptr, &n, message.data(), message.size()) == 1, "EVP_PKEY_encrypt size");
    Bytes der(n);
    need(EVP_PKEY_encrypt(ctx.get(), der.data(), &n, message.data(), message.size()) == 1, "EVP_PKEY_encrypt");
    der.resize(n);
    // Converted to x||y||hash||cipher text, 96 bytes longer than the message when the hash is 32
    // bytes.
    return blockOfDer(der);
}

std::unique_ptr<Bytes> sm2Decrypt(EVP_PKEY* key, const Bytes& block) {
    const Bytes der = derOfBlock(block);
    Ctx ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    need(EVP_PKEY_decrypt_init(ctx.get()) == 1, "EVP_PKEY_decrypt_init");
    size_t n = 0;
    // A block that does not decrypt yields null rather than an exception; a failed init still
    // throws.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &n, der.data(), der.size()) != 1) return nullptr;
    std::unique_ptr<Bytes> plain(new Bytes(n));
    if (EVP_PKEY_decrypt(ctx.get(), plain->data(), &n, der.data(), der.size()) != 1) return nullptr;
    plain->resize(n);
    return plain;
}

Pkey rsaGenerate(unsigned bits) {
    // The bit count is passed as size_t, the type keygen's variable argument reads for RSA.
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)), EVP_PKEY_free);
    need(key != nullptr, "RSA keygen");
    return key;
}

RsaValues rsaValues(const EVP_PKEY* key, unsigned bits) {
    // m is the modulus width in bytes and h is half of it, used for the primes and CRT values. At
    // 2048 bits, n and d are 256 bytes and p, q, dp, dq and qinv are 128 bytes each.
    const size_t m = bits / 8, h = bits / 16;
    RsaValues v;
    v.n = bnParam(key, OSSL_PKEY_PARAM_RSA_N, m);
    // e is padded to four bytes, so 65537 comes out as 00 01 00 01; an exponent needing more than
    // four bytes throws.
    v.e = bnParam(key, OSSL_PKEY_PARAM_RSA_E, 4);
    v.d = bnParam(key, OSSL_PKEY_PARAM_RSA_D, m);
    v.p = bnParam(key, OSSL_PKEY_PARAM_RSA_FACTOR1, h);
    v.q = bnParam(key, OSSL_PKEY_PARAM_RSA_FACTOR2, h);
    v.dp = bnParam(key, OSSL_PKEY_PARAM_RSA_EXPONENT1, h);
    v.dq = bnParam(key, OSSL_PKEY_PARAM_RSA_EXPONENT2, h);
    v.qinv = bnParam(key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, h);
    return v;
}

Pkey rsaFromValues(const RsaValues& v) {
    return fromData("RSA", EVP_PKEY_KEYPAIR, [&](OSSL_PARAM_BLD* bld, std::vector<Bn>& numbers) {
        // All eight values are pushed, making a full key pair with its CRT parameters.
        const std::pair<const char*, const Bytes*> values[] = {
            {OSSL_PKEY_PARAM_RSA_N, &v.n},          {OSSL_PKEY_PARAM_RSA_E, &v.e},
            {OSSL_PKEY_PARAM_RSA_D, &v.d},          {OSSL_PKEY_PARAM_RSA_FACTOR1, &v.p},
            {OSSL_PKEY_PARAM_RSA_FACTOR2, &v.q},    {OSSL_PKEY_PARAM_RSA_EXPONENT1, &v.dp},
            {OSSL_PKEY_PARAM_RSA_EXPONENT2, &v.dq}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &v.qinv},
        };
        for (const auto& [name, value] : values) {
            // Each BIGNUM goes into numbers before its pointer is pushed, keeping it alive until
            // fromData turns the builder into parameters.
            numbers.push_back(bn(*value));
            OSSL_PARAM_BLD_push_BN(bld, name, numbers.back().get());
        }
    });
}

Pkey rsaFromPublic(const Bytes& n, const Bytes& e) {
    return fromData("RSA", EVP_PKEY_PUBLIC_KEY, [&](OSSL_PARAM_BLD* bld, std::vector<Bn>& numbers) {
        numbers.push_back(bn(n));
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, numbers.back().get());
        numbers.push_back(bn(e));
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, numbers.back().get());
    });
}

bool rsaCheck(EVP_PKEY* key) {
    Ctx ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    // Gives false both for a key that fails the check and for one the check cannot run on.
    return EVP_PKEY_check(ctx.get()) == 1;
}

bool rsaVerify(EVP_PKEY* key, const EVP_MD* md, const Bytes& message, const Bytes& signature) {
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    need(EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1, "EVP_DigestVerifyInit");
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

namespace {

// One EVP_PKEY operation (encrypt, decrypt, sign) with the RSA padding
// given, its output sized by a first call.
using PkeyInit = int (*)(EVP_PKEY_CTX*);
using PkeyRun = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);

Bytes rsaRun(EVP_PKEY* key, PkeyInit init, PkeyRun run, int padding, const Bytes& in) {
    Ctx ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    need(init(ctx.get()) == 1, "EVP_PKEY init");
    need(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) == 1, "padding");
    size_t n = 0;
    // The first call, with a null output, gives the maximum size, the modulus length for RSA; the
    // second call sets n to what was actually written.
    need(run(ctx.get(), nullptr, &n, in.data(), in.size()) == 1, "EVP_PKEY size");
    Bytes out(n);
    need(run(ctx.get(), out.data(), &n, in.data(), in.size()) == 1, "EVP_PKEY operation");
    out.resize(n);
    return out;
}

}  // namespace

Bytes rsaEncrypt(EVP_PKEY* key, const Bytes& message) {
    // PKCS#1 v1.5 encryption padding, so the message must be at least 11 bytes shorter than the
    // modulus.
    return rsaRun(key, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, RSA_PKCS1_PADDING, message);
}

Bytes rsaDecrypt(EVP_PKEY* key, const Bytes& block) {
    return rsaRun(key, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, RSA_PKCS1_PADDING, block);
}

Bytes rsaRawPublic(EVP_PKEY* key, const Bytes& block) {
    // With no padding the block must be exactly the modulus length, and the public exponent is
    // applied to it as it stands.
    return rsaRun(key, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, RSA_NO_PADDING, block);
}

Bytes rsaRawPrivate(EVP_PKEY* key, const Bytes& block) {
    // The private-key side of the raw operation: exponentiation with d, with no padding added or
    // removed.
    return rsaRun(key, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, RSA_NO_PADDING, block);
}

Bytes rsaSign(EVP_PKEY* key, const EVP_MD* md, const Bytes& message) {
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    need(EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key) == 1, "EVP_DigestSignInit");
    size_t n = 0;
    // The same two-call sizing as rsaRun: the size first, then the signature, trimmed to its
    // length.
    need(EVP_DigestSign(ctx.get(), nullptr, &n, message.data(), message.size()) == 1, "EVP_DigestSign size");
    Bytes out(n);
    need(EVP_DigestSign(ctx.get(), out.data(), &n, message.data(), message.size()) == 1, "EVP_DigestSign");
    out.resize(n);
    return out;
}

Bytes sm4Cipher(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
                bool padding) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // An empty iv passes null, as ECB takes no IV.
    need(EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(),
                           encrypt ? 1 : 0) == 1,
         "SM4 init");
    // Without padding, the input must be a multiple of 16 bytes or the final step fails and
    // throws. With padding, encryption adds 1 to 16 bytes, which the 16 spare bytes of out cover.
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    Bytes out(in.size() + 16);
    int n = 0, tail = 0;
    need(EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
             EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) == 1,
         "SM4");
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// ECB encryption with no padding, so the input must be block-aligned; SM4 keys are 16 bytes.
Bytes sm4EcbEncrypt(const Bytes& key, const Bytes& in) { return sm4Cipher(EVP_sm4_ecb(), true, key, {}, in, false); }

Bytes digest(const EVP_MD* md, const Bytes& in) {
    // Sized for the largest digest OpenSSL offers, then trimmed to the actual length, such as 32
    // bytes for SM3.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    need(EVP_Digest(in.data(), in.size(), out.data(), &n, md, nullptr) == 1, "EVP_Digest");
    out.resize(n);
    return out;
}

Bytes randomBytes(size_t n) {
    Bytes out(n);
    // A failing RAND_bytes throws rather than returning the zero-filled buffer.
    need(RAND_bytes(out.data(), static_cast<int>(n)) == 1, "RAND_bytes");
    return out;
}

}  // namespace ossltest

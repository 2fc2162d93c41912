// The key's crypto against the published SM2, SM3 and SM4 examples, and its
// SM2 against OpenSSL's own SM2 on the curve the keys use.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "HostSide.h"
#include "Rsa.h"
#include "SkCrypto.h"
#include "Sm2.h"

namespace hostkey {
namespace {

using skemu::hex;

// A source that gives the same bytes every time: the fixed k of an example.
skemu::RandomSource fixed(const Bytes& value) {
    // The lambda holds its own copy of value, so the source still works after the call that made
    // it returns. ASSERT_EQ inside a void lambda returns only from the lambda: a request for a
    // different length fails the test but leaves out unfilled.
    return [value](uint8_t* out, size_t n) {
        ASSERT_EQ(n, value.size());
        std::copy(value.begin(), value.end(), out);
    };
}

// The second message is "abcd" sixteen times, 64 bytes. That fills exactly one 512-bit block, so
// the padding and length must spill into a second block, which the three-byte "abc" case never
// reaches.
TEST(Sm3, StandardExamples) {
    EXPECT_EQ(skemu::sm3(text("abc")), hex("66c7f0f4 62eeedd9 d1f2d46b dc10e4e2 4167c487 5cf2f7a2 297da02b 8f4ba8e0"));
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "abcd";
    EXPECT_EQ(skemu::sm3(text(sixteen)),
              hex("debe9ff9 2275b8a1 38604889 c18e5a4d 6fdb70e5 387e5765 293dcba3 9c0c5732"));
}

TEST(Sm4, StandardExample) {
    const Bytes key = hex("0123456789abcdeffedcba9876543210");
    // The key is encrypted under itself in ECB with padding off (last argument false), so 16 bytes
    // in give 16 bytes out. The decryption on the next lines must return the key again.
    const auto c = skemu::sm4(skemu::Sm4Mode::Ecb, true, key, {}, key, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, hex("681edf34d206965e86b3e94f536e4246"));
    EXPECT_EQ(skemu::sm4(skemu::Sm4Mode::Ecb, false, key, {}, *c, false), key);
}

// The 100 bytes go in as 7 and then 93. The split at 7 lies off every 16-byte boundary, so the
// stream has to carry a partial block across update calls. For each mode, update, update and final
// joined together must equal the one-shot output with padding on.
TEST(Sm4, AStreamGivesWhatOneRunGives) {
    const Bytes key(16, 0x42), iv(16, 0x24);
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    for (auto mode : {skemu::Sm4Mode::Ecb, skemu::Sm4Mode::Cbc, skemu::Sm4Mode::Cfb, skemu::Sm4Mode::Ofb}) {
        const auto whole = skemu::sm4(mode, true, key, iv, data, true);
        ASSERT_TRUE(whole);
        skemu::Sm4Stream s(mode, true, key, iv, true);
        const auto a = s.update(Bytes(data.begin(), data.begin() + 7));
        const auto b = s.update(Bytes(data.begin() + 7, data.end()));
        const auto c = s.final();
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(cat({*a, *b, *c}), *whole);
    }
}

// The example curve of the standard's worked examples.
std::shared_ptr<const skemu::Sm2Curve> exampleCurve() { return skemu::Sm2Curve::example(); }

// The fixed d and k make the whole chain deterministic. The public key is X||Y, 64 bytes with no
// 04 prefix. Z comes from the ID and that key, e is SM3(Z || message), and the signature is r||s,
// 64 bytes.
TEST(Sm2, SignatureExample) {
    const auto curve = exampleCurve();
    const Bytes d = hex("128B2FA8 BD433C6C 068C8D80 3DFF7979 2A519A55 171B1B65 0C23661D 15897263");
    const Bytes pub = *skemu::sm2PublicKey(*curve, d);
    EXPECT_EQ(pub, hex("0AE4C779 8AA0F119 471BEE11 825BE462 02BB79E2 A5844495 E97C04FF 4DF2548A"
                       "7C0240F8 8F1CD4E1 6352A73C 17B7F16F 07353E53 A176D684 A9FE0C6B B798E857"));
    const Bytes z = skemu::sm2Z(*curve, text("ALICE123@YAHOO.COM"), pub);
    EXPECT_EQ(z, hex("F4A38489 E32B45B6 F876E3AC 2168CA39 2362DC8F 23459C1D 1146FC3D BFB7BC9A"));
    const Bytes e = skemu::sm3(cat({z, text("message digest")}));
    EXPECT_EQ(e, hex("B524F552 CD82B8B0 28476E00 5C377FB1 9A87E6FC 682D48BB 5D42E3D9 B9EFFE76"));
    const auto rs = skemu::sm2Sign(*curve, d, e,
                                   fixed(hex("6CB28D99 385C175C 94F94E93 4817663F C176D925 DD72B727 260DBAAE 1FB2F96F")));
    ASSERT_TRUE(rs);
    EXPECT_EQ(*rs, hex("40F1EC59 F793D9F4 9E09DCEF 49130D41 94F79FB1 EED2CAA5 5BACDB49 C4E755D1"
                       "6FC6DAC3 2C5D5CF1 0C77DFB2 0F7C2EB6 67A45787 2FB09EC5 6327A67E C7DEEBE7"));
    EXPECT_TRUE(skemu::sm2Verify(*curve, pub, e, *rs));
    Bytes bent = *rs;
    // Byte 63 is the last byte of s, so a one-bit change in s alone must make verification fail.
    bent[63] ^= 1;
    EXPECT_FALSE(skemu::sm2Verify(*curve, pub, e, bent));
}

TEST(Sm2, EncryptionExample) {
    const auto curve = exampleCurve();
    const Bytes d = hex("1649AB77 A00637BD 5E2EFE28 3FBF3535 34AA7F7C B89463F2 08DDBC29 20BB0DA0");
    const Bytes pub = *skemu::sm2PublicKey(*curve, d);
    EXPECT_EQ(pub, hex("435B39CC A8F3B508 C1488AFC 67BE491A 0F7BA07E 581A0E48 49A5CF70 628A7E0A"
                       "75DDBA78 F15FEECB 4C7895E2 C1CDF5FE 01DEBB2C DBADF453 99CCF77B BA076A42"));
    // The 19-byte message gives a c2 of the same 19 bytes. c1 is the 64-byte point and c3 the
    // 32-byte hash.
    const auto c = skemu::sm2Encrypt(*curve, pub, text("encryption standard"),
                                     fixed(hex("4C62EEFD 6ECFC2B9 5B92FD6C 3D957514 8AFA1742 5546D490 18E5388D 49DD7B4F")));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->c1, hex("245C26FB 68B1DDDD B12C4B6B F9F2B6D5 FE60A383 B0D18D1C 4144ABF1 7F6252E7"
                         "76CB9264 C2A7E88E 52B19903 FDC47378 F605E368 11F5C074 23A24B84 400F01B8"));
    EXPECT_EQ(c->c2, hex("650053 A89B41 C418B0 C3AAD0 0D886C 002864 67"));
    EXPECT_EQ(c->c3, hex("9C3D7360 C30156FA B7C80A02 76712DA9 D8094A63 4B766D3A 285E0748 0653426D"));
    EXPECT_EQ(skemu::sm2Decrypt(*curve, d, *c), text("encryption standard"));
    skemu::Sm2Cipher bent = *c;
    // One flipped bit in c2 must make decryption come back empty rather than return other bytes.
    bent.c2[0] ^= 1;
    EXPECT_FALSE(skemu::sm2Decrypt(*curve, d, bent));
}

// Both sides derive the key from the same data seen from opposite roles. The first field of the
// braced argument tells A's call from B's. zA and zB are passed in the same order by both, and 16
// asks for a 16-byte key, which must match on both sides.
TEST(Sm2, KeyExchangeExample) {
    const auto curve = exampleCurve();
    const Bytes dA = hex("6FCBA2EF 9AE0AB90 2BC3BDE3 FF915D44 BA4CC78F 88E2F8E7 F8996D3B 8CCEEDEE");
    const Bytes dB = hex("5E35D7D3 F3C54DBA C72E6181 9E730B01 9A84208C A3A35E4C 2E353DFC CB2A3B53");
    const Bytes rA = hex("83A2C9C8 B96E5AF7 0BD480B4 72409A9A 327257F1 EBB73F5B 073354B2 48668563");
    const Bytes rB = hex("33FE2194 0342161C 55619C4A 0C060293 D543C80A F19748CE 176D8347 7DE71C80");
    const Bytes pA = *skemu::sm2PublicKey(*curve, dA), pB = *skemu::sm2PublicKey(*curve, dB);
    const Bytes tA = *skemu::sm2PublicKey(*curve, rA), tB = *skemu::sm2PublicKey(*curve, rB);
    const Bytes zA = skemu::sm2Z(*curve, text("ALICE123@YAHOO.COM"), pA);
    const Bytes zB = skemu::sm2Z(*curve, text("BILL456@YAHOO.COM"), pB);
    const auto kA = skemu::sm2Exchange(*curve, {true, dA, rA, tA}, pB, tB, zA, zB, 16);
    const auto kB = skemu::sm2Exchange(*curve, {false, dB, rB, tB}, pA, tA, zA, zB, 16);
    ASSERT_TRUE(kA);
    EXPECT_EQ(*kA, hex("55B0AC62 A6B927BA 23703832 C853DED4"));
    EXPECT_EQ(kB, kA);
}

// --- against OpenSSL's SM2 on the recommended curve --------------------------

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// A key of OpenSSL's from the parameters the builder pushes.
template <typename Push>
PkeyPtr opensslFromData(const char* type, int selection, Push push) {
    // The BIGNUMs made through number stay alive in numbers until OSSL_PARAM_BLD_to_param has
    // copied them, and only then are they freed. If any step fails, key stays null and the
    // returned pointer is empty, which callers check with ASSERT_TRUE.
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    std::vector<BIGNUM*> numbers;
    const auto number = [&](const Bytes& v) {
        numbers.push_back(BN_bin2bn(v.data(), static_cast<int>(v.size()), nullptr));
        return numbers.back();
    };
    push(bld, number);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx.get());
    EVP_PKEY_fromdata(ctx.get(), &key, selection, params);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    for (BIGNUM* n : numbers) BN_free(n);
    return PkeyPtr(key, EVP_PKEY_free);
}

PkeyPtr opensslKey(const skemu::Sm2KeyPair& pair) {
    // OpenSSL takes the public key as an uncompressed point, so the 64-byte X||Y gets the 0x04
    // prefix, making 65 bytes.
    const Bytes point = cat({{0x04}, pair.pub});
    return opensslFromData("SM2", EVP_PKEY_KEYPAIR, [&](OSSL_PARAM_BLD* bld, auto number) {
        OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, number(pair.d));
        OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    });
}

// DER of an integer, an octet string, a sequence.
Bytes der(uint8_t tag, const Bytes& content) {
    // Contents below 128 bytes take the short length form. Up to 255 bytes use 0x81 and one length
    // byte. That covers the 72-byte signature and the ciphertexts built here.
    Bytes out = {tag};
    if (content.size() < 128) {
        out.push_back(static_cast<uint8_t>(content.size()));
    } else {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(content.size()));
    }
    return cat({out, content});
}
// Leading zeros are dropped while the next byte's top bit is clear. A zero is added when the top
// bit is set, so the integer stays positive. For example, a 32-byte r starting 9A becomes 33 bytes
// starting 00 9A, and one starting 00 05 becomes 31 bytes. v must not be empty.
Bytes derInteger(Bytes v) {
    while (v.size() > 1 && v[0] == 0 && !(v[1] & 0x80)) v.erase(v.begin());
    if (v[0] & 0x80) v.insert(v.begin(), 0);
    return der(0x02, v);
}

// Reads the DER of a signature (r, s) or a ciphertext (x, y, hash, text).
std::vector<Bytes> derFields(const Bytes& in) {
    // The walk starts after the outer sequence's tag and length: 2 bytes, or 3 when the length
    // uses the 0x81 form. Every INTEGER is brought to exactly 32 bytes: a sign zero is stripped,
    // and a short value is zero-padded on the left, so a 31-byte x gets one leading zero. OCTET
    // STRINGs are kept as they are.
    std::vector<Bytes> fields;
    size_t at = 2 + (in[1] == 0x81 ? 1 : 0);
    while (at < in.size()) {
        size_t n = in[at + 1], head = 2;
        if (n == 0x81) n = in[at + 2], head = 3;
        Bytes v(in.begin() + at + head, in.begin() + at + head + n);
        if (in[at] == 0x02) {
            while (v.size() > 32 && v[0] == 0) v.erase(v.begin());
            v.insert(v.begin(), 32 - v.size(), 0);
        }
        fields.push_back(v);
        at += head + n;
    }
    return fields;
}

// The same ID goes into our Z and, through EVP_PKEY_CTX_set1_id, into OpenSSL's, so both sides
// hash the same e. Our raw r||s is wrapped as a DER SEQUENCE of two INTEGERs for OpenSSL, and
// OpenSSL's DER signature is split back into r||s.
TEST(Sm2AgainstOpenSsl, SignaturesGoBothWays) {
    const auto& curve = skemu::Sm2Curve::recommended();
    const auto pair = *skemu::sm2KeyPair(curve, skemu::systemRandom());
    PkeyPtr key = opensslKey(pair);
    ASSERT_TRUE(key);
    const Bytes id = text("1234567812345678"), message = text("the data that is signed");
    const Bytes e = skemu::sm3(cat({skemu::sm2Z(curve, id, pair.pub), message}));

    // Ours, checked by OpenSSL.
    const Bytes rs = *skemu::sm2Sign(curve, pair.d, e, skemu::systemRandom());
    const Bytes sig = der(0x30, cat({derInteger(Bytes(rs.begin(), rs.begin() + 32)),
                                     derInteger(Bytes(rs.begin() + 32, rs.end()))}));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    CtxPtr pctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    // The key context carrying the ID is attached before DigestVerifyInit, so the init uses it.
    EVP_PKEY_CTX_set1_id(pctx.get(), id.data(), id.size());
    EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());
    ASSERT_EQ(EVP_DigestVerifyInit(md.get(), nullptr, EVP_sm3(), nullptr, key.get()), 1);
    EXPECT_EQ(EVP_DigestVerify(md.get(), sig.data(), sig.size(), message.data(), message.size()), 1);

    // OpenSSL's, checked by ours.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> smd(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    CtxPtr sctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY_CTX_set1_id(sctx.get(), id.data(), id.size());
    EVP_MD_CTX_set_pkey_ctx(smd.get(), sctx.get());
    ASSERT_EQ(EVP_DigestSignInit(smd.get(), nullptr, EVP_sm3(), nullptr, key.get()), 1);
    // A DER signature of two INTEGERs of at most 33 bytes each takes 2 + 2 × 35 = 72 bytes, which
    // fits the 80 here.
    Bytes theirs(80);
    size_t n = theirs.size();
    ASSERT_EQ(EVP_DigestSign(smd.get(), theirs.data(), &n, message.data(), message.size()), 1);
    theirs.resize(n);
    const auto f = derFields(theirs);
    EXPECT_TRUE(skemu::sm2Verify(curve, pair.pub, e, cat({f[0], f[1]})));
}

TEST(Sm2AgainstOpenSsl, CiphertextsGoBothWays) {
    const auto& curve = skemu::Sm2Curve::recommended();
    const auto pair = *skemu::sm2KeyPair(curve, skemu::systemRandom());
    PkeyPtr key = opensslKey(pair);
    const Bytes message = text("a session key, 16");

    const auto ours = *skemu::sm2Encrypt(curve, pair.pub, message, skemu::systemRandom());
    // OpenSSL's SM2 ciphertext is a SEQUENCE of x, y, the hash and the text, so c3 is placed
    // before c2. derFields later returns the fields in that same order.
    const Bytes asDer = der(0x30, cat({derInteger(Bytes(ours.c1.begin(), ours.c1.begin() + 32)),
                                       derInteger(Bytes(ours.c1.begin() + 32, ours.c1.end())), der(0x04, ours.c3),
                                       der(0x04, ours.c2)}));
    CtxPtr dctx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_decrypt_init(dctx.get()), 1);
    Bytes plain(200);
    size_t n = plain.size();
    ASSERT_EQ(EVP_PKEY_decrypt(dctx.get(), plain.data(), &n, asDer.data(), asDer.size()), 1);
    plain.resize(n);
    EXPECT_EQ(plain, message);

    CtxPtr ectx(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_encrypt_init(ectx.get()), 1);
    Bytes theirs(300);
    n = theirs.size();
    ASSERT_EQ(EVP_PKEY_encrypt(ectx.get(), theirs.data(), &n, message.data(), message.size()), 1);
    theirs.resize(n);
    const auto f = derFields(theirs);
    // The two 32-byte coordinates are joined back into the 64-byte c1, and f[2] and f[3] become c3
    // and c2 in the Sm2Cipher field order.
    EXPECT_EQ(skemu::sm2Decrypt(curve, pair.d, {cat({f[0], f[1]}), f[2], f[3]}), message);
}

// An RSA public key of OpenSSL's, from n and e.
PkeyPtr opensslRsa(const Bytes& n, const Bytes& e) {
    return opensslFromData("RSA", EVP_PKEY_PUBLIC_KEY, [&](OSSL_PARAM_BLD* bld, auto number) {
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, number(n));
        OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, number(e));
    });
}

// A 1024-bit key gives a 128-byte n and a 64-byte qinv, half the modulus length. e comes as four
// bytes. Rebuilding from parts must yield a key whose signatures OpenSSL accepts with only n and
// e.
TEST(RsaKeys, PartsMakeTheSameKeyAndSignaturesCheckOut) {
    const auto key = skemu::RsaKey::generate(1024);
    ASSERT_TRUE(key);
    const skemu::RsaParts p = key->parts();
    EXPECT_EQ(p.n.size(), 128u);
    EXPECT_EQ(p.e, hex("00010001"));
    EXPECT_EQ(p.qinv.size(), 64u);
    const auto again = skemu::RsaKey::fromParts(p);
    ASSERT_TRUE(again);
    PkeyPtr pub = opensslRsa(p.n, p.e);

    // SHA-256, checked the usual way.
    const Bytes message = text("signed data");
    // sign takes a digest, not the message. OpenSSL verifies over the message with SHA-256, so
    // both must build the same DigestInfo padding.
    const auto sig = again->sign(skemu::HashAlg::Sha256, skemu::digest(skemu::HashAlg::Sha256, message));
    ASSERT_TRUE(sig);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, pub.get()), 1);
    EXPECT_EQ(EVP_DigestVerify(md.get(), sig->data(), sig->size(), message.data(), message.size()), 1);

    // SM3: the signature recovers the DigestInfo of the SM3 OID 1.2.156.10197.1.401.
    const Bytes digest = skemu::sm3(message);
    const auto sm3sig = key->sign(skemu::HashAlg::Sm3, digest);
    ASSERT_TRUE(sm3sig);
    CtxPtr rctx(EVP_PKEY_CTX_new(pub.get(), nullptr), EVP_PKEY_CTX_free);
    // verify_recover with PKCS#1 padding hands back the signed DigestInfo without hashing
    // anything. The SM3 encoding can therefore be compared byte for byte. 128 bytes is the modulus
    // length.
    ASSERT_EQ(EVP_PKEY_verify_recover_init(rctx.get()), 1);
    EVP_PKEY_CTX_set_rsa_padding(rctx.get(), RSA_PKCS1_PADDING);
    Bytes recovered(128);
    size_t n = recovered.size();
    ASSERT_EQ(EVP_PKEY_verify_recover(rctx.get(), recovered.data(), &n, sm3sig->data(), sm3sig->size()), 1);
    recovered.resize(n);
    EXPECT_EQ(recovered, cat({hex("3030300C06082A811CCF55018311 0500 0420"), digest}));
    EXPECT_TRUE(again->verify(skemu::HashAlg::Sm3, digest, *sm3sig));

    // x^d^e = x.
    Bytes x(128, 0x33);
    EXPECT_EQ(key->rawPublic(*key->rawPrivate(x)), x);
    skemu::RsaParts broken = p;
    // One flipped bit of d leaves the parts inconsistent, so fromParts must refuse them.
    broken.d[100] ^= 1;
    EXPECT_FALSE(skemu::RsaKey::fromParts(broken));
}

}  // namespace
}  // namespace hostkey

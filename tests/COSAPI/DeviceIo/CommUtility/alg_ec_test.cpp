/*
 * Tests for the elliptic-curve wrappers over four selectors (secp256k1, P-256, Ed25519 and SM2):
 * public-key derivation, point compression and addition, group orders, ECDSA signing, verification
 * and recovery, Ed25519 signing, and SM2 signing and encryption. Expected values come from the
 * cited standards and RFC vectors, or are checked against the openssl command line through the
 * TempDir, openssl and DER helpers of crypto_test_support. Points travel as 64 bytes of X followed
 * by Y with no prefix byte, and the point at infinity is reported as zero length. Output buffers
 * follow the usual convention: a null pointer queries the size, and a short capacity gets
 * BUFFER_TOO_SMALL with the required length written back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alg_ec.h"
#include "alg_hash.h"
#include "crypto_test_support.h"

using namespace cryptotest;

namespace {

// Curve points checked independently (on the curve, n.G = O) from the SEC 2,
// FIPS 186 and GM/T 0003.5 parameters.
const Bytes kK1G = hex("79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
                       "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8");
// Each *G2 constant is the doubled point: the tests derive it both from scalar 2 and from adding
// the matching *G to itself.
const Bytes kK1G2 = hex("c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5"
                        "1ae168fea63dc339a3c58419466ceaeef7f632653266d0e1236431a950cfe52a");
const Bytes kP256G = hex("6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                         "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
const Bytes kP256G2 = hex("7cf27b188d034f7e8a52380304b51ac3c08969e277f21b35a60b48fc47669978"
                          "07775510db8ed040293d9ac69f7430dbba7dade63ce982299e04b79d227873d1");
const Bytes kSm2G = hex("32c4ae2c1f1981195f9904466a39c9948fe30bbff2660be1715a4589334c74c7"
                        "bc3736a2f4f6779c59bdcee36b692153d0a9877cc62a474002df32e52139f0a0");
const Bytes kSm2G2 = hex("56cefd60d7c87c000d58ef57fa73ba4d9c0dfa08c08a7331495c2e1da3f2bd52"
                         "31b7e7e6cc8189f668535ce0f8eaf1bd6de84c182f6c8e716f780d3a970a23c3");
// The SM2 coefficients a and b, used only to build Z in sm2Z.
const Bytes kSm2A = hex("fffffffeffffffffffffffffffffffffffffffff00000000fffffffffffffffc");
const Bytes kSm2B = hex("28e9fa9e9d9f5e344d5a9e4bcf6509a7f39789f515ab8f92ddbcbd414d940e93");

// The orders are kept as lowercase hex text because they are compared with toHex output and also
// fed to hex() for lowS.
const char* const kK1Order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
const char* const kP256Order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
const char* const kSm2Order = "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123";

// Builds a 32-byte big-endian scalar with only the last byte set. For example, scalar(5) is 31
// zero bytes followed by 0x05. Only the low byte of value is kept.
Bytes scalar(unsigned value) {
    Bytes d(32, 0);
    d[31] = static_cast<unsigned char>(value);
    return d;
}

// RFC 6979 A.2.5: P-256 key and the SHA-256 signatures of "sample" and "test".
const Bytes kRfcPrivate = hex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
const Bytes kRfcPublic = hex("60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
                             "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
struct RfcSignature {
    const char* message;
    // The signature as r followed by s, 32 bytes each.
    Bytes rs;
};
const RfcSignature kRfcSignatures[] = {
    {"sample", hex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
                   "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8")},
    {"test", hex("f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367"
                 "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083")},
};

// RFC 8032 section 7.1, tests 1 to 3.
struct EdVector {
    // secret and pub are 32 bytes each and signature is 64. message is empty in the first vector.
    Bytes secret, pub, message, signature;
};
const EdVector kEdVectors[] = {
    {hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"),
     hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), {},
     hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e3970"
         "1cf9b46bd25bf5f0595bbe24655141438e7a100b")},
    {hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"),
     hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), hex("72"),
     hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613"
         "d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")},
    {hex("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7"),
     hex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"), hex("af82"),
     hex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760"
         "984dc6594a7c15e9716ed28dc027beceea1ec40a")},
};

// A failed hash is recorded through EXPECT rather than aborting, and the 32-byte buffer is
// returned regardless.
Bytes sha256(const Bytes& data) {
    Bytes out(32);
    size_t length = out.size();
    EXPECT_EQ(CommRet::OK, CommUtil_sha256(data.data(), data.size(), out.data(), &length));
    return out;
}

Bytes sm3(const Bytes& data) {
    Bytes out(32);
    size_t length = out.size();
    EXPECT_EQ(CommRet::OK, CommUtil_sm3(data.data(), data.size(), out.data(), &length));
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The buffer is resized to the length the call reports. This is what lets a 32-byte Ed25519 key,
// or a zero-length point at infinity, compare equal to the expected value.
Bytes publicOf(uint8_t curve, const Bytes& priv) {
    Bytes out(64);
    size_t length = out.size();
    EXPECT_EQ(CommRet::OK,
              CommUtil_ec_private2public_ex(curve, priv.data(), priv.size(), out.data(), &length));
    out.resize(length);
    return out;
}

// ---------------------------------------------------------------------------
// Key derivation and point operations

TEST(AlgEc, PrivateToPublicKnownPoints) {
    // One derivation row: a curve selector, a private scalar and the public encoding it must
    // produce.
    struct Case {
        uint8_t curve;
        Bytes priv, pub;
    };
    const Case cases[] = {
        {COMM_EC_SECP256K1, scalar(1), kK1G}, {COMM_EC_SECP256K1, scalar(2), kK1G2},
        {COMM_EC_P256, scalar(2), kP256G2},   {COMM_EC_P256, kRfcPrivate, kRfcPublic},
        {COMM_EC_SM2, scalar(1), kSm2G},      {COMM_EC_SM2, scalar(2), kSm2G2},
        {COMM_EC_ED25519, kEdVectors[0].secret, kEdVectors[0].pub},
        {COMM_EC_ED25519, kEdVectors[1].secret, kEdVectors[1].pub},
        {COMM_EC_ED25519, kEdVectors[2].secret, kEdVectors[2].pub},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.curve));
        EXPECT_EQ(toHex(c.pub), toHex(publicOf(c.curve, c.priv)));
    }
}

// For every selector 0 to 3, the size query reports 64, a capacity of 63 is refused and 64 is
// written back, a 31-byte key is rejected, and a null length pointer is rejected.
TEST(AlgEc, PrivateToPublicSizes) {
    const Bytes d = scalar(5);
    for (uint8_t curve : {0, 1, 2, 3}) {
        SCOPED_TRACE(int(curve));
        size_t length = 0;
        EXPECT_EQ(CommRet::OK,
                  CommUtil_ec_private2public_ex(curve, d.data(), 32, nullptr, &length));
        EXPECT_EQ(64u, length);  // Ed25519 too, though it writes 32
        unsigned char out[64];
        // One byte short of the 64 the size query reported.
        length = 63;
        EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
                  CommUtil_ec_private2public_ex(curve, d.data(), 32, out, &length));
        EXPECT_EQ(64u, length);
        EXPECT_EQ(CommRet::ARGUMENT_BAD,
                  CommUtil_ec_private2public_ex(curve, d.data(), 31, out, &length));
        EXPECT_EQ(CommRet::ARGUMENT_BAD,
                  CommUtil_ec_private2public_ex(curve, d.data(), 32, out, nullptr));
    }
    // A zero scalar gives the point at infinity, which encodes to nothing.
    unsigned char out[64];
    size_t length = sizeof(out);
    const Bytes zero(32, 0);
    EXPECT_EQ(CommRet::OK,
              CommUtil_ec_private2public_ex(COMM_EC_P256, zero.data(), 32, out, &length));
    EXPECT_EQ(0u, length);
    // Selector 4 lies outside the accepted range 0 to 3.
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_ec_private2public_ex(4, d.data(), 32, out, &length));
}

// Compression emits 33 bytes: a 0x02 or 0x03 prefix chosen by the parity of Y, followed by X
// unchanged. Decompression must restore the same 64 bytes.
TEST(AlgEc, CompressionRoundTrips) {
    struct Case {
        uint8_t curve;
        Bytes point;
        unsigned char prefix;
    };
    const Case cases[] = {
        {COMM_EC_SECP256K1, kK1G, 0x02},  // Y even
        {COMM_EC_P256, kRfcPublic, 0x03},  // Y odd
        {COMM_EC_SM2, kSm2G, 0x02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.curve));
        size_t length = 0;
        EXPECT_EQ(CommRet::OK,
                  CommUtil_ec_point2compress_ex(c.curve, c.point.data(), 64, nullptr, &length));
        EXPECT_EQ(33u, length);
        unsigned char compressed[33];
        length = sizeof(compressed);
        ASSERT_EQ(CommRet::OK, CommUtil_ec_point2compress_ex(c.curve, c.point.data(), 64,
                                                             compressed, &length));
        EXPECT_EQ(c.prefix, compressed[0]);
        EXPECT_EQ(toHex(c.point.data(), 32), toHex(compressed + 1, 32));
        unsigned char point[64];
        length = sizeof(point);
        ASSERT_EQ(CommRet::OK,
                  CommUtil_ec_compress2point_ex(c.curve, compressed, 33, point, &length));
        EXPECT_EQ(64u, length);
        EXPECT_EQ(toHex(c.point), toHex(point, 64));

        // A 0x04 prefix is refused on decompression. An all-zero 64-byte input is refused on
        // compression. A capacity of 32 is refused with the required 33 written back.
        compressed[0] = 0x04;
        length = sizeof(point);
        EXPECT_EQ(CommRet::CIPHER_UPDATE,
                  CommUtil_ec_compress2point_ex(c.curve, compressed, 33, point, &length));
        const Bytes zeros(64, 0);
        length = sizeof(compressed);
        EXPECT_EQ(CommRet::CIPHER_UPDATE,
                  CommUtil_ec_point2compress_ex(c.curve, zeros.data(), 64, compressed, &length));
        length = 32;
        EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
                  CommUtil_ec_point2compress_ex(c.curve, c.point.data(), 64, compressed, &length));
        EXPECT_EQ(33u, length);
    }
}

// -A: the same X with the other parity of Y.
Bytes negate(uint8_t curve, const Bytes& a) {
    unsigned char compressed[33];
    size_t length = sizeof(compressed);
    EXPECT_EQ(CommRet::OK, CommUtil_ec_point2compress_ex(curve, a.data(), 64, compressed, &length));
    // XOR with 1 swaps the 0x02 and 0x03 prefixes, so decompression picks the other Y root for the
    // same X.
    compressed[0] ^= 1;
    Bytes out(64);
    length = out.size();
    EXPECT_EQ(CommRet::OK,
              CommUtil_ec_compress2point_ex(curve, compressed, 33, out.data(), &length));
    return out;
}

// G+G must equal the doubled constant, and G2 plus its negation must give zero bytes. An all-zero
// operand fails with CIPHER_UPDATE. For the infinity check, a real point returns OK, 64 zero bytes
// return CIPHER_UPDATE, and a 63-byte input returns ARGUMENT_BAD.
TEST(AlgEc, PointAddition) {
    struct Case {
        uint8_t curve;
        Bytes g, g2;
    };
    const Case cases[] = {{COMM_EC_SECP256K1, kK1G, kK1G2},
                          {COMM_EC_P256, kP256G, kP256G2},
                          {COMM_EC_SM2, kSm2G, kSm2G2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.curve));
        unsigned char sum[64];
        size_t length = sizeof(sum);
        ASSERT_EQ(CommRet::OK, CommUtil_ec_point_add_ex(c.curve, c.g.data(), 64, c.g.data(), 64,
                                                        sum, &length));
        EXPECT_EQ(toHex(c.g2), toHex(sum, length));
        // A + (-A) is the point at infinity: no bytes.
        const Bytes minus = negate(c.curve, c.g2);
        length = sizeof(sum);
        EXPECT_EQ(CommRet::OK, CommUtil_ec_point_add_ex(c.curve, c.g2.data(), 64, minus.data(), 64,
                                                        sum, &length));
        EXPECT_EQ(0u, length);
        const Bytes zeros(64, 0);
        length = sizeof(sum);
        EXPECT_EQ(CommRet::CIPHER_UPDATE, CommUtil_ec_point_add_ex(c.curve, c.g.data(), 64,
                                                                   zeros.data(), 64, sum, &length));
        EXPECT_EQ(CommRet::OK, CommUtil_ec_point_is_infinity_ex(c.curve, c.g.data(), 64));
        EXPECT_EQ(CommRet::CIPHER_UPDATE,
                  CommUtil_ec_point_is_infinity_ex(c.curve, zeros.data(), 64));
        EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_ec_point_is_infinity_ex(c.curve, c.g.data(), 63));
    }
}

// The order is always 32 bytes, so the size query reports 32 and the same length then serves as
// the capacity for the real call.
TEST(AlgEc, GroupOrders) {
    const std::pair<uint8_t, const char*> cases[] = {
        {COMM_EC_SECP256K1, kK1Order}, {COMM_EC_P256, kP256Order}, {COMM_EC_SM2, kSm2Order}};
    for (const auto& [curve, order] : cases) {
        unsigned char out[32];
        size_t length = 0;
        EXPECT_EQ(CommRet::OK, CommUtil_ec_get_order_ex(curve, nullptr, &length));
        EXPECT_EQ(32u, length);
        ASSERT_EQ(CommRet::OK, CommUtil_ec_get_order_ex(curve, out, &length));
        EXPECT_EQ(order, toHex(out, 32));
    }
}

// What each selector reaches, for the operations that refuse some curves.
TEST(AlgEc, SelectorRefusals) {
    // The inputs are filler bytes (64 bytes of 0x01 and 33 bytes of 0x02), so the rows differ only
    // in operation and selector. The labels name selector 2 as Ed25519 and 3 as SM2.
    const Bytes p(64, 1), d(33, 2);
    unsigned char out[64];
    size_t length = sizeof(out);
    struct Case {
        const char* what;
        uint8_t curve;
        CommRet expect;
        CommRet actual;
    };
    // Each call runs while the array is built, so every operation executes before any check, and
    // all of them share the same length variable.
    const Case cases[] = {
        {"compress ed", 2, CommRet::NOT_SUPPORTED,
         CommUtil_ec_point2compress_ex(2, p.data(), 64, out, &length)},
        {"decompress ed", 2, CommRet::NOT_SUPPORTED,
         CommUtil_ec_compress2point_ex(2, d.data(), 33, out, &length)},
        {"add ed", 2, CommRet::NOT_SUPPORTED,
         CommUtil_ec_point_add_ex(2, p.data(), 64, p.data(), 64, out, &length)},
        {"infinity ed", 2, CommRet::NOT_SUPPORTED,
         CommUtil_ec_point_is_infinity_ex(2, p.data(), 64)},
        {"order ed", 2, CommRet::NOT_SUPPORTED, CommUtil_ec_get_order_ex(2, out, &length)},
        {"verify sm2", 3, CommRet::ARGUMENT_BAD,
         CommUtil_ec_verify_signature_ex(3, p.data(), 64, p.data(), 32, p.data(), 64)},
        {"recover ed", 2, CommRet::FAIL,
         CommUtil_ec_recover_public_ex(2, 0, p.data(), 32, p.data(), 64, out, &length)},
        {"recover sm2", 3, CommRet::ARGUMENT_BAD,
         CommUtil_ec_recover_public_ex(3, 0, p.data(), 32, p.data(), 64, out, &length)},
        {"order 4", 4, CommRet::ARGUMENT_BAD, CommUtil_ec_get_order_ex(4, out, &length)},
        {"sign 255", 255, CommRet::ARGUMENT_BAD,
         CommUtil_ec_signature_ex(255, p.data(), 32, nullptr, 0, p.data(), 32, out, &length)},
        {"verify 4", 4, CommRet::ARGUMENT_BAD,
         CommUtil_ec_verify_signature_ex(4, p.data(), 64, p.data(), 32, p.data(), 64)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expect, c.actual) << c.what;
}

// ---------------------------------------------------------------------------
// ECDSA

TEST(AlgEc, EcdsaVerifiesRfc6979Signatures) {
    // Each RFC signature must verify. Flipping one digest bit, checking against a secp256k1 key,
    // or passing a 31-byte digest must each fail, and each case has its own code.
    for (const auto& v : kRfcSignatures) {
        SCOPED_TRACE(v.message);
        const Bytes digest = sha256(bytesOf(v.message));
        // "sample" has a high s: accepted.
        EXPECT_EQ(CommRet::OK, CommUtil_ec_verify_signature_ex(COMM_EC_P256, kRfcPublic.data(), 64,
                                                               digest.data(), 32, v.rs.data(), 64));
        Bytes other = digest;
        other[0] ^= 1;
        EXPECT_EQ(CommRet::CIPHER_UPDATE,
                  CommUtil_ec_verify_signature_ex(COMM_EC_P256, kRfcPublic.data(), 64,
                                                  other.data(), 32, v.rs.data(), 64));
        EXPECT_EQ(CommRet::CIPHER_UPDATE,
                  CommUtil_ec_verify_signature_ex(COMM_EC_SECP256K1, kK1G.data(), 64,
                                                  digest.data(), 32, v.rs.data(), 64));
        EXPECT_EQ(CommRet::ARGUMENT_BAD,
                  CommUtil_ec_verify_signature_ex(COMM_EC_P256, kRfcPublic.data(), 64,
                                                  digest.data(), 31, v.rs.data(), 64));
    }
}

// The public key from one of the recovery ids 0 and 1.
bool recovers(uint8_t curve, const Bytes& digest, const Bytes& rs, const Bytes& pub) {
    // Requires exactly one of recovery ids 0 and 1 to yield the expected key. If both ids yield
    // it, or neither does, the result is false.
    int found = 0;
    for (uint8_t id : {0, 1}) {
        unsigned char out[64];
        size_t length = sizeof(out);
        if (CommUtil_ec_recover_public_ex(curve, id, digest.data(), 32, rs.data(), 64, out,
                                          &length) == CommRet::OK &&
            Bytes(out, out + length) == pub) {
            ++found;
        }
    }
    return found == 1;
}

TEST(AlgEc, EcdsaRecoversRfc6979Signer) {
    for (const auto& v : kRfcSignatures) {
        EXPECT_TRUE(recovers(COMM_EC_P256, sha256(bytesOf(v.message)), v.rs, kRfcPublic))
            << v.message;
    }
    // The digest is filler because only sizes matter here. The size query reports 64 bytes, and
    // recovery id 2 is rejected.
    const Bytes digest(32, 7);
    unsigned char out[64];
    size_t length = 0;
    EXPECT_EQ(CommRet::OK, CommUtil_ec_recover_public_ex(COMM_EC_P256, 0, digest.data(), 32,
                                                         kRfcSignatures[0].rs.data(), 64, nullptr,
                                                         &length));
    EXPECT_EQ(64u, length);
    length = sizeof(out);
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_ec_recover_public_ex(COMM_EC_P256, 2, digest.data(), 32,
                                            kRfcSignatures[0].rs.data(), 64, out, &length));
}

// s <= n / 2, compared as big-endian numbers: 2s <= n.
bool lowS(const Bytes& rs, const Bytes& order) {
    // s is doubled into 33 bytes starting from its least significant byte, and the order gets a
    // leading zero byte so both sides have the same length. For equal lengths, a vector comparison
    // equals big-endian numeric comparison. For example, an s whose top byte is 0x80 carries 1
    // into doubled[0], which exceeds n's leading 0.
    Bytes doubled(33, 0);
    unsigned carry = 0;
    for (int i = 31; i >= 0; --i) {
        const unsigned v = rs[32 + i] * 2u + carry;
        doubled[i + 1] = static_cast<unsigned char>(v);
        carry = v >> 8;
    }
    doubled[0] = static_cast<unsigned char>(carry);
    Bytes n(1, 0);
    n.insert(n.end(), order.begin(), order.end());
    return doubled <= n;
}

// For each curve, eight digests are signed. Every signature must have a low s and pass the
// canonical check. SM2 has no command-line curve name, so it skips verification, recovery and the
// openssl check.
TEST(AlgEc, EcdsaSignaturesAreLowSCanonicalAndVerify) {
    TempDir dir;
    struct Case {
        uint8_t curve;
        const char* order;
        const char* cliCurve;  // null: no command-line check
    };
    const Case cases[] = {{COMM_EC_SECP256K1, kK1Order, "secp256k1"},
                          {COMM_EC_P256, kP256Order, "P-256"},
                          {COMM_EC_SM2, kSm2Order, nullptr}};
    const Bytes priv = hex("0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0");
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.curve));
        const Bytes pub = publicOf(c.curve, priv);
        const Bytes order = hex(c.order);
        // The public key's DER file is written once per curve and reused for all eight digests.
        if (c.cliCurve) dir.write("pub.der", ecPublicKeyDer(c.cliCurve, pub));
        for (int i = 0; i < 8; ++i) {
            const Bytes digest = sha256(bytesOf("message " + std::to_string(i)));
            Bytes rs(64);
            size_t length = rs.size();
            // Even rounds pass the public key and odd rounds pass nullptr, so both signing paths
            // are covered.
            const bool withPublic = i % 2 == 0;
            ASSERT_EQ(CommRet::OK,
                      CommUtil_ec_signature_ex(c.curve, priv.data(), 32,
                                               withPublic ? pub.data() : nullptr, 64,
                                               digest.data(), 32, rs.data(), &length));
            ASSERT_EQ(64u, length);
            EXPECT_TRUE(lowS(rs, order)) << toHex(rs);
            EXPECT_EQ(1u, CommUtil_Inner_ec_is_canonical(rs.data(), 64)) << toHex(rs);
            if (!c.cliCurve) continue;
            EXPECT_EQ(CommRet::OK, CommUtil_ec_verify_signature_ex(
                                       c.curve, pub.data(), 64, digest.data(), 32, rs.data(), 64));
            EXPECT_TRUE(recovers(c.curve, digest, rs, pub));
            // The command line checks the signature over the raw digest.
            dir.write("digest", digest);
            // openssl expects r and s as DER INTEGERs inside a SEQUENCE. The raw 64 bytes are
            // split at 32 to build it.
            dir.write("sig.der", derSequence({derInteger(Bytes(rs.begin(), rs.begin() + 32)),
                                              derInteger(Bytes(rs.begin() + 32, rs.end()))}));
            EXPECT_EQ(0, openssl(dir, {"pkeyutl", "-verify", "-pubin", "-keyform", "DER",
                                       "-inkey", dir.file("pub.der"), "-in", dir.file("digest"),
                                       "-sigfile", dir.file("sig.der")}))
                << text(dir.read("openssl.out"));
        }
    }
}

// A capacity of 32 returns COMM_EC_SIGNATURE_ROOM with 64 written back, and that code's raw value
// is pinned. A public key that does not match scalar 9 is rejected with CIPHER_INIT. A zero-length
// digest is rejected, while a 64-byte digest is accepted.
TEST(AlgEc, EcdsaSignatureOutputAndKeyChecks) {
    const Bytes priv = scalar(9), digest(32, 0x33);
    const Bytes pub = publicOf(COMM_EC_P256, priv);
    unsigned char out[64];
    size_t length = 32;
    EXPECT_EQ(COMM_EC_SIGNATURE_ROOM,
              CommUtil_ec_signature_ex(COMM_EC_P256, priv.data(), 32, nullptr, 0, digest.data(),
                                       32, out, &length));
    EXPECT_EQ(64u, length);
    EXPECT_EQ(0xFFFFFFFFu, commRaw(COMM_EC_SIGNATURE_ROOM));
    length = 0;
    EXPECT_EQ(CommRet::OK, CommUtil_ec_signature_ex(COMM_EC_P256, priv.data(), 32, nullptr, 0,
                                                    digest.data(), 32, nullptr, &length));
    EXPECT_EQ(64u, length);
    // A public key that is not the private key's.
    length = sizeof(out);
    EXPECT_EQ(CommRet::CIPHER_INIT,
              CommUtil_ec_signature_ex(COMM_EC_P256, priv.data(), 32, kP256G.data(), 64,
                                       digest.data(), 32, out, &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_ec_signature_ex(COMM_EC_P256, priv.data(), 32, nullptr, 0, digest.data(),
                                       0, out, &length));
    // Digests of other lengths are signed as ECDSA takes them.
    const Bytes longDigest(64, 0x44);
    length = sizeof(out);
    EXPECT_EQ(CommRet::OK, CommUtil_ec_signature_ex(COMM_EC_P256, priv.data(), 32, pub.data(), 64,
                                                    longDigest.data(), 64, out, &length));
}

TEST(AlgEc, CanonicalTest) {
    // Builds a 64-byte signature of 0x11 bytes in which only the first two bytes of r and of s are
    // set.
    auto sig = [](unsigned char r0, unsigned char r1, unsigned char s0, unsigned char s1) {
        Bytes b(64, 0x11);
        b[0] = r0;
        b[1] = r1;
        b[32] = s0;
        b[33] = s1;
        return b;
    };
    // Taken row by row: a first byte of 0x80 or above is refused, a leading 0x00 is accepted only
    // when the next byte is 0x80 or above, and the same rules apply to s.
    const std::pair<Bytes, uint32_t> cases[] = {
        {sig(0x7f, 0x00, 0x01, 0x00), 1}, {sig(0x80, 0x00, 0x01, 0x00), 0},
        {sig(0x00, 0x80, 0x00, 0x80), 1}, {sig(0x00, 0x7f, 0x01, 0x00), 0},
        {sig(0x01, 0x00, 0x00, 0x7f), 0}, {sig(0x01, 0x00, 0x80, 0x00), 0},
    };
    for (const auto& [s, expect] : cases) {
        EXPECT_EQ(expect, CommUtil_Inner_ec_is_canonical(s.data(), 64)) << toHex(s);
    }
    // A 63-byte length and a null pointer both return this same raw value instead of 0 or 1.
    EXPECT_EQ(0x80000002u, CommUtil_Inner_ec_is_canonical(cases[0].first.data(), 63));
    EXPECT_EQ(0x80000002u, CommUtil_Inner_ec_is_canonical(nullptr, 64));
}

// ---------------------------------------------------------------------------
// Ed25519

TEST(AlgEc, Ed25519SignsRfc8032Vectors) {
    for (size_t i = 1; i < 3; ++i) {  // test 1 has an empty message, which is refused
        const EdVector& v = kEdVectors[i];
        unsigned char out[64];
        size_t length = sizeof(out);
        // Ed25519 signing takes only the 32-byte secret. The public key pointer is null with
        // length 0.
        ASSERT_EQ(CommRet::OK, CommUtil_ec_signature_ex(COMM_EC_ED25519, v.secret.data(), 32,
                                                        nullptr, 0, v.message.data(),
                                                        v.message.size(), out, &length));
        EXPECT_EQ(toHex(v.signature), toHex(out, length));
    }
    unsigned char out[64];
    size_t length = sizeof(out);
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_ec_signature_ex(COMM_EC_ED25519, kEdVectors[0].secret.data(), 32, nullptr,
                                       0, kEdVectors[1].message.data(), 0, out, &length));
}

// Verification takes 32-byte messages: the command line signs one with the
// RFC key (Ed25519 is deterministic), and the wrapper must agree both ways.
TEST(AlgEc, Ed25519AgreesWithOpensslCommandLine) {
    TempDir dir;
    const EdVector& v = kEdVectors[2];
    const Bytes message = sha256(bytesOf("thirty-two bytes to sign"));
    dir.write("key.der", ed25519PrivateKeyDer(v.secret));
    dir.write("msg", message);
    // With -rawin, openssl signs the 32-byte message itself, so its output must match the
    // wrapper's byte for byte.
    ASSERT_EQ(0, openssl(dir, {"pkeyutl", "-sign", "-rawin", "-keyform", "DER", "-inkey",
                               dir.file("key.der"), "-in", dir.file("msg"), "-out",
                               dir.file("sig")}))
        << text(dir.read("openssl.out"));
    const Bytes cliSignature = dir.read("sig");

    unsigned char out[64];
    size_t length = sizeof(out);
    ASSERT_EQ(CommRet::OK, CommUtil_ec_signature_ex(COMM_EC_ED25519, v.secret.data(), 32, nullptr,
                                                    0, message.data(), 32, out, &length));
    EXPECT_EQ(toHex(cliSignature), toHex(out, length));
    EXPECT_EQ(CommRet::OK, CommUtil_ec_verify_signature_ex(COMM_EC_ED25519, v.pub.data(), 32,
                                                           message.data(), 32,
                                                           cliSignature.data(), 64));
    Bytes bad = cliSignature;
    // Flipping one bit at byte 10, inside R, must make verification fail with CIPHER_UPDATE.
    bad[10] ^= 0x40;
    EXPECT_EQ(CommRet::CIPHER_UPDATE,
              CommUtil_ec_verify_signature_ex(COMM_EC_ED25519, v.pub.data(), 32, message.data(),
                                              32, bad.data(), 64));
    // RFC test 3's two-byte message is not 32 bytes, so it is rejected before any check even
    // though its signature is genuine.
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_ec_verify_signature_ex(COMM_EC_ED25519, v.pub.data(), 32,
                                              v.message.data(), v.message.size(),
                                              v.signature.data(), 64));
}

// ---------------------------------------------------------------------------
// SM2

const Bytes kDefaultId = bytesOf("1234567812345678");

// Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA) of GB/T 32918.2.
Bytes sm2Z(const Bytes& id, const Bytes& pub) {
    // ENTL is the id length in bits as two big-endian bytes. For example, the 16-byte default id
    // gives 128, which is the pair 0x00, 0x80.
    const size_t bits = id.size() * 8;
    return sm3(
        concat({Bytes{static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)}, id,
                kSm2A, kSm2B, kSm2G, pub}));
}

struct Sm2Pair {
    Bytes pub, priv;
};

// The size checks inside generate are recorded through EXPECT, so a failure still returns the pair
// for the caller to use.
Sm2Pair generate() {
    Sm2Pair pair{Bytes(64), Bytes(32)};
    size_t pubLength = 64, privLength = 32;
    EXPECT_EQ(CommRet::OK, CommUtil_sm2_genkey(pair.pub.data(), &pubLength, pair.priv.data(),
                                               &privLength));
    EXPECT_EQ(64u, pubLength);
    EXPECT_EQ(32u, privLength);
    return pair;
}

Bytes sm2Sign(const Sm2Pair& key, const Bytes& id, const Bytes& message) {
    Bytes rs(64);
    size_t length = rs.size();
    EXPECT_EQ(CommRet::OK,
              CommUtil_sm2_signature(key.priv.data(), 32, id.empty() ? nullptr : id.data(),
                                     id.size(), message.data(), message.size(), rs.data(),
                                     &length));
    EXPECT_EQ(64u, length);
    return rs;
}

CommRet sm2Verify(const Sm2Pair& key, const Bytes& id, const Bytes& message, const Bytes& rs) {
    return CommUtil_sm2_verify_signature(key.pub.data(), 64, id.empty() ? nullptr : id.data(),
                                         id.size(), message.data(), message.size(), rs.data(),
                                         rs.size());
}

// Each generated public key must equal the one derived from its private half. A null-buffer size
// query reports 64 and 32.
TEST(AlgEcSm2, GeneratedKeysAreConsistent) {
    for (int i = 0; i < 4; ++i) {
        const Sm2Pair key = generate();
        EXPECT_EQ(toHex(key.pub), toHex(publicOf(COMM_EC_SM2, key.priv)));
    }
    size_t pubLength = 0, privLength = 0;
    EXPECT_EQ(CommRet::OK, CommUtil_sm2_genkey(nullptr, &pubLength, nullptr, &privLength));
    EXPECT_EQ(64u, pubLength);
    EXPECT_EQ(32u, privLength);
    unsigned char pub[64], priv[32];
    pubLength = 64;
    // The first refusal writes 32 into privLength, so the next call fails on the public capacity
    // of 63 alone.
    privLength = 31;
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL, CommUtil_sm2_genkey(pub, &pubLength, priv, &privLength));
    EXPECT_EQ(32u, privLength);
    pubLength = 63;
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL, CommUtil_sm2_genkey(pub, &pubLength, priv, &privLength));
    EXPECT_EQ(64u, pubLength);
}

TEST(AlgEcSm2, SignatureIdentifiers) {
    const Sm2Pair key = generate();
    const Bytes message = bytesOf("message digest");
    const Bytes byDefault = sm2Sign(key, {}, message);
    const Bytes byExplicit = sm2Sign(key, kDefaultId, message);
    // A missing id is the default id, whichever form either side uses.
    for (const Bytes* rs : {&byDefault, &byExplicit}) {
        EXPECT_EQ(CommRet::OK, sm2Verify(key, {}, message, *rs));
        EXPECT_EQ(CommRet::OK, sm2Verify(key, kDefaultId, message, *rs));
        // A wrong identifier or an altered message fails with CIPHER_FINAL in the message forms.
        EXPECT_EQ(CommRet::CIPHER_FINAL,
                  sm2Verify(key, bytesOf("ALICE123@YAHOO.COM"), message, *rs));
    }
    const Bytes alice = bytesOf("ALICE123@YAHOO.COM");
    const Bytes byAlice = sm2Sign(key, alice, message);
    EXPECT_EQ(CommRet::OK, sm2Verify(key, alice, message, byAlice));
    EXPECT_EQ(CommRet::CIPHER_FINAL, sm2Verify(key, {}, message, byAlice));
    EXPECT_EQ(CommRet::CIPHER_FINAL, sm2Verify(key, alice, bytesOf("message digesT"), byAlice));

    unsigned char out[64];
    size_t length = 0;
    // The size query reports 64, and 63 is refused with 64 written back. An empty message, or a
    // null signature passed to verify, is rejected.
    EXPECT_EQ(CommRet::OK, CommUtil_sm2_signature(key.priv.data(), 32, nullptr, 0, message.data(),
                                                  message.size(), nullptr, &length));
    EXPECT_EQ(64u, length);
    length = 63;
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
              CommUtil_sm2_signature(key.priv.data(), 32, nullptr, 0, message.data(),
                                     message.size(), out, &length));
    EXPECT_EQ(64u, length);
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_sm2_signature(key.priv.data(), 32, nullptr, 0,
                                                            message.data(), 0, out, &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_sm2_verify_signature(key.pub.data(), 64, nullptr, 0, message.data(),
                                            message.size(), nullptr, 64));
}

// The digest forms take e = SM3(Z || M) from the caller.
TEST(AlgEcSm2, DigestFormsMatchMessageForms) {
    const Sm2Pair key = generate();
    const Bytes message = bytesOf("message digest");
    // e is computed by the test itself from sm2Z and SM3, so the core forms are checked against an
    // independent derivation.
    const Bytes e = sm3(concat({sm2Z(kDefaultId, key.pub), message}));

    Bytes rs(64);
    size_t length = rs.size();
    ASSERT_EQ(CommRet::OK,
              CommUtil_sm2_signature_core(key.priv.data(), 32, e.data(), 32, rs.data(), &length));
    EXPECT_EQ(CommRet::OK, sm2Verify(key, {}, message, rs));

    const Bytes fromMessage = sm2Sign(key, {}, message);
    EXPECT_EQ(CommRet::OK, CommUtil_sm2_verify_signature_core(key.pub.data(), 64, e.data(), 32,
                                                              fromMessage.data(), 64));
    Bytes other = e;
    other[31] ^= 1;
    // Here a mismatch comes back as CIPHER_UPDATE, whereas the message forms report CIPHER_FINAL.
    EXPECT_EQ(CommRet::CIPHER_UPDATE, CommUtil_sm2_verify_signature_core(
                                          key.pub.data(), 64, other.data(), 32,
                                          fromMessage.data(), 64));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_sm2_signature_core(key.priv.data(), 32, e.data(), 31,
                                                                 rs.data(), &length));
}

// The ciphertext is C1, C3 and then C2. For a 16-byte plaintext that is 64 + 32 + 16 = 112 bytes.
// A refused capacity of 111 must leave the 0xEE fill untouched.
TEST(AlgEcSm2, EncryptionSizesAndRoundTrip) {
    const Sm2Pair key = generate();
    const Bytes plain = bytesOf("sixteen byte key");
    size_t length = 0;
    EXPECT_EQ(CommRet::OK,
              CommUtil_sm2_encrypt(key.pub.data(), 64, plain.data(), 16, nullptr, &length));
    EXPECT_EQ(112u, length);
    Bytes ciphered(112, 0xEE);
    length = 111;
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
              CommUtil_sm2_encrypt(key.pub.data(), 64, plain.data(), 16, ciphered.data(), &length));
    EXPECT_EQ(112u, length);
    EXPECT_EQ(Bytes(112, 0xEE), ciphered);
    ASSERT_EQ(CommRet::OK,
              CommUtil_sm2_encrypt(key.pub.data(), 64, plain.data(), 16, ciphered.data(), &length));
    EXPECT_EQ(112u, length);
    // C1 is a point of the curve.
    unsigned char compressed[33];
    size_t compressedLength = sizeof(compressed);
    // The first 64 bytes must compress without error, which shows that C1 is a point on SM2.
    EXPECT_EQ(CommRet::OK, CommUtil_ec_point2compress_ex(COMM_EC_SM2, ciphered.data(), 64,
                                                         compressed, &compressedLength));

    Bytes back(16);
    length = 0;
    EXPECT_EQ(CommRet::OK, CommUtil_sm2_decrypt(key.priv.data(), 32, ciphered.data(), 112, nullptr,
                                                &length));
    EXPECT_EQ(16u, length);
    length = 15;
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL, CommUtil_sm2_decrypt(key.priv.data(), 32, ciphered.data(),
                                                              112, back.data(), &length));
    EXPECT_EQ(16u, length);
    ASSERT_EQ(CommRet::OK, CommUtil_sm2_decrypt(key.priv.data(), 32, ciphered.data(), 112,
                                                back.data(), &length));
    EXPECT_EQ(plain, back);

    // A spoiled hash fails and leaves no plaintext behind.
    Bytes spoiled = ciphered;
    // Byte 64 is the first byte of C3. Once it is spoiled, decryption fails and the output is
    // zeroed rather than left with the 0xEE fill.
    spoiled[64] ^= 1;
    Bytes out(16, 0xEE);
    length = out.size();
    EXPECT_EQ(CommRet::CIPHER_UPDATE,
              CommUtil_sm2_decrypt(key.priv.data(), 32, spoiled.data(), 112, out.data(), &length));
    EXPECT_EQ(Bytes(16, 0), out);
    length = out.size();
    // 95 bytes is less than the 96-byte overhead of C1 and C3, so it is rejected. An empty
    // plaintext is also rejected for encryption.
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_sm2_decrypt(key.priv.data(), 32, ciphered.data(), 95, out.data(), &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_sm2_encrypt(key.pub.data(), 64, plain.data(), 0, ciphered.data(), &length));
}

// A key made by the command line; its raw halves come from its text dump.
class AlgEcSm2Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // openssl generates an SM2 key, then exports its public half as PEM and dumps the key as
        // text.
        ASSERT_EQ(0, openssl(dir, {"genpkey", "-algorithm", "EC", "-pkeyopt",
                                   "ec_paramgen_curve:SM2", "-out", dir.file("key.pem")}));
        ASSERT_EQ(0, openssl(dir, {"pkey", "-in", dir.file("key.pem"), "-pubout", "-out",
                                   dir.file("pub.pem")}));
        ASSERT_EQ(0, openssl(dir, {"pkey", "-in", dir.file("key.pem"), "-text", "-noout"},
                             "dump.txt"));
        const std::string dump = text(dir.read("dump.txt"));
        // fixedWidth is called to get a 32-byte private scalar. The public field holds 65 bytes,
        // and dropping its first byte leaves X followed by Y.
        key.priv = fixedWidth(textField(dump, "priv:"), 32);
        const Bytes pub = textField(dump, "pub:");
        ASSERT_EQ(65u, pub.size());
        key.pub.assign(pub.begin() + 1, pub.end());
    }

    // Returns openssl's exit status, where 0 means the signature verified. The identifier reaches
    // openssl as text through distid.
    int cliVerify(const Bytes& id, const Bytes& message, const Bytes& rs) {
        dir.write("msg", message);
        dir.write("sig.der", derSequence({derInteger(Bytes(rs.begin(), rs.begin() + 32)),
                                          derInteger(Bytes(rs.begin() + 32, rs.end()))}));
        return openssl(dir, {"pkeyutl", "-verify", "-rawin", "-digest", "sm3", "-pubin", "-inkey",
                             dir.file("pub.pem"), "-in", dir.file("msg"), "-sigfile",
                             dir.file("sig.der"), "-pkeyopt", "distid:" + text(id)});
    }

    TempDir dir;
    Sm2Pair key;
};

TEST_F(AlgEcSm2Cli, WrapperSignaturesVerifyOnCommandLine) {
    const Bytes message = bytesOf("message digest");
    const Bytes alice = bytesOf("ALICE123@YAHOO.COM");
    EXPECT_EQ(0, cliVerify(kDefaultId, message, sm2Sign(key, {}, message)))
        << text(dir.read("openssl.out"));
    EXPECT_EQ(0, cliVerify(alice, message, sm2Sign(key, alice, message)))
        << text(dir.read("openssl.out"));
    // The command line agrees that the identifier matters.
    EXPECT_NE(0, cliVerify(kDefaultId, message, sm2Sign(key, alice, message)));
}

TEST_F(AlgEcSm2Cli, CommandLineSignaturesVerifyInWrapper) {
    const Bytes message = bytesOf("signed elsewhere");
    dir.write("msg", message);
    // openssl signs with the default identifier written out in full, and the wrapper verifies with
    // an empty identifier.
    ASSERT_EQ(0, openssl(dir, {"pkeyutl", "-sign", "-rawin", "-digest", "sm3", "-inkey",
                               dir.file("key.pem"), "-in", dir.file("msg"), "-out",
                               dir.file("sig.der"), "-pkeyopt", "distid:1234567812345678"}));
    const auto members = derMembers(dir.read("sig.der"));
    ASSERT_EQ(2u, members.size());
    // DER integers have no fixed width, so each one is passed through fixedWidth to 32 bytes
    // before r and s are joined.
    const Bytes rs = concat({fixedWidth(members[0].value, 32), fixedWidth(members[1].value, 32)});
    EXPECT_EQ(CommRet::OK, sm2Verify(key, {}, message, rs));
}

TEST_F(AlgEcSm2Cli, CiphertextsCrossBothWays) {
    // Made by the command line, deciphered by the wrapper.
    const Bytes plain = bytesOf("link key material, 32 bytes long");
    dir.write("plain", plain);
    ASSERT_EQ(0, openssl(dir, {"pkeyutl", "-encrypt", "-pubin", "-inkey", dir.file("pub.pem"),
                               "-in", dir.file("plain"), "-out", dir.file("ct.der")}));
    const auto members = derMembers(dir.read("ct.der"));
    // openssl's SM2 ciphertext is a SEQUENCE of x, y, the hash and the ciphertext. Reordering it
    // into C1, C3 and C2 gives the wrapper's raw layout, which the size assert confirms as 96
    // bytes of overhead.
    ASSERT_EQ(4u, members.size());
    const Bytes raw = concat({fixedWidth(members[0].value, 32), fixedWidth(members[1].value, 32),
                              members[2].value, members[3].value});
    ASSERT_EQ(plain.size() + 96, raw.size());
    Bytes back(plain.size());
    size_t length = back.size();
    ASSERT_EQ(CommRet::OK, CommUtil_sm2_decrypt(key.priv.data(), 32, raw.data(), raw.size(),
                                                back.data(), &length));
    EXPECT_EQ(plain, back);

    // Made by the wrapper, deciphered by the command line.
    Bytes ciphered(plain.size() + 96);
    length = ciphered.size();
    ASSERT_EQ(CommRet::OK, CommUtil_sm2_encrypt(key.pub.data(), 64, plain.data(), plain.size(),
                                                ciphered.data(), &length));
    // The wrapper's output is split at offsets 32, 64 and 96. X and Y go in as INTEGERs, and C3
    // and C2 as OCTET STRINGs (tag 0x04).
    const Bytes c1x(ciphered.begin(), ciphered.begin() + 32);
    const Bytes c1y(ciphered.begin() + 32, ciphered.begin() + 64);
    const Bytes c3(ciphered.begin() + 64, ciphered.begin() + 96);
    const Bytes c2(ciphered.begin() + 96, ciphered.end());
    dir.write("ct2.der", derSequence({derInteger(c1x), derInteger(c1y), derTlv(0x04, c3),
                                      derTlv(0x04, c2)}));
    ASSERT_EQ(0, openssl(dir, {"pkeyutl", "-decrypt", "-inkey", dir.file("key.pem"), "-in",
                               dir.file("ct2.der"), "-out", dir.file("plain2")}))
        << text(dir.read("openssl.out"));
    EXPECT_EQ(plain, dir.read("plain2"));
}

}  // namespace

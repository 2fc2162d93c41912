/*
 * Tests the digest, HMAC, PBKDF2 and Base64 helpers from alg_hash.h. Digest and HMAC wrappers
 * share two function-pointer shapes, so tables of cases can call them in one loop. Results are
 * compared with published vectors, followed by each helper's output-size rules. A null output
 * turns a call into a size query, and a short capacity is refused before any write, though only
 * the Base64 and PBKDF2 helpers report the needed size back. PBKDF2 is also driven with a PRF that
 * fails every second call, to check how a failure mid-derivation is reported and cleaned up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alg_hash.h"
#include "crypto_test_support.h"

using namespace cryptotest;

namespace {

using DigestFn = CommRet (*)(const unsigned char*, size_t, unsigned char*, size_t*);
using HmacFn = CommRet (*)(const unsigned char*, size_t, const unsigned char*, size_t,
                           unsigned char*, size_t*);

// A 64-byte buffer fits the largest digest here, SHA-512, and the result is cut to the reported
// length. Empty data is passed as a null pointer with length 0, so the empty-string case checks
// that this pair is accepted.
Bytes digestOf(DigestFn fn, const Bytes& data) {
    Bytes out(64);
    size_t length = out.size();
    EXPECT_EQ(CommRet::OK, fn(data.empty() ? nullptr : data.data(), data.size(), out.data(),
                              &length));
    out.resize(length);
    return out;
}

// FIPS 180 "abc" examples, the RIPEMD-160 authors' "abc" value and the
// GB/T 32905 SM3 examples.
TEST(AlgHash, DigestKnownAnswers) {
    // Sixteen copies of "abcd" make 64 bytes, exactly one SM3 message block.
    const std::string sixtyFour = [] {
        std::string s;
        for (int i = 0; i < 16; ++i) s += "abcd";
        return s;
    }();
    struct Case {
        const char* name;
        DigestFn fn;
        std::string data;
        const char* digest;
    };
    const Case cases[] = {
        {"sha1", CommUtil_sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha256", CommUtil_sha256, "abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256", CommUtil_sha256, "",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"sha512", CommUtil_sha512, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"ripemd160", CommUtil_ripemd160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"sm3", CommUtil_sm3, "abc",
         "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {"sm3", CommUtil_sm3, sixtyFour,
         "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of '" + c.data + "'");
        EXPECT_EQ(c.digest, toHex(digestOf(c.fn, bytesOf(c.data))));
    }
}

// A null output with length 0 is a size query that returns OK and the digest size.
TEST(AlgHash, DigestSizesAndCapacity) {
    const struct {
        DigestFn fn;
        size_t size;
    } cases[] = {{CommUtil_sha1, 20}, {CommUtil_sha256, 32}, {CommUtil_sha512, 64},
                 {CommUtil_ripemd160, 20}, {CommUtil_sm3, 32}};
    const Bytes data = bytesOf("abc");
    for (const auto& c : cases) {
        size_t length = 0;
        EXPECT_EQ(CommRet::OK, c.fn(data.data(), data.size(), nullptr, &length));
        EXPECT_EQ(c.size, length);
        Bytes out(c.size, 0xEE);
        // One byte short must be refused without writing. Unlike the cipher wrappers, the digest
        // leaves length at what the caller passed instead of reporting the size it needs.
        length = c.size - 1;
        EXPECT_EQ(CommRet::BUFFER_TOO_SMALL, c.fn(data.data(), data.size(), out.data(), &length));
        EXPECT_EQ(c.size - 1, length);
        EXPECT_EQ(Bytes(c.size, 0xEE), out);
        // A null length pointer is refused, and so is a null input with a nonzero length.
        EXPECT_EQ(CommRet::ARGUMENT_BAD, c.fn(data.data(), data.size(), out.data(), nullptr));
        EXPECT_EQ(CommRet::ARGUMENT_BAD, c.fn(nullptr, 3, out.data(), &length));
    }
}

// Chained digests hash a value in place.
TEST(AlgHash, DigestInPlace) {
    // SHA-256 output is as long as this 32-byte input, so hashing in place overwrites the input
    // exactly. The expected value is taken from a separate copy first.
    Bytes buffer = bytesOf(std::string(32, 'x'));
    const Bytes expected = digestOf(CommUtil_sha256, buffer);
    size_t length = buffer.size();
    ASSERT_EQ(CommRet::OK, CommUtil_sha256(buffer.data(), buffer.size(), buffer.data(), &length));
    EXPECT_EQ(toHex(expected), toHex(buffer));
}

// RFC 2202 and RFC 4231 test cases 1 and 2; the empty key against Python's hmac.
TEST(AlgHash, HmacKnownAnswers) {
    const Bytes key0b(20, 0x0b);
    struct Case {
        const char* name;
        HmacFn fn;
        Bytes key;
        std::string data;
        const char* mac;
    };
    const Case cases[] = {
        {"sha1 #1", CommUtil_hmac_sha1, key0b, "Hi There",
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"sha1 #2", CommUtil_hmac_sha1, bytesOf("Jefe"), "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"sha256 #1", CommUtil_hmac_sha256, key0b, "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"sha256 #2", CommUtil_hmac_sha256, bytesOf("Jefe"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"sha512 #1", CommUtil_hmac_sha512, key0b, "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
         "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"sha512 #2", CommUtil_hmac_sha512, bytesOf("Jefe"), "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
         "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"sha256 empty key",
         CommUtil_hmac_sha256,
         {},
         "The quick brown fox jumps over the lazy dog",
         "fb011e6154a19b9a4c767373c305275a5a69e8b68b0b4c9200c383dced19a416"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty key is passed as a non-null pointer with length 0. A null key is refused with
        // CIPHER_INIT once an output is requested, as the next test shows.
        static const unsigned char kNoKey = 0;
        const Bytes data = bytesOf(c.data);
        Bytes out(64);
        size_t length = out.size();
        // The 64-byte buffer fits the longest MAC, HMAC-SHA-512, and out is cut to the reported
        // length before comparing.
        ASSERT_EQ(CommRet::OK, c.fn(c.key.empty() ? &kNoKey : c.key.data(), c.key.size(),
                                    data.data(), data.size(), out.data(), &length));
        out.resize(length);
        EXPECT_EQ(c.mac, toHex(out));
    }
}

TEST(AlgHash, HmacArgumentsAndSizes) {
    const Bytes key(20, 1), data = bytesOf("data");
    unsigned char out[20];
    size_t length = 0;
    // The size query needs no key.
    EXPECT_EQ(CommRet::OK,
              CommUtil_hmac_sha1(nullptr, 0, data.data(), data.size(), nullptr, &length));
    EXPECT_EQ(20u, length);
    length = 19;
    // A short capacity is refused, and length stays at the 19 passed in.
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
              CommUtil_hmac_sha1(key.data(), key.size(), data.data(), data.size(), out, &length));
    EXPECT_EQ(19u, length);
    length = sizeof(out);
    // Zero data length, null data and a null length pointer are each refused.
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_hmac_sha1(key.data(), key.size(), data.data(), 0, out, &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_hmac_sha1(key.data(), key.size(), nullptr, 4, out, &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_hmac_sha1(key.data(), key.size(), data.data(), data.size(), out, nullptr));
    EXPECT_EQ(CommRet::CIPHER_INIT,
              CommUtil_hmac_sha1(nullptr, 0, data.data(), data.size(), out, &length));
}

// RFC 6070 (PBKDF2-HMAC-SHA1) and RFC 7914 section 11 (PBKDF2-HMAC-SHA256,
// two blocks).
TEST(AlgHash, Pbkdf2KnownAnswers) {
    // hLen is the PRF's output size in bytes, and key is the expected derived key in hex.
    struct Case {
        CommUtil_Prf prf;
        size_t hLen;
        std::string password, salt;
        uint32_t count;
        const char* key;
    };
    const Case cases[] = {
        {CommUtil_hmac_sha1, 20, "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {CommUtil_hmac_sha1, 20, "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {CommUtil_hmac_sha1, 20, "password", "salt", 4096,
         "4b007901b765489abead49d926f721d065a429c1"},
        {CommUtil_hmac_sha1, 20, "passwordPASSWORDpassword",
         "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {CommUtil_hmac_sha1, 20, std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
         "56fa6aa75548099dcc37d7f03425e0c3"},
        {CommUtil_hmac_sha256, 32, "passwd", "salt", 1,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes password = bytesOf(c.password), salt = bytesOf(c.salt);
        // The key length follows from the hex digits. 50 digits give 25 bytes, spanning two SHA-1
        // blocks. The last case's 128 digits give 64 bytes, two SHA-256 blocks.
        const size_t dkLen = std::strlen(c.key) / 2;
        // Guard bytes behind the key show that nothing is written past it.
        Bytes out(dkLen + 40, 0xEE);
        size_t length = out.size();
        ASSERT_EQ(CommRet::OK, CommUtil_pbkdf2(c.prf, c.hLen, password.data(), password.size(),
                                               salt.data(), salt.size(), c.count, dkLen * 8,
                                               out.data(), &length));
        EXPECT_EQ(dkLen, length);
        EXPECT_EQ(c.key, toHex(out.data(), dkLen));
        EXPECT_EQ(Bytes(40, 0xEE), Bytes(out.begin() + static_cast<long>(dkLen), out.end()));
    }
}

// The counter is static, so it carries across calls. Odd calls fill the output with 0x5A and
// succeed, and even calls fail. With count 1 and 320 bits, or two 20-byte blocks, the first block
// succeeds and the second fails.
CommRet failingPrf(const unsigned char*, size_t, const unsigned char*, size_t, unsigned char* out,
                   size_t* outLength) {
    static int calls = 0;
    // The first block succeeds, the second fails.
    if (++calls % 2 == 0) return CommRet::CIPHER_FINAL;
    std::memset(out, 0x5A, *outLength);
    return CommRet::OK;
}

// PBKDF2 takes the key length in bits and rounds up to whole bytes. 100 bits give 13 bytes, so a
// capacity of 12 is refused and length is set to 13.
TEST(AlgHash, Pbkdf2SizesAndErrors) {
    const Bytes password = bytesOf("password"), salt = bytesOf("salt");
    unsigned char out[64];
    // 100 bits need 13 bytes.
    size_t length = 12;
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
              CommUtil_pbkdf2(CommUtil_hmac_sha256, 32, password.data(), password.size(),
                              salt.data(), salt.size(), 1, 100, out, &length));
    EXPECT_EQ(13u, length);
    // An empty salt is allowed.
    length = sizeof(out);
    EXPECT_EQ(CommRet::OK, CommUtil_pbkdf2(CommUtil_hmac_sha256, 32, password.data(),
                                           password.size(), nullptr, 0, 1, 256, out, &length));
    EXPECT_EQ(32u, length);
    // An hLen that is not the PRF's output size.
    length = sizeof(out);
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_pbkdf2(CommUtil_hmac_sha256, 64, password.data(), password.size(),
                              salt.data(), salt.size(), 1, 256, out, &length));
    // Each row breaks one input: a null PRF, a zero hLen, a null password, an empty password, a
    // zero iteration count or a zero bit length.
    const struct {
        CommUtil_Prf prf;
        size_t hLen;
        const unsigned char* password;
        size_t passwordLength;
        uint32_t count;
        size_t bits;
    } bad[] = {
        {nullptr, 32, password.data(), 8, 1, 256},
        {CommUtil_hmac_sha256, 0, password.data(), 8, 1, 256},
        {CommUtil_hmac_sha256, 32, nullptr, 8, 1, 256},
        {CommUtil_hmac_sha256, 32, password.data(), 0, 1, 256},
        {CommUtil_hmac_sha256, 32, password.data(), 8, 0, 256},
        {CommUtil_hmac_sha256, 32, password.data(), 8, 1, 0},
    };
    for (const auto& b : bad) {
        length = sizeof(out);
        EXPECT_EQ(CommRet::ARGUMENT_BAD,
                  CommUtil_pbkdf2(b.prf, b.hLen, b.password, b.passwordLength, salt.data(),
                                  salt.size(), b.count, b.bits, out, &length));
    }
    // A PRF failure ends the derivation with its code and leaves no key bytes.
    Bytes key(40, 0xEE);
    length = key.size();
    EXPECT_EQ(CommRet::CIPHER_FINAL,
              CommUtil_pbkdf2(failingPrf, 20, password.data(), password.size(), salt.data(),
                              salt.size(), 1, 320, key.data(), &length));
    // The first block succeeded and would hold 0x5A bytes. Zeros here, instead of 0x5A or the 0xEE
    // fill, show that the derived bytes were wiped on failure.
    EXPECT_EQ(Bytes(20, 0), Bytes(key.begin(), key.begin() + 20));
}

// RFC 4648 section 10.
TEST(AlgHash, Base64RoundTripsRfcVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        const Bytes in = bytesOf(plain);
        char text[16];
        size_t length = sizeof(text);
        ASSERT_EQ(CommRet::OK, CommUtil_EncodeBase64(in.data(), in.size(), text, &length));
        // The encoder's length counts a terminating NUL, so "Zg==" reports 5. The decoder's length
        // is the bare byte count.
        EXPECT_EQ(encoded.size() + 1, length);
        EXPECT_EQ(encoded, std::string(text));
        unsigned char back[16];
        length = sizeof(back);
        ASSERT_EQ(CommRet::OK,
                  CommUtil_DecodeBase64(encoded.data(), encoded.size(), back, &length));
        EXPECT_EQ(plain, std::string(reinterpret_cast<char*>(back), length));
    }
}

TEST(AlgHash, Base64LongInputIsOneLine) {
    Bytes in(100);
    // Multiplying by 37 gives varied byte values across the whole input.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 37);
    size_t length = 0;
    ASSERT_EQ(CommRet::OK, CommUtil_EncodeBase64(in.data(), in.size(), nullptr, &length));
    // 100 bytes make 34 groups of 4 characters, which is 136 characters plus the NUL, or 137.
    EXPECT_EQ(137u, length);
    std::string text(137, '\0');
    length = 136;
    // A short capacity is refused, and unlike the digests the encoder reports the 137 bytes it
    // needs.
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
              CommUtil_EncodeBase64(in.data(), in.size(), text.data(), &length));
    EXPECT_EQ(137u, length);
    ASSERT_EQ(CommRet::OK, CommUtil_EncodeBase64(in.data(), in.size(), text.data(), &length));
    EXPECT_EQ(137u, length);
    // The whole encoding is one line with no newline, and the NUL sits right after the 136th
    // character.
    EXPECT_EQ(std::string::npos, text.find('\n'));
    EXPECT_EQ('\0', text[136]);

    // The decoder takes the same text broken into 64-character lines.
    std::string lines =
        text.substr(0, 64) + "\n" + text.substr(64, 64) + "\n" + text.substr(128, 8) + "\n";
    Bytes back(100);
    length = 0;
    // The size query counts the exact decoded bytes, 100, not an estimate from the text length.
    ASSERT_EQ(CommRet::OK, CommUtil_DecodeBase64(lines.data(), lines.size(), nullptr, &length));
    EXPECT_EQ(100u, length);
    length = 99;
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
              CommUtil_DecodeBase64(lines.data(), lines.size(), back.data(), &length));
    EXPECT_EQ(100u, length);
    ASSERT_EQ(CommRet::OK, CommUtil_DecodeBase64(lines.data(), lines.size(), back.data(), &length));
    EXPECT_EQ(in, back);
}

TEST(AlgHash, Base64Errors) {
    unsigned char out[16];
    size_t length = sizeof(out);
    // A length that is not a multiple of 4, a character outside the alphabet and a 5-character
    // input are each rejected as CIPHER_UPDATE.
    for (const std::string bad : {"abc", "Zm9v!", "Zm9vY"}) {
        length = sizeof(out);
        EXPECT_EQ(CommRet::CIPHER_UPDATE,
                  CommUtil_DecodeBase64(bad.data(), bad.size(), out, &length))
            << bad;
    }
    // Zero length and null input are refused by the decoder. For the encoder, zero length and a
    // null length pointer are refused.
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_DecodeBase64("Zg==", 0, out, &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_DecodeBase64(nullptr, 4, out, &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_EncodeBase64(out, 0, nullptr, &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_EncodeBase64(out, 3, nullptr, nullptr));
}

}  // namespace

/*
 * Checks the AES routines against published vectors for 128-, 192- and 256-bit keys in ECB, CBC,
 * CFB, OFB and CTR modes, always decrypting back to the plaintext. Further tests cover the edge
 * cases: a trailing partial block is left as it is, the counter wraps, refused arguments leave
 * data untouched, and the unchecked form logs a refusal without key bytes. The fixed-IV CBC
 * helpers are tested for round trip and chaining. The Checked forms return G3 codes, while
 * AESEncrypt and AESDecrypt report only through the log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AES.h"
#include "g3_sys.h"
#include "plat_log_linux.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two hex digits per byte and drops a trailing odd digit: "0a1" gives {0x0a}. A non-hex pair
// makes std::stoul throw.
Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// FIPS-197 appendix C.
TEST(AES, Fips197ExampleVectors) {
    struct Case {
        const char* key;
        const char* cipher;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    // One plaintext is encrypted under three key sizes. Key length is given in bytes (16, 24, 32)
    // and data length is one 16-byte block, with no IV for ECB.
    const Bytes plain = hex("00112233445566778899aabbccddeeff");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = hex(c.key);
        Bytes data = plain;
        ASSERT_EQ(G3_OK, AESEncryptChecked(data.data(), key.data(), 16, key.size(), nullptr, AES_MODE_ECB));
        EXPECT_EQ(hex(c.cipher), data);
        AESDecrypt(data.data(), key.data(), 16, key.size(), nullptr, AES_MODE_ECB);
        EXPECT_EQ(plain, data);
    }
}

// NIST SP 800-38A appendix F: four blocks per mode.
TEST(AES, Sp80038aModeVectors) {
    struct Case {
        const char* name;
        int mode;
        const char* key;
        const char* iv;
        const char* cipher;
    };
    const char* k128 = "2b7e151628aed2a6abf7158809cf4f3c";
    const char* k192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
    const char* k256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
    const char* iv = "000102030405060708090a0b0c0d0e0f";
    const char* counter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    const Case cases[] = {
        {"F.1.1 ECB-AES128", AES_MODE_ECB, k128, nullptr,
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
         "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
        {"F.1.3 ECB-AES192", AES_MODE_ECB, k192, nullptr,
         "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
         "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
        {"F.2.1 CBC-AES128", AES_MODE_CBC, k128, iv,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"F.2.5 CBC-AES256", AES_MODE_CBC, k256, iv,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
        {"F.3.13 CFB128-AES128", AES_MODE_CFB, k128, iv,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
         "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {"F.4.1 OFB-AES128", AES_MODE_OFB, k128, iv,
         "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
         "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
        {"F.5.1 CTR-AES128", AES_MODE_CTR, k128, counter,
         "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
         "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
        {"F.5.5 CTR-AES256", AES_MODE_CTR, k256, counter,
         "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
         "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
    };
    // Four 16-byte blocks, so every mode is run over a length of 64 bytes.
    const Bytes plain = hex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes key = hex(c.key);
        const Bytes ivBytes = c.iv != nullptr ? hex(c.iv) : Bytes();
        // The IV is copied to check that neither call writes through ivp. Decryption reuses the
        // same ivp, which works only because encryption left it untouched.
        const Bytes ivCopy = ivBytes;
        const uint8_t* ivp = c.iv != nullptr ? ivBytes.data() : nullptr;
        Bytes data = plain;
        ASSERT_EQ(G3_OK, AESEncryptChecked(data.data(), key.data(), 64, key.size(), ivp, c.mode));
        EXPECT_EQ(hex(c.cipher), data);
        ASSERT_EQ(G3_OK, AESDecryptChecked(data.data(), key.data(), 64, key.size(), ivp, c.mode));
        EXPECT_EQ(plain, data);
        EXPECT_EQ(ivCopy, ivBytes) << "the IV is read only";
    }
}

// With 20 bytes, only the first 16 are enciphered and the last 4 stay as they were. Decryption
// restores all 20. With 15 bytes there is no whole block, so the call returns OK and changes
// nothing.
TEST(AES, OnlyWholeBlocksAreProcessed) {
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    Bytes data(20);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(0xA0 + i);
    }
    const Bytes original = data;
    AESEncrypt(data.data(), key.data(), 20, 32, nullptr, AES_MODE_ECB);
    EXPECT_NE(Bytes(original.begin(), original.begin() + 16), Bytes(data.begin(), data.begin() + 16));
    EXPECT_EQ(Bytes(original.begin() + 16, original.end()), Bytes(data.begin() + 16, data.end()));
    AESDecrypt(data.data(), key.data(), 20, 32, nullptr, AES_MODE_ECB);
    EXPECT_EQ(original, data);

    Bytes shortData(15, 0x42);
    EXPECT_EQ(G3_OK, AESEncryptChecked(shortData.data(), key.data(), 15, 32, nullptr, AES_MODE_ECB));
    EXPECT_EQ(Bytes(15, 0x42), shortData);
}

// Starting from an all-0xFF counter, the second block's counter wraps to all zeros. CTR over 32
// zero bytes must therefore equal ECB over an 0xFF block followed by a 0x00 block.
TEST(AES, CounterWrapsFromAllOnesToZero) {
    const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes counter(16, 0xFF);
    Bytes stream(32, 0);
    ASSERT_EQ(G3_OK, AESEncryptChecked(stream.data(), key.data(), 32, 16, counter.data(), AES_MODE_CTR));
    Bytes blocks(16, 0xFF);
    blocks.resize(32, 0x00);
    ASSERT_EQ(G3_OK, AESEncryptChecked(blocks.data(), key.data(), 32, 16, nullptr, AES_MODE_ECB));
    EXPECT_EQ(blocks, stream);
}

// Each refused call must give the same code when encrypting and decrypting, and leave all 32 bytes
// at 0x5C. Mode, key length and negative length give G3_ERR_INVALID. A missing IV for CBC or CTR,
// or a null key or data pointer, gives G3_ERR_ARGUMENT.
TEST(AES, RefusedCallsLeaveDataUntouched) {
    const Bytes key(40, 0x11);
    const Bytes iv(16, 0x22);
    struct Case {
        const char* what;
        int length;
        unsigned keyLength;
        int mode;
        bool withIv;
        int expect;
    };
    const Case cases[] = {
        {"mode 0", 32, 16, 0, true, G3_ERR_INVALID},
        {"mode 6", 32, 16, 6, true, G3_ERR_INVALID},
        {"key length 20", 32, 20, AES_MODE_ECB, false, G3_ERR_INVALID},
        {"key length 15", 32, 15, AES_MODE_ECB, false, G3_ERR_INVALID},
        {"key length 0x110", 32, 0x110, AES_MODE_ECB, false, G3_ERR_INVALID},
        {"negative length", -16, 16, AES_MODE_ECB, false, G3_ERR_INVALID},
        {"CBC without IV", 32, 16, AES_MODE_CBC, false, G3_ERR_ARGUMENT},
        {"CTR without IV", 32, 24, AES_MODE_CTR, false, G3_ERR_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data(32, 0x5C);
        const uint8_t* ivp = c.withIv ? iv.data() : nullptr;
        EXPECT_EQ(c.expect, AESEncryptChecked(data.data(), key.data(), c.length, c.keyLength, ivp, c.mode));
        EXPECT_EQ(c.expect, AESDecryptChecked(data.data(), key.data(), c.length, c.keyLength, ivp, c.mode));
        EXPECT_EQ(Bytes(32, 0x5C), data);
    }
    Bytes data(32, 0x5C);
    EXPECT_EQ(G3_ERR_ARGUMENT, AESEncryptChecked(data.data(), nullptr, 32, 16, nullptr, AES_MODE_ECB));
    EXPECT_EQ(G3_ERR_ARGUMENT, AESEncryptChecked(nullptr, key.data(), 32, 16, nullptr, AES_MODE_ECB));
}

// At INFO level, a key length of 20 leaves data untouched. It logs a line with "ERROR !! " and
// "key length 20", but no key byte in hex in either case. The saved level is restored before the
// checks.
TEST(AES, UncheckedFormReportsRefusalWithoutKeyMaterial) {
    const uint32_t saved = g_log_level;
    g_log_level = G3_LOG_INFO;
    const Bytes key(20, 0xC3);
    Bytes data(32, 0x5C);
    testing::internal::CaptureStdout();
    AESEncrypt(data.data(), key.data(), 32, 20, nullptr, AES_MODE_ECB);
    const std::string out = testing::internal::GetCapturedStdout();
    g_log_level = saved;
    EXPECT_EQ(Bytes(32, 0x5C), data);
    EXPECT_NE(std::string::npos, out.find("ERROR !! ")) << out;
    EXPECT_NE(std::string::npos, out.find("key length 20")) << out;
    EXPECT_EQ(std::string::npos, out.find("c3")) << out;
    EXPECT_EQ(std::string::npos, out.find("C3")) << out;
}

// LTTAESCipher and LTTAESDeCipher take key length then data length and return 1 on success. Two
// equal 0x77 blocks must encrypt differently, which shows chaining.
TEST(AES, FixedIvCbcRoundTrip) {
    const Bytes key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    Bytes data(48);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    const Bytes original = data;
    EXPECT_EQ(1, LTTAESCipher(data.data(), key.data(), 32, 48));
    EXPECT_NE(original, data);
    // Chaining: equal plaintext blocks must not give equal ciphertext blocks.
    Bytes twin(32, 0x77);
    EXPECT_EQ(1, LTTAESCipher(twin.data(), key.data(), 32, 32));
    EXPECT_NE(Bytes(twin.begin(), twin.begin() + 16), Bytes(twin.begin() + 16, twin.end()));
    EXPECT_EQ(1, LTTAESDeCipher(data.data(), key.data(), 32, 48));
    EXPECT_EQ(original, data);

    // A key length of 7 returns 0 and leaves data unchanged. stdout is captured only to keep the
    // log line out of the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, LTTAESCipher(data.data(), key.data(), 7, 48));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(original, data);
}

}  // namespace

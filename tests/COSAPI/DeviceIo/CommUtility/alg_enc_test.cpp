/*
 * Tests the symmetric cipher wrappers and the retail MAC from alg_enc.h against published vectors
 * and the openssl command line. Each ECB, CBC, OFB and CFB wrapper is brought under one
 * function-pointer shape and listed in a table with its key, IV and block sizes. Tests look a
 * wrapper up by name with cipher() and call it through run(), which sizes the output, checks the
 * return code and trims the result. The checks cover both directions of known answers, padding and
 * output sizes, argument and null-IV handling, and capacity checks that run before any write. They
 * also cover a spoiled-padding decipher, and the private library context that single DES uses,
 * including its first use from several threads at once.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "alg_enc.h"
#include "crypto_test_support.h"

using namespace cryptotest;

namespace {

// Every cipher wrapper behind one signature; the ECB ones ignore the IV.
using CipherFn = CommRet (*)(const unsigned char*, const unsigned char*, const unsigned char*,
                             size_t, unsigned char*, size_t*, int, int);

// One table row per wrapper, holding the lengths a test needs to build matching key, IV and input
// buffers. A block of 1 marks the modes that neither pad nor reject partial blocks.
struct Cipher {
    const char* name;
    CipherFn fn;
    size_t keyLength;
    size_t ivLength;  // 0 for ECB
    size_t block;     // 1 for the byte-wise modes
    // Passed to `openssl enc` after a leading dash, so it must be a cipher name the command line
    // accepts.
    const char* cliName;
};

// ECB wrappers take no IV, so each one is wrapped in a captureless lambda that drops the IV
// argument. Having no captures lets the lambda convert to CipherFn and sit in the table beside the
// chained-mode functions.
#define ECB(f)                                                                             \
    [](const unsigned char* k, const unsigned char*, const unsigned char* in, size_t n,     \
       unsigned char* out, size_t* outLength, int pad, int enc) {                          \
        return f(k, in, n, out, outLength, pad, enc);                                      \
    }

// Tests that loop over every wrapper iterate this array directly; the others pick single rows by
// the first column through cipher().
const Cipher kCiphers[] = {
    {"aes128_ecb", ECB(CommUtil_aes128_ecb), 16, 0, 16, "aes-128-ecb"},
    {"aes128_cbc", CommUtil_aes128_cbc, 16, 16, 16, "aes-128-cbc"},
    {"aes256_ecb", ECB(CommUtil_aes256_ecb), 32, 0, 16, "aes-256-ecb"},
    {"aes256_cbc", CommUtil_aes256_cbc, 32, 16, 16, "aes-256-cbc"},
    {"des_ecb", ECB(CommUtil_des_ecb), 8, 0, 8, "des-ecb"},
    {"des_cbc", CommUtil_des_cbc, 8, 8, 8, "des-cbc"},
    {"3des_ede3_ecb", ECB(CommUtil_3des_ede3_ecb), 24, 0, 8, "des-ede3"},
    {"3des_ede3_cbc", CommUtil_3des_ede3_cbc, 24, 8, 8, "des-ede3-cbc"},
    {"sm4_ecb", ECB(CommUtil_sm4_ecb), 16, 0, 16, "sm4-ecb"},
    {"sm4_cbc", CommUtil_sm4_cbc, 16, 16, 16, "sm4-cbc"},
    {"sm4_ofb", CommUtil_sm4_ofb, 16, 16, 1, "sm4-ofb"},
    {"sm4_cfb", CommUtil_sm4_cfb, 16, 16, 1, "sm4-cfb"},
};

// Linear search by name. An unknown name throws rather than returning a default row, so a misspelt
// case name stops the test instead of silently testing another cipher.
const Cipher& cipher(const std::string& name) {
    for (const auto& c : kCiphers) {
        if (name == c.name) return c;
    }
    throw std::invalid_argument(name);
}

// The result takes a's length and reads the same number of bytes from b, so b must be at least as
// long. For example, XORing plaintext with the IV builds the CBC input whose first block enciphers
// like the ECB vector.
Bytes xorBytes(const Bytes& a, const Bytes& b) {
    Bytes out(a);
    for (size_t i = 0; i < out.size(); ++i) out[i] ^= b[i];
    return out;
}

// The output buffer is 32 bytes larger than the input, which leaves room for a full padding block
// of 16. length goes in as that capacity and comes back as the bytes written. An empty IV is
// passed as null. When a failure is expected the result is cut to empty, so callers compare
// nothing. Example: 16 bytes padded with sm4_cbc gives a 48-byte buffer and a 32-byte result.
Bytes run(const Cipher& c, const Bytes& key, const Bytes& iv, const Bytes& in, int pad, int enc,
          CommRet expect = CommRet::OK) {
    Bytes out(in.size() + 32, 0);
    size_t length = out.size();
    EXPECT_EQ(expect, c.fn(key.data(), iv.empty() ? nullptr : iv.data(), in.data(), in.size(),
                           out.data(), &length, pad, enc))
        << c.name;
    out.resize(expect == CommRet::OK ? length : 0);
    return out;
}

// GB/T 32907 example: key = plaintext.
const Bytes kSm4Key = hex("0123456789abcdeffedcba9876543210");
const Bytes kSm4Cipher = hex("681edf34d206965e86b3e94f536e4246");
// FIPS-197 appendix C.
const Bytes kFipsPlain = hex("00112233445566778899aabbccddeeff");
const Bytes kAes128Key = hex("000102030405060708090a0b0c0d0e0f");
const Bytes kAes256Key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// SP 800-38A F.2.1 and F.2.5 (CBC), first two blocks.
const Bytes kSp38aPlain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
const Bytes kSp38aIv = hex("000102030405060708090a0b0c0d0e0f");
// The DES worked example and the SP 800-67 triple-DES example.
const Bytes kDesKey = hex("133457799bbcdff1");
const Bytes kDesPlain = hex("0123456789abcdef");
const Bytes kDesCipher = hex("85e813540f0ab405");
const Bytes k3desKey = hex("0123456789abcdef23456789abcdef01456789abcdef0123");
const Bytes k3desPlain = bytesOf("The qufck brown fox jump");
const Bytes k3desCipher = hex("a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");

// An IV used to carry the single-block vectors over to the chained modes:
// CBC enciphers P ^ IV, so P' = P ^ IV gives the ECB vector's ciphertext.
const Bytes kIv16 = hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
// The 8-byte counterpart of kIv16 for the DES block size.
const Bytes kIv8 = hex("a1b2c3d4e5f60718");

// ciphered is what plain becomes under key and iv with padding off. An empty iv means the wrapper
// is given a null pointer.
struct KnownAnswer {
    const char* cipher;
    Bytes key, iv, plain, ciphered;
};

// Padding is off in both directions, so every block-mode case must hold whole blocks. The
// 3des_ede3_cbc case keeps only the first block, because the second CBC block chains on the first
// ciphertext rather than the IV and so no longer matches the ECB vector.
TEST(AlgEnc, KnownAnswersBothWays) {
    const KnownAnswer cases[] = {
        {"sm4_ecb", kSm4Key, {}, kSm4Key, kSm4Cipher},
        {"sm4_cbc", kSm4Key, kIv16, xorBytes(kSm4Key, kIv16), kSm4Cipher},
        // OFB and CFB: the first keystream block is E(IV), so IV = the GB/T
        // plaintext makes zero bytes encipher to the GB/T ciphertext.
        {"sm4_ofb", kSm4Key, kSm4Key, Bytes(16, 0), kSm4Cipher},
        {"sm4_cfb", kSm4Key, kSm4Key, Bytes(16, 0), kSm4Cipher},
        {"aes128_ecb", kAes128Key, {}, kFipsPlain, hex("69c4e0d86a7b0430d8cdb78070b4c55a")},
        {"aes256_ecb", kAes256Key, {}, kFipsPlain, hex("8ea2b7ca516745bfeafc49904b496089")},
        {"aes128_cbc", hex("2b7e151628aed2a6abf7158809cf4f3c"), kSp38aIv, kSp38aPlain,
         hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2")},
        {"aes256_cbc", hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
         kSp38aIv, kSp38aPlain,
         hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d")},
        {"des_ecb", kDesKey, {}, kDesPlain, kDesCipher},
        {"des_cbc", kDesKey, kIv8, xorBytes(kDesPlain, kIv8), kDesCipher},
        {"3des_ede3_ecb", k3desKey, {}, k3desPlain, k3desCipher},
        {"3des_ede3_cbc", k3desKey, kIv8,
         xorBytes(Bytes(k3desPlain.begin(), k3desPlain.begin() + 8), kIv8),
         Bytes(k3desCipher.begin(), k3desCipher.begin() + 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cipher);
        const Cipher& fn = cipher(c.cipher);
        // Enciphering must give the vector and deciphering the vector must give the plaintext
        // back, which exercises both values of the last argument.
        EXPECT_EQ(toHex(c.ciphered), toHex(run(fn, c.key, c.iv, c.plain, 0, 1)));
        EXPECT_EQ(toHex(c.plain), toHex(run(fn, c.key, c.iv, c.ciphered, 0, 0)));
    }
}

// Padding on, odd lengths and several blocks, against the openssl command line.
TEST(AlgEnc, PaddedResultsMatchOpensslCommandLine) {
    TempDir dir;
    Bytes plain;
    // 37 bytes is two AES or SM4 blocks plus 5, or four DES blocks plus 5. Padding therefore adds
    // 11 or 3 bytes, and the chained modes run over several blocks.
    for (int i = 0; i < 37; ++i) plain.push_back(static_cast<unsigned char>(i * 13 + 5));
    dir.write("plain", plain);
    for (const auto& c : kCiphers) {
        SCOPED_TRACE(c.name);
        Bytes key(c.keyLength), iv(c.ivLength);
        // Key and IV bytes follow a fixed pattern, so the command line and the wrapper get
        // identical inputs.
        for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(0x40 + i * 3);
        for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<unsigned char>(0x90 + i);
        std::vector<std::string> args = {"enc", "-" + std::string(c.cliName), "-K", toHex(key),
                                         "-in", dir.file("plain"), "-out", dir.file("cli")};
        if (!iv.empty()) {
            args.push_back("-iv");
            args.push_back(toHex(iv));
        }
        // Only des_ecb and des_cbc start with "des_", while the triple-DES rows start with
        // "3des_". Single DES needs the legacy provider on the command line. Default is named too
        // because an explicit -provider list replaces the default one.
        if (std::string(c.name).rfind("des_", 0) == 0) {
            for (const char* p : {"-provider", "legacy", "-provider", "default"}) args.push_back(p);
        }
        // On failure the message shows what the openssl helper captured in openssl.out.
        ASSERT_EQ(0, openssl(dir, args)) << text(dir.read("openssl.out"));
        const Bytes expected = dir.read("cli");

        // Padding is on here in both directions, so the wrapper must pad exactly as the command
        // line does and must strip the padding again when deciphering.
        const Bytes ciphered = run(c, key, iv, plain, 1, 1);
        EXPECT_EQ(toHex(expected), toHex(ciphered));
        EXPECT_EQ(toHex(plain), toHex(run(c, key, iv, ciphered, 1, 0)));
    }
}

TEST(AlgEnc, OutputSizesFollowPaddingAndMode) {
    const Bytes key(16, 0x11), iv(16, 0x22), sixteen(16, 0x33), fifteen(15, 0x44);
    // Padding a 16-byte input adds a whole extra block, giving 32 bytes. Without padding the
    // output stays at 16.
    EXPECT_EQ(32u, run(cipher("sm4_cbc"), key, iv, sixteen, 1, 1).size());
    EXPECT_EQ(16u, run(cipher("sm4_cbc"), key, iv, sixteen, 0, 1).size());
    // A partial block with padding off fails in the block modes only.
    for (const char* name : {"sm4_ecb", "sm4_cbc", "aes128_ecb", "aes256_cbc"}) {
        // The 16-byte IV is ignored by the ECB rows. The expected code makes run() check
        // CIPHER_FINAL and discard the output.
        run(cipher(name), Bytes(cipher(name).keyLength, 1), iv, fifteen, 0, 1,
            CommRet::CIPHER_FINAL);
    }
    // OFB and CFB encipher byte by byte, so 15 bytes give 15 bytes with padding off.
    EXPECT_EQ(15u, run(cipher("sm4_ofb"), key, iv, fifteen, 0, 1).size());
    EXPECT_EQ(15u, run(cipher("sm4_cfb"), key, iv, fifteen, 0, 1).size());
}

// Each wrapper is given in turn a zero input length, a null key, a null input, a null output and a
// null length pointer, and must refuse every one.
TEST(AlgEnc, RefusesBadArgumentsInEveryWrapper) {
    const Bytes key(32, 1), iv(16, 2), in(16, 3);
    for (const auto& c : kCiphers) {
        SCOPED_TRACE(c.name);
        Bytes out(64);
        size_t length = out.size();
        EXPECT_EQ(CommRet::ARGUMENT_BAD,
                  c.fn(key.data(), iv.data(), in.data(), 0, out.data(), &length, 1, 1));
        EXPECT_EQ(CommRet::ARGUMENT_BAD,
                  c.fn(nullptr, iv.data(), in.data(), 16, out.data(), &length, 1, 1));
        EXPECT_EQ(CommRet::ARGUMENT_BAD,
                  c.fn(key.data(), iv.data(), nullptr, 16, out.data(), &length, 1, 1));
        EXPECT_EQ(CommRet::ARGUMENT_BAD,
                  c.fn(key.data(), iv.data(), in.data(), 16, nullptr, &length, 1, 1));
        EXPECT_EQ(CommRet::ARGUMENT_BAD,
                  c.fn(key.data(), iv.data(), in.data(), 16, out.data(), nullptr, 1, 1));
        // None of the refused calls may change the length the caller passed in.
        EXPECT_EQ(64u, length);
    }
}

TEST(AlgEnc, NullIvIsZeroForDesAndRefusedElsewhere) {
    const Bytes in(16, 0x5A);
    // In the DES CBC wrappers a null IV must give the same ciphertext as eight zero bytes.
    for (const char* name : {"des_cbc", "3des_ede3_cbc"}) {
        const Cipher& c = cipher(name);
        const Bytes key(c.keyLength, 0x31);
        EXPECT_EQ(toHex(run(c, key, Bytes(8, 0), in, 0, 1)), toHex(run(c, key, {}, in, 0, 1)))
            << name;
    }
    // The other chained modes must return ARGUMENT_BAD for a null IV. run() only checks that code.
    for (const char* name : {"aes128_cbc", "aes256_cbc", "sm4_cbc", "sm4_ofb", "sm4_cfb"}) {
        const Cipher& c = cipher(name);
        run(c, Bytes(c.keyLength, 0x31), {}, in, 0, 1, CommRet::ARGUMENT_BAD);
    }
}

// The capacity is checked before anything is enciphered: the buffer stays
// untouched and the needed size comes back.
TEST(AlgEnc, ShortCapacityIsRefusedBeforeWriting) {
    // needed is the output size the wrapper must report for that input length, padding flag and
    // direction.
    struct Case {
        const char* cipher;
        size_t inLength;
        int pad, enc;
        size_t needed;
    };
    // For example, 17 padded bytes need two SM4 blocks, or 32 bytes. Eight padded DES bytes need
    // 16. sm4_ofb needs 15 for 15 bytes even with padding requested, because the stream modes
    // never add a block.
    const Case cases[] = {
        {"sm4_cbc", 16, 1, 1, 32}, {"sm4_cbc", 17, 1, 1, 32}, {"sm4_cbc", 32, 0, 1, 32},
        {"aes256_ecb", 32, 0, 0, 32}, {"des_ecb", 8, 1, 1, 16}, {"sm4_ofb", 15, 1, 1, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cipher);
        const Cipher& fn = cipher(c.cipher);
        const Bytes key(fn.keyLength, 7), iv(16, 8), in(c.inLength, 9);
        // The 0xEE fill shows whether the refused call wrote anything.
        Bytes out(c.needed, 0xEE);
        // One byte short of what is needed.
        size_t length = c.needed - 1;
        EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
                  fn.fn(key.data(), iv.data(), in.data(), in.size(), out.data(), &length, c.pad,
                        c.enc));
        // The refused call must report the needed size through length.
        EXPECT_EQ(c.needed, length);
        EXPECT_EQ(Bytes(c.needed, 0xEE), out);
        length = c.needed;
        // With exactly the reported capacity the same call must succeed.
        EXPECT_EQ(CommRet::OK, fn.fn(key.data(), iv.data(), in.data(), in.size(), out.data(),
                                     &length, c.pad, c.enc));
    }
}

// A failed padding check must not leave deciphered blocks in the caller's buffer.
TEST(AlgEnc, BadPaddingFailsAndLeavesNoPlaintext) {
    const Cipher& c = cipher("sm4_cbc");
    const Bytes key(16, 0x42), iv(16, 0x24);
    // 35 bytes, which padding makes three SM4 blocks of 48 bytes.
    const Bytes plain = bytesOf("secret plaintext block, two of them");
    Bytes ciphered = run(c, key, iv, plain, 1, 1);
    ciphered.back() ^= 0x01;  // spoils the padding of the last block
    Bytes out(ciphered.size(), 0);
    size_t length = out.size();
    EXPECT_EQ(CommRet::CIPHER_FINAL, c.fn(key.data(), iv.data(), ciphered.data(), ciphered.size(),
                                          out.data(), &length, 1, 0));
    // After the failed padding check, length keeps the capacity the caller gave.
    EXPECT_EQ(ciphered.size(), length);
    // The zero-filled buffer must still be all zeros, so no deciphered block was copied out before
    // the failure.
    EXPECT_EQ(Bytes(out.size(), 0), out);
}

// ISO/IEC 9797-1 annex B, MAC algorithm 3 with K = 0123456789ABCDEF and
// K' = FEDCBA9876543210 (24-byte form K K' K), zero IV.
TEST(AlgEnc, RetailMacKnownAnswers) {
    const Bytes key = hex("0123456789abcdef fedcba9876543210 0123456789abcdef");
    const Bytes iv(8, 0);
    struct Case {
        Bytes data;
        const char* mac;
    };
    const Case cases[] = {
        {bytesOf("Now is the time for all "), "a1c72e74ea3fa9b6"},
        {bytesOf(std::string("Now is the time for it\0\0", 24)), "2e2b1428cc78254f"},  // padding 1
        {bytesOf(std::string("Now is the time for it\x80\0", 24)),
         "5a692ce64f404145"},  // padding 2
    };
    // Each MAC comes back as exactly 8 bytes and is compared as lowercase hex.
    for (const auto& c : cases) {
        unsigned char mac[8];
        size_t length = sizeof(mac);
        ASSERT_EQ(CommRet::OK, CommUtil_2des_mac8(key.data(), iv.data(), c.data.data(),
                                                  c.data.size(), mac, &length));
        EXPECT_EQ(8u, length);
        EXPECT_EQ(c.mac, toHex(mac, length));
    }
}

TEST(AlgEnc, RetailMacErrors) {
    const Bytes key(24, 1), iv(8, 0), data(16, 2), twelve(12, 3);
    unsigned char mac[8];
    size_t length = sizeof(mac);
    // Twelve bytes is not a multiple of the 8-byte block, and the MAC wrapper rejects it with
    // CIPHER_FINAL.
    EXPECT_EQ(CommRet::CIPHER_FINAL,
              CommUtil_2des_mac8(key.data(), iv.data(), twelve.data(), 12, mac, &length));
    // Unlike the DES CBC wrappers, the MAC does not treat a null IV as zero and refuses it.
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_2des_mac8(key.data(), nullptr, data.data(), 16, mac, &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD,
              CommUtil_2des_mac8(key.data(), iv.data(), data.data(), 0, mac, &length));
    length = 7;
    // A 7-byte capacity is refused, and length is set to the 8 bytes needed.
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL,
              CommUtil_2des_mac8(key.data(), iv.data(), data.data(), 16, mac, &length));
    EXPECT_EQ(8u, length);
}

}  // namespace

namespace {

// Single DES comes from a library context of the wrappers' own: the process's
// default context neither gains the legacy provider nor loses the default one.
TEST(AlgEnc, SingleDesLeavesDefaultContextAlone) {
    // The default-context checks below come after a single DES call, so they see the state that
    // call leaves behind.
    const Bytes key(8, 0x13), in(8, 0x37);
    unsigned char out[8];
    size_t length = sizeof(out);
    ASSERT_EQ(CommRet::OK,
              CommUtil_des_ecb(key.data(), in.data(), in.size(), out, &length, 0, 1));
    // The ternary turns the bool into a pointer, so a failure prints "legacy loaded" instead of a
    // bare true.
    EXPECT_EQ(nullptr, OSSL_PROVIDER_available(nullptr, "legacy") ? "legacy loaded" : nullptr);
    EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    // Fetching with a null library context uses the default one. DES-ECB must not be found there,
    // while AES-128-ECB below must still be, so the default provider is still present.
    EXPECT_EQ(nullptr, des);
    EVP_CIPHER_free(des);
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    EXPECT_NE(nullptr, aes);
    EVP_CIPHER_free(aes);
}

}  // namespace

namespace {

// The first single-DES calls of several threads race to set up the private
// library context; all must see the same working cipher.
TEST(AlgEnc, SingleDesFromManyThreadsAtOnce) {
    const Bytes key = kDesKey, plain = kDesPlain;
    // Each thread bumps ready and spins until all four have arrived, so their first calls start
    // together.
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < 4) std::this_thread::yield();
            for (int i = 0; i < 50; ++i) {
                unsigned char out[8];
                size_t length = sizeof(out);
                // Any error code or wrong ciphertext in any of the 200 calls bumps the shared
                // atomic count, which must stay at zero.
                if (CommUtil_des_ecb(key.data(), plain.data(), 8, out, &length, 0, 1) !=
                        CommRet::OK ||
                    Bytes(out, out + 8) != kDesCipher) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
}

}  // namespace

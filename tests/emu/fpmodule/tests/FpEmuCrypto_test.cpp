/*
 * Checks the emulator's SM4-CBC, SM2 and SM3 routines against fixed expected outputs and against
 * the host-side helpers. Encryption and decryption are run as round trips, and each test then
 * damages its input to show that the routine refuses it instead of returning bad data.
 */
#include "FpEmuConstants.h"
#include "FpEmuCrypto.h"
#include "HostSide.h"

#include <gtest/gtest.h>

using namespace fpemu;
using hostside::hex;

namespace {

// Copies the hex bytes into a zeroed 16-byte block; a shorter string leaves the remaining bytes
// zero.
crypto::Sm4Block block(const std::string& h) {
    auto b = hex(h);
    crypto::Sm4Block out{};
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

TEST(FpEmuCrypto, Sm4CbcFollowsTheStandardVector) {
    // GB/T 32907 example: key = plaintext = 0123456789abcdeffedcba9876543210.
    auto key = block("0123456789abcdeffedcba9876543210");
    crypto::Sm4Block zeroIv{};
    crypto::Bytes cipher;
    ASSERT_TRUE(crypto::sm4CbcEncrypt(key, zeroIv, hex("0123456789abcdeffedcba9876543210"), cipher));
    ASSERT_EQ(cipher.size(), 32u);  // a whole padding block follows
    // Only the first 16 bytes are compared; the second block is the padding block noted above.
    EXPECT_EQ(crypto::Bytes(cipher.begin(), cipher.begin() + 16), hex("681edf34d206965e86b3e94f536e4246"));
    crypto::Bytes back;
    ASSERT_TRUE(crypto::sm4CbcDecrypt(key, zeroIv, cipher, back));
    EXPECT_EQ(back, hex("0123456789abcdeffedcba9876543210"));

    cipher.back() ^= 0x01;  // padding no longer valid
    EXPECT_FALSE(crypto::sm4CbcDecrypt(key, zeroIv, cipher, back));
    // Four bytes are not a whole cipher block, so decryption refuses them.
    EXPECT_FALSE(crypto::sm4CbcDecrypt(key, zeroIv, hex("00112233"), back));
}

TEST(FpEmuCrypto, Sm2UnwrapsWhatTheHostWraps) {
    const auto session = hex("00112233445566778899aabbccddeeff");
    auto wrapped = hostside::sm2Wrap(kKeyWrapPublicKey, session);
    // The wrap adds 96 bytes to the session key; damaging offset 64 below hits C3, so the first 64
    // bytes come before it.
    ASSERT_EQ(wrapped.size(), session.size() + 96);
    crypto::Bytes plain;
    ASSERT_TRUE(crypto::sm2Decrypt(kKeyWrapPrivateKey, kKeyWrapPublicKey, wrapped, plain));
    EXPECT_EQ(plain, session);

    auto damaged = wrapped;
    damaged[64] ^= 0x01;  // C3 no longer matches
    EXPECT_FALSE(crypto::sm2Decrypt(kKeyWrapPrivateKey, kKeyWrapPublicKey, damaged, plain));
    // A 96-byte input holds only the fixed overhead and no key bytes, and it must be refused.
    EXPECT_FALSE(crypto::sm2Decrypt(kKeyWrapPrivateKey, kKeyWrapPublicKey, crypto::Bytes(96, 1), plain));
}

TEST(FpEmuCrypto, Sm2SignatureOfADigestVerifiesUnderThePublicKey) {
    std::array<uint8_t, 32> digest{};
    // The digest bytes run 0, 3, 6, and so on, up to 93.
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<uint8_t>(i * 3);
    std::array<uint8_t, 64> rs{};
    ASSERT_TRUE(crypto::sm2SignDigest(kModuleAuthPrivateKey, kModuleAuthPublicKey, digest.data(), rs));
    EXPECT_TRUE(hostside::sm2VerifyDigest(kModuleAuthPublicKey, digest.data(), rs.data()));
    // The same signature must fail under the key-wrap public key, then again once the digest
    // changes.
    EXPECT_FALSE(hostside::sm2VerifyDigest(kKeyWrapPublicKey, digest.data(), rs.data()));
    digest[0] ^= 1;
    EXPECT_FALSE(hostside::sm2VerifyDigest(kModuleAuthPublicKey, digest.data(), rs.data()));
}

TEST(FpEmuCrypto, Sm3OfAbc) {
    std::array<uint8_t, 32> out{};
    const uint8_t abc[] = {'a', 'b', 'c'};
    // Hashes the three bytes a, b, c in one call.
    ASSERT_TRUE(crypto::sm3(abc, 3, out));
    EXPECT_EQ(crypto::Bytes(out.begin(), out.end()),
              hex("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"));
}

}  // namespace

/*
 * Checks CmdCryptParam, the record that carries a symmetric key and IV, with their algorithm and
 * mode ids, for the framing codecs. setSymmKey records the ids on every call. It takes the key and
 * the IV each only at the exact length the named cipher uses. A key that is absent or refused
 * leaves the previous key in place. holdsKeyFor asks whether the stored lengths fit a given
 * cipher, whatever algId says. framingtest::setLinkKey and linkKey supply a shared SM4 key and IV
 * as the starting state for several tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CmdCryptParam.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;

Bytes filled(size_t n, uint8_t v) { return Bytes(n, v); }

TEST(CmdCryptParam, FreshRecordHoldsNothing) {
    CmdCryptParam p;
    EXPECT_EQ(nullptr, p.key);
    EXPECT_EQ(nullptr, p.iv);
    EXPECT_EQ(0u, p.keyLen);
    EXPECT_EQ(0u, p.ivLen);
    EXPECT_EQ(CMDCRYPT_ALG_NONE, p.algId);
    EXPECT_EQ(CMDCRYPT_MODE_NONE, p.mode);
    EXPECT_EQ(0, p.channelId);
    // A fresh record holds no key and so fits no cipher.
    EXPECT_FALSE(p.holdsKeyFor(CMDCRYPT_ALG_SM4));
}

// A key or IV is taken only in the length its cipher uses: never padded
// with stale bytes, never cut.
TEST(CmdCryptParam, KeyAndIvLengthsAreThoseOfTheCipher) {
    struct Case {
        _CmdCryptAlgID alg;
        size_t keyLen;
        size_t ivLen;
        COSRet expected;
    };
    // SM4 takes exactly 16 bytes of key and of IV, and AES-256 a 32-byte key with a 16-byte IV.
    // The unknown id 7 accepts no length at all. The 128- and 129-byte keys check that long keys
    // are refused rather than cut down.
    const Case cases[] = {
        {CMDCRYPT_ALG_SM4, 16, 16, COSRet::OK},
        {CMDCRYPT_ALG_SM4, 15, 0, COSRet::DATA_LEN_ERROR},
        {CMDCRYPT_ALG_SM4, 17, 0, COSRet::DATA_LEN_ERROR},
        {CMDCRYPT_ALG_SM4, 32, 0, COSRet::DATA_LEN_ERROR},
        {CMDCRYPT_ALG_SM4, 128, 0, COSRet::DATA_LEN_ERROR},
        {CMDCRYPT_ALG_SM4, 129, 0, COSRet::DATA_LEN_ERROR},
        {CMDCRYPT_ALG_SM4, 0, 8, COSRet::DATA_LEN_ERROR},
        {CMDCRYPT_ALG_SM4, 0, 17, COSRet::DATA_LEN_ERROR},
        {CMDCRYPT_ALG_AES256, 32, 16, COSRet::OK},
        {CMDCRYPT_ALG_AES256, 16, 0, COSRet::DATA_LEN_ERROR},
        {static_cast<_CmdCryptAlgID>(7), 16, 0, COSRet::DATA_LEN_ERROR},
        {static_cast<_CmdCryptAlgID>(7), 0, 16, COSRet::DATA_LEN_ERROR},
    };
    for (const Case& c : cases) {
        CmdCryptParam p;
        const Bytes key = filled(c.keyLen, 0xA5);
        const Bytes iv = filled(c.ivLen, 0x5A);
        // A zero length goes with a null pointer, so those cases hand over no key or no IV rather
        // than an empty one.
        EXPECT_EQ(c.expected, p.setSymmKey(c.alg, CMDCRYPT_MODE_CBC, c.keyLen ? key.data() : nullptr, c.keyLen,
                                           c.ivLen ? iv.data() : nullptr, c.ivLen))
            << c.alg << " " << c.keyLen << " " << c.ivLen;
        // The ids are recorded in every case.
        EXPECT_EQ(c.alg, p.algId);
        EXPECT_EQ(CMDCRYPT_MODE_CBC, p.mode);
        // Every refused case starts from an empty record, so both lengths staying 0 shows no
        // refused bytes were kept.
        if (c.expected != COSRet::OK) {
            EXPECT_EQ(0u, p.keyLen);
            EXPECT_EQ(0u, p.ivLen);
        }
    }
}

TEST(CmdCryptParam, RefusedKeyKeepsThePreviousOne) {
    CmdCryptParam p;
    framingtest::setLinkKey(p);
    ASSERT_TRUE(p.holdsKeyFor(CMDCRYPT_ALG_SM4));

    const Bytes longKey = filled(129, 0x11);
    EXPECT_EQ(COSRet::DATA_LEN_ERROR,
              p.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_ECB, longKey.data(), longKey.size(), nullptr, 0));
    // The ids change even though the key is refused, so algId and mode no longer describe the key
    // that is held.
    EXPECT_EQ(CMDCRYPT_ALG_AES256, p.algId);
    EXPECT_EQ(CMDCRYPT_MODE_ECB, p.mode);
    ASSERT_EQ(16u, p.keyLen);
    // The 16-byte SM4 key survives the refused 129-byte one byte for byte.
    EXPECT_EQ(0, std::memcmp(framingtest::linkKey().data(), p.key.get(), 16));
    // The record names AES-256 now, but the codecs ask for the lengths of
    // their own cipher: the SM4 key is still whole.
    EXPECT_TRUE(p.holdsKeyFor(CMDCRYPT_ALG_SM4));
    // AES-256 needs 32 key bytes, which the held 16 do not give.
    EXPECT_FALSE(p.holdsKeyFor(CMDCRYPT_ALG_AES256));
}

TEST(CmdCryptParam, NullKeyReplacesOnlyTheIv) {
    CmdCryptParam p;
    framingtest::setLinkKey(p);
    const Bytes iv2 = filled(16, 0x77);
    // A null key with a valid IV replaces the IV and keeps the link key.
    EXPECT_EQ(COSRet::OK, p.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, nullptr, 0, iv2.data(), iv2.size()));
    EXPECT_EQ(0, std::memcmp(framingtest::linkKey().data(), p.key.get(), 16));
    EXPECT_EQ(0, std::memcmp(iv2.data(), p.iv.get(), 16));

    // An empty key with a pointer is no key either.
    const Bytes key2 = filled(16, 0x22);
    EXPECT_EQ(COSRet::OK, p.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, key2.data(), 0, nullptr, 0));
    EXPECT_EQ(0, std::memcmp(framingtest::linkKey().data(), p.key.get(), 16));
}

TEST(CmdCryptParam, RefusedIvDoesNotUndoTheKey) {
    CmdCryptParam p;
    const Bytes key = filled(16, 0x33);
    const Bytes badIv = filled(12, 0x44);
    // The 16-byte key is valid and is stored before the 12-byte IV is refused, so the call fails
    // with the key already in place.
    EXPECT_EQ(COSRet::DATA_LEN_ERROR,
              p.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, key.data(), key.size(), badIv.data(), badIv.size()));
    EXPECT_EQ(16u, p.keyLen);
    EXPECT_EQ(0, std::memcmp(key.data(), p.key.get(), 16));
    EXPECT_EQ(nullptr, p.iv);
    // With no IV the record fits no cipher, even though its key has the SM4 length.
    EXPECT_FALSE(p.holdsKeyFor(CMDCRYPT_ALG_SM4));
}

TEST(CmdCryptParam, ReplacingAKeyOverwritesItWhole) {
    CmdCryptParam p;
    const Bytes aesKey = filled(32, 0xEE);
    ASSERT_EQ(COSRet::OK, p.setSymmKey(CMDCRYPT_ALG_AES256, CMDCRYPT_MODE_ECB, aesKey.data(), 32, nullptr, 0));
    const Bytes sm4Key = filled(16, 0x01);
    ASSERT_EQ(COSRet::OK, p.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, sm4Key.data(), 16, nullptr, 0));
    EXPECT_EQ(16u, p.keyLen);
    // Nothing of the longer key stays behind the new one.
    for (size_t i = 16; i < CmdCryptParam::BUFFER_SIZE; ++i) ASSERT_EQ(0, p.key[i]) << i;
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "alg_hash.h"
#include "crypto_test_support.h"
#include "sha3.h"

using namespace cryptotest;

namespace {

// Input bytes (i * 7 + 3) mod 256, as the reference values below were made.
Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + 3);
    return b;
}

std::string keccak(const Bytes& data) {
    unsigned char out[32];
    size_t length = sizeof(out);
    EXPECT_EQ(CommRet::OK, CommUtil_sha3(data.data(), data.size(), out, &length));
    EXPECT_EQ(32u, length);
    return toHex(out, sizeof(out));
}

// "abc" is the published Keccak-256 value; the others were computed with an
// independent Keccak implementation (PyCryptodome's keccak, 256-bit) and sit
// around the 136-byte rate: 135 bytes put 0x01 and 0x80 into one byte.
TEST(Sha3, Keccak256KnownAnswers) {
    struct Case {
        Bytes data;
        const char* digest;
    };
    const Case cases[] = {
        {bytesOf("abc"), "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
        {pattern(1), "69c322e3248a5dfc29d73c5b0553b0185a35cd5bb6386747517ef7e53b15e287"},
        {pattern(7), "af2dd82887bb5be2eaa8117023b0b486d9dbd438e9f92e89dc2ada088af681ad"},
        {pattern(8), "ad894215c2106b9dfa2c04022025509974a5eb20b9f4cd27ca716967542ecf6e"},
        {pattern(135), "00ef96af9cf4b24c7f269d922294444a197d0a33638c2e56634c57e892103a8f"},
        {pattern(136), "742061bcad767ed4c4f5883b1dcb1aad11afdcc140dc469d953759b127b9f9ed"},
        {pattern(137), "e3371f61e770abf254c34239c3b0099ad90594507415bc81dd0a10b9692bbf2a"},
        {pattern(272), "ac141fd7b0a0ffcd2e967254d508da3ec616596493c36fa304425647d90e6de5"},
        {pattern(1000), "80cdc8dd52cbb3dbaea8f383209893fa2bb52efbd5aedbb4b26dcfe307fcdc9b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(c.digest, keccak(c.data));
    }
}

TEST(Sha3, IsKeccakNotFips202) {
    // SHA3-256("abc") of FIPS 202, which pads with 0x06.
    EXPECT_NE("3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532",
              keccak(bytesOf("abc")));
}

// The empty message is reachable through the sponge only.
TEST(Sha3, SpongeOfEmptyMessage) {
    KeccakSponge ctx;
    sha3_Init256(&ctx);
    sha3_Update(&ctx, "", 0);
    EXPECT_EQ("c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470",
              toHex(sha3_Finalize(&ctx), 32));
}

// Pieces that end inside a lane, exactly on one, and across the rate give
// the one-shot result.
TEST(Sha3, PiecewiseAbsorptionMatchesOneShot) {
    const Bytes data = pattern(1000);
    const std::string expected = keccak(data);
    for (size_t piece : {1u, 3u, 7u, 8u, 9u, 135u, 136u, 137u}) {
        KeccakSponge ctx;
        sha3_Init256(&ctx);
        for (size_t done = 0; done < data.size(); done += piece) {
            sha3_Update(&ctx, data.data() + done, std::min(piece, data.size() - done));
        }
        EXPECT_EQ(expected, toHex(sha3_Finalize(&ctx), 32)) << "pieces of " << piece;
    }
}

TEST(Sha3, CapacityLanesOfEachSize) {
    KeccakSponge ctx;
    sha3_Init256(&ctx);
    EXPECT_EQ(8u, ctx.capacityLanes);
    sha3_Init384(&ctx);
    EXPECT_EQ(12u, ctx.capacityLanes);
    sha3_Init512(&ctx);
    EXPECT_EQ(16u, ctx.capacityLanes);
}

TEST(Sha3, WrapperArguments) {
    const Bytes data = bytesOf("abc");
    unsigned char out[32];
    size_t length = 0;
    EXPECT_EQ(CommRet::OK, CommUtil_sha3(data.data(), data.size(), nullptr, &length));
    EXPECT_EQ(32u, length);
    length = 31;
    EXPECT_EQ(CommRet::BUFFER_TOO_SMALL, CommUtil_sha3(data.data(), data.size(), out, &length));
    EXPECT_EQ(31u, length);
    length = sizeof(out);
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_sha3(data.data(), 0, out, &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_sha3(nullptr, 3, out, &length));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_sha3(data.data(), 3, out, nullptr));
}

}  // namespace

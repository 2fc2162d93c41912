// Square roots and the arc-tangent table against the C library's floating
// point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "idsys_sqrt.h"

namespace {

// The starting estimate from floating point is corrected by exact integer checks, then rounded to
// the nearest root. Since (r + 0.5)² = r² + r + 0.25, x rounds up only when x - r² > r. For
// example, 272 = 16² + 16 stays 16, while 3 = 1² + 2 rounds up to 2.
int64_t nearestRoot(int64_t x) {
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<long double>(x)));
    while (r * r > x) {
        --r;
    }
    while ((r + 1) * (r + 1) <= x) {
        ++r;
    }
    return x - r * r > r ? r + 1 : r;
}

// Rounds halves upward, with no banker's rounding.
int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

TEST(IdTables, EveryEntryFollowsItsRule) {
    const double pi = std::acos(-1.0);
    for (int k = 0; k <= 128; ++k) {
        // The arc tangent in degrees, times 16/3. For k = 128 that is 45 × 16 / 3 = 240, and for k
        // = 64 it is 26.565 × 16 / 3 = 141.7, which rounds to 142.
        const double v = 16.0 * std::atan(k / 128.0) * 180.0 / pi / 3.0;
        // No entry lies exactly on a half, so every rounding rule gives the same table.
        EXPECT_NE(0.5, v - std::floor(v)) << "no entry falls on a half";
        EXPECT_EQ(roundHalfUp(v), ATAN128X8_IDisfp[k]) << k;
    }
    EXPECT_EQ(142, ATAN128X8_IDisfp[64]);
    EXPECT_EQ(240, ATAN128X8_IDisfp[128]);
    const struct {
        const uint8_t* table;
        int entries;
        int scale;
    } tables[] = {{IDSqrt8, 256, 1}, {IDSqrt10, 48, 16}, {IDSqrt12, 96, 32}, {IDSqrt14, 192, 64},
                  {IDSqrt16, 384, 128}};
    for (const auto& t : tables) {
        const int offset = t.scale == 1 ? 0 : t.scale;
        for (int k = 0; k < t.entries; ++k) {
            const int expected = std::min(255, roundHalfUp(std::sqrt(double(t.scale) * (k + offset))));
            EXPECT_EQ(expected, t.table[k]) << "scale " << t.scale << " entry " << k;
        }
    }
    // The last entry, sqrt(128 × 511) = 255.75, would round to 256, so it is held at 255.
    EXPECT_EQ(255, IDSqrt16[383]) << "held to a byte";
    const int32_t factors[] = {65536, 92686, 131072, 185364, 262144};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(factors[k], MUL_TBL_2E16[k]);
    }
}

TEST(IdSqrt, TheCasesOfTheSystem) {
    const int cases10[][2] = {{0, 0},       {1, 1},       {2, 1},       {3, 2},      {272, 16},
                              {16512, 128}, {16513, 129}, {65025, 255}, {65026, 255}, {1000000, 1000}};
    for (const auto& c : cases10) {
        EXPECT_EQ(c[1], IDsqrt_2e10(c[0])) << c[0];
    }
    // 1046530 = 1023² + 1.
    EXPECT_EQ(1023, IDsqrt_2e12(1046530));
    EXPECT_EQ(4000, IDsqrt_2e12(16000000));
    EXPECT_EQ(0u, isqrt(0));
    EXPECT_EQ(1u, isqrt(3));
    EXPECT_EQ(2u, isqrt(4));
    // isqrt truncates instead of rounding: 0xFFFFFFFF gives 65535, and 2³⁰ + 5 gives 32768.
    EXPECT_EQ(65535u, isqrt(0xFFFFFFFFu));
    EXPECT_EQ(32768u, isqrt_v2((1ull << 30) + 5));
}

TEST(IdSqrt, NearestOverTheWholeRange) {
    // Every argument below 2²⁰ is checked exhaustively.
    for (int x = 0; x < (1 << 20); ++x) {
        ASSERT_EQ(nearestRoot(x), IDsqrt_2e10(x)) << x;
    }
    for (int x = 0; x <= 65025; ++x) {
        ASSERT_EQ(nearestRoot(x), IDTableSqrt(x)) << x;
    }
    // Below 2^24: every value next to a square and to a half-way point, and
    // a stride through the rest.
    for (int64_t r = 1000; r < 4096; ++r) {
        // r² + r is the last value that rounds down to r, and r² + r + 1 is the first that rounds
        // up.
        for (int64_t x : {r * r - 1, r * r, r * r + 1, r * r + r, r * r + r + 1}) {
            ASSERT_EQ(nearestRoot(x), IDsqrt_2e12(static_cast<int>(x))) << x;
        }
    }
    // The prime stride 997 samples the rest of the range without lining up with squares.
    for (int x = 0; x < (1 << 24); x += 997) {
        ASSERT_EQ(nearestRoot(x), IDsqrt_2e12(x)) << x;
    }
}

TEST(IdSqrt, ArgumentsBeyondTheTablesAreStillExact) {
    for (int x : {1 << 20, (1 << 24) - 1, 1 << 24, 123456789, 0x7FFFFFFF}) {
        EXPECT_EQ(nearestRoot(x), IDsqrt_2e10(x)) << x;
        EXPECT_EQ(nearestRoot(x), IDsqrt_2e12(x)) << x;
        EXPECT_EQ(nearestRoot(x), IDTableSqrt(x)) << x;
    }
    // Negative arguments return 0.
    EXPECT_EQ(0, IDsqrt_2e10(-5));
    EXPECT_EQ(0, IDsqrt_2e12(-5));
    EXPECT_EQ(0, IDTableSqrt(-1));
}

TEST(IdSqrt, TruncatingRoots) {
    for (uint32_t a : {0u, 1u, 2u, 8u, 9u, 10u, 99999u, 65535u * 65535u, 65536u * 65535u, 0xFFFFFFFFu}) {
        const uint64_t r = isqrt(a);
        EXPECT_LE(r * r, a);
        EXPECT_GT((r + 1) * (r + 1), a);
        EXPECT_EQ(r, isqrt_v2(a));
    }
    for (uint64_t a : {1ull << 32, (1ull << 40) + 3, 0xFFFFFFFFFFFFFFFFull}) {
        // The check needs 128 bits because (r + 1)² reaches 2⁶⁴ when r = 2³² - 1.
        const unsigned __int128 r = isqrt_v2(a);
        EXPECT_LE(r * r, a);
        EXPECT_GT((r + 1) * (r + 1), a);
    }
}

}  // namespace

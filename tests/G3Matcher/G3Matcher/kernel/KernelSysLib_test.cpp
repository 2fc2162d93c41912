/*
 * Tests the allocation wrappers and the Linux memory routines. KSAlloc and KSCAlloc return
 * zero-filled blocks, KSCAlloc refuses counts whose product overflows size_t, KSFree accepts null
 * and KSReAlloc returns 0. The mem_ and sys_ routines are exercised for set, move, compare,
 * reallocation that keeps contents, and zero-filled allocation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "KernelSysLib.h"
#include "plat_mem_linux.h"

namespace {

// Returns true for a size of zero.
bool allZero(const void* block, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(KernelSysLib, AllocationsAreZeroFilled) {
    void* a = KSAlloc(4096);
    ASSERT_NE(nullptr, a);
    EXPECT_TRUE(allZero(a, 4096));
    void* c = KSCAlloc(100, 12);
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(allZero(c, 1200));
    KSFree(a);
    KSFree(c);
    KSFree(nullptr);
}

TEST(KernelSysLib, OversizedRequestsFailInsteadOfWrapping) {
    const size_t max = std::numeric_limits<size_t>::max();
    // (max / 2 + 2) * 2 wraps around to just 2 bytes, so a product computed without an overflow
    // check would succeed with a tiny block.
    EXPECT_EQ(nullptr, KSCAlloc(max / 2 + 2, 2));
    EXPECT_EQ(nullptr, KSCAlloc(max, max));
}

TEST(KernelSysLib, ResizingIsNotOffered) { EXPECT_EQ(0, KSReAlloc()); }

TEST(PlatMem, StringRoutines) {
    uint8_t* block = static_cast<uint8_t*>(mem_alloc(16));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(block, mem_set(block, 0xAB, 16));
    const uint8_t pattern[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(block, mem_move(block, pattern, 8));
    EXPECT_EQ(0, mem_compare(block, pattern, 8));
    EXPECT_EQ(0xAB, block[8]);
    // Bytes 8 to 15 still hold 0xAB, which is above every byte of pattern from 9 to 16, so the
    // result must be positive.
    EXPECT_GT(mem_compare(block + 8, pattern + 8, 8), 0);
    EXPECT_EQ(0, mem_compare(nullptr, nullptr, 0));
    block = static_cast<uint8_t*>(mem_realloc(block, 64));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0, mem_compare(block, pattern, 8));
    mem_free(block);
    mem_free(nullptr);

    // Eight elements of 8 bytes give 64 bytes, all of which must be zero.
    void* zeroed = sys_alloc(8, 8);
    ASSERT_NE(nullptr, zeroed);
    EXPECT_TRUE(allZero(zeroed, 64));
    zeroed = sys_realloc(zeroed, 128);
    ASSERT_NE(nullptr, zeroed);
    sys_free(zeroed);
}

}  // namespace

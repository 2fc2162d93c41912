/*
 * Checks that duro_hash folds its input into a 16-byte value seeded from the duro_hash_start
 * setting, with input byte k XORed into output byte k mod 16. It also checks that hash_value is
 * the sum of those 16 output bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "duro_hash.h"
#include "g3_constants.h"

namespace {

const uint8_t* start() { return g3_setting_value(g3_setting::duro_hash_start); }

TEST(DuroHash, EmptyInputGivesTheStartValue) {
    uint8_t out[16];
    duro_hash(nullptr, 0, out);
    EXPECT_EQ(0, std::memcmp(out, start(), 16));
    const uint8_t byte = 0x11;
    duro_hash(&byte, 0, out);
    EXPECT_EQ(0, std::memcmp(out, start(), 16));
    // A negative length is handled like zero: no byte is folded and the output is the start value.
    duro_hash(&byte, -5, out);
    EXPECT_EQ(0, std::memcmp(out, start(), 16));
}

TEST(DuroHash, FoldsEverySixteenthByte) {
    uint8_t data[37];
    for (int i = 0; i < 37; ++i) {
        data[i] = static_cast<uint8_t>(i * 29 + 7);
    }
    for (int length : {1, 16, 32, 37}) {
        uint8_t out[16];
        duro_hash(data, length, out);
        int sum = 0;
        for (int i = 0; i < 16; ++i) {
            uint8_t expected = start()[i];
            // With length 37, output byte 4 takes data[4], data[20] and data[36]. With length 1,
            // only byte 0 differs from the start.
            for (int k = i; k < length; k += 16) {
                expected ^= data[k];
            }
            EXPECT_EQ(expected, out[i]) << "length " << length << " byte " << i;
            sum += expected;
        }
        EXPECT_EQ(sum, hash_value(data, length));
    }
}

TEST(DuroHash, ValueRange) {
    int startSum = 0;
    for (int i = 0; i < 16; ++i) {
        startSum += start()[i];
    }
    EXPECT_EQ(startSum, hash_value(nullptr, 0));
    uint8_t flip[16];
    for (int i = 0; i < 16; ++i) {
        flip[i] = static_cast<uint8_t>(~start()[i]);
    }
    // Each flipped byte XORs with its start byte to 0xFF, so all 16 bytes are 255 and the sum
    // reaches its largest value, 16 * 255 = 4080.
    EXPECT_EQ(16 * 255, hash_value(flip, 16));
}

}  // namespace

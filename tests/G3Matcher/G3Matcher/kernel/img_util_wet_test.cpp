// Wet percentage by the entropy of dark-pixel counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fvc2002Gtest.h"
#include "classify_golden.h"
#include "sensor_images.h"
#include "wet_blocks_golden.h"
#include "KernelSysLib.h"
#include "img_util.h"
#include "img_util_wet.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The row table from rowImage is a temporary that lives until the end of the full expression, so
// it outlives the call; a return of 0 means the percentage was written.
int wet(const Bytes& px, int w, int h, int* percentage) {
    return get_wet_percentage(sensorimg::rowImage(px, w, h).get(), w, h, percentage);
}

// Pins the table as base-10 logarithms scaled by 65536: log10(2) × 65536 ≈ 19728, 10 maps to 65536
// and 100 to 131072, while entries 0 and 1 both hold 0.
TEST(WetPercentage, LogTable) {
    EXPECT_EQ(0, LOG_2e16[0]);
    EXPECT_EQ(0, LOG_2e16[1]);
    EXPECT_EQ(19728, LOG_2e16[2]);
    EXPECT_EQ(65536, LOG_2e16[10]);
    EXPECT_EQ(131072, LOG_2e16[100]);
    EXPECT_EQ(138098, LOG_2e16[128]);
}

TEST(WetPercentage, EntropyInHundredthsOfABit) {
    // Direction 1 reads w bins over h - 2 samples.
    std::vector<int32_t> hist(10, 0);
    // Two bins of 4 over the 10 - 2 = 8 samples each have probability 1/2, so one bit, returned as
    // 100; in every call here the second argument is the number of non-empty bins.
    hist[3] = 4;
    hist[7] = 4;
    EXPECT_EQ(100, get_entropy100(hist.data(), 2, 1, 10, 10));
    hist.assign(10, 0);
    hist[5] = 8;
    EXPECT_EQ(0, get_entropy100(hist.data(), 1, 1, 10, 10));
    // Four equal bins: two bits.
    hist.assign(10, 0);
    hist[0] = hist[1] = hist[2] = hist[3] = 2;
    EXPECT_EQ(200, get_entropy100(hist.data(), 4, 1, 10, 10));
}

TEST(WetPercentage, CountsLeaveOutTheLinesEnds) {
    // 5 x 4 image, dark (<= 39) marked D:
    //   D . D . D
    //   . D D D .
    //   D . . . D
    //   . . D . .
    const Bytes px = {0, 99, 39, 99, 0, 99, 1, 2, 3, 99, 5, 99, 99, 40, 5, 99, 99, 7, 99, 99};
    // Direction 1 counts dark pixels per row, skipping the first and last pixel of each row: row 0
    // is dark at columns 0, 2 and 4 but only column 2 counts, giving 1, and row 2's two dark
    // pixels both sit at the ends, giving 0.
    int32_t* rows = FindStrength(px.data(), 5, 4, 1);
    // Columns likewise read only rows 1 and 2; each column has one dark pixel there, column 2 for
    // example holding 2 and 99.
    int32_t* cols = FindStrength(px.data(), 5, 4, 0);
    ASSERT_NE(nullptr, rows);
    ASSERT_NE(nullptr, cols);
    EXPECT_EQ((std::vector<int32_t>{1, 3, 0, 1}), std::vector<int32_t>(rows, rows + 4));
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1, 1, 1}), std::vector<int32_t>(cols, cols + 5));
    int distinct = -1;
    // Only the inner counts rows[1] = 3 and rows[2] = 0 enter the 5-bin histogram, one each in
    // bins 3 and 0; distinct counts non-empty bins, bin 0 included, giving 2.
    int32_t* hist = get_non_zero_hist(rows, &distinct, 1, 5, 4);
    ASSERT_NE(nullptr, hist);
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 1, 0}), std::vector<int32_t>(hist, hist + 5));
    EXPECT_EQ(2, distinct);
    KSFree(rows);
    KSFree(cols);
    KSFree(hist);
}

TEST(WetPercentage, MatchesTheReferenceOnSensorWindows) {
    using namespace classify_golden;
    const char* fixtures[] = {"type29_db1_101_1", "type29_db1_104_4", "type29_db3_108_1"};
    // kWet holds the three sensor-window answers at indices 0 to 2 and the synthetic image's at
    // index 3.
    for (int k = 0; k < 3; ++k) {
        const fvc2002::Loaded window = sensorimg::window(fixtures[k]);
        VT_FVC2002_REQUIRE(window);
        const fvc2002::Image& img = window.image;
        int percentage = -1;
        ASSERT_EQ(0, wet(img.pixels, img.width, img.height, &percentage));
        EXPECT_EQ(kWet[k], percentage) << fixtures[k];
    }
}

TEST(WetPercentage, MatchesTheReferenceOnASyntheticImage) {
    using namespace classify_golden;
    int percentage = -1;
    ASSERT_EQ(0, wet(Bytes(std::begin(kWetImage), std::end(kWetImage)), 120, 25, &percentage));
    EXPECT_EQ(kWet[3], percentage);
    // No dark pixel: both entropies 0.
    ASSERT_EQ(0, wet(Bytes(120 * 25, 200), 120, 25, &percentage));
    EXPECT_EQ(0, percentage);
}

TEST(WetPercentage, SizesTheTableCannotServe) {
    // Swapped sides, a width of 131 and a height of 2 (no inner rows) are all refused with -1002,
    // while 120 × 25 runs; the percentage is still set to 0.
    for (auto size : {std::pair<int, int>{25, 120}, {131, 25}, {120, 2}}) {
        int percentage = -1;
        EXPECT_EQ(-1002, wet(Bytes(static_cast<size_t>(size.first) * size.second, 0), size.first, size.second, &percentage))
            << size.first << "x" << size.second;
        EXPECT_EQ(0, percentage);
    }
    // A null image gets the same code even when the output pointer is null as well.
    EXPECT_EQ(-1002, get_wet_percentage(nullptr, 120, 25, nullptr));
}

// ---- Wet blocks ----

int wetBlocks(const Bytes& px, int w, int h, int* wet) {
    // Same row-table wrapping as wet(); the tests expect 0 on the dry touch, above 50 on the wet
    // one, and 255 when no block is usable.
    return wet_finger_detector(sensorimg::rowImage(px, w, h).get(), w, h, wet);
}

TEST(WetBlocks, MatchesTheReferenceOnSyntheticTouchesAndSensorWindows) {
    using namespace wet_blocks_golden;
    const struct {
        const int32_t* px;
        size_t n;
        int w, h;
    } synthetic[] = {{kDry, std::size(kDry), 64, 48}, {kWet, std::size(kWet), 64, 48},
                     {kNoise, std::size(kNoise), 72, 40}};
    for (size_t k = 0; k < std::size(synthetic); ++k) {
        int wet = -1;
        // The fixtures are stored as int32_t words, and the range constructor narrows each to one
        // byte.
        ASSERT_EQ(0, wetBlocks(Bytes(synthetic[k].px, synthetic[k].px + synthetic[k].n),
                               synthetic[k].w, synthetic[k].h, &wet));
        EXPECT_EQ(kResults[k], wet) << k;
    }
    // A smeared half makes the touch wet; ridges alone do not.
    EXPECT_EQ(0, kResults[0]);
    EXPECT_GT(kResults[1], 50);
    const char* fixtures[] = {"type29_db1_101_1", "type29_db1_104_4", "type29_db3_108_1",
                              "type19_db1_101_1", "type19_db1_102_3", "type19_db3_105_2"};
    for (size_t k = 0; k < std::size(fixtures); ++k) {
        const fvc2002::Loaded window = sensorimg::window(fixtures[k]);
        VT_FVC2002_REQUIRE(window);
        int wet = -1;
        ASSERT_EQ(0, wetBlocks(window.image.pixels, window.image.width, window.image.height, &wet));
        // Sensor-window answers follow the three synthetic ones in kResults, hence the offset of
        // 3.
        EXPECT_EQ(kResults[3 + k], wet) << fixtures[k];
    }
}

TEST(WetBlocks, UndecidedWithoutUsableBlocks) {
    int wet = -1;
    // Flat: no block's first row ranges above 10, the total histogram stays empty.
    ASSERT_EQ(0, wetBlocks(Bytes(64 * 48, 90), 64, 48, &wet));
    EXPECT_EQ(255, wet);
    // Smaller than one block, and empty.
    ASSERT_EQ(0, wetBlocks(Bytes(7 * 7, 90), 7, 7, &wet));
    EXPECT_EQ(255, wet);
    const uint8_t* noRows[1] = {nullptr};
    ASSERT_EQ(0, wet_finger_detector(noRows, 0, 0, &wet));
    EXPECT_EQ(255, wet);
    // Every block too bright (mean above 210) is skipped as well.
    Bytes bright(16 * 16);
    for (size_t i = 0; i < bright.size(); ++i) {
        // Alternating 230 and 255 gives a first-row range of 25, above 10, so these blocks are
        // dropped for their mean of 242.5, not for a flat row.
        bright[i] = static_cast<uint8_t>(i % 2 ? 255 : 230);
    }
    ASSERT_EQ(0, wetBlocks(bright, 16, 16, &wet));
    EXPECT_EQ(255, wet);
    // A null image returns -1002 after setting the result to 0; a null result pointer is refused
    // with the same code.
    EXPECT_EQ(-1002, wet_finger_detector(nullptr, 8, 8, &wet));
    EXPECT_EQ(0, wet);
    EXPECT_EQ(-1002, wetBlocks(Bytes(64, 0), 8, 8, nullptr));
}

TEST(WetBlocks, BlockHelpers) {
    const uint8_t equal[8] = {77, 77, 77, 77, 77, 77, 77, 77};
    // check_line returns the largest minus the smallest value: 0 here, 21 - 10 = 11 for spread,
    // and -255 for a line of length 0.
    EXPECT_EQ(0, check_line(equal, 8));
    EXPECT_EQ(0, is_avail_block(equal));
    EXPECT_EQ(-255, check_line(equal, 0));
    const uint8_t spread[8] = {10, 21, 15, 10, 10, 10, 10, 10};
    EXPECT_EQ(11, check_line(spread, 8));
    // A block is usable only when the range is strictly above 10; the edge block, with range
    // exactly 10, is not.
    EXPECT_NE(0, is_avail_block(spread));
    const uint8_t edge[8] = {10, 20, 15, 10, 10, 10, 10, 10};  // range exactly 10
    EXPECT_EQ(0, is_avail_block(edge));

    int32_t hist[256] = {};
    // An unusable block returns -1 yet still adds its pixels; a usable one returns its mean, 96 /
    // 8 = 12, and the same table keeps accumulating.
    EXPECT_EQ(-1, fill_hist_table(equal, 8, hist));
    EXPECT_EQ(8, hist[77]);  // counted even when unusable
    EXPECT_EQ(12, fill_hist_table(spread, 8, hist));  // 96 / 8
    EXPECT_EQ(0, find_hist_avg(hist, 200, 100));
    EXPECT_EQ(0, find_hist_avg(hist, 100, 200));
    // Bins 10 (x6), 15, 21, 77 (x8): 60 + 15 + 21 + 616 = 712 over 16.
    EXPECT_EQ(44, find_hist_avg(hist, 0, 255));
    int32_t upper = -1, lower = -1;
    // The 8 values below the overall mean of 44 average 12, and the 8 above all sit at 77.
    get_hist_mlr(hist, &upper, &lower);
    EXPECT_EQ(12, lower);  // (60 + 15 + 21) / 8
    EXPECT_EQ(77, upper);
    int32_t zero[256] = {};
    zero[0] = 9;
    get_hist_mlr(zero, &upper, &lower);
    EXPECT_EQ(0, upper);
    EXPECT_EQ(0, lower);
    int32_t total[256] = {};
    total[77] = 1;
    // Each bin of the first table is added into the second, so bin 77 goes from 1 to 1 + 8 = 9.
    joint_histogram(hist, total);
    EXPECT_EQ(9, total[77]);
    EXPECT_EQ(6, total[10]);
}

TEST(WetBlocks, OverlapWithTheGlobalRange) {
    // Global lower 50, upper 150: (d + 1) * 128 / 101.
    const struct {
        int32_t lower, upper, overlap;
    } cases[] = {
        {50, 150, 128},   // the global range itself
        {40, 160, 128},   // wider
        {60, 140, 102},   // inside: d = 80
        {40, 100, 64},    // reaching below: d = 100 - 50
        {100, 160, 64},   // reaching above: d = 150 - 100
        {151, 200, 0},    // wholly above
        {150, 200, 1},    // touching the upper mean: d = 0
        {10, 40, 0},      // wholly below: no share
    };
    for (const auto& c : cases) {
        wet_block_info block{c.lower, c.upper, 100, -7};
        // For 60..140 the overlap with 50..150 is d = 80, and 81 × 128 / 101 = 10368 / 101
        // truncates to 102; touching at one value still scores 1, missing scores 0.
        count_correlation(&block, 150, 50);
        EXPECT_EQ(c.overlap, block.overlap) << c.lower << ".." << c.upper;
    }
}

}  // namespace

// Wet percentage by the entropy of dark-pixel counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fvc2002Gtest.h"
#include "classify_golden.h"
#include "sensor_images.h"
#include "KernelSysLib.h"
#include "img_util.h"
#include "img_util_wet.h"

namespace {

using Bytes = std::vector<uint8_t>;

int wet(const Bytes& px, int w, int h, int* percentage) {
    return get_wet_percentage(sensorimg::rowImage(px, w, h).get(), w, h, percentage);
}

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
    int32_t* rows = FindStrength(px.data(), 5, 4, 1);
    int32_t* cols = FindStrength(px.data(), 5, 4, 0);
    ASSERT_NE(nullptr, rows);
    ASSERT_NE(nullptr, cols);
    EXPECT_EQ((std::vector<int32_t>{1, 3, 0, 1}), std::vector<int32_t>(rows, rows + 4));
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1, 1, 1}), std::vector<int32_t>(cols, cols + 5));
    int distinct = -1;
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
    for (auto size : {std::pair<int, int>{25, 120}, {131, 25}, {120, 2}}) {
        int percentage = -1;
        EXPECT_EQ(-1002, wet(Bytes(static_cast<size_t>(size.first) * size.second, 0), size.first, size.second, &percentage))
            << size.first << "x" << size.second;
        EXPECT_EQ(0, percentage);
    }
    EXPECT_EQ(-1002, get_wet_percentage(nullptr, 120, 25, nullptr));
}

}  // namespace

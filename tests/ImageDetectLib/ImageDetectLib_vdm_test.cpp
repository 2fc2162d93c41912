// Vertical-line removal and the VDM coverage checks, with weight tables made
// here so that the networks' answers are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ImageDetectLib.h"
#include "KernelSysLib.h"
#include "g3_dl_interface.h"
#include "img_util_fixtures.h"

namespace {

using namespace imgfix;
using Words = std::vector<int32_t>;

constexpr int32_t kOne = 65536;  // a kernel weight of 1

TEST(IdVerticalLines, ColumnOffsetsAreRemoved) {
    const Bytes flat(40, 123);
    Bytes image = flat;
    IPremove_vertical_line_byte(image.data(), 8, 5);
    EXPECT_EQ(Bytes(40, 0), image);

    // Columns differing by a constant offset over the same rows come out at
    // one level.
    const int w = 6;
    const int h = 4;
    const int rows[h] = {10, 40, 20, 30};
    Bytes striped(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            striped[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(rows[y] + 30 * x);
        }
    }
    IPremove_vertical_line_byte(striped.data(), w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(rows[y] - 10, striped[static_cast<size_t>(y) * w + x]) << x << "," << y;
        }
    }
    // Nothing to do without rows.
    Bytes untouched = {7, 8};
    IPremove_vertical_line_byte(untouched.data(), 2, 0);
    EXPECT_EQ((Bytes{7, 8}), untouched);
}

TEST(IdVerticalLines, ColumnMeansTruncate) {
    const Bytes image = {1, 10, 2, 11, 2, 250};
    uint8_t* means = count_mean_clumn(image.data(), 2, 3);
    ASSERT_NE(nullptr, means);
    EXPECT_EQ(1, means[0]);
    EXPECT_EQ(90, means[1]);
    KSFree(means);
    means = count_mean_clumn(image.data(), 2, 0);
    ASSERT_NE(nullptr, means);
    EXPECT_EQ(0, means[0]);
    KSFree(means);
    EXPECT_EQ(nullptr, count_mean_clumn(image.data(), 0, 3));
}

TEST(IdVdm, SampleBlockCopiesSixteenRows) {
    const int w = 20;
    const int h = 18;
    const Bytes image = noise(w, h, 5);
    int32_t* block = sample_block(image.data(), w, h, 3, 2);
    ASSERT_NE(nullptr, block);
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            EXPECT_EQ(image[static_cast<size_t>(2 + r) * w + 3 + c], block[r * 16 + c]);
        }
    }
    KSFree(block);
    EXPECT_EQ(nullptr, sample_block(image.data(), w, h, 5, 0)) << "past the right edge";
    EXPECT_EQ(nullptr, sample_block(image.data(), w, h, 0, 3)) << "past the bottom";
    EXPECT_EQ(nullptr, sample_block(image.data(), w, h, -1, 0));
}

// The finger-block network passing channel 0 straight through its four
// convolutions and two pools: its output is the brightest pixel of the
// block's central 4 x 4 (rows and columns 6..9). The dense layer then
// answers out0 = limit and out1 = that pixel, so a block is finger when its
// centre stays below the limit.
Words brightCentreBlockNet(int limit) {
    Words w(292, 0);
    w[4] = kOne;              // 1 -> 2 (20 words)
    w[20 + 4] = kOne;         // 2 -> 2 (38 words)
    w[58 + 4] = kOne;         // 2 -> 4 (76 words)
    w[134 + 4] = kOne;        // 4 -> 4 (148 words)
    w[282 + 0 * 2 + 1] = kOne;  // dense 4 -> 2, input-major: input 0 to output 1
    w[290] = limit * 256;       // bias of output 0
    return w;
}

class WithFingerBlockTable : public ::testing::Test {
protected:
    void SetUp() override { saved_.assign(VGG_WEIGHT_DU613_VDM, VGG_WEIGHT_DU613_VDM + 292); }
    void TearDown() override { std::copy(saved_.begin(), saved_.end(), VGG_WEIGHT_DU613_VDM); }
    void install(const Words& w) { std::copy(w.begin(), w.end(), VGG_WEIGHT_DU613_VDM); }

private:
    Words saved_;
};

TEST_F(WithFingerBlockTable, CoverageCountsTheSampledBlocks) {
    install(brightCentreBlockNet(100));
    const int w = 120;
    const int h = 25;
    Bytes image(static_cast<size_t>(w) * h, 50);
    // Eleven blocks at x = 2, 12, ... 102 and y = 1: all finger.
    EXPECT_EQ(100, IP613_check_vdm_coverage(image.data(), w, h, 10, 10));
    // A bright centre in the fourth block (x = 32): its central pixels are
    // columns 38..41, rows 7..10.
    image[static_cast<size_t>(8) * w + 40] = 200;
    EXPECT_EQ(90, IP613_check_vdm_coverage(image.data(), w, h, 10, 10));
    // Steps of 50 visit x = 2, 52, 102: 3 blocks of the (104 / 50 + 1) = 3.
    EXPECT_EQ(100, IP613_check_vdm_coverage(image.data(), w, h, 50, 10));
    // The divisor comes from the size and steps, not from the blocks visited:
    // 17 x 17 visits none of the one block counted.
    EXPECT_EQ(0, IP613_check_vdm_coverage(image.data(), 17, 17, 10, 10));
}

TEST_F(WithFingerBlockTable, SmallImagesAndBadStepsGiveZero) {
    install(brightCentreBlockNet(100));
    const Bytes image(40 * 40, 10);
    EXPECT_EQ(0, IP613_check_vdm_coverage(image.data(), 16, 40, 10, 10));
    EXPECT_EQ(0, IP613_check_vdm_coverage(image.data(), 40, 5, 10, 10));
    EXPECT_EQ(0, IP613_check_vdm_coverage(image.data(), 40, 40, 0, 10));
    EXPECT_EQ(0, IP613_check_vdm_coverage(image.data(), 40, 40, 10, -1));
    EXPECT_EQ(0, IP613_check_vdm_coverage(nullptr, 40, 40, 10, 10));
    EXPECT_EQ(100, IP613_check_vdm_coverage(image.data(), 40, 40, 10, 10));
}

TEST(IdVdm, TheCarriedTablesCallNoBlockFinger) {
    const Bytes image(120 * 25, 60);
    EXPECT_EQ(0, IP613_check_vdm_coverage(image.data(), 120, 25, 10, 10));
    int coverage = -1;
    EXPECT_EQ(0, IPml_vdm_RU528(image.data(), 120, 25, WGT_VDM_528, &coverage));
    EXPECT_EQ(0, coverage);
}

// The VDM network (1 -> 4, pool, 4 -> 8, pool, flatten, dense -> 1) with a
// given output bias and, optionally, channel 0 passed through to the first
// flattened value: the brightest widened pixel of rows and columns 0..3.
Words vdmNet(int bias, bool passTopLeft) {
    Words w(1777, 0);
    if (passTopLeft) {
        w[4] = kOne;
        w[40 + 4] = kOne;
        w[336] = kOne;
    }
    w[1776] = bias * 256;
    return w;
}

TEST(IdVdm, LearnedCoverageClampsAndScales) {
    const Bytes image(120 * 25, 30);
    const struct {
        int output;
        int coverage;
    } cases[] = {{1234, 100}, {-5, 0}, {1000, 100}, {999, 99}, {9, 0}, {555, 55}};
    for (const auto& c : cases) {
        const Words w = vdmNet(c.output, false);
        int coverage = -1;
        EXPECT_EQ(0, IPml_vdm_RU528(image.data(), 120, 25, w.data(), &coverage));
        EXPECT_EQ(c.coverage, coverage) << c.output;
    }
    // Pixels are widened to (p * 255) >> 6 before the network.
    Bytes bright = image;
    bright[2 * 120 + 1] = 200;
    const Words w = vdmNet(0, true);
    int coverage = -1;
    EXPECT_EQ(0, IPml_vdm_RU528(bright.data(), 120, 25, w.data(), &coverage));
    EXPECT_EQ(((200 * 255) >> 6) / 10, coverage);
}

TEST(IdVdm, LearnedCoverageRefusesOtherSizesAndNulls) {
    const Bytes image(120 * 25, 30);
    const Words w = vdmNet(500, false);
    int coverage = -7;
    EXPECT_EQ(-1000, IPml_vdm_RU528(image.data(), 118, 25, w.data(), &coverage));
    EXPECT_EQ(-1000, IPml_vdm_RU528(image.data(), 120, 24, w.data(), &coverage));
    EXPECT_EQ(-1000, IPml_vdm_RU528(nullptr, 120, 25, w.data(), &coverage));
    EXPECT_EQ(-1000, IPml_vdm_RU528(image.data(), 120, 25, nullptr, &coverage));
    EXPECT_EQ(-7, coverage);
    EXPECT_EQ(-1000, IPml_vdm_RU528(image.data(), 120, 25, w.data(), nullptr));
}

}  // namespace

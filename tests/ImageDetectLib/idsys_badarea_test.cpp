// Bad blocks, bad pixels and the repair of defective pixels.
#include <gtest/gtest.h>

#include <cstdint>

#include "idsys_badarea.h"
#include "img_util_fixtures.h"

namespace {

using namespace imgfix;

TEST(IdBadBlocks, CoherenceDecidesWithTheNeighbourhood) {
    Image none(5, 4, Bytes(20, 0));
    Image map(5, 4, Bytes(20, 17));
    EXPECT_EQ(20, IDComputeBlockedBadArea(5, 4, map, none, 80));
    EXPECT_EQ(Bytes(20, 255), map.pixels());

    Image all(5, 4, Bytes(20, 255));
    Image untouched(5, 4, Bytes(20, 17));
    EXPECT_EQ(0, IDComputeBlockedBadArea(5, 4, untouched, all, 80));
    EXPECT_EQ(Bytes(20, 17), untouched.pixels()) << "good blocks keep their entries";

    // A corner block sees its 2 x 2 neighbourhood: bad with two of four
    // above the threshold, good with three.
    for (const auto& c : {std::pair<Bytes, int>{{200, 200, 0, 0}, 255}, {{200, 200, 200, 0}, 7}}) {
        Image coh(2, 2, c.first);
        Image out(2, 2, Bytes(4, 7));
        IDComputeBlockedBadArea(2, 2, out, coh, 80);
        EXPECT_EQ(c.second, out.at(0, 0));
    }
    // The threshold is exclusive.
    Image equal(1, 1, Bytes{80});
    Image single(1, 1, Bytes{0});
    EXPECT_EQ(1, IDComputeBlockedBadArea(1, 1, single, equal, 80));
}

TEST(IdBadPixels, GoodWhereMostOfTheWindowIsAboveTheThreshold) {
    const int w = 6;
    const int h = 5;
    Block<int32_t> values(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            values.get()[y][x] = 100 + x + 10 * y;
        }
    }
    Image dir(w, h, Bytes(30, 12));
    int64_t sum = 0;
    for (int32_t v : values.pixels()) {
        sum += v;
    }
    EXPECT_EQ(sum / 30, IDComputeBadArea(w, h, dir, values, 1, 50));
    EXPECT_EQ(Bytes(30, 12), dir.pixels());

    // Everything below the threshold: every pixel marked, mean 0.
    EXPECT_EQ(0, IDComputeBadArea(w, h, dir, values, 1, 1000));
    EXPECT_EQ(Bytes(30, 12 | 0x80), dir.pixels());

    // The left two columns low: their window holds too few high values.
    Block<int32_t> split(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            split.get()[y][x] = x < 2 ? 0 : 500;
        }
    }
    Image marks(w, h, Bytes(30, 5));
    // Column 1's 3 x 3 window holds 3 of 9 (or 2 of 6) high values; column 2
    // holds 6 of 9 (or 4 of 6).
    EXPECT_EQ(500, IDComputeBadArea(w, h, marks, split, 1, 100));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(x < 2 ? (5 | 0x80) : 5, marks.at(y, x)) << x << "," << y;
        }
    }
}

TEST(IdBadPointDirection, ReadsOnlyDefectFreeNeighbourhoods) {
    const int w = 12;
    const int h = 12;
    Image flat(w, h, Bytes(144, 100));
    Image mask(w, h);
    // A stuck bright column of three pixels, marked defective: every
    // gradient that reads one of them is left out, on either side, so the
    // flat surroundings give no direction signal (D = P = 0: 30).
    for (int y = 5; y <= 7; ++y) {
        flat.get()[y][6] = 255;
        mask.get()[y][6] = 1;
    }
    for (int d : {4, 6, 16}) {
        EXPECT_EQ(30, IDComputeBadPointOrientImage(flat, mask, 6, 6, w, h, d)) << d;
    }
    // The same pixels unmarked read as a vertical ridge.
    for (int y = 5; y <= 7; ++y) {
        mask.get()[y][6] = 0;
    }
    EXPECT_EQ(60, IDComputeBadPointOrientImage(flat, mask, 6, 6, w, h, 4));

    // Vertical stripes around a defect read as a vertical ridge.
    Image stripes(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            stripes.get()[y][x] = static_cast<uint8_t>(x % 4 < 2 ? 30 : 220);
        }
    }
    stripes.get()[5][5] = 0;
    mask.get()[5][5] = 1;
    EXPECT_EQ(60, IDComputeBadPointOrientImage(stripes, mask, 5, 5, w, h, 16));

    Image everything(w, h, Bytes(144, 1));
    EXPECT_EQ(255, IDComputeBadPointOrientImage(stripes, everything, 5, 5, w, h, 16));
    EXPECT_EQ(255, IDComputeBadPointOrientImage(stripes, mask, 5, 5, w, h, -2));
    // The last column and row: no read beyond the image or the mask.
    Image clear(w, h);
    EXPECT_EQ(60, IDComputeBadPointOrientImage(stripes, clear, w - 1, h - 1, w, h, 4));
    EXPECT_EQ(255, IDComputeBadPointOrientImage(stripes, clear, 0, 0, w, h, 0))
        << "a one-pixel window on the border has no gradient";
}

TEST(IdFixByDir, WeightedMeanOfTheGoodNeighbours) {
    const int w = 5;
    const int h = 5;
    Bytes pixels(25);
    for (int i = 0; i < 25; ++i) {
        pixels[i] = static_cast<uint8_t>(10 * i);
    }
    Image image(w, h, pixels);
    Image mask(w, h);
    // Direction 0: left (110) and right (130) of (2, 2).
    EXPECT_EQ(120, IDFixByDir(image, mask, w, h, 2, 2, 0));
    mask.get()[2][1] = 1;
    EXPECT_EQ(130, IDFixByDir(image, mask, w, h, 2, 2, 0));
    mask.get()[2][3] = 3;
    EXPECT_EQ(-1, IDFixByDir(image, mask, w, h, 2, 2, 0));
    mask.get()[2][3] = 2;  // only bit 0 marks a defect
    EXPECT_EQ(130, IDFixByDir(image, mask, w, h, 2, 2, 0));
    // Row 0: the missing row above changes nothing for direction 0.
    Image clean(w, h);
    EXPECT_EQ(10, IDFixByDir(image, clean, w, h, 1, 0, 0));
    // Direction 1 (weights 8 on four neighbours) at (2, 2):
    // (110 + 130 + 60 + 180) / 4.
    EXPECT_EQ(120, IDFixByDir(image, clean, w, h, 2, 2, 1));
    // The last column is never used: at (3, 2) the right neighbour drops out.
    EXPECT_EQ(120, IDFixByDir(image, clean, w, h, 3, 2, 0));
    // Direction 4 next to the last row: only the pixel above is used.
    EXPECT_EQ(120, IDFixByDir(image, clean, w, h, 2, 3, 4));
    EXPECT_EQ(-1, IDFixByDir(image, clean, w, h, 2, 2, 8));
    EXPECT_EQ(-1, IDFixByDir(image, clean, w, h, 2, 2, -1));
}

TEST(IdFixByDir, WeightTable) {
    const uint8_t expected[8][8] = {{0, 0, 0, 16, 16, 0, 0, 0}, {8, 0, 0, 8, 8, 0, 0, 8},
                                    {16, 0, 0, 0, 0, 0, 0, 16}, {8, 8, 0, 0, 0, 0, 8, 8},
                                    {0, 16, 0, 0, 0, 0, 16, 0}, {0, 8, 8, 0, 0, 8, 8, 0},
                                    {0, 0, 16, 0, 0, 16, 0, 0}, {0, 0, 8, 8, 8, 8, 0, 0}};
    for (int d = 0; d < 8; ++d) {
        int sum = 0;
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(expected[d][k], IDBO_WGT[d][k]);
            sum += IDBO_WGT[d][k];
        }
        EXPECT_EQ(32, sum);
    }
}

}  // namespace

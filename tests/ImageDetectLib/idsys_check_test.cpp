// Corner, swing, ridge-row, dark-group and block-sum checks.
#include <gtest/gtest.h>

#include <cstdint>

#include "idsys_check.h"
#include "img_util_fixtures.h"

namespace {

using namespace imgfix;

// Checks the helpers of idsys_check.h on hand-built images whose answers are worked out in the
// test. The corner checks look at the count and mean of extreme pixels in 16 x 16 windows, and the
// swing helper measures darkest against brightest samples. The ridge checks build on that swing
// along rows or columns, the dark-group counter floods labels through an image, and the block-sum
// helpers average or classify 16 x 16 blocks. Each case compares a return value or output buffer
// with numbers traced by hand.
TEST(IdCorners, WindowMeansAndExtremeCounts) {
    const Bytes flat37(16 * 16, 37);
    EXPECT_EQ(37, IDCountCornerIntensity(flat37.data(), 16, 16));
    EXPECT_EQ(256, IDCountCorner(flat37.data(), 16, 16));
    const Bytes flat100(16 * 16, 100);
    EXPECT_EQ(0, IDCountCorner(flat100.data(), 16, 16));
    const Bytes edges = {63, 64, 191, 192};
    // Only two of the four values just either side of 64 and 192 count as extreme, while a flat 37
    // counts all 256 pixels and a flat 100 none.
    EXPECT_EQ(2, IDCountCorner(edges.data(), 2, 2));
    // (63 + 64 + 191 + 192) / 4 = 127.5, truncated to 127.
    EXPECT_EQ(127, IDCountCornerIntensity(edges.data(), 2, 2));
    // Zero height gives 0 instead of dividing by a zero pixel count.
    EXPECT_EQ(0, IDCountCornerIntensity(edges.data(), 2, 0));
}

TEST(IdCorners, TheFourWindowsLeaveOutTheLastRowAndColumn) {
    const int w = 40;
    const int h = 30;
    Image image(w, h, Bytes(static_cast<size_t>(w) * h, 120));
    EXPECT_EQ(0, IDCheckImageCorner(image, w, h, 0));
    EXPECT_EQ(0, IDCheckImageCornerByIntensity(image, w, h, 120));
    // A mean of 120 is flagged against 121 but not against 120, so the comparison is strict; the 4
    // means every corner window was flagged.
    EXPECT_EQ(4, IDCheckImageCornerByIntensity(image, w, h, 121));
    // Darken the last row and column: outside every window.
    for (int x = 0; x < w; ++x) {
        image.get()[h - 1][x] = 0;
    }
    for (int y = 0; y < h; ++y) {
        image.get()[y][w - 1] = 0;
    }
    EXPECT_EQ(0, IDCheckImageCorner(image, w, h, 0));
    EXPECT_EQ(0, IDCheckImageCornerByIntensity(image, w, h, 120));
    // Darken the bottom-right window (columns w - 17 .. w - 2).
    for (int y = h - 17; y < h - 1; ++y) {
        for (int x = w - 17; x < w - 1; ++x) {
            image.get()[y][x] = 10;
        }
    }
    // The darkened window holds 256 pixels of 10, all extreme: a limit of 255 flags it and 256
    // does not, so the count must exceed the limit.
    EXPECT_EQ(1, IDCheckImageCorner(image, w, h, 255));
    EXPECT_EQ(0, IDCheckImageCorner(image, w, h, 256));
    EXPECT_EQ(1, IDCheckImageCornerByIntensity(image, w, h, 11));
    Image tiny(16, 16, Bytes(256, 0));
    EXPECT_EQ(0, IDCheckImageCorner(tiny, 16, 16, 0)) << "no room for the windows";
}

TEST(IdSwing, DarkestAndBrightestTwoToFiveApart) {
    // In these cases a swing is reported only when the darkest and brightest samples are 2 to 5
    // apart. Distances 2 and 5 give 190 and 255, while distances 1, 6 and 7 give 0. The low and
    // high values are still written.
    const struct {
        Bytes samples;
        int swing;
        int lo;
        int hi;
    } cases[] = {{{10, 10, 200, 10, 10, 10, 10, 10}, 190, 10, 200},
                 {{200, 10, 10, 10, 10, 10, 10, 10}, 0, 10, 200},
                 {{200, 100, 100, 100, 100, 100, 100, 10}, 0, 10, 200},
                 {{50, 50, 50, 50, 50, 50, 50, 50}, 0, 50, 50},
                 {{90, 0, 0, 0, 0, 0, 255, 0}, 255, 0, 255},
                 {{90, 0, 0, 0, 0, 0, 0, 255}, 0, 0, 255}};
    for (const auto& c : cases) {
        int lo = -1;
        int hi = -1;
        EXPECT_EQ(c.swing, IDFindMinMaxInWindow(c.samples.data(), 8, &lo, &hi, 1));
        EXPECT_EQ(c.lo, lo);
        EXPECT_EQ(c.hi, hi);
    }
    // Samples taken a stride apart: a column of a 3-wide image.
    const Bytes column = {10, 0, 0, 10, 0, 0, 200, 0, 0};
    int lo = -1;
    int hi = -1;
    // With a stride of 3 the samples are 10, 10 and 200, two apart, giving 190.
    EXPECT_EQ(190, IDFindMinMaxInWindow(column.data(), 3, &lo, &hi, 3));
    // With no samples, low stays at 255 and high at 0.
    EXPECT_EQ(0, IDFindMinMaxInWindow(column.data(), 0, &lo, &hi, 1));
    EXPECT_EQ(255, lo);
    EXPECT_EQ(0, hi);
}

TEST(IdRidgeLines, RowsAndColumnsMustLieInside) {
    // Vertical stripes of period 6: every row swings, no column does.
    const int w = 64;
    const int h = 64;
    Bytes pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x % 6 < 3 ? 20 : 230);
        }
    }
    EXPECT_EQ(1, IDCheckRowRidge(pixels.data(), w, h, 30, 5, 100));
    EXPECT_EQ(0, IDCheckRowRidge(pixels.data(), w, h, 30, 5, 210)) << "swing of 210 is not above 210";
    EXPECT_EQ(0, IDCheckColumnRidge(pixels.data(), w, h, 30, 5, 100));
    // With 5 rows around the centre, rows 2 and 61 are the outermost centres accepted. Rows 1 and
    // 62 would reach rows -1 and 64.
    EXPECT_EQ(0, IDCheckRowRidge(pixels.data(), w, h, 1, 5, 100)) << "row -1 lies outside";
    EXPECT_EQ(0, IDCheckRowRidge(pixels.data(), w, h, 62, 5, 100)) << "row 64 lies outside";
    EXPECT_EQ(1, IDCheckRowRidge(pixels.data(), w, h, 2, 5, 100));
    EXPECT_EQ(0, IDCheckColumnRidge(pixels.data(), w, h, 63, 3, 10));
    // Narrow rows never start a run.
    EXPECT_EQ(0, IDCheckRowRidge(pixels.data(), 10, 64, 30, 3, 10));

    // Transposed: the columns swing.
    Bytes transposed(pixels.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            transposed[static_cast<size_t>(x) * w + y] = pixels[static_cast<size_t>(y) * w + x];
        }
    }
    EXPECT_EQ(1, IDCheckColumnRidge(transposed.data(), w, h, 30, 5, 100));
    EXPECT_EQ(0, IDCheckRowRidge(transposed.data(), w, h, 30, 5, 100));
}

TEST(IdDarkGroups, CountsGroupsAboveSixPixels) {
    const int w = 30;
    const int h = 20;
    Image white(w, h, Bytes(600, 255));
    int flag = -1;
    int largest = -1;
    // The return is one more than the groups counted: 1 for none, 2 for the single area below and
    // 3 for the two squares.
    EXPECT_EQ(1, IDFindBlackGroupCount(white, w, h, &flag, &largest));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(0, largest);

    Image squares(w, h, Bytes(600, 200));
    for (int y = 2; y < 5; ++y) {
        for (int x = 2; x < 5; ++x) {
            squares.get()[y][x] = 128;  // dark: at most 128
            squares.get()[y + 12][x + 20] = 0;
        }
    }
    // A group of six pixels is not counted.
    for (int x = 10; x < 16; ++x) {
        squares.get()[10][x] = 3;
    }
    // The two 3 x 3 squares count, at 128 and at 0, but the six-pixel line does not. Both squares
    // are small, so the flag is 1 and the largest group is 9.
    EXPECT_EQ(3, IDFindBlackGroupCount(squares, w, h, &flag, &largest));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(9, largest);
    EXPECT_EQ(3, IDFindBlackGroupCount(squares, w, h, nullptr, nullptr));

    // One dark area of 120 pixels: not small, so the flag stays 0.
    Image big(w, h, Bytes(600, 255));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            big.get()[y][x] = 20;
        }
    }
    EXPECT_EQ(2, IDFindBlackGroupCount(big, w, h, &flag, &largest));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(120, largest);

    // A dark area beyond a quarter of the image stops spreading; the pixels
    // it did not reach start groups of their own.
    Image huge(w, h, Bytes(600, 255));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            huge.get()[y][x] = 20;
        }
    }
    EXPECT_GT(IDFindBlackGroupCount(huge, w, h, &flag, &largest), 2);
    EXPECT_GT(largest, 150);
}

TEST(IdDarkGroups, FloodStopsSpreadingPastAQuarter) {
    const int w = 8;
    const int h = 8;
    Image dark(w, h, Bytes(64, 0));
    Image labels(w, h, Bytes(64, 255));
    int size = 0;
    // 16 is a quarter of the 8 x 8 image, so the flood stops spreading past it. The returned size
    // matches the number of pixels that received label 1.
    EXPECT_EQ(1, IDVisitMap(dark, w, h, labels, 0, 0, 128, 1, &size));
    // Sixteen pixels spread; the frontier they reach is labelled but spreads
    // no further.
    EXPECT_GT(size, 16);
    int labelled = 0;
    for (uint8_t v : labels.pixels()) {
        labelled += v == 1 ? 1 : 0;
    }
    EXPECT_EQ(size, labelled);
    EXPECT_LT(labelled, 64);
    EXPECT_EQ(-1, IDVisitMap(dark, w, h, labels, 0, 0, 128, 2, &size)) << "already visited";
    Image bright(w, h, Bytes(64, 129));
    Image fresh(w, h, Bytes(64, 255));
    size = 0;
    // A start pixel brighter than 128 returns 0, is marked 254 instead of the label and adds
    // nothing to the size.
    EXPECT_EQ(0, IDVisitMap(bright, w, h, fresh, 3, 3, 128, 1, &size));
    EXPECT_EQ(254, fresh.at(3, 3));
    EXPECT_EQ(0, size);

    // A whole dark image large enough for a deep flood runs on the heap.
    const int big = 300;
    Image deep(big, big, Bytes(static_cast<size_t>(big) * big, 5));
    int flag = -1;
    int largest = -1;
    // 300 x 300 dark pixels exceed a quarter many times over, so the count holds several groups.
    EXPECT_GE(IDFindBlackGroupCount(deep, big, big, &flag, &largest), 2);
    EXPECT_GT(largest, big * big / 4);
}

TEST(IdBlockSums, AverageOfUnmarkedBlocksAndTwoClasses) {
    const int w = 40;
    // 33 / 16 = 2 block rows, so row 32 lies outside every block.
    const int h = 33;  // 2 x 2 whole blocks
    Image image(w, h, Bytes(static_cast<size_t>(w) * h, 0));
    for (int y = 0; y < 16; ++y) {
        for (int x = 16; x < 32; ++x) {
            image.get()[y][x] = 100;
        }
    }
    Image map(2, 2, Bytes{0, 0, 255, 255});
    // Only the two top blocks have map entry 0: their means are 0 and 100, giving 50.
    EXPECT_EQ(50, IDcount_avg_delta(image, w, h, map));
    Image marked(2, 2, Bytes(4, 255));
    EXPECT_EQ(0, IDcount_avg_delta(image, w, h, marked)) << "no block: no division by zero";

    Bytes block(8 * 10, 3);
    int sums[2] = {0, 0};
    int counts[2] = {0, 0};
    // Levels 60, 90 and 120 add nothing. In this block of 64 pixels of 3, level 59 adds 192 to the
    // first class, while 121 and 255 each add 192 to the second.
    for (int v : {60, 90, 120}) {
        IDsum_block(block.data(), 10, 0, v, &sums[0], &sums[1], &counts[0], &counts[1]);
    }
    EXPECT_EQ(0, sums[0] + sums[1] + counts[0] + counts[1]);
    IDsum_block(block.data(), 10, 0, 59, &sums[0], &sums[1], &counts[0], &counts[1]);
    IDsum_block(block.data(), 10, 0, 121, &sums[0], &sums[1], &counts[0], &counts[1]);
    IDsum_block(block.data(), 10, 0, 255, &sums[0], &sums[1], &counts[0], &counts[1]);
    EXPECT_EQ(192, sums[0]);
    EXPECT_EQ(64, counts[0]);
    EXPECT_EQ(384, sums[1]);
    EXPECT_EQ(128, counts[1]);
}

}  // namespace

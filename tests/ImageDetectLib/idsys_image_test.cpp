// Image buffers, box means and local normalisation on images whose results
// are known by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "idsys_image.h"
#include "img_util_fixtures.h"

namespace {

using namespace imgfix;

TEST(IdImageBuffer, RowsAreContiguousAndZeroed) {
    uint8_t** image = IDAllocByteImage(5, 3);
    ASSERT_NE(nullptr, image);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(image[0] + 5 * y, image[y]);
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(0, image[y][x]);
        }
    }
    IDFreeImage(image, 3);
    int32_t** ints = IDAllocIntImage(4, 2);
    ASSERT_NE(nullptr, ints);
    EXPECT_EQ(ints[0] + 4, ints[1]);
    IDFree2DImage(ints);
    EXPECT_EQ(nullptr, IDAllocByteImage(-1, 3));
    EXPECT_EQ(nullptr, IDAllocTypeImage(1 << 16, 1 << 16, 1)) << "size beyond 32 bits";
    IDFreeImage(nullptr, 0);
    IDFree2DImage(nullptr);
}

TEST(IdImageBuffer, BlockGridTruncates) {
    const int cases[][4] = {{120, 31, 7, 1}, {57, 46, 3, 2}, {15, 16, 0, 1}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        int bw = -1;
        int bh = -1;
        IDComputeBlockedImageSize(c[0], c[1], &bw, &bh);
        EXPECT_EQ(c[2], bw) << c[0] << "x" << c[1];
        EXPECT_EQ(c[3], bh) << c[0] << "x" << c[1];
    }
}

TEST(IdBoxMeans, PuttyOnFlatImagesRunsSlightlyLowInside) {
    for (const auto& c : {std::pair<int, int>{90, 89}, {255, 253}, {0, 0}}) {
        Image image(6, 5, Bytes(30, static_cast<uint8_t>(c.first)));
        IDPuttyImage(6, 5, image);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 6; ++x) {
                const bool border = x == 0 || y == 0 || x == 5 || y == 4;
                EXPECT_EQ(border ? c.first : c.second, image.at(y, x)) << x << "," << y;
            }
        }
    }
}

TEST(IdBoxMeans, RadiusZeroAndOneRowImages) {
    const Bytes pixels = noise(11, 7, 3);
    Image same(11, 7, pixels);
    IDSmoothImage(11, 7, same, 0);
    EXPECT_EQ(pixels, same.pixels());
    IDSmoothImage(11, 7, same, -2);
    EXPECT_EQ(pixels, same.pixels());

    // One row: the mean of the (up to) 7 columns around each pixel.
    const Bytes row = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    Image line(9, 1, row);
    IDSmoothImage(9, 1, line, 3);
    for (int x = 0; x < 9; ++x) {
        int sum = 0;
        int n = 0;
        for (int k = std::max(0, x - 3); k <= std::min(8, x + 3); ++k) {
            sum += row[k];
            ++n;
        }
        EXPECT_EQ(sum / n, line.at(0, x)) << x;
    }
    // A one-pixel image keeps its value under every filter.
    Image one(1, 1, Bytes{77});
    IDPuttyImage(1, 1, one);
    IDSmoothImage(1, 1, one, 5);
    EXPECT_EQ(77, one.at(0, 0));
    // Empty images are left alone.
    IDSmoothImage(0, 0, nullptr, 1);
    IDPuttyImage(0, 3, nullptr);
}

TEST(IdNormalize, NoDeviationKeepsTheSource) {
    const Bytes pixels = finger(20, 12, 4);
    Image source(20, 12, pixels);
    Image mean(20, 12, pixels);
    IDNormalizeImage(20, 12, source, mean, 3);
    EXPECT_EQ(pixels, mean.pixels());
}

TEST(IdNormalize, StretchBetweenMeanMinusAndPlusDeviation) {
    // Source alternating 80 / 120 around a flat mean of 100: the window mean
    // of |mean - source| is 20 everywhere, so lo = 80 and hi = 120.
    Bytes pixels(8 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = (i % 2) != 0 ? 120 : 80;
    }
    Image source(8, 4, pixels);
    Image mean(8, 4, Bytes(32, 100));
    IDNormalizeImage(8, 4, source, mean, 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(pixels[i] == 120 ? 255 : 0, mean.flat()[i]);
    }
    // With a mean of 110 and deviation 10 or 30 the pixel 100 lands inside.
    Image s2(1, 1, Bytes{100});
    Image m2(1, 1, Bytes{110});
    IDNormalizeImage(1, 1, s2, m2, 0);  // dev 10: lo 100 -> 0
    EXPECT_EQ(0, m2.at(0, 0));
}

TEST(IdNormalize, FlatImageWritesTheSourceBack) {
    Image source(9, 7, Bytes(63, 140));
    Image mean(9, 7, Bytes(63, 140));
    Image range(9, 7, Bytes(63, 99));
    IDNormalizeImage2(9, 7, source, mean, 4, 3, range);
    EXPECT_EQ(Bytes(63, 140), mean.pixels());
    EXPECT_EQ(Bytes(63, 0), range.pixels());

}

TEST(IdNormalize, FlatPixelsTakeTheMeanResultOfTheirLevel) {
    // Radius 0: each pixel's deviation is its own |mean - source|. The left
    // half holds stripes 40 / 200 around a mean of 120 (stretched to 0 and
    // 255); the right half is flat: 200 in row 0, whose level the stripes
    // share, and 100 in row 1, a level no stretched pixel has.
    const Bytes source = {40, 200, 40, 200, 200, 200, 200, 200,
                          200, 40, 200, 40, 100, 100, 100, 100};
    const Bytes mean = {120, 120, 120, 120, 200, 200, 200, 200,
                        120, 120, 120, 120, 100, 100, 100, 100};
    Image s(8, 2, source);
    Image m(8, 2, mean);
    Image range(8, 2);
    IDNormalizeImage2(8, 2, s, m, 0, 3, range);
    const Bytes expected = {0, 255, 0, 255, 255, 255, 255, 255,
                            255, 0, 255, 0, 150, 150, 150, 150};
    EXPECT_EQ(expected, m.pixels());
    const Bytes ranges = {160, 160, 160, 160, 0, 0, 0, 0, 160, 160, 160, 160, 0, 0, 0, 0};
    EXPECT_EQ(ranges, range.pixels());
}

}  // namespace

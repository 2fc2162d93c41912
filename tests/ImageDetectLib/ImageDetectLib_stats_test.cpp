// Statistics, thresholds and grey-level filters on images whose results are
// known by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ImageDetectLib.h"
#include "img_util_fixtures.h"

namespace {

using namespace imgfix;

TEST(IdStatistics, FlatImages) {
    const Bytes flat(12 * 9, 73);
    EXPECT_EQ(0, image_data_range_roi(flat.data(), 12, 9));
    int mid = -1;
    EXPECT_EQ(0, image_data_variant_mean(flat.data(), 12, 9, &mid));
    EXPECT_EQ(73, mid);
    Bytes stretched(flat.size(), 0);
    IDMaxMinNorImage(stretched.data(), flat.data(), 12, 9);
    EXPECT_EQ(flat, stretched);
    // Too small for an inner part: no range, the mid-range untouched.
    mid = -1;
    EXPECT_EQ(0, image_data_range_roi(flat.data(), 2, 9));
    EXPECT_EQ(0, image_data_variant_mean(flat.data(), 4, 9, &mid));
    EXPECT_EQ(-1, mid);
}

TEST(IdStatistics, TwoLevelsTrimmedByThePercentile) {
    // Inner part (and border) of 10 and 200 in equal numbers: relative to 10
    // lo = 0 and hi = 189; the 200 pixels lie above hi + 10 and are left out
    // of the spread.
    const int w = 20;
    const int h = 20;
    Bytes pixels(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = i % 2 != 0 ? 200 : 10;
    }
    EXPECT_EQ(189, image_data_range_roi(pixels.data(), w, h));
    int mid = -1;
    EXPECT_EQ(94, image_data_variant_mean(pixels.data(), w, h, &mid));
    EXPECT_EQ(104, mid);
    // Two outliers (under 1 % of the 324 inner pixels) do not move the range
    // of 100 and 120: hi is the last level with more than 1 % above it, 119.
    Bytes outliers(static_cast<size_t>(w) * h, 100);
    for (int i = 0; i < 100; ++i) {
        outliers[static_cast<size_t>(i) * 4] = 120;
    }
    outliers[21] = 255;
    outliers[22] = 0;
    EXPECT_EQ(19, image_data_range_roi(outliers.data(), w, h));
}

TEST(IdStatistics, LinearStretch) {
    const Bytes pixels = {10, 20, 10, 20, 15, 10};
    Bytes out(6, 0);
    IDMaxMinNorImage(out.data(), pixels.data(), 3, 2);
    // k = 261120 / 10 = 26112; 15 -> (5 * 26112 + 512) / 1024 = 128.
    EXPECT_EQ((Bytes{0, 255, 0, 255, 128, 0}), out);
    Bytes inPlace = pixels;
    IDMaxMinNorImage(inPlace.data(), inPlace.data(), 3, 2);
    EXPECT_EQ(out, inPlace);
}

TEST(IdOtsu, TheThreeFormsAndTheirTieBreaks) {
    std::vector<int32_t> one(256, 0);
    one[77] = 500;
    EXPECT_EQ(0, otsu_threshold(one.data(), 500));
    std::vector<int32_t> two(256, 0);
    two[50] = 300;
    two[200] = 300;
    EXPECT_EQ(199, otsu_threshold(two.data(), 600));
    std::vector<int32_t> edges(256, 0);
    edges[0] = 10;
    edges[255] = 10;
    EXPECT_GE(otsu_threshold(edges.data(), 20), 1) << "level 0 is never chosen";
    EXPECT_LE(otsu_threshold(edges.data(), 20), 254) << "level 255 is never chosen";

    Bytes data(600, 50);
    std::fill(data.begin() + 300, data.end(), 200);
    EXPECT_EQ(50, get_threshold_value_Otsu(data.data(), 600));
    uint8_t high = 0;
    uint8_t low = 0;
    EXPECT_EQ(50, IPotsu_info(data.data(), 30, 20, &high, &low));
    EXPECT_EQ(200, high);
    EXPECT_EQ(50, low);
}

TEST(IdOtsu, SaturatedWhiteIsLeftOutOnRequest) {
    Bytes data(100, 255);
    std::fill(data.begin(), data.begin() + 40, 80);
    uint8_t high = 9;
    uint8_t low = 9;
    EXPECT_EQ(0, IPotsu_info_w(data.data(), 10, 10, &high, &low));
    EXPECT_EQ(0, high);
    EXPECT_EQ(0, low);
    EXPECT_EQ(0, IPotsu_gap_w(data.data(), 10, 10));
    EXPECT_EQ(80, IPotsu_info(data.data(), 10, 10, &high, &low));
    EXPECT_EQ(255, high);
    EXPECT_EQ(80, low);
    EXPECT_EQ(80, IPotsu_info_all(data.data(), 10, 10, nullptr, nullptr, 0));
    // The gap wraps like a byte: 20 and 230 below the white cut give 210.
    Bytes gap(100, 20);
    std::fill(gap.begin(), gap.begin() + 50, 230);
    EXPECT_EQ(210, IPotsu_gap_w(gap.data(), 10, 10)) << "230 lies below the 240 cut";
}

TEST(IdRankFilters, OneDarkPixelSpreadsToTheWindow) {
    const int w = 15;
    const int h = 12;
    Bytes pixels(static_cast<size_t>(w) * h, 200);
    pixels[5 * w + 7] = 3;   // inside
    pixels[0 * w + 14] = 9;  // a corner
    Image source(w, h, pixels);
    Image low(w, h);
    ASSERT_EQ(0, IDMinimumImage(low, source, w, h, 7));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int expected = 200;
            if (std::abs(x - 14) <= 3 && y <= 3) {
                expected = 9;
            }
            if (std::abs(x - 7) <= 3 && std::abs(y - 5) <= 3) {
                expected = 3;
            }
            EXPECT_EQ(expected, low.at(y, x)) << x << "," << y;
        }
    }
    // Dilation of the inverse; k = 12 reaches 6 pixels each side.
    Bytes inverse(pixels.size(), 0);
    inverse[5 * w + 7] = 250;
    Image dark(w, h, inverse);
    Image high(w, h);
    ASSERT_EQ(0, IDMaximumImage(high, dark, w, h, 12));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inside = std::abs(x - 7) <= 6 && std::abs(y - 5) <= 6;
            EXPECT_EQ(inside ? 250 : 0, high.at(y, x)) << x << "," << y;
        }
    }
    // k of 0 or below copies.
    Image copy(w, h);
    ASSERT_EQ(0, IDMinimumImage(copy, source, w, h, -4));
    EXPECT_EQ(pixels, copy.pixels());
    // The single passes.
    Image vertical(w, h);
    EXPECT_EQ(0, IDMinimumRowImage(vertical, source, w, h, 2));
    EXPECT_EQ(3, vertical.at(4, 7));
    EXPECT_EQ(200, vertical.at(5, 6));
    Image horizontal(w, h);
    EXPECT_EQ(0, IDMaximumColImage(horizontal, dark, w, h, 2));
    EXPECT_EQ(250, horizontal.at(5, 6));
    EXPECT_EQ(0, horizontal.at(4, 7));
}

TEST(IdBorders, MirrorCropAndBox) {
    const Bytes pixels = {1, 2, 3, 10, 20, 30, 100, 110, 120};
    Image source(3, 3, pixels);
    Image mirrored(7, 7);
    IDMirrorCopy(mirrored, source, 3, 3, 2);
    const Bytes middle = {30, 20, 10, 20, 30, 20, 10};
    EXPECT_EQ(middle, Bytes(mirrored.get()[3], mirrored.get()[3] + 7));
    const Bytes top = {120, 110, 100, 110, 120, 110, 100};  // row -2 mirrors row 2
    EXPECT_EQ(top, Bytes(mirrored.get()[0], mirrored.get()[0] + 7));
    Image back(3, 3);
    idCrop(back, mirrored, 7, 7, 2);
    EXPECT_EQ(pixels, back.pixels());

    // Borders wider than the image fold back into it instead of reading
    // outside (a one-pixel image repeats its pixel).
    Image wide(9, 9);
    IDMirrorCopy(wide, source, 3, 3, 3);
    EXPECT_EQ(pixels[0], wide.at(3, 3));
    EXPECT_EQ(pixels[0], wide.at(7, 7)) << "x = y = 4 mirrors to 0";
    EXPECT_EQ(pixels[4], wide.at(0, 0)) << "x = y = -3 mirrors to 3, then to 1";
    Image dot(1, 1, Bytes{42});
    Image dotWide(5, 5);
    IDMirrorCopy(dotWide, dot, 1, 1, 2);
    EXPECT_EQ(Bytes(25, 42), dotWide.pixels());

    // Box filter with a mirrored border: a flat image stays flat and the
    // border pixels average a full window.
    Image flat(6, 5, Bytes(30, 90));
    Image smoothFlat(6, 5);
    IDBoxfilterboard101(smoothFlat, flat, 6, 5, 2);
    EXPECT_EQ(Bytes(30, 90), smoothFlat.pixels());
    const Bytes ramp = {0, 30, 60, 90};
    Image r(4, 1, ramp);
    Image smoothRamp(4, 1);
    IDBoxfilterboard101(smoothRamp, r, 4, 1, 1);
    // Column 0 averages 30, 0, 30; column 3 averages 60, 90, 60.
    EXPECT_EQ((Bytes{20, 30, 60, 70}), smoothRamp.pixels());
}

TEST(IdResample, SameSizeIsAHalfPixelShift) {
    const int w = 6;
    const int h = 4;
    const Bytes pixels = noise(w, h, 9);
    uint8_t** out = resample_image(pixels.data(), w, h, w, h);
    ASSERT_NE(nullptr, out);
    auto p = [&](int x, int y) { return pixels[static_cast<size_t>(y) * w + x]; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int expected;
            if (y == 0 && x == 0) {
                expected = p(0, 0);
            } else if (y == 0) {
                expected = (p(x - 1, 0) + p(x, 0) + 1) >> 1;
            } else if (x == 0) {
                expected = (p(0, y - 1) + p(0, y) + 1) >> 1;
            } else {
                // Rounded mean of the 2 x 2 block, computed as the resampler
                // weighs it: halves in both directions, 2^19 to round.
                expected = (((p(x - 1, y - 1) + p(x, y - 1)) * 512 + (p(x - 1, y) + p(x, y)) * 512) * 512 +
                            (1 << 19)) >> 20;
            }
            EXPECT_EQ(expected, out[y][x]) << x << "," << y;
        }
    }
    IDFreeImage(out, h);
}

}  // namespace

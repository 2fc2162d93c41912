// Block-variance coverage and the mask measures.
#include <gtest/gtest.h>

#include <cstdint>

#include "idsys_coverage.h"
#include "img_util_fixtures.h"

namespace {

using namespace imgfix;

// A flat image has no variance in any block, so every mode and flag must return 0 and overwrite
// every mask byte with 255, the value used for uncovered pixels.
TEST(IdCoverage, FlatImagesCoverNothingInAnyMode) {
    const int w = 30;
    const int h = 20;
    // 30 × 20 = 600 pixels, all at 90.
    Image flat(w, h, Bytes(600, 90));
    for (int mode : {0, 1, 2}) {
        for (int flag : {0, 1}) {
            // The mask starts at 3 rather than 0 or 255, so a byte the call skipped would show up.
            Bytes mask(600, 3);
            EXPECT_EQ(0, IDcount_percentage_bsd_opt2(flat, w, h, mask.data(), mode, 128, flag));
            EXPECT_EQ(Bytes(600, 255), mask);
        }
    }
}

TEST(IdCoverage, RidgesEverywhereCoverAll) {
    const int w = 36;
    const int h = 24;
    Bytes pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Odd columns are 230 and even columns 20, so every block holds both levels and has a
            // high variance.
            pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x % 2 != 0 ? 230 : 20);
        }
    }
    Image ridges(w, h, pixels);
    // Prefilled with 9 so that each byte the call writes can be seen.
    Bytes mask(pixels.size(), 9);
    // Full coverage comes back as 128 here, and every covered pixel is marked 0 in the mask.
    EXPECT_EQ(128, IDcount_percentage_bsd_opt(ridges, w, h, mask.data(), 0, 128));
    EXPECT_EQ(Bytes(pixels.size(), 0), mask);
    // IDmask_area counts the covered (zero) mask bytes: all 36 × 24 = 864 of them here.
    EXPECT_EQ(static_cast<int>(pixels.size()), IDmask_area(mask.data(), w, h));
    // A mask with no uncovered pixel has no edge.
    EXPECT_EQ(0, IDcheck_edge_length(mask.data(), w, h));
}

TEST(IdCoverage, ModeDecidesForWeakTextureBesideStrongRidges) {
    // Left half strong ridges, right half weak ridges (variance above 14 but
    // below the threshold taken from the strongest block) on a darker or a
    // brighter ground: mode 0 covers a dark weak part, mode 1 a bright one.
    const int w = 48;
    const int h = 24;
    auto make = [&](int ground) {
        Bytes p(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool odd = x % 2 != 0;
                p[static_cast<size_t>(y) * w + x] =
                    static_cast<uint8_t>(x < 24 ? (odd ? 230 : 20) : ground + (odd ? 5 : -5));
            }
        }
        return p;
    };
    Image dark(w, h, make(40));
    Image bright(w, h, make(220));
    // A null mask is accepted, and only the count is returned.
    const int darkMode0 = IDcount_percentage_bsd_opt(dark, w, h, nullptr, 0, 128);
    const int darkMode1 = IDcount_percentage_bsd_opt(dark, w, h, nullptr, 1, 128);
    const int brightMode0 = IDcount_percentage_bsd_opt(bright, w, h, nullptr, 0, 128);
    const int brightMode1 = IDcount_percentage_bsd_opt(bright, w, h, nullptr, 1, 128);
    EXPECT_EQ(128, darkMode0);
    EXPECT_LT(darkMode1, 100);
    EXPECT_EQ(128, brightMode1);
    EXPECT_LT(brightMode0, 100);
    // Mode 2 leaves the dark weak half uncovered, just as mode 1 does.
    EXPECT_EQ(darkMode1, IDcount_percentage_bsd_opt(dark, w, h, nullptr, 2, 128)) << "mode 2 never";
}

// A width of 5 is refused even though the image has 45 pixels: the call returns 0 and fills the
// whole mask with 255.
TEST(IdCoverage, ImagesUnderSixBySixAreRefused) {
    Image small(5, 9, noise(5, 9, 1));
    Bytes mask(45, 0);
    EXPECT_EQ(0, IDcount_percentage_bsd_opt2(small, 5, 9, mask.data(), 0, 128, 1));
    EXPECT_EQ(Bytes(45, 255), mask);
    Image six(6, 6, noise(6, 6, 2));
    // Exactly 6 × 6 passes the size check.
    EXPECT_GE(IDcount_percentage_bsd_opt2(six, 6, 6, nullptr, 0, 128, 0), 0);
}

TEST(IdCoverage, VarianceAndSums) {
    Bytes half(36, 0);
    std::fill(half.begin() + 18, half.end(), 255);
    // The integer mean of 18 zeros and 18 values of 255 is 4590 / 36 = 127. The squared deviations
    // are 127² = 16129 and 128² = 16384, and their average, 16256.5, is truncated to 16256.
    EXPECT_EQ(16256, IDcount_stddev(half.data(), 36));
    EXPECT_EQ(18 * 255, IDcont_block_intensity(half.data(), 36));
    // A length of zero returns -1, while a negative length returns 0.
    EXPECT_EQ(-1, IDcount_stddev(half.data(), 0));
    EXPECT_EQ(0, IDcount_stddev(half.data(), -3));
    const Bytes three = {1, 2, 4};  // mean 2: (1 + 0 + 4) / 3
    EXPECT_EQ(1, IDcount_stddev(three.data(), 3));

    const Bytes pixels = noise(7, 5, 3);
    Bytes window(9, 0);
    // This copies the 3 × 3 window whose top-left corner is at column 4, row 2 of a 7-wide image.
    // It ends exactly at the last column (6) and the last row (4).
    IDput_data_into_array(pixels.data(), 7, 4, 2, window.data(), 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(pixels[static_cast<size_t>(2 + r) * 7 + 4 + c], window[static_cast<size_t>(r) * 3 + c]);
        }
    }
    // A null source or a null destination must return without touching memory.
    IDput_data_into_array(nullptr, 7, 0, 0, window.data(), 3);
    IDput_data_into_array(pixels.data(), 7, 0, 0, nullptr, 3);
}

TEST(IdMaskMeasures, AreaEdgeGreyAndScore) {
    const int w = 10;
    const int h = 6;
    Bytes mask(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            mask[static_cast<size_t>(y) * w + x] = x < 5 ? 255 : 0;
        }
    }
    // The left five columns are uncovered (255) and the right five are covered (0), a vertical
    // boundary through all six rows, and the result is h - 1 = 5.
    EXPECT_EQ(h - 1, IDcheck_edge_length(mask.data(), w, h));
    EXPECT_EQ(30, IDmask_area(mask.data(), w, h));
    // A zero width gives an area of 0, and a single row gives an edge length of 0.
    EXPECT_EQ(0, IDmask_area(mask.data(), 0, h));
    EXPECT_EQ(0, IDcheck_edge_length(mask.data(), w, 1));
    // Covered below an uncovered row: every column of that row counts.
    Bytes rows = {255, 255, 255, 0, 0, 0};
    EXPECT_EQ(2, IDcheck_edge_length(rows.data(), 3, 2));

    Bytes grey = {64, 63, 0, 255, 1};
    // In all five cases the output is the value's low six bits times four: 255 keeps 63 and
    // becomes 252, while 64 keeps 0 and becomes 0.
    IDvdm_to_gray(grey.data(), 5, 1);
    EXPECT_EQ((Bytes{0, 252, 0, 252, 4}), grey);

    // Here 2560 is 10 × 256. Both calls whose second and third arguments are equal return -1.
    EXPECT_EQ(2560, IDnormalize_vdm_converage_score(10, 4, 8, 16));
    EXPECT_EQ(-1, IDnormalize_vdm_converage_score(10, 4, 4, 16));
    EXPECT_EQ(-1, IDnormalize_vdm_converage_score(10, 1, 1, 100));
    EXPECT_EQ(100 * 256 / 7, IDnormalize_vdm_converage_score(100, 11, 11, 9));
}

}  // namespace

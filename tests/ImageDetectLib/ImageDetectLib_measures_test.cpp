// Wet-finger measures, the fingerprint-likeness score and the navigation
// measures: worked examples and the reference model's goldens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ImageDetectLib_measures.h"
#include "img_util_wet.h"
#include "detect_fixtures.h"

namespace {

using detfix::Bytes;
using detfix::golden;

// Both sides are widened to int64_t so that unsigned goldens and signed results compare by value,
// and the key is streamed on failure so the mismatching golden can be found.
#define EXPECT_GOLDEN(name, value) EXPECT_EQ(static_cast<int64_t>(golden(name)), static_cast<int64_t>(value)) << (name)

// A test capture and its size; the name becomes part of every golden key built from it, so names
// must stay distinct within one case list.
struct Capture {
    const char* name;
    int w, h;
    Bytes pixels;
};

// ---------------------------------------------------------------------------
// Wet-finger measures

TEST(WetFinger, FlatCapturesGiveTheBias) {
    // One grey level: its Otsu threshold is 0, so nothing counts as dark.
    for (int level : {250, 30}) {
        const Bytes image = detfix::uniform(120, 25, level);
        int percent = -1;
        ASSERT_EQ(ID_OK, IDapi_wet_finger_detect(image.data(), 120, 25, &percent));
        // With nothing dark the percentage is the bias alone, 2, which is the bias of the settings
        // row {3, 128, 10, 2} that IDapi_wet_finger_detect is checked against in the next test.
        EXPECT_EQ(2, percent) << level;
    }
}

TEST(WetFinger, DarkFlatShareMatchesTheReference) {
    const Capture cases[] = {{"wet", 50, 30, imgfix::wet(50, 30, 61)},
                             {"finger", 50, 30, imgfix::finger(50, 30, 62)},
                             {"spots", 40, 30, detfix::darkSpots(40, 30, 63, 20)}};
    const struct {
        int radius, darkMax, flatMax, bias;
    } settings[] = {{3, 128, 10, 2}, {1, 200, 40, 0}};
    for (const auto& c : cases) {
        for (const auto& s : settings) {
            const std::string key = std::string("dark_flat/") + c.name + "/" + std::to_string(s.radius);
            // Prefilled with 7 so that bytes the measure leaves alone can be told apart from bytes
            // it writes.
            Bytes mask(c.pixels.size(), 7);
            int percent = -1;
            ASSERT_EQ(ID_OK, IDcount_dark_percentage_bias(mask.data(), c.pixels.data(), c.w, c.h, s.radius, s.darkMax,
                                                          s.flatMax, s.bias, &percent));
            EXPECT_GOLDEN(key, percent);
            // The reference's mask is 0 where the measure does not count;
            // the caller's bytes stay there.
            for (auto& v : mask) {
                v = v == 7 ? 0 : v;
            }
            // The mask is compared through its FNV-1a 64-bit hash against one stored golden rather
            // than byte by byte.
            EXPECT_EQ(golden(key + "/mask"), imgfix::fnv1a64(mask)) << key;
        }
        int percent = -1;
        ASSERT_EQ(ID_OK, IDapi_wet_finger_detect(c.pixels.data(), c.w, c.h, &percent));
        // The entry point is checked against the radius-3 golden, so it must give the same
        // percentage as the row {3, 128, 10, 2}.
        EXPECT_GOLDEN(std::string("dark_flat/") + c.name + "/3", percent);
    }
    // Beyond matching, the goldens themselves must rank the wet patch above the plain finger, so
    // regenerated goldens that lose this order fail.
    EXPECT_GT(golden("dark_flat/wet/3"), golden("dark_flat/finger/3")) << "the wet patch counts";
}

TEST(WetFinger, EntropyOfRowAndColumnCounts) {
    // 19 rows with 19 different counts: log2 19 bits.
    std::vector<int32_t> histogram(108, 0);
    // In every call here the second argument equals the number of non-zero bins, and the third
    // picks rows (1) or columns (0).
    for (int v = 0; v < 19; ++v) {
        histogram[v] = 1;
    }
    // Rows of the 108 x 21 size give N = 21 - 2 = 19 and 100 · log2 19 ≈ 424.8, rounded to 425.
    EXPECT_EQ(425, get_entropy100(histogram.data(), 19, 1, 108, 21));
    // Two counts held by 10 and 9 rows: just under one bit.
    std::fill(histogram.begin(), histogram.end(), 0);
    histogram[3] = 10;
    histogram[40] = 9;
    // -(10/19 · log2(10/19) + 9/19 · log2(9/19)) ≈ 0.998 bits, so 99.8 rounds up to 100.
    EXPECT_EQ(100, get_entropy100(histogram.data(), 2, 1, 108, 21));
    EXPECT_EQ(0, get_entropy100(histogram.data(), 0, 1, 108, 21)) << "no bins taken";
    // One count for every row: no entropy.
    std::fill(histogram.begin(), histogram.end(), 0);
    histogram[7] = 19;
    EXPECT_EQ(0, get_entropy100(histogram.data(), 1, 1, 108, 21));
    // Columns: N = width - 2 over height bins.
    std::vector<int32_t> columns(21, 0);
    columns[2] = 53;
    columns[5] = 53;
    // 53 + 53 = 106 = 108 - 2 columns split evenly: exactly one bit.
    EXPECT_EQ(100, get_entropy100(columns.data(), 2, 0, 108, 21));
    // Width 131 makes N = 129.
    EXPECT_EQ(0, get_entropy100(columns.data(), 2, 0, 131, 21)) << "N past the log table";
}

TEST(WetFinger, UnevenDarkSpreadOfThe108x21Sensor) {
    const Capture cases[] = {{"spots5", 108, 21, detfix::darkSpots(108, 21, 64, 5)},
                             {"spots30", 108, 21, detfix::darkSpots(108, 21, 65, 30)},
                             {"wet", 108, 21, imgfix::wet(108, 21, 66)}};
    for (const auto& c : cases) {
        int percent = -1;
        ASSERT_EQ(ID_OK, IDget_wet_percentage(c.pixels.data(), 108, 21, &percent));
        EXPECT_GOLDEN(std::string("wet_percentage/") + c.name, percent);
        percent = -1;
        ASSERT_EQ(ID_OK, IDapi_wet_finger_detect(c.pixels.data(), 108, 21, &percent));
        // Both entry points are checked against the same golden, so on 108 x 21
        // IDapi_wet_finger_detect must give what IDget_wet_percentage gives.
        EXPECT_GOLDEN(std::string("wet_percentage/") + c.name, percent);
    }
    // Evenly spread: every inner row and column equally dark.
    Bytes even(108 * 21, 200);
    // The border stays at 200, so each inner row has 106 dark pixels and each inner column 19;
    // every count histogram then has a single bin, which the entropy test shows scores 0.
    for (int y = 1; y < 20; ++y) {
        for (int x = 1; x < 107; ++x) {
            even[y * 108 + x] = 10;
        }
    }
    int percent = -1;
    ASSERT_EQ(ID_OK, IDget_wet_percentage(even.data(), 108, 21, &percent));
    EXPECT_EQ(0, percent);
}

TEST(WetFinger, Refusals) {
    const Bytes big(131 * 21, 10);
    int percent = 9;
    // Width 131 is refused with ID_ERR_NULL, the same code a null pointer gets.
    EXPECT_EQ(ID_ERR_NULL, IDget_wet_percentage(big.data(), 131, 21, &percent));
    EXPECT_EQ(0, percent) << "cleared first";
    percent = 9;
    EXPECT_EQ(ID_ERR_NULL, IDapi_wet_finger_detect(nullptr, 108, 21, &percent));
    // A null image returns before the output is written, unlike the width refusal above, which
    // clears it first.
    EXPECT_EQ(9, percent);
    EXPECT_EQ(ID_ERR_NULL, IDcount_dark_percentage_bias(nullptr, nullptr, 50, 30, 3, 128, 10, 2, &percent));
    // The core form refuses null buffers as well and also leaves the output at 9.
    EXPECT_EQ(ID_ERR_NULL, count_dark_percentage_bias_core(nullptr, nullptr, 50, 30, 3, 128, 10, 2, &percent));
    EXPECT_EQ(9, percent);
}

// ---------------------------------------------------------------------------
// Fingerprint-likeness score

TEST(Likeness, BrightWindowHelpers) {
    // A 10 x 10 image at 100 with 5 pixels at 250 and 10 at 240.
    Bytes image(100, 100);
    for (int k = 0; k < 5; ++k) {
        image[k] = 250;
    }
    for (int k = 5; k < 15; ++k) {
        image[k] = 240;
    }
    Bytes foot = image;
    IPvrb_foot3(foot.data(), 10, 10, 8);  // the brightest 100 / 8 = 12: down to level 240
    for (int k = 0; k < 100; ++k) {
        // The 12-pixel budget reaches into level 240, and all 15 pixels at 240 or above become
        // 255, so a level is taken whole; the others keep 100.
        EXPECT_EQ(k < 15 ? 255 : 100, foot[k]) << k;
    }
    foot = image;
    IPvrb_foot3(foot.data(), 10, 10, 200);  // no pixel to spare
    // 100 / 200 is 0 pixels, so the image is unchanged.
    EXPECT_EQ(image, foot);

    Bytes levels = {200, 244, 245, 250, 255};
    IPvrb2(levels.data(), 5, 1, 10);
    // 245 is the lowest level raised; 244 and 200 stay.
    EXPECT_EQ((Bytes{200, 244, 255, 255, 255}), levels) << "from 255 - 10 on";

    const Bytes window = {10, 20, 30, 99, 40, 50, 60, 99};  // 2 x 3 inside a stride of 4
    // The stride of 4 skips the two 99 padding bytes: 10 + 20 + 30 + 40 + 50 + 60 = 210.
    EXPECT_EQ(210u, IPcount_intensity(window.data(), 4, 2, 3, 0));
    // 210 over 6 pixels is 35.
    EXPECT_EQ(35u, IPcount_average_intensity(window.data(), 4, 2, 3, 0));
    // The last argument is a floor: 10, the smallest pixel, still passes, while 11 makes the whole
    // sum 0.
    EXPECT_EQ(210u, IPcount_intensity(window.data(), 4, 2, 3, 10));
    EXPECT_EQ(0u, IPcount_intensity(window.data(), 4, 2, 3, 11)) << "a pixel below the floor";
}

TEST(Likeness, BlankCaptureScoresZeroAndIsLeftAlone) {
    const Bytes blank = detfix::flat(96, 64, 1, 244, 4);  // mean 245
    for (int mode : {0, 1, 2, 3}) {
        Bytes image = blank;
        int corners = 9;
        int edges = 9;
        // For every mode the blank capture scores 0, both counts are written as 0 and the image is
        // not modified.
        EXPECT_EQ(0, IPis_fp_image_lite_core(image.data(), 96, 64, &corners, &edges, mode));
        EXPECT_EQ(0, corners);
        EXPECT_EQ(0, edges);
        EXPECT_EQ(blank, image) << mode;
    }
}

TEST(Likeness, MatchesTheReference) {
    const Capture cases[] = {
        {"stripes120x25", 120, 25, detfix::covered(120, 25, 71, 0, 25, detfix::stripeRidge)},
        {"stripes96x64", 96, 64, detfix::covered(96, 64, 72, 0, 64, detfix::stripeRidge)},
        {"half96x64", 96, 64, detfix::covered(96, 64, 73, 0, 40, detfix::stripeRidge)},
        {"finger96x64", 96, 64, imgfix::finger(96, 64, 75)},
        {"noise64x48", 64, 48, imgfix::noise(64, 48, 74)},
    };
    for (const auto& c : cases) {
        for (int mode : {0, 1, 2, 3}) {
            const std::string key = std::string("likeness/") + c.name + "/" + std::to_string(mode);
            Bytes image = c.pixels;
            int corners = -1;
            int edges = -1;
            // The image is hashed after each call because some modes write into it, as the next
            // test shows for mode 2.
            EXPECT_GOLDEN(key + "/score", IPis_fp_image_lite_core(image.data(), c.w, c.h, &corners, &edges, mode));
            EXPECT_GOLDEN(key + "/corners", corners);
            EXPECT_GOLDEN(key + "/edges", edges);
            EXPECT_EQ(golden(key + "/image"), imgfix::fnv1a64(image)) << key;
        }
    }
    // Straight ridges everywhere score full; uncovered rows lower it.
    EXPECT_EQ(256u, golden("likeness/stripes96x64/0/score"));
    EXPECT_LT(golden("likeness/half96x64/0/score"), 256u);
}

TEST(Likeness, ModesOnThe120x25Sensor) {
    const Bytes capture = detfix::covered(120, 25, 71, 0, 25, detfix::stripeRidge);
    // Mode 2 writes the 7 x 1 block orientation map over the first bytes only.
    Bytes image = capture;
    // Null count pointers are accepted.
    IPis_fp_image_lite_core(image.data(), 120, 25, nullptr, nullptr, 2);
    EXPECT_TRUE(std::equal(image.begin() + 7, image.end(), capture.begin() + 7));
    // At least one of the first 7 bytes must differ, proving the map was written.
    EXPECT_FALSE(std::equal(image.begin(), image.begin() + 7, capture.begin()));
    // Without counts asked for, none is touched; the score is the same.
    image = capture;
    EXPECT_GOLDEN("likeness/stripes120x25/0/score", IPis_fp_image_lite_core(image.data(), 120, 25, nullptr, nullptr, 0));
    EXPECT_EQ(capture, image);
    Bytes small(15 * 40, 100);
    // A 15-pixel-wide capture is refused with ID_ERR_NULL instead of scored.
    EXPECT_EQ(ID_ERR_NULL, IPis_fp_image_lite_core(small.data(), 15, 40, nullptr, nullptr, 0)) << "no whole block";
}

// ---------------------------------------------------------------------------
// Navigation measures

TEST(Navigation, MatchesTheReference) {
    const Capture cases[] = {{"finger", 60, 40, imgfix::finger(60, 40, 101)},
                             {"wet", 60, 40, imgfix::wet(60, 40, 102)},
                             {"half", 60, 40, detfix::covered(60, 40, 103, 0, 20)},
                             {"noise", 40, 30, imgfix::noise(40, 30, 104)}};
    for (const auto& c : cases) {
        const std::string name = c.name;
        int gap = -1;
        // navi_count_percentage returns the dark share and writes the class gap through its last
        // argument.
        EXPECT_GOLDEN("navi/" + name + "/percent", navi_count_percentage(c.pixels.data(), c.w, c.h, &gap));
        EXPECT_GOLDEN("navi/" + name + "/gap", gap);
        // IPis_fp_image_raw with 5 and IPis_fp_image_raw_info share one golden, and the info form
        // also reports the same percentage as navi_count_percentage.
        EXPECT_GOLDEN("fp_raw/" + name, IPis_fp_image_raw(c.pixels.data(), c.w, c.h, 5));
        int percent = -1;
        EXPECT_GOLDEN("fp_raw/" + name, IPis_fp_image_raw_info(c.pixels.data(), c.w, c.h, &percent));
        EXPECT_GOLDEN("navi/" + name + "/percent", percent);
        // Prefilled with 9 so the hash also covers bytes the map routine leaves unwritten.
        Bytes map(c.pixels.size(), 9);
        EXPECT_GOLDEN("bsd2/" + name, _IPcount_percentage_bsd2(c.pixels.data(), c.w, c.h, map.data()));
        EXPECT_EQ(golden("bsd2/" + name + "/map"), imgfix::fnv1a64(map)) << name;
        // The form without a map must return the same percentage.
        EXPECT_GOLDEN("bsd2/" + name, IPcount_percentageBSD2(c.pixels.data(), c.w, c.h));
    }
}

TEST(Navigation, PercentageGateOnTheClassGap) {
    int percent = 9;
    const Bytes flat = detfix::uniform(40, 30, 120);
    // A flat image gives -2, apart from the -1 of invalid input below.
    EXPECT_EQ(-2, navi_count_percentage(flat.data(), 40, 30, nullptr)) << "no threshold";
    IPnavi_is_fp_image_percentage(flat.data(), 40, 30, &percent);
    // Without a threshold the gate writes 0.
    EXPECT_EQ(0, percent);
    // Two levels 8 or 9 apart: the same dark share, shown only from 9 on.
    for (int gap : {8, 9}) {
        Bytes image(40 * 30, 100);
        for (size_t k = 0; k < image.size() / 2; ++k) {
            // The first half is 100 + gap and the rest 100, so the reported gap equals the level
            // difference.
            image[k] = static_cast<uint8_t>(100 + gap);
        }
        int g = -1;
        const int share = navi_count_percentage(image.data(), 40, 30, &g);
        EXPECT_EQ(gap, g);
        ASSERT_GT(share, 0);
        IPnavi_is_fp_image_percentage(image.data(), 40, 30, &percent);
        // The share is passed on only when the gap is at least 9.
        EXPECT_EQ(gap < 9 ? 0 : share, percent) << gap;
    }
    IPnavi_is_fp_image_percentage(flat.data(), 40, 30, nullptr);  // nothing to write
    EXPECT_EQ(-1, navi_count_percentage(nullptr, 40, 30, nullptr));
    // A null image and a zero width both give -1.
    EXPECT_EQ(-1, navi_count_percentage(flat.data(), 0, 30, nullptr));
}

TEST(Navigation, DarkRegionGrowing) {
    // From a dark pixel, lower and right neighbours above the limit are
    // lowered; a lowered pixel below the limit grows on in the same pass,
    // but not past its second step.
    Bytes image = {10, 200, 200,  //
                   200, 200, 200,  //
                   200, 200, 200};
    ASSERT_EQ(0, dilate_image(image.data(), 3, 3, 100, 150));
    // Each lowering subtracts 150, 200 - 150 = 50: (1,0) and (0,1) are lowered from the source,
    // then (2,0), (1,1) and (0,2) from them, while (2,1), (1,2) and (2,2) stay 200.
    EXPECT_EQ((Bytes{10, 50, 50, 50, 50, 200, 50, 200, 200}), image);
    // Pixels at the limit are neither sources nor targets.
    image = {100, 200, 90, 100};
    ASSERT_EQ(0, dilate_image(image.data(), 2, 2, 100, 50));
    // The 90 at (0,1) is the only source; its right neighbour holds exactly 100 and is kept, and
    // the 100 at (0,0) lowers nothing.
    EXPECT_EQ((Bytes{100, 200, 90, 100}), image);
    image = {10, 120, 120, 120};
    ASSERT_EQ(0, dilate_image(image.data(), 2, 2, 100, 150));
    // 120 - 150 is clamped to 0 for both neighbours of the source.
    EXPECT_EQ((Bytes{10, 0, 0, 120}), image) << "not below 0";

    Bytes grey = {5, 50, 99, 100, 200};
    fill_gray_part(grey.data(), 5, 1, 100, 30);
    // Pixels below 100 drop by 30, clamped at 0: 5 to 0, 50 to 20, 99 to 69; 100 and 200 stay.
    EXPECT_EQ((Bytes{0, 20, 69, 100, 200}), grey);
}

TEST(Navigation, MedianOfThreeRowsChangesTheMiddleInterior) {
    Bytes image = {9, 1, 8, 2, 7,  //
                   3, 6, 4, 5, 0,  //
                   1, 9, 2, 8, 3};
    const Bytes before = image;
    EXPECT_EQ(0, IPimage_medium_filter(image.data(), 5, 3));
    // Indexes 0 and 4 are not used, since border columns are compared with before; at x = 1 the 3
    // x 3 window holds 9,1,8,3,6,4,1,9,2 with median 4, at x = 2 the median is 5 and at x = 3 it
    // is 4.
    const Bytes middle = {3, 4, 5, 4, 0};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(before[x], image[x]);
        EXPECT_EQ(before[10 + x], image[10 + x]);
        EXPECT_EQ(x == 0 || x == 4 ? before[5 + x] : middle[x], image[5 + x]) << x;
    }
}

TEST(Navigation, TextureWithoutBoundary) {
    const Bytes flat = detfix::uniform(40, 30, 120);
    Bytes map(flat.size(), 9);
    EXPECT_EQ(0, _IPcount_percentage_bsd2(flat.data(), 40, 30, map.data()));
    // On a flat image every map byte becomes 255, overwriting all the 9s.
    EXPECT_EQ(Bytes(flat.size(), 255), map) << "nothing covered";
    // A null image is refused with ID_ERR_NULL.
    EXPECT_EQ(ID_ERR_NULL, IPcount_percentageBSD2(nullptr, 40, 30));
}

}  // namespace

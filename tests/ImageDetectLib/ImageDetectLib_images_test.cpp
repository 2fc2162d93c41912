// Image reconstruction, bad-pixel repair, area resampling and the learned
// image generators.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImageDetectLib_images.h"
#include "KernelSysLib.h"
#include "detect_fixtures.h"
#include "g3_dl_interface.h"
#include "img_util.h"

namespace {

using detfix::Bytes;
using detfix::golden;

#define EXPECT_GOLDEN(name, value) EXPECT_EQ(static_cast<int64_t>(golden(name)), static_cast<int64_t>(value)) << (name)

// A new image of the library as bytes (freed here).
Bytes take(uint8_t* image, size_t n) {
    // Copies n bytes from a library-allocated image and frees it with KSFree. A null image yields
    // an empty vector, so size checks fail instead of reading through null.
    Bytes out;
    if (image != nullptr) {
        out.assign(image, image + n);
        KSFree(image);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Reconstruction helpers

TEST(Reconstruction, PercentileBounds) {
    // 1000 samples: ten 5s, five 6s, 970 values cycling through 100..200, seven 250s and eight
    // 240s.
    Bytes data;
    data.insert(data.end(), 10, 5);
    data.insert(data.end(), 5, 6);
    for (int k = 0; k < 970; ++k) {
        data.push_back(static_cast<uint8_t>(100 + k % 101));
    }
    data.insert(data.end(), 7, 250);
    data.insert(data.end(), 8, 240);
    uint8_t high = 0;
    uint8_t low = 0;
    // Percent 0 takes the extremes present, 5 and 250.
    IPcount_max_min8(data.data(), 1000, &high, &low, 0);
    EXPECT_EQ(5, low);
    EXPECT_EQ(250, high);
    // 1 per cent of 1000: more than 10 pixels must lie beyond a bound.
    IPcount_max_min8(data.data(), 1000, &high, &low, 1);
    EXPECT_EQ(6, low);
    EXPECT_EQ(240, high);
    // A null high pointer is accepted.
    IPcount_max_min8(data.data(), 1000, nullptr, &low, 1);
    high = 7;
    low = 7;
    // With no pixels the bounds fall back to 255 for high and 0 for low.
    IPcount_max_min8(data.data(), 0, &high, &low, 1);
    EXPECT_EQ(255, high);
    EXPECT_EQ(0, low);
    // 70000 pixels of one level: counted past 65535.
    const Bytes many(70000, 80);
    // With percent 99 and a single level both bounds land on 80, so a count of 70000 in one bin is
    // held without wrapping.
    IPcount_max_min8(many.data(), 70000, &high, &low, 99);
    EXPECT_EQ(80, high);
    EXPECT_EQ(80, low);
}

TEST(Reconstruction, SixteenBitRange) {
    std::vector<int32_t> v = {5, 10, 15, 20, 25};
    // Maps min 10 to 0 and max 20 to 65530 in steps of 6553 (65535 / 10, truncated) and clamps
    // outside that range: 5 gives 0, 15 gives 5 x 6553 and 25 gives 65535.
    IPnormalize_to(v.data(), 5, 20, 10);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 6553 * 5, 65535 - 5, 65535}), v);
    std::vector<int32_t> same = {5, 10};
    // Max equal to min leaves the data as it was.
    IPnormalize_to(same.data(), 2, 10, 10);
    EXPECT_EQ((std::vector<int32_t>{5, 10}), same) << "no range";

    const std::vector<int32_t> sixteen = {65535, 32768, 0, 128, 129};
    Bytes bytes(5);
    // 129 comes back as 1 and 128 as 0, so the reduction is not a plain shift by 8, which would
    // give 0 for both.
    IPreverse_to(bytes.data(), sixteen.data(), 5);
    EXPECT_EQ((Bytes{255, 128, 0, 0, 1}), bytes);

    const Bytes src = {0, 100, 200};
    // Scales each byte by 327, which is 65535 / 200 truncated, so the top value 200 maps to 65400
    // and stays within 16 bits. The result is freed with KSFree, and a count of 0 returns null.
    int32_t* converted = IPconvert_to(src.data(), 3, 200, 0);
    ASSERT_NE(nullptr, converted);
    EXPECT_EQ(0, converted[0]);
    EXPECT_EQ(100 * 327, converted[1]);
    EXPECT_EQ(200 * 327, converted[2]) << "the top of the range is not past it";
    KSFree(converted);
    EXPECT_EQ(nullptr, IPconvert_to(src.data(), 0, 200, 0));

    // A flat image: the range is empty and the values go back nearly black.
    for (int level : {77, 200}) {
        const Bytes flat(12, static_cast<uint8_t>(level));
        Bytes out(12, 9);
        // A flat image has no range: level 200 comes back as 1 and level 77 as 0.
        IPmax_min_normalize8(out.data(), flat.data(), 4, 3, 0);
        EXPECT_EQ(Bytes(12, level > 128 ? 1 : 0), out);
    }
}

TEST(Reconstruction, BlockAndLineChecks) {
    // Eight values spanning 11 give 2 and spanning 10 give 0. A ninth value of 90 is not read, and
    // with n 2 the span of 80 gives 2.
    EXPECT_EQ(2, is_avail_block_byte(Bytes{10, 10, 10, 10, 10, 10, 10, 21}.data(), 8));
    EXPECT_EQ(0, is_avail_block_byte(Bytes{10, 10, 10, 10, 10, 10, 10, 20}.data(), 8));
    EXPECT_EQ(0, is_avail_block_byte(Bytes{10, 10, 10, 10, 10, 10, 10, 20, 90}.data(), 9)) << "only the first 8";
    EXPECT_EQ(2, is_avail_block_byte(Bytes{10, 90}.data(), 2));
    // check_line_byte returns the span 90 - 10 = 80; with no values it returns -255.
    EXPECT_EQ(80, check_line_byte(Bytes{10, 90, 50}.data(), 3));
    EXPECT_EQ(-255, check_line_byte(Bytes{10}.data(), 0));

    std::vector<int32_t> histogram(256, 0);
    // The histogram is not cleared between calls. The first call adds 10, 50 and 90, and the
    // second adds 10, 11 and 12 while returning -1, so bin 10 holds 2.
    EXPECT_EQ(50, fill_hist_table_byte(Bytes{10, 90, 50}.data(), 3, histogram.data()));
    EXPECT_EQ(-1, fill_hist_table_byte(Bytes{10, 12, 11}.data(), 3, histogram.data()));
    EXPECT_EQ(2, histogram[10]) << "counted also without contrast";
    EXPECT_EQ(1, histogram[12]);
}

TEST(Reconstruction, HistogramMatching) {
    std::vector<int32_t> histogram(256, 0);
    histogram[70] = 500;
    int32_t map[256];
    for (int i = 0; i < 256; ++i) {
        map[i] = -1;
    }
    // All 500 pixels sit at level 70. Below it the cumulative count is 0, which matches level 0.
    // At 70 it is the whole mass, which the target cdf of total 1024 first reaches at 255.
    hist_match_int(histogram.data(), 1024, 500, default_hist_cdf, map);
    EXPECT_EQ(0, map[0]) << "an empty start matches the first level";
    EXPECT_EQ(0, map[69]);
    EXPECT_EQ(255, map[70]) << "the whole mass: the first target reaching 1024";
    EXPECT_EQ(255, map[255]);
    // Half dark, half bright: the dark half maps where the target reaches 512.
    std::fill(histogram.begin(), histogram.end(), 0);
    histogram[40] = 50;
    histogram[220] = 50;
    hist_match_int(histogram.data(), 1024, 100, default_hist_cdf, map);
    EXPECT_EQ(141, map[40]) << "cdf 512 first reached at level 141";
    EXPECT_EQ(255, map[220]);
    int32_t untouched[256] = {};
    untouched[3] = 33;
    // A total of 0 leaves the map untouched.
    hist_match_int(histogram.data(), 1024, 0, default_hist_cdf, untouched);
    EXPECT_EQ(33, untouched[3]);
    EXPECT_EQ(1024, default_hist_cdf[255]);
    // The check counts indices 0 to 2 twice and index 3 once, so the kernel is read as seven taps
    // mirrored around index 3 that sum to 1023.
    EXPECT_EQ(1023, 2 * (gaussian_filter_r3[0] + gaussian_filter_r3[1] + gaussian_filter_r3[2]) + gaussian_filter_r3[3]);
}

TEST(Reconstruction, MatchesTheReference) {
    const struct {
        const char* name;
        int w, h;
        Bytes pixels;
    } cases[] = {{"finger", 40, 30, imgfix::finger(40, 30, 81)}, {"wet", 37, 23, imgfix::wet(37, 23, 82)}};
    for (const auto& c : cases) {
        for (int passes : {1, 3}) {
            // Runs with 1 and 3 passes. The output has the input's size and is hashed against a
            // golden.
            const Bytes out = take(IPreconstruct_image_int(c.pixels.data(), c.w, c.h, passes), c.pixels.size());
            ASSERT_EQ(c.pixels.size(), out.size());
            EXPECT_EQ(golden(std::string("reconstruct/") + c.name + "/" + std::to_string(passes)), imgfix::fnv1a64(out))
                << c.name << " " << passes;
        }
    }
    // A null image or zero width returns null.
    EXPECT_EQ(nullptr, IPreconstruct_image_int(nullptr, 40, 30, 1));
    EXPECT_EQ(nullptr, IPreconstruct_image_int(cases[0].pixels.data(), 0, 30, 1));
}

// ---------------------------------------------------------------------------
// Bad-pixel repair

TEST(BadPixels, RepairedAlongTheRidges) {
    const int w = 40;
    const int h = 30;
    const Bytes clean = detfix::covered(w, h, 85, 0, h, detfix::stripeRidge);
    Bytes image = clean;
    Bytes map(clean.size(), 0);
    imgfix::Lcg g(86);
    std::vector<size_t> planted;
    for (int k = 0; k < 30; ++k) {
        // Planted positions keep two pixels off every border, y in 2..27 and x in 2..37 for 40 x
        // 30; repeats are possible.
        const size_t at = static_cast<size_t>(g.next() % (h - 4) + 2) * w + g.next() % (w - 4) + 2;
        planted.push_back(at);
        map[at] = 1;
        image[at] = 255;
    }
    // Every planted pixel is repaired, so none is left and the call returns 0; each repaired
    // pixel's map entry turns from 1 to 2.
    ASSERT_EQ(0, IPbadpointfix(image.data(), w, h, map.data(), 3));
    int error = 0;
    for (size_t at : planted) {
        EXPECT_EQ(2, map[at]);
        error += std::abs(image[at] - clean[at]);
    }
    // Ridges are 50..89 and valleys 160..209: a repair from the same side of
    // a ridge edge stays within the band of its neighbours.
    EXPECT_LT(error / static_cast<int>(planted.size()), 40);
    // Pixels with map 0 must keep their exact value.
    for (size_t k = 0; k < image.size(); ++k) {
        if (map[k] == 0) {
            ASSERT_EQ(clean[k], image[k]) << "good pixels untouched";
        }
    }
}

TEST(BadPixels, MatchesTheReference) {
    const int w = 40;
    const int h = 30;
    const Bytes source = imgfix::finger(w, h, 83);
    Bytes plantedMap(source.size(), 0);
    imgfix::Lcg g(84);
    for (int k = 0; k < 40; ++k) {
        const uint32_t y = g.next() % (h - 4) + 2;
        const uint32_t x = g.next() % (w - 4) + 2;
        plantedMap[y * w + x] = 1;
    }
    // The first and last pixels are also marked defective.
    plantedMap[0] = 1;
    plantedMap[w * h - 1] = 1;
    for (int passes : {1, 2, 5}) {
        Bytes image = source;
        Bytes map = plantedMap;
        const std::string key = "badpointfix/" + std::to_string(passes);
        // The return value is the count of defective pixels left over and is checked for each pass
        // count.
        EXPECT_GOLDEN(key + "/left", IPbadpointfix(image.data(), w, h, map.data(), passes));
        EXPECT_EQ(golden(key + "/image"), imgfix::fnv1a64(image)) << key;
        EXPECT_EQ(golden(key + "/mask"), imgfix::fnv1a64(map)) << key;
    }
    // The bottom-right corner has no usable neighbour (the last row and
    // column are never read): it is left over, counted.
    EXPECT_GE(golden("badpointfix/5/left"), 1u);
}

TEST(BadPixels, Refusals) {
    Bytes image(20 * 10, 100);
    Bytes map(image.size(), 1);
    const Bytes before = image;
    // Zero passes does nothing: the call returns 0 and leaves the image and map as they were.
    EXPECT_EQ(0, IPbadpointfix(image.data(), 20, 10, map.data(), 0));
    EXPECT_EQ(before, image);
    EXPECT_EQ(Bytes(image.size(), 1), map);
    // A null image, a null map and negative passes each return -1.
    EXPECT_EQ(-1, IPbadpointfix(nullptr, 20, 10, map.data(), 1));
    EXPECT_EQ(-1, IPbadpointfix(image.data(), 20, 10, nullptr, 1));
    EXPECT_EQ(-1, IPbadpointfix(image.data(), 20, 10, map.data(), -1));
    // Every pixel defective: no direction anywhere, all left over.
    EXPECT_EQ(200, IPbadpointfix(image.data(), 20, 10, map.data(), 2));
}

// ---------------------------------------------------------------------------
// Area resampling

TEST(Resample, ExactBoxAverages) {
    const Bytes src = imgfix::noise(23, 17, 91);
    // Same size returns an identical copy.
    EXPECT_EQ(src, take(IPresample(src.data(), 23, 17, 23, 17), src.size())) << "same size";
    // Halving: the rounded mean of each 2 x 2 block.
    const Bytes quad = {10, 20, 30, 41,  //
                        12, 22, 33, 44};
    // The blocks average (10+20+12+22)/4 = 16 and (30+41+33+44)/4 = 37.
    EXPECT_EQ((Bytes{16, 37}), take(IPresample(quad.data(), 4, 2, 2, 1), 2));
    // 3 to 2 columns: 2/3 of pixel 0 and 1/3 of pixel 1, then the rest.
    const Bytes row = {10, 20, 40};
    // 10 x 2/3 + 20 x 1/3 = 13.3 gives 13, and 20 x 1/3 + 40 x 2/3 = 33.3 gives 33.
    EXPECT_EQ((Bytes{13, 33}), take(IPresample(row.data(), 3, 1, 2, 1), 2));
    // Shrinking, enlarging and mixed target sizes are each hashed against a golden.
    for (const auto& size : {std::pair<int, int>{11, 8}, {37, 29}, {7, 17}, {50, 4}}) {
        const Bytes out = take(IPresample(src.data(), 23, 17, size.first, size.second),
                               static_cast<size_t>(size.first) * size.second);
        EXPECT_EQ(golden("resample/" + std::to_string(size.first) + "x" + std::to_string(size.second)), imgfix::fnv1a64(out))
            << size.first << "x" << size.second;
    }
    // A null source or zero width returns null.
    EXPECT_EQ(nullptr, IPresample(nullptr, 23, 17, 5, 5));
    EXPECT_EQ(nullptr, IPresample(src.data(), 23, 17, 0, 5));
}

// ---------------------------------------------------------------------------
// Learned image generators

TEST(Generators, NeutralTablesPassTheImageThrough) {
    const Bytes image = imgfix::wet(40, 30, 7);
    Bytes out(image.size(), 0);
    // With these tables both generators return the input unchanged; a null output or a null table
    // gives ID_ERR_NULL.
    ASSERT_EQ(ID_OK, IDgenerate_WettoNormal(image.data(), out.data(), 40, 30, Mar15_w2n_5028_W2N_table));
    EXPECT_EQ(image, out);
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(ID_OK, IDgenerate_HeavytoLight(image.data(), out.data(), 40, 30, Jul16_h2l_2499_H2L_table));
    EXPECT_EQ(image, out);
    EXPECT_EQ(ID_ERR_NULL, IDgenerate_WettoNormal(image.data(), nullptr, 40, 30, Mar15_w2n_5028_W2N_table));
    EXPECT_EQ(ID_ERR_NULL, IDgenerate_HeavytoLight(image.data(), out.data(), 40, 30, nullptr));
}

TEST(Generators, SuperResolutionOfThe120x25Sensor) {
    const Bytes image = imgfix::finger(120, 25, 8);
    Bytes out(168 * 43, 0);
    // Output sizes 168 x 42 and 169 x 43 are refused with ID_ERR_SIZE and the output stays zero;
    // of the sizes tried, only 168 x 43 is accepted for 120 x 25.
    EXPECT_EQ(ID_ERR_SIZE, IDgenerate_SuperResolution(image.data(), out.data(), 120, 25, 168, 42, Mar22_srz_e200_SRZ_table));
    EXPECT_EQ(ID_ERR_SIZE, IDgenerate_SuperResolution(image.data(), out.data(), 120, 25, 169, 43, Mar22_srz_e200_SRZ_table));
    EXPECT_EQ(Bytes(168 * 43, 0), out);
    ASSERT_EQ(ID_OK, IDgenerate_SuperResolution(image.data(), out.data(), 120, 25, 168, 43, Mar22_srz_e200_SRZ_table));
    // With the neutral tables: the edge rows repeated three times at each
    // side, then the bilinear enlargement, passed through.
    Bytes extended;
    // Rows -3..27 clamped to 0..24 give 31 rows: three copies of row 0, the capture itself, then
    // three copies of row 24.
    for (int y = -3; y < 28; ++y) {
        const int sy = y < 0 ? 0 : (y > 24 ? 24 : y);
        extended.insert(extended.end(), image.begin() + sy * 120, image.begin() + (sy + 1) * 120);
    }
    // resample_image returns row pointers. The comparison reads 168 x 43 bytes from the first row
    // onward, and G3FreeImage releases the result.
    uint8_t** expected = resample_image(extended.data(), 120, 31, 168, 43);
    ASSERT_NE(nullptr, expected);
    EXPECT_EQ(Bytes(expected[0], expected[0] + 168 * 43), out);
    G3FreeImage(expected);

    // Another capture size, its own output size.
    const Bytes wide = imgfix::finger(132, 32, 9);
    Bytes big(185 * 53, 0);
    // A 132 x 32 capture is accepted at 185 x 53.
    EXPECT_EQ(ID_OK, IDgenerate_SuperResolution(wide.data(), big.data(), 132, 32, 185, 53, Mar22_srz_e200_SRZ_table));
    const Bytes low = imgfix::finger(120, 5, 9);
    EXPECT_EQ(ID_ERR_NULL, IDgenerate_SuperResolution(low.data(), out.data(), 120, 5, 168, 15, Mar22_srz_e200_SRZ_table))
        << "fewer than 7 rows to predict from";
    // A null source is refused with ID_ERR_NULL.
    EXPECT_EQ(ID_ERR_NULL, IDgenerate_SuperResolution(nullptr, out.data(), 120, 25, 168, 43, Mar22_srz_e200_SRZ_table));
}

}  // namespace

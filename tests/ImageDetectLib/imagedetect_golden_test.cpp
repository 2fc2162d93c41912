// The image-detection routines against the golden values of the independent
// reference model (reference/imagedetect_reference.py), case by case.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ImageDetectLib.h"
#include "idsys_badarea.h"
#include "idsys_check.h"
#include "idsys_coverage.h"
#include "idsys_image.h"
#include "golden_lookup.h"
#include "idsys_orient.h"
#include "imagedetect_golden.h"
#include "img_util_fixtures.h"

namespace {

using namespace imgfix;

// Looks up the expected value for a case name in the kImageDetectGolden table.
uint64_t golden(const std::string& name) { return goldenLookup(kImageDetectGolden, name); }

// Byte outputs are compared through their 64-bit FNV-1a hash, and the key is printed when a case
// fails.
#define EXPECT_GOLDEN_BYTES(name, data, n) EXPECT_EQ(golden(name), fnv1a64((data), (n))) << (name)
// Both sides are widened to signed 64 bits, so negative results compare correctly.
#define EXPECT_GOLDEN_INT(name, value) \
    EXPECT_EQ(static_cast<int64_t>(golden(name)), static_cast<int64_t>(value)) << (name)

struct Fixture {
    std::string name;
    int w;
    int h;
    Bytes pixels;
};

TEST(ImageDetectGolden, BoxMeansOfAnyRadius) {
    const Fixture fixtures[] = {{"finger23x17", 23, 17, finger(23, 17, 3)},
                                {"noise13x9", 13, 9, noise(13, 9, 4)},
                                {"noise9x1", 9, 1, noise(9, 1, 5)}};
    for (const Fixture& f : fixtures) {
        Image putty(f.w, f.h, f.pixels);
        IDPuttyImage(f.w, f.h, putty);
        EXPECT_GOLDEN_BYTES("putty/" + f.name, putty.flat(), putty.size());
        // Radius 12 is larger than each fixture's height, and on the 9 × 1 fixture larger than its
        // width too.
        for (int r : {0, 1, 3, 12}) {
            Image smooth(f.w, f.h, f.pixels);
            IDSmoothImage(f.w, f.h, smooth, r);
            EXPECT_GOLDEN_BYTES("smooth/" + f.name + "/r" + std::to_string(r), smooth.flat(), smooth.size());
        }
    }
}

TEST(ImageDetectGolden, LocalNormalisations) {
    const int w = 37;
    const int h = 29;
    const Fixture fixtures[] = {{"finger", w, h, finger(w, h, 6)}, {"wet", w, h, wet(w, h, 7)}};
    for (const Fixture& f : fixtures) {
        for (int r : {1, 4}) {
            Image source(w, h, f.pixels);
            Image mean(w, h, f.pixels);
            // The mean image is the radius-3 box mean of the source, and IDNormalizeImage then
            // overwrites it with the normalised result.
            IDSmoothImage(w, h, mean, 3);
            IDNormalizeImage(w, h, source, mean, r);
            EXPECT_GOLDEN_BYTES("normalize/" + f.name + "/r" + std::to_string(r), mean.flat(), mean.size());
            EXPECT_EQ(f.pixels, source.pixels()) << "the source is only read";
        }
        for (int t : {3, 40}) {
            // The source is puttied first, and its radius-3 mean is built from the puttied pixels.
            Image putty(w, h, f.pixels);
            IDPuttyImage(w, h, putty);
            Image mean(w, h, putty.pixels());
            IDSmoothImage(w, h, mean, 3);
            Image range(w, h);
            // The normalised result goes into mean and the per-pixel range into range, and both
            // are hashed under the same key.
            IDNormalizeImage2(w, h, putty, mean, 4, t, range);
            const std::string key = "normalize2/" + f.name + "/t" + std::to_string(t);
            EXPECT_GOLDEN_BYTES(key, mean.flat(), mean.size());
            EXPECT_GOLDEN_BYTES(key + "/range", range.flat(), range.size());
        }
        Bytes packed = f.pixels;
        // The chained normalisation works in place on a copy of the pixels.
        _Normalize_image(packed.data(), w, h);
        EXPECT_GOLDEN_BYTES("normalize_chain/" + f.name, packed.data(), packed.size());
    }
}

TEST(ImageDetectGolden, RobustStatisticsAndThresholds) {
    const Fixture fixtures[] = {{"finger", 37, 29, finger(37, 29, 8)},
                                {"wet", 37, 29, wet(37, 29, 9)},
                                {"noise", 19, 13, noise(19, 13, 10)}};
    for (const Fixture& f : fixtures) {
        const uint8_t* p = f.pixels.data();
        EXPECT_GOLDEN_INT("range/" + f.name, image_data_range_roi(p, f.w, f.h));
        // -1 shows whether the call wrote its midrange output.
        int mid = -1;
        EXPECT_GOLDEN_INT("spread/" + f.name, image_data_variant_mean(p, f.w, f.h, &mid));
        EXPECT_GOLDEN_INT("midrange/" + f.name, mid);
        std::vector<int32_t> histogram(256, 0);
        for (uint8_t v : f.pixels) {
            ++histogram[v];
        }
        // The float Otsu threshold takes a 256-bin histogram and the pixel count.
        EXPECT_GOLDEN_INT("otsu_float/" + f.name,
                          otsu_threshold(histogram.data(), static_cast<int>(f.pixels.size())));
        for (int skip : {0, 1}) {
            uint8_t high = 0;
            uint8_t low = 0;
            const std::string key = "otsu/" + f.name + "/" + std::to_string(skip);
            EXPECT_GOLDEN_INT(key, IPotsu_info_all(p, f.w, f.h, &high, &low, skip));
            EXPECT_GOLDEN_INT(key + "/high", high);
            EXPECT_GOLDEN_INT(key + "/low", low);
        }
    }
}

TEST(ImageDetectGolden, RankAndBorderFilters) {
    const Bytes pixels = noise(19, 13, 11);
    for (int k : {0, 7, 12}) {
        Image source(19, 13, pixels);
        Image low(19, 13);
        Image high(19, 13);
        ASSERT_EQ(0, IDMinimumImage(low, source, 19, 13, k));
        ASSERT_EQ(0, IDMaximumImage(high, source, 19, 13, k));
        EXPECT_GOLDEN_BYTES("minimum/k" + std::to_string(k), low.flat(), low.size());
        EXPECT_GOLDEN_BYTES("maximum/k" + std::to_string(k), high.flat(), high.size());
        // In place gives the same.
        ASSERT_EQ(0, IDMinimumImage(source, source, 19, 13, k));
        EXPECT_EQ(low.pixels(), source.pixels());
    }
    const Bytes fingerPixels = finger(23, 17, 12);
    Image source(23, 17, fingerPixels);
    for (int a : {1, 3, 5}) {
        // The mirrored image grows by a on each side, to (23 + 2a) × (17 + 2a).
        Image mirrored(23 + 2 * a, 17 + 2 * a);
        IDMirrorCopy(mirrored, source, 23, 17, a);
        EXPECT_GOLDEN_BYTES("mirror/a" + std::to_string(a), mirrored.flat(), mirrored.size());
        Image box(23, 17);
        IDBoxfilterboard101(box, source, 23, 17, a);
        EXPECT_GOLDEN_BYTES("box101/a" + std::to_string(a), box.flat(), box.size());
    }
}

TEST(ImageDetectGolden, OrientationFields) {
    const Fixture fixtures[] = {{"finger", 80, 56, finger(80, 56, 13)},
                                {"noise", 48, 40, noise(48, 40, 14)}};
    for (const Fixture& f : fixtures) {
        Image image(f.w, f.h, f.pixels);
        int bw = 0;
        int bh = 0;
        // The grid counts whole 16-pixel blocks, truncated: 80 × 56 gives 5 × 3, and 48 × 40 gives
        // 3 × 2.
        IDComputeBlockedImageSize(f.w, f.h, &bw, &bh);
        for (int thr : {0, 50}) {
            Image dir(bw, bh);
            Image coh(bw, bh);
            IDComputeBlockedOrientImage(f.w, f.h, image, bw, bh, dir, coh, static_cast<uint8_t>(thr));
            const std::string key = f.name + "/" + std::to_string(thr);
            EXPECT_GOLDEN_BYTES("blocked_dir/" + key, dir.flat(), dir.size());
            EXPECT_GOLDEN_BYTES("blocked_coh/" + key, coh.flat(), coh.size());
        }
    }
    const int w = 40;
    const int h = 30;
    const Bytes pixels = finger(w, h, 15);
    Image image(w, h, pixels);
    for (int r : {2, 4}) {
        Image dir(w, h);
        Block<int32_t> coh(w, h);
        IDComputeOrientImage(w, h, image, dir, coh, r, r == 2 ? 0 : 10);
        EXPECT_GOLDEN_BYTES("orient_dir/r" + std::to_string(r), dir.flat(), dir.size());
        // The coherence image holds int32 values, so it is hashed word by word.
        EXPECT_EQ(golden("orient_coh/r" + std::to_string(r)), fnv1a64Words(coh.flat(), coh.size()));
    }
}

TEST(ImageDetectGolden, SmoothingAlongTheRidgeAndBadAreas) {
    const int w = 40;
    const int h = 30;
    const Bytes pixels = finger(w, h, 15);
    Image image(w, h, pixels);
    Image dir(w, h);
    Block<int32_t> coh(w, h);
    // dir and coh are computed once and then feed every call below.
    IDComputeOrientImage(w, h, image, dir, coh, 2, 0);

    Image plain(w, h, pixels);
    IDOrientSmoothImage(w, h, plain, dir);
    EXPECT_GOLDEN_BYTES("orient_smooth/plain", plain.flat(), plain.size());

    Lcg g(16);
    Image marked(w, h);
    for (size_t i = 0; i < marked.size(); ++i) {
        const uint8_t v = dir.flat()[i];
        // About one pixel in five gets the 0x80 mark, and about one in seven of the rest gets 127.
        // The golden depends on this exact order of next() calls.
        if (g.next() % 5 == 0) {
            marked.flat()[i] = static_cast<uint8_t>(v | 0x80);
        } else {
            marked.flat()[i] = g.next() % 7 == 0 ? 127 : v;
        }
    }
    Image smoothMarked(w, h, pixels);
    IDOrientSmoothImage(w, h, smoothMarked, marked);
    EXPECT_GOLDEN_BYTES("orient_smooth/marked", smoothMarked.flat(), smoothMarked.size());

    Image every(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // (x + 7y) mod 120 puts every direction somewhere in the image.
            every.get()[y][x] = static_cast<uint8_t>((x + 7 * y) % 120);
        }
    }
    Image smoothEvery(w, h, pixels);
    IDOrientSmoothImage(w, h, smoothEvery, every);
    EXPECT_GOLDEN_BYTES("orient_smooth/all_directions", smoothEvery.flat(), smoothEvery.size());

    EXPECT_GOLDEN_INT("bad_area/mean", IDComputeBadArea(w, h, dir, coh, 2, 30000));
    // dir is hashed after the call, so anything the call writes into it is part of the expected
    // result.
    EXPECT_GOLDEN_BYTES("bad_area/dirs", dir.flat(), dir.size());

    Lcg c(17);
    Image blockCoh(7, 5);
    Image blockMap(7, 5);
    for (size_t i = 0; i < blockCoh.size(); ++i) {
        blockCoh.flat()[i] = static_cast<uint8_t>(c.next() % 256);
    }
    for (size_t i = 0; i < blockMap.size(); ++i) {
        blockMap.flat()[i] = static_cast<uint8_t>(c.next() % 120);
    }
    EXPECT_GOLDEN_INT("blocked_bad/count", IDComputeBlockedBadArea(7, 5, blockMap, blockCoh, 128));
    // The block map is hashed after the call, so any changes the call makes are checked too.
    EXPECT_GOLDEN_BYTES("blocked_bad/map", blockMap.flat(), blockMap.size());

    Lcg m(18);
    Image mask(w, h);
    for (size_t i = 0; i < mask.size(); ++i) {
        // About 4 in 100 mask pixels are set to 1.
        mask.flat()[i] = m.next() % 100 < 4 ? 1 : 0;
    }
    Bytes directions;
    // The points include both corners, (0, 0) and (39, 29), and the pixel diagonally next to the
    // far corner.
    const int points[][2] = {{20, 15}, {0, 0}, {39, 29}, {38, 28}, {5, 22}, {33, 3}};
    for (const auto& p : points) {
        for (int d : {4, 16}) {
            directions.push_back(
                static_cast<uint8_t>(IDComputeBadPointOrientImage(image, mask, p[0], p[1], w, h, d)));
        }
    }
    EXPECT_GOLDEN_BYTES("bad_point/directions", directions.data(), directions.size());
}

TEST(ImageDetectGolden, ContentChecks) {
    const Bytes wide = finger(60, 40, 19);
    const int rows[][2] = {{20, 40}, {20, 90}, {2, 40}, {30, 10}};
    int rowBits = 0;
    for (int i = 0; i < 4; ++i) {
        // Case i's result is shifted left by i and OR-ed in, so one integer holds all four rows.
        rowBits |= IDCheckRowRidge(wide.data(), 60, 40, rows[i][0], 5, rows[i][1]) << i;
    }
    EXPECT_GOLDEN_INT("row_ridge", rowBits);
    const Bytes tall = finger(40, 60, 26);
    // Column 38 lies near the right edge of the 40-wide image.
    const int columns[][2] = {{20, 40}, {20, 90}, {2, 40}, {30, 10}, {38, 40}};
    int columnBits = 0;
    for (int i = 0; i < 5; ++i) {
        columnBits |= IDCheckColumnRidge(tall.data(), 40, 60, columns[i][0], 5, columns[i][1]) << i;
    }
    EXPECT_GOLDEN_INT("column_ridge", columnBits);

    const Fixture fixtures[] = {{"finger", 60, 40, wide},
                                {"wet", 37, 29, wet(37, 29, 20)},
                                {"noise", 31, 23, noise(31, 23, 21)}};
    for (const Fixture& f : fixtures) {
        Image image(f.w, f.h, f.pixels);
        // The -1 values show whether the call wrote its outputs.
        int flag = -1;
        int largest = -1;
        EXPECT_GOLDEN_INT("groups/" + f.name + "/count", IDFindBlackGroupCount(image, f.w, f.h, &flag, &largest));
        EXPECT_GOLDEN_INT("groups/" + f.name + "/flag", flag);
        EXPECT_GOLDEN_INT("groups/" + f.name + "/largest", largest);
    }
}

TEST(ImageDetectGolden, BlockVarianceCoverage) {
    const int w = 57;
    const int h = 46;
    const Fixture fixtures[] = {{"finger", w, h, finger(w, h, 22)}, {"wet", w, h, wet(w, h, 23)}};
    // Each row is {mode, the value passed as 128 elsewhere, flag}. One row passes the negative
    // value -60.
    const int settings[][3] = {{0, 128, 0}, {1, 128, 0}, {2, 128, 0}, {0, 90, 1}, {1, -60, 1}};
    for (const Fixture& f : fixtures) {
        Image image(w, h, f.pixels);
        for (const auto& s : settings) {
            Bytes mask(static_cast<size_t>(w) * h, 7);
            const std::string key = "bsd/" + f.name + "/" + std::to_string(s[0]) + "/" +
                                    std::to_string(s[1]) + "/" + std::to_string(s[2]);
            EXPECT_GOLDEN_INT(key, IDcount_percentage_bsd_opt2(image, w, h, mask.data(), s[0], s[1], s[2]));
            EXPECT_GOLDEN_BYTES(key + "/mask", mask.data(), mask.size());
            // The returned count must not depend on whether a mask is requested.
            EXPECT_GOLDEN_INT(key, IDcount_percentage_bsd_opt2(image, w, h, nullptr, s[0], s[1], s[2]));
        }
    }
    Bytes lines = finger(30, 20, 24);
    // Vertical-line removal works in place on a 30 × 20 byte buffer.
    IPremove_vertical_line_byte(lines.data(), 30, 20);
    EXPECT_GOLDEN_BYTES("remove_line/finger", lines.data(), lines.size());
    lines = noise(30, 20, 25);
    IPremove_vertical_line_byte(lines.data(), 30, 20);
    EXPECT_GOLDEN_BYTES("remove_line/noise", lines.data(), lines.size());
}

}  // namespace

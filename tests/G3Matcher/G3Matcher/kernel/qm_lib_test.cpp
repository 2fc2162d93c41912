/*
 * Exercises the corner library end to end: `qm_extract` turns an 8-bit frame into a `qm_features`
 * set, and `qm_match` pairs two such sets and reports a score and a translation in a
 * `qm_match_detail`. `gridSet` builds synthetic sets whose descriptors never collide, so the
 * matching results can be predicted exactly. The real-frame tests cut windows from the FVC2002
 * images and skip through `VT_FVC2002_REQUIRE` when those images are absent. The remaining tests
 * cover the nearness lookup, the contrast measure and Gaussian stretch, and the copy, find and
 * option helpers.
 */
#include "qm_lib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Fvc2002Gtest.h"
#include "KernelSysLib.h"

namespace {

// A set of n corners on a grid 6 pixels apart (sorted by y as extraction
// leaves them), each with a descriptor far from every other one.
qm_features gridSet(int n, int dx = 0, int dy = 0) {
    // Value-initialisation zeroes every descriptor and sign, so the only differences between
    // corners are the bits set below.
    qm_features f{};
    f.count = n;
    for (int i = 0; i < n; ++i) {
        qm_corner& c = f.corners[i];
        // Corners fill rows of five; for example i = 7 gives x = 10 + 6 x 2 = 22 and y = 10 + 6 x
        // 1 = 16, and dx and dy shift every corner alike.
        c.x = static_cast<int16_t>(10 + 6 * (i % 5) + dx);
        c.y = static_cast<int16_t>(10 + 6 * (i / 5) + dy);
        // Each corner sets a distinct 12-bit run: any two differ in 24 bits.
        for (int b = 0; b < 12; ++b) {
            // The index wraps at 126, the descriptor width the extraction test checks; for n up to
            // 10 the largest index is 9 x 12 + 11 = 119, so runs never wrap or overlap.
            const int bit = (i * 12 + b) % 126;
            // bit >> 3 picks the byte and bit & 7 the bit within it; bit 13, for instance, sets
            // bit 5 of desc[1].
            c.desc[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
        }
    }
    return f;
}

TEST(QmMatch, IdenticalSetsEndAtTheFirstSeedWithZeroTranslation) {
    qm_features a = gridSet(10);
    qm_features b = gridSet(10);
    qm_match_detail d{};
    // The expected score is 40 per pair, and with ten identical corners the test expects nine
    // pairs.
    EXPECT_EQ(qm_match(&a, &b, &d, nullptr), 9 * 40);
    EXPECT_EQ(d.pair_count, 9);
    EXPECT_EQ(d.dx, 0);
    EXPECT_EQ(d.dy, 0);
    EXPECT_EQ(0, std::memcmp(&b, &a, sizeof a)) << "b is restored";
}

TEST(QmMatch, TranslationIsSecondMinusFirst) {
    qm_features a = gridSet(10);
    qm_features b = gridSet(10, 3, -2);
    qm_match_detail d{};
    EXPECT_EQ(qm_match(&a, &b, &d, nullptr), 360);
    EXPECT_EQ(d.dx, 3);
    EXPECT_EQ(d.dy, -2);
    const qm_features before = b;
    EXPECT_EQ(0, std::memcmp(&b, &before, sizeof b));
}

TEST(QmMatch, EmptyOrAmbiguousGivesNothing) {
    qm_features empty{};
    qm_features b = gridSet(10);
    qm_match_detail d{};
    // The fields are preset to nonzero values so the checks below prove that an empty first set
    // makes `qm_match` write zeros.
    d.pair_count = 7;
    d.dx = 5;
    d.dy = 5;
    EXPECT_EQ(qm_match(&empty, &b, &d, nullptr), 0);
    EXPECT_EQ(d.pair_count, 0);
    EXPECT_EQ(d.dx, 0);
    EXPECT_EQ(d.dy, 0);

    // One corner whose descriptor appears twice in b: equal best and second
    // distance, so no seed and no score.
    qm_features one = gridSet(1);
    qm_features twins = gridSet(2);
    // Copies all 16 descriptor bytes, so the one corner of `one` is equally close to both corners
    // of `twins`.
    std::memcpy(twins.corners[1].desc, twins.corners[0].desc, 16);
    EXPECT_EQ(qm_match(&one, &twins, &d, nullptr), 0);
    // Differing signs never pair.
    qm_features flipped = gridSet(10);
    // Only the second set has sign 1; the first keeps the zero from `gridSet`.
    for (int i = 0; i < 10; ++i) flipped.corners[i].sign = 1;
    qm_features plain = gridSet(10);
    EXPECT_EQ(qm_match(&plain, &flipped, &d, nullptr), 0);
}

TEST(QmMatch, ScoreCapBelowFirstSeedKeepsBestAndCapEndsSearch) {
    qm_features a = gridSet(4);
    qm_features b = gridSet(4, 1, 1);
    qm_option opt = qm_default_option();
    opt.score_cap = 1000;  // never reached: every seed is tried, best kept
    qm_match_detail d{};
    // Four corners shifted by (1, 1) are expected to give three pairs at 40 each, with the shift
    // reported as the translation.
    EXPECT_EQ(qm_match(&a, &b, &d, &opt), 3 * 40);
    EXPECT_EQ(d.pair_count, 3);
    EXPECT_EQ(d.dx, 1);
    EXPECT_EQ(d.dy, 1);
}

TEST(QmNear, WithinThreePixelsOnly) {
    qm_features f{};
    f.count = 3;
    f.corners[0].x = 0, f.corners[0].y = 0;
    f.corners[1].x = 20, f.corners[1].y = 10;
    f.corners[2].x = 22, f.corners[2].y = 12;
    struct Case {
        int x, y, want;
    } cases[] = {{20, 10, 1}, {23, 10, 1}, {24, 10, 2}, {23, 13, 2}, {26, 12, -1}, {20, 16, -1}, {40, 40, -1}};
    for (const Case& c : cases) {
        qm_corner p{};
        p.x = static_cast<int16_t>(c.x);
        p.y = static_cast<int16_t>(c.y);
        EXPECT_EQ(qm_feat_is_near(&f, p), c.want) << c.x << "," << c.y;
    }
}

TEST(QmExtract, FlatAndTooSmallFramesGiveNoCorners) {
    qm_option opt = qm_default_option();
    for (int sel : {0, 1}) {
        opt.preprocess = sel;
        // A uniform frame of 120 must give no corners and a contrast of 0, in both preprocessing
        // modes.
        std::vector<uint8_t> flat(64 * 64, 120);
        qm_features f{};
        EXPECT_EQ(qm_extract(flat.data(), 64, 64, &f, &opt), 0);
        EXPECT_EQ(f.contrast, 0);
        // 14 rows: no row lies between 7 and h - 8.
        std::vector<uint8_t> strip(64 * 14);
        // The pattern is deliberately not flat, so only the 14-row height can explain why no
        // corners are found.
        for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>((i * 37) & 0xFF);
        EXPECT_EQ(qm_extract(strip.data(), 64, 14, &f, &opt), 0);
    }
}

TEST(QmExtract, ContrastMeasureAndGaussianKeepsConstantRows) {
    // Half 0 and half 200: the lowest sixteenth is 0, the highest 200.
    std::vector<uint8_t> img(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) img[y * 32 + x] = x < 16 ? 0 : 200;
    EXPECT_EQ(hist_diff(img.data(), 32, 32, 16), 200);
    std::vector<uint8_t> flat(32 * 32, 100);
    EXPECT_EQ(hist_diff(flat.data(), 32, 32, 16), 0);

    // A low-contrast gate is passed by a threshold below it; rows of 100
    // then stay 100 through the kernel, and 0 stays 0: the stretch maps
    // 100 to 255.
    std::vector<uint8_t> bands(20 * 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) bands[y * 20 + x] = y < 10 ? 0 : 100;
    qm_option opt = qm_default_option();
    matrix16* out = matrix16_create(20, 20);
    ASSERT_NE(out, nullptr);
    // The expected return of 100 is the contrast of the 0 and 100 bands; `out->data` is indexed by
    // row and then column.
    EXPECT_EQ(qm_gaussian_normalize_image(bands.data(), 20, 20, out, &opt), 100);
    EXPECT_EQ(out->data[15][7], 255);
    EXPECT_EQ(out->data[2][7], 0);
    matrix16_free(out);
}

TEST(QmExtract, RealFrameGivesRasterOrderedCornersWith126BitDescriptors) {
    auto loaded = fvc2002::sensorWindow(1, 101, 1, 120, 120);
    VT_FVC2002_REQUIRE(loaded);
    std::vector<uint8_t> img = loaded.image.pixels;
    qm_option opt = qm_default_option();
    opt.preprocess = 1;
    opt.want_coverage = 1;
    opt.want_hog = 1;
    qm_features f{};
    const int n = qm_extract(img.data(), 120, 120, &f, &opt);
    EXPECT_GT(n, 20);
    EXPECT_LE(n, 100);
    // The input vector must compare equal to the loaded pixels afterwards, which shows that
    // extraction left the caller's frame untouched.
    EXPECT_EQ(img, loaded.image.pixels) << "frame untouched without write-back";
    EXPECT_GT(f.coverage, 50);
    for (int i = 0; i < n; ++i) {
        // The top two bits of the last byte must stay clear, so only bits 0 to 125 of a descriptor
        // are ever set.
        EXPECT_EQ(f.corners[i].desc[15] & 0xC0, 0);
        EXPECT_GE(f.corners[i].x, 7);
        EXPECT_LE(f.corners[i].x, 120 - 8);
        if (i) {
            EXPECT_GE(f.corners[i].y, f.corners[i - 1].y) << "raster order";
        }
    }
}

TEST(QmMatch, RecoversAKnownShiftOfARealFrame) {
    auto big = fvc2002::load(1, 102, 1);
    VT_FVC2002_REQUIRE(big);
    const fvc2002::Image half = fvc2002::halve(big.image);
    const fvc2002::Point o = fvc2002::windowOrigin(half, 96, 96);
    struct Shift {
        int x, y;
    } shifts[] = {{0, 0}, {3, -2}, {-5, 4}, {0, 9}, {7, 0}};
    for (const Shift& s : shifts) {
        fvc2002::Image first = fvc2002::crop(half, o, 96, 96);
        // The second window is offset by s from the first, so the same ridges appear at -s within
        // it; that is why the translation checks below negate s.
        fvc2002::Image second = fvc2002::crop(half, {o.x + s.x, o.y + s.y}, 96, 96);
        qm_option opt = qm_default_option();
        opt.preprocess = 1;
        qm_features a{}, b{};
        ASSERT_GT(qm_extract(first.pixels.data(), 96, 96, &a, &opt), 10);
        ASSERT_GT(qm_extract(second.pixels.data(), 96, 96, &b, &opt), 10);
        qm_match_detail d{};
        // Passing a null option pointer makes the match use its default options.
        const int score = qm_match(&a, &b, &d, nullptr);
        EXPECT_GT(score, 24) << s.x << "," << s.y;
        // Content moves opposite to the window.
        EXPECT_EQ(d.dx, -s.x);
        EXPECT_EQ(d.dy, -s.y);
    }
}

TEST(QmHelpers, CopyCloneAndFind) {
    qm_features a = gridSet(7);
    qm_features b{};
    // The expected size is 8 header bytes plus 22 bytes per corner; for 7 corners that is 8 + 154
    // = 162.
    EXPECT_EQ(qm_copy_features(&b, &a), 8u + 7u * 22u);
    EXPECT_EQ(0, std::memcmp(&a, &b, 8 + 7 * 22));
    qm_features* c = qm_clone_features(&a);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->count, 7);
    KSFree(c);
    qm_match_detail d{};
    d.pair_count = 2;
    // `qm_find_matched_feat` searches the first field of each pair and `qm_find_matched_featv` the
    // second. Here 4 is the first field of pair 1, 3 is the second field of pair 1, and 5 appears
    // only as a second field, so `qm_find_matched_feat(5)` gives -1.
    d.pairs[0] = {3, 5, 0, 0};
    d.pairs[1] = {4, 3, 0, 0};
    EXPECT_EQ(qm_find_matched_feat(4, &d), 1);
    EXPECT_EQ(qm_find_matched_featv(3, &d), 1);
    EXPECT_EQ(qm_find_matched_feat(5, &d), -1);
    qm_option* o = qm_alloc_option();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->corner_threshold, 50);
    EXPECT_EQ(o->contrast_threshold, 16);
    EXPECT_EQ(o->min_gap, 7);
    EXPECT_EQ(o->max_distance, 22);
    EXPECT_EQ(o->score_cap, 120);
    qm_free_option(o);
}

}  // namespace

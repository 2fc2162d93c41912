// Empty, partial and water detection and the image-type decision: the
// score rules' worked examples, the reference model's goldens on test
// captures, and the decision table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DeepLearningLib.h"
#include "Fvc2002Gtest.h"
#include "ImageDetectLib_detect.h"
#include "detect_fixtures.h"
#include "nnet_test_util.h"

namespace {

using detfix::Bytes;
using detfix::golden;
using V = std::vector<int32_t>;

// Sizes in words of the water weight tables. The water tests give the smaller one to the 120 x 25
// and 108 x 20 captures and the larger one to the 132 x 32 capture, and waterBias writes into the
// second-to-last word of the smaller one.
constexpr size_t kWaterWords = 17702;
constexpr size_t kWater617Words = 34214;

// Every threshold starts at zero and is then overwritten with the defaults of sensor 29, which
// SensorDefaults pins at empty_high 85, empty_low 45 and water and partial thresholds of 50. The
// result holds a pointer into the Bytes, so the Bytes must outlive it.
IDDetectParam param(const Bytes& image, int w, int h, const int32_t* waterWeights = nullptr) {
    IDDetectParam p{image.data(), w, h, 0, 0, 0, 0, waterWeights};
    IDImageType_sensordefault(&p, 29);
    return p;
}

// Water weights whose network answers logits (d, 0) for every capture, so
// the water probability is the softmax of d.
V waterBias(int d) {
    // Every weight is zero except the second-to-last, which takes d scaled by 256: d = -512 in the
    // sensitivity test stores -131072.
    V w(kWaterWords, 0);
    w[kWaterWords - 2] = d * 256;
    return w;
}

// The smallest logit difference whose water probability is `percent`.
V waterWeightsFor(int percent) {
    // Scans d upward from 0 and returns the first d whose softmax percent matches, which is the
    // smallest such d. Only d from 0 to 4096 are tried; at 4096, OutputsFarApartGiveAllOrNothing
    // already sees 100.
    for (int d = 0; d <= 4096; ++d) {
        const int32_t logits[2] = {d, 0};
        int32_t p[2] = {0, 0};
        dl_softmax_percent(logits, 2, p);
        if (p[0] == percent) {
            return waterBias(d);
        }
    }
    // ADD_FAILURE marks the test failed but lets it continue, so the caller still gets the neutral
    // weights (d = 0) and its later checks run.
    ADD_FAILURE() << "no logit gives " << percent;
    return waterBias(0);
}

// Both sides are widened to int64_t so a golden and an int result compare at one width, and the
// key is printed on failure.
#define EXPECT_GOLDEN(name, value) EXPECT_EQ(static_cast<int64_t>(golden(name)), static_cast<int64_t>(value)) << (name)

// ---------------------------------------------------------------------------
// Empty detection

TEST(EmptyScore, GeneralRules) {
    // Each row gives range, mid1 and spread1 and the score they must give. Rows that miss both
    // bright rules fall back to mid1 x 50 / 255, truncated: 235 gives 46, 191 gives 37, 200 gives
    // 39 and 128 gives 25.
    const struct {
        int range, mid1, spread1, score;
    } cases[] = {
        {0, 250, 0, 100},   // uniform white: bright, flat, narrow
        {21, 236, 4, 89},   // the edges of the first rule
        {21, 235, 4, 46},   // not bright enough: mid / 255 x 50
        {21, 236, 5, 46},   // not flat enough
        {22, 236, 4, 84},   // a wider range: the pale rule from 84 ...
        {60, 200, 10, 65},  // ... through 65 ...
        {100, 191, 15, 45}, // ... down to 45
        {101, 191, 15, 37}, // past the pale rule's range
        {60, 190, 10, 37},  // not pale enough
        {60, 200, 16, 39},  // too spread
        {0, 128, 0, 25},    // mid grey
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.score, IDgetEmptyscore(50, 50, c.range, c.mid1, c.spread1, 0, 0, 0))
            << c.range << " " << c.mid1 << " " << c.spread1;
        // The second call changes the second argument and the last three yet expects the same
        // score, so the general rule reads none of them.
        EXPECT_EQ(c.score, IDgetEmptyscore(50, 7, c.range, c.mid1, c.spread1, 99, 99, 99)) << "s2 and the rest unused";
    }
}

TEST(EmptyScore, RulesOfThe108x21Sensor) {
    // Columns are range, mid1, spread1, then mid3 and spread3 of the smoothed capture, then mid2.
    // In the bright rule 236 gives (708 - 630) / 4 + 70 = 89. In the smoothed-mean rule mid3 150
    // gives 450 / 23 = 19, plus 10 is 29. The dark rows give spread3 25 / 10 = 2.
    const struct {
        int range, mid1, spread1, mid3, spread3, mid2, score;
    } cases[] = {
        {21, 236, 4, 0, 0, 0, 89},      // bright and flat: (3 mid - 630) / 4 + 70
        {22, 236, 4, 0, 0, 0, 98},      // range past 5 + 16: the pale rule, v = 232
        {60, 160, 30, 0, 0, 0, 67},     // v = 130
        {60, 150, 12, 0, 0, 0, 70},     // v = 138 .. 143 all give 70
        {60, 155, 12, 0, 0, 0, 70},     // v = 143
        {60, 156, 12, 0, 0, 0, 71},     // v = 144
        {60, 149, 12, 0, 25, 0, 2},     // dark: the smoothed spread / 10
        {60, 150, 40, 0, 25, 0, 2},     // pale but spread
        {60, 140, 10, 150, 19, 0, 29},  // smoothed mean 3 x 150 / 23 + 10
        {60, 140, 10, 190, 19, 209, 48},
        {60, 140, 10, 190, 19, 250, 70},
    };
    // The last two rows differ only in mid2, 209 against 250, and score 48 and 70, so mid2 enters
    // the score in that rule while the other rows pass 0 for it.
    for (const auto& c : cases) {
        EXPECT_EQ(c.score, IDgetEmptyscore616(50, 50, c.range, c.mid1, c.spread1, c.mid3, c.spread3, c.mid2))
            << c.range << " " << c.mid1 << " " << c.spread1 << " " << c.mid3 << " " << c.spread3 << " " << c.mid2;
    }
    // v = 137 gives 69: the division truncates toward zero.
    EXPECT_EQ(69, IDgetEmptyscore616(50, 50, 60, 149 + 1, 13, 0, 0, 0));
}

TEST(EmptyDetection, UniformCapturesAtTheThresholds) {
    // A uniform capture has range and spread 0, so its score comes from the general rule: 250
    // gives 100, and 128 gives 128 x 50 / 255 = 25.
    const Bytes white = detfix::uniform(120, 25, 250);
    IDDetectParam p = param(white, 120, 25);
    // Sentinels: any output left unwritten would fail the checks below.
    int score = -7;
    int cls = -7;
    ASSERT_EQ(ID_OK, IDEmptyDetection(&score, &cls, p));
    EXPECT_EQ(100, score);
    EXPECT_EQ(ID_EMPTY_EMPTY, cls);

    const Bytes grey = detfix::uniform(120, 25, 128);
    p = param(grey, 120, 25);
    ASSERT_EQ(ID_OK, IDEmptyDetection(&score, &cls, p));
    // The defaults put 25 below empty_low 45, so the class is finger.
    EXPECT_EQ(25, score);
    EXPECT_EQ(ID_EMPTY_FINGER, cls);
    // The same score is weak or empty under other thresholds.
    p.empty_low = 25;
    // Lowering empty_low to exactly the score gives weak, so the low bound counts as reached when
    // equal.
    ASSERT_EQ(ID_OK, IDEmptyDetection(&score, &cls, p));
    EXPECT_EQ(ID_EMPTY_WEAK, cls);
    p.empty_high = 25;
    // With empty_high also equal to the score the class is empty, so the upper bound is inclusive
    // as well and empty wins when both bounds are reached.
    ASSERT_EQ(ID_OK, IDEmptyDetection(&score, &cls, p));
    EXPECT_EQ(ID_EMPTY_EMPTY, cls);
}

TEST(EmptyDetection, MatchesTheReferenceOnFingersAndFrames) {
    const struct {
        const char* name;
        int w, h;
        Bytes pixels;
    } cases[] = {
        {"finger120x25", 120, 25, imgfix::finger(120, 25, 31)},
        {"wet120x25", 120, 25, imgfix::wet(120, 25, 32)},
        {"pale120x25", 120, 25, detfix::flat(120, 25, 33, 226, 8)},
        {"bright120x25", 120, 25, detfix::flat(120, 25, 38, 239, 6)},
        {"finger108x21", 108, 21, imgfix::finger(108, 21, 34)},
        {"pale108x21", 108, 21, detfix::flat(108, 21, 35, 238, 6)},
        {"grey108x21", 108, 21, detfix::flat(108, 21, 36, 120, 40)},
        {"half108x21", 108, 21, detfix::covered(108, 21, 37, 0, 10)},
    };
    for (const auto& c : cases) {
        int score = 0;
        int cls = 0;
        // The thresholds are written out (85 and 45 for empty) so the goldens do not depend on the
        // sensor defaults. Empty detection succeeds with null water weights.
        const IDDetectParam p{c.pixels.data(), c.w, c.h, 85, 45, 50, 50, nullptr};
        ASSERT_EQ(ID_OK, IDEmptyDetection(&score, &cls, p)) << c.name;
        EXPECT_GOLDEN(std::string("empty/") + c.name + "/score", score);
        EXPECT_GOLDEN(std::string("empty/") + c.name + "/class", cls);
    }
    // A bright flat frame is empty on both sensors; a finger is not.
    EXPECT_EQ(ID_EMPTY_EMPTY, static_cast<int>(golden("empty/bright120x25/class")));
    EXPECT_EQ(ID_EMPTY_EMPTY, static_cast<int>(golden("empty/pale108x21/class")));
    EXPECT_EQ(ID_EMPTY_FINGER, static_cast<int>(golden("empty/finger120x25/class")));
    EXPECT_EQ(ID_EMPTY_FINGER, static_cast<int>(golden("empty/finger108x21/class")));
}

TEST(EmptyDetection, RealFingerprintIsNotEmpty) {
    // Loads one print of the FVC2002 set; the REQUIRE macro guards the case where it could not be
    // loaded.
    const fvc2002::Loaded print = fvc2002::load(1, 101, 1);
    VT_FVC2002_REQUIRE(print);
    const Bytes& fvc = print.image.pixels;
    const int w = print.image.width;
    const int h = print.image.height;
    // The whole print, and the sensor windows cut from its middle.
    const struct {
        int w, h;
    } windows[] = {{w, h}, {120, 25}, {108, 21}, {132, 32}};
    for (const auto& win : windows) {
        // Each window is centred. For the 120 x 25 window the offsets are (w - 120) / 2 and (h -
        // 25) / 2, and the first entry is the whole print at offset 0.
        const Bytes pixels = detfix::window(fvc, w, (w - win.w) / 2, (h - win.h) / 2, win.w, win.h);
        int score = 0;
        int cls = -7;
        ASSERT_EQ(ID_OK, IDEmptyDetection(&score, &cls, param(pixels, win.w, win.h)));
        EXPECT_EQ(ID_EMPTY_FINGER, cls) << win.w << "x" << win.h << " score " << score;
    }
}

TEST(EmptyDetection, RefusesWhatItCannotMeasure) {
    const Bytes image = imgfix::finger(120, 25, 1);
    int score = 7;
    int cls = 7;
    IDDetectParam p = param(image, 120, 25);
    // A null image fails with ID_ERR_NULL and sets the class to -1, while the score keeps its 7.
    p.image = nullptr;
    EXPECT_EQ(ID_ERR_NULL, IDEmptyDetection(&score, &cls, p));
    EXPECT_EQ(-1, cls);
    EXPECT_EQ(7, score);
    cls = 7;
    // Width 8 is refused with the same code and class -1 even though the image is present.
    EXPECT_EQ(ID_ERR_NULL, IDEmptyDetection(&score, &cls, param(image, 8, 25)));
    EXPECT_EQ(-1, cls);
    // The raw API refuses a null image, and a null score pointer is refused as well; the score
    // stays untouched throughout.
    EXPECT_EQ(ID_ERR_NULL, IDEmptyDetectionAPI(nullptr, 120, 25, 85, 45, 0, &score, &cls));
    EXPECT_EQ(ID_ERR_NULL, IDEmptyDetection(nullptr, &cls, param(image, 120, 25)));
    EXPECT_EQ(7, score);
}

// ---------------------------------------------------------------------------
// Partial detection

struct Detected {
    // Results of one IPPartialDetect call: its return code, the coverage percent, the threshold it
    // reports and the mask it writes.
    int rc;
    int coverage;
    int threshold;
    Bytes mask;
};

// Runs the partial detector on a copy of the capture, with the stretched copy made by
// IDMaxMinNorImage and the data range of the raw pixels as extra inputs.
Detected partial(const Bytes& image, int w, int h, int cell = 0) {
    imgfix::Image raw(w, h, image);
    imgfix::Image stretched(w, h);
    imgfix::Image mask(w, h);
    IDMaxMinNorImage(stretched.flat(), raw.flat(), w, h);
    // Coverage starts at cell and threshold at -1. MatchesTheReference shows that the entry value
    // of coverage changes the result, so this seed is part of the input.
    Detected d{0, cell, -1, {}};
    d.rc = IPPartialDetect(mask, raw, stretched, image_data_range_roi(raw.flat(), w, h), w, h, &d.coverage,
                           &d.threshold);
    d.mask = mask.pixels();
    return d;
}

TEST(PartialDetection, UnsplitCapturesByTheirBrightness) {
    const Bytes bright = detfix::uniform(64, 40, 240);
    const Detected blank = partial(bright, 64, 40);
    ASSERT_EQ(ID_OK, blank.rc);
    EXPECT_EQ(0, blank.coverage);
    // A bright blank capture marks no pixel: coverage is 0 and the mask is all zero.
    EXPECT_EQ(Bytes(64 * 40, 0), blank.mask);
    // The dark capture is run with cell 7 and comes back fully covered, with every mask pixel 255.
    const Detected dark = partial(detfix::uniform(64, 40, 40), 64, 40, 7);
    ASSERT_EQ(ID_OK, dark.rc);
    EXPECT_EQ(100, dark.coverage) << "the cell is overwritten";
    EXPECT_EQ(Bytes(64 * 40, 255), dark.mask);

    // The class: partial when more than the threshold is uncovered.
    int coverage = 0;
    int cls = 0;
    // Coverage 0 leaves 100 per cent uncovered. That exceeds thresholds 0, 50 and 99 but not 100,
    // so only 100 gives full.
    for (int threshold : {0, 50, 99}) {
        IDDetectParam p = param(bright, 64, 40);
        p.partial_threshold = threshold;
        coverage = 0;
        // A null mask is accepted here, since only the coverage and the class are wanted.
        ASSERT_EQ(ID_OK, IDCoveragePercentage(nullptr, &coverage, &cls, p));
        EXPECT_EQ(ID_PARTIAL_PARTIAL, cls) << threshold;
    }
    IDDetectParam p = param(bright, 64, 40);
    p.partial_threshold = 100;
    coverage = 0;
    ASSERT_EQ(ID_OK, IDCoveragePercentage(nullptr, &coverage, &cls, p));
    EXPECT_EQ(ID_PARTIAL_FULL, cls);

    // The light form has no brightness test: a blank capture is covered.
    imgfix::Image blankImage(64, 40, bright);
    coverage = 0;
    ASSERT_EQ(ID_OK, IDPartialDetection(nullptr, blankImage, 64, 40, &coverage));
    EXPECT_EQ(100, coverage);
}

TEST(PartialDetection, MatchesTheReference) {
    const struct {
        const char* name;
        int w, h;
        Bytes pixels;
    } cases[] = {
        {"finger", 120, 80, imgfix::finger(120, 80, 41)},
        {"half", 64, 60, detfix::covered(64, 60, 42, 0, 30)},
        {"band", 64, 200, detfix::banded(64, 200, 43, 90, 110)},
        {"wet", 120, 80, imgfix::wet(120, 80, 44)},
        {"small", 24, 12, detfix::covered(24, 12, 45, 0, 5)},
    };
    // Each capture runs with cell 0 and cell 7, and its coverage, threshold and mask hash must
    // match the goldens; the light form runs once per capture.
    for (const auto& c : cases) {
        for (int cell : {0, 7}) {
            const std::string key = std::string("partial/") + c.name + "/" + std::to_string(cell);
            const Detected d = partial(c.pixels, c.w, c.h, cell);
            ASSERT_EQ(ID_OK, d.rc) << key;
            EXPECT_GOLDEN(key + "/coverage", d.coverage);
            EXPECT_GOLDEN(key + "/threshold", d.threshold);
            // The mask is compared through its FNV-1a 64-bit hash rather than byte by byte.
            EXPECT_EQ(golden(key + "/mask"), imgfix::fnv1a64(d.mask)) << key;
        }
        imgfix::Image image(c.w, c.h, c.pixels);
        imgfix::Image mask(c.w, c.h);
        int coverage = 0;
        ASSERT_EQ(ID_OK, IDPartialDetection(mask, image, c.w, c.h, &coverage));
        EXPECT_GOLDEN(std::string("partial_light/") + c.name + "/coverage", coverage);
        EXPECT_EQ(golden(std::string("partial_light/") + c.name + "/mask"), imgfix::hashOf(mask)) << c.name;
    }
    // The cell's value on entry counts as dark pixels.
    EXPECT_GT(golden("partial/small/7/coverage"), golden("partial/small/0/coverage"));
}

TEST(PartialDetection, HalfCoveredWindowReadsPartial) {
    const Bytes half = detfix::covered(64, 60, 42, 0, 30);
    // The coverage comes from the golden and must lie between 40 and 70, so that the thresholds
    // below fall on both sides of 100 - coverage.
    const int coverage = static_cast<int>(golden("partial/half/0/coverage"));
    ASSERT_GT(coverage, 40);
    ASSERT_LT(coverage, 70);
    // With coverage c the class turns partial only when 100 - c exceeds the threshold: 100 - c - 1
    // gives partial and 100 - c gives full. Thresholds 50 and 20 are decided by the same rule.
    for (int threshold : {100 - coverage - 1, 100 - coverage, 50, 20}) {
        IDDetectParam p = param(half, 64, 60);
        p.partial_threshold = threshold;
        int cov = 0;
        int cls = 0;
        // The mask is pre-filled with 9, so the golden match proves that every mask byte is
        // written.
        Bytes mask(64 * 60, 9);
        ASSERT_EQ(ID_OK, IDCoveragePercentage(mask.data(), &cov, &cls, p));
        EXPECT_EQ(coverage, cov);
        EXPECT_EQ(100 - coverage > threshold ? ID_PARTIAL_PARTIAL : ID_PARTIAL_FULL, cls) << threshold;
        EXPECT_EQ(golden("partial/half/0/mask"), imgfix::fnv1a64(mask));
    }
    // The finger fills the top rows, the bare sensor the bottom ones.
    const Detected d = partial(half, 64, 60);
    // Row 5 and row 55 are read at column 30, indexed y * 64 + x.
    EXPECT_EQ(255, d.mask[5 * 64 + 30]);
    EXPECT_EQ(0, d.mask[55 * 64 + 30]);
}

TEST(PartialDetection, RowsBetweenCoveredRowsCountAsCovered) {
    // A bright band of 10 per cent of the rows across the finger.
    const Detected d = partial(detfix::banded(64, 200, 43, 90, 110), 64, 200);
    // Counts the pixels the mask marks 255. The band leaves some pixels unmarked, yet the coverage
    // still reads 100.
    const auto dark = std::count(d.mask.begin(), d.mask.end(), 255);
    ASSERT_LT(dark * 100 / (64 * 200), 100) << "the band shows in the mask";
    EXPECT_EQ(100, d.coverage);
}

TEST(PartialDetection, FailuresLeaveTheOutputsAlone) {
    int coverage = 5;
    int threshold = 6;
    int cls = 8;
    imgfix::Image image(20, 10, imgfix::finger(20, 10, 1));
    // IPPartialDetect with a null mask and stretched image returns ID_ERR_NULL. The coverage API
    // and IDCoveragePercentage return ID_ERR_FAILED. None of the calls writes coverage, threshold
    // or class.
    EXPECT_EQ(ID_ERR_NULL, IPPartialDetect(nullptr, image, nullptr, 10, 20, 10, &coverage, &threshold));
    EXPECT_EQ(ID_ERR_FAILED, IPCoveragePCTAPI(nullptr, image, nullptr, 20, 10, 10, 50, &coverage, &cls));
    EXPECT_EQ(ID_ERR_NULL, IDPartialDetection(nullptr, nullptr, 20, 10, &coverage));
    IDDetectParam p{nullptr, 20, 10, 85, 45, 50, 50, nullptr};
    EXPECT_EQ(ID_ERR_FAILED, IDCoveragePercentage(nullptr, &coverage, &cls, p));
    EXPECT_EQ(5, coverage);
    EXPECT_EQ(6, threshold);
    EXPECT_EQ(8, cls);
}

// ---------------------------------------------------------------------------
// Water detection

TEST(WaterDetection, NeutralNetworkSaysFiftyFifty) {
    // All-zero weights give equal logits, hence 50 and 50 for any capture.
    const V zero(kWaterWords, 0);
    const Bytes image = imgfix::finger(120, 25, 3);
    int probabilities[2] = {0, 0};
    int cls = -7;
    // The fifth argument is the water threshold: at 50 the tie counts as water, at 51 it does not.
    ASSERT_EQ(ID_OK, ID_water_detect(image.data(), 120, 25, zero.data(), 50, probabilities, &cls));
    EXPECT_EQ(50, probabilities[0]);
    EXPECT_EQ(50, probabilities[1]);
    EXPECT_EQ(ID_WATER_WATER, cls) << "a tie goes to water, and 50 reaches the threshold";
    ASSERT_EQ(ID_OK, ID_water_detect(image.data(), 120, 25, zero.data(), 51, probabilities, &cls));
    EXPECT_EQ(ID_WATER_NONE, cls);

    // -1 stands for 50 in the entry point.
    IDDetectParam p = param(image, 120, 25, zero.data());
    p.water_threshold = -1;
    int probability = 0;
    ASSERT_EQ(ID_OK, IDWaterDetect(&probability, &cls, p));
    EXPECT_EQ(50, probability);
    EXPECT_EQ(ID_WATER_WATER, cls);
    p.water_threshold = 51;
    ASSERT_EQ(ID_OK, IDWaterDetect(&probability, &cls, p));
    EXPECT_EQ(ID_WATER_NONE, cls);
}

TEST(WaterDetection, OutputsFarApartGiveAllOrNothing) {
    const Bytes image = imgfix::finger(120, 25, 3);
    int probabilities[2] = {0, 0};
    int cls = 0;
    // Logit differences of 4096 and 5000, positive and negative, saturate the percentages at
    // exactly 100 and 0.
    for (int d : {4096, 5000}) {
        const V w = waterBias(d);
        ASSERT_EQ(ID_OK, ID_water_detect(image.data(), 120, 25, w.data(), 50, probabilities, &cls));
        EXPECT_EQ(100, probabilities[0]);
        EXPECT_EQ(0, probabilities[1]);
        const V v = waterBias(-d);
        ASSERT_EQ(ID_OK, ID_water_detect(image.data(), 120, 25, v.data(), 50, probabilities, &cls));
        EXPECT_EQ(0, probabilities[0]);
        EXPECT_EQ(100, probabilities[1]);
        // With p0 at 0 the class is none at threshold 50.
        EXPECT_EQ(ID_WATER_NONE, cls);
    }
}

TEST(WaterDetection, MatchesTheReferenceInEveryWindow) {
    const struct {
        const char* name;
        int w, h;
        Bytes pixels;
        size_t words;
        uint32_t seed;
    } cases[] = {
        {"w120x25", 120, 25, imgfix::finger(120, 25, 51), kWaterWords, 52},
        {"w108x20", 108, 20, imgfix::wet(108, 20, 53), kWaterWords, 54},
        {"w132x32", 132, 32, imgfix::wet(132, 32, 55), kWater617Words, 56},
    };
    for (const auto& c : cases) {
        // The weights are pseudo-random from a seeded LCG so the goldens are reproducible; the 132
        // x 32 window needs the larger table.
        nnet_test::Lcg g(c.seed);
        const V weights = g.fill(c.words, 14);
        const std::string key = std::string("water/") + c.name;
        int p[2] = {0, 0};
        int cls = -7;
        ASSERT_EQ(ID_OK, ID_water_detect(c.pixels.data(), c.w, c.h, weights.data(), 50, p, &cls)) << key;
        EXPECT_GOLDEN(key + "/0/p0", p[0]);
        EXPECT_GOLDEN(key + "/0/p1", p[1]);
        // The class follows p0 against the threshold of 50 passed in.
        EXPECT_EQ(p[0] >= 50 ? ID_WATER_WATER : ID_WATER_NONE, cls);

        // The entry point takes the stretched capture only for a moderate range.
        Bytes stretched(c.pixels.size());
        IDMaxMinNorImage(stretched.data(), c.pixels.data(), c.w, c.h);
        // Ranges 32 and 101 must match the raw-capture golden and 33 and 100 the stretched one, so
        // the stretched capture is used for ranges 33 to 100 inclusive.
        for (int range : {32, 33, 100, 101}) {
            int probability = -1;
            ASSERT_EQ(ID_OK, ID_WaterDetectApi(c.pixels.data(), stretched.data(), c.w, c.h, 50, weights.data(),
                                               range, &probability, &cls));
            EXPECT_GOLDEN(key + (range >= 33 && range <= 100 ? "/stretched/p0" : "/0/p0"), probability);
        }
    }
    // The 108 x 20 network on its planes with a bias shift.
    const Bytes image = imgfix::finger(120, 25, 51);
    nnet_test::Lcg g(52);
    const V weights = g.fill(kWaterWords, 14);
    V planes;
    // Builds the input planes by hand. Plane 0 is the pixel and plane 1 the four-neighbour
    // Laplacian, with pixels outside the capture read as 0. The 108 x 20 window covers x 6..113
    // and y 2..21, centred by (120 - 108) / 2 = 6 and (25 - 20) / 2 = 2.
    for (int plane = 0; plane < 2; ++plane) {
        for (int y = 2; y < 22; ++y) {
            for (int x = 6; x < 114; ++x) {
                auto at = [&image](int xx, int yy) -> int32_t {
                    return xx < 0 || yy < 0 || xx >= 120 || yy >= 25 ? 0 : image[yy * 120 + xx];
                };
                const int32_t v = plane == 0 ? at(x, y)
                                             : at(x + 1, y) + at(x - 1, y) + at(x, y - 1) + at(x, y + 1) - 4 * at(x, y);
                // Each value is scaled as 20 v - 2550: pixel 0 gives -2550, 127 gives -10 and 255
                // gives 2550.
                planes.push_back(20 * v - 2550);
            }
        }
    }
    int p[2] = {0, 0};
    // The returned value is the class and is matched to a golden, like the two percentages.
    EXPECT_GOLDEN("water/w120x25/131072/class", rn_inference_water_detect(planes.data(), 108, 20, weights.data(), p, 131072));
    EXPECT_GOLDEN("water/w120x25/131072/p0", p[0]);
    EXPECT_GOLDEN("water/w120x25/131072/p1", p[1]);
    // Height 21 with the same planes is refused with -1.
    EXPECT_EQ(-1, rn_inference_water_detect(planes.data(), 108, 21, weights.data(), p, 0));
}

TEST(WaterDetection, SensitivityMovesTheBiasesTowardWater) {
    const V zero(kWaterWords, 0);
    const Bytes image = imgfix::finger(120, 25, 3);
    const struct {
        int sensitivity, answer;
    } cases[] = {{-1, ID_WATER_WATER}, {72, ID_WATER_WATER}, {80, ID_WATER_WATER}, {71, ID_WATER_NONE}, {64, ID_WATER_NONE}};
    // Against the neutral 50/50 network, sensitivities 72 and 80 and the default -1 give water
    // while 71 and 64 do not, so 72 is the lowest tested value that tips the tie.
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer, IDres_water_identifier_filter(image.data(), 120, 25, zero.data(), c.sensitivity))
            << c.sensitivity;
    }
    // Against a network leaning toward dry by 8 x 16384 (logits -512 and 0):
    // 76 moves each bias by 4 x 16384 and balances it, and a tie is water.
    V w = waterBias(-512);
    EXPECT_EQ(ID_WATER_NONE, IDres_water_identifier_filter(image.data(), 120, 25, w.data(), 75));
    EXPECT_EQ(ID_WATER_WATER, IDres_water_identifier_filter(image.data(), 120, 25, w.data(), 76));
    // Null weights and a capture narrower than the window both return -1 instead of a class.
    EXPECT_EQ(-1, IDres_water_identifier_filter(image.data(), 120, 25, nullptr, 72));
    EXPECT_EQ(-1, IDres_water_identifier_filter(image.data(), 100, 25, zero.data(), 72)) << "narrower than the window";
}

TEST(WaterDetection, FailuresLeaveTheOutputsAlone) {
    const Bytes image = imgfix::finger(120, 25, 3);
    int probability = 7;
    int cls = 8;
    // Null weights and a 100-wide capture fail with ID_ERR_FAILED in both entry points, and the
    // outputs keep their 7 and 8.
    EXPECT_EQ(ID_ERR_FAILED, ID_WaterDetectApi(image.data(), image.data(), 120, 25, 50, nullptr, 60, &probability, &cls));
    const V zero(kWaterWords, 0);
    EXPECT_EQ(ID_ERR_FAILED, ID_WaterDetectApi(image.data(), image.data(), 100, 25, 50, zero.data(), 60, &probability, &cls));
    EXPECT_EQ(ID_ERR_FAILED, IDWaterDetect(&probability, &cls, param(image, 120, 25, nullptr)));
    EXPECT_EQ(7, probability);
    EXPECT_EQ(8, cls);
}

// ---------------------------------------------------------------------------
// Image-type decision

TEST(ImageType, SensorDefaults) {
    const struct {
        int sensor, high;
    } cases[] = {{19, 95}, {20, 91}, {29, 85}, {0, 85}, {23, 85}};
    // Sensors 19 and 20 raise empty_high to 95 and 91, while 29, 0 and 23 get 85. The other three
    // thresholds are 45, 50 and 50 for every listed sensor.
    for (const auto& c : cases) {
        // Fields start at -9 so each one checked below is shown to be written by the defaults.
        IDDetectParam p{nullptr, 0, 0, -9, -9, -9, -9, nullptr};
        IDImageType_sensordefault(&p, c.sensor);
        EXPECT_EQ(c.high, p.empty_high) << c.sensor;
        EXPECT_EQ(45, p.empty_low);
        EXPECT_EQ(50, p.water_threshold);
        EXPECT_EQ(50, p.partial_threshold);
    }
    int palm = 0;
    IDImageType_sensorpalmdefault(&palm);
    EXPECT_EQ(50, palm);
}

// Return code, chosen type and the three scores of one IDImageType call.
struct Typed {
    int rc;
    int type;
    IDImageTypeScore score;
};

Typed typeOf(const IDDetectParam& p) {
    // Sentinels of -9 mark anything the call leaves unwritten.
    Typed t{0, -9, {-9, -9, -9}};
    t.rc = IDImageType(&t.score, &t.type, p);
    return t;
}

TEST(ImageType, BlankCaptureIsEmptyUnlessTheWaterNetworkIsSurer) {
    const Bytes white = detfix::uniform(120, 25, 250);
    const V zero(kWaterWords, 0);
    // With zero weights the water score is 50, below the empty score of 100, so empty wins; a
    // blank capture has coverage 0.
    const Typed t = typeOf(param(white, 120, 25, zero.data()));
    ASSERT_EQ(ID_OK, t.rc);
    EXPECT_EQ(ID_TYPE_EMPTY, t.type);
    EXPECT_EQ(100, t.score.empty_score);
    EXPECT_EQ(50, t.score.water_score) << "water and coverage still run";
    EXPECT_EQ(0, t.score.coverage);
    const V sure = waterWeightsFor(100);
    // Weights giving 100 per cent water tie the empty score of 100, and the tie goes to water.
    EXPECT_EQ(ID_TYPE_WATER, typeOf(param(white, 120, 25, sure.data())).type);
}

TEST(ImageType, EmptyAgainstWaterByTheirScores) {
    // Uniform 237: an empty score of 90.
    const Bytes frame = detfix::uniform(120, 25, 237);
    const struct {
        int water, type;
    } cases[] = {{70, ID_TYPE_EMPTY}, {95, ID_TYPE_WATER}, {90, ID_TYPE_WATER}, {89, ID_TYPE_EMPTY}};
    // With the empty score at 90, water 90 and 95 win and 89 and 70 lose. Water is chosen when its
    // score reaches the empty score, even though every listed value already passes the water
    // threshold of 50.
    for (const auto& c : cases) {
        const V w = waterWeightsFor(c.water);
        const Typed t = typeOf(param(frame, 120, 25, w.data()));
        ASSERT_EQ(ID_OK, t.rc);
        EXPECT_EQ(90, t.score.empty_score);
        EXPECT_EQ(c.water, t.score.water_score);
        EXPECT_EQ(c.type, t.type) << c.water;
    }
}

TEST(ImageType, FingerIsNormalPartialOrWater) {
    const Bytes half = detfix::covered(120, 25, 39, 0, 9);
    const V zero(kWaterWords, 0);
    IDDetectParam p = param(half, 120, 25, zero.data());
    p.water_threshold = 101;  // the neutral network's 50 per cent is not water
    const Typed t = typeOf(p);
    ASSERT_EQ(ID_OK, t.rc);
    EXPECT_GOLDEN("type/half120x25/empty", t.score.empty_score);
    EXPECT_GOLDEN("type/half120x25/coverage", t.score.coverage);
    ASSERT_EQ(ID_EMPTY_FINGER, static_cast<int>(golden("type/half120x25/empty_class")));
    EXPECT_EQ(ID_TYPE_NORMAL, t.type) << "60 covered, at most 50 uncovered";
    p.partial_threshold = 30;
    // Threshold 30 lies below the uncovered share, so the same capture turns partial.
    EXPECT_EQ(ID_TYPE_PARTIAL, typeOf(p).type);
    // -1 is passed on as it is: every probability reaches it.
    p.water_threshold = -1;
    EXPECT_EQ(ID_TYPE_WATER, typeOf(p).type);
}

TEST(ImageType, WeakCaptureOfThe120x25SensorWithEnoughCoverage) {
    const V zero(kWaterWords, 0);
    // Faint ridges over 20 of 25 rows read weak.
    const struct {
        const char* name;
        int w;
        int ridgeLow;
        int dry;  // without water
        int wet;  // with the neutral network's 50 per cent reaching the threshold
    } cases[] = {
        // Enough coverage (33 needed) overrules weak on the 120 x 25 sensor ...
        {"pale170_120x25", 120, 170, ID_TYPE_NORMAL, ID_TYPE_WATER},
        // ... on no other ...
        {"pale170_121x25", 121, 170, ID_TYPE_WEAK, ID_TYPE_WEAK},
        // ... and not without coverage; water below the empty score stays weak.
        {"pale190_120x25", 120, 190, ID_TYPE_WEAK, ID_TYPE_WEAK},
    };
    for (const auto& c : cases) {
        const Bytes image = detfix::paleStripes(c.w, 25, 5, 20, c.ridgeLow);
        const std::string key = std::string("type/") + c.name;
        ASSERT_EQ(ID_EMPTY_WEAK, static_cast<int>(golden(key + "/empty_class")));
        IDDetectParam p = param(image, c.w, 25, zero.data());
        // Threshold 101 keeps the neutral 50 per cent from counting as water for the dry column;
        // resetting it to 50 lets it count for the wet column.
        p.water_threshold = 101;
        const Typed t = typeOf(p);
        ASSERT_EQ(ID_OK, t.rc);
        EXPECT_GOLDEN(key + "/empty", t.score.empty_score);
        EXPECT_GOLDEN(key + "/coverage", t.score.coverage);
        EXPECT_EQ(c.dry, t.type) << c.name;
        p.water_threshold = 50;
        EXPECT_EQ(c.wet, typeOf(p).type) << c.name;
    }
    // Water as sure as the capture is empty wins over weak.
    const Bytes weak = detfix::paleStripes(120, 25, 5, 20, 190);
    // The weights are chosen to give exactly the golden empty score of the weak capture, so water
    // and empty tie and water wins.
    const V sure = waterWeightsFor(static_cast<int>(golden("type/pale190_120x25/empty")));
    EXPECT_EQ(ID_TYPE_WATER, typeOf(param(weak, 120, 25, sure.data())).type);
}

TEST(ImageType, FailingDetectorStopsTheChain) {
    const Bytes half = detfix::covered(120, 25, 39, 0, 9);
    // Null water weights make the water step fail. The empty score is already set, but the water
    // score and coverage come back 0 rather than their sentinels, and the type is none.
    const Typed t = typeOf(param(half, 120, 25, nullptr));
    EXPECT_EQ(ID_ERR_FAILED, t.rc);
    EXPECT_EQ(ID_TYPE_NONE, t.type);
    EXPECT_GOLDEN("type/half120x25/empty", t.score.empty_score);
    EXPECT_EQ(0, t.score.water_score);
    EXPECT_EQ(0, t.score.coverage);
    Bytes mask(120 * 25, 9);
    int type = 0;
    IDImageTypeScore score{};
    EXPECT_EQ(ID_ERR_FAILED, IDImageType_mask(mask.data(), &score, &type, param(half, 120, 25, nullptr)));
    // On failure the mask variant clears the whole mask, overwriting the 9s.
    EXPECT_EQ(Bytes(120 * 25, 0), mask);

    const V zero(kWaterWords, 0);
    ASSERT_EQ(ID_OK, IDImageType_mask(mask.data(), &score, &type, param(half, 120, 25, zero.data())));
    Bytes expected(120 * 25, 0);
    int coverage = 0;
    int cls = 0;
    ASSERT_EQ(ID_OK, IDCoveragePercentage(expected.data(), &coverage, &cls, param(half, 120, 25)));
    // On success the mask equals the one IDCoveragePercentage writes for the same capture.
    EXPECT_EQ(expected, mask);

    type = 5;
    const IDDetectParam none{nullptr, 120, 25, 85, 45, 50, 50, zero.data()};
    // A null image is refused with ID_ERR_NULL, and the type keeps its 5.
    EXPECT_EQ(ID_ERR_NULL, IDImageType(&score, &type, none));
    EXPECT_EQ(5, type);
}

}  // namespace

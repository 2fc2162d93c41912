// Auxiliary image operations: wet and coverage measures, matching two images,
// learning a series into a template and choosing frames of a series.
#include <array>
#include <memory>

#include "Fvc2002Gtest.h"
#include "ImageDetectLib.h"
#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "aux_image_golden.h"
#include "g3_dl_interface.h"
#include "img_util.h"
#include "match_fixtures.h"
#include "qm_lib.h"
#include "template_support.h"
#include "wet_blocks_golden.h"

namespace algotest {
namespace {

using matchfix::Enroll;

// As in the other tests, each int32_t value of a golden table becomes one Bytes element.
Bytes bytesOf(const int32_t* values, size_t n) { return Bytes(values, values + n); }

// One test image. name labels failures, and pixels is empty when the sensor window could not be
// loaded.
struct Touch {
    const char* name;
    Bytes pixels;
    int width;
    int height;
};

// The reference's images in its order; the sensor windows are cut at test
// time (empty pixels on a machine without them).
std::vector<Touch> referenceTouches() {
    using namespace aux_image_golden;
    // A touch's position k in this vector indexes kBsd[k] and kMeasures/kMapHashes from k * 6. The
    // order here must therefore match the golden tables.
    std::vector<Touch> touches = {{"finger", bytesOf(kFinger, std::size(kFinger)), 96, 64},
                                  {"wet", bytesOf(kWetTouch, std::size(kWetTouch)), 120, 25}};
    // Each window gives a database, finger and impression, and the size to cut from that image.
    const struct {
        const char* name;
        int db, finger, impression, w, h;
    } windows[] = {{"type29_db1_101_1", 1, 101, 1, 120, 25}, {"type19_db1_102_3", 1, 102, 3, 57, 46}};
    for (const auto& w : windows) {
        const fvc2002::Loaded loaded = fvc2002::sensorWindow(w.db, w.finger, w.impression, w.w, w.h);
        // The touch is kept even when loading failed, so that later touches keep their index k.
        // Its empty pixels make the tests skip it.
        touches.push_back({w.name, loaded.image.pixels, w.w, w.h});
    }
    return touches;
}

// 64-bit FNV-1a: start from the offset basis, then for each byte XOR it in and multiply by the FNV
// prime, wrapping mod 2^64. A whole coverage map then compares against one stored word.
uint64_t fnv1a64(const Bytes& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) {
        h = (h ^ b) * 0x100000001B3ull;
    }
    return h;
}

class ImageOps : public AlgorithmTest {
protected:
    // Each test starts with sensor type 19 open. A test that calls close() leaves it closed for
    // the base teardown.
    void SetUp() override {
        AlgorithmTest::SetUp();
        ASSERT_EQ(G3API_OK, open_fresh(19));
    }
};

TEST_F(ImageOps, WetMeasureOfBlocksOnACopy) {
    using namespace wet_blocks_golden;
    const Bytes wet = bytesOf(kWet, std::size(kWet));
    const Bytes before = wet;
    // kResults[1] is the wet frame's result through g3api_ and kResults[0] the dry frame's through
    // the unprefixed call. The two calls are also given different last arguments, 0 and 7.
    EXPECT_EQ(kResults[1], g3api_algo_wet_finger_detector(wet.data(), 64, 48, 0));
    EXPECT_EQ(before, wet);
    EXPECT_EQ(kResults[0], algo_wet_finger_detector(bytesOf(kDry, std::size(kDry)).data(), 64, 48, 7));
    // No usable block: undecided.
    EXPECT_EQ(255, g3api_algo_wet_finger_detector(Bytes(64 * 48, 90).data(), 64, 48, 0));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_algo_wet_finger_detector(nullptr, 64, 48, 0));
    EXPECT_EQ(G3API_ERR_LENGTH, g3api_algo_wet_finger_detector(wet.data(), 0, 48, 0));
}

TEST_F(ImageOps, BlockDeviationCoverageOnACopy) {
    const std::vector<Touch> touches = referenceTouches();
    for (size_t k = 0; k < touches.size(); ++k) {
        const Touch& t = touches[k];
        if (t.pixels.empty()) {
            continue;
        }
        const Bytes before = t.pixels;
        int percentage = -1;
        // The measure is run once per loaded touch and compared with kBsd[k]. The input is then
        // checked to be unchanged, which shows it works on a copy.
        ASSERT_EQ(0, g3api_algo_count_percentage_bsd(t.pixels.data(), t.width, t.height, &percentage));
        EXPECT_EQ(aux_image_golden::kBsd[k], percentage) << t.name;
        EXPECT_EQ(before, t.pixels);
    }
    int percentage = -1;
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_algo_count_percentage_bsd(nullptr, 8, 8, &percentage));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_algo_count_percentage_bsd(Bytes(64).data(), 8, 8, nullptr));
    // Smaller than one 6 x 6 block: the measure's own refusal.
    EXPECT_EQ(-1002, g3api_algo_count_percentage_bsd(Bytes(25, 9).data(), 5, 5, &percentage));
}

TEST_F(ImageOps, CoverageMeasuresAndTheirMapsMatchTheReference) {
    using namespace aux_image_golden;
    const std::vector<Touch> touches = referenceTouches();
    // Six methods per touch, so at = k * 6 + j. For example, the wet touch (k = 1) with method 3
    // (j = 2) reads entry 8.
    const unsigned methods[] = {1, 2, 3, 5, 6, 7};
    for (size_t k = 0; k < touches.size(); ++k) {
        const Touch& t = touches[k];
        if (t.pixels.empty()) {
            continue;  // no sensor windows on this machine
        }
        for (size_t j = 0; j < std::size(methods); ++j) {
            const size_t at = k * std::size(methods) + j;
            const Bytes before = t.pixels;
            // The map is prefilled with 0xAB so a method that writes nothing is detectable. A zero
            // in kMapHashes marks such a method, and then the map must still be all 0xAB.
            Bytes map(t.pixels.size(), 0xAB);
            EXPECT_EQ(kMeasures[at], g3api_algo_check_vdm_coverage(t.pixels.data(), t.width, t.height,
                                                                  map.data(), methods[j]))
                << t.name << " method " << methods[j];
            if (kMapHashes[at] != 0) {
                EXPECT_EQ(kMapHashes[at], fnv1a64(map)) << t.name << " method " << methods[j];
            } else {
                EXPECT_EQ(Bytes(t.pixels.size(), 0xAB), map) << "method 2 hands out no map";
            }
            EXPECT_EQ(before, t.pixels);
            // Without a map the measure is the same.
            EXPECT_EQ(kMeasures[at], g3api_algo_check_vdm_coverage(t.pixels.data(), t.width, t.height,
                                                                  nullptr, methods[j]));
        }
    }
    // The two subtracting methods differ from their single-edge siblings
    // somewhere in the table.
    EXPECT_NE(kMeasures[2], kMeasures[4]);
}

TEST_F(ImageOps, CoverageMeasuresOfTheModelsAndQuickFeatures) {
    const Bytes finger = bytesOf(aux_image_golden::kFinger, std::size(aux_image_golden::kFinger));
    // Method 4: quick-match features without preprocessing. The quick-match
    // work image then stays zero, so no frame has corners and the measure is
    // the corner count 0; with preprocessing the same frame has corners.
    const auto window = fvc2002::sensorWindow(1, 103, 1, 96, 96);
    // This part runs only when the sensor window loads.
    if (window.status == fvc2002::Status::Ok) {
        // Method 4 gives 0 corners on this frame. A direct qm_extract with qm_default_option gives
        // more than 0 on the same pixels.
        EXPECT_EQ(0, g3api_algo_check_vdm_coverage(window.image.pixels.data(), 96, 96, nullptr, 4));
        // qm_extract takes a non-const pointer, so it gets its own copy of the window.
        Bytes frame = window.image.pixels;
        qm_option option = qm_default_option();
        auto q = std::make_unique<qm_features>();
        EXPECT_GT(qm_extract(frame.data(), 96, 96, q.get(), &option), 0);
    }
    EXPECT_EQ(0, g3api_algo_check_vdm_coverage(finger.data(), 96, 64, nullptr, 4));
    Bytes copy;
    // Method 8: the finger-block network's share over blocks every 10 pixels.
    copy = finger;
    // IP613_check_vdm_coverage is given a copy of the finger, 10 for both of its last two
    // arguments, and takes a non-const pointer. The wrapper's method 8 must return the same value.
    EXPECT_EQ(IP613_check_vdm_coverage(copy.data(), 96, 64, 10, 10),
              g3api_algo_check_vdm_coverage(finger.data(), 96, 64, nullptr, 8));
    // Method 9: the learned coverage serves 120 x 25 frames only; the neutral
    // table predicts 0.
    const Bytes wet = bytesOf(aux_image_golden::kWetTouch, std::size(aux_image_golden::kWetTouch));
    // For method 9, a 120 x 25 frame gives 0 and the 96 x 64 finger gives -1.
    EXPECT_EQ(0, g3api_algo_check_vdm_coverage(wet.data(), 120, 25, nullptr, 9));
    EXPECT_EQ(-1, g3api_algo_check_vdm_coverage(finger.data(), 96, 64, nullptr, 9));
    // No such method, no image: no measure, the map untouched.
    for (unsigned method : {0u, 10u, 0xFFFFFFFFu}) {
        Bytes map(finger.size(), 0x5C);
        EXPECT_EQ(-1, g3api_algo_check_vdm_coverage(finger.data(), 96, 64, map.data(), method));
        EXPECT_EQ(Bytes(finger.size(), 0x5C), map);
    }
    // A null image or zero width gives -1 for a valid method too.
    EXPECT_EQ(-1, g3api_algo_check_vdm_coverage(nullptr, 96, 64, nullptr, 1));
    EXPECT_EQ(-1, g3api_algo_check_vdm_coverage(finger.data(), 0, 64, nullptr, 1));
}

TEST_F(ImageOps, ReverseColour) {
    // Each byte becomes 255 minus itself across width * height = 6 bytes, so 0 becomes 255 and 127
    // becomes 128.
    Bytes px = {0, 1, 127, 128, 254, 255};
    reverse_color(px.data(), 3, 2);
    EXPECT_EQ((Bytes{255, 254, 128, 127, 1, 0}), px);
}

// ---- Matching two images ----

fvc2002::Loaded impression(int finger, int k, fvc2002::Point offset = {}) {
    // A 96 x 96 window of impression k of the finger in database 1, optionally cut at an offset.
    return fvc2002::sensorWindow(1, finger, k, 96, 96, offset);
}

TEST_F(ImageOps, MatchingTwoImages) {
    const auto a = impression(103, 1);
    VT_FVC2002_REQUIRE(a);
    const auto shifted = impression(103, 1, {8, 0});
    const auto other = impression(106, 1);
    VT_FVC2002_REQUIRE(shifted);
    VT_FVC2002_REQUIRE(other);
    const uint8_t* pa = a.image.pixels.data();
    int score = -1, dx = -99, dy = -99, rotation = -99;
    // An image matched with itself must pass the threshold with zero dx, dy and rotation.
    ASSERT_EQ(G3API_OK, g3api_algo_match_two_image(pa, 96, 96, pa, 96, 96, &score, &dx, &dy, &rotation));
    EXPECT_GE(score, g_g3_option->match_threshold);
    EXPECT_EQ(0, dx);
    EXPECT_EQ(0, dy);
    EXPECT_EQ(0, rotation);

    // The same finger eight pixels along: the offset is eight pixels at the
    // extraction's scale (1920/1024 for this sensor), in either sense.
    int shiftedScore = -1;
    ASSERT_EQ(G3API_OK, g3api_algo_match_two_image(pa, 96, 96, shifted.image.pixels.data(), 96, 96,
                                                   &shiftedScore, &dx, &dy, &rotation));
    EXPECT_GE(shiftedScore, g_g3_option->match_threshold);
    // The expected offset is 8 * 1920 / 1024 = 15 units, with a tolerance of 2. The sign of dx is
    // not fixed.
    EXPECT_NEAR(15, std::abs(dx), 2);
    EXPECT_NEAR(0, dy, 2);

    int otherScore = -1;
    // The unprefixed call accepts null offset outputs. A different finger must score below the
    // threshold.
    ASSERT_EQ(G3API_OK, algo_match_two_image(pa, 96, 96, other.image.pixels.data(), 96, 96,
                                             &otherScore, nullptr, nullptr, nullptr));
    EXPECT_LT(otherScore, g_g3_option->match_threshold);
    // Every output pointer may be null.
    EXPECT_EQ(G3API_OK, g3api_algo_match_two_image(pa, 96, 96, pa, 96, 96, nullptr, nullptr, nullptr, nullptr));

    const Bytes blank(96 * 96, 128);
    // The code names the image that failed. A blank or null first image gives G3API_BAD_IMAGE, and
    // a blank or zero-width second image gives G3API_SECOND_IMAGE_FAILED.
    EXPECT_EQ(G3API_BAD_IMAGE, g3api_algo_match_two_image(blank.data(), 96, 96, pa, 96, 96, &score,
                                                          nullptr, nullptr, nullptr));
    EXPECT_EQ(G3API_SECOND_IMAGE_FAILED, g3api_algo_match_two_image(pa, 96, 96, blank.data(), 96, 96,
                                                                    &score, nullptr, nullptr, nullptr));
    EXPECT_EQ(G3API_BAD_IMAGE, g3api_algo_match_two_image(nullptr, 96, 96, pa, 96, 96, &score, nullptr,
                                                          nullptr, nullptr));
    EXPECT_EQ(G3API_SECOND_IMAGE_FAILED, g3api_algo_match_two_image(pa, 96, 96, pa, 0, 96, &score,
                                                                    nullptr, nullptr, nullptr));
    close();
    // After close there is no option block to match with, so the call is refused with a state
    // error.
    EXPECT_EQ(G3API_ERR_STATE, g3api_algo_match_two_image(pa, 96, 96, pa, 96, 96, &score, nullptr,
                                                          nullptr, nullptr));
}

// ---- Learning a series into a template ----

int featureCount(const uint8_t* tpl, int len) {
    // Unpacks the enroll template and sums the feature count of every set in it. If unpacking
    // fails, the EXPECT records it, e stays null and the result is 0.
    g3_enroll_feature* e = nullptr;
    EXPECT_EQ(G3API_OK, g3_unpack_enroll_template(&e, tpl, len, nullptr));
    Enroll hold(e);
    int n = 0;
    for (int i = 0; e != nullptr && i < e->count; ++i) {
        n += e->features[i]->count;
    }
    return n;
}

TEST_F(ImageOps, LearningASeriesGrowsTheTemplateOnlyFromMatchingFrames) {
    const auto first = impression(103, 1);
    VT_FVC2002_REQUIRE(first);
    // The first impression is extracted into a packed verify template and unpacked into one
    // feature set. That set is then packed into an enroll template whose counter is 6.
    const Bytes probe = extracted_probe(first.image.pixels.data(), 96, 96);
    ASSERT_FALSE(probe.empty());
    g3_features* set = nullptr;
    ASSERT_EQ(G3API_OK, g3_unpack_verify_template(&set, probe.data(), static_cast<int>(probe.size())));
    matchfix::Set base(set);
    Bytes tpl = packed_template({base.get()}, 6);
    const int before = static_cast<int>(tpl.size());
    const int featuresBefore = featureCount(tpl.data(), before);
    // Grown to G3API_TEMPLATE_OUT_BYTES so learning has room to add features. len carries the used
    // length in and the new length out.
    tpl.resize(G3API_TEMPLATE_OUT_BYTES);

    // Frames of another finger and blank frames leave it as it was.
    Bytes frames;
    for (int k = 1; k <= 2; ++k) {
        const auto f = impression(106, k);
        VT_FVC2002_REQUIRE(f);
        frames.insert(frames.end(), f.image.pixels.begin(), f.image.pixels.end());
    }
    // A third frame of 128s makes three frames of 96 x 96, matching the count of 3 passed below.
    frames.insert(frames.end(), 96 * 96, 128);
    // Set to a known value so the test can check that the call puts it back.
    g_g3_option->predictor_mode = 3;
    int len = before;
    ASSERT_EQ(G3API_OK, g3api_try_match_learning(frames.data(), 96, 96, 3, tpl.data(), &len));
    EXPECT_EQ(3, g_g3_option->predictor_mode) << "restored after the call";
    // With no matching frame, both the length and the feature count stay the same.
    EXPECT_EQ(before, len);
    EXPECT_EQ(featuresBefore, featureCount(tpl.data(), len));

    // Later impressions of the same finger are learned; the counter stays.
    frames.clear();
    for (int k = 0; k < 2; ++k) {
        // Two windows of the enrolled finger, at offsets (-3, 5) and (3, 5).
        const auto f = impression(103, 1, {6 * k - 3, 5});
        VT_FVC2002_REQUIRE(f);
        frames.insert(frames.end(), f.image.pixels.begin(), f.image.pixels.end());
    }
    ASSERT_EQ(G3API_OK, g3api_try_match_learning(frames.data(), 96, 96, 2, tpl.data(), &len));
    EXPECT_GT(featureCount(tpl.data(), len), featuresBefore);
    uint8_t counter = 0;
    g3_enroll_feature* e = nullptr;
    ASSERT_EQ(G3API_OK, g3_unpack_enroll_template(&e, tpl.data(), len, &counter));
    Enroll grown(e);
    EXPECT_EQ(6, counter);
    EXPECT_EQ(3, g_g3_option->predictor_mode);
}

TEST_F(ImageOps, LearningASeriesRefusals) {
    Bytes tpl(64, 0);
    int len = 64;
    const Bytes frame(96 * 96, 128);
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_try_match_learning(nullptr, 96, 96, 1, tpl.data(), &len));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_try_match_learning(frame.data(), 96, 96, 1, nullptr, &len));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_try_match_learning(frame.data(), 96, 96, 1, tpl.data(), nullptr));
    // Not a template: the unpacking's refusal, the buffer as it was.
    const int rc = g3api_try_match_learning(frame.data(), 96, 96, 1, tpl.data(), &len);
    EXPECT_LT(rc, -1000);
    EXPECT_EQ(Bytes(64, 0), tpl);
    EXPECT_EQ(64, len);
}

// ---- Choosing frames of a series ----

TEST_F(ImageOps, FrameChoiceLimits) {
    // flags is prefilled with 7 so the test can see which entries a call writes.
    Bytes flags(40, 7);
    const Bytes frames(36 * 16 * 16, 100);
    // With 36 uniform frames the call returns 104 and writes no flag.
    EXPECT_EQ(104, g3api_find_try_index(frames.data(), 16, 16, 36, flags.data()));
    EXPECT_EQ(Bytes(40, 7), flags);
    // With one frame the call returns 101 and writes only flags[0], as 1.
    EXPECT_EQ(101, g3api_find_try_index(frames.data(), 16, 16, 1, flags.data()));
    EXPECT_EQ(1, flags[0]);
    EXPECT_EQ(7, flags[1]);
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_find_try_index(nullptr, 16, 16, 2, flags.data()));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_find_try_index(frames.data(), 16, 16, 2, nullptr));
}

TEST_F(ImageOps, FrameChoiceFlagsTheBestFrameOfEachSteadyRun) {
    const auto a = impression(103, 1);
    const auto b = impression(106, 1);
    VT_FVC2002_REQUIRE(a);
    VT_FVC2002_REQUIRE(b);
    // Identical frames: one run that only the last pair ends; ties keep the
    // first frame.
    Bytes frames;
    for (int k = 0; k < 4; ++k) {
        frames.insert(frames.end(), a.image.pixels.begin(), a.image.pixels.end());
    }
    // Prefilled with 9, so every entry shows whether it was written as 0 or 1.
    Bytes flags(4, 9);
    EXPECT_EQ(101, g3api_find_try_index(frames.data(), 96, 96, 4, flags.data()));
    // Four identical frames form one run, and only its first frame is flagged.
    EXPECT_EQ((Bytes{1, 0, 0, 0}), flags);
    // Three frames of one finger, then three of another: the change of finger
    // ends the first run, the last pair the second.
    for (int k = 0; k < 2; ++k) {
        frames.insert(frames.end(), b.image.pixels.begin(), b.image.pixels.end());
    }
    // Frame 3 is overwritten with finger 106, so the six frames are a, a, a, b, b, b. The flags
    // then mark frames 0 and 3.
    std::copy(b.image.pixels.begin(), b.image.pixels.end(), frames.begin() + 3 * 96 * 96);
    flags.assign(6, 9);
    EXPECT_EQ(101, g3api_find_try_index(frames.data(), 96, 96, 6, flags.data()));
    EXPECT_EQ((Bytes{1, 0, 0, 1, 0, 0}), flags);
}

}  // namespace
}  // namespace algotest

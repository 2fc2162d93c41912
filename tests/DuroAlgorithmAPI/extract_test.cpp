// Probe extraction on sensor windows of real fingerprints (FVC2002, read at
// test time; skipped without them): the probe envelope, the capacity
// boundary, refusals, and stacking of the captures of one touch.
#include <algorithm>

#include "Fvc2002Gtest.h"
#include "algorithm_fixture.h"
#include "template_support.h"

namespace algotest {
namespace {

constexpr int kWidth = 57;
constexpr int kHeight = 46;

class Extract : public AlgorithmTest {
protected:
    void SetUp() override {
        AlgorithmTest::SetUp();
        ASSERT_EQ(G3API_OK, open_fresh(19));
        feature_.assign(G3API_MAX_PROBE_BYTES + 5, 0);
        stacked_feature_.assign(G3API_MAX_PROBE_BYTES + 5, 0);
    }
    void TearDown() override {
        // Closes any stack a test left behind.
        _extract_info info = record(Bytes(kWidth * kHeight, 255));
        info.stack_mode = 1;
        info.stack_index = 5;
        extract_feature(&info);
        AlgorithmTest::TearDown();
    }

    _extract_info record(const Bytes& image, int width = kWidth, int height = kHeight) {
        image_ = image;
        _extract_info info = {};
        info.image = image_.data();
        info.feature = feature_.data();
        info.width = info.caller_width = width;
        info.height = info.caller_height = height;
        info.capacity = static_cast<int32_t>(feature_.size());
        info.stacked_feature = stacked_feature_.data();
        return info;
    }

    Bytes image_;
    Bytes feature_;
    Bytes stacked_feature_;
};

fvc2002::Loaded window(int finger, int impression, fvc2002::Point offset = {}) {
    return fvc2002::sensorWindow(1, finger, impression, kWidth, kHeight, offset);
}

TEST_F(Extract, ProbeIsAnEnvelopedFeatureRecordOfTheResampledImage) {
    const fvc2002::Loaded w = window(101, 1);
    VT_FVC2002_REQUIRE(w);
    _extract_info info = record(w.image.pixels);
    ASSERT_EQ(G3API_OK, extract_feature(&info));
    ASSERT_GT(info.length, 5 + 11);
    const Bytes envelope(feature_.begin(), feature_.begin() + info.length);
    const Bytes body = ref_open(envelope, probe_key());
    EXPECT_EQ('G', body[0]);
    const int count = body[2] | body[3] << 8;
    EXPECT_GE(count, 11);
    // Type 19 works on the window scaled by 1920 / 1024.
    EXPECT_EQ(107, body[4] | body[5] << 8);
    EXPECT_EQ(86, body[6] | body[7] << 8);
    g3_features* probe = nullptr;
    ASSERT_EQ(G3API_OK, g3_unpack_verify_template(&probe, envelope.data(), info.length));
    EXPECT_EQ(count, probe->count);
    g3_free_features(probe);
    // The caller's image is left as it was.
    EXPECT_EQ(w.image.pixels, image_);
}

TEST_F(Extract, CapacityMustHoldTheWholeEnvelope) {
    const fvc2002::Loaded w = window(102, 1);
    VT_FVC2002_REQUIRE(w);
    _extract_info info = record(w.image.pixels);
    ASSERT_EQ(G3API_OK, extract_feature(&info));
    const int needed = info.length;

    info = record(w.image.pixels);
    info.capacity = needed;
    EXPECT_EQ(G3API_OK, extract_feature(&info));
    EXPECT_EQ(needed, info.length);

    info = record(w.image.pixels);
    info.capacity = needed - 1;
    EXPECT_EQ(G3API_ERR_INTERNAL, extract_feature(&info));
    EXPECT_EQ(0, info.length);
}

TEST_F(Extract, RefusalsOfImagesArgumentsAndAClosedAlgorithm) {
    _extract_info white = record(Bytes(kWidth * kHeight, 255));
    EXPECT_EQ(G3API_ERR_EXTRACTION, extract_feature(&white));
    EXPECT_EQ(0, white.length);
    _extract_info empty = record(Bytes(4, 0), 0, 0);
    EXPECT_EQ(G3API_ERR_EXTRACTION, extract_feature(&empty));

    _extract_info info = record(Bytes(kWidth * kHeight, 128));
    info.feature = nullptr;
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, extract_feature(&info));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, extract_feature(nullptr));
    close();
    info = record(Bytes(kWidth * kHeight, 128));
    EXPECT_EQ(G3API_ERR_STATE, extract_feature(&info));
}

// Slanted stripes bending in tiles of 64 pixels: features all over a frame
// of any size.
Bytes stripes(int width, int height) {
    Bytes image(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int bend = (x % 64) * (y % 64) / 17;
            image[static_cast<size_t>(y) * width + x] = ((x + 2 * y + bend) / 3) % 2 != 0 ? 40 : 210;
        }
    }
    return image;
}

// A frame is taken exactly when a record can carry the features extraction
// finds in it: positions travel in 12 bits, so the resampled frame may be at
// most 2048 a side (type 19 scales by 1920 / 1024; type 29 adds 3 rows at
// each edge and scales by 1860 / 1024). Every probe extraction gives
// unpacks, and enrolment takes the same frames extraction does (a type-29
// probe that wide cannot be written at all: its partial map would need more
// than the 255 cells a side a record carries; a template keeps no map).
TEST_F(Extract, AFrameIsTakenExactlyWhenARecordCanCarryItsFeatures) {
    struct Case {
        unsigned type;
        int width, height;
        int probe;  // extract_feature
        int touch;  // enroll
    } cases[] = {
        {19, 1092, 46, G3API_OK, G3API_ENROLL_MORE},
        {19, 1093, 46, G3API_ERR_EXTRACTION, G3API_ERR_EXTRACTION},
        {19, 57, 1093, G3API_ERR_EXTRACTION, G3API_ERR_EXTRACTION},
        {29, 1127, 25, G3API_ERR_BAD_DATA, G3API_ENROLL_MORE},
        {29, 1128, 25, G3API_ERR_EXTRACTION, G3API_ERR_EXTRACTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.width << "x" << c.height);
        close();
        ASSERT_EQ(G3API_OK, open_fresh(c.type));
        const Bytes image = stripes(c.width, c.height);
        _extract_info info = record(image, c.width, c.height);
        testing::internal::CaptureStdout();
        const int rc = extract_feature(&info);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.probe, rc);
        if (rc == G3API_OK) {
            g3_features* probe = nullptr;
            EXPECT_EQ(G3API_OK, g3_unpack_verify_template(&probe, feature_.data(), info.length));
            g3_free_features(probe);
        } else {
            EXPECT_EQ(0, info.length);
        }

        g3_enroll_context* context = enroll_init();
        ASSERT_NE(nullptr, context);
        int progress = 0;
        int matched = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.touch, enroll(image.data(), c.width, c.height, context, &progress, &matched));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(G3API_OK, enroll_uninit(context));
    }
}

TEST_F(Extract, StackingKeepsThePixelMaximumAndItsFeature) {
    const fvc2002::Loaded c0 = window(103, 1);
    VT_FVC2002_REQUIRE(c0);
    const fvc2002::Loaded c1 = window(103, 1, {3, 2});
    const fvc2002::Loaded c2 = window(103, 1, {-2, 4});
    VT_FVC2002_REQUIRE(c1);
    VT_FVC2002_REQUIRE(c2);
    Bytes expected = c0.image.pixels;
    Bytes stacked(kWidth * kHeight, 0);
    const fvc2002::Loaded* captures[] = {&c0, &c1, &c2};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const Bytes& pixels = captures[index]->image.pixels;
        for (size_t i = 0; i < expected.size(); ++i) {
            expected[i] = std::max(expected[i], pixels[i]);
        }
        _extract_info info = record(pixels);
        info.stack_mode = 1;
        info.stack_index = index;
        info.stacked_image = stacked.data();
        info.want_stacked_feature = 1;
        ASSERT_EQ(G3API_OK, extract_feature(&info));
        EXPECT_EQ(expected, stacked);
        if (index == 0) {
            EXPECT_EQ(0, info.stacked_feature_length);
            EXPECT_EQ(nullptr, g_max_img_feat);
        } else {
            ASSERT_GT(info.stacked_feature_length, 5);
            const Bytes body = ref_open(Bytes(stacked_feature_.begin(),
                                              stacked_feature_.begin() + info.stacked_feature_length),
                                        probe_key());
            EXPECT_EQ('G', body[0]);
            ASSERT_NE(nullptr, g_max_img_feat);
            EXPECT_EQ(g_max_img_feat->count, body[2] | body[3] << 8);
        }
    }
}

TEST_F(Extract, ALaterCaptureWithoutAFittingStackClearsIt) {
    const fvc2002::Loaded c0 = window(104, 1);
    VT_FVC2002_REQUIRE(c0);
    _extract_info info = record(c0.image.pixels);
    info.stack_mode = 1;
    ASSERT_EQ(G3API_OK, extract_feature(&info));
    ASSERT_NE(nullptr, g_max_img);

    // Another size cannot be stacked onto this one.
    const fvc2002::Loaded other = fvc2002::sensorWindow(1, 104, 2, 60, 46);
    VT_FVC2002_REQUIRE(other);
    info = record(other.image.pixels, 60, 46);
    info.stack_mode = 1;
    info.stack_index = 1;
    ASSERT_EQ(G3API_OK, extract_feature(&info));
    EXPECT_EQ(nullptr, g_max_img);
    EXPECT_EQ(nullptr, g_max_img_feat);

    // Nothing to stack onto until the next first capture.
    info = record(c0.image.pixels);
    info.stack_mode = 1;
    info.stack_index = 2;
    ASSERT_EQ(G3API_OK, extract_feature(&info));
    EXPECT_EQ(nullptr, g_max_img);
}

}  // namespace
}  // namespace algotest

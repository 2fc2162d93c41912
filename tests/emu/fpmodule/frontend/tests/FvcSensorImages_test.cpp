#include "FvcSensorImages.h"

#include "Fvc2002Gtest.h"

#include <gtest/gtest.h>

using namespace fpemu;

namespace {

TEST(FvcSensorImages, AreaResamplingWeighsPartlyCoveredPixels) {
    struct Case {
        std::vector<uint8_t> in;
        int w, h, ow, oh;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        // 2 x 2 blocks: plain means (10+20+30+41)/4 = 25.25.
        {{10, 20, 50, 50, 30, 41, 50, 50}, 4, 2, 2, 1, {25, 50}},
        // 3 -> 2: each output covers 1.5 inputs: (0 + 0.5*90)/1.5 = 30, (0.5*90 + 180)/1.5 = 150.
        {{0, 90, 180}, 3, 1, 2, 1, {30, 150}},
        // Same size: unchanged.
        {{1, 2, 3, 4}, 2, 2, 2, 2, {1, 2, 3, 4}},
        // 2 -> 3 (up): 0 | (0.5*0 + 0.5*90)/... each output covers 2/3 of an input.
        {{0, 90}, 2, 1, 3, 1, {0, 45, 90}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resampleByArea(c.in, c.w, c.h, c.ow, c.oh), c.out) << c.w << "x" << c.h << " -> " << c.ow;
}

// The module sends the sensor's raw size in its own orientation: the ZE520
// sends 64 x 80 (the transpose of the 80 x 64 patch the host turns back),
// the RU528 120 x 25 as it lies.
TEST(FvcSensorImages, CapturesHaveTheSensorsRawSizeAndOrientation) {
    std::string error;
    FingerEvent named = good(101);
    named.impression = 4;
    auto ze520 = fvcRawImage(1, 146, named, 0, &error);
    if (ze520.empty() && error.find("not on this machine") != std::string::npos)
        GTEST_SKIP() << error;
    ASSERT_EQ(ze520.size(), 64u * 80u) << error;
    auto ru528 = fvcRawImage(1, 143, named, 0, &error);
    ASSERT_EQ(ru528.size(), 120u * 25u) << error;
    // The transposed patch: raw row x, column y is patch column x, row y.
    // COS 181's patch spans its own size at 500 dpi, so its raw image is the
    // impression's window itself, transposed.
    auto large = fvcRawImage(1, 181, named, 0, &error);
    ASSERT_EQ(large.size(), 96u * 112u) << error;
    fvc2002::Loaded l = fvc2002::load(1, 101, 4);
    VT_FVC2002_REQUIRE(l);
    fvc2002::Image window = fvc2002::window(l.image, 112, 96);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 112; ++x)
            ASSERT_EQ(large[static_cast<size_t>(x) * 96 + y], window.at(x, y)) << x << "," << y;

    // Touches without a named impression go round impressions 1 to 3.
    auto touch0 = fvcRawImage(1, 143, good(101), 0, &error);
    auto touch3 = fvcRawImage(1, 143, good(101), 3, &error);
    ASSERT_EQ(touch0.size(), 120u * 25u);
    EXPECT_NE(touch0, touch3);  // same impression, moved
}

TEST(FvcSensorImages, UnknownFingersAndModulesAreNamed) {
    std::string error;
    EXPECT_TRUE(fvcRawImage(1, 143, good(7), 0, &error).empty());
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_TRUE(fvcRawImage(1, 194, good(101), 0, &error).empty());
    EXPECT_NE(error.find("194"), std::string::npos);
    EXPECT_FALSE(fvcImagesAvailable(1, 83, &error));
}

}  // namespace

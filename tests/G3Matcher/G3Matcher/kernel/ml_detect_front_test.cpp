// Front ends of the finger-block and VDM coverage networks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "g3_dl_interface.h"
#include "ml_detect_front.h"
#include "ml_classify.h"
#include "ml_model.h"
#include "nnet_test_util.h"

namespace {

using V = std::vector<int32_t>;

// The finger-block network with every kernel zero and the two output biases
// given: its logits are the biases.
V biasOnly(int out0, int out1) {
    // Each bias is stored times 256 because, with every kernel zero, the inference reports it
    // divided by 256: out0 = 5 becomes 1280 here and comes back as logit 5.
    V w(292, 0);
    w[290] = out0 * 256;
    w[291] = out1 * 256;
    return w;
}

// The cases pin down the rule as finger = out1 < out0 + margin. For example, {5, 6, 2} gives 6 <
// 7, so the answer is 1. {5, 3, -2} gives 3 < 3, so the answer is 0. {5, 2, -2} gives 2 < 3, so
// the answer is 1.
TEST(FingerBlockFront, SecondLogitBelowFirstPlusMargin) {
    const V block(256, 77);
    const struct {
        int out0, out1, margin, finger;
    } cases[] = {{5, 4, 0, 1}, {5, 5, 0, 0}, {5, 6, 0, 0}, {5, 6, 2, 1}, {5, 3, -2, 0}, {5, 2, -2, 1}};
    for (const auto& c : cases) {
        const V w = biasOnly(c.out0, c.out1);
        EXPECT_EQ(c.finger, MLvgg_is_finger_block(block.data(), c.margin, w.data()))
            << c.out0 << " " << c.out1 << " " << c.margin;
        // Both slots start at -1, so the logit checks only pass if the inference writes both
        // outputs.
        int32_t out[2] = {-1, -1};
        // The plain inference uses no margin: it returns 1 exactly when out1 < out0.
        EXPECT_EQ(c.out1 < c.out0 ? 1 : 0, mlvgg_inference(block.data(), out, w.data()));
        EXPECT_EQ(c.out0, out[0]);
        EXPECT_EQ(c.out1, out[1]);
    }
    // With both logits 0 and the largest int as the margin, 0 < 0 + 0x7FFFFFFF holds, so the
    // answer must still be 1.
    const V w = biasOnly(0, 0);
    EXPECT_EQ(1, MLvgg_is_finger_block(block.data(), 0x7FFFFFFF, w.data())) << "no wrap";
}

// Only the centre tap (index 4 of 9) of one kernel per stage is set, and the final weight sends
// input 0 to output 1. out[1] is therefore expected to be the largest pixel in rows and columns
// 6..9. The 250 at (2, 2) falls outside that square, and out[0], which has no weight, stays 0.
TEST(FingerBlockFront, BrightestCentrePixelThroughIdentityKernels) {
    V w(292, 0);
    w[4] = 65536;
    w[24] = 65536;
    w[62] = 65536;
    w[138] = 65536;
    w[282 + 1] = 65536;  // input 0 to output 1 (input-major)
    V block(256, 10);
    block[7 * 16 + 8] = 99;   // inside rows/columns 6..9
    block[2 * 16 + 2] = 250;  // outside
    int32_t out[2] = {0, 0};
    mlvgg_inference(block.data(), out, w.data());
    EXPECT_EQ(99, out[1]);
    EXPECT_EQ(0, out[0]);
}

// The single output is the last bias divided by 256, and it is only produced for a 120 x 25 plane
// (3000 values).
TEST(VdmFront, ForwardsTheNetworksSingleOutput) {
    V w(1777, 0);
    w[1776] = -321 * 256;
    const V plane(3000, 400);
    EXPECT_EQ(-321, MLvgg_inference_predict_VDM_RU528(plane.data(), 120, 25, w.data()));
    // The same 3000 values read as 100 x 30 are not run, so the result is 0 rather than -321.
    EXPECT_EQ(0, MLvgg_inference_predict_VDM_RU528(plane.data(), 100, 30, w.data()))
        << "another size is not run";
    // The dense layer reads the 1440 flattened values: weight 1 on the last
    // one (channel 7 at pooled position (29, 5)), all kernels routing the
    // input to channel 7.
    V pass(1777, 0);
    // The first stage has one input and four channels of nine taps each, so index 4 is the centre
    // tap of channel 0.
    pass[4] = 65536;                    // 1 -> 4: channel 0
    // From offset 40 each output channel takes 36 words (4 inputs x 9 taps). 40 + 7 * 36 + 0 * 9 +
    // 4 is the centre tap from channel 0 into channel 7.
    pass[40 + 7 * 36 + 0 * 9 + 4] = 65536;  // 4 -> 8: channel 7 from channel 0
    // The dense weights begin at 336, and 1439 is the last of the 1440 flattened values.
    pass[336 + 1439] = 65536;
    V ramp(3000, 0);
    // Pixel (119, 23) is the bottom-right corner. Its 4 x 4 pooling cell is pooled position (29,
    // 5), the last flattened value, so 700 passes straight to the result.
    ramp[23 * 120 + 119] = 700;  // inside rows 20..23, columns 116..119
    EXPECT_EQ(700, ml_inference_predict_VDM_RU528(ramp.data(), 120, 25, pass.data()));
}

// The central 108 x 20 window of an image W x H, each pixel p as a * p - b.
V window(const std::vector<uint8_t>& image, int W, int H, int a, int b) {
    V plane;
    // The window is centred by truncating division: H = 31 gives a start row of (31 - 20) / 2 = 5,
    // and W = 120 gives a start column of (120 - 108) / 2 = 6.
    for (int y = (H - 20) / 2; y < (H - 20) / 2 + 20; ++y) {
        for (int x = (W - 108) / 2; x < (W - 108) / 2 + 108; ++x) {
            // a = 2 and b = 255 map pixels 0..255 to -255..255. a = 20 and b = 2550 map them to
            // -2550..2550.
            plane.push_back(a * image[static_cast<size_t>(y) * W + x] - b);
        }
    }
    return plane;
}

std::vector<uint8_t> pixels(nnet_test::Lcg& g, size_t n) {
    std::vector<uint8_t> out;
    for (int32_t v : g.pixels(n)) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

TEST(ClassifierFronts, CentralWindowScaledForEachNetwork) {
    // A 120 x 31 image: the window starts at column 6 and row 5.
    for (uint32_t seed : {11u, 12u, 13u}) {
        nnet_test::Lcg g(seed);
        const std::vector<uint8_t> image = pixels(g, 120 * 31);
        const V six = g.fill(67294, 14);
        const V palm = g.fill(26010, 14);
        const V general = g.fill(17818, 14);
        EXPECT_EQ(ml_image_type_six_classes_616(window(image, 120, 31, 2, 255).data(), 108, 20, six.data()),
                  MLimage_type_DU616(image.data(), 120, 31, six.data()));
        EXPECT_EQ(ml_palm_touch_616(window(image, 120, 31, 20, 2550).data(), 108, 20, palm.data()),
                  MLpalm_touch_DU616(image.data(), 120, 31, palm.data()));
        int32_t out[2] = {0, 0};
        const int answer =
            ml_palm_touch_general1C(window(image, 120, 31, 20, 2550).data(), 108, 20, general.data(), out, 50);
        int probability = -1;
        EXPECT_EQ(answer, MLpalm_touch_general1C(image.data(), 120, 31, general.data(), &probability, 50));
        // The wrapper's probability is the network's second output.
        EXPECT_EQ(out[1], probability);
    }
    const V six(67294, 0);
    const std::vector<uint8_t> small(107 * 20, 9);
    // A width of 107 is one column short of the 108-wide window, so every front refuses with -1.
    EXPECT_EQ(-1, MLimage_type_DU616(small.data(), 107, 20, six.data()));
    EXPECT_EQ(-1, MLpalm_touch_DU616(small.data(), 107, 20, six.data()));
    int probability = 7;
    EXPECT_EQ(-1, MLpalm_touch_general1C(small.data(), 107, 20, six.data(), &probability, 50));
    // On refusal the probability is left untouched.
    EXPECT_EQ(7, probability);
}

TEST(ClassifierFronts, ForwardTheirNetworks) {
    nnet_test::Lcg g(21);
    const V plane = g.fill(132 * 32, 12);
    const V palm = g.fill(37274, 14);
    int32_t out[2] = {0, 0};
    int probability = -1;
    EXPECT_EQ(ml_palm_touch_VU617(plane.data(), 132, 32, palm.data(), out, 40),
              MLpalm_touch_VU617(plane.data(), 132, 32, palm.data(), &probability, 40));
    EXPECT_EQ(out[1], probability);
    // The 617 front only accepts its own 132 x 32 size.
    EXPECT_EQ(-1, MLpalm_touch_VU617(plane.data(), 108, 20, palm.data(), &probability, 40));

    const V planes = g.fill(2 * 108 * 20, 12);
    const V water = g.fill(17702, 14);
    int p[2] = {0, 0};
    EXPECT_EQ(ml_inference_water_detect(planes.data(), 108, 20, water.data(), out),
              ML_detect_water(planes.data(), 108, 20, water.data(), p));
    EXPECT_EQ(out[0], p[0]);
    const V planes617 = g.fill(2 * 132 * 32, 12);
    const V water617 = g.fill(34214, 14);
    EXPECT_EQ(ml_inference_water_detect_617(planes617.data(), 132, 32, water617.data(), out),
              ML_detect_water_617(planes617.data(), 132, 32, water617.data(), p));
    EXPECT_EQ(out[1], p[1]);

    V block = g.pixels(32 * 32);
    V copy = block;
    const V finger = g.fill(13530, 14);
    // Each network gets its own copy, and both blocks must end up equal, so whatever either call
    // writes into its input has to match.
    EXPECT_EQ(ml_rn_is_finger_block(copy.data(), 3, finger.data()), ML_rn_is_finger_block(block.data(), 3, finger.data()));
    EXPECT_EQ(copy, block);
}

TEST(ImageFilterFronts, NeutralTablesPassTheImageThrough) {
    nnet_test::Lcg g(31);
    const std::vector<uint8_t> image = pixels(g, 37 * 23);
    std::vector<uint8_t> out(image.size(), 0);
    ASSERT_EQ(0, MLgenerate_WettoNormal(image.data(), out.data(), 37, 23, Sep14_w2n_4031_W2N_table));
    EXPECT_EQ(image, out);
    // The output is cleared between runs, so a front that wrote nothing would fail the next
    // comparison.
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(0, MLgenerate_SuperResolution(image.data(), out.data(), 37, 23, Mar22_srz_e200_SRZ_table));
    EXPECT_EQ(image, out);
    std::fill(out.begin(), out.end(), 0);
    IMLgenerate_WettoNormal(image.data(), out.data(), 37, 23, Jun01_w2n_1995_W2N_table);
    EXPECT_EQ(image, out);
    std::fill(out.begin(), out.end(), 0);
    IMLgenerate_SuperResolution(image.data(), out.data(), 37, 23, Mar22_srz_e200_SRZ_table);
    EXPECT_EQ(image, out);
}

TEST(ImageFilterFronts, OutputsOf256AndAboveSaturate) {
    // The neutral pass-through with 200 added by the last bias.
    V w(Sep14_w2n_4031_W2N_table, Sep14_w2n_4031_W2N_table + 1113);
    w[1112] = 200 * 256;
    std::vector<uint8_t> image(16 * 16);
    for (size_t k = 0; k < image.size(); ++k) {
        image[k] = static_cast<uint8_t>(k);
    }
    std::vector<uint8_t> out(image.size(), 0);
    ASSERT_EQ(0, MLgenerate_WettoNormal(image.data(), out.data(), 16, 16, w.data()));
    for (size_t k = 0; k < image.size(); ++k) {
        // Sums of 256 or more clip to 255: k = 54 gives 254, and k = 55 and above give 255.
        EXPECT_EQ(k + 200 >= 256 ? 255 : k + 200, out[k]) << k;
    }
    // A null input and a zero width are both rejected with -1.
    EXPECT_EQ(-1, MLgenerate_WettoNormal(nullptr, out.data(), 16, 16, w.data()));
    EXPECT_EQ(-1, MLgenerate_SuperResolution(image.data(), out.data(), 0, 16, w.data()));
}

}  // namespace

// The image classifiers against the independent reference
// (reference/detect_nets_reference.py) on seeded inputs and weights, and
// their answer rules on weight runs that fix the outputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "detect_nets_golden.h"
#include "dl_api.h"
#include "ml_classify.h"
#include "nnet_test_util.h"

namespace {

using nnet_test::Lcg;
using V = std::vector<int32_t>;

// Maps each drawn pixel p to scale × p - offset; with scale 2 and offset 255, a pixel of 255 stays
// 255 and 0 becomes -255.
V scaled(Lcg& g, size_t n, int scale, int offset) {
    V v = g.pixels(n);
    for (auto& p : v) {
        p = scale * p - offset;
    }
    return v;
}

// A weight run of `words` zeros whose last `outputs` words (the biases of
// the final dense layer) make the network answer the logits given.
V fixedLogits(size_t words, const std::vector<int>& logits) {
    // With every other weight zero every activation is zero, so only these biases reach the
    // output; a logit of 4 is stored as 1024.
    V w(words, 0);
    for (size_t k = 0; k < logits.size(); ++k) {
        w[words - logits.size() + k] = logits[k] * 256;
    }
    return w;
}

TEST(DetectNets, SixClassImageType) {
    for (const auto& c : kSixClassCases) {
        Lcg g(static_cast<uint32_t>(c[0]));
        const V plane = scaled(g, 108 * 20, 2, 255);
        // The weights come from the same generator right after the plane, so this draw order must
        // match the reference for its answer to hold.
        const V w = g.fill(67294, 14);
        EXPECT_EQ(c[1], ml_image_type_six_classes_616(plane.data(), 108, 20, w.data())) << c[0];
    }
    const V plane(108 * 20, 0);
    const struct {
        std::vector<int> logits;
        int cls;
    } rules[] = {
        {{5, 7, 7, 0, 0, 0}, 1}, {{0, 0, 0, 0, 0, 0}, -1}, {{-3, -1, -9, 0, -2, -1}, -1}, {{0, 0, 0, 0, 0, 1}, 5}};
    // The rules: -1 unless the best logit is above 0, and the first of tied maxima wins, so {5, 7,
    // 7, 0, 0, 0} gives class 1.
    for (const auto& r : rules) {
        const V w = fixedLogits(67294, r.logits);
        EXPECT_EQ(r.cls, ml_image_type_six_classes_616(plane.data(), 108, 20, w.data()));
    }
    const V w = fixedLogits(67294, {5, 7, 7, 0, 0, 0});
    EXPECT_EQ(-1, ml_image_type_six_classes_616(plane.data(), 108, 21, w.data())) << "another size";
}

TEST(DetectNets, PalmTouch) {
    for (const auto& c : kPalm616Cases) {
        Lcg g(static_cast<uint32_t>(c[0]));
        const V plane = scaled(g, 108 * 20, 20, 2550);
        const V w = g.fill(26010, 14);
        EXPECT_EQ(c[1], ml_palm_touch_616(plane.data(), 108, 20, w.data())) << c[0];
    }
    const struct {
        const int32_t (*cases)[4];
        int (*net)(const int32_t*, int, int, const int32_t*, int32_t*, int);
        int w, h;
        size_t words;
    } nets[] = {{kPalm1CCases, ml_palm_touch_general1C, 108, 20, 17818},
                {kPalmVU617Cases, ml_palm_touch_VU617, 132, 32, 37274}};
    for (const auto& n : nets) {
        for (int k = 0; k < 8; ++k) {
            const int32_t* c = n.cases[k];
            Lcg g(static_cast<uint32_t>(c[0]));
            const V plane = scaled(g, static_cast<size_t>(n.w) * n.h, 20, 2550);
            const V w = g.fill(n.words, 14);
            int32_t out[2] = {-1, -1};
            // Each net returns its decision and writes two outputs, compared with c[2] and c[3];
            // the last argument is the threshold.
            EXPECT_EQ(c[1], n.net(plane.data(), n.w, n.h, w.data(), out, 50)) << c[0];
            EXPECT_EQ(c[2], out[0]) << c[0];
            EXPECT_EQ(c[3], out[1]) << c[0];
        }
        // Even outputs: 50 per cent is not below a threshold of 50.
        const V zero(n.words, 0);
        const V plane(static_cast<size_t>(n.w) * n.h, 0);
        int32_t out[2] = {-1, -1};
        EXPECT_EQ(0, n.net(plane.data(), n.w, n.h, zero.data(), out, 50));
        EXPECT_EQ(1, n.net(plane.data(), n.w, n.h, zero.data(), out, 51));
        out[0] = out[1] = -7;
        // A width one too large is refused with -1 before out is written.
        EXPECT_EQ(-1, n.net(plane.data(), n.w + 1, n.h, zero.data(), out, 50));
        EXPECT_EQ(-7, out[0]) << "untouched";
    }
    // The 616 network: palm when output 0 is at least output 1.
    const V plane(108 * 20, 0);
    EXPECT_EQ(1, ml_palm_touch_616(plane.data(), 108, 20, fixedLogits(26010, {4, 4}).data()));
    EXPECT_EQ(0, ml_palm_touch_616(plane.data(), 108, 20, fixedLogits(26010, {3, 4}).data()));
    // The 616 network takes only 108 × 20, so 132 × 32 is refused.
    EXPECT_EQ(-1, ml_palm_touch_616(plane.data(), 132, 32, fixedLogits(26010, {3, 4}).data()));
}

TEST(DetectNets, Water) {
    const struct {
        const int32_t (*cases)[4];
        int (*net)(const int32_t*, int, int, const int32_t*, int32_t*);
        int w, h;
        size_t words;
    } nets[] = {{kWaterCases, ml_inference_water_detect, 108, 20, 17702},
                {kWater617Cases, ml_inference_water_detect_617, 132, 32, 34214}};
    for (const auto& n : nets) {
        for (int k = 0; k < 8; ++k) {
            const int32_t* c = n.cases[k];
            Lcg g(static_cast<uint32_t>(c[0]));
            // The water nets read two planes, hence twice w × h pixels.
            const V planes = scaled(g, 2 * static_cast<size_t>(n.w) * n.h, 20, 2550);
            const V w = g.fill(n.words, 14);
            int32_t out[2] = {-1, -1};
            EXPECT_EQ(c[1], n.net(planes.data(), n.w, n.h, w.data(), out)) << c[0];
            EXPECT_EQ(c[2], out[0]) << c[0];
            EXPECT_EQ(c[3], out[1]) << c[0];
        }
        const V planes(2 * static_cast<size_t>(n.w) * n.h, 0);
        const struct {
            int x0, x1, cls;
        } rules[] = {{-65535, -65535, -1}, {-65534, -65534, 0}, {-70000, -65534, 1}, {0, 0, 0}, {0, 1, 1}};
        // -1 only when both logits are at or below -65535; otherwise 1 when the second logit
        // exceeds the first, and ties give 0.
        for (const auto& r : rules) {
            const V w = fixedLogits(n.words, {r.x0, r.x1});
            int32_t out[2] = {0, 0};
            EXPECT_EQ(r.cls, n.net(planes.data(), n.w, n.h, w.data(), out)) << r.x0 << " " << r.x1;
        }
    }
}

TEST(DetectNets, ResidualFingerBlock) {
    for (const auto& c : kFingerBlockCases) {
        int m = 1;
        for (int margin : {-40, 0, 40}) {
            // Reseeded for each margin because the call rescales the block in place; all three
            // runs then see the same block and weights.
            Lcg g(static_cast<uint32_t>(c[0]));
            V block = g.pixels(32 * 32);
            const V w = g.fill(13530, 14);
            EXPECT_EQ(c[m++], ml_rn_is_finger_block(block.data(), margin, w.data())) << c[0] << " " << margin;
        }
    }
    // The block is rescaled in place to 2v - 255.
    V block(32 * 32, 0);
    block[5] = 255;
    block[6] = 128;
    const V zero(13530, 0);
    EXPECT_EQ(0, ml_rn_is_finger_block(block.data(), 0, zero.data()));
    EXPECT_EQ(-255, block[0]);
    EXPECT_EQ(255, block[5]);
    // 128 becomes 2 × 128 - 255 = 1.
    EXPECT_EQ(1, block[6]);
    // With zero weights both outputs are equal, so margin 0 gave 0 and margin 1 gives 1; the
    // block's second rescaling cannot change that.
    EXPECT_EQ(1, ml_rn_is_finger_block(block.data(), 1, zero.data()));
    EXPECT_EQ(1, ml_rn_is_finger_block(block.data(), 0, fixedLogits(13530, {3, 4}).data()));
}

TEST(DetectNets, BlockQuality) {
    // The work area is filled with a pattern and reused across cases without clearing, so the
    // results must not depend on its contents.
    std::vector<int32_t> area(ML_QTY16_WORK_WORDS, 0x5A5A5A5A);
    for (const auto& c : kBlockQualityCases) {
        Lcg g(static_cast<uint32_t>(c[0]));
        const V block = g.pixels(16 * 16);
        const V w = g.fill(2388, 15);
        std::vector<int32_t> framed(18 * 18, 0);
        // The 16 × 16 block goes into an 18 × 18 buffer, one word wider on each side, which is
        // what the net reads.
        dl_create_multiple_padding(block.data(), framed.data(), 1, 16, 16, 1);
        int32_t out[4] = {-1, -1, -1, -1};
        EXPECT_EQ(c[4], ml_vgg_inference_qty_RU528_DU616_16(framed.data(), 16, 16, area.data(), w.data(), out)) << c[0];
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(c[1 + k], out[k]) << c[0] << " " << k;
        }
    }
    const std::vector<int32_t> framed(18 * 18, 0);
    const V zero(2388, 0);
    int32_t out[4] = {-1, -1, -1, -1};
    // With zero weights the net returns 25 and writes the same value as its first output.
    EXPECT_EQ(25, ml_vgg_inference_qty_DU616_16(framed.data(), 16, 16, area.data(), zero.data(), out));
    EXPECT_EQ(25, out[0]);
}

}  // namespace

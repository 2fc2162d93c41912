// Front ends of the finger-block and VDM coverage networks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ml_detect_front.h"
#include "ml_model.h"

namespace {

using V = std::vector<int32_t>;

// The finger-block network with every kernel zero and the two output biases
// given: its logits are the biases.
V biasOnly(int out0, int out1) {
    V w(292, 0);
    w[290] = out0 * 256;
    w[291] = out1 * 256;
    return w;
}

TEST(FingerBlockFront, SecondLogitBelowFirstPlusMargin) {
    const V block(256, 77);
    const struct {
        int out0, out1, margin, finger;
    } cases[] = {{5, 4, 0, 1}, {5, 5, 0, 0}, {5, 6, 0, 0}, {5, 6, 2, 1}, {5, 3, -2, 0}, {5, 2, -2, 1}};
    for (const auto& c : cases) {
        const V w = biasOnly(c.out0, c.out1);
        EXPECT_EQ(c.finger, MLvgg_is_finger_block(block.data(), c.margin, w.data()))
            << c.out0 << " " << c.out1 << " " << c.margin;
        int32_t out[2] = {-1, -1};
        EXPECT_EQ(c.out1 < c.out0 ? 1 : 0, mlvgg_inference(block.data(), out, w.data()));
        EXPECT_EQ(c.out0, out[0]);
        EXPECT_EQ(c.out1, out[1]);
    }
    const V w = biasOnly(0, 0);
    EXPECT_EQ(1, MLvgg_is_finger_block(block.data(), 0x7FFFFFFF, w.data())) << "no wrap";
}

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

TEST(VdmFront, ForwardsTheNetworksSingleOutput) {
    V w(1777, 0);
    w[1776] = -321 * 256;
    const V plane(3000, 400);
    EXPECT_EQ(-321, MLvgg_inference_predict_VDM_RU528(plane.data(), 120, 25, w.data()));
    EXPECT_EQ(0, MLvgg_inference_predict_VDM_RU528(plane.data(), 100, 30, w.data()))
        << "another size is not run";
    // The dense layer reads the 1440 flattened values: weight 1 on the last
    // one (channel 7 at pooled position (29, 5)), all kernels routing the
    // input to channel 7.
    V pass(1777, 0);
    pass[4] = 65536;                    // 1 -> 4: channel 0
    pass[40 + 7 * 36 + 0 * 9 + 4] = 65536;  // 4 -> 8: channel 7 from channel 0
    pass[336 + 1439] = 65536;
    V ramp(3000, 0);
    ramp[23 * 120 + 119] = 700;  // inside rows 20..23, columns 116..119
    EXPECT_EQ(700, ml_inference_predict_VDM_RU528(ramp.data(), 120, 25, pass.data()));
}

}  // namespace

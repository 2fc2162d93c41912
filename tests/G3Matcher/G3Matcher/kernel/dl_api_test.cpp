/*
 * Tests the convolution layer families and padding helpers of dl_api. They cover the zero border
 * at corners, rounding and clipping of the activation, the weight counts each layer returns,
 * output sizes at stride two, and agreement with nnet_golden outputs on tensors filled by the
 * seeded Lcg. They also check the layout of frames and of per-position offset records. Dense
 * outputs carry a sentinel tail; framed outputs are read through interior() and their frames
 * checked for zero.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "KernelSysLib.h"
#include "dl_api.h"
#include "nnet_golden.h"
#include "nnet_test_util.h"

namespace {

using nnet_test::as_vector;
using nnet_test::framed;
using nnet_test::interior;
using nnet_test::Lcg;
using V = std::vector<int32_t>;

// Output buffers carry a tail of sentinels: a layer that writes past its
// output size shows up as a changed sentinel.
constexpr int32_t kSentinel = -123456789;

// Sized for n outputs plus 16 sentinels.
V with_tail(size_t n) { return V(n + 16, kSentinel); }

// Checks every element from index n to the end; with n equal to the size it is trivially true.
bool tail_intact(const V& v, size_t n) {
    for (size_t k = n; k < v.size(); ++k) {
        if (v[k] != kSentinel) {
            return false;
        }
    }
    return true;
}

V head(const V& v, size_t n) { return V(v.begin(), v.begin() + static_cast<long>(n)); }

// With all inputs at 65536 and unit weights, each output counts its taps that fall inside the
// plane: 4 at corners, 6 at edges and 9 at the centre. The return value 10 is 9 taps plus one
// bias.
TEST(ConvolutionLayer, CornerWindowsSeeTheZeroBorder) {
    const V in(9, 65536);
    const V w = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    V out(9, -1);
    EXPECT_EQ(10, dl_rn_forward_propagations(in.data(), 3, 3, out.data(), w.data(), 1, 1, 1));
    EXPECT_EQ((V{4, 6, 4, 6, 9, 6, 4, 6, 4}), out);
}

// One input element under the centre tap with weight 1: the accumulator is
// the input value plus the bias term.
struct ActivationCase {
    int32_t input;
    int32_t bias;
    // Expected output of dl_rn_forward_propagations.
    int32_t relu;    // standard layers
    // Expected output of dl_rn_forward_propagations_dialtion_linear.
    int32_t linear;  // the dilation family
};

// Both families give (sum + 32768) >> 16 floored: 98303 + 32768 = 131071 gives 1, while 98304
// reaches 131072 and gives 2. The standard layer then clips negatives to 0, and the dilation
// family keeps them, e.g. -32769 gives -1. INT32_MAX still gives 32768, so the rounding addition
// itself does not wrap.
TEST(ConvolutionLayer, ActivationRoundsHalvesUpAndClipsAtZero) {
    const ActivationCase cases[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 0},
        {32767, 0, 0, 0},
        {32768, 0, 1, 1},
        {98303, 0, 1, 1},
        {98304, 0, 2, 2},
        {-1, 0, 0, 0},
        {-32768, 0, 0, 0},
        {-32769, 0, 0, -1},
        {-98305, 0, 0, -2},
        {INT32_MAX, 0, 32768, 32768},
        {INT32_MIN, 0, 0, -32768},
        {0, 128, 1, 1},            // bias terms are shifted left by 8
        {0, 0x00800000, 0, -32768},  // ... in 32 bits: 2^23 << 8 wraps to INT32_MIN
        {INT32_MAX, 1, 0, -32768},   // the sum wraps too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const V w = {0, 0, 0, 0, 1, 0, 0, 0, 0, c.bias};
        int32_t out = -1;
        dl_rn_forward_propagations(&c.input, 1, 1, &out, w.data(), 1, 1, 1);
        EXPECT_EQ(c.relu, out);
        dl_rn_forward_propagations_dialtion_linear(&c.input, 1, 1, &out, w.data(), 1, 1, 1);
        EXPECT_EQ(c.linear, out);
    }
}

TEST(ConvolutionLayer, WeightCountsOfEveryFamily) {
    // Planes of ones, weights all zero: only the counts matter here.
    const V in(4000, 1);
    const V w(4000, 0);
    V out(4000, 0);
    const std::vector<int16_t> in16(4000, 1);
    const float scales[8] = {};
    // Each layer returns outC * (inC * taps + 1) words: 8 * (4 * 9 + 1) = 296 here, 4 * (1 * 25 +
    // 1) = 104 for the 5 x 5 kernel and 4 * (2 * 3 + 1) = 28 for either one-dimensional
    // orientation.
    EXPECT_EQ(296, dl_rn_forward_propagations(in.data(), 2, 2, out.data(), w.data(), 4, 8, 1));
    EXPECT_EQ(104, dl_rn_forward_propagations_kernal_5(in.data(), 2, 2, out.data(), w.data(), 1, 4, 1));
    EXPECT_EQ(28, dl_rn_forward_propagations_one_dimension(in.data(), 2, 2, out.data(), w.data(), 2, 4, 1, 1));
    EXPECT_EQ(28, dl_rn_forward_propagations_one_dimension(in.data(), 2, 2, out.data(), w.data(), 2, 4, 1, 0));
    EXPECT_EQ(296, dl_rn_forward_propagations_stride1(in.data(), 2, 2, out.data(), w.data(), 4, 8));
    EXPECT_EQ(296, dl_rn_forward_propagations_stride1_s16(in16.data(), 2, 2, out.data(), w.data(), 4, 8));
    EXPECT_EQ(296, dl_rn_forward_propagations_kstride(in.data(), 2, 2, out.data(), w.data(), 4, 8, 2));
    EXPECT_EQ(296, dl_rn_forward_propagations_dialtion_linear(in.data(), 2, 2, out.data(), w.data(), 4, 8, 1));
    EXPECT_EQ(296, dl_rn_forward_propagations_uint8(in.data(), 2, 2, out.data(), w.data(), 4, 8, 1, scales));
    EXPECT_EQ(296, dl_rn_forward_propagations_flexible_padding(in.data(), 2, 2, out.data(), w.data(), 4, 8, 1, 1));
    // The older form takes one side length, 3, instead of a width and a height.
    EXPECT_EQ(296, dl_forward_propagations(in.data(), 3, out.data(), w.data(), 4, 8));
    EXPECT_EQ(296, dl_rn_layer_convolution_typical_mxn(in.data(), 2, 2, out.data(), w.data(), 4, 8, 1));
    EXPECT_EQ(296, dl_rn_layer_convolution_typical_8x8(in.data(), out.data(), w.data(), 4, 8));
    int32_t offsets[9];
    // Offsets of the 3 x 3 neighbourhood in rows of width 4: {-5,-4,-3,-1,0,1,3,4,5}.
    dl_plain_offsets(offsets, 4);
    EXPECT_EQ(296, dl_rn_layer_convolution_same_padding(in.data(), out.data(), w.data(), 4, 8, 4, 4, offsets));
    // Only two rows are given here, so nothing is computed, but the weight count is still
    // returned.
    EXPECT_EQ(296, dl_rn_layer_convolution_valid_padding(in.data(), out.data(), w.data(), 4, 8, 4, 2, offsets, 1));
}

// Stride 2 rounds the halved sizes up, e.g. 25 x 5 gives 13 x 3 and 4 x 3 gives 2 x 2. Only the
// centre tap is set, so each output is 65536 >> 16 = 1.
TEST(ConvolutionLayer, StrideTwoOutputSizes) {
    const struct {
        int W, H, outW, outH;
    } cases[] = {{25, 5, 13, 3}, {50, 10, 25, 5}, {1, 1, 1, 1}, {4, 3, 2, 2}};
    for (const auto& c : cases) {
        const V in(static_cast<size_t>(c.W) * c.H, 65536);
        const V w = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
        V out = with_tail(static_cast<size_t>(c.outW) * c.outH);
        dl_rn_forward_propagations(in.data(), c.W, c.H, out.data(), w.data(), 1, 1, 2);
        EXPECT_EQ(V(static_cast<size_t>(c.outW) * c.outH, 1), head(out, static_cast<size_t>(c.outW) * c.outH));
        EXPECT_TRUE(tail_intact(out, static_cast<size_t>(c.outW) * c.outH));
    }
}

TEST(ConvolutionLayer, StandardLayerMatchesTheReference) {
    const struct {
        uint32_t seed;
        int xb, wb;
        const V expected;
    } cases[] = {{11, 20, 24, as_vector(golden::kConvStride2Wrap)},
                 {12, 10, 17, as_vector(golden::kConvStride2Plain)}};
    for (const auto& c : cases) {
        Lcg g(c.seed);
        const V x = g.fill(2 * 25 * 5, c.xb);
        const V w = g.fill(3 * 19, c.wb);
        V out = with_tail(3 * 13 * 3);
        // Two input and three output channels use 3 * (2 * 9 + 1) = 57 weights, and each 13 x 3
        // output plane gives 117 words in all.
        EXPECT_EQ(57, dl_rn_forward_propagations(x.data(), 25, 5, out.data(), w.data(), 2, 3, 2));
        EXPECT_EQ(c.expected, head(out, 117));
        EXPECT_TRUE(tail_intact(out, 117));
    }
}

// Stride-1 convolutions over one 7 x 5 tensor by every family that offers
// them: plain, stride-1, framed, offset-driven and per-position records.
TEST(ConvolutionLayer, StrideOneFamiliesAgreeWithTheReference) {
    Lcg g(27);
    const V x = g.fill(2 * 7 * 5, 18);
    const V w = g.fill(2 * 19, 22);
    const V expected = as_vector(golden::kConvStride1);
    const V xf = framed(x, 2, 7, 5);

    // Seventy outputs: two channels of 7 x 5.
    V out = with_tail(70);
    dl_rn_forward_propagations(x.data(), 7, 5, out.data(), w.data(), 2, 2, 1);
    EXPECT_EQ(expected, head(out, 70));
    out = with_tail(70);
    dl_rn_forward_propagations_stride1(x.data(), 7, 5, out.data(), w.data(), 2, 2);
    EXPECT_EQ(expected, head(out, 70));
    out = with_tail(70);
    dl_rn_forward_propagations_kstride(x.data(), 7, 5, out.data(), w.data(), 2, 2, 1);
    EXPECT_EQ(expected, head(out, 70));
    out = with_tail(70);
    dl_rn_forward_propagations_flexible_padding(x.data(), 7, 5, out.data(), w.data(), 2, 2, 1, 1);
    EXPECT_EQ(expected, head(out, 70));

    int32_t offsets[9];
    // The offset-driven layer reads the framed tensor, whose rows are 7 + 2 = 9 wide and 5 + 2 = 7
    // high.
    dl_plain_offsets(offsets, 9);
    out = with_tail(70);
    dl_rn_layer_convolution_same_padding(xf.data(), out.data(), w.data(), 2, 2, 9, 7, offsets);
    EXPECT_EQ(expected, head(out, 70));
    EXPECT_TRUE(tail_intact(out, 70));

    V framedOut(2 * 9 * 7, 0);
    dl_rn_layer_convolution_typical_mxn(xf.data(), 7, 5, framedOut.data(), w.data(), 2, 2, 1);
    EXPECT_EQ(expected, interior(framedOut, 2, 7, 5));
    EXPECT_TRUE(nnet_test::frames_zero(framedOut, 2, 7, 5));

    // One record of nine offsets for each of the 7 x 5 output positions, shared by the two
    // record-driven layers.
    V records(7 * 5 * 9);
    dl_create_offset_typical(records.data(), 7, 5);
    framedOut.assign(2 * 9 * 7, 0);
    dl_rn_forward_propagations_typical(xf.data(), 7, 5, framedOut.data(), w.data(), 2, 2, records.data());
    EXPECT_EQ(expected, interior(framedOut, 2, 7, 5));
    framedOut.assign(2 * 9 * 7, 0);
    dl_rn_layer_convolution_typical(xf.data(), 7, 5, framedOut.data(), w.data(), 2, 2, records.data());
    EXPECT_EQ(expected, interior(framedOut, 2, 7, 5));
}

TEST(ConvolutionLayer, FixedSizeFramedLayersUseTheirSide) {
    const struct {
        int side;
        int32_t (*layer)(const int32_t*, int32_t*, const int32_t*, int, int);
    } cases[] = {{32, dl_rn_layer_convolution_typical_32x32}, {18, dl_rn_layer_convolution_typical_18x18},
                 {16, dl_rn_layer_convolution_typical_16x16}, {9, dl_rn_layer_convolution_typical_9x9},
                 {8, dl_rn_layer_convolution_typical_8x8}};
    for (const auto& c : cases) {
        Lcg g(static_cast<uint32_t>(c.side));
        const V x = g.fill(static_cast<size_t>(c.side) * c.side, 16);
        const V w = g.fill(19, 20);
        V dense(static_cast<size_t>(c.side) * c.side);
        dl_rn_forward_propagations(x.data(), c.side, c.side, dense.data(), w.data(), 1, 1, 1);
        const V xf = framed(x, 1, c.side, c.side);
        V out(xf.size(), 0);
        // A one-to-one layer uses 9 taps plus a bias, 10 words; the framed result must equal the
        // dense standard layer on the same plane.
        EXPECT_EQ(10, c.layer(xf.data(), out.data(), w.data(), 1, 1));
        EXPECT_EQ(dense, interior(out, 1, c.side, c.side));
    }
}

TEST(ConvolutionLayer, SixteenBitInputs) {
    Lcg g(29);
    const V x = g.fill(2 * 7 * 5, 16);
    const V w = g.fill(2 * 19, 24);
    const std::vector<int16_t> x16(x.begin(), x.end());
    V out = with_tail(70);
    // The 16-bit stride-1 form is compared with the golden output rather than with a 32-bit run.
    dl_rn_forward_propagations_stride1_s16(x16.data(), 7, 5, out.data(), w.data(), 2, 2);
    EXPECT_EQ(as_vector(golden::kConvS16), head(out, 70));

    // The framed 16 x 16 form against the 32-bit one.
    Lcg h(30);
    const V big = h.fill(2 * 16 * 16, 16);
    const V wb = h.fill(3 * 19, 24);
    const V bigFramed = framed(big, 2, 16, 16);
    const std::vector<int16_t> big16(bigFramed.begin(), bigFramed.end());
    V a(3 * 18 * 18, 0);
    V b(3 * 18 * 18, 0);
    dl_rn_layer_convolution_typical_16x16(bigFramed.data(), a.data(), wb.data(), 2, 3);
    // Fed the same values narrowed to int16, the 16-bit form must equal the 32-bit form exactly
    // and consume the same 3 * (2 * 9 + 1) = 57 weights.
    EXPECT_EQ(57, dl_rn_layer_convolution_typical_16x16_s16(big16.data(), b.data(), wb.data(), 2, 3));
    EXPECT_EQ(a, b);
}

// Runs a layer into an output of n elements followed by sentinels; the
// sentinels must survive.
V dense_output(size_t n, const std::function<void(int32_t*)>& layer) {
    // The layer writes the first n elements and must leave the 16 sentinels alone.
    V out = with_tail(n);
    layer(out.data());
    EXPECT_TRUE(tail_intact(out, n));
    return head(out, n);
}

// Weight counts follow outC * (inC * taps + 1): 38 for 3 x 3 with two in and two out, 14 for 3-tap
// kernels, 102 for 5 x 5 and 57 for the three-output quantised case.
TEST(ConvolutionLayer, VariantFamiliesMatchTheReference) {
    using Layer = std::function<V(const V& x, const V& w, size_t n)>;
    const struct {
        const char* name;
        uint32_t seed;
        size_t inputWords;
        int xb;
        size_t weightWords;
        int wb;
        V expected;
        Layer run;
    } cases[] = {
        {"flexible pad 0", 21, 70, 18, 38, 22, as_vector(golden::kFlexPad0),
         [](const V& x, const V& w, size_t n) {
             return dense_output(n, [&](int32_t* o) {
                 dl_rn_forward_propagations_flexible_padding(x.data(), 7, 5, o, w.data(), 2, 2, 1, 0);
             });
         }},
        {"flexible pad 2", 21, 70, 18, 38, 22, as_vector(golden::kFlexPad2),
         [](const V& x, const V& w, size_t n) {
             return dense_output(n, [&](int32_t* o) {
                 dl_rn_forward_propagations_flexible_padding(x.data(), 7, 5, o, w.data(), 2, 2, 1, 2);
             });
         }},
        {"vertical", 22, 60, 18, 14, 22, as_vector(golden::kOneDimVertical),
         [](const V& x, const V& w, size_t n) {
             return dense_output(n, [&](int32_t* o) {
                 EXPECT_EQ(14, dl_rn_forward_propagations_one_dimension(x.data(), 6, 5, o, w.data(), 2, 2, 1, 1));
             });
         }},
        {"horizontal stride 2", 22, 60, 18, 14, 22, as_vector(golden::kOneDimHorizontalS2),
         [](const V& x, const V& w, size_t n) {
             return dense_output(n, [&](int32_t* o) {
                 dl_rn_forward_propagations_one_dimension(x.data(), 6, 5, o, w.data(), 2, 2, 2, 0);
             });
         }},
        {"5 x 5", 23, 84, 16, 102, 22, as_vector(golden::kKernel5),
         [](const V& x, const V& w, size_t n) {
             return dense_output(n, [&](int32_t* o) {
                 EXPECT_EQ(102, dl_rn_forward_propagations_kernal_5(x.data(), 7, 6, o, w.data(), 2, 2, 1));
             });
         }},
        {"5 x 5 stride 2", 23, 84, 16, 102, 22, as_vector(golden::kKernel5S2),
         [](const V& x, const V& w, size_t n) {
             return dense_output(n, [&](int32_t* o) {
                 dl_rn_forward_propagations_kernal_5(x.data(), 7, 6, o, w.data(), 2, 2, 2);
             });
         }},
        {"dilation", 23, 84, 16, 102, 22, as_vector(golden::kDilation),
         [](const V& x, const V& w, size_t n) {
             return dense_output(n, [&](int32_t* o) {
                 dl_rn_forward_propagations_dialtion_linear(x.data(), 7, 6, o, w.data(), 2, 2, 1);
             });
         }},
        {"kstride mode 2", 24, 48, 18, 38, 22, as_vector(golden::kKStride2),
         [](const V& x, const V& w, size_t n) {
             return dense_output(n, [&](int32_t* o) {
                 dl_rn_forward_propagations_kstride(x.data(), 6, 4, o, w.data(), 2, 2, 2);
             });
         }},
        {"quantised", 25, 60, 20, 57, 20, as_vector(golden::kUint8),
         [](const V& x, const V& w, size_t n) {
             const float scales[3] = {0.013f, 0.021f, 0.5f};
             return dense_output(n, [&](int32_t* o) {
                 dl_rn_forward_propagations_uint8(x.data(), 6, 5, o, w.data(), 2, 3, 1, scales);
             });
         }},
        {"older", 26, 72, 18, 38, 22, as_vector(golden::kOlder),
         [](const V& x, const V& w, size_t n) {
             return dense_output(n, [&](int32_t* o) { dl_forward_propagations(x.data(), 6, o, w.data(), 2, 2); });
         }},
        {"framed stride 2", 27, 70, 18, 38, 22, as_vector(golden::kTypicalS2),
         [](const V& x, const V& w, size_t) {
             const V xf = framed(x, 2, 7, 5);
             // Stride 2 on 7 x 5 gives 4 x 3, stored framed as 6 x 5 per channel.
             V out(2 * 6 * 5, 0);  // framed 4 x 3
             dl_rn_layer_convolution_typical_mxn(xf.data(), 7, 5, out.data(), w.data(), 2, 2, 2);
             EXPECT_TRUE(nnet_test::frames_zero(out, 2, 4, 3));
             return interior(out, 2, 4, 3);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lcg g(c.seed);
        const V x = g.fill(c.inputWords, c.xb);
        const V w = g.fill(c.weightWords, c.wb);
        // The expected size is passed as n, so each dense case sizes its sentinel tail from the
        // golden vector.
        EXPECT_EQ(c.expected, c.run(x, w, c.expected.size()));
    }
}

TEST(ConvolutionLayer, ValidPaddingDenseOrFramed) {
    Lcg g(28);
    const V x = g.fill(2 * 7 * 6, 18);
    const V w = g.fill(2 * 19, 22);
    int32_t offsets[9];
    dl_plain_offsets(offsets, 7);
    V out = with_tail(2 * 5 * 4);
    // Valid padding drops one element on every side: 7 x 6 gives 5 x 4, 40 words for two channels.
    // The last argument 0 selects dense output and 1 selects framed output.
    dl_rn_layer_convolution_valid_padding(x.data(), out.data(), w.data(), 2, 2, 7, 6, offsets, 0);
    EXPECT_EQ(as_vector(golden::kValid), head(out, 40));
    EXPECT_TRUE(tail_intact(out, 40));
    V framedOut(2 * 7 * 6, 0);
    dl_rn_layer_convolution_valid_padding(x.data(), framedOut.data(), w.data(), 2, 2, 7, 6, offsets, 1);
    EXPECT_EQ(as_vector(golden::kValid), interior(framedOut, 2, 5, 4));
    EXPECT_TRUE(nnet_test::frames_zero(framedOut, 2, 5, 4));

    // Two rows or fewer: nothing to compute, nothing written.
    V none = with_tail(0);
    // The weight count of 2 * (2 * 9 + 1) = 38 is returned even when nothing is computed.
    EXPECT_EQ(38, dl_rn_layer_convolution_valid_padding(x.data(), none.data(), w.data(), 2, 2, 7, 2, offsets, 1));
    EXPECT_TRUE(tail_intact(none, 0));
}

TEST(ConvolutionLayer, QuantisedSumTruncatesTowardZero) {
    // A channel sum of -7 at scale 0.5 adds -3 to a bias of 10 (unshifted).
    const int32_t in = -7;
    const V w = {0, 0, 0, 0, 1, 0, 0, 0, 0, 10};
    const float half = 0.5f;
    int32_t out = -1;
    dl_rn_forward_propagations_uint8(&in, 1, 1, &out, w.data(), 1, 1, 1, &half);
    // -7 * 0.5 = -3.5 truncates to -3, and 10 - 3 = 7 comes out unshifted.
    EXPECT_EQ(7, out);
    // Negative totals clip at 0 without a shift; huge products hold at the limit.
    const V w2 = {0, 0, 0, 0, 1, 0, 0, 0, 0, -10};
    dl_rn_forward_propagations_uint8(&in, 1, 1, &out, w2.data(), 1, 1, 1, &half);
    EXPECT_EQ(0, out);
    const int32_t big = INT32_MAX;
    const float many = 1e10f;
    const V w3 = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    dl_rn_forward_propagations_uint8(&big, 1, 1, &out, w3.data(), 1, 1, 1, &many);
    // INT32_MAX times 1e10 saturates at INT32_MAX instead of wrapping.
    EXPECT_EQ(INT32_MAX, out);
}

TEST(ConvolutionLayer, KernelHelpersAccumulateIntoTheirOutput) {
    // 4 x 3 plane, padded by hand; the helpers add to what is there.
    const V plane = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The 4 x 3 plane gets a one-element zero frame, 6 x 5, and the caller releases it with
    // KSFree.
    int32_t* padded = dl_create_padding(plane.data(), 4, 3);
    ASSERT_NE(nullptr, padded);
    const V w9 = {0, 1, 0, 1, 1, 1, 0, 1, 0};
    V out(12, 100);
    dl_rn_convolution(padded, 6, 5, out.data(), w9.data(), 1);
    // Each output gets the cross-shaped sum added to its 100, e.g. the top-left corner is 1 + 2 +
    // 5 = 8, giving 108.
    EXPECT_EQ((V{108, 112, 116, 115, 121, 130, 135, 131, 124, 136, 140, 131}), out);
    V strided(4, 0);
    dl_rn_convolution(padded, 6, 5, strided.data(), w9.data(), 2);
    // Stride 2 gives a 2 x 2 output: 8, 3 + 2 + 4 + 7 = 16, 9 + 5 + 10 = 24 and 11 + 10 + 12 + 7 =
    // 40.
    EXPECT_EQ((V{8, 16, 24, 40}), strided);
    const V w3 = {1, 10, 100};
    V vert(12, 0);
    dl_rn_convolution_vertical(padded, 6, 5, vert.data(), w3.data(), 1);
    EXPECT_EQ(10 * 2 + 100 * 6, vert[1]);  // above: the border
    V horz(12, 0);
    dl_rn_convolution_horizontal(padded, 6, 5, horz.data(), w3.data(), 1);
    EXPECT_EQ(1 * 5 + 10 * 6 + 100 * 7, horz[5]);
    V tiny(1, 5);
    // A padded width of 2 has no interior column, so nothing is added and the 5 stays.
    dl_rn_convolution(padded, 2, 5, tiny.data(), w9.data(), 1);
    EXPECT_EQ(5, tiny[0]);
    KSFree(padded);

    const V ones(9, 1);
    V older(1, 0);
    // The older helper with side 3 yields one output, the plain window sum when all weights are 1.
    dl_convolution(plane.data(), 3, older.data(), ones.data());
    EXPECT_EQ(1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9, older[0]);
}

TEST(PaddingHelpers, CopyIntoAndOutOfFrames) {
    const V plane = {1, 2, 3, 4, 5, 6};  // 3 x 2
    // The four pads are top 1, bottom 0, left 2 and right 1, so the 3 x 2 plane becomes 6 x 3.
    int32_t* flexible = dl_create_padding_flexible(plane.data(), 3, 2, 1, 0, 2, 1);
    ASSERT_NE(nullptr, flexible);
    EXPECT_EQ((V{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 4, 5, 6, 0}), V(flexible, flexible + 18));
    KSFree(flexible);
    // A negative pad is refused with nullptr.
    EXPECT_EQ(nullptr, dl_create_padding_flexible(plane.data(), 3, 2, -1, 0, 0, 0));

    const V two = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // two 3 x 2 planes
    V padded(2 * 7 * 6, 0);
    // Padding each 3 x 2 plane by 2 gives 7 x 6 per plane. The first value lands at row 2, column
    // 2 (index 16), and the last value of the second plane lands at 42 + 3 * 7 + 4.
    dl_create_multiple_padding(two.data(), padded.data(), 2, 3, 2, 2);
    EXPECT_EQ(1, padded[2 * 7 + 2]);
    EXPECT_EQ(12, padded[42 + 3 * 7 + 4]);
    V back(12, 0);
    EXPECT_EQ(2, dl_shrink_multiple_padding(padded.data(), back.data(), 2, 3, 2, 2));
    EXPECT_EQ(two, back);

    const std::vector<int16_t> s16 = {-1, 2, -3, 4, -5, 6};
    std::vector<int16_t> p16(5 * 4, 0);
    // A pad of 1 makes the 3 x 2 int16 plane 5 x 4, and negative values are kept.
    dl_create_multiple_padding_s16(s16.data(), p16.data(), 1, 3, 2, 1);
    EXPECT_EQ((std::vector<int16_t>{0, 0, 0, 0, 0, 0, -1, 2, -3, 0, 0, 4, -5, 6, 0, 0, 0, 0, 0, 0}), p16);
}

TEST(PaddingHelpers, PerPositionOffsetRecords) {
    V records(2 * 2 * 9);
    dl_create_offset_typical(records.data(), 2, 2);
    // For a 2 x 2 plane framed to 4 x 4, each record lists the framed indices of its 3 x 3 window:
    // position (0,0) starts at 0 and position (1,1) at 5.
    EXPECT_EQ((V{0, 1, 2, 4, 5, 6, 8, 9, 10}), V(records.begin(), records.begin() + 9));
    EXPECT_EQ((V{5, 6, 7, 9, 10, 11, 13, 14, 15}), V(records.begin() + 27, records.end()));
    int32_t plain[9];
    dl_plain_offsets(plain, 10);
    // For rows of width 10 the offsets run from -11 to 11 around the centre.
    EXPECT_EQ((V{-11, -10, -9, -1, 0, 1, 9, 10, 11}), V(plain, plain + 9));
}

}  // namespace

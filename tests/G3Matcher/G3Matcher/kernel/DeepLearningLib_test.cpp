/*
 * Unit tests for the fixed-point network kernels: max pooling in dense and framed layouts, dense
 * layers, reshaping (flatten, merge, up-sampling, subpixel), and the exp and sigmoid tables behind
 * softmax and sigmoid. Expected values are either small cases worked by hand or the vectors of
 * nnet_golden.h. Framed cases wrap each plane with framed(), run the layer, then compare
 * interior() of the output and check that its frame stayed zero.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "DeepLearningLib.h"
#include "nnet_golden.h"
#include "nnet_test_util.h"

namespace {

using nnet_test::as_vector;
using nnet_test::framed;
using nnet_test::interior;
using V = std::vector<int32_t>;

// Mode 0 floors the halved sizes and mode 1 rounds them up, e.g. 25 x 5 gives 12 x 2 or 13 x 3,
// and 1 x 1 in floor mode gives no output at all. A constant input of 7 means every pooled value
// must be 7.
TEST(MaxPool, FloorAndCeilSizes) {
    const struct {
        int W, H, mode, outW, outH;
    } cases[] = {{25, 5, 0, 12, 2}, {25, 5, 1, 13, 3}, {50, 10, 0, 25, 5},
                 {50, 10, 1, 25, 5}, {1, 1, 0, 0, 0},   {1, 1, 1, 1, 1}};
    for (const auto& c : cases) {
        // The key W * 100 + mode tells the cases apart, e.g. 2501 for width 25 in ceil mode and
        // 100 or 101 for the 1 x 1 plane.
        SCOPED_TRACE(c.W * 100 + c.mode);
        V in(static_cast<size_t>(c.W) * c.H * 2, 7);
        const size_t n = static_cast<size_t>(c.outW) * c.outH * 2;
        // Eight -1 sentinels follow the n outputs; a changed sentinel means the pool wrote past
        // its output.
        V out(n + 8, -1);
        _dl_max_pools_flexible(in.data(), c.W, c.H, out.data(), 2, c.mode);
        EXPECT_EQ(V(n, 7), V(out.begin(), out.begin() + static_cast<long>(n)));
        EXPECT_EQ(V(8, -1), V(out.begin() + static_cast<long>(n), out.end()));
    }
}

// With 2 x 2 windows on a 3 x 3 plane, the odd edge gets partial windows: {1,2,4,5} gives 5, {3,6}
// gives 6, {7,8} gives 8 and {9} alone gives 9.
TEST(MaxPool, CeilModeKeepsTheOddRowAndColumn) {
    V in = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    V out(4);
    _dl_max_pools(in.data(), 3, 3, out.data(), 1);
    EXPECT_EQ((V{5, 6, 8, 9}), out);
}

TEST(MaxPool, MatchesTheReferenceInEveryLayout) {
    const V input = as_vector(golden::kPoolInput);  // two 5 x 3 planes
    V in = input;
    // Floor pooling of a 5 x 3 plane gives 2 x 1, so two planes need 4 outputs.
    V out(2 * 2 * 1);
    _dl_max_pools_flexible(in.data(), 5, 3, out.data(), 2, 0);
    EXPECT_EQ(as_vector(golden::kPoolFloor), out);
    in = input;
    // Ceil pooling gives 3 x 2 per plane, 12 outputs for both planes.
    out.assign(2 * 3 * 2, 0);
    _dl_max_pools_flexible(in.data(), 5, 3, out.data(), 2, 1);
    EXPECT_EQ(as_vector(golden::kPoolCeil), out);

    // Framed planes: floor, ceil, and the form that pairs odd edges with the frame.
    const struct {
        // Mode -1 selects dl_max_pool_typical, which takes the plane count before the output
        // pointer rather than after it.
        int mode;  // -1: dl_max_pool_typical
        int outW, outH;
        V expected;
    } framedCases[] = {{0, 2, 1, as_vector(golden::kPoolFloor)},
                       {1, 3, 2, as_vector(golden::kPoolCeil)},
                       {-1, 3, 2, as_vector(golden::kPoolFrame)}};
    for (const auto& c : framedCases) {
        SCOPED_TRACE(c.mode);
        V fin = framed(input, 2, 5, 3);
        // Each output plane is stored with a one-element frame, (outW + 2) x (outH + 2), and
        // starts zeroed so the frame check is meaningful.
        V fout(static_cast<size_t>(2) * (c.outW + 2) * (c.outH + 2), 0);
        if (c.mode < 0) {
            dl_max_pool_typical(fin.data(), 5, 3, 2, fout.data());
        } else {
            _dl_max_pools_flexible_typical(fin.data(), 5, 3, fout.data(), 2, c.mode);
        }
        EXPECT_EQ(c.expected, interior(fout, 2, c.outW, c.outH));
        EXPECT_TRUE(nnet_test::frames_zero(fout, 2, c.outW, c.outH));
    }
}

// A 4 x 4 plane pooled by 2 x 2: {1,9,-1,-2} gives 9, {2,3,-3,-4} gives 3, {5,0,7,8} gives 8 and
// {0,6,4,4} gives 6, so negative values are handled.
TEST(MaxPool, OlderSquareFamily) {
    V in = {1, 9, 2, 3, -1, -2, -3, -4, 5, 0, 0, 6, 7, 8, 4, 4};
    V out(4);
    dl_max_pools(in.data(), 4, out.data(), 1);
    EXPECT_EQ((V{9, 3, 8, 6}), out);
}

// Weights are laid out as one weight per input and output followed by one bias per output; the
// return value is that word count, 1 + 1 = 2 here. 256 * 65536 = 2^24, shifted right by 8 twice,
// gives 256.
TEST(DenseLayer, RoundingOfProducts) {
    const int32_t x = 256;
    const V w = {65536, 0};
    int32_t out = 0;
    EXPECT_EQ(2, dl_rn_full_connect(&x, 1, &out, w.data(), 1));
    EXPECT_EQ(256, out);
    // A product of -129 rounds to -1, then the final shift floors it again.
    const int32_t m = -129;
    const V one = {1, 0};
    dl_rn_full_connect(&m, 1, &out, one.data(), 1);
    EXPECT_EQ(-1, out);
    // The bias enters unshifted and leaves with the final >> 8.
    const V bias = {0, -1000};
    dl_rn_full_connect(&x, 1, &out, bias.data(), 1);
    // -1000 >> 8 is -3.90625, floored to -4.
    EXPECT_EQ(-4, out);
}

// A sum of exactly zero yields 1. The return value 6 counts four products and two biases.
TEST(DenseLayer, BinarizeCountsZeroAsNonNegative) {
    const V x = {3, 5};
    const V w = {5, -3, 2, 0, 0, -1};  // output 0: 15 - 15 + 0; output 1: 6 - 256
    uint8_t out[2] = {9, 9};
    EXPECT_EQ(6, dl_rn_full_connect_binarize(x.data(), 2, out, w.data(), 2));
    EXPECT_EQ(1, out[0]);
    EXPECT_EQ(0, out[1]);
}

TEST(DenseLayer, EveryFormMatchesTheReference) {
    const V x = as_vector(golden::kDenseInput);
    const V w = as_vector(golden::kDenseWeights);
    V out(3);
    // Every form consumes 5 * 3 weights plus 3 biases, 18 words.
    EXPECT_EQ(18, dl_rn_full_connect(x.data(), 5, out.data(), w.data(), 3));
    EXPECT_EQ(as_vector(golden::kDense), out);
    EXPECT_EQ(18, dl_rn_full_connect_32bit(x.data(), 5, out.data(), w.data(), 3));
    EXPECT_EQ(as_vector(golden::kDense32), out);
    EXPECT_EQ(18, dl_rn_full_connect_int8(x.data(), 5, out.data(), w.data(), 3, 77));
    EXPECT_EQ(as_vector(golden::kDenseInt8), out);
    uint8_t bits[3];
    dl_rn_full_connect_binarize(x.data(), 5, bits, w.data(), 3);
    EXPECT_EQ(as_vector(golden::kDenseBinarize), V(bits, bits + 3));
    // The older form takes its biases through a separate pointer, here the 3 words after the 15
    // weights.
    dl_full_connect(x.data(), 5, out.data(), w.data(), 3, w.data() + 15);
    EXPECT_EQ(as_vector(golden::kDenseOlder), out);

    // INT32_MIN is zeroed like any other negative value.
    V v = {-5, 0, 7, INT32_MIN};
    dl_vector_relu(v.data(), 4);
    EXPECT_EQ((V{0, 0, 7, 0}), v);
}

// flatten interleaves the channel-major planes position by position. flatten_typical does the same
// on framed planes, while flatten_typical_type2 keeps the planes in order.
TEST(Reshaping, FlattenOrders) {
    const V planes = {1, 2, 10, 20};  // a0 a1 | b0 b1, each 2 x 1
    V out(4);
    flatten(planes.data(), 2, 1, out.data(), 2);
    EXPECT_EQ((V{1, 10, 2, 20}), out);
    const V f = framed(planes, 2, 2, 1);
    flatten_typical(f.data(), 2, 1, out.data(), 2);
    EXPECT_EQ((V{1, 10, 2, 20}), out);
    flatten_typical_type2(f.data(), 2, 1, out.data(), 2);
    EXPECT_EQ((V{1, 2, 10, 20}), out);
}

TEST(Reshaping, MergeUpSampleAndSubpixel) {
    V tensor = {1, 2, 3, 4, 0, 0, 0, 0};
    const V extra = {5, 6, 7, 8};
    // The extra planes are copied in after the tensor's own 2 x 1 x 2 words, and the returned
    // pointer is where that copy starts, 4 words in.
    EXPECT_EQ(tensor.data() + 4, merge_layer(tensor.data(), extra.data(), 2, 1, 2, 2));
    EXPECT_EQ((V{1, 2, 3, 4, 5, 6, 7, 8}), tensor);

    const V small = {1, 2, 3, 4};  // 2 x 2
    V big(2 * 3 * 2 * 1);
    // Each of the 2 x 2 values is repeated three times across while rows are kept, giving a 6 x 2
    // plane.
    up_sampling(small.data(), 2, 2, big.data(), 3, 1, 1);
    EXPECT_EQ((V{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}), big);

    // Four 1 x 1 phase planes become one 2 x 2 plane: TL, TR, BL, BR.
    const V phases = {1, 2, 3, 4};
    V pixel(4);
    subpixel(phases.data(), 1, 1, pixel.data(), 4);
    EXPECT_EQ((V{1, 2, 3, 4}), pixel);
    // With eight planes the phase groups are channel quarters of 2.
    const V eight = {10, 11, 20, 21, 30, 31, 40, 41};
    V two(8);
    subpixel(eight.data(), 1, 1, two.data(), 8);
    EXPECT_EQ((V{10, 20, 30, 40, 11, 21, 31, 41}), two);
    stack_protect_weight_vgg_is_finger_block();
}

// Each table is checked entry by entry against its formula rounded half away from zero;
// sigmoid_2e8[0] is 255 / 2 = 127.5, which becomes 128.
TEST(SoftmaxSigmoid, TablesHoldTheirDefinitions) {
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(std::llround(1024 * std::exp(k / 256.0)), exp_rem_1024[k]) << k;
    }
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(std::llround(65536 * std::exp(static_cast<double>(j))), exp_i64[j]) << j;
    }
    for (int i = 0; i < 1600; ++i) {
        EXPECT_EQ(std::llround(255 / (1 + std::exp(-i / 256.0))), sigmoid_2e8[i]) << i;
    }
    EXPECT_EQ(128, sigmoid_2e8[0]);
    EXPECT_EQ(255, sigmoid_2e8[1596]);
    EXPECT_EQ(254, sigmoid_2e8[1595]);
}

TEST(SoftmaxSigmoid, PercentagesAndLimits) {
    int32_t p[4];
    const int32_t equal[2] = {77, 77};
    // Equal inputs split the 100 percent evenly.
    dl_softmax_percent(equal, 2, p);
    EXPECT_EQ(50, p[0]);
    EXPECT_EQ(50, p[1]);
    const int32_t apart[2] = {-4096, 0};
    dl_softmax_percent(apart, 2, p);
    EXPECT_EQ(0, p[0]);
    EXPECT_EQ(100, p[1]);

    // Rows with a count of 2 leave their last two entries unused. The INT32_MIN / INT32_MAX row
    // covers the widest possible spread.
    const int32_t cases[][4] = {{0, 0}, {5000, 0}, {-100000, 300, 299, 4500},
                                {INT32_MIN, INT32_MAX}, {100, 356, 612, 868}};
    const int counts[] = {2, 2, 4, 2, 4};
    V all;
    for (int c = 0; c < 5; ++c) {
        dl_softmax_percent(cases[c], counts[c], p);
        all.insert(all.end(), p, p + counts[c]);
    }
    EXPECT_EQ(as_vector(golden::kSoftmax), all);

    // A zero input gives the table's first entry, 128, and -1600 saturates to 0.
    EXPECT_EQ(128, dl_sigmoid_255(0));
    EXPECT_EQ(127, dl_sigmoid_255(-1));
    EXPECT_EQ(0, dl_sigmoid_255(-1600));
    const V in = as_vector(golden::kSigmoidInput);
    V out;
    for (int32_t v : in) {
        out.push_back(dl_sigmoid_255(v));
    }
    EXPECT_EQ(as_vector(golden::kSigmoid), out);
}

}  // namespace

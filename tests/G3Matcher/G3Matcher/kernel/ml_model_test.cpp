/*
 * Runs the fixed-point predictors, edge generators and image filters of ml_model.h in two ways.
 * First, weight runs of exactly each network's documented length, zero except for the last biases,
 * make the output depend on the biases alone. Second, seeded Lcg inputs are compared with the
 * golden answers in nnet_golden.h. Generators get scratch areas of their documented minimum size,
 * filled with noise, and are checked for rows left unchanged, margins and clamping. Wrong sizes
 * must leave results neutral; their log lines are captured from stdout, and one test checks the
 * message text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ml_model.h"
#include "nnet_golden.h"
#include "nnet_test_util.h"
#include "plat_log_linux.h"

namespace {

using nnet_test::as_vector;
using nnet_test::Lcg;
using V = std::vector<int32_t>;

// A predictor run on its own input size: input planes, then weights.
using Runner = std::function<int32_t(const int32_t*, const int32_t*)>;

// singleOutput separates networks whose one output is the answer from two-output networks that
// answer output 1 minus output 0.
struct NetCase {
    const char* name;
    int inputWords;
    int weightWords;  // the table's figure for the built-in size
    bool singleOutput;
    Runner run;
};

// NET stringises the function name, counts C * W * H input words and binds the built-in W and H in
// a lambda. NETC also passes C as the channel argument before the weights. This is how
// ml_inference_predict_DU616 can appear at both 3 and 5 channels.
#define NET(fn, C, W, H, words) \
    {#fn, (C) * (W) * (H), words, false, [](const int32_t* in, const int32_t* w) { return fn(in, W, H, w); }}
#define NETC(fn, C, W, H, words) \
    {#fn, (C) * (W) * (H), words, false, [](const int32_t* in, const int32_t* w) { return fn(in, W, H, C, w); }}

const NetCase kNets[] = {
    NET(ml_inference_predict_RU528_50x10_5ch, 5, 50, 10, 7454),
    NET(ml_inference_predict_RU528_50x10, 3, 50, 10, 7382),
    NET(ml_inference_predict_RU528_450, 3, 50, 9, 7382),
    NET(ml_vgg_predict_RU528_450, 3, 50, 9, 7382),
    NET(ml_vgg_predict_RU528_50x9p, 3, 50, 9, 16682),
    NET(ml_vgg_predict_RU528_50x9, 3, 50, 9, 13258),
    NET(ml_vgg_predict_RU528_56x8, 3, 56, 8, 8406),
    NET(ml_vgg_predict_RU528_50p, 3, 50, 50, 38102),
    NET(ml_vgg_predict_RU528, 3, 27, 6, 15956),
    NET(ml_inference_predict_DO523_55x10, 3, 55, 10, 7894),
    NETC(ml_inference_predict_DO523_48x11, 5, 48, 11, 7454),
    NET(ml_vgg_predict_ZI525_score, 3, 50, 13, 10454),
    NET(ml_vgg_predict_ZI525_17x17, 3, 17, 17, 5334),
    NET(ml_inference_predict_RE521_19x19, 3, 19, 19, 5334),
    NETC(ml_inference_predict_DU616, 3, 45, 8, 6870),
    NETC(ml_inference_predict_DU616, 5, 45, 8, 6942),
    NETC(ml_inference_predict_VU617, 5, 42, 9, 6430),
    NET(ml_vgg_predict_DI522_18p, 3, 18, 18, 5334),
    NET(ml_vgg_predict_DI522_14p, 3, 14, 14, 26578),
    NET(ml_vgg_predict_RA713_51p, 3, 51, 51, 38102),
    NET(ml_vgg_predict_RA713_46p, 3, 46, 46, 32214),
    NET(ml_vgg_predict_RA713_36p, 3, 36, 36, 21974),
    NET(ml_vgg_predict_RA713_35p, 3, 35, 35, 17622),
    NET(ml_vgg_predict_RA713_learning, 2, 51, 51, 38066),
    NET(ml_vgg_predict_RA713_31p_QTY, 4, 31, 31, 13818),
    NET(ml_vgg_predict_RA713, 3, 48, 48, 19494),
    NET(ml_vgg_predict_G6_31p, 3, 31, 31, 13782),
    NET(ml_vgg_predict_G6_31p_dist128, 3, 31, 31, 14618),
    {"ml_vgg_predict_ZU702", 2 * 36 * 48, 115813, true,
     [](const int32_t* in, const int32_t* w) { return ml_vgg_predict_ZU702(in, 36, 48, w); }},
    NET(ml_vgg_predict_RA516_Embedded, 3, 20, 16, 798),
    NET(ml_vgg6, 3, 16, 16, 5334),
    {"ml_vgg6_linear", 2 * 100 * 100, 41921, true,
     [](const int32_t* in, const int32_t* w) { return ml_vgg6_linear(in, 100, 100, w); }},
};

#undef NET
#undef NETC

// A weight run of exactly the table's length, zero but for its last words
// (the last dense layer's biases). Held in a vector of that size, so reading
// one word past the run is caught by the address sanitizer.
V run_with_tail(int words, const V& tail) {
    V w(static_cast<size_t>(words), 0);
    // Writes the tail into the last tail.size() words of the run, leaving all earlier words 0.
    std::copy(tail.begin(), tail.end(), w.end() - static_cast<long>(tail.size()));
    return w;
}

TEST(Predictors, ConsumeExactlyTheirWeightRun) {
    for (const auto& net : kNets) {
        SCOPED_TRACE(net.name);
        // Every network gets the same seed-7 input, trimmed to its own size.
        const V in = Lcg(7).fill(static_cast<size_t>(net.inputWords), 12);
        // Everything zero: the answer is 0.
        EXPECT_EQ(0, net.run(in.data(), V(static_cast<size_t>(net.weightWords), 0).data()));
        if (net.singleOutput) {
            // The only output is the last word's bias: 300 << 8 gives 300.
            EXPECT_EQ(300, net.run(in.data(), run_with_tail(net.weightWords, {300 * 256}).data()));
        } else {
            // Biases b0 and b1 alone give (b1 >> 8) - (b0 >> 8).
            EXPECT_EQ(303 - (-4), net.run(in.data(), run_with_tail(net.weightWords, {-1000, 77777}).data()));
        }
    }
}

TEST(Predictors, LinearOutputIsHeldToItsRange) {
    const V in(2 * 100 * 100, 5);
    const struct {
        int32_t bias;
        int32_t expected;
    } cases[] = {{-5 * 256, 0}, {0, 0}, {300 * 256, 300}, {768 * 256, 768}, {769 * 256, 768}, {100000 * 256, 768}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, ml_vgg6_linear(in.data(), 100, 100, run_with_tail(41921, {c.bias}).data()));
    }
    // Other sizes change the first dense layer only: 12 x 8 gives 3 x 2 cells.
    EXPECT_EQ(9, ml_vgg6_linear(in.data(), 12, 8, run_with_tail(2305, {9 * 256}).data()));
}

TEST(Predictors, WrongInputSizeAnswersNeutrally) {
    const V in(5 * 52 * 10, 1);
    // The 9 * 256 bias on output 1 makes a correctly sized run answer 9. Getting 0 at 52 x 10
    // therefore shows the size refusal, not the weights.
    const V w = run_with_tail(7454, {0, 256 * 9});
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, ml_inference_predict_RU528_50x10_5ch(in.data(), 52, 10, w.data()));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("input 52x10, network built for 50x10")) << log;
    EXPECT_EQ(9, ml_inference_predict_RU528_50x10_5ch(in.data(), 50, 10, w.data()));
    // Passing 0 channels to DU616 also gives the neutral 0.
    EXPECT_EQ(0, ml_inference_predict_DU616(in.data(), 45, 8, 0, w.data()));
}

TEST(Predictors, MatchTheReference) {
    const struct {
        uint32_t seed;
        int xb, wb;
    } reached[] = {{51, 10, 16}, {52, 24, 30}};
    for (size_t k = 0; k < 2; ++k) {
        Lcg g(reached[k].seed);
        // Inputs are drawn before weights, with a separate pair of bounds for each seed. The
        // golden values depend on this order.
        const V x = g.fill(5 * 50 * 10, reached[k].xb);
        const V w = g.fill(7454, reached[k].wb);
        EXPECT_EQ(golden::kPredictRU528[k], ml_inference_predict_RU528_50x10_5ch(x.data(), 50, 10, w.data()));
    }
    const struct {
        uint32_t seed;
        int inputWords, weightWords, xb, wb;
        std::function<int32_t(const int32_t*, const int32_t*)> run;
    } others[] = {
        {53, 3 * 48 * 48, 19494, 10, 15, [](const int32_t* x, const int32_t* w) { return ml_vgg_predict_RA713(x, 48, 48, w); }},
        {54, 3 * 20 * 16, 798, 10, 16, [](const int32_t* x, const int32_t* w) { return ml_vgg_predict_RA516_Embedded(x, 20, 16, w); }},
        {55, 2 * 36 * 48, 115813, 10, 15, [](const int32_t* x, const int32_t* w) { return ml_vgg_predict_ZU702(x, 36, 48, w); }},
        {56, 2 * 12 * 8, 2305, 10, 17, [](const int32_t* x, const int32_t* w) { return ml_vgg6_linear(x, 12, 8, w); }},
        {57, 3 * 27 * 6, 15956, 10, 16, [](const int32_t* x, const int32_t* w) { return ml_vgg_predict_RU528(x, 27, 6, w); }},
    };
    for (size_t k = 0; k < 5; ++k) {
        Lcg g(others[k].seed);
        const V x = g.fill(static_cast<size_t>(others[k].inputWords), others[k].xb);
        const V w = g.fill(static_cast<size_t>(others[k].weightWords), others[k].wb);
        EXPECT_EQ(golden::kPredictOthers[k], others[k].run(x.data(), w.data())) << k;
    }
}

TEST(Predictors, SixteenBitFormAgreesWithThe32BitForm) {
    Lcg g(58);
    const V x = g.fill(5 * 45 * 8, 12);
    const V w = g.fill(6942, 16);
    const std::vector<int16_t> x16(x.begin(), x.end());
    const int32_t wide = ml_inference_predict_DU616(x.data(), 45, 8, 5, w.data());
    EXPECT_EQ(wide, ml_inference_predict_DU616_neon_s16(x16.data(), 45, 8, 5, w.data()));
    // A nonzero answer keeps the comparison from passing trivially as 0 == 0.
    EXPECT_NE(0, wide);
}

// ---- Generators ----

using Generator = void (*)(int32_t*, int, int, const int32_t*, int32_t*);

// rows counts the input rows and outRows the rows generated below them. margin is the number of
// columns left unwritten on each side, and scratchWords is the minimum scratch length for width W.
struct GenCase {
    const char* name;
    Generator run;
    int rows, outRows, margin, weightWords;
    size_t (*scratchWords)(int W);  // the documented minimum
};

// For example, 7to3 at W = 12 needs 140 * 12 - 280 = 1400 scratch words.
const GenCase kGenerators[] = {
    {"7to3", ml_vgg_generate_edge_7to3, 7, 3, 2, 3101, [](int W) { return static_cast<size_t>(140 * W - 280); }},
    {"11to5", ml_vgg_generate_edge_11to5, 11, 5, 3, 5641, [](int W) { return static_cast<size_t>(509 * W - 262); }},
    {"11to5_v1", ml_vgg_generate_edge_11to5_v1, 11, 5, 3, 3101, [](int W) { return static_cast<size_t>(289 * W - 262); }},
    {"5to1", ml_vgg_generate_edge, 5, 1, 2, 5089, [](int W) { return static_cast<size_t>(320 * W); }},
};

// Runs a generator with a scratch area of exactly the documented size,
// filled with garbage first: its contents on entry must not matter.
V generate(const GenCase& gen, V block, int W, const V& weights) {
    // The block is taken by value, so the caller's copy stays untouched for comparison.
    V scratch(gen.scratchWords(W));
    Lcg noise(99);
    for (auto& e : scratch) {
        e = noise.next(32);
    }
    gen.run(block.data(), W, gen.rows, weights.data(), scratch.data());
    return block;
}

V tail_rows(const V& block, int W, int rows) {
    // Drops the first rows * W input words, leaving only the generated rows.
    return V(block.begin() + static_cast<long>(rows) * W, block.end());
}

TEST(Generators, MatchTheReference) {
    const struct {
        int gen;
        uint32_t seed;
        int W, wb;
        V expected;
    } cases[] = {{0, 61, 12, 13, as_vector(golden::kEdge7to3)},
                 {0, 62, 12, 27, as_vector(golden::kEdge7to3Wrap)},
                 {1, 63, 14, 13, as_vector(golden::kEdge11to5)},
                 {2, 64, 14, 13, as_vector(golden::kEdge11to5v1)},
                 {3, 65, 16, 14, as_vector(golden::kEdge5to1)}};
    for (const auto& c : cases) {
        const GenCase& gen = kGenerators[c.gen];
        SCOPED_TRACE(gen.name);
        Lcg g(c.seed);
        V block = g.pixels(static_cast<size_t>(gen.rows) * c.W);
        // The generated rows start as -7 so that any word the generator fails to write stands out.
        block.resize(static_cast<size_t>(gen.rows + gen.outRows) * c.W, -7);
        const V w = g.fill(static_cast<size_t>(gen.weightWords), c.wb);
        const V out = generate(gen, block, c.W, w);
        EXPECT_EQ(c.expected, tail_rows(out, c.W, gen.rows));
        // The input rows must come back unchanged.
        EXPECT_EQ(V(block.begin(), block.begin() + gen.rows * c.W), V(out.begin(), out.begin() + gen.rows * c.W));
    }
}

TEST(Generators, OutputColumnsAndLimits) {
    // Weights zero but the last bias: every generated value is that bias's
    // output, held to 255; columns outside the output range keep their contents.
    const int W = 124;
    for (const auto& gen : kGenerators) {
        SCOPED_TRACE(gen.name);
        V block = Lcg(3).pixels(static_cast<size_t>(gen.rows) * W);
        block.resize(static_cast<size_t>(gen.rows + gen.outRows) * W, -7);
        const struct {
            int32_t bias;
            int32_t value;
        } cases[] = {{0, 0}, {100 * 256, 100}, {300 * 256, 255}, {-50 * 256, 0}};
        for (const auto& c : cases) {
            const V out = generate(gen, block, W, run_with_tail(gen.weightWords, {c.bias}));
            for (int r = gen.rows; r < gen.rows + gen.outRows; ++r) {
                for (int x = 0; x < W; ++x) {
                    // For 7to3, a margin of 2 means columns 2..121 of 124 are written and columns
                    // 0, 1, 122 and 123 stay -7.
                    const bool inside = x >= gen.margin && x < W - gen.margin;
                    EXPECT_EQ(inside ? c.value : -7, out[static_cast<size_t>(r) * W + x]) << r << "," << x;
                }
            }
        }
    }
}

TEST(Generators, NarrowBlockIsLeftAsItIs) {
    V block(5 * 6, 9);
    V scratch(1000, 0);
    testing::internal::CaptureStdout();
    // The stdout capture only silences the size message; the test asserts nothing about it. The
    // narrow block must come back unchanged.
    ml_vgg_generate_edge_11to5(block.data(), 6, 11, V(5641, 1).data(), scratch.data());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(V(5 * 6, 9), block);
}

TEST(Generators, FiveRowsWithSkips) {
    Lcg g(66);
    V block = g.pixels(5 * 124);
    block.resize(6 * 124, -7);
    const V w = g.fill(23938, 12);
    V out = block;
    // This generator takes no scratch argument and appends one output row below its 5 input rows.
    ml_vgg_generate_edge_2(out.data(), 124, 5, w.data());
    EXPECT_EQ(as_vector(golden::kEdge2), tail_rows(out, 124, 5));

    // Built for 124 columns only.
    out = block;
    testing::internal::CaptureStdout();
    ml_vgg_generate_edge_2(out.data(), 120, 5, w.data());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(block, out);
    // A 200 * 256 bias must give 200 in columns 2..7 of the output row.
    EXPECT_EQ(V(6, 200), [] {
        V b(6 * 124, 0);
        ml_vgg_generate_edge_2(b.data(), 124, 5, run_with_tail(23938, {200 * 256}).data());
        return V(b.begin() + 5 * 124 + 2, b.begin() + 5 * 124 + 8);
    }());
}

TEST(ImageFilters, MatchTheReference) {
    Lcg g(67);
    const V x = g.pixels(9 * 7);
    const V w = g.fill(1113, 16);
    // Both outputs start at -1 so that any unwritten pixel shows. The two filters must give
    // identical results on the same input and weights.
    V out(9 * 7, -1);
    ml_predict_SuperResolution(x.data(), out.data(), 9, 7, w.data());
    EXPECT_EQ(as_vector(golden::kSuperResolution), out);
    V again(9 * 7, -1);
    ml_generate_WettoNormal(x.data(), again.data(), 9, 7, w.data());
    EXPECT_EQ(out, again);
}

}  // namespace

// Image classifiers: exact weight runs, the reference's outputs on seeded
// weights (reference/classify_reference.py) and the decisions they make.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "classify_golden.h"
#include "ml_classify.h"
#include "ml_model.h"
#include "nnet_test_util.h"

namespace {

using nnet_test::as_vector;
using nnet_test::Lcg;
using V = std::vector<int32_t>;

// A weight run of exactly `words`, zero but for its last words (the last
// layer's biases). Held in a vector of that size, so reading one word past
// the run is caught by the address sanitizer.
V run_with_tail(size_t words, const V& tail) {
    // The tail covers the run's last words; an empty tail leaves the whole run zero.
    V w(words, 0);
    std::copy(tail.begin(), tail.end(), w.end() - static_cast<long>(tail.size()));
    return w;
}

// Logits of value v come from biases v * 256 of a dense layer on zeros.
V logits(std::initializer_list<int32_t> values) {
    V out;
    for (int32_t v : values) {
        out.push_back(v * 256);
    }
    return out;
}

V framed16(const V& dense, int side) { return nnet_test::framed(dense, 1, side, side); }

// One classifier under test: words is the exact length of its weight run, and run calls it on a
// run built from tail.
struct Case {
    const char* name;
    size_t words;
    V tail;          // last biases
    int32_t expected;  // answer with every other weight zero
    std::function<int32_t(const V& weights)> run;
};

TEST(Classifiers, ConsumeExactlyTheirWeightRun) {
    const V plane108 = Lcg(1).pixels(108 * 20);
    const V planes108 = Lcg(2).pixels(2 * 108 * 20);
    const V plane132 = Lcg(3).pixels(132 * 32);
    const V planes132 = Lcg(4).pixels(2 * 132 * 32);
    const V block16 = Lcg(5).pixels(256);
    const V block32 = Lcg(6).pixels(1024);
    const V plane57 = Lcg(7).pixels(57 * 46);
    const V plane116 = Lcg(8).pixels(116 * 20);
    const V plane64 = Lcg(9).pixels(64 * 56);
    const V plane56 = Lcg(10).pixels(56 * 56);
    int32_t out[4] = {0, 0, 0, 0};
    // One work area serves both the 16 and the 32 quality nets, so it takes the larger of the two
    // sizes.
    V work(ML_QTY32_WORK_WORDS > ML_QTY16_WORK_WORDS ? ML_QTY32_WORK_WORDS : ML_QTY16_WORK_WORDS);
    // The expected answers follow from the biases: palm nets return first minus second logit ({3,
    // 5} gives -2, {6, -4} gives 10), the VDM nets return their single logit, RA516 int16 returns
    // second minus first ({5, 8} gives 3), int16_2 first minus second, and int8 uses its biases
    // unscaled, 250 - 100 = 150.
    const Case cases[] = {
        {"six classes", 67294, logits({1, 2, 9, 9, 3, 0}), 2,
         [&](const V& w) { return ml_image_type_six_classes_616(plane108.data(), 108, 20, w.data()); }},
        {"palm 616", 26010, logits({3, 5}), -2,
         [&](const V& w) {
             // This palm net reads a workspace built from the plane, not the plane itself; each
             // workspace from ml_rn_mdl_typical_init is released with ml_rn_mdl_typical_uninit.
             int32_t* ws = ml_rn_mdl_typical_init(plane108.data(), 108, 20);
             const int32_t d = ml_rn_inference_typical_palm_616(ws, 108, 20, w.data());
             ml_rn_mdl_typical_uninit(ws);
             return d;
         }},
        {"palm general", 26010, logits({7, 5}), 2,
         [&](const V& w) {
             int32_t* ws = ml_rn_mdl_typical_init(plane108.data(), 108, 20);
             const int32_t d = ml_rn_inference_typical_palm_general(ws, 108, 20, w.data(), out);
             ml_rn_mdl_typical_uninit(ws);
             return d;
         }},
        {"palm general2C", 17854, logits({-4, 6}), -10,
         [&](const V& w) { return ml_rn_inference_typical_palm_general2C(planes108.data(), 108, 20, w.data(), out); }},
        {"palm general1C", 17818, logits({6, -4}), 10,
         [&](const V& w) { return ml_rn_inference_typical_palm_general1C(plane108.data(), 108, 20, w.data(), out); }},
        {"palm VU617", 37274, logits({1, 0}), 1,
         [&](const V& w) { return ml_rn_inference_typical_palm_VU617(plane132.data(), 132, 32, w.data(), out); }},
        {"water", 17702, logits({2, 3}), 1,
         [&](const V& w) { return ml_inference_water_detect(planes108.data(), 108, 20, w.data(), out); }},
        {"water 617", 34214, logits({3, 2}), 0,
         [&](const V& w) { return ml_inference_water_detect_617(planes132.data(), 132, 32, w.data(), out); }},
        {"qty 16", 4563, logits({1, 1, 2}), 2,
         [&](const V& w) { return ml_vgg_inference_qty_16(block16.data(), 16, 16, w.data()); }},
        {"qty 32", 5165, logits({1, 3, 2}), 2,
         [&](const V& w) { return ml_vgg_inference_qty_32(framed16(block32, 32).data(), 32, 32, work.data(), w.data()); }},
        {"qty RU528/DU616 16", 2388, logits({0, 0, 0, 0}), 25,
         [&](const V& w) {
             // The block is framed before the net reads it, and the shared work area is not
             // cleared between cases.
             return ml_vgg_inference_qty_RU528_DU616_16(framed16(block16, 16).data(), 16, 16, work.data(), w.data(), out);
         }},
        {"qty RU528 16", 2132, {0, 0, 0, 2000 * 256}, 99,
         [&](const V& w) {
             // Only the last bias is set, to 2000 × 256, and the net answers 99.
             return ml_vgg_inference_qty_RU528_16(framed16(block16, 16).data(), 16, 16, work.data(), w.data(), out);
         }},
        {"qty older", 297, logits({4, 5, 6}), 6,
         [&](const V& w) {
             int32_t o[3];
             // The older net writes three outputs; with these biases the third equals its logit,
             // 6.
             ml_vgg_inference_qty(block16.data(), o, w.data());
             return o[2];
         }},
        {"finger block", 13530, logits({3, 4}), 1,
         [&](const V& w) {
             // A copy, because the net rescales its input in place and block32 is const.
             V b = block32;
             return ml_rn_is_finger_block(b.data(), 0, w.data());
         }},
        {"VDM 57x46", 2617, logits({-12}), -12,
         [&](const V& w) { return ml_predict_VDM(plane57.data(), 57, 46, w.data()); }},
        {"VDM crop 116", 1497, logits({33}), 33,
         [&](const V& w) { return ml_vgg_predict_528_VDM_crop_116(plane116.data(), 116, 20, w.data()); }},
        {"RA516 int16", 117742, logits({5, 8}), 3,
         [&](const V& w) { return ml_inference_predict_RA516_int16(plane64.data(), 64, 56, w.data()); }},
        {"RA516 int16_2", 6722, logits({5, 8}), -3,
         [&](const V& w) { return ml_inference_predict_RA516_int16_2(plane56.data(), 56, 56, w.data()); }},
        // Integer dense layers add their biases unshifted.
        {"RA516 int8", 117742, {100, 250}, 150,
         [&](const V& w) { return ml_inference_predict_RA516_int8(plane64.data(), 64, 56, w.data()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE puts the case name into any failure message.
        EXPECT_EQ(c.expected, c.run(run_with_tail(c.words, c.tail)));
    }
}

TEST(Classifiers, MatchTheReference) {
    using namespace classify_golden;
    int32_t out[4] = {-1, -1, -1, -1};
    {
        Lcg g(101);
        const V x = g.pixels(108 * 20);
        // Weights are drawn from the seeded generator after the plane, so the call order fixes the
        // values the reference used.
        const V w = g.fill(67294, 14);
        EXPECT_EQ(kSixClasses, ml_image_type_six_classes_616(x.data(), 108, 20, w.data()));
    }
    {
        Lcg g(102);
        const V x = g.pixels(108 * 20);
        const V w = g.fill(26010, 15);
        int32_t* ws = ml_rn_mdl_typical_init(x.data(), 108, 20);
        ASSERT_NE(nullptr, ws);
        EXPECT_EQ(kPalmTypical[0], ml_rn_inference_typical_palm_general(ws, 108, 20, w.data(), out));
        EXPECT_EQ(V(kPalmTypical + 1, kPalmTypical + 3), V(out, out + 2));
        ml_rn_mdl_typical_uninit(ws);
        // The same plane and weights through the 616 entry point give palm exactly when the
        // general net's first value is not negative.
        EXPECT_EQ(kPalmTypical[0] >= 0 ? 1 : 0, ml_palm_touch_616(x.data(), 108, 20, w.data()));
    }
    const struct {
        uint32_t seed;
        int c, w, h;
        size_t words;
        const int32_t* golden;
        int32_t (*run)(const int32_t*, int, int, const int32_t*, int32_t*);
    } dense[] = {{103, 2, 108, 20, 17854, kPalm2C, ml_rn_inference_typical_palm_general2C},
                 {104, 1, 108, 20, 17818, kPalm1C, ml_rn_inference_typical_palm_general1C},
                 {105, 1, 132, 32, 37274, kPalmVU617, ml_rn_inference_typical_palm_VU617}};
    for (const auto& d : dense) {
        Lcg g(d.seed);
        const V x = g.pixels(static_cast<size_t>(d.c) * d.w * d.h);
        const V w = g.fill(d.words, 15);
        // Each dense palm net returns the reference's first value and writes the next two into
        // out; c is the number of input planes.
        EXPECT_EQ(d.golden[0], d.run(x.data(), d.w, d.h, w.data(), out)) << d.seed;
        EXPECT_EQ(V(d.golden + 1, d.golden + 3), V(out, out + 2)) << d.seed;
    }
    const struct {
        uint32_t seed;
        int w, h;
        size_t words;
        const int32_t* golden;
        int (*run)(const int32_t*, int, int, const int32_t*, int32_t*);
    } water[] = {{106, 108, 20, 17702, kWater, ml_inference_water_detect},
                 {107, 132, 32, 34214, kWater617, ml_inference_water_detect_617}};
    for (const auto& d : water) {
        Lcg g(d.seed);
        // Water nets read two planes of w × h.
        const V x = g.pixels(static_cast<size_t>(2) * d.w * d.h);
        const V w = g.fill(d.words, 15);
        EXPECT_EQ(d.golden[0], d.run(x.data(), d.w, d.h, w.data(), out)) << d.seed;
        EXPECT_EQ(V(d.golden + 1, d.golden + 3), V(out, out + 2)) << d.seed;
    }
}

TEST(Classifiers, BlockNetsMatchTheReference) {
    using namespace classify_golden;
    V work(ML_QTY32_WORK_WORDS);
    int32_t out[4] = {-1, -1, -1, -1};
    {
        Lcg g(208);
        // The weights are drawn once before the six blocks, all from one generator, matching the
        // reference's draw order.
        const V w = g.fill(4563, 17);
        V classes;
        for (int k = 0; k < 6; ++k) {
            const V block = g.pixels(256);
            classes.push_back(ml_vgg_inference_qty_16(block.data(), 16, 16, w.data()));
        }
        EXPECT_EQ(as_vector(kQty16Classes), classes);
    }
    {
        Lcg g(109);
        const V w = g.fill(5165, 14);
        V results;
        for (int k = 0; k < 4; ++k) {
            const V block = g.pixels(1024);
            results.push_back(ml_vgg_inference_qty_32(framed16(block, 32).data(), 32, 32, work.data(), w.data()));
        }
        EXPECT_EQ(as_vector(kQty32), results);
    }
    {
        Lcg g(110);
        const V block = g.pixels(256);
        const V w = g.fill(2388, 15);
        // The return value equals the fourth output the net writes.
        EXPECT_EQ(kQtyDU616[3], ml_vgg_inference_qty_DU616_16(framed16(block, 16).data(), 16, 16, work.data(), w.data(), out));
        EXPECT_EQ(as_vector(kQtyDU616), V(out, out + 4));
    }
    {
        Lcg g(111);
        const V block = g.pixels(256);
        const V w = g.fill(2132, 15);
        EXPECT_EQ(kQtyRU528[3], ml_vgg_inference_qty_RU528_16(framed16(block, 16).data(), 16, 16, work.data(), w.data(), out));
        EXPECT_EQ(as_vector(kQtyRU528), V(out, out + 4));
    }
    {
        Lcg g(112);
        const V block = g.pixels(256);
        const V w = g.fill(297, 17);
        int32_t o[3];
        // The older net returns 0 and writes three outputs into o.
        EXPECT_EQ(0, ml_vgg_inference_qty(block.data(), o, w.data()));
        EXPECT_EQ(as_vector(kQtyOld), V(o, o + 3));
    }
    {
        // The decision flips where output 0 reaches margin + output 1.
        Lcg g(113);
        const V block = g.pixels(1024);
        const V w = g.fill(13530, 15);
        // edge is output 0 minus output 1; only a margin above it decides 1, so edge - 1 and edge
        // give 0 and edge + 1 gives 1.
        const int32_t edge = kFingerBlockLogits[0] - kFingerBlockLogits[1];
        for (int32_t margin : {edge - 1, edge, edge + 1}) {
            // Copied each time because the call rescales the block in place.
            V b = block;
            EXPECT_EQ(margin > edge ? 1 : 0, ml_rn_is_finger_block(b.data(), margin, w.data())) << margin;
        }
    }
}

TEST(Classifiers, CoverageAndFakeFingerMatchTheReference) {
    using namespace classify_golden;
    const struct {
        uint32_t seed;
        int w, h, bits;
        size_t words;
        int32_t golden;
        int32_t (*run)(const int32_t*, int, int, const int32_t*);
    } cases[] = {{114, 57, 46, 15, 2617, kVdm57x46, ml_predict_VDM},
                 {115, 116, 20, 15, 1497, kVdmCrop116, ml_vgg_predict_528_VDM_crop_116},
                 {116, 64, 56, 14, 117742, kRa516Int16, ml_inference_predict_RA516_int16},
                 {117, 56, 56, 15, 6722, kRa516Int16_2, ml_inference_predict_RA516_int16_2},
                 {118, 64, 56, 10, 117742, kRa516Int8, ml_inference_predict_RA516_int8}};
    for (const auto& c : cases) {
        Lcg g(c.seed);
        const V x = g.pixels(static_cast<size_t>(c.w) * c.h);
        const V w = g.fill(c.words, c.bits);
        // Each net returns one scalar, compared with the reference; a width one short returns 0,
        // whereas the other nets here refuse a wrong size with -1.
        EXPECT_EQ(c.golden, c.run(x.data(), c.w, c.h, w.data())) << c.seed;
        // Built for one size only.
        EXPECT_EQ(0, c.run(x.data(), c.w - 1, c.h, w.data())) << c.seed;
    }
}

TEST(Classifiers, ImageTypeDecision) {
    // The plane is 108 × 21 so the first call has the wrong height; later calls pass a height of
    // 20 over the same buffer.
    const V plane = Lcg(11).pixels(108 * 21);
    // Wrong size: not run.
    EXPECT_EQ(-1, ml_image_type_six_classes_616(plane.data(), 108, 21, run_with_tail(67294, logits({0, 9, 0, 0, 0, 0})).data()));
    const struct {
        V out;
        int expected;
    } cases[] = {{logits({0, 0, 0, 0, 0, 0}), -1},
                 {logits({-5, -1, 0, -3, -9, 0}), -1},
                 {logits({5, 7, 7, 0, 0, 0}), 1},
                 {logits({0, 0, 0, 0, 0, 1}), 5},
                 {logits({2, -1, 0, 0, 0, 0}), 0}};
    for (const auto& c : cases) {
        // The cases show -1 unless the best logit is above 0, the first of tied maxima winning,
        // and class 0 when logit 0 alone leads with 2.
        EXPECT_EQ(c.expected, ml_image_type_six_classes_616(plane.data(), 108, 20, run_with_tail(67294, c.out).data()));
    }
}

TEST(Classifiers, PalmDecisions) {
    const V plane = Lcg(12).pixels(108 * 20);
    int32_t out[2] = {-1, -1};
    // Equal logits: 50 / 50; the threshold is exclusive.
    const V even = run_with_tail(17818, logits({4, 4}));
    // Equal logits write 50 into out[1]; the net answers 1 only when that is below the threshold,
    // so 50 gives 0 and 51 gives 1.
    EXPECT_EQ(0, ml_palm_touch_general1C(plane.data(), 108, 20, even.data(), out, 50));
    EXPECT_EQ(50, out[1]);
    EXPECT_EQ(1, ml_palm_touch_general1C(plane.data(), 108, 20, even.data(), out, 51));
    const V planes2 = Lcg(13).pixels(2 * 108 * 20);
    EXPECT_EQ(0, ml_palm_touch_general2C(planes2.data(), 108, 20, run_with_tail(17854, logits({4, 4})).data(), out, 50));
    // Height 19 is refused with -1, as is 108 × 20 for VU617, which is built for 132 × 32.
    EXPECT_EQ(-1, ml_palm_touch_general2C(planes2.data(), 108, 19, even.data(), out, 50));
    EXPECT_EQ(-1, ml_palm_touch_VU617(plane.data(), 108, 20, even.data(), out, 50));
    // Palm 616: a difference of 0 counts as palm.
    EXPECT_EQ(1, ml_palm_touch_616(plane.data(), 108, 20, run_with_tail(26010, logits({2, 2})).data()));
    EXPECT_EQ(0, ml_palm_touch_616(plane.data(), 108, 20, run_with_tail(26010, logits({2, 3})).data()));
    // Width 107 is refused with -1.
    EXPECT_EQ(-1, ml_palm_touch_616(plane.data(), 107, 20, run_with_tail(26010, logits({2, 2})).data()));
    // A first logit well above the second gives 1 at threshold 50.
    EXPECT_EQ(1, ml_palm_touch_general(plane.data(), 108, 20, run_with_tail(26010, logits({9, 0})).data(), out, 50));
}

TEST(Classifiers, WaterDecision) {
    const V planes = Lcg(14).pixels(2 * 108 * 20);
    int32_t out[2];
    const struct {
        int32_t o0, o1;
        int expected;
    } cases[] = {{-65535, -65535, -1}, {-70000, -70000, -1}, {-65534, -65534, 0},
                 {-70000, -65534, 1}, {5, 4, 0}, {4, 5, 1}};
    for (const auto& c : cases) {
        // -1 only when both logits are at or below -65535, while one at -65534 is enough for an
        // answer; otherwise 1 when the second is larger, 0 when not.
        EXPECT_EQ(c.expected, ml_inference_water_detect(planes.data(), 108, 20,
                                                        run_with_tail(17702, logits({c.o0, c.o1})).data(), out))
            << c.o0 << " " << c.o1;
    }
    // The 617 water net is built for 132 × 32, so 108 × 20 is refused.
    EXPECT_EQ(-1, ml_inference_water_detect_617(planes.data(), 108, 20, run_with_tail(34214, {}).data(), out));
}

TEST(Classifiers, BlockOf32HeadsDecide) {
    const V block = framed16(Lcg(15).pixels(1024), 32);
    V work(ML_QTY32_WORK_WORDS);
    // Head A is 1024 -> 2 before head B's 1024 -> 3: its biases sit 3 * 1025
    // words from the end.
    auto run = [&](int32_t a0, int32_t a1, std::initializer_list<int32_t> b) {
        // Head A's two biases sit at 5165 - 3075 - 2 = 2088 and 2089, and head B's three fill the
        // last three words.
        V w(5165, 0);
        w[5165 - 3075 - 2] = a0 * 256;
        w[5165 - 3075 - 1] = a1 * 256;
        const V tail = logits(b);
        std::copy(tail.begin(), tail.end(), w.end() - 3);
        return ml_vgg_inference_qty_32(block.data(), 32, 32, work.data(), w.data());
    };
    // Head A favouring output 0 gives 0 and favouring output 1 gives 1; with A tied the answer
    // follows head B, where {4, 4, 5} gives 3 and {4, 5, 5} gives 2.
    EXPECT_EQ(0, run(2, 1, {0, 0, 9}));
    EXPECT_EQ(1, run(1, 2, {4, 4, 4}));
    EXPECT_EQ(3, run(1, 1, {4, 4, 5}));
    EXPECT_EQ(2, run(1, 1, {4, 5, 5}));
    // A 16 × 16 block is refused with -1.
    EXPECT_EQ(-1, ml_vgg_inference_qty_32(block.data(), 16, 16, work.data(), V(5165, 0).data()));
}

TEST(Classifiers, FingerBlockRescalesItsInput) {
    V block(1024, 0);
    block[0] = 255;
    block[1] = 100;
    V w = run_with_tail(13530, logits({0, 0}));
    // Zero weights leave both outputs equal, so margin 1 decides 1; the input is rescaled to 2v -
    // 255 along the way, 100 becoming -55.
    EXPECT_EQ(1, ml_rn_is_finger_block(block.data(), 1, w.data()));
    EXPECT_EQ(255, block[0]);
    EXPECT_EQ(-55, block[1]);
    EXPECT_EQ(-255, block[2]);
}

TEST(Classifiers, WorkspaceFramesThePlane) {
    const V plane = Lcg(16).pixels(108 * 20);
    int32_t* ws = ml_rn_mdl_typical_init(plane.data(), 108, 20);
    ASSERT_NE(nullptr, ws);
    // The workspace starts with the framed plane, ML_RN_INPUT_WORDS long, followed by two zeroed
    // areas of ML_RN_AREA_WORDS each, ending at ML_RN_WORKSPACE_WORDS.
    const V framedPlane(ws, ws + ML_RN_INPUT_WORDS);
    EXPECT_EQ(nnet_test::framed(plane, 1, 108, 20), framedPlane);
    EXPECT_EQ(V(2 * ML_RN_AREA_WORDS, 0), V(ws + ML_RN_INPUT_WORDS, ws + ML_RN_WORKSPACE_WORDS));
    ml_rn_mdl_typical_uninit(ws);
    // A plane that would not fit its slot.
    EXPECT_EQ(nullptr, ml_rn_mdl_typical_init(V(120 * 20).data(), 120, 20));
    ml_rn_mdl_typical_uninit(nullptr);
}

}  // namespace

// The template matcher: acceptance of sub-templates, repeats across
// sub-templates, the learned predictor's adjustment, the matched area and the
// template comparison.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "g3_dl_interface.h"
#include "img_util.h"
#include "match_fixtures.h"
#include "plat_log_linux.h"

namespace {

using namespace matchfix;

// Every fake predictor call reads g_predictorOutput and bumps g_predictorCalls;
// type29WithPredictor resets both, so each case must build its option through it before matching
// or calls from earlier cases carry over.
int g_predictorOutput = 0;
int g_predictorCalls = 0;
// Checks that the first two maps are present and the grid is not empty, then returns the preset
// output, so a test controls the predictor's answer and can count how often the matcher asked.
int fakePredictor(void** maps, int w, int h, const int32_t*) {
    ++g_predictorCalls;
    EXPECT_NE(nullptr, maps[0]);
    EXPECT_NE(nullptr, maps[1]);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    return g_predictorOutput;
}
// fakePredictor ignores its weights argument; this table only gives the option a non-null weight
// pointer.
const int32_t kWeights[1] = {0};

// Type-29 option wired to the fake predictor, with its output preset and the call count zeroed.
g3_option type29WithPredictor(int output) {
    g3_option o = optionFor(29);
    o.match_predictor_callback = fakePredictor;
    o.match_predictor_weights = kWeights;
    g_predictorOutput = output;
    g_predictorCalls = 0;
    return o;
}

// Weights rise through knots up to 1000 at 1768 and hold there; 50 lies between the knots 0 and
// 103 and gives 97, which is 50 * 200 / 103 truncated, and -2000 weighs as 5000 does.
TEST(TemplateMatcher, PredictorWeightKnots) {
    struct Case {
        int v;
        int e;
    };
    const Case cases[] = {{0, 0},       {103, 200},   {50, 97},     {216, 400},  {354, 600},
                          {562, 800},   {753, 900},   {1176, 980},  {1767, 999}, {1768, 1000},
                          {5000, 1000}, {-2000, 1000}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.e, g3_predictor_weight(c.v)) << c.v;
    }
    // At full weight the score moves by the span from floor to ceiling, 1300 - 620 = 680: 900 goes
    // up to 1580, or down by 679 to 221; an output of 0 leaves it alone.
    const g3_option o = optionFor(29);  // ceiling 1300, floor 620
    EXPECT_EQ(1580, g3_predictor_adjust(900, 2000, &o));
    EXPECT_EQ(221, g3_predictor_adjust(900, -2000, &o));
    EXPECT_EQ(900, g3_predictor_adjust(900, 0, &o));
}

// A trained weight table comes from the weight folder, so the predictor can
// answer anything in the 32-bit range: the far ends weigh as the largest
// answers do, and the score moves by the full span.
TEST(TemplateMatcher, PredictorAnswersAtTheIntegerLimits) {
    // The far ends of the 32-bit range, and -1768, all weigh the full 1000, like 1768.
    for (int v : {INT32_MIN, INT32_MIN + 1, INT32_MAX, -1768}) {
        EXPECT_EQ(1000, g3_predictor_weight(v)) << v;
    }
    const g3_option o = optionFor(29);  // ceiling 1300, floor 620
    EXPECT_EQ(221, g3_predictor_adjust(900, INT32_MIN, &o));
    EXPECT_EQ(1580, g3_predictor_adjust(900, INT32_MAX, &o));
}

// Each self-matched feature scores 129, so 8 features give 1032, under the 1300 ceiling, and 12
// give 1548, over it.
TEST(TemplateMatcher, PredictorMovesAcceptedScoresBelowTheCeiling) {
    Set probe = gridSet(8, 101, 218, 56, 20, 10, 20, 8);  // 8 x 129 = 1032
    Set big = gridSet(12, 102, 218, 56, 20, 10, 15, 12);   // 12 x 129 = 1548
    struct Case {
        const g3_features* set;
        int mode;
        int output;
        int expected;
        int calls;
    };
    // Mode 3 applies outputs of either sign, mode 4 only positive ones, mode 5 only negative ones;
    // in modes 4 and 5 the predictor is still asked once, and its answer is then dropped.
    const Case cases[] = {
        {probe.get(), 3, 2000, 1032 + 680, 1},
        {probe.get(), 3, -2000, 1032 - 679, 1},
        {probe.get(), 4, -2000, 1032, 1},   // only positive outputs count
        {probe.get(), 5, 2000, 1032, 1},    // only negative outputs count
        {big.get(), 3, 2000, 1548, 0},      // at or above 1300: never asked
    };
    // A fresh option per case keeps g_predictorCalls counting this match alone.
    for (const Case& c : cases) {
        g3_option o = type29WithPredictor(c.output);
        o.predictor_mode = c.mode;
        Enroll e = enrollOf({c.set});
        // The probe is a clone of the set the enrollment holds, so every feature finds its twin.
        Set p = clone(c.set);
        List list(g3_alloc_match_detail_list(1));
        int score = 0;
        ASSERT_EQ(0, g3_match_enroll(e.get(), p.get(), list.get(), &o, &score));
        EXPECT_EQ(c.expected, score) << c.mode << " " << c.output;
        EXPECT_EQ(c.calls, g_predictorCalls);
        ASSERT_NE(nullptr, list->details[0]);
        // The detail keeps both the raw score (count times 129) and the score after the predictor.
        EXPECT_EQ(static_cast<uint32_t>(c.expected), list->details[0]->final_score);
        EXPECT_EQ(static_cast<uint32_t>(c.set->count * 129), list->details[0]->score);
    }
    // Match mode 4 with a negative output: the trace shows rc 0.
    {
        // Mode 4 drops this negative output, so raw and final scores are both 1032 in the trace.
        g3_option o = type29WithPredictor(-2000);
        o.predictor_mode = 4;
        Enroll e = enrollOf({probe.get()});
        Set p = clone(probe.get());
        int score = 0;
        // Trace output goes to stdout only at this level; the old level is put back after capture
        // so later tests log as before.
        const uint32_t level = g_log_level;
        g_log_level = G3_LOG_TRACE;
        testing::internal::CaptureStdout();
        ASSERT_EQ(0, g3_match_enroll(e.get(), p.get(), nullptr, &o, &score));
        const std::string trace = testing::internal::GetCapturedStdout();
        g_log_level = level;
        EXPECT_NE(std::string::npos, trace.find("G30002==>1032 1032 0")) << trace;
        EXPECT_NE(std::string::npos, trace.find("G300FF==>1032 1032")) << trace;
        EXPECT_NE(std::string::npos, trace.find("[g3_match.c] [_g3_match_enroll:")) << trace;
    }
    // A closed gate keeps the predictor out.
    g3_option o = type29WithPredictor(2000);
    // With a gate argument of 0 the predictor is never called and the raw 1032 stands.
    Enroll e = enrollOf({probe.get()});
    Set p = clone(probe.get());
    int score = 0;
    ASSERT_EQ(0, g3_match_enroll_perfect(e.get(), p.get(), nullptr, &o, 0, &score));
    EXPECT_EQ(1032, score);
    EXPECT_EQ(0, g_predictorCalls);
}

// Maps of 50 x 10 match the grid of a 218 x 56 probe: (218 - 16) / 4 = 50 and (56 - 16) / 4 = 10.
TEST(TemplateMatcher, NeutralPredictorTableLeavesScoresAlone) {
    // The library's own predictor on its neutral table, with all four maps.
    g3_option o = optionFor(29);
    ASSERT_NE(nullptr, o.match_predictor_callback);
    o.match_predictor_weights = WGT_IMAGE_MATCH_PREDICT;
    Set probe = gridSet(8, 101, 218, 56, 20, 10, 20, 8);
    // bit_map reaches the predictor as its third map and byte_map as its fourth, as
    // recordingPredictor below shows.
    probe->bit_map = G3CAllocByteImage(50, 10);
    probe->byte_map = G3CAllocByteImage(50, 10);
    probe->map_width = 50;
    probe->map_height = 10;
    Enroll e = enrollOf({probe.get()});
    List list(g3_alloc_match_detail_list(1));
    int score = 0;
    ASSERT_EQ(0, g3_match_enroll(e.get(), probe.get(), list.get(), &o, &score));
    EXPECT_EQ(8 * 129, score);
    ASSERT_NE(nullptr, list->details[0]);
    EXPECT_EQ(list->details[0]->score, list->details[0]->final_score);
}

// The same probe is enrolled twice: the second sub-template's 20 pairs are all repeats, so the
// score counts them once, 20 x 129, and the whole probe is covered, giving area 100.
TEST(TemplateMatcher, RepeatedProbeFeaturesCountOnce) {
    const g3_option o = optionFor(19);
    Set probe = gridSet(20, 111);
    Enroll e = enrollOf({probe.get(), probe.get()});
    List list(g3_alloc_match_detail_list(2));
    int score = 0;
    ASSERT_EQ(0, g3_match_enroll(e.get(), probe.get(), list.get(), &o, &score));
    EXPECT_EQ(20 * 129, score);
    ASSERT_NE(nullptr, list->details[0]);
    ASSERT_NE(nullptr, list->details[1]);
    EXPECT_EQ(0, list->details[0]->repeat_count);
    EXPECT_EQ(20, list->details[1]->repeat_count);
    EXPECT_EQ(20 * 129, list->details[1]->repeat_score);
    EXPECT_EQ(20, list->matched_features);
    EXPECT_EQ(100, list->matched_area);
    ASSERT_NE(nullptr, list->features[1]);
    EXPECT_EQ(20, list->features[1]->count);
    // The probe itself is never moved.
    EXPECT_EQ(probe->records[3].x, e->features[0]->records[3].x);
}

// The first sub-template has 4 pairs, under the minimum of 5, and the second shares no
// descriptors, so neither gets a detail; the score drops to 0 and matched_area keeps its preset
// 55.
TEST(TemplateMatcher, SubTemplatesBelowTheMinimumAreNotAccepted) {
    const g3_option o = optionFor(19);  // minimum 5 pairs
    Set probe = gridSet(20, 121);
    Set part(g3_clone_features(probe.get()));
    part->count = 4;
    Set other = gridSet(20, 122);  // unrelated descriptors
    Enroll e = enrollOf({part.get(), other.get()});
    List list(g3_alloc_match_detail_list(2));
    list->matched_area = 55;
    int score = -1;
    ASSERT_EQ(0, g3_match_enroll(e.get(), probe.get(), list.get(), &o, &score));
    EXPECT_EQ(0, score);
    EXPECT_EQ(nullptr, list->details[0]);
    EXPECT_EQ(nullptr, list->details[1]);
    EXPECT_EQ(55, list->matched_area);

    // Type 29 also needs the sub-template score floor (620).
    const g3_option o29 = optionFor(29);
    // 6 x 129 = 774 clears the 620 floor; raising the floor to 775 turns the same match away.
    Set few(g3_clone_features(probe.get()));
    few->count = 6;  // 6 x 129 = 774: accepted
    Enroll e29 = enrollOf({few.get()});
    ASSERT_EQ(0, g3_match_enroll(e29.get(), probe.get(), nullptr, &o29, &score));
    EXPECT_EQ(774, score);
    g3_option high = o29;
    high.subtemplate_score_floor = 775;
    ASSERT_EQ(0, g3_match_enroll(e29.get(), probe.get(), nullptr, &high, &score));
    EXPECT_EQ(0, score);
}

TEST(TemplateMatcher, MatchedAreaIsTheShareOfTheProbeOnAcceptedSubTemplates) {
    const g3_option o = optionFor(19);
    // The probe's left half lies on the sub-template.
    Set probe = gridSet(18, 131, 200, 200, 20, 20, 20, 9);
    Set half(g3_clone_features(probe.get()));
    int n = 0;
    for (int i = 0; i < probe->count; ++i) {
        if (probe->records[i].x < 100) {
            half->records[n++] = probe->records[i];
        }
    }
    half->count = n;
    Enroll e = enrollOf({half.get()});
    List list(g3_alloc_match_detail_list(1));
    int score = 0;
    ASSERT_EQ(0, g3_match_enroll(e.get(), probe.get(), list.get(), &o, &score));
    EXPECT_EQ(n * 129, score);
    // matched_area is the marked area as a whole percentage of the probe's area, truncated.
    const int all = g3_feature_area(probe.get(), nullptr);
    std::vector<char> marks(probe->count, 0);
    for (int i = 0; i < probe->count; ++i) {
        marks[i] = probe->records[i].x < 100 ? 1 : 0;
    }
    EXPECT_EQ(g3_feature_area(probe.get(), marks.data()) * 100 / all, list->matched_area);
    EXPECT_GT(list->matched_area, 30);
    EXPECT_LT(list->matched_area, 70);
}

// Area is counted in 4-pixel cells: a 40 x 20 set has 10 x 5 cells; the feature at (0, 0) covers 4
// cells and the one at (20, 8) covers 9, with no overlap, so 13; marking only the second gives 9.
TEST(TemplateMatcher, AreaAndNormalisationHelpers) {
    Set s(g3_alloc_features(2));
    s->count = 2;
    s->width = 40;
    s->height = 20;  // 10 x 5 cells
    s->records[0].x = 0;
    s->records[0].y = 0;   // cells 0..1 x 0..1: 4
    s->records[1].x = 20;
    s->records[1].y = 8;   // cells 4..6 x 1..3: 9
    EXPECT_EQ(13, g3_feature_area(s.get(), nullptr));
    const char marks[2] = {0, 1};
    EXPECT_EQ(9, g3_feature_area(s.get(), marks));
    // The lengths are the spread of the feature positions: x from 0 to 20 and y from 0 to 8; an
    // empty set reports -2048 for the width.
    int w = 0, h = 0;
    g3_feature_area_length(s.get(), &w, &h);
    EXPECT_EQ(20, w);
    EXPECT_EQ(8, h);
    Set empty(g3_alloc_features(0));
    g3_feature_area_length(empty.get(), &w, &h);
    EXPECT_EQ(-2048, w);

    // In these cases a score lying between t and r shifts by r - t (650 with t 700 and r 600
    // becomes 550), while 800 and 500, outside that range, come back unchanged.
    struct Case {
        int s, t, r, out;
    };
    const Case cases[] = {{700, 700, 700, 700}, {650, 700, 600, 550}, {650, 600, 700, 750},
                          {800, 700, 600, 800}, {500, 600, 700, 500}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.out, g3_normalize_score(c.s, c.t, c.r)) << c.s << " " << c.t << " " << c.r;
    }
}

// The second template is reordered in place, largest sub-template first; the score is written only
// when it reaches the 620 floor.
TEST(TemplateMatcher, CompareTemplates) {
    const g3_option o = optionFor(19);  // match floor 620
    Set big = gridSet(30, 141);
    Set small(g3_clone_features(big.get()));
    small->count = 6;  // quick matching: 3 in 4 features tried
    Enroll t1 = enrollOf({big.get()});
    Enroll t2 = enrollOf({small.get(), big.get()});
    int score = 7;
    ASSERT_EQ(0, g3_compare_enroll(t1.get(), t2.get(), nullptr, &o, &score, 1));
    EXPECT_GE(score, 620);
    EXPECT_EQ(30, t2->features[0]->count);  // largest first

    // Six features alone stay under the floor, so the caller's 7 is left as it was.
    Enroll t3 = enrollOf({small.get()});
    score = 7;
    ASSERT_EQ(0, g3_compare_enroll(t1.get(), t3.get(), nullptr, &o, &score, 1));
    EXPECT_EQ(7, score);  // below the floor: untouched

    // With the last argument 0, the two copies of big give twice the score a template holding big
    // once gets with 1.
    Enroll t4 = enrollOf({big.get(), small.get(), big.get()});
    score = 0;
    ASSERT_EQ(0, g3_compare_enroll(t1.get(), t4.get(), nullptr, &o, &score, 0));
    int one = 0;
    Enroll t5 = enrollOf({big.get()});
    ASSERT_EQ(0, g3_compare_enroll(t1.get(), t5.get(), nullptr, &o, &one, 1));
    EXPECT_EQ(2 * one, score);
}

}  // namespace

namespace {

// Records the third and fourth maps, then defers to fakePredictor, so call counting and the preset
// output still apply.
void* g_seenPartial = nullptr;
void* g_seenUniqueness = nullptr;
int recordingPredictor(void** maps, int w, int h, const int32_t* weights) {
    g_seenPartial = maps[2];
    g_seenUniqueness = maps[3];
    return fakePredictor(maps, w, h, weights);
}

}  // namespace

// The predictor reads the probe's partial and uniqueness maps over the grid
// its width and height give; a map of another size (a damaged record, or a
// set built by hand) is left out rather than read past its end.
TEST(TemplateMatcher, ProbeMapsReachThePredictorOnlyAtTheGridSize) {
    // A 218 x 56 probe gives a 50 x 10 grid; height 400 gives (400 - 16) / 4 = 96 rows, far more
    // than the 10-row maps hold, so they are withheld.
    struct Case {
        const char* what;
        int width, height;  // grid (width - 16) / 4 x (height - 16) / 4
        int mapWidth, mapHeight;
        bool passed;
    };
    const Case cases[] = {
        {"maps of the grid", 218, 56, 50, 10, true},
        {"height says 400", 218, 400, 50, 10, false},
        {"1 x 1 maps", 218, 56, 1, 1, false},
        {"wider maps", 218, 56, 51, 10, false},
        {"taller maps", 218, 56, 50, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g3_option o = type29WithPredictor(0);
        o.match_predictor_callback = recordingPredictor;
        Set probe = gridSet(8, 101, c.width, c.height, 20, 10, 20, 8);
        probe->bit_map = G3CAllocByteImage(c.mapWidth, c.mapHeight);
        probe->byte_map = G3CAllocByteImage(c.mapWidth, c.mapHeight);
        probe->map_width = c.mapWidth;
        probe->map_height = c.mapHeight;
        Enroll e = enrollOf({probe.get()});
        // Both pointers start at a non-null marker, so a null seen afterwards shows the maps were
        // withheld, not that the predictor went uncalled.
        g_seenPartial = g_seenUniqueness = reinterpret_cast<void*>(1);
        int score = 0;
        ASSERT_EQ(0, g3_match_enroll(e.get(), probe.get(), nullptr, &o, &score));
        EXPECT_EQ(1, g_predictorCalls);
        EXPECT_EQ(c.passed ? static_cast<void*>(probe->bit_map) : nullptr, g_seenPartial);
        EXPECT_EQ(c.passed ? static_cast<void*>(probe->byte_map) : nullptr, g_seenUniqueness);
    }
    // The library's own predictor with its table, on maps that are too small
    // for the grid: nothing is read past them and the score stays.
    g3_option o = optionFor(29);
    o.match_predictor_weights = WGT_IMAGE_MATCH_PREDICT;
    Set probe = gridSet(8, 101, 218, 400, 20, 10, 20, 8);
    probe->bit_map = G3CAllocByteImage(50, 10);
    probe->byte_map = G3CAllocByteImage(50, 10);
    probe->map_width = 50;
    probe->map_height = 10;
    Enroll e = enrollOf({probe.get()});
    int score = 0;
    ASSERT_EQ(0, g3_match_enroll(e.get(), probe.get(), nullptr, &o, &score));
    EXPECT_EQ(8 * 129, score);
}

// The predictor's grid maps are sized from the probe's width and height, one
// distance map per sub-template: a set larger than any record describes
// (G3_MAX_FEATURE_SIDE) gets no predictor and no maps.
TEST(TemplateMatcher, OversizedProbesGetNoPredictorGrid) {
    // At exactly G3_MAX_FEATURE_SIDE on each side the predictor still runs; one pixel more in
    // either direction, or 65535, and it is skipped.
    struct Case {
        int width, height;
        int calls;
    };
    const Case cases[] = {{G3_MAX_FEATURE_SIDE, G3_MAX_FEATURE_SIDE, 1},
                          {G3_MAX_FEATURE_SIDE + 1, 56, 0},
                          {218, G3_MAX_FEATURE_SIDE + 1, 0},
                          {65535, 65535, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        g3_option o = type29WithPredictor(2000);
        Set probe = gridSet(8, 101, c.width, c.height, 20, 10, 20, 8);
        Enroll e = enrollOf({probe.get()});
        int score = 0;
        ASSERT_EQ(0, g3_match_enroll(e.get(), probe.get(), nullptr, &o, &score));
        EXPECT_EQ(c.calls, g_predictorCalls);
        // A call with output 2000 lifts 1032 by the full 680 to 1712; without a call the raw score
        // stands.
        EXPECT_EQ(c.calls == 1 ? 1032 + 680 : 1032, score);
    }
}

// Touch enrolment on windows of a hand-built finger: the redundancy test, the
// cross-test stage and the merge around the best-connected touch, the
// template stage, fusion enrolment with its area threshold, and the final
// counters.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <vector>

#include "KernelSysLib.h"
#include "enroll_fixtures.h"

namespace {

using namespace enrollfix;

constexpr int kW = 110;  // a touch window about the type-19 working size
constexpr int kH = 90;

TEST(EnrollRedundancy, CheckRedundantBoundaries) {
    struct Case {
        int dx, dy, rotation, step, expected;
    } cases[] = {
        {19, -19, 0, 5, 1},  {20, 0, 0, 5, 0},   {0, -20, 0, 5, 0},  {0, 0, 19, 5, 1},
        {0, 0, 20, 5, 0},    {0, 0, 341, 5, 1},  {0, 0, 340, 5, 0},  {0, 0, 0, 0, 0},
        {3, 3, 11, 1, 1},    {4, 0, 0, 1, 0},    {0, 0, 12, 1, 0},   {0, 0, 349, 1, 1},
    };
    for (const Case& c : cases) {
        g3_match_detail d{};
        d.offset_x = static_cast<int16_t>(c.dx);
        d.offset_y = static_cast<int16_t>(c.dy);
        d.rotation = static_cast<int16_t>(c.rotation);
        EXPECT_EQ(c.expected, check_redundant(&d, c.step))
            << c.dx << " " << c.dy << " " << c.rotation << " step " << c.step;
    }
}

TEST(EnrollRedundancy, SamePlaceIsRedundantAFarShiftIsNot) {
    const g3_option o = enrolOption(19);
    Set f = finger(301);
    Set a = touch(f.get(), 60, 60, kW, kH);
    Set near = touch(f.get(), 66, 57, kW, kH);  // 6 and 3 pixels away
    Set far = touch(f.get(), 90, 60, kW, kH);   // 30 pixels away, still overlapping
    const Set nearBefore = clone(near.get());
    EXPECT_EQ(1, redundant_test(a.get(), near.get(), &o));
    EXPECT_EQ(0, redundant_test(a.get(), far.get(), &o));
    // The touch's positions are put back after the test.
    for (int i = 0; i < near->count; ++i) {
        EXPECT_EQ(nearBefore->records[i].x, near->records[i].x);
        EXPECT_EQ(nearBefore->records[i].y, near->records[i].y);
        EXPECT_EQ(nearBefore->records[i].angle, near->records[i].angle);
    }

    // Through the enrolment: the repeat returns 3 and is still stored.
    Env env(g3_enroll_init(&o));
    int area = -1;
    EXPECT_EQ(0, g3_enroll_add_feature(a.get(), env.get(), &area, &o));
    EXPECT_EQ(0, area);
    EXPECT_EQ(G3_ENROLL_REDUNDANT, g3_enroll_add_feature(near.get(), env.get(), &area, &o));
    EXPECT_EQ(0, g3_enroll_add_feature(far.get(), env.get(), &area, &o));
    EXPECT_EQ(3, env->touch_count);
    EXPECT_EQ(-1002, g3_enroll_add_feature(a.get(), env.get(), nullptr, &o));
}

TEST(EnrollCrossTests, ElevenTouchesAreStoredTheTwelfthMeetsTheMergedTemplate) {
    const g3_option o = enrolOption(19);
    ASSERT_EQ(10, o.fusion_count);
    Set f = finger(311);
    Env env(g3_enroll_init(&o));
    int area = 0;
    // Eleven touches along a row, 25 pixels apart: neighbours overlap.
    for (int k = 0; k < 11; ++k) {
        Set t = touch(f.get(), 20 + 20 * k, 80 + (k % 2) * 15, kW, kH);
        const int rc = g3_enroll_add_feature(t.get(), env.get(), &area, &o);
        EXPECT_TRUE(rc == 0 || rc == G3_ENROLL_REDUNDANT) << k << " " << rc;
        EXPECT_EQ(k + 1, env->touch_count);
        EXPECT_EQ(nullptr, env->result) << k;
    }
    // Neighbouring touches are linked both ways, far ones not at all.
    for (int r = 0; r < 11; ++r) {
        for (int c = 0; c < 11; ++c) {
            const int cell = env->cross_matrix[r * env->capacity + c];
            if (std::abs(r - c) == 1) {
                EXPECT_GE(cell, 2) << r << "," << c;
                ASSERT_NE(nullptr, g3_enroll_detail(env.get(), r, c));
                ASSERT_NE(nullptr, g3_enroll_snapshot(env.get(), r, c));
                // The kept pairs name stored touch c on their B side.
                const g3_match_detail* d = g3_enroll_detail(env.get(), r, c);
                const g3_features* tc = env->touches[c];
                for (int p = 0; p < d->pair_count; ++p) {
                    EXPECT_TRUE(d->pairs_b[p] >= tc->records && d->pairs_b[p] < tc->records + tc->count);
                }
            } else if (std::abs(r - c) > 5) {
                EXPECT_EQ(0, cell) << r << "," << c;
                EXPECT_EQ(nullptr, g3_enroll_detail(env.get(), r, c));
            }
        }
    }
    Set twelfth = touch(f.get(), 100, 85, kW, kH);
    const int rc = g3_enroll_add_feature(twelfth.get(), env.get(), &area, &o);
    EXPECT_TRUE(rc == 0 || rc == G3_ENROLL_REDUNDANT) << rc;
    ASSERT_NE(nullptr, env->result);
    EXPECT_EQ(11, env->touch_count);  // the stored touches stay as they were
    EXPECT_GE(env->result->count, 1);
}

// Five touches: 2 in the middle overlaps 0, 1 and 4; 3 lies apart.
TEST(EnrollMerge, BestConnectedTouchBecomesTheBaseAndAbsorbsItsLinks) {
    const g3_option o = enrolOption(19);
    Set f = finger(321);
    const int origins[5][2] = {{30, 100}, {190, 100}, {110, 100}, {300, 280}, {110, 160}};
    Env env(g3_enroll_init(&o));
    int area = 0;
    std::vector<Set> touches;
    for (const auto& origin : origins) {
        touches.push_back(touch(f.get(), origin[0], origin[1], kW, kH));
        g3_enroll_add_feature(touches.back().get(), env.get(), &area, &o);
    }
    ASSERT_EQ(5, env->touch_count);
    const uint8_t* m = env->cross_matrix;
    const int a = env->capacity;
    for (int c : {0, 1, 4}) {
        EXPECT_GT(m[2 * a + c], 0) << c;
    }
    EXPECT_EQ(0, m[0 * a + 1]);
    EXPECT_EQ(2, choose_base(env.get(), m, 0));

    g3_enroll_feature* T = g3_enroll_result(env.get(), &o);
    ASSERT_NE(nullptr, T);
    EXPECT_EQ(1, env->used[2]);
    EXPECT_EQ(0, env->used[3]);
    for (int c : {0, 1, 4}) {
        EXPECT_EQ(2, env->used[c]) << c;
        EXPECT_EQ(nullptr, env->touches[c]) << c;
    }
    // The grown base first, then touch 3 as it was.
    ASSERT_EQ(2, T->count);
    EXPECT_EQ(touches[3]->count, T->features[1]->count);
    // The base grew by the features of 0, 1 and 4 outside touch 2's window,
    // now in touch 2's coordinates, and took no paired feature twice.
    const g3_features* grown = T->features[0];
    EXPECT_GT(grown->count, touches[2]->count + touches[0]->count / 2);
    int placed = 0;
    for (int i = 0; i < grown->count; ++i) {
        const g3_feature& g = grown->records[i];
        for (int k = 0; k < f->count; ++k) {
            const g3_feature& w = f->records[k];
            if (std::abs(w.x - 110 - g.x) <= 2 && std::abs(w.y - 100 - g.y) <= 2) {
                ++placed;
                break;
            }
        }
    }
    EXPECT_GE(placed * 10, grown->count * 9);  // nearly all at the finger's place
    for (int i = 0; i < grown->count; ++i) {
        for (int k = i + 1; k < grown->count; ++k) {
            const int dx = grown->records[i].x - grown->records[k].x;
            const int dy = grown->records[i].y - grown->records[k].y;
            EXPECT_GT(dx * dx + dy * dy, 9) << i << " " << k;
        }
    }
}

TEST(EnrollMerge, TooFewLinksLeaveEveryTouchAsItIs) {
    const g3_option o = enrolOption(19);
    Set f = finger(331);
    Env env(g3_enroll_init(&o));
    int area = 0;
    // A chain 0 - 1 - 2 and a far touch: only touch 1 has the two links
    // needed below six touches.
    const int origins[4][2] = {{40, 40}, {100, 40}, {160, 40}, {40, 250}};
    for (const auto& origin : origins) {
        Set t = touch(f.get(), origin[0], origin[1], kW, kH);
        g3_enroll_add_feature(t.get(), env.get(), &area, &o);
    }
    EXPECT_EQ(1, choose_base(env.get(), env->cross_matrix, 0));
    // Without any link no base is chosen.
    std::vector<uint8_t> none(static_cast<size_t>(env->capacity) * env->capacity, 0);
    none[1 * env->capacity + 0] = 9;  // one link only
    EXPECT_EQ(-1, choose_base(env.get(), none.data(), 0));
}

TEST(EnrollTemplateStage, MatchingTouchesAreLearnedOthersAppended) {
    g3_option o = enrolOption(19);
    o.fusion_count = 1;  // two stored touches, then the template stage
    Set f = finger(341);
    Env env(g3_enroll_init(&o));
    int area = 0;
    Set t0 = touch(f.get(), 40, 40, kW, kH);
    Set t1 = touch(f.get(), 200, 200, kW, kH);
    g3_enroll_add_feature(t0.get(), env.get(), &area, &o);
    g3_enroll_add_feature(t1.get(), env.get(), &area, &o);
    EXPECT_EQ(nullptr, env->result);
    // Overlapping touch 0: learned into its sub-template.
    Set t2 = touch(f.get(), 75, 40, kW, kH);
    EXPECT_EQ(0, g3_enroll_add_feature(t2.get(), env.get(), &area, &o));
    ASSERT_NE(nullptr, env->result);
    EXPECT_EQ(2, env->result->count);
    // Far from both: appended.
    Set t3 = touch(f.get(), 40, 220, kW, kH);
    EXPECT_EQ(0, g3_enroll_add_feature(t3.get(), env.get(), &area, &o));
    EXPECT_EQ(3, env->result->count);
}

TEST(EnrollTemplateStage, AreaGrowthModeCallsSmallGrowthRedundant) {
    g3_option o = enrolOption(19);
    o.fusion_count = 0;
    o.redundancy_mode = 2;
    Set f = finger(351);
    Env env(g3_enroll_init(&o));
    int area = 0;
    // The left third of a window, then the same again, then the whole window.
    auto leftPart = [&]() {
        Set t = touch(f.get(), 40, 40, kW, kH);
        int n = 0;
        for (int i = 0; i < t->count; ++i) {
            if (t->records[i].x < 40) {
                t->records[n++] = t->records[i];
            }
        }
        t->count = n;
        return t;
    };
    Set t0 = leftPart();
    EXPECT_EQ(0, g3_enroll_add_feature(t0.get(), env.get(), &area, &o));
    Set again = leftPart();
    EXPECT_EQ(G3_ENROLL_REDUNDANT, g3_enroll_add_feature(again.get(), env.get(), &area, &o));
    const int before = env->enrolled_area;
    Set whole = touch(f.get(), 40, 40, kW, kH);
    EXPECT_EQ(0, g3_enroll_add_feature(whole.get(), env.get(), &area, &o));
    EXPECT_GE(env->enrolled_area - before, o.redundant_area);
}

TEST(EnrollFusion, AreaThresholdDecidesRedundancyAndTouchesAreFused) {
    g3_option o = enrolOption(29);
    ASSERT_EQ(G3_ENROLL_METHOD_FUSION, o.enroll_method);
    ASSERT_EQ(80, o.redundant_area);
    o.match_predictor_callback = nullptr;  // enrolment runs without the predictor
    o.predictor_mode = 0;
    Set f = finger(361);
    Set first = touch(f.get(), 60, 60, 220, 60);
    Set partial = touch(f.get(), 120, 60, 220, 60);

    // Measure the matched area of the partial overlap once.
    int measured = 0;
    {
        Env env(g3_enroll_init(&o));
        EXPECT_EQ(0, g3_enroll_add_feature(first.get(), env.get(), &measured, &o));
        EXPECT_EQ(0, measured);  // nothing to match yet
        g3_enroll_add_feature(partial.get(), env.get(), &measured, &o);
    }
    ASSERT_GT(measured, 10);
    ASSERT_LT(measured, 100);
    for (const int threshold : {measured, measured + 1}) {
        o.redundant_area = threshold;
        Env env(g3_enroll_init(&o));
        int area = 0;
        g3_enroll_add_feature(first.get(), env.get(), &area, &o);
        const int rc = g3_enroll_add_feature(partial.get(), env.get(), &area, &o);
        EXPECT_EQ(measured, area);
        EXPECT_EQ(threshold == measured ? G3_ENROLL_REDUNDANT : 0, rc) << threshold;
        // Appended and fused at once: one sub-template covering both.
        ASSERT_NE(nullptr, env->result);
        EXPECT_EQ(1, env->result->count);
        EXPECT_GT(env->result->features[0]->count, first->count);
    }
    // A touch elsewhere on the finger stays a sub-template of its own.
    o.redundant_area = 80;
    Env env(g3_enroll_init(&o));
    int area = 0;
    Set apart = touch(f.get(), 60, 250, 220, 60);
    g3_enroll_add_feature(first.get(), env.get(), &area, &o);
    EXPECT_EQ(0, g3_enroll_add_feature(apart.get(), env.get(), &area, &o));
    EXPECT_EQ(0, area);
    EXPECT_EQ(2, env->result->count);
    Set same = touch(f.get(), 60, 60, 220, 60);
    EXPECT_EQ(G3_ENROLL_REDUNDANT, g3_enroll_add_feature(same.get(), env.get(), &area, &o));
    EXPECT_EQ(100, area);
}

// A template of one sub-template whose features carry the given counters.
g3_enroll_environment* envWithCounters(const g3_option& o, const std::vector<int>& counters) {
    g3_enroll_environment* env = g3_enroll_init(&o);
    Set s = gridSet(static_cast<int>(counters.size()), 371);
    for (size_t i = 0; i < counters.size(); ++i) {
        s->records[i].match_counter = static_cast<int8_t>(counters[i]);
    }
    env->result = g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES);
    env->result->features[env->result->count++] = s.release();
    env->result->flag = 9;
    return env;
}

TEST(EnrollFinal, CountersAreRescaledByMode) {
    const std::vector<int> in = {10, 32, -2, 31, 0, 127, -32};
    struct Case {
        int method;
        int lock;
        std::vector<int> out;
    } cases[] = {
        {0, 0, {40, 127, -8, 124, 0, 127, -128}},
        {1, 0, {-5, -5, -5, -5, -5, -5, -5}},
        {2, 1, {-5, -5, -5, -5, -5, -5, -5}},
        {4, 0, {40, 127, -8, 124, 0, 127, -128}},
    };
    for (const Case& c : cases) {
        g3_option o = enrolOption(19);
        o.enroll_method = c.method;
        o.saturated_quality_mode = c.lock;
        g3_enroll_feature* T = g3_enroll_final(envWithCounters(o, in), &o);
        ASSERT_NE(nullptr, T) << c.method;
        Enroll kept(T);
        EXPECT_EQ(0, T->flag);
        ASSERT_EQ(1, T->count);
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_EQ(c.out[i], T->features[0]->records[i].match_counter) << c.method << " " << i;
            if (c.lock == 1) {
                EXPECT_EQ(8191, T->features[0]->records[i].quality);
            } else {
                EXPECT_NE(8191, T->features[0]->records[i].quality);
            }
        }
    }
}

TEST(EnrollFinal, EmptyEnrolmentGivesNoTemplate) {
    const g3_option o = enrolOption(19);
    EXPECT_EQ(nullptr, g3_enroll_final(g3_enroll_init(&o), &o));
    EXPECT_EQ(nullptr, g3_enroll_final(nullptr, &o));
}

TEST(EnrollFinal, FusionModeDropsImagesAndMaps) {
    g3_option o = enrolOption(29);
    o.predictor_mode = 0;
    Set f = finger(381);
    Env env(g3_enroll_init(&o));
    int area = 0;
    Set t = touch(f.get(), 60, 60, 220, 60);
    t->raw_image = static_cast<uint8_t*>(KSAlloc(220 * 60));
    g3_enroll_add_feature(t.get(), env.get(), &area, &o);
    ASSERT_NE(nullptr, env->result->features[0]->raw_image);
    Enroll T(g3_enroll_final(env.release(), &o));
    ASSERT_NE(nullptr, T);
    EXPECT_EQ(nullptr, T->features[0]->raw_image);
    EXPECT_EQ(nullptr, T->features[0]->bit_map);
}

TEST(EnrollGenerate, ListOfTouchesBecomesOneTemplate) {
    const g3_option o = enrolOption(19);
    Set f = finger(391);
    std::vector<Set> touches;
    std::vector<g3_features*> raw;
    for (int k = 0; k < 6; ++k) {
        touches.push_back(touch(f.get(), 40 + 30 * k, 60 + 10 * (k % 3), kW, kH));
        raw.push_back(touches.back().get());
    }
    int area = 0;
    Enroll T(g3_enroll_generate(raw.data(), static_cast<int>(raw.size()), &area, &o));
    ASSERT_NE(nullptr, T);
    EXPECT_GE(T->count, 1);
    EXPECT_GT(liveFeatures(T.get()), touches[0]->count);
    // Every final counter is a multiple of 4 or saturated.
    for (int i = 0; i < T->count; ++i) {
        for (int k = 0; k < T->features[i]->count; ++k) {
            const int c = T->features[i]->records[k].match_counter;
            EXPECT_TRUE(c == 127 || c % 4 == 0) << c;
        }
    }
}

// Units of any size are compared in 64 bits: four and two units of a
// large unit do not wrap to a negative bound.
TEST(EnrollRedundancy, LargeUnitsDoNotWrap) {
    struct Case {
        int dx, dy, rotation, step, expected;
    } cases[] = {
        {0, 0, 0, 0x40000000, 1},
        {32767, -32768, 359, 0x40000000, 1},
        {32767, -32768, 180, INT32_MAX, 1},
        {0, 0, 0, -0x40000000, 0},
        {0, 0, 180, INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        g3_match_detail d{};
        d.offset_x = static_cast<int16_t>(c.dx);
        d.offset_y = static_cast<int16_t>(c.dy);
        d.rotation = static_cast<int16_t>(c.rotation);
        EXPECT_EQ(c.expected, check_redundant(&d, c.step)) << "step " << c.step;
    }
}

// An environment whose cross-test tables were never had (no memory, or a
// touch count of millions) is released without walking their cells.
TEST(EnrollAlloc, ReleaseSkipsTablesThatWereNeverHad) {
    g3_enroll_environment* env = g3_enroll_init2();
    ASSERT_NE(nullptr, env);
    env->capacity = 1000000;
    const auto start = std::chrono::steady_clock::now();
    g3_free_enroll_environment(env);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(EnrollAlloc, TwoDimensionalBlocks) {
    void*** b = alloc_2d_ptr(3, 4);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(b[1], b[0] + 3);
    EXPECT_EQ(b[3], b[0] + 9);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(nullptr, b[0][i]);
    }
    free_2d_ptr(b);
    EXPECT_EQ(nullptr, alloc_2d_ptr(0, 4));
}

}  // namespace

// Swipe chain and coverage: frames of a hand-built finger with known shifts
// chained into one sub-template at the first frame's coordinates, chains that
// break and restart, transform composition, the newer fusion, and the
// coverage maps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "KernelSysLib.h"
#include "enroll_fixtures.h"
#include "g3_swipe_chain.h"

namespace {

using namespace enrollfix;

constexpr int kFrameW = 110;
constexpr int kFrameH = 40;

// Whether the set holds a feature at the finger feature's place seen from origin.
bool holds(const g3_features* set, const g3_feature& w, int ox, int oy) {
    for (int i = 0; i < set->count; ++i) {
        if (set->records[i].angle >= 0 && std::abs(set->records[i].x - (w.x - ox)) <= 2 &&
            std::abs(set->records[i].y - (w.y - oy)) <= 2) {
            return true;
        }
    }
    return false;
}

TEST(SwipeChain, FramesAreChainedIntoTheFirstFramesCoordinates) {
    const g3_option o = enrolOption(19);
    Set f = finger(401);
    Env env(g3_enroll_init2());
    // A swipe down the finger, 20 pixels a frame.
    Set f0 = touch(f.get(), 100, 40, kFrameW, kFrameH);
    EXPECT_EQ(0, g3_enroll_chain(f0.get(), env.get(), &o));
    ASSERT_NE(nullptr, env->result);
    EXPECT_EQ(0, env->result->count);  // the first frame only becomes the previous one
    ASSERT_NE(nullptr, env->previous);
    EXPECT_EQ(0, env->touch_count);

    Set f1 = touch(f.get(), 100, 60, kFrameW, kFrameH);
    EXPECT_EQ(0, g3_enroll_chain(f1.get(), env.get(), &o));
    ASSERT_EQ(1, env->result->count);
    EXPECT_EQ(1, env->touch_count);
    ASSERT_NE(nullptr, env->chain);
    EXPECT_EQ(0, env->chain->pair_count);
    EXPECT_EQ(0, env->chain->rotation);
    EXPECT_EQ(0, env->chain->offset_x);
    EXPECT_EQ(-20, env->chain->offset_y);

    for (int k = 2; k < 5; ++k) {
        Set fk = touch(f.get(), 100, 40 + 20 * k, kFrameW, kFrameH);
        EXPECT_EQ(0, g3_enroll_chain(fk.get(), env.get(), &o)) << k;
    }
    ASSERT_EQ(1, env->result->count);
    EXPECT_EQ(-80, env->chain->offset_y);
    // Every finger feature the swipe passed over sits once in sub-template 0
    // at frame 0's coordinates.
    const g3_features* sub = env->result->features[0];
    Set swept = touch(f.get(), 100, 40, kFrameW, kFrameH + 80);
    int found = 0;
    for (int i = 0; i < f->count; ++i) {
        const g3_feature& w = f->records[i];
        if (w.x >= 100 && w.x < 100 + kFrameW && w.y >= 40 && w.y < 40 + kFrameH + 80) {
            found += holds(sub, w, 100, 40) ? 1 : 0;
        }
    }
    EXPECT_EQ(swept->count, found);
    EXPECT_EQ(swept->count, valid_feature_count(sub));
}

TEST(SwipeChain, ABreakEndsTheChainAndTheNextMatchStartsANewSubTemplate) {
    const g3_option o = enrolOption(19);
    Set f = finger(411);
    Env env(g3_enroll_init2());
    Set a0 = touch(f.get(), 40, 40, kFrameW, kFrameH);
    Set far = touch(f.get(), 200, 250, kFrameW, kFrameH);
    // Without a running chain a frame that does not match is reported.
    EXPECT_EQ(0, g3_enroll_chain(a0.get(), env.get(), &o));
    EXPECT_EQ(G3_CHAIN_NOT_JOINED, g3_enroll_chain(far.get(), env.get(), &o));
    EXPECT_EQ(0, env->result->count);
    // far is now the previous frame: a frame next to it starts a chain.
    Set far1 = touch(f.get(), 200, 270, kFrameW, kFrameH);
    EXPECT_EQ(0, g3_enroll_chain(far1.get(), env.get(), &o));
    EXPECT_EQ(1, env->result->count);
    ASSERT_NE(nullptr, env->chain);
    // A jump while the chain runs: result 0 and the transform is released.
    Set jump = touch(f.get(), 40, 200, kFrameW, kFrameH);
    EXPECT_EQ(0, g3_enroll_chain(jump.get(), env.get(), &o));
    EXPECT_EQ(nullptr, env->chain);
    EXPECT_EQ(1, env->result->count);
    Set jump1 = touch(f.get(), 40, 220, kFrameW, kFrameH);
    EXPECT_EQ(0, g3_enroll_chain(jump1.get(), env.get(), &o));
    EXPECT_EQ(2, env->result->count);
    EXPECT_EQ(-20, env->chain->offset_y);
}

TEST(SwipeChain, ExplicitStateFormChainsTheSameWay) {
    const g3_option o = enrolOption(19);
    Set f = finger(421);
    g3_features* previous = nullptr;
    g3_enroll_feature* enroll = nullptr;
    g3_match_detail* transform = nullptr;
    for (int k = 0; k < 3; ++k) {
        Set fk = touch(f.get(), 60 + 15 * k, 60, kFrameW, kFrameH);
        EXPECT_EQ(0, g3_enroll_chain2(fk.get(), &previous, &enroll, &transform, &o)) << k;
    }
    ASSERT_NE(nullptr, transform);
    EXPECT_EQ(-30, transform->offset_x);
    ASSERT_NE(nullptr, enroll);
    EXPECT_EQ(1, enroll->count);
    g3_free_features(previous);
    g3_free_enroll_feature(enroll);
    g3_free_match_detail(transform);
    KSFree(transform);
    EXPECT_EQ(-1002, g3_enroll_chain2(nullptr, &previous, &enroll, &transform, &o));
}

TEST(SwipeChain, TransformComposition) {
    struct Case {
        int accRotation, accX, accY, dRotation, dX, dY;
        int rotation, x, y;
    } cases[] = {
        {90, 0, 0, 10, 10, 0, 100, 0, -10},    // cos 90 = 0, sin 90 = 1
        {0, 5, -5, 0, 10, 20, 0, 15, 15},      // no rotation: offsets add
        {350, 0, 0, 20, 0, 0, 10, 0, 0},       // wraps past 359
        {10, 0, 0, -20, 0, 0, 350, 0, 0},      // wraps below 0
        {180, 3, 4, 0, 10, -6, 180, -7, 10},   // half a turn negates
        {30, 0, 0, 0, 100, 0, 30, 87, -50},    // 100 cos 30 = 86.6, 100 sin 30 = 50
    };
    for (const Case& c : cases) {
        g3_match_detail acc{};
        acc.rotation = static_cast<int16_t>(c.accRotation);
        acc.offset_x = static_cast<int16_t>(c.accX);
        acc.offset_y = static_cast<int16_t>(c.accY);
        g3_match_detail d{};
        d.rotation = static_cast<int16_t>(c.dRotation);
        d.offset_x = static_cast<int16_t>(c.dX);
        d.offset_y = static_cast<int16_t>(c.dY);
        merge_match_detail(&acc, &d);
        EXPECT_EQ(c.rotation, acc.rotation) << c.accRotation << "+" << c.dRotation;
        EXPECT_EQ(c.x, acc.offset_x) << c.accRotation;
        EXPECT_EQ(c.y, acc.offset_y) << c.accRotation;
    }
}

TEST(SwipeFusion, AbsorbersOfTheNewestFrameAreFusedAmongThemselves) {
    const g3_option o = enrolOption(19);
    Set f = finger(431);
    Set left = touch(f.get(), 40, 60, kFrameW, kFrameH);
    Set right = touch(f.get(), 190, 60, kFrameW, kFrameH);
    Set bridge = touch(f.get(), 115, 60, kFrameW, kFrameH);  // overlaps both
    Set apart = touch(f.get(), 40, 300, kFrameW, kFrameH);

    Enroll e = enrollOf({left.get(), right.get(), apart.get()});
    EXPECT_EQ(0, g3_enroll_fusion_v2(e.get(), &o));
    EXPECT_EQ(3, e->count);  // the newest matches nothing: all stay

    Enroll joined = enrollOf({left.get(), right.get(), bridge.get()});
    EXPECT_EQ(0, g3_enroll_fusion_v2(joined.get(), &o));
    ASSERT_EQ(1, joined->count);
    // The one left covers the three frames.
    Set all = touch(f.get(), 40, 60, 260, kFrameH);
    EXPECT_GE(valid_feature_count(joined->features[0]), all->count - 2);

    Enroll one = enrollOf({left.get()});
    EXPECT_EQ(0, g3_enroll_fusion_v2(one.get(), &o));
    EXPECT_EQ(1, one->count);
}

TEST(SwipeFusion, SwipeEnrolmentAppendsAndFusesEachFrame) {
    g3_option o = enrolOption(19);
    o.enroll_method = G3_ENROLL_METHOD_SWIPE;
    Set f = finger(441);
    Env env(g3_enroll_init(&o));
    int area = -1;
    for (int k = 0; k < 4; ++k) {
        Set fk = touch(f.get(), 60, 40 + 20 * k, kFrameW, kFrameH);
        EXPECT_EQ(0, g3_enroll_add_feature(fk.get(), env.get(), &area, &o)) << k;
        EXPECT_EQ(0, area);
        ASSERT_NE(nullptr, env->result);
        EXPECT_EQ(1, env->result->count) << k;
    }
    Set far = touch(f.get(), 250, 300, kFrameW, kFrameH);
    EXPECT_EQ(0, g3_enroll_add_feature(far.get(), env.get(), &area, &o));
    EXPECT_EQ(2, env->result->count);
    Enroll T(g3_enroll_final(env.release(), &o));
    ASSERT_NE(nullptr, T);
    EXPECT_EQ(2, T->count);
}

TEST(Coverage, RectanglesAreClippedAndCounted) {
    std::vector<uint8_t> map(10 * 8, 0);
    EXPECT_EQ(12, map_area(map.data(), 10, 8, -3, -2, 4, 3));  // columns 0-3, rows 0-2
    EXPECT_EQ(255, map[2 * 10 + 3]);
    EXPECT_EQ(0, map[3 * 10 + 3]);
    EXPECT_EQ(12, map_area(map.data(), 10, 8, 5, 0, 5, 8));   // empty: x0 == x1
    EXPECT_EQ(12, map_area(map.data(), 10, 8, 20, 0, 30, 8)); // wholly outside
    EXPECT_EQ(80, map_area(map.data(), 10, 8, -100, -100, 100, 100));
    map.assign(map.size(), 0);
    map[0] = 7;  // any non-zero cell counts
    EXPECT_EQ(1, map_area(map.data(), 10, 8, 0, 0, 0, 0));
}

TEST(Coverage, PatchPlacementClampsAsEachFormSays) {
    const int w = 20, h = 12, pw = 6, ph = 4;
    std::vector<uint8_t> map(w * h, 0);
    // v1: y clamped to 0 .. h - ph and written back; x left alone (clipped).
    int x = 17, y = 30;
    EXPECT_EQ(3 * ph, g3_swipe_enroll_area_v1(map.data(), w, h, pw, ph, &x, &y));
    EXPECT_EQ(h - ph, y);
    EXPECT_EQ(17, x);
    EXPECT_EQ(255, map[(h - 1) * w + 19]);
    // v2: from the centre; x beyond e = 7 becomes e and the patch touches the right edge.
    map.assign(map.size(), 0);
    x = 50;
    y = -9;
    EXPECT_EQ(pw * ph, g3_swipe_enroll_area_v2(map.data(), w, h, pw, ph, &x, &y));
    EXPECT_EQ(7, x);
    EXPECT_EQ(-4, y);
    EXPECT_EQ(255, map[0 * w + 19]);
    EXPECT_EQ(255, map[3 * w + 14]);
    EXPECT_EQ(0, map[3 * w + 13]);
    EXPECT_EQ(0, map[4 * w + 19]);
    x = 0;
    y = 0;
    EXPECT_EQ(2 * pw * ph, g3_swipe_enroll_area_v2(map.data(), w, h, pw, ph, &x, &y));
    EXPECT_EQ(255, map[4 * w + 7]);
    // fill: whole height, output h - ph.
    map.assign(map.size(), 0);
    x = 2;
    int out = 0;
    EXPECT_EQ(pw * h, g3_swipe_enroll_area_fill(map.data(), w, h, pw, ph, &x, &out));
    EXPECT_EQ(h - ph, out);
    EXPECT_EQ(255, map[(h - 1) * w + 7]);
    EXPECT_EQ(0, map[(h - 1) * w + 8]);
}

}  // namespace

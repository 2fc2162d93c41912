// Angle arithmetic, the rotation vote, the offset estimators, the relational
// filter, the transforms and the near-feature searches on small hand-built
// pair lists and sets.
#include <gtest/gtest.h>

#include <vector>

#include "g3_match_align.h"
#include "match_fixtures.h"

namespace {

using namespace matchfix;

// A pair list over two sets built from (a angle, b angle, distance) rows.
struct Pairs {
    Set a;
    Set b;
    Detail list;

    Pairs(const std::vector<std::array<int, 3>>& rows) {
        const int n = static_cast<int>(rows.size());
        a.reset(g3_alloc_features(n));
        b.reset(g3_alloc_features(n));
        a->count = b->count = n;
        g3_alloc_match_detail(&list.d, n);
        for (int i = 0; i < n; ++i) {
            a->records[i].angle = static_cast<int16_t>(rows[i][0]);
            b->records[i].angle = static_cast<int16_t>(rows[i][1]);
            list.d.pairs_a[i] = &a->records[i];
            list.d.pairs_b[i] = &b->records[i];
            list.d.distances[i] = rows[i][2];
        }
        list.d.pair_count = n;
    }
};

TEST(MatchAngles, DifferencesAndSums) {
    EXPECT_EQ(1, angle_diff(0, 359));
    EXPECT_EQ(180, angle_diff(10, 190));
    EXPECT_EQ(10, add_rotation(350, 20));
    EXPECT_EQ(355, add_rotation(5, -10));
    EXPECT_EQ(350, angle_abs_diff(0, 10));
    EXPECT_EQ(10, angle_abs_diff(10, 0));
}

TEST(MatchRotationVote, CircularWindowAndTies) {
    const g3_option o = optionFor(19);  // window 7, ceiling 128
    {
        Pairs p({{10, 10, 0}, {20, 20, 0}, {30, 30, 0}});
        EXPECT_EQ(0, choose_rotation(&p.list.d, 7, &o));
    }
    {
        // Total weight 1 at 359: the padded copy at -1 is met first.
        Pairs p({{1, 0, 120}});
        EXPECT_EQ(359, choose_rotation(&p.list.d, 7, &o));
    }
    {
        Pairs p({{1, 0, 120}, {11, 10, 120}});
        EXPECT_EQ(0, choose_rotation(&p.list.d, 7, &o));
    }
    {
        // Two equal peaks: the lower rotation wins.
        Pairs p({{0, 40, 0}, {0, 200, 0}});
        EXPECT_EQ(40, choose_rotation(&p.list.d, 7, &o));
    }
    {
        // Weights follow the distance: (128 - d) / 16 + 1.
        Pairs p({{0, 40, 100}, {0, 200, 0}});
        EXPECT_EQ(200, choose_rotation(&p.list.d, 7, &o));
    }
    {
        // Rejected pairs do not vote.
        Pairs p({{0, 40, 0 | G3_PAIR_REJECTED}, {0, 200, 100}});
        EXPECT_EQ(200, choose_rotation(&p.list.d, 7, &o));
    }
}

TEST(MatchOffsets, SameDifferenceAndOutliers) {
    const g3_option o = optionFor(19);  // tolerance 8
    Pairs p({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    const int32_t same[] = {-7, -7, -7, -7};
    int live = 4;
    EXPECT_EQ(-7, choose_best_offset(&p.list.d, same, g3_axis::x, &live, &o));
    EXPECT_EQ(4, live);

    const int32_t spread[] = {3, 4, 5, 40};
    live = 4;
    EXPECT_EQ(4, choose_best_offset(&p.list.d, spread, g3_axis::x, &live, &o));
    EXPECT_EQ(3, live);
    EXPECT_NE(0, p.list.d.distances[3] & G3_PAIR_REJECTED);

    // Positions: B - A differences of 5, 5, 6 and 30 on x.
    Pairs q({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    const int bx[] = {5, 5, 6, 30};
    for (int i = 0; i < 4; ++i) {
        q.b->records[i].x = 100 + bx[i];
        q.a->records[i].x = 100;
    }
    filter_offset_fields(&q.list.d, g3_axis::x, 8, &o);
    EXPECT_EQ(5, q.list.d.offset_x);
    g3_remove_rejected_pairs(&q.list.d);
    EXPECT_EQ(3, q.list.d.pair_count);
}

TEST(MatchTransforms, RotationAboutCentre) {
    Set s(g3_alloc_features(2));
    s->count = 2;
    s->width = 100;
    s->height = 50;
    s->records[0] = g3_feature{};
    s->records[0].x = 60;
    s->records[0].y = 25;
    s->records[0].angle = 90;
    s->records[1].x = 10;
    s->records[1].y = 10;
    s->records[1].angle = -1;  // revoked
    g3_rotate_feature_new10_2(s.get(), 0);
    EXPECT_EQ(60, s->records[0].x);
    EXPECT_EQ(90, s->records[0].angle);
    g3_rotate_feature_new10_2(s.get(), 90);
    EXPECT_EQ(50, s->records[0].x);
    EXPECT_EQ(15, s->records[0].y);
    EXPECT_EQ(0, s->records[0].angle);
    // Turning a set never brings a revoked feature back.
    EXPECT_LT(s->records[1].angle, 0);
}

TEST(MatchTransforms, CarryBackInvertsTheAlignment) {
    // A feature turned by r and shifted by the matcher returns to where it
    // was through ep_to_vp, to within a pixel, at every rotation.
    for (int r : {0, 3, 8, 30, 90, 352}) {
        Set s(g3_alloc_features(1));
        s->count = 1;
        s->width = 120;
        s->height = 60;
        s->records[0].x = 70;
        s->records[0].y = 22;
        Detail d;
        d.d.rotation = static_cast<int16_t>(r);
        d.d.offset_x = 4;
        d.d.offset_y = -3;
        g3_rotate_and_shift_feature(s.get(), &d.d, 1);
        int px = 0, py = 0;
        ep_to_vp(s->records[0].x, s->records[0].y, &px, &py, 4, -3, r, 120, 60);
        EXPECT_NEAR(70, px, 1) << r;
        EXPECT_NEAR(22, py, 1) << r;
    }
}

TEST(MatchTransforms, TemplateMergeRotation) {
    Set s(g3_alloc_features(2));
    s->count = 2;
    s->records[1].angle = -1;
    s->width = 100;
    s->height = 50;
    s->records[0].x = 60;
    s->records[0].y = 25;
    s->records[0].angle = 10;
    g3_rotate_feature(s.get(), 90);  // x' = cx + (y - cy), y' = cy - (x - cx)
    EXPECT_EQ(50, s->records[0].x);
    EXPECT_EQ(15, s->records[0].y);
    EXPECT_EQ(280, s->records[0].angle);
    EXPECT_LT(s->records[1].angle, 0);
}

TEST(MatchRelationalFilter, KeepsMutuallyConsistentPairs) {
    // Four consistent pairs (B = A shifted) and one whose B lies elsewhere.
    Set a = gridSet(5, 3, 200, 200, 40, 40, 20, 3);
    Set b = clone(a.get());
    for (int i = 0; i < 5; ++i) {
        b->records[i].x += 7;
        b->records[i].y -= 4;
    }
    b->records[4].x += 35;
    b->records[4].y += 50;
    Detail d;
    g3_alloc_match_detail(&d.d, 5);
    for (int i = 0; i < 5; ++i) {
        d.d.pairs_a[i] = &a->records[i];
        d.d.pairs_b[i] = &b->records[i];
    }
    d.d.pair_count = 5;
    keypoint_relational_filtering(&d.d);
    ASSERT_EQ(4, d.d.pair_count);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(&a->records[i], d.d.pairs_a[i]);
    }

    // Two consistent pairs give each other one vote only: both go.
    d.d.pair_count = 2;
    for (int i = 0; i < 2; ++i) {
        d.d.pairs_a[i] = &a->records[i];
        d.d.pairs_b[i] = &b->records[i];
    }
    keypoint_relational_filtering(&d.d);
    EXPECT_EQ(0, d.d.pair_count);
}

TEST(MatchSearches, NearestAndTies) {
    Set s(g3_alloc_features(4));
    s->count = 4;
    const int rows[4][4] = {{10, 10, 0, 40}, {12, 10, 0, 41}, {8, 10, 0, 41}, {11, 10, 1, 40}};
    for (int i = 0; i < 4; ++i) {
        s->records[i].x = rows[i][0];
        s->records[i].y = rows[i][1];
        s->records[i].kind = static_cast<uint8_t>(rows[i][2]);
        s->records[i].angle = static_cast<int16_t>(rows[i][3]);
    }
    g3_feature f{};
    f.x = 10;
    f.y = 10;
    f.angle = 40;
    int d2 = -1;
    EXPECT_EQ(&s->records[0], feat_is_near_new(s.get(), &f, 9, &d2));
    EXPECT_EQ(0, d2);
    // Equal distance and equal angle difference: the later feature wins.
    f.x = 10;
    s->records[0].angle = -1;
    EXPECT_EQ(&s->records[2], feat_is_near_new(s.get(), &f, 9, &d2));
    EXPECT_EQ(4, d2);
    // Other kinds count only for the any-kind search.
    EXPECT_EQ(&s->records[3], feat_is_near_any_kind(s.get(), &f, 9, &d2));
    EXPECT_EQ(1, d2);
    g3_feature far{};
    far.x = 100;
    EXPECT_EQ(nullptr, feat_is_near_new(s.get(), &far, 9, &d2));
    EXPECT_EQ(9, d2);

    int x0, y0, x1, y1;
    EXPECT_EQ(1, find_feat_near_bound(s.get(), &x0, &y0, &x1, &y1));
    EXPECT_EQ(8, x0);
    EXPECT_EQ(12, x1);
    Set empty(g3_alloc_features(0));
    EXPECT_EQ(0, find_feat_near_bound(empty.get(), &x0, &y0, &x1, &y1));

    // Lowest quality among live, unpaired, unmasked features.
    s->records[1].quality = 5;
    s->records[2].quality = 3;
    s->records[3].quality = 4;
    const char mask[4] = {0, 0, 1, 0};
    EXPECT_EQ(&s->records[3], select_low_qty(s.get(), nullptr, mask));
    EXPECT_EQ(&s->records[2], select_low_qty(s.get(), nullptr, nullptr));
}

}  // namespace

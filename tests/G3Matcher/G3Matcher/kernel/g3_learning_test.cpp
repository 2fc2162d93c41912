// Template growth: feature union branches, match counters, bridging, the
// size limit with its trimming passes, and the list operations.
#include <gtest/gtest.h>

#include <vector>

#include "KernelSysLib.h"
#include "match_fixtures.h"

namespace {

using namespace matchfix;

// Pairs target[i] with source[i] for the given indices.
struct Pairing {
    Detail d;
    Pairing(g3_features* target, g3_features* source, const std::vector<int>& idx) {
        g3_alloc_match_detail(&d.d, static_cast<int>(idx.size()) + 1);
        for (int i : idx) {
            d.d.pairs_a[d.d.pair_count] = &target->records[i];
            d.d.pairs_b[d.d.pair_count] = &source->records[i];
            ++d.d.pair_count;
        }
    }
};

TEST(FeatureUnion, FullyPairedSourceOverwritesLowerCounters) {
    const g3_option o = optionFor(19);  // suppression radius 7, margin 26
    Set t = gridSet(4, 201, 200, 200, 40, 40, 20, 4);
    Set s = clone(t.get());
    const int tc[] = {3, 5, 5, 5};
    const int sc[] = {4, 5, 5, 2};
    const int tq[] = {10, 10, 20, 10};
    const int sq[] = {10, 20, 10, 90};
    for (int i = 0; i < 4; ++i) {
        t->records[i].match_counter = static_cast<int8_t>(tc[i]);
        s->records[i].match_counter = static_cast<int8_t>(sc[i]);
        t->records[i].quality = tq[i];
        s->records[i].quality = sq[i];
        s->records[i].x += 1;  // tells the overwritten records apart
    }
    Pairing p(t.get(), s.get(), {0, 1, 2, 3});
    g3_features* target = t.release();
    ASSERT_EQ(0, union_feature(&target, s.get(), &p.d.d, 0, &o));
    t.reset(target);
    EXPECT_EQ(0, s->count);  // nothing appended
    ASSERT_EQ(4, t->count);
    const bool overwritten[] = {true, true, false, false};  // higher counter, equal counter and quality
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(overwritten[i], t->records[i].x == s->records[i].x) << i;
    }
    EXPECT_EQ(4, t->records[0].match_counter);
    EXPECT_EQ(20, t->records[1].quality);
    EXPECT_EQ(20, t->records[2].quality);
    EXPECT_EQ(10, t->records[3].quality);
}

TEST(FeatureUnion, UnpairedFarSourceIsAppendedUpToTheLimit) {
    const g3_option o = optionFor(19);
    Set t = gridSet(5, 211, 200, 200, 20, 20, 10, 5);
    Set s = gridSet(4, 212, 200, 200, 120, 120, 10, 4);
    t->raw_image = static_cast<uint8_t*>(KSCAlloc(200 * 200, 1));
    Detail none;
    g3_features* target = t.release();
    ASSERT_EQ(0, union_feature(&target, s.get(), &none.d, 1, &o));
    t.reset(target);
    EXPECT_EQ(9, t->count);
    EXPECT_EQ(nullptr, t->raw_image);  // the image no longer fits the features
    EXPECT_EQ(s->records[3].x, t->records[8].x);

    // At 4096 features in all the rest is not appended.
    Set big(g3_alloc_features(4094));
    big->count = 4094;
    for (int i = 0; i < 4094; ++i) {
        big->records[i].x = -1000 - i;  // far from everything
        big->records[i].y = -1000;
    }
    Set more = gridSet(4, 213);
    target = big.release();
    ASSERT_EQ(0, union_feature(&target, more.get(), &none.d, 1, &o));
    big.reset(target);
    EXPECT_EQ(4096, big->count);
}

TEST(FeatureUnion, NearDuplicatesAndSuppression) {
    g3_option o = optionFor(19);
    struct Case {
        int replace;
        int bridge;         // secondary merge score
        int nCounter, nQuality;
        int sCounter, sQuality;
        bool overwritten;
        int counterAfter;   // of the target feature when not overwritten
    };
    const Case cases[] = {
        {0, 0, 0, 10, 5, 90, false, 0},     // replace 0: dropped
        {1, 0, 0, 10, 5, 90, true, 5},      // lower non-negative counter: overwritten
        {1, 0, 5, 10, 2, 90, false, 4},     // higher quality: counter falls
        {1, 0, -3, 10, -5, 90, true, -5},   // falls below -3: overwritten
        {1, 0, 5, 90, 2, 10, false, 5},     // nothing happens
        {1, 1, 0, 0, 5, 90, false, 0},      // secondary score and a zero quality: dropped
    };
    for (const Case& c : cases) {
        o.bridge_score = c.bridge;
        Set t = gridSet(1, 221);
        Set s = clone(t.get());
        s->records[0].x += 2;  // near (squared distance 4), not paired
        t->records[0].match_counter = static_cast<int8_t>(c.nCounter);
        t->records[0].quality = c.nQuality;
        s->records[0].match_counter = static_cast<int8_t>(c.sCounter);
        s->records[0].quality = c.sQuality;
        Detail none;
        g3_features* target = t.release();
        ASSERT_EQ(0, union_feature(&target, s.get(), &none.d, c.replace, &o));
        t.reset(target);
        EXPECT_EQ(1, t->count);
        EXPECT_EQ(0, s->count);
        EXPECT_EQ(c.overwritten, t->records[0].x == s->records[0].x) << c.nCounter << " " << c.sCounter;
        EXPECT_EQ(c.counterAfter, t->records[0].match_counter) << c.nCounter << " " << c.sCounter;
    }

    // A confirmed feature revokes weaker ones around it (counter lead > 26).
    o = optionFor(19);
    Set t = gridSet(3, 231);
    t->records[1].x = t->records[0].x + 3;
    t->records[1].y = t->records[0].y;
    t->records[2].x = t->records[0].x + 7;  // outside the radius
    t->records[2].y = t->records[0].y;
    t->records[0].match_counter = 40;
    t->records[1].match_counter = 13;
    t->records[2].match_counter = 0;
    Set s = clone(t.get());
    s->count = 1;
    Pairing p(t.get(), s.get(), {0});
    g3_features* target = t.release();
    ASSERT_EQ(0, union_feature(&target, s.get(), &p.d.d, 1, &o));
    t.reset(target);
    EXPECT_EQ(2, t->count);  // the near, weaker one is gone
    EXPECT_EQ(0, t->records[1].match_counter);
}

TEST(TemplateSize, TrimmingRevokesTheLeastConfirmedNeighbours) {
    g3_option o = optionFor(19);
    Set sub = gridSet(10, 241, 200, 200, 20, 20, 20, 10);
    sub->records[1].x = sub->records[0].x + 2;  // squared distance 4 + dy^2 <= 9
    sub->records[1].y = sub->records[0].y;
    sub->records[0].match_counter = 10;
    sub->records[1].match_counter = -3;
    sub->records[5].angle = -1;
    Enroll e = enrollOf({sub.get()});
    int length = 0;
    ASSERT_EQ(0, g3_compress_enroll_feature(e.get(), nullptr, &length, &o));

    // At or below the limit nothing changes, revoked features included.
    o.max_template_size = length;
    ASSERT_EQ(0, g3_keep_feature_size(e.get(), &o));
    EXPECT_EQ(10, e->features[0]->count);

    // One byte over: the -3 feature next to a confirmed one goes to -4 and
    // is revoked, which is enough; clean-up drops the revoked records.
    o.max_template_size = length - 1;
    ASSERT_EQ(0, g3_keep_feature_size(e.get(), &o));
    ASSERT_EQ(1, e->count);
    EXPECT_EQ(8, e->features[0]->count);
    EXPECT_EQ(10, e->features[0]->records[0].match_counter);
}

TEST(TemplateSize, TrimmingEndsWhenTheLimitCannotBeReached) {
    // A limit below the header alone: every sub-template is thinned to one
    // live feature, the passes stop, and clean-up drops sub-templates under
    // the minimum feature count.
    g3_option o = optionFor(19);
    o.max_template_size = 1;
    Set a = gridSet(30, 251);
    Set b = gridSet(12, 252);
    Enroll e = enrollOf({a.get(), b.get()});
    ASSERT_EQ(0, g3_keep_feature_size(e.get(), &o));
    EXPECT_EQ(0, e->count);
}

TEST(TemplateLearning, CountersGrowEvenWhenNothingIsLearned) {
    const g3_option o = optionFor(19);  // learning score 670
    Set sub = gridSet(8, 261);
    Enroll e = enrollOf({sub.get()});
    Set probe = clone(sub.get());
    List list(g3_alloc_match_detail_list(1));
    int score = 0;
    ASSERT_EQ(0, g3_match_enroll(e.get(), probe.get(), list.get(), &o, &score));
    ASSERT_EQ(8 * 129, score);
    list->details[0]->final_score = 669;
    EXPECT_EQ(G3_LEARNING_NOTHING, g3_learning(e.get(), list.get(), &o));
    EXPECT_EQ(1, e->features[0]->records[0].match_counter);
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_learning(e.get(), nullptr, &o));
    Enroll empty(g3_alloc_enroll_feature(4));
    EXPECT_EQ(G3_LEARNING_NOTHING, g3_learning(empty.get(), list.get(), &o));
}

TEST(TemplateLearning, LearnsTheProbeAndBridgesAtTheMergeScore) {
    // Two sub-templates that share 8 features; the probe holds those.
    g3_option o = optionFor(19);
    Set all = gridSet(30, 271, 200, 200, 20, 20, 15, 10);
    Set left(g3_clone_features(all.get()));
    left->count = 20;                         // features 0..19
    Set right(g3_alloc_features(18));         // features 12..29
    right->count = 18;
    right->width = 200;
    right->height = 200;
    right->descriptor_type = 3;
    for (int i = 0; i < 18; ++i) {
        right->records[i] = all->records[12 + i];
    }
    // The score at which the two merge, found with a throw-away match.
    Set l2 = clone(left.get());
    Set r2 = clone(right.get());
    int bridge = 0;
    ASSERT_EQ(0, g3_match(l2.get(), r2.get(), &o, nullptr, &bridge));
    ASSERT_GT(bridge, 0);

    for (int delta : {0, 1}) {
        o.fusion_score = bridge + delta;
        Enroll e = enrollOf({left.get(), right.get()});
        Set probe(g3_alloc_features(8));
        probe->count = 8;
        probe->width = 200;
        probe->height = 200;
        probe->descriptor_type = 3;
        for (int i = 0; i < 8; ++i) {
            probe->records[i] = all->records[12 + i];
        }
        List list(g3_alloc_match_detail_list(2));
        int score = 0;
        ASSERT_EQ(0, g3_match_enroll(e.get(), probe.get(), list.get(), &o, &score));
        ASSERT_NE(nullptr, list->details[0]);
        ASSERT_NE(nullptr, list->details[1]);
        ASSERT_EQ(0, g3_learning(e.get(), list.get(), &o));
        if (delta == 0) {
            // Equal to the merge score: merged into one sub-template holding
            // all 30 features once, the shared ones confirmed by both.
            ASSERT_EQ(1, e->count);
            EXPECT_EQ(30, e->features[0]->count);
        } else {
            ASSERT_EQ(2, e->count);
            EXPECT_EQ(20, e->features[0]->count);
            EXPECT_EQ(18, e->features[1]->count);
        }
    }
}

TEST(TemplateLearning, BridgeThresholdAndOverlap) {
    g3_option o = optionFor(19);
    Set a = gridSet(20, 281, 200, 200, 0, 0, 8, 5);   // 5 x 4 cells
    Set b = clone(a.get());
    EXPECT_EQ(100, counting_merge_percentage(a.get(), b.get(), &o));
    Set c = gridSet(20, 282, 200, 200, 100, 100, 8, 5);
    EXPECT_EQ(0, counting_merge_percentage(a.get(), c.get(), &o));
    Set empty(g3_alloc_features(0));
    EXPECT_EQ(0, counting_merge_percentage(a.get(), empty.get(), &o));

    EXPECT_EQ(240, get_group_bridge_threshold(a.get(), c.get(), 0, &o));  // M >= M2
    o.bridge_score = 900;
    EXPECT_EQ(240, get_group_bridge_threshold(a.get(), c.get(), 0, &o));  // little overlap
    EXPECT_EQ(900, get_group_bridge_threshold(a.get(), b.get(), 0, &o));  // much overlap
    o.bridge_feature_limit = 10;
    EXPECT_EQ(900, get_group_bridge_threshold(a.get(), c.get(), 0, &o));  // large first set
}

TEST(TemplateLists, AppendReviseAndCount) {
    g3_option o = optionFor(19);
    g3_enroll_feature* e = nullptr;
    Set s = gridSet(6, 291);
    s->records[2].quality = G3_LOCKED_QUALITY;
    ASSERT_EQ(0, g3_append_feature(&e, s.get()));
    Enroll owned(e);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, e->count);
    EXPECT_EQ(0, g3_count_enroll_feat(e, &o));
    o.saturated_quality_mode = 1;
    EXPECT_EQ(1, g3_count_enroll_feat(e, &o));
    for (int i = 1; i < 70; ++i) {
        ASSERT_EQ(0, g3_append_feature(&e, s.get()));
    }
    EXPECT_EQ(64, e->count);
    g3_revise_response(s.get(), &o);
    EXPECT_EQ(G3_LOCKED_QUALITY - 1, s->records[2].quality);

    s->raw_image = static_cast<uint8_t*>(KSCAlloc(200 * 200, 1));
    g3_enroll_feature* e2 = nullptr;
    ASSERT_EQ(0, g3_append_feature_plus(&e2, s.get()));
    Enroll owned2(e2);
    EXPECT_NE(nullptr, e2->features[0]->raw_image);
}

}  // namespace

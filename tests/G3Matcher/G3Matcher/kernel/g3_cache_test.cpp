/*
 * Tests the probe cache. g3_cache_add puts each probe in front and, at the limit given as its
 * second argument, drops the oldest entry. A probe that matches entries is merged with them
 * instead. g3_cache_learning folds the first matching entry into an enrolled template and removes
 * it from the cache. Fingers A to D come from different seeds, so only windows of the same finger
 * can match.
 */
#include "g3_cache.h"

#include <gtest/gtest.h>

#include "enroll_fixtures.h"

namespace {

using namespace enrollfix;

// Whether two sets start with the same feature (same place and descriptor).
bool sameFirst(const g3_features* a, const g3_features* b) {
    // Only the descriptor area of record 0 is compared. An empty set never counts as the same.
    return a->count > 0 && b->count > 0 &&
           std::memcmp(a->records[0].descriptor, b->records[0].descriptor, G3_DESCRIPTOR_AREA) == 0;
}

struct CacheTest : ::testing::Test {
    g3_option opt = enrolOption(19);
    Set fingerA = finger(11);
    Set fingerB = finger(22);
    Set fingerC = finger(33);
    Set fingerD = finger(44);
    // Allocated with room for G3_CACHE_ENTRIES sets; each test adds probes under its own limit.
    Enroll cache{g3_alloc_enroll_feature(G3_CACHE_ENTRIES)};
};

TEST_F(CacheTest, FirstProbeBecomesTheOnlyEntry) {
    Set probe = touch(fingerA.get(), 40, 40, 120, 120);
    EXPECT_EQ(g3_cache_add(cache.get(), 5, probe.get(), &opt), 0);
    ASSERT_EQ(cache->count, 1);
    EXPECT_EQ(cache->features[0]->count, probe->count);
    // A null cache, probe or option each gives -1002.
    EXPECT_EQ(g3_cache_add(nullptr, 5, probe.get(), &opt), -1002);
    EXPECT_EQ(g3_cache_add(cache.get(), 5, nullptr, &opt), -1002);
    EXPECT_EQ(g3_cache_add(cache.get(), 5, probe.get(), nullptr), -1002);
}

TEST_F(CacheTest, UnmatchedProbeIntoAFullCacheDropsTheOldest) {
    Set a = touch(fingerA.get(), 40, 40, 120, 120);
    Set b = touch(fingerB.get(), 40, 40, 120, 120);
    Set c = touch(fingerC.get(), 40, 40, 120, 120);
    Set d = touch(fingerD.get(), 40, 40, 120, 120);
    // With a limit of 3, each add pushes older entries back, so c (added last) sits at index 0 and
    // a at index 2.
    for (const Set* s : {&a, &b, &c}) ASSERT_EQ(g3_cache_add(cache.get(), 3, s->get(), &opt), 0);
    ASSERT_EQ(cache->count, 3);
    EXPECT_TRUE(sameFirst(cache->features[0], c.get()));
    EXPECT_TRUE(sameFirst(cache->features[2], a.get()));
    // The unmatched fourth probe d takes the front; a, the oldest, is dropped, and c and b shift
    // back.
    ASSERT_EQ(g3_cache_add(cache.get(), 3, d.get(), &opt), 0);
    ASSERT_EQ(cache->count, 3);
    EXPECT_TRUE(sameFirst(cache->features[0], d.get()));
    EXPECT_TRUE(sameFirst(cache->features[1], c.get()));
    EXPECT_TRUE(sameFirst(cache->features[2], b.get()));
}

TEST_F(CacheTest, ProbeMatchingTwoEntriesMergesThemAndMovesTheResultToTheFront) {
    // Entries (newest first): D, A-left, C, A-right. The probe covers both
    // A windows, which do not overlap: they match only once the probe joins them.
    Set right = touch(fingerA.get(), 200, 40, 120, 120);
    Set c = touch(fingerC.get(), 40, 40, 120, 120);
    Set left = touch(fingerA.get(), 40, 40, 120, 120);
    Set d = touch(fingerD.get(), 40, 40, 120, 120);
    for (const Set* s : {&right, &c, &left, &d}) ASSERT_EQ(g3_cache_add(cache.get(), 8, s->get(), &opt), 0);
    ASSERT_EQ(cache->count, 4);
    // The probe spans x 120..240. It overlaps the left window (40..160) on 120..160 and the right
    // window (200..320) on 200..240.
    Set probe = touch(fingerA.get(), 120, 40, 120, 120);
    EXPECT_EQ(g3_cache_add(cache.get(), 8, probe.get(), &opt), 0);
    ASSERT_EQ(cache->count, 3) << "one A entry folded into the other";
    EXPECT_GT(cache->features[0]->count, left->count) << "merged A entry in front";
    EXPECT_TRUE(sameFirst(cache->features[1], d.get()));
    EXPECT_TRUE(sameFirst(cache->features[2], c.get()));
}

// A merge grows the best entry's counters by one step within 127 and the
// folded entry's by four, saturating from 123.
TEST(CacheCounters, MergeStepsWithinTheirLimits) {
    struct Case {
        int8_t before, best, folded;
    };
    const Case cases[] = {
        {-128, -127, -124}, {-1, 0, 3}, {0, 1, 4}, {118, 119, 122}, {119, 120, 127}, {121, 122, 127},
        {122, 123, 127},    {123, 124, 127}, {125, 126, 127}, {126, 127, 127}, {127, 127, 127},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g3_cache_grow_best_counter(c.before), c.best) << int(c.before);
        EXPECT_EQ(g3_cache_grow_folded_counter(c.before), c.folded) << int(c.before);
    }
}

TEST_F(CacheTest, LearningTakesTheFirstMatchingEntryOnly) {
    Set enrolled = touch(fingerA.get(), 40, 40, 120, 120);
    Enroll tpl = enrollOf({enrolled.get()});
    const int before = liveFeatures(tpl.get());
    EXPECT_EQ(g3_cache_learning(tpl.get(), cache.get(), &opt), G3_LEARNING_NOTHING) << "empty cache";

    // The window at (70, 60) overlaps the enrolled window at (40, 40) on 90 x 100 pixels.
    Set match = touch(fingerA.get(), 70, 60, 120, 120);
    Set other = touch(fingerB.get(), 40, 40, 120, 120);
    ASSERT_EQ(g3_cache_add(cache.get(), 8, match.get(), &opt), 0);
    ASSERT_EQ(g3_cache_add(cache.get(), 8, other.get(), &opt), 0);
    ASSERT_EQ(cache->count, 2);
    ASSERT_TRUE(sameFirst(cache->features[1], match.get()));
    // The matching entry is the older one, at index 1, yet learning still takes it, removes it and
    // sets the template flag to 1.
    EXPECT_EQ(g3_cache_learning(tpl.get(), cache.get(), &opt), 0);
    ASSERT_EQ(cache->count, 1);
    EXPECT_TRUE(sameFirst(cache->features[0], other.get()));
    EXPECT_EQ(tpl->flag, 1);
    EXPECT_GT(liveFeatures(tpl.get()), before);
    // The stranger stays cached and is not learned.
    EXPECT_EQ(g3_cache_learning(tpl.get(), cache.get(), &opt), G3_LEARNING_NOTHING);
    EXPECT_EQ(cache->count, 1);
    EXPECT_EQ(tpl->flag, 1);
    // Starting from 255, a further successful learning leaves the flag unchanged.
    tpl->flag = 255;
    ASSERT_EQ(g3_cache_add(cache.get(), 8, match.get(), &opt), 0);
    EXPECT_EQ(g3_cache_learning(tpl.get(), cache.get(), &opt), 0);
    EXPECT_EQ(tpl->flag, 255) << "the generation stops at 255";
}

}  // namespace

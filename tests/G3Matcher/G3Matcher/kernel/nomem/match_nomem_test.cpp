// Every allocation of a template match and of learning is made to fail in
// turn: the match reports no memory or works with what it has, the score is
// 0 on failure, and nothing leaks (LeakSanitizer checks at exit).
#include <gtest/gtest.h>

#include <cstddef>

#include "KernelSysLib.h"
#include "match_fixtures.h"
#include "nomem_runner.h"


namespace {

using namespace matchfix;
using nomem_extract::allocations;
using nomem_extract::eachAllocationFailing;
using nomem_extract::failAt;

TEST(MatchNoMemory, TemplateMatchReportsOrDegrades) {
    for (uint32_t type : {19u, 29u}) {
        SCOPED_TRACE(type);
        g3_option o = optionFor(type);
        o.keep_ambiguous_pairs = 1;
        Set a = gridSet(30, 301, 218, 218);
        Set b = gridSet(30, 302, 218, 218);
        Enroll e = enrollOf({a.get(), b.get()});
        int failures = 0;
        const int tried = eachAllocationFailing([&] {
            const int armed = failAt();
            failAt() = 0;
            Set probe = turned(a.get(), 5, 2, 1);
            probe->raw_image = static_cast<uint8_t*>(KSCAlloc(218 * 218, 1));
            List list(g3_alloc_match_detail_list(2));
            failAt() = armed;
            allocations() = 0;
            int score = -1;
            testing::internal::CaptureStdout();  // the matcher traces the failure
            const int rc = g3_match_enroll(e.get(), probe.get(), list.get(), &o, &score);
            failAt() = 0;
            testing::internal::GetCapturedStdout();
            if (rc == G3_ERR_NO_MEMORY) {
                EXPECT_EQ(0, score);
                ++failures;
            } else {
                EXPECT_EQ(0, rc);
                EXPECT_GE(score, 0);
            }
        });
        EXPECT_GT(tried, 5);
        EXPECT_GT(failures, 0);
    }
}

// Positions and angles, feature by feature.
bool samePlaces(const g3_features* a, const g3_features* b) {
    if (a->count != b->count) {
        return false;
    }
    for (int i = 0; i < a->count; ++i) {
        const g3_feature& x = a->records[i];
        const g3_feature& y = b->records[i];
        if (x.x != y.x || x.y != y.y || x.angle != y.angle) {
            return false;
        }
    }
    return true;
}

// Every allocation of a feature match (its lists, the rotation vote, the
// offset filters, the rotation hypotheses and the relational filter) is
// made to fail in turn: each is reported with score 0 and B where it was,
// never answered with an alignment that lacked it.
TEST(MatchNoMemory, AFeatureMatchReportsEveryFailure) {
    struct Case {
        uint32_t type;
        int degrees, sx, sy;
    } cases[] = {{19, 30, 6, -4}, {29, 345, -5, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const g3_option o = optionFor(c.type);
        const Set a = gridSet(40, 401);
        const Set b = turned(a.get(), c.degrees, c.sx, c.sy);
        Set aligned = clone(b.get());
        Detail clean;
        int whole = 0;
        ASSERT_EQ(0, g3_match(a.get(), aligned.get(), &o, &clean.d, &whole));
        ASSERT_GE(clean.d.pair_count, 36) << "the alignment has work to do";
        const int tried = eachAllocationFailing([&] {
            const int armed = failAt();
            failAt() = 0;
            Set moved = clone(b.get());
            failAt() = armed;
            allocations() = 0;
            Detail d;
            int score = -1;
            const int rc = g3_match(a.get(), moved.get(), &o, &d.d, &score);
            const bool hit = allocations() >= armed;
            failAt() = 0;
            if (hit) {
                EXPECT_EQ(G3_ERR_NO_MEMORY, rc) << "allocation " << armed << " score " << score;
                EXPECT_EQ(0, score) << "allocation " << armed;
                EXPECT_TRUE(samePlaces(b.get(), moved.get())) << "allocation " << armed;
            } else {
                EXPECT_EQ(0, rc);
                EXPECT_EQ(whole, score);
                EXPECT_TRUE(samePlaces(aligned.get(), moved.get()));
            }
        });
        EXPECT_GT(tried, 5);
    }
}

// Learning that reports success learned all it does with memory to spare
// (the bridge between sub-templates included); nothing leaks.
TEST(MatchNoMemory, LearningLeaksNothing) {
    const g3_option o = optionFor(19);
    Set all = gridSet(30, 311);
    Set left(g3_clone_features(all.get()));
    left->count = 20;
    auto learn = [&](Enroll& e, bool armedLearning) {
        const int armed = failAt();
        failAt() = 0;
        e = enrollOf({left.get(), all.get()});
        Set probe = clone(all.get());
        List list(g3_alloc_match_detail_list(2));
        int score = 0;
        g3_match_enroll(e.get(), probe.get(), list.get(), &o, &score);
        failAt() = armedLearning ? armed : 0;
        allocations() = 0;
        const int rc = g3_learning(e.get(), list.get(), &o);
        failAt() = 0;
        return rc;
    };
    Enroll clean;
    ASSERT_EQ(0, learn(clean, false));
    int failures = 0;
    const int tried = eachAllocationFailing([&] {
        const int armed = failAt();
        Enroll e;
        const int rc = learn(e, true);
        EXPECT_TRUE(rc == 0 || rc == G3_ERR_NO_MEMORY) << rc;
        EXPECT_GE(e->count, 1);
        if (rc == 0) {
            ASSERT_EQ(clean->count, e->count) << "allocation " << armed;
            for (int i = 0; i < e->count; ++i) {
                EXPECT_TRUE(samePlaces(clean->features[i], e->features[i])) << "allocation " << armed;
            }
        } else {
            ++failures;
        }
    });
    EXPECT_GT(tried, 0);
    EXPECT_GT(failures, 0);
}

}  // namespace

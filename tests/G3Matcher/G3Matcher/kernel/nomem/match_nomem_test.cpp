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

TEST(MatchNoMemory, LearningLeaksNothing) {
    const g3_option o = optionFor(19);
    Set all = gridSet(30, 311);
    Set left(g3_clone_features(all.get()));
    left->count = 20;
    const int tried = eachAllocationFailing([&] {
        const int armed = failAt();
        failAt() = 0;
        Enroll e = enrollOf({left.get(), all.get()});
        Set probe = clone(all.get());
        List list(g3_alloc_match_detail_list(2));
        int score = 0;
        g3_match_enroll(e.get(), probe.get(), list.get(), &o, &score);
        failAt() = armed;
        allocations() = 0;
        const int rc = g3_learning(e.get(), list.get(), &o);
        failAt() = 0;
        EXPECT_TRUE(rc == 0 || rc == G3_ERR_NO_MEMORY) << rc;
        EXPECT_GE(e->count, 1);
    });
    EXPECT_GT(tried, 0);
}

}  // namespace

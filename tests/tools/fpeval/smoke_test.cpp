// A short run of the accuracy protocol on two fingers of DB1_B, as the tool
// runs it: a genuine probe must reach the match threshold and no impostor
// probe may.
#include "evaluation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "plat_log_linux.h"

namespace fpeval {
namespace {

TEST(FpevalSmoke, TwoFingersOfDb1) {
    const uint32_t level = g_log_level;
    g_log_level = 7;  // the algorithm's trace lines would drown the test's output
    Config c;
    c.db = 1;
    c.type = 19;
    c.fingers = 2;
    c.crops = 2;
    c.withLearning = false;
    const RunResult r = runProtocol(c);
    g_log_level = level;
    if (r.status == RunStatus::NoData) {
        GTEST_SKIP() << r.message;
    }
    if (r.status == RunStatus::NotReady) {
        GTEST_SKIP() << "the algorithm's enrolment and verification entries still answer NOT_READY ("
                     << r.message << ")";
    }
    ASSERT_EQ(r.status, RunStatus::Ok) << r.message;
    EXPECT_EQ(r.threshold, 620);
    EXPECT_EQ(r.failedToEnrol, 0);
    EXPECT_EQ(r.failedToAcquire, 0);
    ASSERT_EQ(r.modes.size(), 1u);
    const ModeResult& m = r.modes[0];
    EXPECT_EQ(m.errors, 0);
    ASSERT_EQ(m.genuine.size(), 20u);   // 2 fingers x impressions 4-8 x 2 probes
    ASSERT_EQ(m.impostor.size(), 20u);  // each template against the other finger's 10 probes
    const auto byScore = [](const Comparison& a, const Comparison& b) { return a.score < b.score; };
    const Comparison& bestGenuine = *std::max_element(m.genuine.begin(), m.genuine.end(), byScore);
    const Comparison& bestImpostor = *std::max_element(m.impostor.begin(), m.impostor.end(), byScore);
    EXPECT_GE(bestGenuine.score, r.threshold);
    EXPECT_EQ(bestGenuine.code, 0);
    EXPECT_LT(bestImpostor.score, r.threshold);
    EXPECT_NE(bestImpostor.code, 0);
}

}  // namespace
}  // namespace fpeval

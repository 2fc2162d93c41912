// Error rates on small score lists worked out by hand.
#include "metrics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fpeval {
namespace {

struct EerCase {
    const char* name;
    std::vector<int> genuine;
    std::vector<int> impostor;
    double eer;
};

TEST(Metrics, EqualErrorRateOnHandWorkedLists) {
    const EerCase cases[] = {
        // Crossing exactly at a threshold: t = 5 gives FAR 1/4 (6) and FRR 1/4 (3).
        {"exact", {3, 5, 7, 9}, {1, 2, 4, 6}, 0.25},
        // t = 15: FAR 1/2, FRR 1/3; t = 20: FAR 0, FRR 1/3. FRR - FAR goes
        // -1/6 -> +1/3: a third of the way, FAR = 1/2 - 1/6 = 1/3.
        {"interpolated", {10, 20, 30}, {5, 15}, 1.0 / 3},
        // t = 12: FAR 3/5, FRR 1/10; t = 13: FAR 1/5, FRR 3/10. d: -1/2 -> +1/10,
        // five sixths of the way: FAR = 3/5 - 5/6 * 2/5 = 4/15.
        {"unequal steps", {11, 12, 12, 13, 13, 13, 13, 13, 13, 13}, {1, 2, 12, 12, 13}, 4.0 / 15},
        // Separated lists: the threshold 2 accepts every genuine and no impostor.
        {"separated", {2, 3}, {0, 1}, 0.0},
        // Reversed lists: every threshold errs on one side or the other; at
        // t = 2 both rates are 1.
        {"reversed", {0, 1}, {2, 3}, 1.0},
        // One tie: t = 5 accepts both (FAR 1, FRR 0), t = 6 neither (FAR 0, FRR 1).
        {"tie", {5}, {5}, 0.5},
    };
    for (const EerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto eer = equalErrorRate(c.genuine, c.impostor);
        ASSERT_TRUE(eer.has_value());
        EXPECT_NEAR(*eer, c.eer, 1e-12);
    }
}

TEST(Metrics, EqualErrorRateDoesNotDependOnOrder) {
    EXPECT_EQ(equalErrorRate({30, 10, 20}, {15, 5}), equalErrorRate({10, 20, 30}, {5, 15}));
}

TEST(Metrics, EmptyListsHaveNoRates) {
    EXPECT_FALSE(equalErrorRate({}, {1, 2}).has_value());
    EXPECT_FALSE(equalErrorRate({1, 2}, {}).has_value());
    EXPECT_FALSE(frrAtFar({}, {1}, 1e-3).has_value());
    EXPECT_FALSE(frrAtFar({1}, {}, 1e-3).has_value());
    EXPECT_TRUE(rateCurve({}, {}).empty());
    const RatePoint p = ratesAt({}, {}, 10);
    EXPECT_EQ(p.far, 0);
    EXPECT_EQ(p.frr, 0);
}

TEST(Metrics, RatesAcceptAScoreEqualToTheThreshold) {
    const RatePoint p = ratesAt({600, 620, 700}, {100, 619, 620, 900}, 620);
    EXPECT_DOUBLE_EQ(p.frr, 1.0 / 3);  // only 600 is rejected
    EXPECT_DOUBLE_EQ(p.far, 2.0 / 4);  // 620 and 900 are accepted
}

TEST(Metrics, CurveRunsFromAcceptAllToAcceptNone) {
    const std::vector<RatePoint> curve = rateCurve({3, 5, 5}, {1, 5});
    ASSERT_EQ(curve.size(), 4u);  // thresholds 1, 3, 5 and 6
    EXPECT_EQ(curve.front().threshold, 1);
    EXPECT_DOUBLE_EQ(curve.front().far, 1.0);
    EXPECT_DOUBLE_EQ(curve.front().frr, 0.0);
    EXPECT_EQ(curve[2].threshold, 5);
    EXPECT_DOUBLE_EQ(curve[2].far, 0.5);
    EXPECT_DOUBLE_EQ(curve[2].frr, 1.0 / 3);
    EXPECT_EQ(curve.back().threshold, 6);
    EXPECT_DOUBLE_EQ(curve.back().far, 0.0);
    EXPECT_DOUBLE_EQ(curve.back().frr, 1.0);
}

TEST(Metrics, FrrAtFarTakesTheLowestThresholdThatMeetsTheTarget) {
    // 1000 impostor scores 0..999: FAR 1e-3 is met at 999 (one accepted).
    std::vector<int> impostor;
    for (int s = 0; s < 1000; ++s) {
        impostor.push_back(s);
    }
    const auto p = frrAtFar({500, 998, 999, 1500}, impostor, 1e-3);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->threshold, 999);
    EXPECT_DOUBLE_EQ(p->far, 1e-3);
    EXPECT_DOUBLE_EQ(p->frr, 0.5);  // 500 and 998 rejected

    // Two impostors tied at the top: 2e-3 at 999 is too many, so the next
    // threshold (1000, above every impostor) is taken.
    impostor[998] = 999;
    const auto tied = frrAtFar({500, 998, 999, 1500}, impostor, 1e-3);
    ASSERT_TRUE(tied.has_value());
    EXPECT_EQ(tied->threshold, 1500);
    EXPECT_DOUBLE_EQ(tied->far, 0.0);
    EXPECT_DOUBLE_EQ(tied->frr, 0.75);
}

TEST(Metrics, NormalDeviateMatchesTables) {
    // Standard normal quantiles from printed tables.
    EXPECT_NEAR(normalDeviate(0.5), 0.0, 1e-12);
    EXPECT_NEAR(normalDeviate(0.975), 1.959963985, 1e-8);
    EXPECT_NEAR(normalDeviate(0.001), -3.090232306, 1e-8);
    EXPECT_NEAR(normalDeviate(1e-4), -3.719016485, 1e-8);
    EXPECT_THROW(normalDeviate(0.0), std::domain_error);
    EXPECT_THROW(normalDeviate(1.0), std::domain_error);
}

}  // namespace
}  // namespace fpeval

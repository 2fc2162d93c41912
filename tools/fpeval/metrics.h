#pragma once
// Error rates of a verifier from its score lists. A comparison is accepted
// when its score reaches the threshold (score >= t), as the matcher decides.
#include <optional>
#include <vector>

namespace fpeval {

struct RatePoint {
    int threshold = 0;
    double far = 0;  // share of impostor scores >= threshold
    double frr = 0;  // share of genuine scores < threshold
};

// Rates at one threshold; an empty list gives a rate of 0.
RatePoint ratesAt(const std::vector<int>& genuine, const std::vector<int>& impostor, int threshold);

// The rates at every threshold where one of them changes: each distinct
// score, and one above the highest (nothing accepted). FAR falls and FRR
// rises along the list. Empty when either list is empty.
std::vector<RatePoint> rateCurve(const std::vector<int>& genuine, const std::vector<int>& impostor);

// Equal error rate: where FRR - FAR changes sign along the curve, read
// between the two neighbouring thresholds by linear interpolation of both
// rates (where they meet, FAR = FRR); exactly the rate at a threshold where
// they are equal. Empty when either list is empty.
std::optional<double> equalErrorRate(const std::vector<int>& genuine, const std::vector<int>& impostor);

// FRR at the lowest threshold whose FAR is at most `far` (ties can force a
// higher threshold and a lower FAR than asked). Empty when either list is
// empty.
std::optional<RatePoint> frrAtFar(const std::vector<int>& genuine, const std::vector<int>& impostor, double far);

// Inverse of the standard normal distribution function (the axes of a DET
// plot), for 0 < p < 1.
double normalDeviate(double p);

}  // namespace fpeval

/*
 * Computes verifier error rates from integer score lists, plus the inverse normal distribution
 * used for DET axes. ratesAt counts both lists directly at one threshold. rateCurve sorts copies
 * of both lists and uses binary search to get the rates at every distinct score and one past the
 * highest. equalErrorRate and frrAtFar each build that curve and scan it from the lowest
 * threshold, relying on FAR never rising and FRR never falling along it.
 */
#include "metrics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fpeval {

RatePoint ratesAt(const std::vector<int>& genuine, const std::vector<int>& impostor, int threshold) {
    RatePoint p;
    p.threshold = threshold;
    // An empty list skips the division and leaves the rate at its default of 0.
    if (!impostor.empty()) {
        const auto accepted = std::count_if(impostor.begin(), impostor.end(), [&](int s) { return s >= threshold; });
        p.far = static_cast<double>(accepted) / impostor.size();
    }
    if (!genuine.empty()) {
        const auto rejected = std::count_if(genuine.begin(), genuine.end(), [&](int s) { return s < threshold; });
        p.frr = static_cast<double>(rejected) / genuine.size();
    }
    return p;
}

std::vector<RatePoint> rateCurve(const std::vector<int>& genuine, const std::vector<int>& impostor) {
    std::vector<RatePoint> curve;
    if (genuine.empty() || impostor.empty()) {
        return curve;
    }
    std::vector<int> g(genuine);
    std::vector<int> i(impostor);
    std::sort(g.begin(), g.end());
    std::sort(i.begin(), i.end());
    std::vector<int> thresholds(g);
    thresholds.insert(thresholds.end(), i.begin(), i.end());
    std::sort(thresholds.begin(), thresholds.end());
    // The thresholds are the distinct scores of both lists. For example, genuine {5, 7} and
    // impostor {3, 5} give 3, 5 and 7, and the next line adds 8, above every score, where FAR is 0
    // and FRR is 1.
    thresholds.erase(std::unique(thresholds.begin(), thresholds.end()), thresholds.end());
    thresholds.push_back(thresholds.back() + 1);
    curve.reserve(thresholds.size());
    for (int t : thresholds) {
        // Sorted lists: the counts below t are one binary search each.
        const auto genuineBelow = std::lower_bound(g.begin(), g.end(), t) - g.begin();
        const auto impostorBelow = std::lower_bound(i.begin(), i.end(), t) - i.begin();
        RatePoint p;
        p.threshold = t;
        p.frr = static_cast<double>(genuineBelow) / g.size();
        // FAR counts the impostor scores at or above t, which is all of them minus those below t.
        // In the example, t = 5 gives FAR 1/2 and FRR 0, and t = 7 gives FAR 0 and FRR 1/2.
        p.far = static_cast<double>(static_cast<long>(i.size()) - impostorBelow) / i.size();
        curve.push_back(p);
    }
    return curve;
}

std::optional<double> equalErrorRate(const std::vector<int>& genuine, const std::vector<int>& impostor) {
    const std::vector<RatePoint> curve = rateCurve(genuine, impostor);
    if (curve.empty()) {
        return std::nullopt;
    }
    // The curve starts with FRR 0 and ends with FAR 0, so FRR - FAR goes from
    // <= 0 to >= 0.
    for (size_t k = 0; k < curve.size(); ++k) {
        const double d = curve[k].frr - curve[k].far;
        if (d < 0) {
            continue;
        }
        // At k == 0 the first point already has FRR >= FAR, and since its FRR is 0, its FAR is 0
        // too.
        if (d == 0 || k == 0) {
            return curve[k].far;
        }
        const RatePoint& a = curve[k - 1];
        const RatePoint& b = curve[k];
        const double da = a.frr - a.far;
        // lambda is where the straight line between the two d values crosses zero. In the example
        // d goes from -0.5 at t = 5 to 0.5 at t = 7, so lambda = 0.5 and the result is 0.5 + 0.5 *
        // (0 - 0.5) = 0.25, the same value FRR gives.
        const double lambda = -da / (d - da);
        return a.far + lambda * (b.far - a.far);
    }
    return curve.back().frr;  // not reached: the last point has FAR 0
}

std::optional<RatePoint> frrAtFar(const std::vector<int>& genuine, const std::vector<int>& impostor, double far) {
    const std::vector<RatePoint> curve = rateCurve(genuine, impostor);
    // The first point within the target has the lowest such threshold. Empty lists give an empty
    // curve and so nullopt, and so does a negative target.
    for (const RatePoint& p : curve) {
        if (p.far <= far) {
            return p;
        }
    }
    return std::nullopt;
}

double normalDeviate(double p) {
    if (!(p > 0 && p < 1)) {
        throw std::domain_error("normalDeviate needs 0 < p < 1");
    }
    // P. J. Acklam's rational approximation (relative error below 1.2e-9),
    // refined by one Halley step on the error function.
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                               1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                               6.680131188771972e+01,  -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                               -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                               3.754408661907416e+00};
    const double low = 0.02425;
    double x = 0;
    // Both tails use the formula in q = sqrt(-2 ln p). The upper tail applies it to 1 - p with the
    // sign flipped, by the symmetry of the normal distribution.
    if (p < low) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p <= 1 - low) {
        const double q = p - 0.5;
        const double r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    } else {
        const double q = std::sqrt(-2 * std::log(1 - p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    // e is the error of x measured in probability. Dividing it by the normal density at x gives
    // the Newton step u, and the denominator on the return line turns that into a Halley step.
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double u = e * std::sqrt(2 * 3.14159265358979323846) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

}  // namespace fpeval

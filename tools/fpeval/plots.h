#pragma once
// Pictures of a run a person can open in a browser: SVG text.
#include <string>
#include <vector>

#include "metrics.h"

namespace fpeval {

struct Curve {
    std::string label;
    std::string colour;  // SVG colour
    std::vector<RatePoint> points;
};

// DET plot: FRR against FAR on normal-deviate axes from 0.01% to 50%; rates
// outside that range are drawn on the border.
std::string detSvg(const std::string& title, const std::vector<Curve>& curves);

// Genuine and impostor score histograms over one axis (each normalised to its
// own count), with a line at the threshold.
std::string histogramSvg(const std::string& title, const std::vector<int>& genuine, const std::vector<int>& impostor,
                         int threshold);

}  // namespace fpeval

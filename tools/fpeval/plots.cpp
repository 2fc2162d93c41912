/*
 * Renders evaluation results as standalone SVG documents built up in strings. Shared layout
 * constants fix a 640 by 520 canvas whose plot area is the 550 by 420 box inside the margins.
 * Small helpers in the anonymous namespace format numbers, escape text and emit single elements.
 * detSvg places each curve point by mapping its rates through normalDeviate onto that box.
 * histogramSvg instead bins scores into 50 equal-width bins over the shared score range. Both
 * start from header and must append the closing svg tag themselves.
 */
#include "plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fpeval {

namespace {

constexpr double kWidth = 640;
constexpr double kHeight = 520;
constexpr double kLeft = 70;
constexpr double kRight = 20;
constexpr double kTop = 40;
constexpr double kBottom = 60;
// DET axis limits: rates are clamped into this range before normalDeviate, which also keeps rates
// of exactly 0 or 1 from making it throw.
constexpr double kMinRate = 1e-4;
constexpr double kMaxRate = 0.5;

// Coordinates are written with one decimal, so sub-tenth precision is dropped.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Only the three characters that start markup or entities are replaced; quotes are kept, so the
// result is suitable for element text and not for attribute values.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

// Opens the svg element without closing it and draws the white background and the centred title.
std::string header(const std::string& title) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
           "<text x=\"" + num(kWidth / 2) + "\" y=\"22\" text-anchor=\"middle\" font-size=\"14\">" + escape(title) +
           "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& style) {
    return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\" " +
           style + "/>\n";
}

std::string text(double x, double y, const std::string& s, const std::string& anchor = "middle") {
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\">" + escape(s) +
           "</text>\n";
}

// Rates below 1% get two significant digits, for example 0.0001 gives "0.01%" and 0.001 gives
// "0.1%"; larger rates are rounded to whole percents, so 0.05 gives "5%".
std::string percent(double rate) {
    char buf[32];
    std::snprintf(buf, sizeof buf, rate < 0.01 ? "%.2g%%" : "%.0f%%", rate * 100);
    return buf;
}

}  // namespace

std::string detSvg(const std::string& title, const std::vector<Curve>& curves) {
    const double lo = normalDeviate(kMinRate);
    const double hi = normalDeviate(kMaxRate);
    const double plotW = kWidth - kLeft - kRight;
    const double plotH = kHeight - kTop - kBottom;
    // pos maps a rate to 0 at kMinRate and 1 at kMaxRate on the normal-deviate scale; py subtracts
    // it from the bottom edge because SVG y grows downward.
    auto pos = [&](double rate) { return (normalDeviate(std::clamp(rate, kMinRate, kMaxRate)) - lo) / (hi - lo); };
    auto px = [&](double rate) { return kLeft + pos(rate) * plotW; };
    auto py = [&](double rate) { return kTop + plotH - pos(rate) * plotH; };

    std::string svg = header(title);
    const std::string grid = "stroke=\"#ddd\"";
    // Each tick value draws a vertical and a horizontal grid line with labels on both axes, since
    // both axes share the same scale.
    for (double t : {1e-4, 1e-3, 1e-2, 0.02, 0.05, 0.1, 0.2, 0.4}) {
        svg += line(px(t), kTop, px(t), kTop + plotH, grid);
        svg += line(kLeft, py(t), kLeft + plotW, py(t), grid);
        svg += text(px(t), kTop + plotH + 16, percent(t));
        svg += text(kLeft - 6, py(t) + 4, percent(t), "end");
    }
    svg += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(plotW) + "\" height=\"" +
           num(plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
    // The line where FAR equals FRR: the equal error rate lies on it.
    svg += line(px(kMinRate), py(kMinRate), px(kMaxRate), py(kMaxRate), "stroke=\"#aaa\" stroke-dasharray=\"4 4\"");
    svg += text(kLeft + plotW / 2, kHeight - 16, "false accept rate (FAR)");
    svg += "<text x=\"18\" y=\"" + num(kTop + plotH / 2) + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
           num(kTop + plotH / 2) + ")\">false reject rate (FRR)</text>\n";
    // Legend entries stack at the top right, 18 units apart, one per curve in input order.
    double legendY = kTop + 18;
    for (const Curve& c : curves) {
        std::string points;
        // Each point is placed at x from its FAR and y from its FRR, in the order of c.points.
        for (const RatePoint& p : c.points) {
            points += num(px(p.far)) + "," + num(py(p.frr)) + " ";
        }
        svg += "<polyline fill=\"none\" stroke=\"" + c.colour + "\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
        svg += line(kLeft + plotW - 170, legendY - 4, kLeft + plotW - 150, legendY - 4,
                    "stroke=\"" + c.colour + "\" stroke-width=\"2\"");
        svg += text(kLeft + plotW - 145, legendY, c.label, "start");
        legendY += 18;
    }
    svg += "</svg>\n";
    return svg;
}

std::string histogramSvg(const std::string& title, const std::vector<int>& genuine, const std::vector<int>& impostor,
                         int threshold) {
    std::string svg = header(title);
    const double plotW = kWidth - kLeft - kRight;
    const double plotH = kHeight - kTop - kBottom;
    // Starting the range at the threshold keeps the threshold line inside the axis even when every
    // score lies on one side of it.
    int lo = threshold;
    int hi = threshold;
    for (const std::vector<int>* list : {&genuine, &impostor}) {
        for (int s : *list) {
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
    }
    constexpr int kBins = 50;
    // The width is at least one score. Scores 0 to 99 give 100 / 50 = 2 per bin, while scores 10
    // to 20 give width 1, so the axis spans 50 scores and only the first 11 bins can fill.
    const double binWidth = std::max(1.0, (hi - lo + 1) / static_cast<double>(kBins));
    auto histogram = [&](const std::vector<int>& list) {
        std::vector<double> bins(kBins, 0.0);
        for (int s : list) {
            // Clamping to the last bin catches the highest score when the range divides evenly; lo
            // is the minimum, so the index is never negative.
            const int b = std::min(kBins - 1, static_cast<int>((s - lo) / binWidth));
            // Each score adds 1/size, so every nonempty histogram sums to 1; an empty list never
            // divides and stays all zeros.
            bins[static_cast<size_t>(b)] += 1.0 / list.size();
        }
        return bins;
    };
    const std::vector<double> g = histogram(genuine);
    const std::vector<double> im = histogram(impostor);
    double top = 0;
    for (size_t b = 0; b < kBins; ++b) {
        top = std::max({top, g[b], im[b]});
    }
    // top is 0 only when both lists are empty; 1 keeps the bar heights from dividing by zero.
    top = top > 0 ? top : 1;
    // span can exceed hi - lo + 1 when binWidth was raised to 1, so the scores may fill only the
    // left part of the axis.
    const double span = binWidth * kBins;
    auto px = [&](double score) { return kLeft + (score - lo) / span * plotW; };
    auto bars = [&](const std::vector<double>& bins, const std::string& colour) {
        std::string out;
        for (size_t b = 0; b < kBins; ++b) {
            if (bins[b] <= 0) {
                continue;
            }
            const double h = bins[b] / top * plotH;
            out += "<rect x=\"" + num(px(lo + b * binWidth)) + "\" y=\"" + num(kTop + plotH - h) + "\" width=\"" +
                   num(plotW / kBins) + "\" height=\"" + num(h) + "\" fill=\"" + colour + "\" fill-opacity=\"0.5\"/>\n";
        }
        return out;
    };
    // Impostor bars go first and genuine bars over them; both are half transparent, so overlapping
    // bins show both colours.
    svg += bars(im, "#d62728");
    svg += bars(g, "#1f77b4");
    svg += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(plotW) + "\" height=\"" +
           num(plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += line(px(threshold), kTop, px(threshold), kTop + plotH, "stroke=\"black\" stroke-dasharray=\"5 3\"");
    svg += text(px(threshold), kTop - 4, "threshold " + std::to_string(threshold));
    // Six labels split the full span into fifths, with each score rounded to the nearest integer.
    for (int k = 0; k <= 5; ++k) {
        const double score = lo + span * k / 5;
        svg += text(px(score), kTop + plotH + 16, std::to_string(static_cast<int>(std::lround(score))));
    }
    svg += text(kLeft + plotW / 2, kHeight - 16, "score");
    svg += "<text x=\"18\" y=\"" + num(kTop + plotH / 2) + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
           num(kTop + plotH / 2) + ")\">share of comparisons</text>\n";
    // The legend swatches reuse the bar colours and show how many scores each list holds.
    svg += "<rect x=\"" + num(kLeft + plotW - 150) + "\" y=\"" + num(kTop + 8) +
           "\" width=\"12\" height=\"12\" fill=\"#1f77b4\" fill-opacity=\"0.5\"/>\n";
    svg += text(kLeft + plotW - 132, kTop + 18, "genuine (" + std::to_string(genuine.size()) + ")", "start");
    svg += "<rect x=\"" + num(kLeft + plotW - 150) + "\" y=\"" + num(kTop + 26) +
           "\" width=\"12\" height=\"12\" fill=\"#d62728\" fill-opacity=\"0.5\"/>\n";
    svg += text(kLeft + plotW - 132, kTop + 36, "impostor (" + std::to_string(impostor.size()) + ")", "start");
    svg += "</svg>\n";
    return svg;
}

}  // namespace fpeval

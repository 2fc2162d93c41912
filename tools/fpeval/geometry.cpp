/*
 * Emulates small-sensor captures from large images. touchWindow turns a random Placement into a
 * window around a finger centre, using a size from windowSize, and keepInside pulls it back inside
 * the image. cutWindow then maps each capture sub-sample to the image through windowToImage, reads
 * it with sampleBilinear and averages. Random::forKey builds a separate generator for each
 * identifier tuple, so a probe's or touch's draws never depend on how many numbers were drawn
 * before it.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace fpeval {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Working sizes as the extraction rounds them: (factor x size + 512) >> 10.
constexpr Sensor kSensors[] = {
    {19, 57, 46, 107, 86, 16},
    {29, 120, 25, 218, 45, 20},
};

constexpr uint8_t kOutside = 255;

// Adds a fixed increment to the caller's state in place and returns a mixed copy, so repeated
// calls on one state walk one deterministic sequence.
uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

// Returns a pointer into the static table, valid for the whole run; a linear search is enough for
// two entries.
const Sensor* sensor(int type) {
    for (const Sensor& s : kSensors) {
        if (s.type == type) {
            return &s;
        }
    }
    return nullptr;
}

void windowToImage(const Window& w, double u, double v, double* x, double* y) {
    // Capture pixel u covers [u - 0.5, u + 0.5); the capture's centre is at
    // (outWidth / 2 - 0.5, outHeight / 2 - 0.5).
    const double lx = (u + 0.5) / w.outWidth * w.width - w.width / 2;
    // The capture's outer edges map to plus or minus half the window: with outWidth 57 and width
    // 107, u = -0.5 gives lx = -53.5 and u = 56.5 gives lx = 53.5, before the turn about (cx, cy).
    const double ly = (v + 0.5) / w.outHeight * w.height - w.height / 2;
    const double a = w.angle * kPi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    *x = w.cx + lx * c - ly * s;
    *y = w.cy + lx * s + ly * c;
}

// floor rather than truncation keeps negative positions right: x = -0.3 gives x0 = -1 (outside,
// 255) weighted 0.3 and pixel 0 weighted 0.7.
double sampleBilinear(const Image& image, double x, double y) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int x0 = static_cast<int>(fx);
    const int y0 = static_cast<int>(fy);
    const double ax = x - fx;
    const double ay = y - fy;
    auto at = [&](int px, int py) -> double {
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) {
            return kOutside;
        }
        return image.at(px, py);
    };
    const double top = at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax;
    const double bottom = at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax;
    return top * (1 - ay) + bottom * ay;
}

Image cutWindow(const Image& image, const Window& w) {
    Image out;
    out.width = w.outWidth;
    out.height = w.outHeight;
    out.pixels.resize(static_cast<size_t>(w.outWidth) * w.outHeight);
    // For type 19 at scale 1, 107 / 57 is about 1.88 and 86 / 46 about 1.87, so n = 2 and each
    // pixel averages 4 samples; the small epsilon keeps an exact ratio such as 2.0 from rounding
    // up to 3.
    const double ratio = std::max(w.width / w.outWidth, w.height / w.outHeight);
    const int n = std::max(1, static_cast<int>(std::ceil(ratio - 1e-9)));
    for (int v = 0; v < w.outHeight; ++v) {
        for (int u = 0; u < w.outWidth; ++u) {
            double sum = 0;
            for (int j = 0; j < n; ++j) {
                for (int i = 0; i < n; ++i) {
                    // Sub-sample centres spread evenly over the pixel.
                    const double su = u - 0.5 + (i + 0.5) / n;
                    const double sv = v - 0.5 + (j + 0.5) / n;
                    double x = 0;
                    double y = 0;
                    windowToImage(w, su, sv, &x, &y);
                    sum += sampleBilinear(image, x, y);
                }
            }
            const double mean = sum / (n * n);
            out.pixels[static_cast<size_t>(v) * w.outWidth + u] =
                static_cast<uint8_t>(std::clamp(std::lround(mean), 0L, 255L));
        }
    }
    return out;
}

void windowSize(const Sensor& s, int dpi, double scale, double* width, double* height) {
    // At 500 dpi with scale 1.2, the type 19 window is 107 x 1.2 = 128.4 by 86 x 1.2 = 103.2 image
    // pixels, still cut down to 57 x 46.
    const double factor = scale * dpi / 500.0;
    *width = s.workWidth * factor;
    *height = s.workHeight * factor;
}

void keepInside(const Image& image, Window* w) {
    const double a = w->angle * kPi / 180.0;
    const double c = std::fabs(std::cos(a));
    const double s = std::fabs(std::sin(a));
    // Half extents of the turned window's bounding box, out to the pixel
    // edges; the image's pixels span [-0.5, size - 0.5].
    const double hx = (w->width * c + w->height * s) / 2;
    const double hy = (w->width * s + w->height * c) / 2;
    // When the window is wider than the image, lo exceeds hi and the centre goes to the image's
    // middle, for example 49.5 for a width of 100.
    auto fit = [](double centre, double half, int size) {
        const double lo = -0.5 + half;
        const double hi = size - 0.5 - half;
        if (lo > hi) {
            return (size - 1) / 2.0;
        }
        return std::clamp(centre, lo, hi);
    };
    w->cx = fit(w->cx, hx, image.width);
    w->cy = fit(w->cy, hy, image.height);
}

// Each identifier is folded into the mixed value in turn, so tuples that differ in any position
// start different streams; unused identifiers default to zero.
Random Random::forKey(uint64_t seed, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    uint64_t state = seed;
    uint64_t mixed = splitmix(state);
    for (uint64_t k : {a, b, c, d}) {
        state = mixed ^ k;
        mixed = splitmix(state);
    }
    return Random(mixed);
}

uint64_t Random::next() { return splitmix(state_); }

double Random::uniform(double lo, double hi) {
    // The top 53 bits scaled by 2 to the power -53 fill a double's mantissa exactly, so the unit
    // value never reaches 1.
    const double unit = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);  // [0, 1)
    return lo + (hi - lo) * unit;
}

Placement randomPlacement(Random& r) {
    Placement p;
    p.dx = r.uniform(-1, 1);
    p.dy = r.uniform(-1, 1);
    p.turn = r.uniform(-1, 1);
    return p;
}

Window touchWindow(const Image& image, fvc2002::Point centre, const Sensor& s, double width,
                   double height, const Placement& p) {
    // For a 107 x 86 window the largest shift is 0.25 x 107 = 26.75 pixels on each axis, and the
    // turn is at most 10 degrees either way.
    const double shift = kShiftFraction * std::max(width, height);
    Window w;
    w.cx = centre.x + p.dx * shift;
    w.cy = centre.y + p.dy * shift;
    w.angle = p.turn * kMaxTurnDegrees;
    w.width = width;
    w.height = height;
    w.outWidth = s.width;
    w.outHeight = s.height;
    // Clamping comes after the shift, so near an image edge different placements can end at the
    // same centre.
    keepInside(image, &w);
    return w;
}

}  // namespace fpeval

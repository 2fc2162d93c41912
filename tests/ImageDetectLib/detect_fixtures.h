#pragma once
// Captures of the detector tests, generated exactly as the reference model
// (reference/detect_reference.py) generates them, beside the image-primitive
// fixtures (finger, wet, noise) they build on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "golden_lookup.h"
#include "imagedetect_more_golden.h"
#include "img_util_fixtures.h"

namespace detfix {

using imgfix::Bytes;
using imgfix::Lcg;

inline bool fingerRidge(int x, int y) { return ((3 * x + 2 * y + (x * y) / 23) % 8) < 4; }
// Straight ridges: one clear direction everywhere.
inline bool stripeRidge(int x, int y) { return ((2 * x + y) % 9) < 4; }

inline uint8_t ridgePixel(bool ridge, uint32_t n) {
    return static_cast<uint8_t>(ridge ? 50 + n % 40 : 160 + n % 50);
}
inline uint8_t barePixel(uint32_t n) { return static_cast<uint8_t>(215 + n % 30); }

// Ridges on rows top .. bottom - 1, bare bright sensor elsewhere.
inline Bytes covered(int w, int h, uint32_t seed, int top, int bottom, bool (*ridge)(int, int) = fingerRidge) {
    Lcg g(seed);
    Bytes out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t n = g.next();
            out.push_back(y >= top && y < bottom ? ridgePixel(ridge(x, y), n) : barePixel(n));
        }
    }
    return out;
}

// Ridges everywhere except a bright band of rows.
inline Bytes banded(int w, int h, uint32_t seed, int bandTop, int bandBottom) {
    Lcg g(seed);
    Bytes out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t n = g.next();
            out.push_back(y >= bandTop && y < bandBottom ? barePixel(n) : ridgePixel(fingerRidge(x, y), n));
        }
    }
    return out;
}

// base + (0 .. spread - 1): a frame without a finger.
inline Bytes flat(int w, int h, uint32_t seed, int base, int spread) {
    Lcg g(seed);
    Bytes out(static_cast<size_t>(w) * h);
    for (auto& v : out) {
        v = static_cast<uint8_t>(base + g.next() % static_cast<uint32_t>(spread));
    }
    return out;
}

// Faint straight ridges on the rows above `bottom`, bare sensor below.
inline Bytes paleStripes(int w, int h, uint32_t seed, int bottom, int ridgeLow) {
    Lcg g(seed);
    Bytes out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t n = g.next();
            const uint32_t v = y >= bottom ? 235 + n % 10
                                           : (stripeRidge(x, y) ? ridgeLow + n % 20 : ridgeLow + 30 + n % 15);
            out.push_back(static_cast<uint8_t>(v));
        }
    }
    return out;
}

// A bright capture with scattered dark pixels (percent of them).
inline Bytes darkSpots(int w, int h, uint32_t seed, int percent) {
    Lcg g(seed);
    Bytes out(static_cast<size_t>(w) * h);
    for (auto& v : out) {
        const uint32_t n = g.next();
        v = static_cast<uint8_t>(n % 100 < static_cast<uint32_t>(percent) ? 20 + n % 15 : 120 + n % 100);
    }
    return out;
}

inline Bytes uniform(int w, int h, int value) { return Bytes(static_cast<size_t>(w) * h, static_cast<uint8_t>(value)); }

inline uint64_t golden(const std::string& name) { return goldenLookup(kImageDetectMoreGolden, name); }

// The window of w x h pixels at (left, top) of an image `stride` wide.
inline Bytes window(const Bytes& image, int stride, int left, int top, int w, int h) {
    Bytes out;
    for (int y = top; y < top + h; ++y) {
        out.insert(out.end(), image.begin() + static_cast<long>(y) * stride + left,
                   image.begin() + static_cast<long>(y) * stride + left + w);
    }
    return out;
}

}  // namespace detfix

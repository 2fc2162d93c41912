#pragma once
// Hand-built feature sets for the matcher tests: features on a spaced grid
// with random descriptors, exact copies, copies turned and shifted by a
// floating-point reference, descriptors at a chosen bit distance, and the
// option record of a sensor type.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "g3_learning.h"
#include "g3_extract_keypoints.h"
#include "g3_lib.h"
#include "g3_match.h"
#include "g3_sensor_config.h"

namespace matchfix {

struct SetFree {
    void operator()(g3_features* s) const { g3_free_features(s); }
};
using Set = std::unique_ptr<g3_features, SetFree>;

struct EnrollFree {
    void operator()(g3_enroll_feature* e) const { g3_free_enroll_feature(e); }
};
using Enroll = std::unique_ptr<g3_enroll_feature, EnrollFree>;

struct ListFree {
    void operator()(g3_match_detail_list* l) const { g3_free_match_detail_list(l); }
};
using List = std::unique_ptr<g3_match_detail_list, ListFree>;

// A detail freed with its tables.
struct Detail {
    g3_match_detail d{};
    ~Detail() { g3_free_match_detail(&d); }
};

inline g3_option optionFor(uint32_t type) {
    g3_option o{};
    g3api_set_opt(type, &o);
    return o;
}

// Random bits in the bytes a three-channel binary descriptor fills; the rest
// of the area stays 0, as extraction leaves it.
inline void randomDescriptor(g3_feature& f, std::mt19937& rng) {
    for (int i = 0; i < g3_descriptor_bytes(3); ++i) {
        f.descriptor[i] = static_cast<uint8_t>(rng());
    }
}

// n features on a grid of step `step` (at least 9 pixels apart), starting at
// (x0, y0), random angles and descriptors, in a set of width x height.
inline Set gridSet(int n, uint32_t seed, int width = 200, int height = 200, int x0 = 50, int y0 = 50,
                   int step = 12, int columns = 9) {
    std::mt19937 rng(seed);
    Set set(g3_alloc_features(n));
    set->count = n;
    set->width = static_cast<uint16_t>(width);
    set->height = static_cast<uint16_t>(height);
    set->descriptor_type = 3;
    for (int i = 0; i < n; ++i) {
        g3_feature& f = set->records[i];
        f.x = x0 + (i % columns) * step + static_cast<int>(rng() % 3);
        f.y = y0 + (i / columns) * step + static_cast<int>(rng() % 3);
        f.angle = static_cast<int16_t>(rng() % 360);
        f.quality = static_cast<int32_t>(100 + rng() % 4000);
        randomDescriptor(f, rng);
    }
    return set;
}

inline Set clone(const g3_features* s) { return Set(g3_clone_features(s)); }

// The set with every position first shifted by (sx, sy), then turned by
// `degrees` (counter to the matcher's undoing turn) about the set's centre,
// and every angle increased by `degrees`; rounded to whole pixels.
inline Set turned(const g3_features* s, int degrees, int sx, int sy) {
    Set out = clone(s);
    const double a = degrees * M_PI / 180.0;
    const double cx = s->width / 2.0;
    const double cy = s->height / 2.0;
    for (int i = 0; i < out->count; ++i) {
        g3_feature& f = out->records[i];
        const double x = f.x + sx - cx;
        const double y = f.y + sy - cy;
        f.x = static_cast<int>(std::lround(cx + x * std::cos(a) - y * std::sin(a)));
        f.y = static_cast<int>(std::lround(cy + x * std::sin(a) + y * std::cos(a)));
        f.angle = static_cast<int16_t>((f.angle + degrees) % 360);
    }
    return out;
}

// Flips the first `bits` bits of the descriptor.
inline void flipBits(g3_feature& f, int bits) {
    for (int i = 0; i < bits; ++i) {
        f.descriptor[i / 8] ^= static_cast<uint8_t>(1u << (i % 8));
    }
}

inline Enroll enrollOf(const std::vector<const g3_features*>& subs) {
    Enroll e(g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES));
    for (const g3_features* s : subs) {
        e->features[e->count++] = g3_clone_features(s);
    }
    return e;
}

}  // namespace matchfix

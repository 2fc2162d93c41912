#pragma once
// Touches for the enrolment tests: one large hand-built "finger" (features
// on a grid with random descriptors) seen through windows. A touch holds the
// finger's features inside its window, moved to the window's own
// coordinates, so two touches share exactly the features of their overlap
// and the true offset between them is the difference of their origins.
#include <memory>

#include "g3_enroll.h"
#include "match_fixtures.h"

namespace enrollfix {

using namespace matchfix;

struct EnvFree {
    void operator()(g3_enroll_environment* e) const { g3_free_enroll_environment(e); }
};
using Env = std::unique_ptr<g3_enroll_environment, EnvFree>;

// A finger of columns x rows features, step 12 pixels, starting at (10, 10).
inline Set finger(uint32_t seed, int columns = 30, int rows = 30) {
    return gridSet(columns * rows, seed, 12 * columns + 20, 12 * rows + 20, 10, 10, 12, columns);
}

// The finger's features inside [x0, x0 + w) x [y0, y0 + h), moved by
// (-x0, -y0), in a set of w x h.
inline Set touch(const g3_features* f, int x0, int y0, int w, int h) {
    Set out(g3_alloc_features(f->count));
    out->width = static_cast<uint16_t>(w);
    out->height = static_cast<uint16_t>(h);
    out->descriptor_type = f->descriptor_type;
    out->coverage = 128;
    for (int i = 0; i < f->count; ++i) {
        g3_feature r = f->records[i];
        if (r.x >= x0 && r.x < x0 + w && r.y >= y0 && r.y < y0 + h) {
            r.x -= x0;
            r.y -= y0;
            out->records[out->count++] = r;
        }
    }
    return out;
}

// An option record of the type with room for `touches` touches.
inline g3_option enrolOption(uint32_t type, int touches = 20) {
    g3_option o = optionFor(type);
    o.enroll_count = touches;
    return o;
}

inline int liveFeatures(const g3_enroll_feature* e) {
    int n = 0;
    for (int i = 0; e != nullptr && i < e->count; ++i) {
        n += valid_feature_count(e->features[i]);
    }
    return n;
}

}  // namespace enrollfix

#pragma once
// Matrices, work records and option records of the extraction tests, built
// exactly as the reference model (reference/extract_reference.py) builds its
// fixtures.
#include <cstdint>
#include <memory>
#include <vector>

#include "KernelSysLib.h"
#include "g3_extract_filters.h"
#include "g3_extract_keypoints.h"
#include "g3_lib_matrix.h"
#include "g3_sensor_config.h"
#include "img_util.h"
#include "img_util_fixtures.h"

namespace extractfix {

using imgfix::Bytes;
using imgfix::Lcg;

struct MatrixFree {
    void operator()(g3_matrix* m) const { matrix_free(m); }
};
using Matrix = std::unique_ptr<g3_matrix, MatrixFree>;

struct FeaturesFree {
    void operator()(g3_features* f) const { g3_free_features(f); }
};
using Features = std::unique_ptr<g3_features, FeaturesFree>;

struct OptionFree {
    void operator()(g3_option* o) const { g3_free_option(o); }
};
using Option = std::unique_ptr<g3_option, OptionFree>;

inline Matrix matrixOf(int w, int h, const std::vector<int32_t>& cells) {
    Matrix m(matrix_alloc(w, h));
    for (size_t i = 0; i < cells.size(); ++i) {
        m->data[0][i] = cells[i];
    }
    return m;
}

inline std::vector<int32_t> cellsOf(const g3_matrix* m) {
    return std::vector<int32_t>(m->data[0], m->data[0] + static_cast<size_t>(m->width) * m->height);
}

inline uint64_t hashOf(const g3_matrix* m) {
    return imgfix::fnv1a64Words(m->data[0], static_cast<size_t>(m->width) * m->height);
}

// A byte image on the intensity scale.
inline Matrix intensityOf(const Bytes& pixels, int w, int h) {
    imgfix::Image image(w, h, pixels);
    return Matrix(convert_to(image.get(), w, h));
}

// Values in -span..span from the LCG.
inline Matrix signedMatrix(int w, int h, uint32_t seed, int span) {
    Lcg g(seed);
    Matrix m(matrix_alloc(w, h));
    for (int i = 0; i < w * h; ++i) {
        m->data[0][i] = static_cast<int32_t>(g.next() % static_cast<uint32_t>(2 * span + 1)) - span;
    }
    return m;
}

// A warped checkerboard of 6-pixel squares with noise: its dark squares blur
// into blobs of strong response.
inline Bytes spots(int w, int h, uint32_t seed) {
    Lcg g(seed);
    Bytes out;
    out.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t n = g.next();
            const int a = (x + (y * y) / 37) / 6;
            const int b = (y + (x * x) / 53) / 6;
            out.push_back(static_cast<uint8_t>(((a + b) % 2 ? 10 : 225) + n % 20));
        }
    }
    return out;
}

// The option record of the reference's default case (sensor type 19's
// detection settings, blur 15).
inline Option detectionOption() {
    Option o(g3_alloc_option());
    g3api_set_opt(19, o.get());
    o->blur_strength = 15;
    return o;
}

// One extraction's work record over a blurred intensity matrix, with a
// coverage map that rules out the columns left of `outsideColumns`. Frees
// everything it holds.
class Work {
public:
    Work(const g3_matrix* intensity, int outsideColumns = 0) {
        w_.width = intensity->width;
        w_.height = intensity->height;
        w_.intensity = matrix_clone(intensity);
        w_.coverage = G3CAllocByteImage(w_.width, w_.height);
        for (int y = 0; y < w_.height; ++y) {
            for (int x = 0; x < outsideColumns && x < w_.width; ++x) {
                w_.coverage[y][x] = 255;
            }
        }
    }
    ~Work() {
        for (g3_matrix* m : {w_.intensity, w_.dx, w_.dy, w_.dxx, w_.dxy, w_.dyy, w_.response}) {
            matrix_free(m);
        }
        G3FreeImage(w_.coverage);
        G3FreeImage(w_.image);
        KSFree(w_.position_x);
        KSFree(w_.position_y);
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    g3_extract_work* get() { return &w_; }
    g3_extract_work* operator->() { return &w_; }

private:
    g3_extract_work w_{};
};

// The blurred 107 x 86 spots image of the reference's detection cases.
inline Matrix blurredSpots(int w = 107, int h = 86, uint32_t seed = 19) {
    Matrix m = intensityOf(spots(w, h, seed), w, h);
    gaussian_1D_convolution(m.get(), nullptr, 15);
    return m;
}

}  // namespace extractfix

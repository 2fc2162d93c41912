/*
 * Thin front ends to the network predictors. Each one checks its arguments and builds a plane of
 * 32-bit values from an 8- or 16-bit image: a crop, a rescaled copy or diagonal samples. It then
 * calls one network with the given weights and maps the raw output to a score. Work buffers come
 * from KSCAlloc inside KSPtr, so KSFree runs on every return path.
 * MLfake_fingerprint_test_516_int16_2 first filters a copy with MLimage_median_filter_2x2 and
 * MLcontrast_stretching, leaving the caller's image unchanged. histogram_equalize is a separate
 * in-place filter.
 */
#include "ml_check_front.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "DeepLearningLib.h"
#include "KernelSysLib.h"
#include "dl_fixed.h"
#include "ml_classify.h"
#include "ml_latent.h"
#include "ml_model.h"

namespace {

// Lets std::unique_ptr hand KSCAlloc memory back through KSFree.
struct KSDeleter {
    void operator()(void* p) const { KSFree(p); }
};
template <typename T>
using KSPtr = std::unique_ptr<T[], KSDeleter>;

// Null when KSCAlloc fails; every caller tests the pointer before use.
template <typename T>
KSPtr<T> zeroed(size_t count) {
    return KSPtr<T>(static_cast<T*>(KSCAlloc(count, sizeof(T))));
}

// A w x h window of an 8-bit image from (left, top) as 32-bit values.
KSPtr<int32_t> crop(const uint8_t* image, int W, int left, int top, int w, int h) {
    KSPtr<int32_t> plane = zeroed<int32_t>(static_cast<size_t>(w) * h);
    if (plane) {
        for (int y = 0; y < h; ++y) {
            // W is the source row stride; the caller keeps the window inside the image.
            const uint8_t* row = image + static_cast<size_t>(top + y) * W + left;
            for (int x = 0; x < w; ++x) {
                plane[static_cast<size_t>(y) * w + x] = row[x];
            }
        }
    }
    return plane;
}

constexpr int kFakeW = 64;
constexpr int kFakeH = 56;
constexpr int kFake2Side = 56;

// The 64 x 56 fake-finger crop into a network; 0 when it cannot be made.
template <typename Net>
int32_t fake_first_crop(const uint8_t* image, int W, int H, const int32_t* weights, Net net) {
    // The window starts at column 3, so the image needs at least 67 columns and 56 rows.
    if (image == nullptr || weights == nullptr || W < 3 + kFakeW || H < kFakeH) {
        return 0;
    }
    KSPtr<int32_t> plane = crop(image, W, 3, 0, kFakeW, kFakeH);
    return plane ? net(plane.get()) : 0;
}

int32_t clamp32(int64_t v, int64_t lo, int64_t hi) {
    return static_cast<int32_t>(std::min(std::max(v, lo), hi));
}

// Upper median of four values: the second largest.
uint8_t upper_median(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // Sorted ascending, v[2] is the second largest: 3, 9, 5, 7 gives 7.
    uint8_t v[4] = {a, b, c, d};
    std::sort(v, v + 4);
    return v[2];
}

}  // namespace

// The two sizes are ignored: a fixed 57 x 46 window is read from the top-left with row stride 57,
// so the image must hold at least 57 * 46 bytes in that layout.
int MLvdm_check(const uint8_t* image, int, int, const int32_t* weights) {
    constexpr int kW = 57;
    constexpr int kH = 46;
    if (image == nullptr || weights == nullptr) {
        return -1;
    }
    KSPtr<int32_t> plane = crop(image, kW, 0, 0, kW, kH);
    if (!plane) {
        return -1;
    }
    const int32_t m = clamp32(ml_predict_VDM(plane.get(), kW, kH, weights), 0, 256);
    // Maps 0..256 to 0..100: 128 gives 12800 >> 8 = 50.
    return (m * 100) >> 8;
}

int MLvdm_528_check_crop_116(const uint8_t* image, int W, int H, const int32_t* weights) {
    if (image == nullptr || weights == nullptr || W < 1 || H < 1) {
        return -1;
    }
    const size_t n = static_cast<size_t>(W) * H;
    KSPtr<int32_t> plane = zeroed<int32_t>(n);
    if (!plane) {
        return -1;
    }
    for (size_t k = 0; k < n; ++k) {
        // Rescales 0..255 to 0..1016: 255 gives 65025 >> 6 = 1016.
        plane[k] = (image[k] * 255) >> 6;
    }
    const int32_t m = ml_vgg_predict_528_VDM_crop_116(plane.get(), W, H, weights);
    // Output clamped to 0..1000 and truncated to a 0..100 score.
    return clamp32(m, 0, 1000) / 10;
}

int32_t MLlatent_predict(const int32_t values[6], const int32_t* weights) {
    if (values == nullptr || weights == nullptr) {
        return 0;
    }
    int32_t x[6];
    for (int k = 0; k < 6; ++k) {
        // Each feature is multiplied by 256 through dlfix::mul32 before it enters ml_fc4.
        x[k] = dlfix::mul32(values[k], 256);
    }
    return ml_fc4(x, weights);
}

int32_t MLlatent_predict_G5_pair(const int32_t values[12], const int32_t* weights) {
    if (values == nullptr || weights == nullptr) {
        // Missing inputs give the sigmoid of 0 instead of a network output.
        return dl_sigmoid_255(0);
    }
    return ml_fc6_latent_12(values, weights);
}

int MLlatent_predict_G5_diagonal_pixels(const int16_t* P, const int16_t* Q, int a, int,
                                        const int32_t* params) {
    // rows holds four kSide-long vectors in order: P main diagonal, P anti-diagonal, Q main
    // diagonal, Q anti-diagonal; each map is a kSide x kSide square.
    constexpr int kSide = ML_CNN_LATENT_INPUTS / 4;
    // params[0] is the offset subtracted, params[1] the divisor (so it must be non-zero), and the
    // network's weights start at params + 2.
    if (P == nullptr || Q == nullptr || params == nullptr || a != kSide || params[1] == 0) {
        return -1;
    }
    const int64_t mean = params[0];
    const int64_t scale = params[1];
    int32_t rows[ML_CNN_LATENT_INPUTS];
    const int16_t* maps[2] = {P, Q};
    for (int m = 0; m < 2; ++m) {
        int32_t* main = rows + (2 * m) * kSide;
        int32_t* anti = main + kSide;
        for (int k = 0; k < kSide; ++k) {
            const int64_t d = maps[m][static_cast<size_t>(k) * kSide + k];
            const int64_t e = maps[m][static_cast<size_t>(k) * kSide + (kSide - 1 - k)];
            // A sample equal to mean + scale becomes 256.
            main[k] = dlfix::trunc32((d - mean) * 256 / scale);
            anti[k] = dlfix::trunc32((e - mean) * 256 / scale);
        }
    }
    const int32_t v = ml_cnn_latent_2x400(rows, params + 2);
    // A network output of 0 maps to 127; the result is clamped to a byte.
    return clamp32(v / 256 + 127, 0, 255);
}

int32_t MLbds_compatibility(const int16_t* A, const int16_t* B, int W, int H, int divisor,
                            const int32_t* weights) {
    // Reads a 100 x 100 window at (W / 4, H / 4) of each map; W / 2 >= 100 and H / 2 >= 100 keep
    // it inside. Each plane is w2 x h2, and only its top-left 100 x 100 is filled; the rest stays
    // 0.
    constexpr int kWindow = 100;
    if (A == nullptr || B == nullptr || weights == nullptr || divisor == 0 || W / 2 < kWindow ||
        H / 2 < kWindow) {
        return -1;
    }
    const int w2 = W / 2;
    const int h2 = H / 2;
    const size_t plane = static_cast<size_t>(w2) * h2;
    KSPtr<int32_t> planes = zeroed<int32_t>(2 * plane);
    if (!planes) {
        return -1;
    }
    const int16_t* maps[2] = {A, B};
    for (int m = 0; m < 2; ++m) {
        for (int y = 0; y < kWindow; ++y) {
            const int16_t* row = maps[m] + static_cast<size_t>(H / 4 + y) * W + W / 4;
            for (int x = 0; x < kWindow; ++x) {
                planes[m * plane + static_cast<size_t>(y) * w2 + x] =
                    ((row[x] + 16) >> 3) / divisor;
            }
        }
    }
    return ml_vgg6_linear(planes.get(), w2, h2, weights);
}

int32_t MLfake_fingerprint_test_516_int8(const uint8_t* image, int W, int H,
                                         const int32_t* weights) {
    // 5000 is added to every result, including the 0 that fake_first_crop returns for a refused
    // input.
    return dlfix::add32(fake_first_crop(image, W, H, weights,
                                        [&](const int32_t* p) {
                                            return ml_inference_predict_RA516_int8(
                                                p, kFakeW, kFakeH, weights);
                                        }),
                        5000);
}

int32_t MLfake_fingerprint_test_516_int16(const uint8_t* image, int W, int H,
                                          const int32_t* weights) {
    return fake_first_crop(image, W, H, weights, [&](const int32_t* p) {
        return ml_inference_predict_RA516_int16(p, kFakeW, kFakeH, weights);
    });
}

int32_t MLfake_fingerprint_test_516_int16_2(const uint8_t* image, int W, int H,
                                            const int32_t* weights) {
    // The 56 x 56 window starts at (7, 1), so the image needs at least 63 columns and 57 rows.
    if (image == nullptr || weights == nullptr || W < 7 + kFake2Side || H < 1 + kFake2Side) {
        return 0;
    }
    const size_t n = static_cast<size_t>(W) * H;
    // Filters run on this copy, leaving the caller's image unchanged.
    KSPtr<uint8_t> copy = zeroed<uint8_t>(n);
    if (!copy) {
        return 0;
    }
    std::memcpy(copy.get(), image, n);
    MLimage_median_filter_2x2(copy.get(), W, H);
    MLcontrast_stretching(copy.get(), W, H, 2);
    KSPtr<int32_t> plane = crop(copy.get(), W, 7, 1, kFake2Side, kFake2Side);
    return plane ? ml_inference_predict_RA516_int16_2(plane.get(), kFake2Side, kFake2Side, weights)
                 : 0;
}

int MLimage_median_filter_2x2(uint8_t* image, int W, int H) {
    if (image == nullptr || W < 1 || H < 1) {
        return -1;
    }
    const size_t n = static_cast<size_t>(W) * H;
    KSPtr<uint8_t> out = zeroed<uint8_t>(n);
    if (!out) {
        return -1;
    }
    // Results go to a separate buffer, so every pixel sees unfiltered neighbours. The first row
    // takes the larger of the pixel and its left neighbour, the first column the larger of the
    // pixel and the one above, and (0, 0) stays as it is.
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const size_t i = static_cast<size_t>(y) * W + x;
            uint8_t v = image[i];
            if (y == 0 && x > 0) {
                v = std::max(v, image[i - 1]);
            } else if (x == 0 && y > 0) {
                v = std::max(v, image[i - W]);
            } else if (x > 0 && y > 0) {
                v = upper_median(v, image[i - 1], image[i - W], image[i - W - 1]);
            }
            out[i] = v;
        }
    }
    std::memcpy(image, out.get(), n);
    return 0;
}

void MLcontrast_stretching(uint8_t* image, int W, int H, int percentage) {
    if (image == nullptr || W < 1 || H < 1) {
        return;
    }
    const int64_t n = static_cast<int64_t>(W) * H;
    int64_t hist[256] = {};
    for (int64_t k = 0; k < n; ++k) {
        ++hist[image[k]];
    }
    // Pixels to clip at each end, rounded: 1000 pixels at 2 percent give (2000 + 50) / 100 = 20.
    const int64_t cut = (n * percentage + 50) / 100;
    // Level -1 counts nothing at or below it and level 256 nothing at or
    // above it, so a cut of 0 (or less) is reached there.
    int low = -1;
    for (int64_t below = 0; below < cut && low < 256;) {
        ++low;
        below += low < 256 ? hist[low] : 0;
    }
    int high = 256;
    for (int64_t above = 0; above < cut && high >= 0;) {
        --high;
        above += high >= 0 ? hist[high] : 0;
    }
    // Refused when no level reaches the cut or both cuts land on the same level (a flat image).
    if (low > 255 || high < 0 || high == low) {
        return;
    }
    for (int64_t k = 0; k < n; ++k) {
        const int v = image[k];
        if (v > high) {
            image[k] = 255;
        } else if (v < low) {
            image[k] = 0;
        } else {
            // Example: low 20, high 220, v 120 gives 100 * 255 / 200 = 127.
            image[k] = static_cast<uint8_t>((v - low) * 255 / (high - low));
        }
    }
}

void histogram_equalize(uint8_t* image, int W, int H) {
    if (image == nullptr || W < 1 || H < 1) {
        return;
    }
    const int64_t n = static_cast<int64_t>(W) * H;
    int64_t cum[256] = {};
    for (int64_t k = 0; k < n; ++k) {
        ++cum[image[k]];
    }
    for (int v = 1; v < 256; ++v) {
        cum[v] += cum[v - 1];
    }
    for (int64_t k = 0; k < n; ++k) {
        // Rounded cumulative share scaled to 255: with n = 100 and 50 pixels at or below v, (12750
        // + 50) / 100 = 128.
        image[k] = static_cast<uint8_t>((255 * cum[image[k]] + n / 2) / n);
    }
}

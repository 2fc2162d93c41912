/*
 * Allocates and copies image buffers through the kernel library and builds in-place box filters on
 * idsys::windowSums. A row loader fills the values to be summed, and a per-pixel callback receives
 * the window sums and pixel count and writes the result. The idsys forms return whether the pass
 * ran; the public ID forms drop that result. _Normalize_image chains them: a 3 x 3 putty, a 7 x 7
 * mean of the puttied copy, then the two-pass normalisation.
 */
#include "idsys_image.h"

#include "idsys_checked.h"

#include <algorithm>
#include <cstdlib>

#include "KernelSysLib.h"
#include "idsys_window.h"
#include "img_util.h"

namespace {

// Stretch of one pixel between lo = max(0, m - dev) and hi = min(255, m + dev);
// a pixel without local contrast keeps its value.
int32_t stretch(int32_t s, int32_t m, int32_t dev) {
    // Example: m = 100, dev = 20 gives lo = 80 and hi = 120, so s = 100 maps to 20 x 255 / 40 =
    // 127; lo equals hi only when dev is 0.
    const int32_t lo = std::max(0, m - dev);
    const int32_t hi = std::min(255, m + dev);
    if (lo == hi) {
        return s;
    }
    if (s <= lo) {
        return 0;
    }
    if (s >= hi) {
        return 255;
    }
    return (s - lo) * 255 / (hi - lo);
}

// Loads |mean - source| of one row: the deviation both normalisations average.
auto deviationRow(uint8_t** source, uint8_t** mean, int w) {
    return [source, mean, w](int row, int32_t* values) {
        for (int x = 0; x < w; ++x) {
            values[x] = std::abs(mean[row][x] - source[row][x]);
        }
    };
}

auto pixelRow(uint8_t** image, int w) {
    return [image, w](int row, int32_t* values) {
        for (int x = 0; x < w; ++x) {
            values[x] = image[row][x];
        }
    };
}

}  // namespace

void** IDAllocTypeImage(int w, int h, int elementSize) { return G3CAllocTypeImage(w, h, elementSize); }

uint8_t** IDAllocByteImage(int w, int h) {
    return reinterpret_cast<uint8_t**>(IDAllocTypeImage(w, h, 1));
}

int32_t** IDAllocIntImage(int w, int h) {
    return reinterpret_cast<int32_t**>(IDAllocTypeImage(w, h, 4));
}

void IDFreeImage(void* image, int) { KSFree(image); }

void IDFree2DImage(void* image) { KSFree(image); }

void IDCopyByteImage(uint8_t** destination, uint8_t** source, int w, int h) {
    G3CopyByteImage(destination, source, w, h);
}

void IDComputeBlockedImageSize(int w, int h, int* blockColumns, int* blockRows) {
    *blockColumns = w / 16;
    *blockRows = h / 16;
}

bool idsys::puttyImage(int w, int h, uint8_t** image) {
    return idsys::windowSums<int32_t, 1>(w, h, 1, pixelRow(image, w),
                                  [image](int y, int x, const int32_t* s, int32_t n) {
                                      const int32_t sum = s[0];
                                      // For sum = 1800 (nine pixels of 200) this gives 225 + 1 -
                                      // 28 = 198 instead of 200.
                                      image[y][x] = static_cast<uint8_t>(
                                          n == 9 ? (sum >> 3) + (sum >> 10) - (sum >> 6) : sum / n);
                                  });
}

bool idsys::smoothImage(int w, int h, uint8_t** image, int r) {
    return idsys::windowSums<int32_t, 1>(w, h, r, pixelRow(image, w),
                                  [image](int y, int x, const int32_t* s, int32_t n) {
                                      image[y][x] = static_cast<uint8_t>(s[0] / n);
                                  });
}

bool idsys::normalizeImage(int w, int h, uint8_t** source, uint8_t** mean, int r) {
    return idsys::windowSums<int32_t, 1>(
        w, h, r, deviationRow(source, mean, w),
        [source, mean](int y, int x, const int32_t* s, int32_t n) {
            mean[y][x] = static_cast<uint8_t>(stretch(source[y][x], mean[y][x], s[0] / n));
        });
}

void IDPuttyImage(int w, int h, uint8_t** image) { idsys::puttyImage(w, h, image); }

void IDSmoothImage(int w, int h, uint8_t** image, int r) { idsys::smoothImage(w, h, image, r); }

void IDNormalizeImage(int w, int h, uint8_t** source, uint8_t** mean, int r) {
    idsys::normalizeImage(w, h, source, mean, r);
}

void IDNormalizeImage2(int w, int h, uint8_t** source, uint8_t** mean, int r, int threshold,
                       uint8_t** range) {
    if (w < 1 || h < 1 || r < 0) {
        return;
    }
    // One byte per pixel, set to 1 where the local range is at most threshold, so the second pass
    // can find the flat pixels again.
    auto* flat = static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(w) * h, 1));
    if (flat == nullptr) {
        return;
    }
    // Results of the stretched pixels by grey level / 4: sum, then count.
    int64_t binSum[64] = {};
    int64_t binCount[64] = {};
    int64_t flatSum = 0;
    int64_t flatCount = 0;
    const bool done = idsys::windowSums<int32_t, 1>(
        w, h, r, deviationRow(source, mean, w),
        [&](int y, int x, const int32_t* s, int32_t n) {
            const int32_t m = mean[y][x];
            const int32_t dev = s[0] / n;
            // The same bounds as stretch, so range holds hi - lo in 0..255.
            const int32_t span = std::min(255, m + dev) - std::max(0, m - dev);
            range[y][x] = static_cast<uint8_t>(span);
            const int32_t v = source[y][x];
            if (span > threshold) {
                const int32_t g = stretch(v, m, dev);
                mean[y][x] = static_cast<uint8_t>(g);
                // Bins are keyed by the source grey level, so bin b gathers the stretched results
                // of source values 4b to 4b + 3.
                binSum[v / 4] += g;
                ++binCount[v / 4];
            } else {
                // A flat pixel keeps its source value here; the second pass reads it back to find
                // its bin.
                mean[y][x] = static_cast<uint8_t>(v);
                flatSum += v;
                ++flatCount;
                flat[static_cast<size_t>(y) * w + x] = 1;
            }
        });
    // Only a completed window pass leads to the flat-pixel replacement.
    if (done) {
        for (int b = 0; b < 64; ++b) {
            // A bin with a single pixel already holds its mean.
            if (binCount[b] > 1) {
                binSum[b] /= binCount[b];
            }
        }
        if (flatCount > 1) {
            flatSum /= flatCount;
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (flat[static_cast<size_t>(y) * w + x] != 0) {
                    const int b = mean[y][x] / 4;
                    // Example: a flat pixel of 50 falls in bin 12; if contrasted pixels of source
                    // 48 to 51 averaged 130 it becomes 130, else it takes the mean of all flat
                    // pixels.
                    mean[y][x] = static_cast<uint8_t>(binCount[b] > 0 ? binSum[b] : flatSum);
                }
            }
        }
    }
    KSFree(flat);
}

void _Normalize_image(uint8_t* pixels, int w, int h) {
    if (pixels == nullptr || w < 1 || h < 1) {
        return;
    }
    uint8_t** putty = IDAllocByteImage(w, h);
    uint8_t** mean = IDAllocByteImage(w, h);
    uint8_t** range = IDAllocByteImage(w, h);
    // Only when all three buffers exist is anything done; otherwise pixels stay as given and the
    // frees below ignore the null ones.
    if (putty != nullptr && mean != nullptr && range != nullptr) {
        const size_t n = static_cast<size_t>(w) * h;
        std::copy(pixels, pixels + n, putty[0]);
        IDPuttyImage(w, h, putty);
        IDCopyByteImage(mean, putty, w, h);
        IDSmoothImage(w, h, mean, 3);
        // The puttied image is the source and its 7 x 7 mean the mean image, which receives the
        // result copied back below.
        IDNormalizeImage2(w, h, putty, mean, 4, 3, range);
        std::copy(mean[0], mean[0] + n, pixels);
    }
    IDFreeImage(range, h);
    IDFreeImage(mean, h);
    IDFreeImage(putty, h);
}

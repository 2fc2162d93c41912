/*
 * Estimates how much of an image a finger covers from the variance and sum of 6 x 6 windows, and
 * measures the resulting masks. A block pass finds the largest variance, which sets the variance
 * threshold, and the mean sum of the blocks above it. A pixel pass then tests the window around
 * every pixel against both and marks covered pixels in the mask, which the area and border counts
 * read afterwards.
 */
#include "idsys_coverage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSide = 6;
constexpr int kPixels = kSide * kSide;

struct WindowStats {
    int variance;
    int sum;
};

// Copies the window into a stack buffer first; x + 6 must not pass w, nor y + 6 pass h.
WindowStats stats(const uint8_t* pixels, int stride, int x, int y) {
    uint8_t window[kPixels];
    IDput_data_into_array(pixels, stride, x, y, window, kSide);
    return {IDcount_stddev(window, kPixels), IDcont_block_intensity(window, kPixels)};
}

}  // namespace

int IDcount_percentage_bsd_opt2(uint8_t** image, int w, int h, uint8_t* mask, int mode,
                                int factor, int flag) {
    const int64_t n = static_cast<int64_t>(w) * h;
    // The mask is reset before the size check, so an image under 6 x 6 still leaves an
    // all-uncovered mask.
    if (mask != nullptr && n > 0) {
        std::memset(mask, 255, static_cast<size_t>(n));
    }
    if (w < kSide || h < kSide) {
        return 0;
    }
    const uint8_t* pixels = image[0];
    // Block statistics on the 6 x 6 grid.
    auto eachBlock = [pixels, w, h](auto visit) {
        for (int y = 0; y < h - kSide; y += kSide) {
            for (int x = 0; x < w - kSide; x += kSide) {
                visit(stats(pixels, w, x, y));
            }
        }
    };
    int vmax = 0;
    eachBlock([&vmax](WindowStats s) { vmax = std::max(vmax, s.variance); });
    // The threshold is 15/128 of the largest block variance once that reaches 180 (15 x 180 = 2700
    // >= 2688), else 20; at the switch the scaled value is already 21, so c never drops below 20.
    // Example: vmax 256 gives 3840 >> 7 = 30.
    const int c = 15 * vmax >= 2688 ? (15 * vmax) >> 7 : 20;
    int64_t texturedSum = 0;
    int64_t textured = 0;
    eachBlock([&](WindowStats s) {
        if (s.variance > c) {
            texturedSum += s.sum;
            ++textured;
        }
    });
    int64_t total = 0;
    for (int64_t i = 0; i < n; ++i) {
        total += pixels[i];
    }
    const int64_t e = total / n;
    // Mean sum of the textured blocks raised by 9/8, e.g. 10 blocks totalling 36000 give 3600 x 9
    // / 8 = 4050; with no textured block the level, and so L, is 0.
    const int64_t level = textured == 0 ? 0 : texturedSum / textured * 9 / 8;
    const int64_t L = factor * level / 128;
    int64_t covered = 0;
    for (int y = 0; y < h; ++y) {
        // Each window spans two pixels before to three after, shifted inward at the edges so it
        // always lies inside the image.
        const int top = std::min(std::max(y - 2, 0), h - kSide);
        for (int x = 0; x < w; ++x) {
            const int left = std::min(std::max(x - 2, 0), w - kSide);
            const WindowStats s = stats(pixels, w, left, top);
            const bool modeTest = (mode == 0 && s.sum < L) || (mode == 1 && s.sum > L);
            // A 36-pixel window summing to at most 27 times the image mean has a mean of at most
            // three quarters of it.
            const bool texture = s.variance > 14 || (flag != 0 && s.sum <= 27 * e);
            if (texture && (s.variance > c || modeTest)) {
                ++covered;
                if (mask != nullptr) {
                    mask[static_cast<int64_t>(y) * w + x] = 0;
                }
            }
        }
    }
    // E.g. 5000 covered pixels of 100 x 100 give 5000 x 128 / 10000 = 64.
    return static_cast<int>(covered * 128 / n);
}

int IDcount_percentage_bsd_opt(uint8_t** image, int w, int h, uint8_t* mask, int mode, int factor) {
    return IDcount_percentage_bsd_opt2(image, w, h, mask, mode, factor, 0);
}

int IDcount_stddev(const uint8_t* bytes, int n) {
    if (n == 0) {
        return -1;
    }
    if (n < 0) {
        return 0;
    }
    // Summed in 64 bits so that no length overflows; for the 6 x 6 windows
    // the result is that of 32-bit sums.
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += bytes[i];
    }
    const int64_t mean = sum / n;
    int64_t squares = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t d = bytes[i] - mean;
        squares += d * d;
    }
    return static_cast<int>(squares / n);
}

int IDcont_block_intensity(const uint8_t* bytes, int n) {
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += bytes[i];
    }
    return static_cast<int>(sum);
}

void IDput_data_into_array(const uint8_t* pixels, int stride, int x, int y, uint8_t* out, int n) {
    if (pixels == nullptr || out == nullptr) {
        return;
    }
    for (int row = 0; row < n; ++row) {
        std::memcpy(out + static_cast<int64_t>(row) * n,
                    pixels + static_cast<int64_t>(y + row) * stride + x, static_cast<size_t>(n));
    }
}

int IDmask_area(const uint8_t* mask, int w, int h) {
    const int64_t n = static_cast<int64_t>(w) * h;
    int count = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (mask[i] == 0) {
            ++count;
        }
    }
    return count;
}

int IDcheck_edge_length(const uint8_t* mask, int w, int h) {
    int count = 0;
    for (int y = 0; y + 1 < h; ++y) {
        const uint8_t* row = mask + static_cast<int64_t>(y) * w;
        for (int x = 0; x + 1 < w; ++x) {
            if (row[x] == 255 && (row[x + 1] == 0 || row[x + w] == 0)) {
                ++count;
            }
        }
    }
    return count;
}

void IDvdm_to_gray(uint8_t* bytes, int w, int h) {
    const int64_t n = static_cast<int64_t>(w) * h;
    for (int64_t i = 0; i < n; ++i) {
        // Values from 64 up wrap, e.g. 64 becomes 0 and 70 becomes 24.
        bytes[i] = static_cast<uint8_t>(bytes[i] * 4);
    }
}

int IDnormalize_vdm_converage_score(int a, int b, int c, int d) {
    // Example: a = 10, b = 20, c = 40, d = 0 gives q = 800 / 16 = 50 and a score of 2560 / 50 =
    // 51.
    const int64_t q = (static_cast<int64_t>(b) * c - d) / 16;
    if (q < 1) {
        return -1;
    }
    return static_cast<int>(static_cast<int64_t>(a) * 256 / q);
}

/*
 * Estimates ridge direction and coherence from 1-4-1 gradients and smooths an image along
 * direction codes. Per 16 x 16 block or per pixel window, the products gx², gy² and gx·gy are
 * summed and averaged. IDDirectionFromMoments turns the three moments into a direction code
 * through an arctangent table, and squaredCoherence compares the dominant energy with the total.
 * IDOrientSmoothImage picks a line filter per pixel from such codes, and IDcount_dir searches a
 * 120-bin direction histogram for its strongest run.
 */
#include "idsys_orient.h"

#include "idsys_checked.h"

#include <algorithm>

#include "KernelSysLib.h"
#include "idsys_image.h"
#include "idsys_sqrt.h"
#include "idsys_window.h"

namespace {

// Arithmetic shift right by 2 (toward minus infinity) for negative sums too.
int64_t quarter(int64_t v) { return v >= 0 ? v >> 2 : ~(~v >> 2); }

// Gradient of the 1-4-1 operator at an interior pixel.
void gradient(uint8_t** p, int x, int y, int32_t* gx, int32_t* gy) {
    // The caller must keep x and y at least one pixel inside the image; each component lies within
    // ±6 x 255 = ±1530.
    const uint8_t* up = p[y - 1];
    const uint8_t* mid = p[y];
    const uint8_t* down = p[y + 1];
    *gx = (up[x + 1] + 4 * mid[x + 1] + down[x + 1]) - (up[x - 1] + 4 * mid[x - 1] + down[x - 1]);
    *gy = (down[x - 1] + 4 * down[x] + down[x + 1]) - (up[x - 1] + 4 * up[x] + up[x + 1]);
}

// How clearly one direction dominates, from the scaled moments: the squared
// length of (A - B, 2C) over (A + B)^2, in 65025ths. 0 below the energy
// threshold or when the energy is too small to divide by.
int64_t squaredCoherence(int64_t A, int64_t B, int64_t C, int threshold) {
    // Example: threshold 10 rejects any window whose moments sum below 100.
    if (A + B < static_cast<int64_t>(threshold) * threshold) {
        return 0;
    }
    const int64_t e = quarter(A) + quarter(B);
    // Gradients all pointing one way give C² = AB, so (A - B)² + 4C² = (A + B)² and the ratio
    // comes to about 65025.
    const int64_t q = e * e / 65025;
    if (q == 0) {
        return 0;
    }
    const int64_t d = quarter(A) - quarter(B);
    const int64_t c2 = 2 * quarter(C);
    return (d * d + c2 * c2) / q;
}

}  // namespace

int IDDirectionFromMoments(int64_t a, int64_t b, int64_t c) {
    const int64_t D = a - b;
    const int64_t P = 2 * c;
    // With equal moments a positive cross term gives 90 and any other gives 30, including a window
    // without gradient.
    if (D == 0) {
        return P > 0 ? 90 : 30;
    }
    const int64_t A = D < 0 ? -D : D;
    const int64_t B = P < 0 ? -P : P;
    int d;
    if (A < B) {
        // The table index is 128 times the smaller magnitude over the larger, rounded, so it runs
        // from 0 to 128; A equal to B takes the second branch at index 128.
        d = (488 - ATAN128X8_IDisfp[(128 * A + B / 2) / B]) >> 4;
    } else {
        d = (ATAN128X8_IDisfp[(128 * B + A / 2) / A] + 8) >> 4;
    }
    // The signs pick the quadrant: a positive difference gives 60 plus or minus d; a negative one
    // gives d for a negative cross term, else 120 - d with 0 kept as 0.
    if (D > 0) {
        return P >= 0 ? d + 60 : 60 - d;
    }
    if (P < 0) {
        return d;
    }
    return d == 0 ? 0 : 120 - d;
}

bool idsys::blockedOrientImage(int w, int h, uint8_t** image, int blockColumns, int blockRows,
                               uint8_t** direction, uint8_t** coherence, uint8_t threshold) {
    if (blockColumns < 1 || blockRows < 1) {
        return true;
    }
    const size_t blocks = static_cast<size_t>(blockColumns) * blockRows;
    // Block moments in 64 bits: a block of strong stripes overflows 32.
    auto* m = static_cast<int64_t*>(KSCAlloc(3 * blocks, sizeof(int64_t)));
    if (m == nullptr) {
        return false;
    }
    int64_t* sxx = m;
    int64_t* syy = m + blocks;
    int64_t* sxy = m + 2 * blocks;
    // Only pixels with all eight neighbours have a gradient.
    const int yEnd = std::min(16 * blockRows, h - 1);
    const int xEnd = std::min(16 * blockColumns, w - 1);
    for (int y = 1; y < yEnd; ++y) {
        for (int x = 1; x < xEnd; ++x) {
            int32_t gx;
            int32_t gy;
            gradient(image, x, y, &gx, &gy);
            const size_t k = static_cast<size_t>(y / 16) * blockColumns + x / 16;
            sxx[k] += static_cast<int64_t>(gx) * gx;
            syy[k] += static_cast<int64_t>(gy) * gy;
            sxy[k] += static_cast<int64_t>(gx) * gy;
        }
    }
    for (int by = 0; by < blockRows; ++by) {
        for (int bx = 0; bx < blockColumns; ++bx) {
            int64_t gxx = 0;
            int64_t gyy = 0;
            int64_t gxy = 0;
            // Each block pools the moments of its 3 x 3 block neighbourhood, clipped at the grid's
            // edges.
            for (int ny = std::max(0, by - 1); ny <= std::min(blockRows - 1, by + 1); ++ny) {
                for (int nx = std::max(0, bx - 1); nx <= std::min(blockColumns - 1, bx + 1); ++nx) {
                    const size_t k = static_cast<size_t>(ny) * blockColumns + nx;
                    gxx += sxx[k];
                    gyy += syy[k];
                    gxy += sxy[k];
                }
            }
            // Means over the 2304 pixels of nine blocks, also where fewer
            // pixels were summed.
            direction[by][bx] = static_cast<uint8_t>(IDDirectionFromMoments(
                (gxx + 1152) / 2304, (gyy + 1152) / 2304, (gxy + 1152) / 2304));
            // 82944 is 2304 x 36, the same extra division by 36 that the per-pixel path applies
            // before squaredCoherence.
            const int64_t ratio = squaredCoherence((gxx + 1152) / 82944, (gyy + 1152) / 82944,
                                                   (gxy + 1152) / 82944, threshold);
            // Ratios past 65024 clamp to 255 instead of going to the table.
            coherence[by][bx] =
                static_cast<uint8_t>(ratio > 65024 ? 255 : IDTableSqrt(static_cast<int>(ratio)));
        }
    }
    KSFree(m);
    return true;
}

void IDComputeBlockedOrientImage(int w, int h, uint8_t** image, int blockColumns, int blockRows,
                                 uint8_t** direction, uint8_t** coherence, uint8_t threshold) {
    idsys::blockedOrientImage(w, h, image, blockColumns, blockRows, direction, coherence, threshold);
}

void IDComputeOrientImage(int w, int h, uint8_t** image, uint8_t** direction,
                          int32_t** coherence, int r, uint8_t threshold) {
    if (r < 0) {
        return;
    }
    const int64_t k = (2 * static_cast<int64_t>(r) + 1) * (2 * static_cast<int64_t>(r) + 1);
    // The loader lays out three rows of w values at offsets 0, w and 2w (gx², gy², gx·gy), the
    // three sums each callback receives; border pixels contribute zero.
    idsys::windowSums<int64_t, 3>(
        w, h, r,
        [image, w, h](int row, int64_t* v) {
            for (int x = 0; x < w; ++x) {
                int32_t gx = 0;
                int32_t gy = 0;
                if (row >= 1 && row <= h - 2 && x >= 1 && x <= w - 2) {
                    gradient(image, x, row, &gx, &gy);
                }
                v[x] = static_cast<int64_t>(gx) * gx;
                v[w + x] = static_cast<int64_t>(gy) * gy;
                v[2 * w + x] = static_cast<int64_t>(gx) * gy;
            }
        },
        [direction, coherence, threshold, k](int y, int x, const int64_t* s, int32_t) {
            // The divisor is the full window, also where it is clipped.
            const int64_t a = (s[0] + k / 2) / k;
            const int64_t b = (s[1] + k / 2) / k;
            const int64_t c = (s[2] + k / 2) / k;
            // With r = 4 the divisor is 81, so a corner pixel whose clipped 5 x 5 window sums 25
            // values gets about 25/81 of an interior pixel's moments.
            direction[y][x] = static_cast<uint8_t>(IDDirectionFromMoments(a, b, c));
            if (coherence != nullptr) {
                // Stored squared in 65025ths, without the square root the block version takes.
                coherence[y][x] = static_cast<int32_t>(squaredCoherence(a / 36, b / 36, c / 36, threshold));
            }
        });
}

void IDOrientSmoothImage(int w, int h, uint8_t** image, uint8_t** direction) {
    if (w < 1 || h < 1) {
        return;
    }
    uint8_t** src = IDAllocByteImage(w, h);
    if (src == nullptr) {
        return;
    }
    // Filters read from this copy, so each output uses original pixels, not ones already smoothed.
    IDCopyByteImage(src, image, w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The top bit of a direction byte is ignored; codes above 119 get a clipped 3 x 3 mean
            // instead of a line filter.
            const int o = direction[y][x] & 0x7F;
            if (o > 119) {
                int32_t sum = 0;
                int32_t n = 0;
                for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny) {
                    for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
                        sum += src[ny][nx];
                        ++n;
                    }
                }
                image[y][x] = static_cast<uint8_t>(sum / n);
                continue;
            }
            const IDLineFilter& f = idFilter[o];
            int64_t value = static_cast<int64_t>(f.centre) * src[y][x];
            // The fixed divisor serves only pixels at least 6 from each edge; each tap t adds its
            // weight times the pixels at +(dx, dy) and -(dx, dy).
            if (x >= 6 && x <= w - 7 && y >= 6 && y <= h - 7) {
                for (int t = 0; t < f.n; ++t) {
                    value += static_cast<int64_t>(f.w[t]) *
                             (src[y + f.dy[t]][x + f.dx[t]] + src[y - f.dy[t]][x - f.dx[t]]);
                }
                image[y][x] = static_cast<uint8_t>(value / 112211);
                continue;
            }
            // Near the border the taps outside the image are left out and the
            // weights of those taken divide.
            int64_t total = f.centre;
            for (int t = 0; t < f.n; ++t) {
                for (int side : {1, -1}) {
                    const int ty = y + side * f.dy[t];
                    const int tx = x + side * f.dx[t];
                    if (ty >= 0 && ty < h && tx >= 0 && tx < w) {
                        value += static_cast<int64_t>(f.w[t]) * src[ty][tx];
                        total += f.w[t];
                    }
                }
            }
            image[y][x] = static_cast<uint8_t>(value / total);
        }
    }
    IDFreeImage(src, h);
}

// Slides n consecutive bins around the circular 120-bin histogram and returns the largest sum;
// only a strictly larger sum replaces the best. end gets s + n wrapped into 1..120, e.g. n = 3
// from 118 covers bins 118, 119, 0 and gives 1; with no positive sum the result is 0 and end is
// not written.
int IDcount_dir(const int32_t* histogram, int n, int* end) {
    if (n <= 0) {
        return 0;
    }
    int64_t sum = 0;
    for (int k = 0; k < n; ++k) {
        sum += histogram[k % 120];
    }
    int64_t best = 0;
    for (int s = 0; s < 120; ++s) {
        if (s > 0) {
            sum += histogram[(s - 1 + n) % 120] - histogram[s - 1];
        }
        if (sum > best) {
            best = sum;
            if (end != nullptr) {
                int e = s + n;
                while (e > 120) {
                    e -= 120;
                }
                *end = e;
            }
        }
    }
    return static_cast<int>(best);
}

int idcount_dir(const int32_t* histogram, int n) { return IDcount_dir(histogram, n, nullptr); }

/*
 * Integer image filters for feature extraction. Bytes become fixed-point intensity cells in
 * 0..8192 and can be turned back, and matrices can be padded by replicating or mirroring their
 * edges. A general 2-D convolution applies weights scaled so that 16384 is one; derivative filters
 * and the 2-D Gaussian blur are built on it. The 1-D Gaussian blur runs a separable pass through a
 * transposed copy using precomputed border index tables. A Gaussian strength p selects table entry
 * p - 10, whose side comes from KSIZE and whose start from the offset tables; a rotated square can
 * be sampled bilinearly in 16.16 fixed point.
 */
#include "g3_extract_filters.h"

#include <algorithm>
#include <cstring>

#include "KernelSysLib.h"
#include "g3_sys.h"

// Kernel side per table entry; entries 0..10 hold sigma 1.0 to 2.0.
const int32_t KSIZE[G3_GAUSS_KERNELS] = {5, 5, 5, 7, 7, 7, 9, 9, 9, 11, 11};

// Gaussians of sigma 1.0 .. 2.0 at the integer offsets, scaled to a sum of
// exactly 32768; the rounding remainder sits in one weight, so a kernel is
// not always mirror-symmetric and is applied as stored.
const int32_t GAUSSIAN_1D_TBL_2E14[85] = {
    1785, 8003, 13193, 8002, 1785,
    2319, 8011, 12109, 8010, 2319,
    2806, 7951, 11253, 7952, 2806,
    706, 3097, 7524, 10114, 7524, 3097, 706,
    950, 3402, 7313, 9438, 7313, 3402, 950,
    1200, 3646, 7104, 8870, 7102, 3646, 1200,
    361, 1415, 3757, 6748, 8205, 6749, 3757, 1415, 361,
    486, 1632, 3877, 6517, 7746, 6515, 3877, 1632, 486,
    622, 1832, 3962, 6295, 7346, 6295, 3962, 1832, 622,
    216, 753, 1985, 3967, 6011, 6904, 6011, 3967, 1985, 753, 216,
    289, 889, 2134, 3986, 5800, 6572, 5800, 3986, 2134, 889, 289,
};
// Start of each 1-D kernel: the sum of the sides before it, so entry 3 starts at 5 + 5 + 5 = 15.
const int32_t GAUSSIAN_1D_OFFSET[G3_GAUSS_KERNELS] = {0, 5, 10, 15, 22, 29, 36, 45, 54, 63, 74};

// 2-D Gaussians over the KSIZE window, each weight round(16384 * g / sum g).
const int32_t GAUSSIAN_TBL[707] = {
    // 0: sigma 1.0, 5 x 5
    49, 218, 359, 218, 49,
    218, 977, 1611, 977, 218,
    359, 1611, 2656, 1611, 359,
    218, 977, 1611, 977, 218,
    49, 218, 359, 218, 49,
    // 1: sigma 1.1, 5 x 5
    82, 283, 428, 283, 82,
    283, 979, 1480, 979, 283,
    428, 1480, 2237, 1480, 428,
    283, 979, 1480, 979, 283,
    82, 283, 428, 283, 82,
    // 2: sigma 1.2, 5 x 5
    120, 340, 482, 340, 120,
    340, 965, 1365, 965, 340,
    482, 1365, 1932, 1365, 482,
    340, 965, 1365, 965, 340,
    120, 340, 482, 340, 120,
    // 3: sigma 1.3, 7 x 7
    8, 33, 81, 109, 81, 33, 8,
    33, 146, 356, 478, 356, 146, 33,
    81, 356, 864, 1161, 864, 356, 81,
    109, 478, 1161, 1561, 1161, 478, 109,
    81, 356, 864, 1161, 864, 356, 81,
    33, 146, 356, 478, 356, 146, 33,
    8, 33, 81, 109, 81, 33, 8,
    // 4: sigma 1.4, 7 x 7
    14, 49, 106, 137, 106, 49, 14,
    49, 177, 380, 490, 380, 177, 49,
    106, 380, 816, 1053, 816, 380, 106,
    137, 490, 1053, 1359, 1053, 490, 137,
    106, 380, 816, 1053, 816, 380, 106,
    49, 177, 380, 490, 380, 177, 49,
    14, 49, 106, 137, 106, 49, 14,
    // 5: sigma 1.5, 7 x 7
    22, 67, 130, 162, 130, 67, 22,
    67, 203, 395, 494, 395, 203, 67,
    130, 395, 770, 961, 770, 395, 130,
    162, 494, 961, 1200, 961, 494, 162,
    130, 395, 770, 961, 770, 395, 130,
    67, 203, 395, 494, 395, 203, 67,
    22, 67, 130, 162, 130, 67, 22,
    // 6: sigma 1.6, 9 x 9
    2, 8, 21, 37, 45, 37, 21, 8, 2,
    8, 31, 81, 146, 177, 146, 81, 31, 8,
    21, 81, 215, 387, 470, 387, 215, 81, 21,
    37, 146, 387, 695, 845, 695, 387, 146, 37,
    45, 177, 470, 845, 1027, 845, 470, 177, 45,
    37, 146, 387, 695, 845, 695, 387, 146, 37,
    21, 81, 215, 387, 470, 387, 215, 81, 21,
    8, 31, 81, 146, 177, 146, 81, 31, 8,
    2, 8, 21, 37, 45, 37, 21, 8, 2,
    // 7: sigma 1.7, 9 x 9
    4, 12, 29, 48, 57, 48, 29, 12, 4,
    12, 41, 97, 162, 193, 162, 97, 41, 12,
    29, 97, 229, 385, 458, 385, 229, 97, 29,
    48, 162, 385, 648, 770, 648, 385, 162, 48,
    57, 193, 458, 770, 915, 770, 458, 193, 57,
    48, 162, 385, 648, 770, 648, 385, 162, 48,
    29, 97, 229, 385, 458, 385, 229, 97, 29,
    12, 41, 97, 162, 193, 162, 97, 41, 12,
    4, 12, 29, 48, 57, 48, 29, 12, 4,
    // 8: sigma 1.8, 9 x 9
    6, 17, 38, 60, 70, 60, 38, 17, 6,
    17, 51, 111, 176, 205, 176, 111, 51, 17,
    38, 111, 240, 381, 444, 381, 240, 111, 38,
    60, 176, 381, 605, 706, 605, 381, 176, 60,
    70, 205, 444, 706, 823, 706, 444, 205, 70,
    60, 176, 381, 605, 706, 605, 381, 176, 60,
    38, 111, 240, 381, 444, 381, 240, 111, 38,
    17, 51, 111, 176, 205, 176, 111, 51, 17,
    6, 17, 38, 60, 70, 60, 38, 17, 6,
    // 9: sigma 1.9, 11 x 11
    1, 2, 7, 13, 20, 23, 20, 13, 7, 2, 1,
    2, 9, 23, 46, 69, 79, 69, 46, 23, 9, 2,
    7, 23, 60, 120, 182, 209, 182, 120, 60, 23, 7,
    13, 46, 120, 240, 364, 418, 364, 240, 120, 46, 13,
    20, 69, 182, 364, 551, 633, 551, 364, 182, 69, 20,
    23, 79, 209, 418, 633, 727, 633, 418, 209, 79, 23,
    20, 69, 182, 364, 551, 633, 551, 364, 182, 69, 20,
    13, 46, 120, 240, 364, 418, 364, 240, 120, 46, 13,
    7, 23, 60, 120, 182, 209, 182, 120, 60, 23, 7,
    2, 9, 23, 46, 69, 79, 69, 46, 23, 9, 2,
    1, 2, 7, 13, 20, 23, 20, 13, 7, 2, 1,
    // 10: sigma 2.0, 11 x 11
    1, 4, 9, 18, 26, 29, 26, 18, 9, 4, 1,
    4, 12, 29, 54, 79, 89, 79, 54, 29, 12, 4,
    9, 29, 69, 130, 189, 214, 189, 130, 69, 29, 9,
    18, 54, 130, 242, 353, 400, 353, 242, 130, 54, 18,
    26, 79, 189, 353, 513, 582, 513, 353, 189, 79, 26,
    29, 89, 214, 400, 582, 659, 582, 400, 214, 89, 29,
    26, 79, 189, 353, 513, 582, 513, 353, 189, 79, 26,
    18, 54, 130, 242, 353, 400, 353, 242, 130, 54, 18,
    9, 29, 69, 130, 189, 214, 189, 130, 69, 29, 9,
    4, 12, 29, 54, 79, 89, 79, 54, 29, 12, 4,
    1, 4, 9, 18, 26, 29, 26, 18, 9, 4, 1,
};
// Start of each 2-D kernel: the sum of the squared sides before it, so entry 4 starts at 3 * 25 +
// 49 = 124, and the last one, 586 + 121, ends at 707.
const int32_t GAUSSIAN_TBL_OFFSET[G3_GAUSS_KERNELS] = {0,   25,  50,  75,  124, 173,
                                                        222, 303, 384, 465, 586};

namespace {

using dlfix::trunc32;

// Divides by 2^14 rounding halves away from zero.
int32_t round2e14(int64_t sum) { return trunc32(g3_round_shift(sum, 14)); }

bool sameSize(const g3_matrix* a, const g3_matrix* b) {
    return a->width == b->width && a->height == b->height;
}

// Source index of position p in a row of length cells (length >= 1).
int borderIndex(int64_t p, int length, int border) {
    if (border == G3_BORDER_REPLICATE) {
        return static_cast<int>(std::min<int64_t>(std::max<int64_t>(p, 0), length - 1));
    }
    // Mirror with the edge repeated has period 2 * length.
    const int64_t period = 2 * static_cast<int64_t>(length);
    int64_t q = p % period;
    if (q < 0) {
        q += period;
    }
    return static_cast<int>(q < length ? q : period - 1 - q);
}

// A matrix that owns nothing but its header and cells; freed on scope exit.
struct MatrixHolder {
    // Copying is deleted so that one matrix is never freed twice.
    g3_matrix* m;
    explicit MatrixHolder(g3_matrix* matrix) : m(matrix) {}
    ~MatrixHolder() { matrix_free(m); }
    MatrixHolder(const MatrixHolder&) = delete;
    MatrixHolder& operator=(const MatrixHolder&) = delete;
};

// One nonzero kernel weight with its column u and row v in the kernel.
struct Tap {
    int32_t u;
    int32_t v;
    int32_t weight;
};

}  // namespace

// Scales bytes to 0..8192 with rounding: 255 gives 8192, 128 gives 4112, 0 gives 0.
void normalize_to(int32_t* out, const uint8_t* in, int count) {
    if (out == nullptr || in == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        out[i] = (in[i] * 2105376 + 32768) >> 16;
    }
}

// Reads the image as width * height contiguous bytes from its first row; a matrix with no cells is
// returned unfilled.
g3_matrix* convert_to(const uint8_t* const* image, int width, int height) {
    if (image == nullptr) {
        return nullptr;
    }
    g3_matrix* m = matrix_alloc(width, height);
    if (m != nullptr && width > 0 && height > 0) {
        normalize_to(m->data[0], image[0], width * height);
    }
    return m;
}

// Inverse of normalize_to, with rounding and clamping: 8192 gives 255 and 4112 gives 128, so a
// byte survives the round trip.
void reverse_to(const g3_matrix* matrix, uint8_t* out) {
    if (matrix == nullptr || out == nullptr) {
        return;
    }
    const int64_t cells = static_cast<int64_t>(matrix->width) * matrix->height;
    for (int64_t i = 0; i < cells; ++i) {
        // A blur can carry a cell a little past 8192; it stays white.
        const int64_t v = dlfix::asr64(matrix->data[0][i] * int64_t(2040) + 32768, 16);
        out[i] = static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(v, 0), 255));
    }
}

// This mirror does not repeat the edge: for a width of 5, column -1 reads 1 and column 5 reads 3,
// whereas replicate reads 0 and 4. Rows use the same rule, and each output row is its left border,
// then a copy of the source row, then its right border.
g3_matrix* matrix_copy_make_border(const g3_matrix* matrix, int bx, int by, int mode) {
    if (matrix == nullptr || bx < 0 || by < 0 || matrix->width < 1 || matrix->height < 1) {
        return nullptr;
    }
    if (mode != G3_BORDER_REPLICATE && mode != G3_BORDER_MIRROR) {
        return nullptr;
    }
    // A mirror that does not repeat the edge needs bx cells beside it.
    if (mode == G3_BORDER_MIRROR && (bx >= matrix->width || by >= matrix->height)) {
        return nullptr;
    }
    const int w = matrix->width;
    const int h = matrix->height;
    g3_matrix* out = matrix_alloc(w + 2 * bx, h + 2 * by);
    if (out == nullptr) {
        return nullptr;
    }
    auto source = [&](int i, int n) {
        if (mode == G3_BORDER_REPLICATE) {
            return std::min(std::max(i, 0), n - 1);
        }
        return i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i);
    };
    for (int y = 0; y < out->height; ++y) {
        const int32_t* row = matrix->data[source(y - by, h)];
        int32_t* target = out->data[y];
        for (int x = 0; x < bx; ++x) {
            target[x] = row[source(x - bx, w)];
            target[bx + w + x] = row[source(w + x, w)];
        }
        std::memcpy(target + bx, row, static_cast<size_t>(w) * sizeof(int32_t));
    }
    return out;
}

// Weights are applied as stored, not flipped: output cell x reads input x - hx + u for kernel
// column u, where hx = width / 2, and the sum is divided by 16384 with rounding. With
// G3_BORDER_NONE only cells whose whole window lies inside are written, and the rest of the
// destination is left as it was; a kernel 3 wide over 10 columns writes columns 1..8.
int matrix_convolution_2e14(const g3_matrix* source, const g3_matrix* kernel,
                            g3_matrix* destination, int mode) {
    if (source == nullptr || kernel == nullptr || destination == nullptr ||
        !sameSize(source, destination) || kernel->width < 1 || kernel->height < 1) {
        return G3_ERR_ARGUMENT;
    }
    const int hx = kernel->width / 2;
    const int hy = kernel->height / 2;
    const int w = source->width;
    const int h = source->height;
    if (w < 1 || h < 1) {
        return G3_OK;
    }
    // Input in window coordinates: cell (x, y) of the output reads the window
    // whose top-left is input cell (x + x0, y + y0).
    MatrixHolder input(nullptr);
    const g3_matrix* in = source;
    int x0 = -hx;
    int y0 = -hy;
    int xFirst = 0, xEnd = w, yFirst = 0, yEnd = h;
    if (mode == G3_BORDER_NONE) {
        xFirst = hx;
        xEnd = w - (kernel->width - 1 - hx);
        yFirst = hy;
        yEnd = h - (kernel->height - 1 - hy);
        // Writing in place would feed already filtered cells into later windows, so the source is
        // cloned first.
        if (source == destination) {
            input.m = matrix_clone(source);
            if (input.m == nullptr) {
                return G3_ERR_NO_MEMORY;
            }
            in = input.m;
        }
    } else {
        if (mode != G3_BORDER_REPLICATE && mode != G3_BORDER_MIRROR) {
            return G3_ERR_ARGUMENT;
        }
        if (mode == G3_BORDER_MIRROR && (hx >= w || hy >= h)) {
            return G3_ERR_ARGUMENT;
        }
        // The bordered copy is as wide as the kernel needs on each side.
        input.m = matrix_copy_make_border(source, hx, hy, mode);
        if (input.m == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
        in = input.m;
        x0 = 0;
        y0 = 0;
    }
    const size_t weights = static_cast<size_t>(kernel->width) * kernel->height;
    auto* taps = static_cast<Tap*>(KSCAlloc(weights, sizeof(Tap)));
    if (taps == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // Zero weights are skipped; the derivative kernels below are mostly zeros.
    size_t tapCount = 0;
    for (int v = 0; v < kernel->height; ++v) {
        for (int u = 0; u < kernel->width; ++u) {
            if (kernel->data[v][u] != 0) {
                taps[tapCount++] = {u, v, kernel->data[v][u]};
            }
        }
    }
    for (int y = yFirst; y < yEnd; ++y) {
        int32_t* out = destination->data[y];
        for (int x = xFirst; x < xEnd; ++x) {
            int64_t sum = 0;
            for (size_t t = 0; t < tapCount; ++t) {
                sum += int64_t(in->data[y + y0 + taps[t].v][x + x0 + taps[t].u]) * taps[t].weight;
            }
            out[x] = round2e14(sum);
        }
    }
    KSFree(taps);
    return G3_OK;
}

// Filters along x and then along y with a 2k + 1 kernel set only at its two ends and, for
// smoothing, its centre. A direction whose order is 1 gets -16384 and +16384 at the ends.
// Smoothing weights are quotients by k rounded to nearest: k = 1 gives 1536, 5120, 1536 and k = 2
// gives 768, 2560, 768. The mirror border needs k smaller than both the width and the height.
int compute_scharr_derivatives(const g3_matrix* source, g3_matrix* destination, int dx, int dy,
                               int k) {
    if (source == nullptr || destination == nullptr || !sameSize(source, destination) || k < 1 ||
        k > (INT32_MAX - 1) / 2) {
        return G3_ERR_ARGUMENT;
    }
    const int n = 2 * k + 1;
    MatrixHolder horizontal(matrix_alloc(n, 1));
    MatrixHolder vertical(matrix_alloc(1, n));
    MatrixHolder pass(matrix_alloc(source->width, source->height));
    if (horizontal.m == nullptr || vertical.m == nullptr || pass.m == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    const int32_t end = (k / 2 + 1536) / k;
    const int32_t centre = (k / 2 + 5120) / k;
    auto fill = [&](int32_t* at, size_t stride, bool derivative) {
        at[0] = derivative ? -16384 : end;
        at[stride * (n - 1)] = derivative ? 16384 : end;
        if (!derivative) {
            at[stride * k] = centre;
        }
    };
    fill(horizontal.m->data[0], 1, dx == 1);
    fill(vertical.m->data[0], 1, dy == 1);  // one column: cells are contiguous too
    int rc = matrix_convolution_2e14(source, horizontal.m, pass.m, G3_BORDER_MIRROR);
    if (rc == G3_OK) {
        rc = matrix_convolution_2e14(pass.m, vertical.m, destination, G3_BORDER_MIRROR);
    }
    return rc;
}

// Strength 10..20 selects the entry; 13, for example, is the 7 x 7 kernel at offset 75. Borders
// replicate, and because the bordered copy is separate, source and destination may be the same
// matrix.
int gaussian_2D_convolution(const g3_matrix* source, g3_matrix* destination, int p) {
    const int i = p - 10;
    if (i < 0 || i >= G3_GAUSS_KERNELS) {
        return G3_ERR_ARGUMENT;
    }
    const int n = KSIZE[i];
    MatrixHolder kernel(matrix_alloc(n, n));
    if (kernel.m == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    std::memcpy(kernel.m->data[0], GAUSSIAN_TBL + GAUSSIAN_TBL_OFFSET[i],
                static_cast<size_t>(n) * n * sizeof(int32_t));
    return matrix_convolution_2e14(source, kernel.m, destination, G3_BORDER_REPLICATE);
}

// Filters the first matrix in place; the strength is clamped to 10..20, so 25 uses entry 10.
int gaussian_1D_convolution(g3_matrix* matrix, g3_matrix* /*ignored*/, int p) {
    const int i = std::min(std::max(p - 10, 0), G3_GAUSS_KERNELS - 1);
    return convolution_symmetric(matrix, GAUSSIAN_1D_TBL_2E14 + GAUSSIAN_1D_OFFSET[i], KSIZE[i],
                                 G3_BORDER_REPLICATE);
}

// Border index count for a kernel of n: n / 2 + n - 1 entries at each end, so 12 in all for n = 5
// and 10 for n = 4.
int kernel_idx_size(int n) { return n < 1 ? 0 : 2 * n + (n & ~1) - 2; }

// The first half maps positions from -n/2 onward and the second half positions from length - 2 *
// (n/2) onward, both through borderIndex. Example: length 10, n 5, mirror: the left half reads 1,
// 0, 0, 1, 2, 3 and the right half 6, 7, 8, 9, 9, 8.
void build_kernel_idx_v2(int length, int n, int border, int32_t* table) {
    const int size = kernel_idx_size(n);
    if (table == nullptr || size == 0 || length < 1) {
        return;
    }
    std::memset(table, 0, static_cast<size_t>(size) * sizeof(int32_t));
    const int half = n / 2;
    const int side = size / 2;  // n/2 + n - 1 positions at each end
    for (int e = 0; e < side; ++e) {
        table[e] = borderIndex(int64_t(-half) + e, length, border);
        table[side + e] = borderIndex(int64_t(length) - 2 * half + e, length, border);
    }
}

// Filters each source row and writes result j to destination row j, column r, so the output is
// transposed. Windows inside the row are read directly; windows near the left end read through the
// first half of the table, windows near the right end through the second. The sum is divided by
// 32768 with rounding, the scale of the 1-D tables.
void convolution_symmetric_1D_separate_transpose(const int32_t* const* source, int length,
                                                 int rowCount, int32_t** destination,
                                                 const int32_t* kernel, int n,
                                                 const int32_t* table) {
    if (source == nullptr || destination == nullptr || kernel == nullptr || n < 1) {
        return;
    }
    const int half = n / 2;
    const int side = kernel_idx_size(n) / 2;
    for (int r = 0; r < rowCount; ++r) {
        const int32_t* row = source[r];
        for (int j = 0; j < length; ++j) {
            int64_t sum = 0;
            if (j >= half && j + n - 1 - half < length) {
                const int32_t* window = row + (j - half);
                for (int t = 0; t < n; ++t) {
                    sum += int64_t(window[t]) * kernel[t];
                }
            } else if (j < half) {
                for (int t = 0; t < n; ++t) {
                    sum += int64_t(row[table[j + t]]) * kernel[t];
                }
            } else {
                // Index of this window's first position within the right half, whose entries start
                // at position length - 2 * half.
                const int first = j - half - (length - 2 * half);
                for (int t = 0; t < n; ++t) {
                    sum += int64_t(row[table[side + first + t]]) * kernel[t];
                }
            }
            destination[j][r] = trunc32(dlfix::asr64(sum + 16384, 15));
        }
    }
}

// The first pass filters rows into a transposed copy. The second filters that copy's rows, which
// are the original columns, back into the matrix, so the result is in place and in the original
// orientation. The index table is rebuilt for each pass's row length.
int convolution_symmetric(g3_matrix* matrix, const int32_t* kernel, int n, int border) {
    if (matrix == nullptr || kernel == nullptr || n < 1) {
        return G3_ERR_ARGUMENT;
    }
    const int w = matrix->width;
    const int h = matrix->height;
    if (w < 1 || h < 1) {
        return G3_OK;
    }
    MatrixHolder transposed(matrix_alloc(h, w));
    auto* table = static_cast<int32_t*>(
        KSCAlloc(static_cast<size_t>(std::max(kernel_idx_size(n), 1)), sizeof(int32_t)));
    if (transposed.m == nullptr || table == nullptr) {
        KSFree(table);
        return G3_ERR_NO_MEMORY;
    }
    build_kernel_idx_v2(w, n, border, table);
    convolution_symmetric_1D_separate_transpose(matrix->data, w, h, transposed.m->data, kernel, n,
                                                table);
    build_kernel_idx_v2(h, n, border, table);
    convolution_symmetric_1D_separate_transpose(transposed.m->data, h, w, matrix->data, kernel, n,
                                                table);
    KSFree(table);
    return G3_OK;
}

// Divides each cell by 16384 with rounding, in place.
void matrix_normaize_2e14(g3_matrix* matrix) {
    if (matrix == nullptr) {
        return;
    }
    const int64_t cells = static_cast<int64_t>(matrix->width) * matrix->height;
    for (int64_t i = 0; i < cells; ++i) {
        matrix->data[0][i] = round2e14(matrix->data[0][i]);
    }
}

// Start and steps are 16.16 fixed point: each column moves (cs, sn) and each row moves (-sn, cs).
// Each point is interpolated bilinearly, with the next pixel clamped at the edge. A point outside
// the image is skipped and its output cell left untouched; the return value counts the points
// sampled. Example: cs 65536 and sn 0 sample an upright square one pixel apart.
int sample_rotated_square_u8(const uint8_t* image, int width, int height, int32_t x0, int32_t y0,
                             int32_t cs, int32_t sn, int side, uint8_t* out) {
    if (image == nullptr || out == nullptr || width < 1 || height < 1) {
        return 0;
    }
    int taken = 0;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            const int64_t x = int64_t(x0) + int64_t(j) * cs - int64_t(i) * sn;
            const int64_t y = int64_t(y0) + int64_t(j) * sn + int64_t(i) * cs;
            if (x < 0 || y < 0 || (x >> 16) >= width || (y >> 16) >= height) {
                continue;
            }
            const int ix = static_cast<int>(x >> 16);
            const int iy = static_cast<int>(y >> 16);
            const int x1 = std::min(ix + 1, width - 1);
            const int y1 = std::min(iy + 1, height - 1);
            const int64_t fx = x & 0xFFFF;
            const int64_t fy = y & 0xFFFF;
            const uint8_t* top = image + static_cast<size_t>(iy) * width;
            const uint8_t* bottom = image + static_cast<size_t>(y1) * width;
            const int64_t t = (top[ix] * (65536 - fx) + top[x1] * fx) >> 16;
            const int64_t b = (bottom[ix] * (65536 - fx) + bottom[x1] * fx) >> 16;
            out[static_cast<size_t>(i) * side + j] =
                static_cast<uint8_t>(((65536 - fy) * t + fy * b) >> 16);
            ++taken;
        }
    }
    return taken;
}

int rotate_crop_img_region_u8(const uint8_t* image, int width, int height, g3_crop_region* crop) {
    if (crop == nullptr || crop->side < 1) {
        return -2;
    }
    const int side = crop->side;
    // The square is allocated zeroed, so cells whose point falls outside the image stay 0; the
    // crop record holds it after the call.
    crop->square = static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(side), static_cast<size_t>(side)));
    if (crop->square == nullptr) {
        return -2;
    }
    const int64_t half = side / 2;
    const int64_t cs = crop->direction_x;
    const int64_t sn = crop->direction_y;
    // The start corner puts sample (side/2, side/2) on the centre: x0 + half * cs - half * sn
    // equals center_x, and likewise for y. The count the sampler returns is not used.
    sample_rotated_square_u8(image, width, height, trunc32(crop->center_x - half * (cs - sn)),
                             trunc32(crop->center_y - half * (cs + sn)), crop->direction_x,
                             crop->direction_y, side, crop->square);
    return 0;
}

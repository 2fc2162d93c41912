#pragma once
// Clipped square windows over an image, shared by the identification
// system's filters and area measures (not part of the library's interface).
#include <cstdint>
#include <cstring>

#include "KernelSysLib.h"

namespace idsys {

// Index i of a line of n values reflected about its ends without repeating
// them (-1 reads 1, n reads n - 2), folded again for reaches past the line.
inline int reflect(int i, int n) {
    if (n <= 1) {
        return 0;
    }
    const int period = 2 * n - 2;
    i %= period;
    if (i < 0) {
        i += period;
    }
    return i < n ? i : period - i;
}

// Runs a (2r + 1) x (2r + 1) window, clipped to the w x h image, over every
// pixel in raster order, for C channels at once. load(row, values) fills
// values[c * w + x] for one row as it joins the window; emit(y, x, sums,
// count) receives the C window sums and the number of pixels inside.
//
// Loaded rows are kept in a ring until they leave the window, so emit may
// overwrite rows of the image that load reads: row y is emitted only after
// rows up to y + r have been loaded, and no row is read again. Running
// column sums and a running row sum keep the cost per pixel independent of
// r. False (nothing emitted) when the work memory cannot be had.
template <typename Sum, int C, typename Load, typename Emit>
bool windowSums(int w, int h, int r, Load load, Emit emit) {
    if (w < 1 || h < 1 || r < 0) {
        return true;
    }
    const int64_t ringRows = 2 * static_cast<int64_t>(r) + 1 < h ? 2 * static_cast<int64_t>(r) + 1 : h;
    const size_t rowValues = static_cast<size_t>(C) * w;
    auto* ring = static_cast<Sum*>(KSCAlloc(static_cast<size_t>(ringRows) * rowValues, sizeof(Sum)));
    auto* column = static_cast<Sum*>(KSCAlloc(rowValues, sizeof(Sum)));
    if (ring == nullptr || column == nullptr) {
        KSFree(ring);
        KSFree(column);
        return false;
    }
    Sum sums[C];
    int32_t rowsIn = 0;
    const int64_t steps = static_cast<int64_t>(h) + r;
    for (int64_t j = 0; j < steps; ++j) {
        const int64_t leaving = j - 2 * static_cast<int64_t>(r) - 1;
        if (leaving >= 0) {
            const Sum* old = ring + static_cast<size_t>(leaving % ringRows) * rowValues;
            for (size_t k = 0; k < rowValues; ++k) {
                column[k] -= old[k];
            }
            --rowsIn;
        }
        if (j < h) {
            Sum* slot = ring + static_cast<size_t>(j % ringRows) * rowValues;
            load(static_cast<int>(j), slot);
            for (size_t k = 0; k < rowValues; ++k) {
                column[k] += slot[k];
            }
            ++rowsIn;
        }
        const int64_t y = j - r;
        if (y < 0) {
            continue;
        }
        for (int c = 0; c < C; ++c) {
            sums[c] = 0;
        }
        int32_t count = 0;
        for (int64_t x = -static_cast<int64_t>(r); x < w; ++x) {
            if (x > r) {
                for (int c = 0; c < C; ++c) {
                    sums[c] -= column[static_cast<size_t>(c) * w + (x - r - 1)];
                }
                count -= rowsIn;
            }
            if (x + r < w) {
                for (int c = 0; c < C; ++c) {
                    sums[c] += column[static_cast<size_t>(c) * w + (x + r)];
                }
                count += rowsIn;
            }
            if (x >= 0) {
                emit(static_cast<int>(y), static_cast<int>(x), static_cast<const Sum*>(sums), count);
            }
        }
    }
    KSFree(ring);
    KSFree(column);
    return true;
}

}  // namespace idsys

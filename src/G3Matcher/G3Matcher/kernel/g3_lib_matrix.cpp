/*
 * Allocates integer matrices as one block holding a header, a table of row pointers and the cells,
 * and provides copying, flipping, filling, sampling, statistics, box filters, resampling and
 * Scharr/Sobel gradients on them. The box filters share windowSums, which keeps running column
 * sums and hands each window total to a small per-filter lambda. Every result passes through
 * trunc32, so 64-bit intermediates land in 32-bit cells keeping their low bits. Routines that get
 * a bad argument or cannot get working memory return without writing anything.
 */
#include "g3_lib_matrix.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "KernelSysLib.h"

namespace {

// Cells, rows and header of one block; 0 when the sizes cannot be served.
uint64_t blockBytes(int width, int height) {
    if (width < 0 || height < 0) {
        return 0;
    }
    const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // The bound keeps cells * 4 at no more than half of the 64-bit range, so adding the header and
    // the row table cannot wrap.
    if (cells > (UINT64_MAX >> 3)) {
        return 0;
    }
    // Example: a 3 x 2 matrix takes sizeof(g3_matrix) + 2 row pointers + 6 * 4 cell bytes. A 0 x 0
    // matrix still costs its header, so the result is never 0 for valid sides.
    return sizeof(g3_matrix) + static_cast<uint64_t>(height) * sizeof(int32_t*) +
           cells * sizeof(int32_t);
}

// The row table sits directly behind the header and the cells directly behind the table; row r
// starts r * width cells in. A null block passes straight through, so a failed allocation becomes
// a null matrix.
g3_matrix* fromBlock(void* block, int width, int height) {
    if (block == nullptr) {
        return nullptr;
    }
    auto* matrix = static_cast<g3_matrix*>(block);
    matrix->width = width;
    matrix->height = height;
    matrix->data = reinterpret_cast<int32_t**>(matrix + 1);
    auto* cells = reinterpret_cast<int32_t*>(matrix->data + height);
    for (int r = 0; r < height; ++r) {
        matrix->data[r] = cells + static_cast<size_t>(r) * static_cast<size_t>(width);
    }
    return matrix;
}

// The product is formed in size_t so that two large int sides cannot overflow int.
size_t cellCount(const g3_matrix* m) {
    return static_cast<size_t>(m->width) * static_cast<size_t>(m->height);
}

bool sameSize(const g3_matrix* a, const g3_matrix* b) {
    return a->width == b->width && a->height == b->height;
}

// A 64-bit intermediate stored in a 32-bit cell as two's complement keeps
// its low 32 bits.
using dlfix::trunc32;

// Example: 96 / 64 = 1.5 rounds to 2, and -96 gives -2.
int32_t div64(int64_t v) { return trunc32(g3_round_shift(v, 6)); }

// Index reflected about the edges of 0..n-1: -1 reads 0, -2 reads 1, n reads
// n - 1, n + 1 reads n - 2.
int reflect(int i, int n) {
    if (i < 0) {
        return -i - 1;
    }
    if (i >= n) {
        return 2 * n - i - 1;
    }
    return i;
}

// n must be at least 1; every caller only reaches this with a non-empty side.
int clampIndex(int i, int n) { return std::min(std::max(i, 0), n - 1); }

// Runs a (2r + 1) x (2r + 1) window over every cell of the source, cut to the
// matrix, and hands the window sum, its cell count and the position to emit.
// Column sums are kept for the current window rows, so the cost per cell does
// not depend on r. The source is copied first when the destination is the
// source. Nothing happens without working memory.
template <typename Emit>
void windowSums(const g3_matrix* source, g3_matrix* destination, int r, Emit emit) {
    const int w = source->width;
    const int h = source->height;
    if (w == 0 || h == 0) {
        return;
    }
    g3_matrix* copy = nullptr;
    // The destination rows are written while rows up to r below them, and the rows leaving the
    // window, are still read from the source. In place, those reads would see filtered values.
    if (source == destination) {
        copy = matrix_clone(source);
        if (copy == nullptr) {
            return;
        }
        source = copy;
    }
    // The column sums must start at zero, hence the clearing allocator.
    auto* columns = static_cast<int64_t*>(KSCAlloc(static_cast<size_t>(w), sizeof(int64_t)));
    if (columns == nullptr) {
        matrix_free(copy);
        return;
    }
    // Rows 0..r-1 enter before the first output row.
    for (int y = 0; y < std::min(r, h); ++y) {
        for (int x = 0; x < w; ++x) {
            columns[x] += source->data[y][x];
        }
    }
    for (int y = 0; y < h; ++y) {
        // After this step, columns[x] holds the sum of rows max(0, y - r) to min(h - 1, y + r).
        // Row y + r enters and row y - r - 1 leaves.
        if (y + r < h) {
            for (int x = 0; x < w; ++x) {
                columns[x] += source->data[y + r][x];
            }
        }
        if (y - r - 1 >= 0) {
            for (int x = 0; x < w; ++x) {
                columns[x] -= source->data[y - r - 1][x];
            }
        }
        // Example: h = 5, r = 1, y = 0 gives min(1, 4) - max(-1, 0) + 1 = 2 rows, the window cut
        // at the top edge.
        const int rows = std::min(y + r, h - 1) - std::max(y - r, 0) + 1;
        int64_t sum = 0;
        // The horizontal sum is primed with columns 0..r-1 and then slides exactly as the rows do.
        for (int x = 0; x < std::min(r, w); ++x) {
            sum += columns[x];
        }
        for (int x = 0; x < w; ++x) {
            if (x + r < w) {
                sum += columns[x + r];
            }
            if (x - r - 1 >= 0) {
                sum -= columns[x - r - 1];
            }
            const int cols = std::min(x + r, w - 1) - std::max(x - r, 0) + 1;
            emit(destination->data[y], x, y, sum, rows * cols, source->data[y][x]);
        }
    }
    KSFree(columns);
    matrix_free(copy);
}

}  // namespace

g3_matrix* matrix_alloc(int width, int height) {
    const uint64_t bytes = blockBytes(width, height);
    return bytes == 0 ? nullptr : fromBlock(KSAlloc(bytes), width, height);
}

// KSCAlloc takes a size_t, so a byte count beyond SIZE_MAX is refused before the cast.
g3_matrix* matrix_create(int width, int height) {
    const uint64_t bytes = blockBytes(width, height);
    if (bytes == 0 || bytes > SIZE_MAX) {
        return nullptr;
    }
    return fromBlock(KSCAlloc(1, static_cast<size_t>(bytes)), width, height);
}

void matrix_free(g3_matrix* matrix) { KSFree(matrix); }

// Cells are copied in storage order. A destination of another width receives them row after row,
// but not on matching rows. The zero check avoids touching data[0] when there are no rows.
void matrix_copy(g3_matrix* destination, const g3_matrix* source) {
    if (destination == nullptr || source == nullptr || cellCount(destination) < cellCount(source)) {
        return;
    }
    if (cellCount(source) != 0) {
        std::memmove(destination->data[0], source->data[0], cellCount(source) * sizeof(int32_t));
    }
}

g3_matrix* matrix_clone(const g3_matrix* matrix) {
    if (matrix == nullptr) {
        return nullptr;
    }
    g3_matrix* copy = matrix_alloc(matrix->width, matrix->height);
    if (copy != nullptr) {
        matrix_copy(copy, matrix);
    }
    return copy;
}

void matrix_copy_partial(const g3_matrix* source, int x, int y, g3_matrix* destination) {
    // The sums are widened to 64 bits so that x plus the width cannot overflow int.
    if (source == nullptr || destination == nullptr || x < 0 || y < 0 ||
        static_cast<int64_t>(x) + destination->width > source->width ||
        static_cast<int64_t>(y) + destination->height > source->height) {
        return;
    }
    // The window's rows are not contiguous in the source, so each row is moved separately.
    for (int r = 0; r < destination->height; ++r) {
        std::memmove(destination->data[r], source->data[y + r] + x,
                     static_cast<size_t>(destination->width) * sizeof(int32_t));
    }
}

void matrix_paste(g3_matrix* destination, int x, int y, const g3_matrix* source) {
    if (source == nullptr || destination == nullptr || x < 0 || y < 0 ||
        static_cast<int64_t>(x) + source->width > destination->width ||
        static_cast<int64_t>(y) + source->height > destination->height) {
        return;
    }
    for (int r = 0; r < source->height; ++r) {
        std::memmove(destination->data[y + r] + x, source->data[r],
                     static_cast<size_t>(source->width) * sizeof(int32_t));
    }
}

void matrix_horizontal_flip(g3_matrix* matrix) {
    if (matrix == nullptr) {
        return;
    }
    for (int r = 0; r < matrix->height; ++r) {
        std::reverse(matrix->data[r], matrix->data[r] + matrix->width);
    }
}

void matrix_vertical_flip(g3_matrix* matrix) {
    // A zero width is refused so that no zero-byte buffer is requested. The loop meets in the
    // middle and leaves the centre row of an odd height in place.
    if (matrix == nullptr || matrix->width == 0) {
        return;
    }
    const size_t rowBytes = static_cast<size_t>(matrix->width) * sizeof(int32_t);
    auto* buffer = static_cast<int32_t*>(KSAlloc(rowBytes));
    if (buffer == nullptr) {
        return;
    }
    for (int top = 0, bottom = matrix->height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(buffer, matrix->data[top], rowBytes);
        std::memcpy(matrix->data[top], matrix->data[bottom], rowBytes);
        std::memcpy(matrix->data[bottom], buffer, rowBytes);
    }
    KSFree(buffer);
}

void matrix_fill_value(g3_matrix* matrix, int32_t value) {
    if (matrix != nullptr && cellCount(matrix) != 0) {
        // One flat fill covers every row because the cells follow each other row after row.
        std::fill(matrix->data[0], matrix->data[0] + cellCount(matrix), value);
    }
}

int matrix_in_range(const g3_matrix* matrix, int x, int y) {
    return matrix != nullptr && x >= 0 && x < matrix->width && y >= 0 && y < matrix->height ? 1
                                                                                              : 0;
}

int acquire_values_in_matrix(int32_t* values, const g3_matrix_triple* matrices, int column,
                             int row) {
    // Only the intensity matrix is range-checked; dx and dy are read at the same cell, so they
    // must be at least as large.
    if (values == nullptr || matrices == nullptr ||
        !matrix_in_range(matrices->intensity, column, row)) {
        return 0;
    }
    values[0] = matrices->intensity->data[row][column];
    values[1] = matrices->dx->data[row][column];
    values[2] = matrices->dy->data[row][column];
    return 1;
}

int bilinear_3int_value(int32_t* values, const g3_matrix_triple* matrices, int width, int height,
                        int32_t x, int32_t y) {
    if (values == nullptr || matrices == nullptr || matrices->intensity == nullptr || x < 0 ||
        y < 0) {
        return 0;
    }
    // The stated size never reaches past the matrices themselves.
    width = std::min(width, matrices->intensity->width);
    height = std::min(height, matrices->intensity->height);
    // The high 16 bits give the cell and the low 16 bits the fraction. Example: x = 0x18000 gives
    // ix = 1 and fx = 32768, so top is the mean of columns 1 and 2.
    const int ix = x >> 16;
    const int iy = y >> 16;
    if (ix >= width || iy >= height) {
        return 0;
    }
    const int64_t fx = x & 0xFFFF;
    const int64_t fy = y & 0xFFFF;
    // On the last row or column the neighbour index clamps to the cell itself, so the sample there
    // is that cell.
    const int x1 = std::min(ix + 1, width - 1);
    const int y1 = std::min(iy + 1, height - 1);
    const g3_matrix* planes[3] = {matrices->intensity, matrices->dx, matrices->dy};
    for (int k = 0; k < 3; ++k) {
        int32_t* const* m = planes[k]->data;
        // The product is formed in 64 bits because fx is int64; each interpolation step floors
        // through the arithmetic shift.
        const int64_t top = dlfix::asr64(m[iy][ix] * (65536 - fx) + m[iy][x1] * fx, 16);
        const int64_t bottom = dlfix::asr64(m[y1][ix] * (65536 - fx) + m[y1][x1] * fx, 16);
        values[k] = trunc32(dlfix::asr64((65536 - fy) * top + fy * bottom, 16));
    }
    return 1;
}

int32_t matrix_max(const g3_matrix* matrix) {
    // Starting at 0 means a matrix of only negative cells reports 0.
    int32_t best = 0;
    if (matrix != nullptr && cellCount(matrix) != 0) {
        best = std::max(best, *std::max_element(matrix->data[0], matrix->data[0] + cellCount(matrix)));
    }
    return best;
}

int32_t matrix_min(const g3_matrix* matrix) {
    int32_t best = INT32_MAX;
    if (matrix != nullptr && cellCount(matrix) != 0) {
        best = std::min(best, *std::min_element(matrix->data[0], matrix->data[0] + cellCount(matrix)));
    }
    return best;
}

int32_t matrix_normalize(g3_matrix* matrix) {
    if (matrix == nullptr || cellCount(matrix) == 0) {
        return 0;
    }
    const int64_t high = matrix_max(matrix);
    // The low end is capped at 8192, so cells that all lie above 8192 are still stretched from
    // 8192 upward. Because high is at least every cell, high is never below low.
    const int64_t low = std::min<int64_t>(matrix_min(matrix), 8192);
    if (high == low) {
        return static_cast<int32_t>(high);
    }
    // Example: low 0 and high 4096 give factor 2048. Cell 4096 becomes (8388608 + 512) / 1024 =
    // 8192 and cell 1000 becomes 2000. A span above 8388608 gives factor 0, and every cell becomes
    // 0.
    const int64_t factor = 8388608 / (high - low);
    int32_t* cells = matrix->data[0];
    for (size_t i = 0; i < cellCount(matrix); ++i) {
        cells[i] = trunc32(((cells[i] - low) * factor + 512) / 1024);
    }
    return static_cast<int32_t>(factor);
}

void matrix_average(const g3_matrix* source, g3_matrix* destination, int radius) {
    if (source == nullptr || destination == nullptr || radius < 0 ||
        !sameSize(source, destination)) {
        return;
    }
    windowSums(source, destination, radius,
               [](int32_t* out, int x, int, int64_t sum, int count, int32_t) {
                   // The window always holds its centre, so count is at least 1. The division
                   // truncates toward zero.
                   out[x] = trunc32(sum / count);
               });
}

void matrix_quick_blur(const g3_matrix* source, g3_matrix* destination) {
    if (source == nullptr || destination == nullptr || !sameSize(source, destination)) {
        return;
    }
    windowSums(source, destination, 1,
               [](int32_t* out, int x, int, int64_t sum, int count, int32_t centre) {
                   // Only interior cells have a full 3 x 3 window. There the sum already holds the
                   // centre once, so adding 2 more of it gives weights 8 and 10 out of 74, with
                   // the +37 rounding to nearest. Example: all cells 10 gives 777 / 74 = 10.
                   out[x] = trunc32(count == 9 ? (8 * sum + 2 * static_cast<int64_t>(centre) + 37) / 74
                                              : sum / count);
               });
}

void matrix_resize(const g3_matrix* source, g3_matrix* destination) {
    if (source == nullptr || destination == nullptr || source->width == 0 || source->height == 0 ||
        destination->width == 0 || destination->height == 0) {
        return;
    }
    // Step in 1/512 of a source cell per destination cell. Example: width 100 to 50 gives 1024, so
    // column c reads source column 2c exactly. Width 3 to 2 gives 768, so column 1 blends source
    // columns 1 and 2 half and half.
    const int64_t stepX = static_cast<int64_t>(source->width) * 512 / destination->width;
    const int64_t stepY = static_cast<int64_t>(source->height) * 512 / destination->height;
    for (int r = 0; r < destination->height; ++r) {
        const int64_t py = r * stepY;
        const int y0 = clampIndex(static_cast<int>(py >> 9), source->height);
        const int y1 = clampIndex(y0 + 1, source->height);
        const int64_t fy = py & 511;
        const int32_t* top = source->data[y0];
        const int32_t* bottom = source->data[y1];
        for (int c = 0; c < destination->width; ++c) {
            const int64_t px = c * stepX;
            const int x0 = clampIndex(static_cast<int>(px >> 9), source->width);
            const int x1 = clampIndex(x0 + 1, source->width);
            const int64_t fx = px & 511;
            int64_t v;
            // The branches skip the products whose fraction is zero. Each rounds half up: +256
            // before a shift of 9, or +2^17 before a shift of 18 when both weights, each out of
            // 512, are applied.
            if (fx == 0 && fy == 0) {
                v = top[x0];
            } else if (fy == 0) {
                v = dlfix::asr64(top[x0] * (512 - fx) + top[x1] * fx + 256, 9);
            } else if (fx == 0) {
                v = dlfix::asr64(top[x0] * (512 - fy) + bottom[x0] * fy + 256, 9);
            } else {
                v = dlfix::asr64(top[x0] * (512 - fx) * (512 - fy) + top[x1] * fx * (512 - fy) +
                                     bottom[x0] * (512 - fx) * fy + bottom[x1] * fx * fy + (1 << 17),
                                 18);
            }
            destination->data[r][c] = trunc32(v);
        }
    }
}

namespace {

// The two Scharr sums of one cell from the rows two above (u), at (c) and
// two below (d), and the columns two left (l) and right (r).
struct ScharrTaps {
    const int32_t* u;
    const int32_t* c;
    const int32_t* d;
    int l;
    int x;
    int r;

    // The centre row weighs 10 and the rows two above and below weigh 3. The difference is taken
    // between the columns two to the right and two to the left. The 64-bit sums cannot overflow
    // for any int32 input.
    int64_t horizontal() const {
        return 10 * (int64_t(c[r]) - c[l]) + 3 * (int64_t(u[r]) + d[r] - u[l] - d[l]);
    }
    int64_t vertical() const {
        return 10 * (int64_t(d[x]) - u[x]) + 3 * (int64_t(d[r]) + d[l] - u[l] - u[r]);
    }
};

bool outputFits(const g3_matrix* source, const g3_matrix* output) {
    return output == nullptr || sameSize(source, output);
}

}  // namespace

void matrix_scharr(const g3_matrix* source, g3_matrix* horizontal, g3_matrix* vertical) {
    // At least two rows and columns are needed so that a reflected offset of two stays inside the
    // matrix.
    if (source == nullptr || source->width < 2 || source->height < 2 ||
        !outputFits(source, horizontal) || !outputFits(source, vertical)) {
        return;
    }
    const int w = source->width;
    const int h = source->height;
    for (int y = 0; y < h; ++y) {
        ScharrTaps t{source->data[reflect(y - 2, h)], source->data[y],
                     source->data[reflect(y + 2, h)], 0, 0, 0};
        for (int x = 0; x < w; ++x) {
            t.l = reflect(x - 2, w);
            t.x = x;
            t.r = reflect(x + 2, w);
            if (horizontal != nullptr) {
                horizontal->data[y][x] = div64(t.horizontal());
            }
            if (vertical != nullptr) {
                vertical->data[y][x] = div64(t.vertical());
            }
        }
    }
}

void matrix_scharr_border(const g3_matrix* source, g3_matrix* horizontal, g3_matrix* vertical,
                          int margin) {
    // A margin of at least 2 keeps every tap at +/-2 inside the matrix without reflection. A
    // margin of half the size or more leaves every cell untouched.
    if (source == nullptr || margin < 2 || !outputFits(source, horizontal) ||
        !outputFits(source, vertical)) {
        return;
    }
    for (int y = margin; y < source->height - margin; ++y) {
        ScharrTaps t{source->data[y - 2], source->data[y], source->data[y + 2], 0, 0, 0};
        for (int x = margin; x < source->width - margin; ++x) {
            t.l = x - 2;
            t.x = x;
            t.r = x + 2;
            if (horizontal != nullptr) {
                horizontal->data[y][x] = div64(t.horizontal());
            }
            if (vertical != nullptr) {
                vertical->data[y][x] = div64(t.vertical());
            }
        }
    }
}

void matrix_sobel(const g3_matrix* source, g3_matrix* horizontal, g3_matrix* vertical) {
    if (source == nullptr || !outputFits(source, horizontal) || !outputFits(source, vertical)) {
        return;
    }
    const int w = source->width;
    const int h = source->height;
    for (int y = 0; y < h; ++y) {
        // Clamped neighbours repeat the edge, so on a one-cell-wide side both taps are the centre
        // and that gradient is 0.
        const int32_t* u = source->data[clampIndex(y - 1, h)];
        const int32_t* c = source->data[y];
        const int32_t* d = source->data[clampIndex(y + 1, h)];
        for (int x = 0; x < w; ++x) {
            const int l = clampIndex(x - 1, w);
            const int r = clampIndex(x + 1, w);
            if (horizontal != nullptr) {
                const int64_t v = int64_t(d[r]) + u[r] + 2 * int64_t(c[r]) - d[l] - u[l] -
                                  2 * int64_t(c[l]);
                // The 64-bit sum is cut to 32 bits before the division by 8.
                horizontal->data[y][x] = Div2E3(trunc32(v));
            }
            if (vertical != nullptr) {
                const int64_t v = int64_t(d[l]) + 2 * int64_t(d[x]) + d[r] - u[r] - u[l] -
                                  2 * int64_t(u[x]);
                vertical->data[y][x] = Div2E3(trunc32(v));
            }
        }
    }
}

// Example: 12 / 8 = 1.5 rounds to 2, and -12 gives -2.
int Div2E3(int value) { return static_cast<int>(g3_round_shift(value, 3)); }

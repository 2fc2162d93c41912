#pragma once
// Integer matrices of feature extraction: the intensity image on the 0..8192
// scale, its gradients, second derivatives and the keypoint response.
//
// A matrix is one block from KSAlloc: this header, a table of `height` row
// pointers and the width * height cells row after row, so data[0] also
// addresses every cell. Arithmetic is integer with the rounding each routine
// states; sums are formed in 64 bits so that no intermediate can overflow.
#include <cstdint>

#include "dl_fixed.h"

// v / 2^s rounded to nearest, halves away from zero: (v + half) >> s for
// v > 0, (v + half - 1) >> s otherwise (arithmetic shift). The fixed-point
// steps of extraction round this way at every scale (2^3, 2^4, 2^6, 2^10,
// 2^12, 2^14).
constexpr int64_t g3_round_shift(int64_t v, int s) {
    return dlfix::asr64(v > 0 ? v + (int64_t(1) << (s - 1)) : v + (int64_t(1) << (s - 1)) - 1, s);
}

struct g3_matrix {
    int32_t width;
    int32_t height;
    int32_t** data;     // row pointers, directly behind this header
};

// The three matrices a descriptor samples: intensity, x and y derivative,
// all of one size.
struct g3_matrix_triple {
    g3_matrix* intensity;
    g3_matrix* dx;
    g3_matrix* dy;
};

// New zeroed matrix, or null when memory is short, a side is negative or the
// block would not fit in memory.
g3_matrix* matrix_alloc(int width, int height);
// The same through the clearing allocator.
g3_matrix* matrix_create(int width, int height);
// Releases a matrix; null is ignored.
void matrix_free(g3_matrix* matrix);
// Copies the source's cells; nothing when the destination holds fewer cells.
void matrix_copy(g3_matrix* destination, const g3_matrix* source);
// New matrix of the same size holding a copy, or null.
g3_matrix* matrix_clone(const g3_matrix* matrix);
// Copies the destination's size worth of cells from the source, starting at
// column x, row y. Nothing is copied when that window does not lie inside the
// source.
void matrix_copy_partial(const g3_matrix* source, int x, int y, g3_matrix* destination);
// Writes the whole source into the destination at column x, row y. Nothing is
// written when the source does not fit there.
void matrix_paste(g3_matrix* destination, int x, int y, const g3_matrix* source);
// Reverses every row in place.
void matrix_horizontal_flip(g3_matrix* matrix);
// Swaps rows top for bottom through a one-row buffer; nothing when the buffer
// cannot be had or the width is 0.
void matrix_vertical_flip(g3_matrix* matrix);
void matrix_fill_value(g3_matrix* matrix, int32_t value);
// 1 when 0 <= x < width and 0 <= y < height, else 0.
int matrix_in_range(const g3_matrix* matrix, int x, int y);

// 1 and values[0..2] = the three cells at (column, row) when that lies inside
// the first matrix, else 0 and nothing written.
int acquire_values_in_matrix(int32_t* values, const g3_matrix_triple* matrices, int column,
                             int row);
// 1 and values[0..2] = the bilinear samples of the three matrices at (x, y) in
// 16.16 fixed point when 0 <= x, 0 <= y and the integer position lies inside
// width x height (never more than the matrices' own size); else 0 and nothing
// written. The last row and column are sampled without reading past them.
int bilinear_3int_value(int32_t* values, const g3_matrix_triple* matrices, int width, int height,
                        int32_t x, int32_t y);

// Largest cell, never below 0 (0 for an empty matrix).
int32_t matrix_max(const g3_matrix* matrix);
// Smallest cell (2147483647 for an empty matrix).
int32_t matrix_min(const g3_matrix* matrix);
// Stretches the cells to 0..8192 in place and returns the factor used; when
// there is nothing to stretch the cells stay and the largest cell is returned.
int32_t matrix_normalize(g3_matrix* matrix);
// Box mean over (2r + 1) x (2r + 1) windows cut to the matrix; each result is
// the window sum divided by its cell count. Cost per cell does not depend on
// the radius. The destination has the source's size and may be the source.
// Nothing happens for a negative radius, a size mismatch or when the working
// rows cannot be had.
void matrix_average(const g3_matrix* source, g3_matrix* destination, int radius);
// Weighted 3 x 3 blur: neighbours weigh 8, the centre 10, out of 74; at the
// border the plain mean of the cells inside. The destination may be the
// source; nothing happens on a size mismatch or without working rows.
void matrix_quick_blur(const g3_matrix* source, g3_matrix* destination);
// Bilinear resampling of the source to the destination's size, positions in
// 1/512 of a cell; the last row and column repeat at the far edge.
void matrix_resize(const g3_matrix* source, g3_matrix* destination);

// Scharr gradients with taps two cells apart, each sum divided by 64 rounding
// halves away from zero; outside the matrix the index reflects about the edge
// (-1 reads 0, -2 reads 1). Either output may be null. Nothing happens for a
// matrix under 2 x 2 or outputs of another size.
void matrix_scharr(const g3_matrix* source, g3_matrix* horizontal, g3_matrix* vertical);
// The same for the cells whose row and column lie in [margin, size - margin)
// only, without reflection; other cells are left untouched. Nothing happens
// for a margin under 2.
void matrix_scharr_border(const g3_matrix* source, g3_matrix* horizontal, g3_matrix* vertical,
                          int margin);
// Sobel gradients, edges replicated, each divided by 8 (Div2E3). Either
// output may be null.
void matrix_sobel(const g3_matrix* source, g3_matrix* horizontal, g3_matrix* vertical);

// value / 8 rounded to nearest, halves away from zero.
int Div2E3(int value);

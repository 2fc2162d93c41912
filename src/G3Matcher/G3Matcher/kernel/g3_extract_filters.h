#pragma once
// Integer filters of feature extraction: the 0..8192 intensity scale,
// bordered copies, 2-D convolution with kernels scaled by 2^14, separable
// convolution with kernels scaled by 2^15, the Gaussian blurs of the fixed
// kernel tables and the scaled Scharr derivative.
//
// Results: 0, G3_ERR_NO_MEMORY (-1000) when a working matrix cannot be had,
// G3_ERR_ARGUMENT (-1002) for arguments a filter cannot work with (a missing
// matrix, a size mismatch, an unknown border mode, a border wider than a
// mirror can serve, a derivative scale below 1). On an error the outputs keep
// their earlier values.
#include <cstdint>

#include "g3_lib_matrix.h"

// Border modes of the bordered copy and the 2-D convolution.
constexpr int G3_BORDER_REPLICATE = 0;   // edge cells repeat
constexpr int G3_BORDER_MIRROR = 4;      // mirrored without repeating the edge cell
constexpr int G3_BORDER_NONE = 8;        // convolution only: border cells are not written

constexpr int G3_GAUSS_KERNELS = 11;
// Kernel sizes of kernel index 0..10 (sigma (10 + i) / 10).
extern const int32_t KSIZE[G3_GAUSS_KERNELS];
// Eleven 1-D Gaussian kernels one after another, each summing to exactly
// 2^15; kernel i starts at GAUSSIAN_1D_OFFSET[i].
extern const int32_t GAUSSIAN_1D_TBL_2E14[85];
extern const int32_t GAUSSIAN_1D_OFFSET[G3_GAUSS_KERNELS];
// Eleven 2-D Gaussian kernels of KSIZE[i] squared weights, each summing to
// about 2^14; kernel i starts at GAUSSIAN_TBL_OFFSET[i].
extern const int32_t GAUSSIAN_TBL[707];
extern const int32_t GAUSSIAN_TBL_OFFSET[G3_GAUSS_KERNELS];

// out[i] := (in[i] * 2105376 + 32768) >> 16: 0 stays 0, 255 becomes 8192.
void normalize_to(int32_t* out, const uint8_t* in, int count);
// A new matrix holding the image (row image of width x height bytes) on the
// intensity scale, or null.
g3_matrix* convert_to(const uint8_t* const* image, int width, int height);
// The matrix back to bytes, (v * 2040 + 32768) >> 16 limited to 0..255, into
// width x height bytes at out.
void reverse_to(const g3_matrix* matrix, uint8_t* out);

// A new (width + 2bx) x (height + 2by) matrix with the source pasted at
// (bx, by) and the border filled by mode (replicate or mirror), or null for
// no memory, an unknown mode, an empty source, a negative border or a mirror
// border as wide as the source or wider.
g3_matrix* matrix_copy_make_border(const g3_matrix* matrix, int bx, int by, int mode);
// dst[y][x] := the sum of src[y - kh/2 + v][x - kw/2 + u] * K[v][u] (kernel
// not flipped), divided by 2^14 rounding halves away from zero. With
// G3_BORDER_NONE only cells whose whole window lies inside are written; with
// the other modes the source is first bordered in that mode. The destination
// has the source's size and may be the source. Zero weights cost nothing.
int matrix_convolution_2e14(const g3_matrix* source, const g3_matrix* kernel,
                            g3_matrix* destination, int mode);
// Derivative of scale k (k >= 1): a horizontal pass with the derivative
// kernel (dx 1) or the smoothing kernel, then a vertical pass likewise (dy),
// both with mirrored borders. The derivative kernel is -2^14 .. +2^14 over
// 2k + 1 taps, the smoothing kernel (k/2 + 1536)/k at both ends and
// (k/2 + 5120)/k at the centre. Cost does not depend on k.
int compute_scharr_derivatives(const g3_matrix* source, g3_matrix* destination, int dx, int dy,
                               int k);
// 2-D Gaussian of sigma p / 10 (p 10..20) with replicated borders.
int gaussian_2D_convolution(const g3_matrix* source, g3_matrix* destination, int p);
// Separable Gaussian of sigma p / 10 in place (p below 10 acts as 10, above
// 20 as 20), replicated borders. The second argument is not used.
int gaussian_1D_convolution(g3_matrix* matrix, g3_matrix* ignored, int p);

// Convolves every row and then every column of the matrix in place with an
// n-tap kernel scaled by 2^15 (applied as given, not flipped). Border 0
// replicates the edge cell; any other value mirrors with the edge repeated.
int convolution_symmetric(g3_matrix* matrix, const int32_t* kernel, int n, int border);
// One pass: for each of rowCount source rows r and output j < length,
// out[j][r] := (sum over t of row[pos(j - n/2 + t)] * kernel[t] + 2^14) >> 15.
// Positions outside the row come from the index table of build_kernel_idx_v2.
void convolution_symmetric_1D_separate_transpose(const int32_t* const* source, int length,
                                                 int rowCount, int32_t** destination,
                                                 const int32_t* kernel, int n,
                                                 const int32_t* table);
// Entries of the index table for an n-tap kernel.
int kernel_idx_size(int n);
// Fills kernel_idx_size(n) entries with the source index of every window
// position that the n/2 outputs at each end of a row of length cells reach:
// positions -n/2 .. n-2 first, then length - 2(n/2) .. length - 2 + n/2.
// Border 0 replicates; other values mirror with the edge repeated (-k reads
// k - 1, length - 1 + k reads length - k), repeating the mirror for rows
// shorter than the kernel.
void build_kernel_idx_v2(int length, int n, int border, int32_t* table);

// Every cell divided by 2^14, rounding halves away from zero.
void matrix_normaize_2e14(g3_matrix* matrix);

// Samples a side x side square of a flat 8-bit image by bilinear
// interpolation: sample (row i, column j) lies at (x0, y0) + j (cs, sn) +
// i (-sn, cs), all in 16.16. Samples outside the image are skipped and
// their bytes left as they were. Returns the number of samples taken.
int sample_rotated_square_u8(const uint8_t* image, int width, int height, int32_t x0, int32_t y0,
                             int32_t cs, int32_t sn, int side, uint8_t* out);

// A rotated square cut from an image: centre and direction (a unit vector
// scaled by 65536) in 16.16, the side, and the square the call allocates.
struct g3_crop_region {
    int32_t center_x;
    int32_t center_y;
    int32_t direction_x;
    int32_t direction_y;
    int32_t side;
    uint8_t* square;    // side x side bytes from KSAlloc, released by the caller with KSFree
};
// Fills a new zeroed square centred on the region's centre, rows along the
// direction, by bilinear interpolation; samples outside the image stay 0.
// 0, or -2 when the square cannot be allocated or the side is below 1.
int rotate_crop_img_region_u8(const uint8_t* image, int width, int height, g3_crop_region* crop);

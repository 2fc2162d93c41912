#pragma once
// Pooling, dense and reshaping layers of the integer network engine, and the
// fixed-point softmax and sigmoid. Tensor layouts and weight runs are those of
// the convolution layers (dl_api.h); dense layers return the number of 32-bit
// weight words they used. None of these layers allocates memory.
#include <cstddef>
#include <cstdint>

// ---- 2 by 2 max pooling, stride 2 ----
// Every pooling layer overwrites its input planes as it works (a horizontal
// pass in place, then a vertical pass into the output): callers never read
// the input again.

// Mode < 1: floor (a last odd column or row is dropped); mode >= 1: ceil (a
// last odd column or row forms windows of its own). Output planes packed at
// their own size.
void _dl_max_pools_flexible(int32_t* in, int W, int H, int32_t* out, int C, int mode);
void _dl_max_pool_flexible(int32_t* in, int W, int H, int32_t* out, int mode);
// Ceil mode.
void _dl_max_pools(int32_t* in, int W, int H, int32_t* out, int C);
// Framed (W + 2) by (H + 2) input; output into the interiors of framed planes
// of the pooled size plus 2.
void _dl_max_pools_flexible_typical(int32_t* in, int W, int H, int32_t* out, int C, int mode);
// Framed input and output, ceil size; a last odd column or row is paired with
// the zero frame beside it, so its windows give max(x, 0).
void dl_max_pool_typical(int32_t* in, int W, int H, int C, int32_t* out);
// The older family: square planes of even side a, output side a / 2.
void dl_max_pools(int32_t* in, int a, int32_t* out, int C);
void dl_max_pool(int32_t* in, int a, int32_t* out);

// ---- Dense layers ----
// Weights ordered by output, then input (w[o * n_in + i]), then n_out biases.

// out[o] = bias; out[o] += (x_i * w_oi + 128) >> 8 with the product in 64 bits
// and the sum in 32 bits (wrapping); finally out[o] >>= 8.
int32_t dl_rn_full_connect(const int32_t* in, int n_in, int32_t* out, const int32_t* weights,
                           int n_out);
// As above with 32-bit (wrapping) products.
int32_t dl_rn_full_connect_32bit(const int32_t* in, int n_in, int32_t* out,
                                 const int32_t* weights, int n_out);
// out[o] = bias + sum x_i * w_oi in 32 bits, no rounding, no shift. The sixth
// argument is not used.
int32_t dl_rn_full_connect_int8(const int32_t* in, int n_in, int32_t* out, const int32_t* weights,
                                int n_out, int unused);
// Byte o = 1 when (bias << 8, in 32 bits) + sum x_i * w_oi (64-bit) >= 0, else 0.
int32_t dl_rn_full_connect_binarize(const int32_t* in, int n_in, uint8_t* out,
                                    const int32_t* weights, int n_out);
// The older dense layer: weights ordered by input, then output (w[i * n_out + j]),
// biases through their own pointer; 32-bit products; no result.
void dl_full_connect(const int32_t* in, int n_in, int32_t* out, const int32_t* weights,
                     int n_out, const int32_t* biases);

// Sets every negative element to 0 (the ReLU between dense layers).
void dl_vector_relu(int32_t* v, int n);

// ---- Reshaping and assembly ----

// out[k * C + c] = plane c element k: the channels of one position side by side.
void flatten(const int32_t* in, int W, int H, int32_t* out, int C);
// The same order, reading the interiors of framed planes.
void flatten_typical(const int32_t* in, int W, int H, int32_t* out, int C);
// Interiors of framed planes copied out channel by channel: dense planes.
void flatten_typical_type2(const int32_t* in, int W, int H, int32_t* out, int C);
// Copies d planes of W * H words from src behind the first c planes of tensor;
// returns the address written to.
int32_t* merge_layer(int32_t* tensor, const int32_t* src, int W, int H, int c, int d);
// Nearest-neighbour enlargement by fx along rows and fy down columns.
void up_sampling(const int32_t* in, int W, int H, int32_t* out, int fx, int fy, int C);
// Sub-pixel rearrangement by 2: C planes (C a multiple of 4) become C / 4
// planes of 2W by 2H; output plane k at (2x + dx, 2y + dy) is input plane
// (2 dy + dx) * (C / 4) + k at (x, y).
void subpixel(const int32_t* in, int W, int H, int32_t* out, int C);
// Kept for the block network's weight layout; does nothing.
void stack_protect_weight_vgg_is_finger_block();

// ---- Softmax and sigmoid (logits carry 8 fractional bits) ----

// round(1024 * e^(k / 256)), k = 0..255.
extern const int32_t exp_rem_1024[256];
// round(65536 * e^j), j = 0..15.
extern const int64_t exp_i64[16];
// round(255 / (1 + e^(-i / 256))), i = 0..1599.
extern const int32_t sigmoid_2e8[1600];

// Percentages of a softmax over k logits (1 to 16; the networks use 2 and 4;
// logits past the 16th are not read): the largest logit maps to
// e^(4095/256), a logit 4096 or more below it to 0; percentages truncate, so
// they sum to at most 100.
void dl_softmax_percent(const int32_t* logits, int k, int32_t* percent);
// A logit mapped to 0..255 through sigmoid_2e8.
int32_t dl_sigmoid_255(int32_t x);

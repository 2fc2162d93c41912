#pragma once
// Convolution layers of the algorithm's integer network engine.
//
// Tensors are channel planes of signed 32-bit values, W columns by H rows,
// row by row, planes back to back ("dense" planes). The "typical" families
// keep every plane inside a one-element zero frame, (W + 2) by (H + 2), so a
// chain of layers never copies data to pad it; they write only the interior,
// and the caller clears the output area first.
//
// A layer walks a headerless weight run: for each output channel the kernels
// of every input channel (taps row-major), then one bias per output channel.
// Each layer returns the number of 32-bit words it used, n_out * (k * n_in + 1)
// with k taps per kernel, and the network advances its weight pointer by it.
//
// Arithmetic of every layer unless noted: acc = bias << 8; acc += x * w over
// every input channel and tap, with 32-bit wrap-around; out = 0 when acc <= 0,
// else (acc + 32768) >> 16. Kernel weights stored as w * 65536 and biases as
// b * 256 * S keep the activations at scale S from layer to layer.
//
// No layer allocates working memory, so none can fail; only the padding
// helpers that hand back a new buffer return null when memory is short.
#include <cstddef>
#include <cstdint>

// ---- The standard layer: zero border of one element, any stride ----------

// n_out dense planes of ceil(W / stride) by ceil(H / stride).
int32_t dl_rn_forward_propagations(const int32_t* in, int W, int H, int32_t* out,
                                   const int32_t* weights, int n_in, int n_out, int stride);
// One output channel: fills outCount elements with the bias term, accumulates
// every input channel (kernels: n_in * 9 words), then applies the activation.
void dl_rn_forward_propagation(const int32_t* in, int W, int H, int32_t* out, int outCount,
                               const int32_t* kernels, int n_in, int32_t bias, int stride);
// Adds the 3 by 3 weighted sums of a padded Wp by Hp plane into out, one per
// window whose top-left element is (i * stride, j * stride), i * stride < Wp - 2
// and j * stride < Hp - 2. Nothing happens when Wp or Hp is below 3.
void dl_rn_convolution(const int32_t* padded, int Wp, int Hp, int32_t* out, const int32_t* w9,
                       int stride);

// ---- Padding helpers ------------------------------------------------------

// New zeroed (W + 2) by (H + 2) buffer with the plane in its interior; the
// caller frees it with KSFree. Null when memory is short.
int32_t* dl_create_padding(const int32_t* plane, int W, int H);
// New zeroed (W + left + right) by (H + top + bottom) buffer with the plane
// after top rows and left columns; null when memory is short.
int32_t* dl_create_padding_flexible(const int32_t* plane, int W, int H, int top, int bottom,
                                    int left, int right);
// Copies C dense W by H planes into the interiors of (W + 2p) by (H + 2p)
// planes of dst, which must already be zero.
void dl_create_multiple_padding(const int32_t* src, int32_t* dst, int C, int W, int H, int p);
void dl_create_multiple_padding_s16(const int16_t* src, int16_t* dst, int C, int W, int H, int p);
// The inverse: copies the interiors of C padded planes into dense planes;
// returns C.
int dl_shrink_multiple_padding(const int32_t* src, int32_t* dst, int C, int W, int H, int p);

// ---- Variant families of the standard layer --------------------------------

// Border of pad elements (0: the input is used as it is); output planes of
// (ceil(W / stride) - 2 + 2 * pad) by (ceil(H / stride) - 2 + 2 * pad).
int32_t dl_rn_forward_propagations_flexible_padding(const int32_t* in, int W, int H, int32_t* out,
                                                    const int32_t* weights, int n_in, int n_out,
                                                    int stride, int pad);
void dl_rn_forward_propagation_flexible_padding(const int32_t* in, int W, int H, int32_t* out,
                                                const int32_t* kernels, int n_in, int32_t bias,
                                                int stride, int pad);

// Stride 1, output W by H; the s16 form reads 16-bit input planes.
int32_t dl_rn_forward_propagations_stride1(const int32_t* in, int W, int H, int32_t* out,
                                           const int32_t* weights, int n_in, int n_out);
void dl_rn_forward_propagation_stride1(const int32_t* in, int W, int H, int32_t* out,
                                       const int32_t* kernels, int n_in, int32_t bias);
int32_t dl_rn_forward_propagations_stride1_s16(const int16_t* in, int W, int H, int32_t* out,
                                               const int32_t* weights, int n_in, int n_out);
void dl_rn_forward_propagation_stride1_s16(const int16_t* in, int W, int H, int32_t* out,
                                           const int32_t* kernels, int n_in, int32_t bias);
// Accumulates one padded 16-bit (W + 2) by (H + 2) plane into the W by H output.
void dl_rn_convolution_stride1_s16(const int16_t* padded, int W, int H, int32_t* out,
                                   const int32_t* w9);

// Three-tap kernels: direction 1 takes rows y - 1, y, y + 1 of column x,
// any other direction columns x - 1, x, x + 1 of row y. Returns n_out * (3 n_in + 1).
int32_t dl_rn_forward_propagations_one_dimension(const int32_t* in, int W, int H, int32_t* out,
                                                 const int32_t* weights, int n_in, int n_out,
                                                 int stride, int direction);
void dl_rn_forward_propagation_one_dimension(const int32_t* in, int W, int H, int32_t* out,
                                             const int32_t* kernels, int n_in, int32_t bias,
                                             int stride, int direction);
// Accumulate one padded (Wp by Hp, border 1) plane with three taps.
void dl_rn_convolution_vertical(const int32_t* padded, int Wp, int Hp, int32_t* out,
                                const int32_t* w3, int stride);
void dl_rn_convolution_horizontal(const int32_t* padded, int Wp, int Hp, int32_t* out,
                                  const int32_t* w3, int stride);

// 5 by 5 kernels with a two-element zero border. Returns n_out * (25 n_in + 1).
int32_t dl_rn_forward_propagations_kernal_5(const int32_t* in, int W, int H, int32_t* out,
                                            const int32_t* weights, int n_in, int n_out,
                                            int stride);
void dl_rn_forward_propagation_kernal_5(const int32_t* in, int W, int H, int32_t* out,
                                        const int32_t* kernels, int n_in, int32_t bias,
                                        int stride);
// Accumulate one padded (Wp by Hp, border 2) plane with 25 taps.
void dl_rn_convolution_kernal_5(const int32_t* padded, int Wp, int Hp, int32_t* out,
                                const int32_t* w25, int stride);

// Mode 2: border on the right and bottom only, stride 2 (for even W and H);
// any other mode: border 1 on all sides, stride 1. Planes of
// ceil(W / m) by ceil(H / m), m = 2 for mode 2, else 1.
int32_t dl_rn_forward_propagations_kstride(const int32_t* in, int W, int H, int32_t* out,
                                           const int32_t* weights, int n_in, int n_out, int mode);
void dl_rn_forward_propagation_kstride(const int32_t* in, int W, int H, int32_t* out,
                                       const int32_t* kernels, int n_in, int32_t bias, int mode);

// Dilation 2 (taps at -2, 0, +2 in both directions, border 2) and a linear
// output: (acc + 32768) >> 16 for every acc, negative ones included.
int32_t dl_rn_forward_propagations_dialtion_linear(const int32_t* in, int W, int H, int32_t* out,
                                                   const int32_t* weights, int n_in, int n_out,
                                                   int stride);
void dl_rn_forward_propagation_dialtion_linear(const int32_t* in, int W, int H, int32_t* out,
                                               const int32_t* kernels, int n_in, int32_t bias,
                                               int stride);
// Accumulate one padded (Wp by Hp, border 2) plane with the dilated taps.
void dl_rn_convolution_dilation(const int32_t* padded, int Wp, int Hp, int32_t* out,
                                const int32_t* w9, int stride);

// Quantised form: acc starts at the bias unshifted; each input channel's
// 9-tap sum (32-bit) is taken to single precision, multiplied by the output
// channel's scale, truncated toward zero (and held to the 32-bit range) and
// added; out = max(acc, 0) without a shift. One scale per output channel.
int32_t dl_rn_forward_propagations_uint8(const int32_t* in, int W, int H, int32_t* out,
                                         const int32_t* weights, int n_in, int n_out, int stride,
                                         const float* scales);
void dl_rn_forward_propagation_uint8(const int32_t* in, int W, int H, int32_t* out,
                                     const int32_t* kernels, int n_in, int32_t bias, int stride,
                                     float scale);
// The 9-tap sum of one padded plane at every output position, converted and
// scaled as above and added into out.
void dl_rn_convolution_uint8(const int32_t* padded, int Wp, int Hp, int32_t* out,
                             const int32_t* w9, int stride, float scale);

// The older family: square a by a planes, no padding, output (a - 2) by (a - 2).
int32_t dl_forward_propagations(const int32_t* in, int a, int32_t* out, const int32_t* weights,
                                int n_in, int n_out);
void dl_forward_propagation(const int32_t* in, int a, int32_t* out, const int32_t* kernels,
                            int n_in, int32_t bias);
// Accumulate one a by a plane without padding into the (a - 2) by (a - 2) output.
void dl_convolution(const int32_t* plane, int a, int32_t* out, const int32_t* w9);

// ---- Layers on framed planes ----------------------------------------------

// Fixed-size framed layers: N by N planes stored (N + 2) by (N + 2), in and out.
int32_t dl_rn_layer_convolution_typical_32x32(const int32_t* in, int32_t* out,
                                              const int32_t* weights, int n_in, int n_out);
int32_t dl_rn_layer_convolution_typical_18x18(const int32_t* in, int32_t* out,
                                              const int32_t* weights, int n_in, int n_out);
int32_t dl_rn_layer_convolution_typical_16x16(const int32_t* in, int32_t* out,
                                              const int32_t* weights, int n_in, int n_out);
int32_t dl_rn_layer_convolution_typical_9x9(const int32_t* in, int32_t* out,
                                            const int32_t* weights, int n_in, int n_out);
int32_t dl_rn_layer_convolution_typical_8x8(const int32_t* in, int32_t* out,
                                            const int32_t* weights, int n_in, int n_out);
// 16-bit framed 16 by 16 input planes, 32-bit framed output planes.
int32_t dl_rn_layer_convolution_typical_16x16_s16(const int16_t* in, int32_t* out,
                                                  const int32_t* weights, int n_in, int n_out);
// Framed (W + 2) by (H + 2) input; output into the interiors of framed
// (ceil(W/s) + 2) by (ceil(H/s) + 2) planes. Strides 1 and 2.
int32_t dl_rn_layer_convolution_typical_mxn(const int32_t* in, int W, int H, int32_t* out,
                                            const int32_t* weights, int n_in, int n_out,
                                            int stride);

// Offset-driven layers over Wp by Hp planes: for every interior element
// (1 <= x <= Wp - 2, 1 <= y <= Hp - 2) the nine taps are read at the element's
// index plus offsets[0..8] (the plain neighbourhood is -(Wp+1), -Wp, -(Wp-1),
// -1, 0, 1, Wp-1, Wp, Wp+1). Same padding reads framed planes and writes
// dense (Wp - 2) by (Hp - 2) planes.
int32_t dl_rn_layer_convolution_same_padding(const int32_t* in, int32_t* out,
                                             const int32_t* weights, int n_in, int n_out, int Wp,
                                             int Hp, const int32_t* offsets);
// Valid padding reads plain planes (the outer ring is input); paddedOutput 0
// writes dense (Wp - 2) by (Hp - 2) planes, 1 the interiors of Wp by Hp planes.
int32_t dl_rn_layer_convolution_valid_padding(const int32_t* in, int32_t* out,
                                              const int32_t* weights, int n_in, int n_out, int Wp,
                                              int Hp, const int32_t* offsets, int paddedOutput);
// The plain neighbourhood for planes P elements wide, in the order above.
void dl_plain_offsets(int32_t offsets[9], int P);

// One record of nine offsets per element of a W by H plane stored framed,
// counted from the start of the framed plane (the 3 by 3 window whose top-left
// is the frame element above-left of the data element).
void dl_create_offset_typical(int32_t* offsets, int W, int H);
// Framed layers addressed through the per-position records above.
int32_t dl_rn_forward_propagations_typical(const int32_t* in, int W, int H, int32_t* out,
                                           const int32_t* weights, int n_in, int n_out,
                                           const int32_t* offsets);
void dl_rn_forward_propagation_typical(const int32_t* in, int W, int H, int32_t* out,
                                       const int32_t* kernels, int n_in, int32_t bias,
                                       const int32_t* offsets);
// Adds one framed plane's weighted taps into the interior of a framed output plane.
void dl_rn_convolution_typical(const int32_t* padded, int W, int H, int32_t* out,
                               const int32_t* w9, const int32_t* offsets);
int32_t dl_rn_layer_convolution_typical(const int32_t* in, int W, int H, int32_t* out,
                                        const int32_t* weights, int n_in, int n_out,
                                        const int32_t* offsets);

#pragma once
// The separable (one-dimension) descriptor network and the latent-pair
// scorers, which judge a pair of features from a handful of geometric values
// or from pixel strips.
// Weight runs are read front to back as ml_model.h says; dense layers are
// the rounded dl_rn_full_connect.
#include <cstddef>
#include <cstdint>

// Weight words of each network.
constexpr size_t ML_FC4_WORDS = 34049;
constexpr size_t ML_FC3_LATENT_12_WORDS = 833;
constexpr size_t ML_FC6_LATENT_12_WORDS = 42497;
constexpr size_t ML_CNN_LATENT_2X400_WORDS = 13050;
constexpr int ML_CNN_LATENT_INPUTS = 800;

// Words of ml_one_dimention's weight run for W by H planes: the six
// separable layers, dense (W/2 * H/2 * 4) -> 64 and 64 -> 128.
size_t ml_one_dimention_words(int W, int H);
// Two dense W by H int32 planes at `in` (one after the other; W and H even,
// at least 2): horizontal 2 -> 4, vertical 4 -> 4 (block 1); horizontal and
// vertical 4 -> 4 on it (block 2); both blocks pooled together to W/2 by
// H/2; horizontal 8 -> 8, vertical 8 -> 4; flatten, dense -> 64, ReLU, dense
// -> 128; result byte i (the last 128 bytes of the 22720-byte work area of
// ml_vgg_descriptor_init) is 1 when output i >= 0, else 0. Odd or too small
// sizes, a null argument or no memory for the working planes leave the
// result bytes as they were.
void ml_one_dimention(const int32_t* in, int W, int H, const int32_t* weights, void* work);

// Dense 6 -> 128 -> 128 -> 128 -> 1 with ReLU between; the single output.
int32_t ml_fc4(const int32_t in[6], const int32_t* weights);

// The pair scorers read r[3], r[4] and r[6]..r[11] of the twelve-value pair
// record as (r4, r7, r9, r11, r3 - r4, r6 - r7, r8 - r9, r10 - r11), each
// times 256 (32-bit wrap-around).
// Dense 8 -> 32 -> 16 -> 1 with ReLU between: 1 when the output is > 0, else 0.
int32_t ml_fc3_latent_12(const int32_t r[12], const int32_t* weights);
// Dense 8 -> 128 -> 128 -> 128 -> 64 -> 1 with ReLU between; the output
// through the fixed-point sigmoid, 0..255.
int32_t ml_fc6_latent_12(const int32_t r[12], const int32_t* weights);

// 800 inputs: a strip layer (8 kernels of 40 taps, without overlap, 20
// positions), a column layer (16 kernels of one tap per row of the 16 x 10
// strip map), flatten, dense 160 -> 64 -> 32 -> 2 with ReLU between; output
// 1 - output 0 (32-bit wrap-around).
int32_t ml_cnn_latent_2x400(const int32_t in[800], const int32_t* weights);

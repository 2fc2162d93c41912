/*
 * Runs the fixed-point descriptor network and the pair scorers. Every network reads one flat
 * weight run front to back: each layer call returns the words it used, and the pointer moves past
 * them, so the layers must run in exactly this order. dense_stack chains dense layers with ReLU
 * between through two stack buffers. pair_inputs builds the eight scaled inputs shared by both
 * twelve-value scorers. ml_one_dimention takes its working planes from KSAlloc and frees them
 * before returning. The strip and column layers of ml_cnn_latent_2x400 are computed inline.
 */
#include "ml_latent.h"

#include <cstring>

#include "DeepLearningLib.h"
#include "KernelSysLib.h"
#include "dl_api.h"
#include "dl_fixed.h"
#include "ml_descriptor.h"

namespace {

// A dense layer from `in` into `out`, then the ReLU; returns the words used.
int32_t dense_relu(const int32_t* in, int n_in, int32_t* out, const int32_t* w, int n_out) {
    const int32_t used = dl_rn_full_connect(in, n_in, out, w, n_out);
    dl_vector_relu(out, n_out);
    return used;
}

// Hidden layers of the fully connected scorers, then the single output.
int32_t dense_stack(const int32_t* in, int n_in, const int* hidden, int layers,
                    const int32_t* weights) {
    // Two 128-word buffers used in turn, so that a layer never writes over its own input; no
    // hidden width may exceed 128, and the widths the callers pass are 128 or less.
    int32_t a[128];
    int32_t b[128];
    const int32_t* cur = in;
    int32_t* dst = a;
    int n = n_in;
    for (int k = 0; k < layers; ++k) {
        weights += dense_relu(cur, n, dst, weights, hidden[k]);
        cur = dst;
        dst = dst == a ? b : a;
        n = hidden[k];
    }
    int32_t out = 0;
    dl_rn_full_connect(cur, n, &out, weights, 1);
    return out;
}

// The pair record's eight inputs, each times 256.
void pair_inputs(const int32_t r[12], int32_t x[8]) {
    using dlfix::mul32;
    using dlfix::sub32;
    x[0] = mul32(r[4], 256);
    x[1] = mul32(r[7], 256);
    x[2] = mul32(r[9], 256);
    x[3] = mul32(r[11], 256);
    x[4] = mul32(sub32(r[3], r[4]), 256);
    x[5] = mul32(sub32(r[6], r[7]), 256);
    x[6] = mul32(sub32(r[8], r[9]), 256);
    x[7] = mul32(sub32(r[10], r[11]), 256);
}

constexpr int kBits = 128;

}  // namespace

size_t ml_one_dimention_words(int W, int H) {
    // Words of the four planes left after pooling and the last vertical layer; for W = H = 16 that
    // is 8 * 8 * 4 = 256.
    const size_t flat = static_cast<size_t>(W / 2) * (H / 2) * 4;
    // Each separable kernel has 3 taps per input channel plus one bias: 28 words for 2 -> 4, 3 *
    // 52 for the three 4 -> 4 layers, 200 for 8 -> 8 and 100 for 8 -> 4, 484 in all; W = H = 16
    // gives 484 + 64 * 257 + 128 * 65 = 25252.
    const size_t separable = 4 * (3 * 2 + 1) + 3 * (4 * (3 * 4 + 1)) + 8 * (3 * 8 + 1) +
                             4 * (3 * 8 + 1);
    return separable + 64 * (flat + 1) + kBits * (64 + 1);
}

void ml_one_dimention(const int32_t* in, int W, int H, const int32_t* weights, void* work) {
    // Odd sizes would break the halving of the pool, so they are rejected before any memory is
    // taken.
    if (in == nullptr || weights == nullptr || work == nullptr || W < 2 || H < 2 || W % 2 != 0 ||
        H % 2 != 0) {
        return;
    }
    const size_t n = static_cast<size_t>(W) * H;
    auto* a = static_cast<int32_t*>(KSAlloc(4 * n * sizeof(int32_t)));
    auto* b = static_cast<int32_t*>(KSAlloc(4 * n * sizeof(int32_t)));
    // c holds eight planes so that the outputs of both blocks lie side by side and can be pooled
    // as one eight-channel tensor.
    auto* c = static_cast<int32_t*>(KSAlloc(8 * n * sizeof(int32_t)));
    if (a != nullptr && b != nullptr && c != nullptr) {
        constexpr int kHorizontal = 0;
        constexpr int kVertical = 1;
        const int32_t* w = weights;
        // Block 1 into planes 0..3 of c, block 2 into planes 4..7.
        w += dl_rn_forward_propagations_one_dimension(in, W, H, a, w, 2, 4, 1, kHorizontal);
        w += dl_rn_forward_propagations_one_dimension(a, W, H, c, w, 4, 4, 1, kVertical);
        w += dl_rn_forward_propagations_one_dimension(c, W, H, a, w, 4, 4, 1, kHorizontal);
        w += dl_rn_forward_propagations_one_dimension(a, W, H, c + 4 * n, w, 4, 4, 1, kVertical);
        const int w2 = W / 2;
        const int h2 = H / 2;
        // Planes 0..7 of c are pooled together into a at W/2 by H/2, so block 1 and block 2 both
        // feed the second stage.
        _dl_max_pools(c, W, H, a, 8);
        w += dl_rn_forward_propagations_one_dimension(a, w2, h2, b, w, 8, 8, 1, kHorizontal);
        w += dl_rn_forward_propagations_one_dimension(b, w2, h2, a, w, 8, 4, 1, kVertical);
        const int flat = w2 * h2 * 4;
        // c is free again after pooling and is reused as the flat input of the dense layer.
        flatten(a, w2, h2, c, 4);
        int32_t hidden[64];
        int32_t out[kBits];
        w += dense_relu(c, flat, hidden, w, 64);
        dl_rn_full_connect(hidden, 64, out, w, kBits);
        auto* result = static_cast<uint8_t*>(work) + ML_VGG_DESCRIPTOR_RESULT_OFFSET;
        for (int i = 0; i < kBits; ++i) {
            // An output of exactly 0 counts as a 1 bit.
            result[i] = out[i] >= 0 ? 1 : 0;
        }
    }
    KSFree(c);
    KSFree(b);
    KSFree(a);
}

int32_t ml_fc4(const int32_t in[6], const int32_t* weights) {
    // Weight run: 6 * 128 + 128, then 128 * 128 + 128 twice, then 128 + 1, which is 34049 words,
    // ML_FC4_WORDS.
    static constexpr int kHidden[] = {128, 128, 128};
    return dense_stack(in, 6, kHidden, 3, weights);
}

int32_t ml_fc3_latent_12(const int32_t r[12], const int32_t* weights) {
    static constexpr int kHidden[] = {32, 16};
    int32_t x[8];
    pair_inputs(r, x);
    // Only a strictly positive output gives 1; an output of 0 gives 0.
    return dense_stack(x, 8, kHidden, 2, weights) > 0 ? 1 : 0;
}

int32_t ml_fc6_latent_12(const int32_t r[12], const int32_t* weights) {
    static constexpr int kHidden[] = {128, 128, 128, 64};
    int32_t x[8];
    pair_inputs(r, x);
    return dl_sigmoid_255(dense_stack(x, 8, kHidden, 4, weights));
}

int32_t ml_cnn_latent_2x400(const int32_t in[800], const int32_t* weights) {
    using dlfix::add32;
    using dlfix::mul32;
    constexpr int kStrips = 8;
    constexpr int kTaps = 40;
    constexpr int kPositions = 20;
    constexpr int kRows = 16;
    constexpr int kCols = 10;
    constexpr int kColumnKernels = 16;
    const int32_t* w = weights;
    // Strip layer: kernel f slides over the input in steps of its own length.
    int32_t strips[kStrips * kPositions];
    // Weights: 8 kernels of 40 taps, then the 8 biases. Position j reads in[40 j .. 40 j + 39], so
    // the 20 positions cover all 800 inputs exactly once; the output is stored kernel by kernel as
    // 8 rows of 20.
    for (int f = 0; f < kStrips; ++f) {
        const int32_t bias = dlfix::bias_term(w[kStrips * kTaps + f]);
        for (int j = 0; j < kPositions; ++j) {
            int32_t acc = bias;
            for (int k = 0; k < kTaps; ++k) {
                acc = add32(acc, mul32(in[kTaps * j + k], w[f * kTaps + k]));
            }
            strips[f * kPositions + j] = dlfix::relu_round16(acc);
        }
    }
    // 320 taps and 8 biases, 328 words.
    w += kStrips * kTaps + kStrips;
    // Column layer: the 160 strip values as 16 rows of 10, one tap per row.
    int32_t columns[kColumnKernels * kCols];
    for (int g = 0; g < kColumnKernels; ++g) {
        const int32_t bias = dlfix::bias_term(w[kColumnKernels * kRows + g]);
        for (int c = 0; c < kCols; ++c) {
            int32_t acc = bias;
            for (int r = 0; r < kRows; ++r) {
                // strips[10 r + c] treats the 8 x 20 strip map as 16 rows of 10, so each kernel's
                // 20 positions occupy two rows; kernel g has one weight per row.
                acc = add32(acc, mul32(strips[kCols * r + c], w[g * kRows + r]));
            }
            columns[g * kCols + c] = dlfix::relu_round16(acc);
        }
    }
    // 256 taps and 16 biases, 272 words; with the dense layers' 10304, 2080 and 66 words this
    // gives 13050, ML_CNN_LATENT_2X400_WORDS.
    w += kColumnKernels * kRows + kColumnKernels;
    int32_t flat[kColumnKernels * kCols];
    flatten(columns, kCols, 1, flat, kColumnKernels);
    int32_t h1[64];
    int32_t h2[32];
    int32_t out[2];
    w += dense_relu(flat, kColumnKernels * kCols, h1, w, 64);
    w += dense_relu(h1, 64, h2, w, 32);
    dl_rn_full_connect(h2, 32, out, w, 2);
    // A positive result means output 1 is larger than output 0.
    return dlfix::sub32(out[1], out[0]);
}

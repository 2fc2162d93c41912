#pragma once
// The algorithm's learned models: fixed sequences of the engine's layers with
// built-in sizes, run over a caller-supplied weight run that each consumes
// front to back (kernels then biases, layer by layer).
#include <cstdint>

// ---- Match-score predictors ----
// Input: C dense planes of W by H 32-bit values, read only. Result: the second
// output minus the first output of the last dense layer (32-bit wrap-around):
// positive says same finger. A predictor with built-in sizes runs only on
// its own input size: for any other W or H it reports the mismatch through
// the trace and answers 0, which neither raises nor lowers a score (as does
// a failed allocation of its working area).

// 5 x 50 x 10 (the predictor of sensor type 29).
int32_t ml_inference_predict_RU528_50x10_5ch(const int32_t* in, int W, int H,
                                             const int32_t* weights);
int32_t ml_inference_predict_RU528_50x10(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_inference_predict_RU528_450(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RU528_450(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RU528_50x9p(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RU528_50x9(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RU528_56x8(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RU528_50p(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RU528(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_inference_predict_DO523_55x10(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_inference_predict_DO523_48x11(const int32_t* in, int W, int H, int C,
                                         const int32_t* weights);
int32_t ml_vgg_predict_ZI525_score(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_ZI525_17x17(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_inference_predict_RE521_19x19(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_inference_predict_DU616(const int32_t* in, int W, int H, int C,
                                   const int32_t* weights);
// The same network on 16-bit input planes.
int32_t ml_inference_predict_DU616_neon_s16(const int16_t* in, int W, int H, int C,
                                            const int32_t* weights);
int32_t ml_inference_predict_VU617(const int32_t* in, int W, int H, int C,
                                   const int32_t* weights);
int32_t ml_vgg_predict_DI522_18p(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_DI522_14p(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RA713_51p(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RA713_46p(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RA713_36p(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RA713_35p(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RA713_learning(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RA713_31p_QTY(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RA713(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_G6_31p(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_G6_31p_dist128(const int32_t* in, int W, int H, const int32_t* weights);
// Single output, returned as it is.
int32_t ml_vgg_predict_ZU702(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_RA516_Embedded(const int32_t* in, int W, int H, const int32_t* weights);
// Any W by H (later layers at W/2 by H/2 and W/4 by H/4).
int32_t ml_vgg6(const int32_t* in, int W, int H, const int32_t* weights);
// Two planes of any W by H; the single output held to 0..768.
int32_t ml_vgg6_linear(const int32_t* in, int W, int H, const int32_t* weights);

// ---- Image classifiers ----

// VDM coverage regression on one 120 by 25 plane (1 -> 4, floor pool,
// 4 -> 8, floor pool, flatten, dense -> 1; 1777 weight words). The single
// output is returned as it is; another input size answers 0.
int32_t ml_inference_predict_VDM_RU528(const int32_t* in, int W, int H, const int32_t* weights);
// Finger-block classifier of the older layer family on one 16 by 16 block
// (292 weight words): writes its two logits and answers 1 when out[1] < out[0].
int mlvgg_inference(const int32_t* block, int32_t* out, const int32_t* weights);
// The same trunk with three logits (297 weight words); answers 0.
int ml_vgg_inference_qty(const int32_t* block, int32_t* out, const int32_t* weights);
// VDM coverage regression on a 57 by 46 plane (1 -> 4, floor pool, flatten,
// dense -> 1; 2617 words) and on a 116 by 20 plane (as the 120 by 25 one;
// 1497 words). Another input size answers 0.
int32_t ml_predict_VDM(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_vgg_predict_528_VDM_crop_116(const int32_t* in, int W, int H, const int32_t* weights);
// Fake-finger scores (logit differences). 64 by 56: 1 -> 4 -> 8, floor pool,
// 8 -> 12 -> 16, floor pool, dense 3584 -> 32, ReLU, dense -> 2; output 1 -
// output 0 (117742 words). 56 by 56: four blocks of a convolution (4, 8, 16,
// 32 channels) and a floor pool, dense 288 -> 2; output 0 - output 1 (6722
// words). Another input size answers 0.
int32_t ml_inference_predict_RA516_int16(const int32_t* in, int W, int H, const int32_t* weights);
int32_t ml_inference_predict_RA516_int16_2(const int32_t* in, int W, int H,
                                           const int32_t* weights);
// Block quality on one W by H block (16 by 16 on the extraction's road):
// 1 -> 4, floor pool, 4 -> 8, floor pool, flatten, dense -> 32, ReLU, dense
// -> 3 (4563 words for 16 by 16). Class 2 when output 2 exceeds both others,
// else 1 when output 1 exceeds output 0, else 0. A block whose working area
// cannot be had is class 0.
int ml_vgg_inference_qty_16(const int32_t* block, int W, int H, const int32_t* weights);

// ---- Border-row generators ----
// A row block of R input rows of W values (plain pixel values, zero columns
// at both sides), followed in the same buffer by room for the generated
// rows. Row R - 1 lies next to the edge; generated row R continues outward.
// Generated values are the network's output held to 0..255, written only in
// the output columns; other columns of the new rows keep their contents.
// The scratch area's contents on entry do not matter. W must leave at least
// one output column; a narrower block is left as it is.

// Rows 0..6 -> rows 7..9, columns 2..W-3. Scratch: 140 W - 280 words (W >= 7).
void ml_vgg_generate_edge_7to3(int32_t* block, int W, int R, const int32_t* weights,
                               int32_t* scratch);
// Rows 0..10 -> rows 11..15, columns 3..W-4. Scratch: 509 W - 262 words.
void ml_vgg_generate_edge_11to5(int32_t* block, int W, int R, const int32_t* weights,
                                int32_t* scratch);
// Same geometry, other layer sequence (the 7-to-3 weight layout).
// Scratch: 289 W - 262 words.
void ml_vgg_generate_edge_11to5_v1(int32_t* block, int W, int R, const int32_t* weights,
                                   int32_t* scratch);
// Rows 0..4 -> row 5, columns 2..W-3; the third argument is not used.
// Scratch: 320 W words.
void ml_vgg_generate_edge(int32_t* block, int W, int unused, const int32_t* weights,
                          int32_t* scratch);
// Rows 0..4 of a 124-wide block -> row 5, columns 2..121, with input skips;
// only W = 124 and H = 5. Allocates its own working area (nothing is
// written when memory is short).
void ml_vgg_generate_edge_2(int32_t* block, int W, int H, const int32_t* weights);

// ---- Same-size image filters ----
// Three 5 by 5 layers (1 -> 4 -> 8 -> 1) on a W by H plane; the output plane
// has the input's size. When memory for the working planes is short the
// input is passed through unchanged.
void ml_predict_SuperResolution(const int32_t* in, int32_t* out, int W, int H,
                                const int32_t* weights);
void ml_generate_WettoNormal(const int32_t* in, int32_t* out, int W, int H,
                             const int32_t* weights);

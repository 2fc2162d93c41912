#pragma once
// Learned classifiers that judge a whole image or one image block before or
// instead of matching: image type, palm touch, water, block quality, finger
// block and fake finger. Each is a fixed layer sequence with built-in sizes
// over a caller-supplied weight run, read front to back as ml_model.h says.
// The sequential ones on dense planes (VDM coverage, the 16-bit fake-finger
// nets, block quality on 16 by 16 blocks, the older finger-block family) are
// declared in ml_model.h.
//
// Planes are signed 32-bit values; "framed" planes carry a one-element zero
// frame, (W + 2) by (H + 2), as the framed layers of dl_api.h read them.
// Logits carry 8 fractional bits; percentages come from dl_softmax_percent.
#include <cstddef>
#include <cstdint>

// ---- Residual classifiers on the model workspace (108 by 20, one channel) ----

// The workspace: the framed input plane, then two working areas A and B.
constexpr size_t ML_RN_WORKSPACE_WORDS = 41140;
constexpr size_t ML_RN_INPUT_WORDS = 2420;  // (108 + 2) * (20 + 2)
constexpr size_t ML_RN_AREA_WORDS = 19360;

// A zeroed workspace holding the W by H plane framed at its start, or null
// when memory is short or the framed plane would not fit its slot.
int32_t* ml_rn_mdl_typical_init(const int32_t* plane, int W, int H);
// Releases a workspace; null is ignored.
void ml_rn_mdl_typical_uninit(int32_t* workspace);
// C dense W by H planes into the interiors of framed planes at dst (already
// zero), as dl_create_multiple_padding with a frame of 1.
void ml_rn_create_multiple_padding(const int32_t* src, int32_t* dst, int C, int W, int H);

// The networks on a workspace built for 108 by 20 (W and H are not read).
// Six classes: the index of the largest output above 0 (the lower index on a
// tie), -1 when no output is above 0.
int ml_rn_inference_typical_six_classes_616(int32_t* workspace, int W, int H,
                                            const int32_t* weights);
// Palm: output 0 - output 1; the general form also writes the two softmax
// percentages into out.
int32_t ml_rn_inference_typical_palm_616(int32_t* workspace, int W, int H, const int32_t* weights);
int32_t ml_rn_inference_typical_palm_general(int32_t* workspace, int W, int H,
                                             const int32_t* weights, int32_t out[2]);

// Wrappers on a dense plane: -1 unless 108 by 20 (or when the workspace
// cannot be had). Image type: the class -1..5. Palm 616: 1 when output 0 -
// output 1 >= 0, else 0. Palm general: 1 when out[1] < threshold, else 0.
int ml_image_type_six_classes_616(const int32_t* plane, int W, int H, const int32_t* weights);
int ml_palm_touch_616(const int32_t* plane, int W, int H, const int32_t* weights);
int ml_palm_touch_general(const int32_t* plane, int W, int H, const int32_t* weights,
                          int32_t out[2], int threshold);

// ---- Residual classifiers on dense planes ----
// Write the two softmax percentages into out and return output 0 - output 1.
// Built for 108 by 20 (general2C: two planes, grey first; general1C: one) and
// 132 by 32 (VU617: one plane); W and H are not read. When the working area
// cannot be had nothing is written and 0 is returned.
int32_t ml_rn_inference_typical_palm_general2C(const int32_t* planes, int W, int H,
                                               const int32_t* weights, int32_t out[2]);
int32_t ml_rn_inference_typical_palm_general1C(const int32_t* planes, int W, int H,
                                               const int32_t* weights, int32_t out[2]);
int32_t ml_rn_inference_typical_palm_VU617(const int32_t* planes, int W, int H,
                                           const int32_t* weights, int32_t out[2]);
// -1 unless the built-in size (or when the working area cannot be had);
// otherwise 1 when out[1] < threshold, else 0.
int ml_palm_touch_general2C(const int32_t* planes, int W, int H, const int32_t* weights,
                            int32_t out[2], int threshold);
int ml_palm_touch_general1C(const int32_t* planes, int W, int H, const int32_t* weights,
                            int32_t out[2], int threshold);
int ml_palm_touch_VU617(const int32_t* planes, int W, int H, const int32_t* weights,
                        int32_t out[2], int threshold);

// ---- Water detection ----
// Two planes (grey first) of 108 by 20, or of 132 by 32 for the 617 form.
// Writes the two percentages; class 1 when output 1 > max(output 0, -65535),
// else 0 when output 0 > -65535, else -1. -1 with nothing written for another
// size or when the working area cannot be had.
int ml_inference_water_detect(const int32_t* planes, int W, int H, const int32_t* weights,
                              int32_t out[2]);
int ml_inference_water_detect_617(const int32_t* planes, int W, int H, const int32_t* weights,
                                  int32_t out[2]);

// ---- Block classifiers on framed blocks ----

// Working area of ml_vgg_inference_qty_32: four framed 34 by 34 planes, the
// pooled framed planes, the flattened vector and the two heads.
constexpr size_t ML_QTY32_WORK_WORDS = 4 * 34 * 34 + 4 * 18 * 18 + 1024 + 5;
// Working area of the 16 by 16 block nets (the larger of the two sequences).
constexpr size_t ML_QTY16_WORK_WORDS = 8 * 18 * 18 + 8 * 10 * 10 + 512 + 4;

// Framed 32 by 32 block: 0 when head A's first output is the larger;
// otherwise 1, 2 or 3 for the largest of head B's outputs (a later one wins
// only when strictly greater). -1 unless W and H are 32.
int ml_vgg_inference_qty_32(const int32_t* framedBlock, int W, int H, int32_t* work,
                            const int32_t* weights);
// Framed 16 by 16 block: the four softmax percentages into out; returns out[3].
// W and H are not read.
int32_t ml_vgg_inference_qty_RU528_DU616_16(const int32_t* framedBlock, int W, int H, int32_t* work,
                                            const int32_t* weights, int32_t out[4]);
int32_t ml_vgg_inference_qty_DU616_16(const int32_t* framedBlock, int W, int H, int32_t* work,
                                      const int32_t* weights, int32_t out[4]);
int32_t ml_vgg_inference_qty_RU528_16(const int32_t* framedBlock, int W, int H, int32_t* work,
                                      const int32_t* weights, int32_t out[4]);

// The residual finger-block network on a 32 by 32 block of pixel values,
// which it first rewrites in place to 2v - 255. The first layer's 16 by 16
// planes are max-pooled to the 8 by 8 planes the second layer takes. 1 when
// output 0 < margin + output 1, else 0.
int ml_rn_is_finger_block(int32_t* block, int margin, const int32_t* weights);

// ---- Fake finger, integer form ----
// 64 by 56 plane through the scaled integer convolutions (one scale per
// output channel) and integer dense layers; output 1 - output 0 (117742
// words). Another size answers 0.
int32_t ml_inference_predict_RA516_int8(const int32_t* in, int W, int H, const int32_t* weights);

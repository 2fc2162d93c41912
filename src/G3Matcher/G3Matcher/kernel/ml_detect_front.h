#pragma once
// Front ends of the classifiers and image filters that the image-detection
// library calls: they take the library's images or 32-bit planes, prepare
// the network's input, run it and turn its outputs into the answer the
// detectors use.
//
// The image-type and palm fronts read the central 108 x 20 window of an
// 8-bit image (from column (W - 108) / 2 and row (H - 20) / 2); a smaller
// image is refused with -1, as is a failed allocation.
#include <cstdint>

// 1 when the finger-block network calls the 16 x 16 block (256 values, read
// only) finger: its second output below its first output plus the margin.
int MLvgg_is_finger_block(const int32_t* block, int margin, const int32_t* weights);
// The VDM coverage network's single output on a 120 x 25 plane; callers
// clamp it to 0..1000.
int32_t MLvgg_inference_predict_VDM_RU528(const int32_t* in, int W, int H,
                                          const int32_t* weights);

// Class of the six-class image-type network on the window scaled to
// 2p - 255 (ml_image_type_six_classes_616).
int MLimage_type_DU616(const uint8_t* image, int W, int H, const int32_t* weights);
// Palm decision (1 or 0) of the palm network on the window scaled to
// 20p - 2550 (ml_palm_touch_616).
int MLpalm_touch_DU616(const uint8_t* image, int W, int H, const int32_t* weights);
// Palm decision of the one-plane palm network on the window scaled to
// 20p - 2550: 1 when the probability of its second output is below the
// threshold, else 0; the probability goes to probability (when not null).
int MLpalm_touch_general1C(const uint8_t* image, int W, int H, const int32_t* weights,
                           int* probability, int threshold);
// The same with the general palm network (ml_palm_touch_general).
int MLpalm_touch_general(const uint8_t* image, int W, int H, const int32_t* weights,
                         int* probability, int threshold);
// The two-plane palm network on planes the caller has prepared (108 x 20,
// grey first); the second and third arguments are not read.
int MLpalm_touch_general2C(const int32_t* planes, int, int, const int32_t* weights,
                           int* probability, int threshold);
// The same for the 132 x 32 sensor on values the caller has already scaled
// to 20p - 2550; -1 unless W x H is 132 x 32.
int MLpalm_touch_VU617(const int32_t* input, int W, int H, const int32_t* weights,
                       int* probability, int threshold);
// The residual finger-block network's answer for a 32 x 32 block, which it
// rescales in place (ml_rn_is_finger_block).
int ML_rn_is_finger_block(int32_t* block, int margin, const int32_t* weights);
// The water networks on their two planes (108 x 20, or 132 x 32 for the
// _617 form): class 1, 0 or -1 and the two percentages, water first.
int ML_detect_water(const int32_t* planes, int W, int H, const int32_t* weights,
                    int probabilities[2]);
int ML_detect_water_617(const int32_t* planes, int W, int H, const int32_t* weights,
                        int probabilities[2]);

// The same-size image filters on an 8-bit image: output values of 256 and
// above become 255. 0, or -1 (output untouched) for a null argument, an
// empty image or no memory for the planes.
int MLgenerate_WettoNormal(const uint8_t* input, uint8_t* output, int W, int H,
                           const int32_t* weights);
int MLgenerate_SuperResolution(const uint8_t* input, uint8_t* output, int W, int H,
                               const int32_t* weights);
void IMLgenerate_WettoNormal(const uint8_t* input, uint8_t* output, int W, int H,
                             const int32_t* weights);
void IMLgenerate_SuperResolution(const uint8_t* input, uint8_t* output, int W, int H,
                                 const int32_t* weights);

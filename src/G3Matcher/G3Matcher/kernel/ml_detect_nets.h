#pragma once
// Image classifiers behind the image-detection library: six-class image
// type, palm touch, water, the residual finger-block network and the
// four-class block-quality network. Each runs over a caller-supplied weight
// run that it consumes front to back (ml_model.h), on input planes of one
// built-in size; another size is refused without running.
//
// The residual networks add the output of each stride-2 convolution to the
// output of the stride-1 convolution after it. The percentages of the
// two- and four-output networks are the softmax of DeepLearningLib.h.
#include <cstdint>

// Six-class image type on one 108 x 20 plane (67294 weight words): the
// index of the largest output among those above 0 (the lower index on a
// tie), -1 when none is above 0, for another size or when memory is short.
int ml_image_type_six_classes_616(const int32_t* plane, int W, int H, const int32_t* weights);
// Palm touch on one 108 x 20 plane (26010 words): 1 when output 0 - output 1
// is 0 or more, else 0; -1 for another size or when memory is short.
int ml_palm_touch_616(const int32_t* plane, int W, int H, const int32_t* weights);
// Palm touch on one 108 x 20 plane (17818 words), or on one 132 x 32 plane
// (ml_palm_touch_VU617, 37274 words): the two percentages into out and 1
// when out[1] is below threshold, else 0; -1 (out untouched) for another
// size or when memory is short.
int ml_palm_touch_general1C(const int32_t* plane, int W, int H, const int32_t* weights,
                            int32_t out[2], int threshold);
int ml_palm_touch_VU617(const int32_t* plane, int W, int H, const int32_t* weights, int32_t out[2],
                        int threshold);
// Water on two 108 x 20 planes, grey levels then Laplacian (17702 words), or
// two 132 x 32 planes (ml_inference_water_detect_617, 34214 words): the two
// percentages (water first) into out and the class: 1 when output 1 is above
// both output 0 and -65535, else 0 when output 0 is above -65535, else -1.
// -1 with out untouched for another size or when memory is short.
int ml_inference_water_detect(const int32_t* planes, int W, int H, const int32_t* weights,
                              int32_t out[2]);
int ml_inference_water_detect_617(const int32_t* planes, int W, int H, const int32_t* weights,
                                  int32_t out[2]);
// Residual finger-block network on a 32 x 32 block of pixel values (13530
// words). Rewrites every value v of the block as 2v - 255 first. 1 when
// output 0 < margin + output 1, else 0 (also when memory is short). The
// first convolution's 16 x 16 planes are max-pooled to the 8 x 8 planes
// the next one is built for.
int ml_rn_is_finger_block(int32_t* block, int margin, const int32_t* weights);
// Four-class block quality on a 16 x 16 block held framed in an 18 x 18
// plane (2388 words): the four percentages into out; returns out[3]. The
// working area holds ml_qty_RU528_DU616_area_words words (null: the
// network allocates its own; -1 with out untouched when memory is short or
// the size is not 16 x 16).
int ml_vgg_inference_qty_RU528_DU616_16(const int32_t* framed, int W, int H, int32_t* area,
                                        const int32_t* weights, int32_t out[4]);
int ml_vgg_inference_qty_DU616_16(const int32_t* framed, int W, int H, int32_t* area,
                                  const int32_t* weights, int32_t out[4]);
extern const int ml_qty_RU528_DU616_area_words;

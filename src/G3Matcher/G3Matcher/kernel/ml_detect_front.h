#pragma once
// Front ends of the classifiers that the image-detection library calls: they
// take the library's 32-bit planes, run the network and turn its outputs into
// the answer the detectors use.
#include <cstdint>

// 1 when the finger-block network calls the 16 x 16 block (256 values, read
// only) finger: its second output below its first output plus the margin.
int MLvgg_is_finger_block(const int32_t* block, int margin, const int32_t* weights);
// The VDM coverage network's single output on a 120 x 25 plane; callers
// clamp it to 0..1000.
int32_t MLvgg_inference_predict_VDM_RU528(const int32_t* in, int W, int H,
                                          const int32_t* weights);

#include "ml_detect_front.h"

#include "ml_model.h"

int MLvgg_is_finger_block(const int32_t* block, int margin, const int32_t* weights) {
    int32_t out[2] = {0, 0};
    mlvgg_inference(block, out, weights);
    // Compared in 64 bits: a large margin must not wrap the sum.
    return static_cast<int64_t>(out[1]) < static_cast<int64_t>(out[0]) + margin ? 1 : 0;
}

int32_t MLvgg_inference_predict_VDM_RU528(const int32_t* in, int W, int H,
                                          const int32_t* weights) {
    return ml_inference_predict_VDM_RU528(in, W, H, weights);
}

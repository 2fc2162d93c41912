// Callers of the image-type and palm-touch networks.
#include "DeepLearningLib.h"
#include "ImageDetectLib_models.h"
#include "dl_api.h"
#include "dl_fixed.h"
#include "idlib_work.h"
#include "ml_detect_front.h"

namespace {

// Robust ranges within which a capture is stretched before a network sees it.
constexpr int kTypeLow = 33;
// prepared(kTypeLow, kTypeHigh) takes these two bounds. Per the header, a capture whose robust
// range lies in 33..100 is stretched to 0..255, and any other capture is used as it is.
constexpr int kTypeHigh = 100;
constexpr int kPalmLow = 14;
constexpr int kPalmHigh = 130;

// Used whenever a caller passes -1 as the palm threshold (see palmThreshold), and directly by
// IPpalm_touch_general.
constexpr int kDefaultPalmThreshold = 50;

// The 120 x 25 sensor: the only size the five-class network and
// IPres_image_type_identifier_filter_528 accept.
constexpr int kFiveW = 120;
constexpr int kFiveH = 25;

// Only -1 is replaced. Every other value, including 0 or other negatives, reaches the network
// unchanged.
int palmThreshold(int threshold) { return threshold == -1 ? kDefaultPalmThreshold : threshold; }

// The 132 x 32 network on the prepared capture widened to 20p - 2550.
int palmVU617(const uint8_t* prepared, int w, int h, const int32_t* weights, int* score_out,
              int threshold) {
    // The size_t cast comes before the multiply, so w x h is never formed in int.
    const size_t n = static_cast<size_t>(w) * h;
    idlib::Block<int32_t> input(n);
    if (!input) {
        return ID_ERR_NO_MEMORY;
    }
    for (size_t k = 0; k < n; ++k) {
        // 20p - 2550 maps 0..255 onto -2550..2550 around zero: p = 0 gives -2550, p = 128 gives
        // 10, p = 255 gives 2550.
        input[k] = 20 * prepared[k] - 2550;
    }
    return MLpalm_touch_VU617(input.get(), w, h, weights, score_out, threshold);
}

}  // namespace

int IDimage_type_general(const uint8_t* image, int w, int h, const int32_t* weights, int* class_out) {
    if (image == nullptr || weights == nullptr || class_out == nullptr) {
        return ID_ERR_NULL;
    }
    *class_out = MLimage_type_DU616(image, w, h, weights);
    // ID_OK is returned whatever class the network gave, a negative one included, unlike
    // IDpalm_touch_general.
    return ID_OK;
}

int IPres_image_type_identifier_filter_typical_616(const uint8_t* image, int w, int h,
                                                   const int32_t* weights) {
    if (image == nullptr || weights == nullptr) {
        return -1;
    }
    const idlib::Capture capture(image, w, h, true);
    // ready() false means the capture's working copies could not be had; the caller sees the same
    // -1 as for no class.
    if (!capture.ready()) {
        return -1;
    }
    // Only the 120 x 25 sensor's captures are stretched for this network.
    const bool sensor528 = w == kFiveW && h == kFiveH;
    // Other sizes get copy()[0], the start of the unstretched copy's rows, handed on as a flat w x
    // h image.
    const uint8_t* input = sensor528 ? capture.prepared(kTypeLow, kTypeHigh) : capture.copy()[0];
    return MLimage_type_DU616(input, w, h, weights);
}

int IPres_image_type_identifier_filter_528(const uint8_t* image, int w, int h, const int32_t* weights) {
    // Only the exact 120 x 25 size passes; the network's layer sizes below are fixed to it.
    if (image == nullptr || weights == nullptr || w != kFiveW || h != kFiveH) {
        return -1;
    }
    const idlib::Capture capture(image, w, h, true);
    idlib::Block<int32_t> plane(static_cast<size_t>(kFiveW) * kFiveH);
    if (!capture.ready() || !plane) {
        return -1;
    }
    const uint8_t* input = capture.prepared(kTypeLow, kTypeHigh);
    for (int k = 0; k < kFiveW * kFiveH; ++k) {
        // 2p - 255 centres the byte range on zero: 0 gives -255, 128 gives 1, 255 gives 255.
        plane[k] = 2 * input[k] - 255;
    }
    return rn_inference_five_classes_528(plane.get(), kFiveW, kFiveH, weights);
}

int rn_inference_five_classes_528(const int32_t* plane, int w, int h, const int32_t* weights) {
    if (plane == nullptr || weights == nullptr || w != kFiveW || h != kFiveH) {
        return -1;
    }
    // Two working areas, each as large as the first layer's output.
    constexpr size_t kHalf = 4 * kFiveW * kFiveH;
    idlib::Block<int32_t> area(2 * kHalf);
    if (!area) {
        return -1;
    }
    int32_t* a = area.get();
    // a and b take turns as input and output. Each layer reads one area and writes the other.
    int32_t* b = a + kHalf;
    // Residual shortcut: a stride-1 layer reads b and writes a, so b still holds that layer's
    // input and can be added back to its output.
    auto addShortcut = [](int32_t* out, const int32_t* shortcut, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            out[k] = dlfix::add32(out[k], shortcut[k]);
        }
    };
    // Each layer returns how many weight words it used. Advancing wt by that count makes the next
    // layer read the weights that follow.
    const int32_t* wt = weights;
    wt += dl_rn_forward_propagations(plane, 120, 25, a, wt, 1, 4, 1);  // 120 x 25
    wt += dl_rn_forward_propagations(a, 120, 25, b, wt, 4, 8, 2);      // 60 x 13
    wt += dl_rn_forward_propagations(b, 60, 13, a, wt, 8, 8, 1);
    addShortcut(a, b, 8 * 60 * 13);
    wt += dl_rn_forward_propagations(a, 60, 13, b, wt, 8, 16, 2);  // 30 x 7
    wt += dl_rn_forward_propagations(b, 30, 7, a, wt, 16, 16, 1);
    addShortcut(a, b, 16 * 30 * 7);
    // Pooling by 2 turns 30 x 7 into 15 x 4, the odd row kept: 16 x 15 x 4 = 960 values for the
    // first full connection.
    _dl_max_pools(a, 30, 7, b, 16);  // 15 x 4, the odd last row kept: 960 values
    wt += dl_rn_full_connect(b, 960, a, wt, 128);
    dl_vector_relu(a, 128);
    dl_rn_full_connect(a, 128, b, wt, 5);
    // best starts at 0, so only a strictly positive output can win, and a tie keeps the earlier
    // class. Example: outputs {-3, 5, 5, 2, 0} give class 1; all outputs at or below 0 give -1.
    int best = 0;
    int cls = -1;
    for (int k = 0; k < 5; ++k) {
        if (b[k] > best) {
            best = b[k];
            cls = k;
        }
    }
    return cls;
}

int IDpalm_touch_general(const uint8_t* image, int w, int h, const int32_t* weights, int* palm_out) {
    if (image == nullptr || weights == nullptr || palm_out == nullptr) {
        return ID_ERR_NULL;
    }
    *palm_out = MLpalm_touch_DU616(image, w, h, weights);
    // palm_out has already been stored, so a negative decision is visible to the caller as well as
    // the error code.
    return *palm_out < 0 ? ID_ERR_FAILED : ID_OK;
}

int IPpalm_touch_1Cgeneral(const uint8_t* image, int w, int h, const int32_t* weights, int* score_out,
                           int threshold, int* range_out) {
    if (image == nullptr || weights == nullptr) {
        return ID_ERR_NULL;
    }
    const idlib::Capture capture(image, w, h, true);
    if (!capture.ready()) {
        return ID_ERR_NO_MEMORY;
    }
    // The range is reported before the network runs, so the caller has it whatever decision
    // follows.
    if (range_out != nullptr) {
        *range_out = capture.range();
    }
    return MLpalm_touch_general1C(capture.prepared(kPalmLow, kPalmHigh), w, h, weights, score_out,
                                  palmThreshold(threshold));
}

int IPpalm_touch_VU617(const uint8_t* image, int w, int h, const int32_t* weights, int* score_out,
                       int threshold) {
    if (image == nullptr || weights == nullptr) {
        return ID_ERR_NULL;
    }
    const idlib::Capture capture(image, w, h, true);
    if (!capture.ready()) {
        return ID_ERR_NO_MEMORY;
    }
    return palmVU617(capture.prepared(kPalmLow, kPalmHigh), w, h, weights, score_out,
                     palmThreshold(threshold));
}

int IPpalm_touch_general(const uint8_t* image, int w, int h, const int32_t* weights) {
    // The 132 x 32 sensor has its own network. No score is wanted on either path, so score_out is
    // null.
    if (w == 132 && h == 32) {
        return IPpalm_touch_VU617(image, w, h, weights, nullptr, kDefaultPalmThreshold);
    }
    return IPpalm_touch_1Cgeneral(image, w, h, weights, nullptr, kDefaultPalmThreshold, nullptr);
}

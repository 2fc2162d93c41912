/*
 * Adapts 8-bit images and caller-prepared planes to the detection networks and turns their outputs
 * into the answers the detectors use. The image-type and palm fronts copy the central 108 x 20
 * window into a newly allocated int32 plane scaled as scale * p - offset. They hand that plane to
 * the classifier and free it afterwards. The palm forms that report a probability pass the
 * network's two outputs through palmWithProbability. The image filters widen the whole image into
 * one allocation that holds both the input and output planes, run the network between them and
 * narrow the result back to bytes.
 */
#include "ml_detect_front.h"

#include <cstddef>

#include "KernelSysLib.h"
#include "ml_classify.h"
#include "ml_model.h"

namespace {

// This is the window every window-based network here is built for. The classifier calls pass these
// sizes rather than the image's, so the network's size check always sees 108 x 20.
constexpr int kWindowW = 108;
constexpr int kWindowH = 20;

// The central 108 x 20 window of an image as values scale * p - offset, in a
// block from KSAlloc; null when the image is smaller or memory is short.
int32_t* centralWindow(const uint8_t* image, int W, int H, int scale, int offset) {
    // A too-small or null image is refused before anything is allocated, so the caller has nothing
    // to free.
    if (image == nullptr || W < kWindowW || H < kWindowH) {
        return nullptr;
    }
    auto* plane = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(kWindowW) * kWindowH, sizeof(int32_t)));
    if (plane == nullptr) {
        return nullptr;
    }
    // Centring rounds down. A 132 x 32 image gives left 12 and top 6, and a 109-wide image gives
    // left 0 and drops its last column.
    const int left = (W - kWindowW) / 2;
    const int top = (H - kWindowH) / 2;
    for (int y = 0; y < kWindowH; ++y) {
        const uint8_t* row = image + static_cast<size_t>(top + y) * W + left;
        for (int x = 0; x < kWindowW; ++x) {
            // With scale 2 and offset 255, the bytes 0 and 255 become -255 and 255. With scale 20
            // and offset 2550, they become -2550 and 2550.
            plane[y * kWindowW + x] = scale * row[x] - offset;
        }
    }
    return plane;
}

// Runs a classifier on the prepared window; -1 when it cannot be prepared.
template <typename Classify>
int onWindow(const uint8_t* image, int W, int H, int scale, int offset, Classify classify) {
    int32_t* plane = centralWindow(image, W, H, scale, offset);
    if (plane == nullptr) {
        return -1;
    }
    // The classifier's own -1 passes through unchanged, so it looks the same as a failed
    // preparation. The plane is freed in both cases.
    const int answer = classify(plane);
    KSFree(plane);
    return answer;
}

// Runs a same-size filter network on the image widened to 32 bits.
template <typename Filter>
int filterImage(const uint8_t* input, uint8_t* output, int W, int H, Filter filter) {
    if (input == nullptr || output == nullptr || W < 1 || H < 1) {
        return -1;
    }
    const size_t n = static_cast<size_t>(W) * H;
    // One block of 2 x W x H words holds the widened input in its first half and the network's
    // output in its second half, and both are released together.
    auto* planes = static_cast<int32_t*>(KSCAlloc(2 * n, sizeof(int32_t)));
    if (planes == nullptr) {
        return -1;
    }
    for (size_t k = 0; k < n; ++k) {
        planes[k] = input[k];
    }
    filter(planes, planes + n);
    for (size_t k = 0; k < n; ++k) {
        const int32_t v = planes[n + k];
        // Values of 256 and above are capped, so 300 becomes 255 while 200 stays 200.
        output[k] = static_cast<uint8_t>(v >= 256 ? 255 : v & 0xFF);
    }
    KSFree(planes);
    return 0;
}

}  // namespace

// Returns 1 when out[1] < out[0] + margin. For example, outputs {500, 400} with margin 0 give 1,
// and {400, 500} give 1 only when the margin exceeds 100.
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

int MLimage_type_DU616(const uint8_t* image, int W, int H, const int32_t* weights) {
    // Returns the six-class network's class index, or -1 when the window cannot be prepared.
    return onWindow(image, W, H, 2, 255, [weights](const int32_t* plane) {
        return ml_image_type_six_classes_616(plane, kWindowW, kWindowH, weights);
    });
}

int MLpalm_touch_DU616(const uint8_t* image, int W, int H, const int32_t* weights) {
    return onWindow(image, W, H, 20, 2550, [weights](const int32_t* plane) {
        return ml_palm_touch_616(plane, kWindowW, kWindowH, weights);
    });
}

namespace {

// A palm network's decision with its second probability handed out.
template <typename Palm>
int palmWithProbability(Palm palm, int* probability) {
    int32_t out[2] = {0, 0};
    const int answer = palm(out);
    // The probability is left untouched when the network returns -1, so the caller's previous
    // value survives a failure.
    if (answer >= 0 && probability != nullptr) {
        *probability = out[1];
    }
    return answer;
}

}  // namespace

int MLpalm_touch_general1C(const uint8_t* image, int W, int H, const int32_t* weights,
                           int* probability, int threshold) {
    return onWindow(image, W, H, 20, 2550, [&](const int32_t* plane) {
        return palmWithProbability(
            [&](int32_t* out) {
                return ml_palm_touch_general1C(plane, kWindowW, kWindowH, weights, out, threshold);
            },
            probability);
    });
}

int MLpalm_touch_general(const uint8_t* image, int W, int H, const int32_t* weights,
                         int* probability, int threshold) {
    return onWindow(image, W, H, 20, 2550, [&](const int32_t* plane) {
        return palmWithProbability(
            [&](int32_t* out) {
                return ml_palm_touch_general(plane, kWindowW, kWindowH, weights, out, threshold);
            },
            probability);
    });
}

// W and H are ignored, and the window size is passed in their place, so the planes must be laid
// out as 108 x 20 whatever sizes the caller holds.
int MLpalm_touch_general2C(const int32_t* planes, int, int, const int32_t* weights,
                           int* probability, int threshold) {
    if (planes == nullptr) {
        return -1;
    }
    return palmWithProbability(
        [&](int32_t* out) {
            return ml_palm_touch_general2C(planes, kWindowW, kWindowH, weights, out, threshold);
        },
        probability);
}

// Unlike the two-plane form, W and H go through to the network, whose size check gives -1 for
// anything but 132 x 32.
int MLpalm_touch_VU617(const int32_t* input, int W, int H, const int32_t* weights,
                       int* probability, int threshold) {
    return palmWithProbability(
        [&](int32_t* out) { return ml_palm_touch_VU617(input, W, H, weights, out, threshold); },
        probability);
}

// The block is changed in place by the network (rescaled to 2p - 255), so a caller that still
// needs the raw values must copy them first.
int ML_rn_is_finger_block(int32_t* block, int margin, const int32_t* weights) {
    return ml_rn_is_finger_block(block, margin, weights);
}

int ML_detect_water(const int32_t* planes, int W, int H, const int32_t* weights,
                    int probabilities[2]) {
    return ml_inference_water_detect(planes, W, H, weights, probabilities);
}

int ML_detect_water_617(const int32_t* planes, int W, int H, const int32_t* weights,
                        int probabilities[2]) {
    return ml_inference_water_detect_617(planes, W, H, weights, probabilities);
}

// Returns filterImage's 0 or -1; the I-prefixed forms below discard this status.
int MLgenerate_WettoNormal(const uint8_t* input, uint8_t* output, int W, int H,
                           const int32_t* weights) {
    return filterImage(input, output, W, H, [&](const int32_t* in, int32_t* out) {
        ml_generate_WettoNormal(in, out, W, H, weights);
    });
}

int MLgenerate_SuperResolution(const uint8_t* input, uint8_t* output, int W, int H,
                               const int32_t* weights) {
    return filterImage(input, output, W, H, [&](const int32_t* in, int32_t* out) {
        ml_predict_SuperResolution(in, out, W, H, weights);
    });
}

void IMLgenerate_WettoNormal(const uint8_t* input, uint8_t* output, int W, int H,
                             const int32_t* weights) {
    MLgenerate_WettoNormal(input, output, W, H, weights);
}

void IMLgenerate_SuperResolution(const uint8_t* input, uint8_t* output, int W, int H,
                                 const int32_t* weights) {
    MLgenerate_SuperResolution(input, output, W, H, weights);
}

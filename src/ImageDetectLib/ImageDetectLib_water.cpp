// Water detection: a small network judges a central window of the capture
// from its grey levels and their Laplacian.
#include <cstring>

#include "ImageDetectLib_detect.h"
#include "dl_fixed.h"
#include "idlib_work.h"
#include "ml_detect_front.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kFile = "ImageDetectLib_water.cpp";

constexpr int kWindowW = 108;
constexpr int kWindowH = 20;
// The 132 x 32 sensor's network sees the whole capture.
constexpr int kWindow617W = 132;
constexpr int kWindow617H = 32;
// Words of the 108 x 20 network's weight run; its last two are the output
// biases.
constexpr size_t kWaterWords = 17702;

// The network's two input planes over the window of ww x wh pixels centred
// in the image: grey levels, then the 4-neighbour Laplacian (neighbours
// outside the image read 0), each value v as 20 v - 2550. A block from
// KSAlloc, or null when the image is smaller than the window or memory is
// short.
int32_t* waterPlanes(const uint8_t* image, int w, int h, int ww, int wh) {
    if (w < ww || h < wh) {
        return nullptr;
    }
    const size_t plane = static_cast<size_t>(ww) * wh;
    auto* planes = static_cast<int32_t*>(KSCAlloc(2 * plane, sizeof(int32_t)));
    if (planes == nullptr) {
        return nullptr;
    }
    auto at = [image, w, h](int x, int y) -> int32_t {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : image[static_cast<size_t>(y) * w + x];
    };
    const int top = (h - wh) / 2;
    const int left = (w - ww) / 2;
    for (int y = 0; y < wh; ++y) {
        for (int x = 0; x < ww; ++x) {
            const int ix = left + x;
            const int iy = top + y;
            const int32_t v = at(ix, iy);
            const int32_t lap = at(ix + 1, iy) + at(ix - 1, iy) + at(ix, iy - 1) + at(ix, iy + 1) - 4 * v;
            planes[static_cast<size_t>(y) * ww + x] = 20 * v - 2550;
            planes[plane + static_cast<size_t>(y) * ww + x] = 20 * lap - 2550;
        }
    }
    return planes;
}

}  // namespace

int rn_inference_water_detect(const int32_t* planes, int w, int h, const int32_t* weights,
                              int probabilities[2], int bias_shift) {
    if (planes == nullptr || weights == nullptr || probabilities == nullptr || w != kWindowW ||
        h != kWindowH) {
        return -1;
    }
    // The network runs on a private copy whose output biases lean toward
    // water (bias 0) by the shift.
    idlib::Block<int32_t> run(kWaterWords);
    if (!run) {
        return -1;
    }
    std::memcpy(run.get(), weights, kWaterWords * sizeof(int32_t));
    run[kWaterWords - 2] = dlfix::add32(run[kWaterWords - 2], bias_shift);
    run[kWaterWords - 1] = dlfix::sub32(run[kWaterWords - 1], bias_shift);
    return ML_detect_water(planes, w, h, run.get(), probabilities);
}

int ID_water_detect(const uint8_t* image, int w, int h, const int32_t* weights, int threshold,
                    int probabilities[2], int* class_out) {
    if (image == nullptr || weights == nullptr || probabilities == nullptr || class_out == nullptr) {
        return ID_ERR_NULL;
    }
    const bool sensor617 = w == kWindow617W && h == kWindow617H;
    int32_t* planes = sensor617 ? waterPlanes(image, w, h, kWindow617W, kWindow617H)
                                : waterPlanes(image, w, h, kWindowW, kWindowH);
    if (planes == nullptr) {
        return ID_ERR_NULL;
    }
    // A probability still negative afterwards means the network did not run.
    int p[2] = {-1, -1};
    if (sensor617) {
        ML_detect_water_617(planes, w, h, weights, p);
    } else {
        ML_detect_water(planes, kWindowW, kWindowH, weights, p);
    }
    KSFree(planes);
    if (p[0] < 0) {
        return ID_ERR_NULL;
    }
    probabilities[0] = p[0];
    probabilities[1] = p[1];
    *class_out = p[0] < threshold ? ID_WATER_NONE : ID_WATER_WATER;
    return ID_OK;
}

int ID_WaterDetectApi(const uint8_t* raw, const uint8_t* stretched, int w, int h, int threshold,
                      const int32_t* weights, int range, int* probability_out, int* class_out) {
    output_log(G3_LOG_INFO, kTag, kFile, __func__, __LINE__, "ID_WaterDetectApi==>start");
    if (weights == nullptr || raw == nullptr || stretched == nullptr || probability_out == nullptr ||
        class_out == nullptr) {
        return ID_ERR_FAILED;
    }
    const uint8_t* image = range >= 33 && range <= 100 ? stretched : raw;
    int p[2] = {0, 0};
    int cls = 0;
    if (ID_water_detect(image, w, h, weights, threshold, p, &cls) != ID_OK) {
        return ID_ERR_FAILED;
    }
    *probability_out = p[0];
    *class_out = cls;
    output_log(G3_LOG_INFO, kTag, kFile, __func__, __LINE__, "ID_WaterDetectApi==>finish");
    return ID_OK;
}

int IDWaterDetect(int* probability_out, int* class_out, IDDetectParam param) {
    if (param.image == nullptr || param.width < 1 || param.height < 1) {
        return ID_ERR_FAILED;
    }
    const idlib::Capture capture(param.image, param.width, param.height, true);
    if (!capture.ready()) {
        return ID_ERR_NO_MEMORY;
    }
    const int threshold = param.water_threshold == -1 ? 50 : param.water_threshold;
    return ID_WaterDetectApi(param.image, capture.stretched()[0], param.width, param.height, threshold,
                             param.water_weights, capture.range(), probability_out, class_out);
}

int IDres_water_identifier_filter(const uint8_t* image, int w, int h, const int32_t* weights,
                                  int sensitivity) {
    if (image == nullptr || weights == nullptr) {
        return -1;
    }
    const idlib::Capture capture(image, w, h, true);
    if (!capture.ready()) {
        return -1;
    }
    const int range = capture.range();
    const uint8_t* work = range >= 33 && range <= 100 ? capture.stretched()[0] : capture.copy()[0];
    int32_t* planes = waterPlanes(work, w, h, kWindowW, kWindowH);
    if (planes == nullptr) {
        return -1;
    }
    const int shift = sensitivity == -1 ? 0 : dlfix::trunc32((static_cast<int64_t>(sensitivity) - 72) * 16384);
    int p[2] = {0, 0};
    const int c = rn_inference_water_detect(planes, kWindowW, kWindowH, weights, p, shift);
    KSFree(planes);
    return c == 0 ? ID_WATER_WATER : (c == 1 ? ID_WATER_NONE : -1);
}

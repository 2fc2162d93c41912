// Empty-finger detection: whether a capture holds no finger, only a weak
// trace of one, or a finger, from grey-level statistics at three scales.
#include <cstring>

#include "ImageDetectLib_detect.h"
#include "idlib_work.h"
#include "idsys_checked.h"
#include "idsys_image.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kFile = "ImageDetectLib_empty.cpp";

// The smallest capture whose 2-pixel-border crop still has the inner
// pixels the spread is taken over.
constexpr int kMinSide = 9;

}  // namespace

// Three cases, and the first that matches wins. A flat, bright capture of low range scores ((3
// mid1 - 630) >> 2) + 70, so mid1 250 gives 100. A bright, tight capture of range 22..100 falls
// linearly from 84 at range 22 to 45 at range 100. Anything else scores mid1 / 255 x 50, which is
// at most 50.
int IDgetEmptyscore(int, int, int range, int mid1, int spread1, int, int, int) {
    if (spread1 <= 4 && mid1 > 235 && range <= 21) {
        return ((3 * mid1 - 630) >> 2) + 70;
    }
    if (range >= 22 && range <= 100 && mid1 > 190 && spread1 <= 15) {
        const float f = (1.0f - static_cast<float>(range - 21) / 79.0f) * 40.0f;
        return static_cast<int>(f) + 45;
    }
    return static_cast<int>(static_cast<float>(mid1) / 255.0f * 50.0f);
}

int IDgetEmptyscore616(int s, int, int range, int mid1, int spread1, int mid3, int spread3,
                       int mid2) {
    // k is s / 10 rounded. For the s of 50 the detector passes, (5120 + 512) >> 10 gives 5, so the
    // first case needs range <= 21 and mid1 >= 236.
    const int k = (s * 1024 / 10 + 512) >> 10;
    if (range <= k + 16 && mid1 >= 241 - k && spread1 <= 4) {
        return (3 * mid1 - 630) / 4 + 70;
    }
    // A bright capture of moderate spread scores from v = mid1 - spread1: mid1 200 and spread1 10
    // give v 190, then (475 - 350) / 8 = 15, so the score is 85.
    if (mid1 > 149 && spread1 <= 39) {
        const int v = mid1 - spread1;
        return 70 + (5 * (v / 2) - 350) / 8;
    }
    // The later cases fall back to the box-filtered full capture (spread3, mid3) and then to the
    // IDMaximumImage scale (mid2). The last one gives 40 at mid2 210 and 73 at mid2 255.
    if (spread3 > 19) {
        return spread3 / 10;
    }
    if (mid3 <= 189) {
        return 3 * mid3 / 23 + 10;
    }
    if (mid2 <= 209) {
        return mid2 / 25 + 40;
    }
    return ((3 * mid2 - 630) >> 2) + 40;
}

// A score at or above empty_high is empty, at or above empty_low weak, else finger; with 85 and
// 45, a score of 84 is weak and 44 is finger.
int IDEmptyDetectionAPI(uint8_t** image, int w, int h, int empty_high, int empty_low, int range,
                        int* score_out, int* class_out) {
    output_log(G3_LOG_INFO, kTag, kFile, __func__, __LINE__, "IDEmptyDetectionAPI==>start");
    if (image == nullptr || score_out == nullptr || class_out == nullptr || w < kMinSide ||
        h < kMinSide) {
        if (class_out != nullptr) {
            *class_out = -1;
        }
        return ID_ERR_NULL;
    }
    const int cw = w - 4;
    const int ch = h - 4;
    const idlib::RowImage crop(cw, ch);
    const idlib::RowImage dilated(cw, ch);
    const idlib::RowImage smoothed(w, h);
    // Every failure after the argument check, allocation included, reports ID_ERR_NULL and leaves
    // score_out untouched.
    auto fail = [class_out] {
        *class_out = -1;
        return ID_ERR_NULL;
    };
    if (!crop || !dilated || !smoothed) {
        return fail();
    }
    // Robust spread and midrange of one scale, traced under its tag; false
    // when the statistics cannot be had.
    auto scale = [](uint8_t** scaled, int sw, int sh, int tag, int* mid, int* spread) {
        *spread = image_data_variant_mean(scaled[0], sw, sh, mid);
        output_log(G3_LOG_TRACE, kTag, kFile, "IDEmptyDetectionAPI", __LINE__, "%d %d %d", tag, *mid, *spread);
        return *spread >= 0;
    };
    int mid1 = 0;
    int spread1 = 0;
    int mid2 = 0;
    int spread2 = 0;
    int mid3 = 0;
    int spread3 = 0;
    idCrop(crop.rows(), image, w, h, 2);
    // Order matters: the second scale reads the crop, the third works on the whole capture, and
    // short-circuiting stops at the first failing step; a negative spread counts as a failure.
    if (!scale(crop.rows(), cw, ch, 1436, &mid1, &spread1) ||
        IDMaximumImage(dilated.rows(), crop.rows(), cw, ch, 7) != 0 ||
        !scale(dilated.rows(), cw, ch, 1452, &mid2, &spread2) ||
        !idsys::boxFilterMirrored(smoothed.rows(), image, w, h, 20) ||
        !scale(smoothed.rows(), w, h, 1457, &mid3, &spread3)) {
        return fail();
    }

    // The 108 x 21 sensor has a rule of its own.
    const int score = w == 108 && h == 21
                          ? IDgetEmptyscore616(50, 50, range, mid1, spread1, mid3, spread3, mid2)
                          : IDgetEmptyscore(50, 50, range, mid1, spread1, mid3, spread3, mid2);
    *score_out = score;
    *class_out = score >= empty_high ? ID_EMPTY_EMPTY : (score >= empty_low ? ID_EMPTY_WEAK : ID_EMPTY_FINGER);
    output_log(G3_LOG_INFO, kTag, kFile, __func__, __LINE__, "IDEmptyDetectionAPI==>finish");
    return ID_OK;
}

int IDEmptyDetection(int* score_out, int* class_out, IDDetectParam param) {
    // Bad arguments go through the API with a null image, so the same ID_ERR_NULL and class -1
    // come back.
    if (param.image == nullptr || param.width < kMinSide || param.height < kMinSide) {
        return IDEmptyDetectionAPI(nullptr, param.width, param.height, param.empty_high,
                                   param.empty_low, 0, score_out, class_out);
    }
    const idlib::Capture capture(param.image, param.width, param.height, false);
    if (!capture.ready()) {
        if (class_out != nullptr) {
            *class_out = -1;
        }
        return ID_ERR_NO_MEMORY;
    }
    // The API gets Capture's working copy and the range Capture took of the capture.
    return IDEmptyDetectionAPI(capture.copy(), param.width, param.height, param.empty_high,
                               param.empty_low, capture.range(), score_out, class_out);
}

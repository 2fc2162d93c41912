// The image-type decision: the empty, water and partial detectors run in
// that order and their classes combine into one type per capture.
#include <cstring>

#include "ImageDetectLib_detect.h"
#include "idlib_work.h"

namespace {

// A weak capture (or an empty one) is water only when the water network is
// at least as sure of it as the empty score is of emptiness.
int weakOrWater(int emptyClass, int waterClass, int waterScore, int emptyScore) {
    return waterClass == ID_WATER_WATER && waterScore >= emptyScore ? ID_TYPE_WATER : emptyClass;
}

int fingerType(int waterClass, int partialClass) {
    return waterClass == ID_WATER_WATER ? ID_TYPE_WATER : partialClass;
}

int decide(const IDDetectParam& param, const IDImageTypeScore& score, int emptyClass, int waterClass,
           int partialClass) {
    if (param.width == 120 && param.height == 25 && emptyClass == ID_EMPTY_WEAK) {
        // This sensor reads weak on many real fingers: enough coverage
        // overrules the weak class.
        if (score.coverage >= param.empty_low * 3 / 4) {
            return fingerType(waterClass, partialClass);
        }
        return weakOrWater(ID_TYPE_WEAK, waterClass, score.water_score, score.empty_score);
    }
    if (emptyClass == ID_EMPTY_EMPTY || emptyClass == ID_EMPTY_WEAK) {
        return weakOrWater(emptyClass, waterClass, score.water_score, score.empty_score);
    }
    return fingerType(waterClass, partialClass);
}

}  // namespace

int IDImageType_mask(uint8_t* mask_out, IDImageTypeScore* out, int* type_out, IDDetectParam param) {
    if (out == nullptr || type_out == nullptr || param.image == nullptr || param.width < 1 ||
        param.height < 1) {
        return ID_ERR_NULL;
    }
    const int w = param.width;
    const int h = param.height;
    const idlib::Capture capture(param.image, w, h, true);
    const idlib::RowImage mask(mask_out != nullptr ? w : 0, mask_out != nullptr ? h : 0);
    if (!capture.ready() || (mask_out != nullptr && !mask)) {
        return ID_ERR_NO_MEMORY;
    }
    IDImageTypeScore score{0, 0, 0};
    int emptyClass = -1;
    int waterClass = -1;
    int partialClass = -1;
    int rc = IDEmptyDetectionAPI(capture.copy(), w, h, param.empty_high, param.empty_low, capture.range(),
                                 &score.empty_score, &emptyClass);
    if (rc == ID_OK) {
        rc = ID_WaterDetectApi(param.image, capture.stretched()[0], w, h, param.water_threshold,
                               param.water_weights, capture.range(), &score.water_score, &waterClass);
    }
    if (rc == ID_OK) {
        int coverage = 0;
        rc = IPCoveragePCTAPI(mask.rows(), capture.copy(), capture.stretched(), w, h, capture.range(),
                              param.partial_threshold, &coverage, &partialClass);
        if (rc == ID_OK) {
            score.coverage = coverage;
        }
    }
    *out = score;
    *type_out = rc == ID_OK ? decide(param, score, emptyClass, waterClass, partialClass) : ID_TYPE_NONE;
    if (mask_out != nullptr) {
        std::memcpy(mask_out, mask.flat(), static_cast<size_t>(w) * h);
    }
    return rc;
}

int IDImageType(IDImageTypeScore* out, int* type_out, IDDetectParam param) {
    return IDImageType_mask(nullptr, out, type_out, param);
}

void IDImageType_sensordefault(IDDetectParam* param, int sensor_type) {
    if (param == nullptr) {
        return;
    }
    switch (sensor_type) {
        case 19: param->empty_high = 95; break;  // ZE520
        case 20: param->empty_high = 91; break;  // VA727
        default: param->empty_high = 85; break;
    }
    param->empty_low = 45;
    param->water_threshold = 50;
    param->partial_threshold = 50;
}

void IDImageType_sensorpalmdefault(int* palm_threshold) {
    if (palm_threshold != nullptr) {
        *palm_threshold = 50;
    }
}

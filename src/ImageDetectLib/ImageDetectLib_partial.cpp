// Partial-finger and coverage detection. Ridges are dark, so a grey-level
// erosion turns the finger into a dark blob; Otsu's split of the eroded
// image separates it from the background and the dark share is the
// coverage.
#include <algorithm>
#include <cstring>

#include "ImageDetectLib_detect.h"
#include "idlib_work.h"
#include "plat_log_linux.h"

namespace {

// Tag and file name for every log line of this file.
constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kFile = "ImageDetectLib_partial.cpp";

// Below this between-class measure the eroded image is one class: all
// finger or all background.
constexpr double kSeparation = 1500.0;

// Splits the eroded image at thr: every pixel below it is dark (finger):
// the cell is raised by one and the masks (either may be null) read 255;
// other pixels read 0. Returns the between-class measure
// w_d * w_b * (mean_d - mean_b)^2.
double splitAtThreshold(uint8_t** eroded, int w, int h, int thr, uint8_t** mask, uint8_t** inner,
                        int* coverage) {
    // The dark flag, 0 or 1, indexes both arrays, so one pass collects both classes.
    int64_t count[2] = {0, 0};  // bright, dark
    int64_t sum[2] = {0, 0};
    // *coverage is added to, not cleared here: the dark count lands on top of whatever the
    // caller's value held.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int v = eroded[y][x];
            const int dark = v < thr ? 1 : 0;
            const uint8_t m = dark != 0 ? 255 : 0;
            if (mask != nullptr) {
                mask[y][x] = m;
            }
            if (inner != nullptr) {
                inner[y][x] = m;
            }
            *coverage += dark;
            ++count[dark];
            sum[dark] += v;
        }
    }
    const double n = static_cast<double>(w) * h;
    // Testing the sum avoids dividing by an empty class. A class whose pixels are all 0 also gets
    // 0, the same value.
    const int64_t meanBright = sum[0] != 0 ? sum[0] / count[0] : 0;
    const int64_t meanDark = sum[1] != 0 ? sum[1] / count[1] : 0;
    const double d = static_cast<double>(meanDark - meanBright);
    // Example: 30% dark with mean 40 and 70% bright with mean 140 give d = 100 and 10000 x 0.3 x
    // 0.7 = 2100. That is at least kSeparation, so two classes.
    return d * d * (static_cast<double>(count[1]) / n) * (static_cast<double>(count[0]) / n);
}

int erodedThreshold(uint8_t** eroded, int w, int h) {
    int32_t histogram[256] = {};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ++histogram[eroded[y][x]];
        }
    }
    // Otsu's threshold over the eroded histogram. The split below counts pixels strictly under it
    // as dark.
    return otsu_threshold(histogram, w * h);
}

void fillMask(uint8_t** mask, int w, int h, uint8_t value) {
    if (mask != nullptr) {
        // The mask's rows are written as one w x h run from mask[0], so the rows must be
        // contiguous.
        std::memset(mask[0], value, static_cast<size_t>(w) * h);
    }
}

// Raises the coverage to the mean covered share of the rows after every
// valley between covered rows is filled up to the lower of its two sides,
// so that a finger split by a bright band still covers the band's rows.
int rowFilledCoverage(uint8_t** inner, int w, int h, int64_t* rowSums, int32_t* prefix,
                      int32_t* suffix, int32_t* filled) {
    for (int y = 0; y < h; ++y) {
        int64_t s = 0;
        for (int x = 0; x < w; ++x) {
            s += inner[y][x];
        }
        // inner holds 0 or 255, so this is the row's covered percentage. Example: w = 100 with 40
        // dark pixels gives 40 x 255 x 100 / 25500 = 40.
        rowSums[y] = s * 100 / (static_cast<int64_t>(w) * 255);
    }
    for (int y = 0; y < h; ++y) {
        const auto u = static_cast<int32_t>(rowSums[y]);
        // prefix[y] is the highest row share from the top down to row y; suffix is the same from
        // the bottom.
        prefix[y] = y == 0 ? u : std::max(prefix[y - 1], u);
    }
    for (int y = h - 1; y >= 0; --y) {
        const auto u = static_cast<int32_t>(rowSums[y]);
        suffix[y] = y == h - 1 ? u : std::max(suffix[y + 1], u);
    }
    int64_t total = 0;
    for (int y = 0; y < h; ++y) {
        const auto u = static_cast<int32_t>(rowSums[y]);
        // A row lower than some row above and some row below rises to the smaller of those two
        // maxima. Example: shares 80, 10, 70 become 80, 70, 70, mean 73.
        filled[y] = u < prefix[y] && u < suffix[y] ? std::min(prefix[y], suffix[y]) : u;
        total += filled[y];
    }
    return static_cast<int>(total / h);
}

}  // namespace

int IPPartialDetect(uint8_t** mask, uint8_t** raw, uint8_t** stretched, int range, int w, int h,
                    int* coverage, int* threshold_out) {
    // Checked before the start log line, which reads *coverage.
    if (coverage == nullptr) {
        return ID_ERR_NULL;
    }
    output_log(G3_LOG_INFO, kTag, kFile, __func__, __LINE__, "IPPartialDetect==>start %d", *coverage);
    if (raw == nullptr || stretched == nullptr || threshold_out == nullptr || w < 1 || h < 1) {
        return ID_ERR_NULL;
    }
    const idlib::RowImage eroded(w, h);
    const idlib::RowImage inner(w, h);
    const idlib::Block<int64_t> rowSums(static_cast<size_t>(h));
    const idlib::Block<int32_t> prefix(static_cast<size_t>(h));
    const idlib::Block<int32_t> suffix(static_cast<size_t>(h));
    const idlib::Block<int32_t> filled(static_cast<size_t>(h));
    int midrange = 0;
    // midrange decides the one-class case below; a negative spread means the image could not be
    // measured.
    const int spread = image_data_variant_mean(raw[0], w, h, &midrange);
    // Every setup failure is reported as ID_ERR_NULL, allocation failures included.
    if (!eroded || !inner || !rowSums || !prefix || !suffix || !filled || spread < 0) {
        return ID_ERR_NULL;
    }
    // Captures with a range above 199 are eroded as they are; narrower ones use the stretched
    // copy.
    uint8_t** source = range > 199 ? raw : stretched;
    if (IDMinimumImage(eroded.rows(), source, w, h, 12) != 0) {
        output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "IDMinimumImage fail\n");
        return ID_ERR_NULL;
    }
    // The threshold is reported even when the split later turns out to be one class.
    const int thr = erodedThreshold(eroded.rows(), w, h);
    *threshold_out = thr;
    const double measure = splitAtThreshold(eroded.rows(), w, h, thr, mask, inner.rows(), coverage);
    if (measure < kSeparation) {
        // One class only: bright means background, otherwise all finger.
        const bool background = midrange > 210;
        fillMask(mask, w, h, background ? 0 : 255);
        *coverage = background ? 0 : 100;
    } else {
        *coverage = static_cast<int>(static_cast<int64_t>(*coverage) * 100 / (static_cast<int64_t>(w) * h));
        // The dark count has become a percentage of w x h, e.g. 3000 of 10000 gives 30. Only
        // partial results 1..99 go through row filling, and max means it can only raise them.
        if (*coverage >= 1 && *coverage <= 99) {
            *coverage = std::max(*coverage, rowFilledCoverage(inner.rows(), w, h, rowSums.get(),
                                                              prefix.get(), suffix.get(), filled.get()));
        }
    }
    output_log(G3_LOG_INFO, kTag, kFile, __func__, __LINE__, "IPPartialDetect==>finish %d", *coverage);
    return ID_OK;
}

int IPCoveragePCTAPI(uint8_t** mask, uint8_t** raw, uint8_t** stretched, int w, int h, int range,
                     int partial_threshold, int* coverage, int* class_out) {
    output_log(G3_LOG_INFO, kTag, kFile, __func__, __LINE__, "IPPartialDetectAPI==>start");
    // A null class_out fails as ID_ERR_FAILED, not ID_ERR_NULL. Any IPPartialDetect error is
    // folded into ID_ERR_FAILED too.
    if (class_out == nullptr) {
        return ID_ERR_FAILED;
    }
    int threshold = 0;
    // The class is partial when the uncovered share exceeds partial_threshold. Example: coverage
    // 70 and threshold 20 give 30 > 20, partial; an uncovered share equal to the threshold is
    // full.
    if (IPPartialDetect(mask, raw, stretched, range, w, h, coverage, &threshold) != ID_OK) {
        return ID_ERR_FAILED;
    }
    *class_out = 100 - *coverage > partial_threshold ? ID_PARTIAL_PARTIAL : ID_PARTIAL_FULL;
    output_log(G3_LOG_INFO, kTag, kFile, __func__, __LINE__, "IPPartialDetectAPI==>finish");
    return ID_OK;
}

int IDCoveragePercentage(uint8_t* mask_out, int* coverage, int* class_out, IDDetectParam param) {
    if (param.image == nullptr || param.width < 1 || param.height < 1) {
        return ID_ERR_FAILED;
    }
    // The capture supplies the unstretched copy, the stretched copy and the range that
    // IPCoveragePCTAPI needs.
    const idlib::Capture capture(param.image, param.width, param.height, true);
    const idlib::RowImage mask(param.width, param.height);
    if (!capture.ready() || !mask) {
        return ID_ERR_NO_MEMORY;
    }
    const int rc = IPCoveragePCTAPI(mask.rows(), capture.copy(), capture.stretched(), param.width,
                                    param.height, capture.range(), param.partial_threshold, coverage,
                                    class_out);
    // The mask is copied out only on success, so mask_out keeps its old bytes on failure.
    if (rc == ID_OK && mask_out != nullptr) {
        std::memcpy(mask_out, mask.flat(), static_cast<size_t>(param.width) * param.height);
    }
    return rc;
}

int IDPartialDetection(uint8_t** mask, uint8_t** image, int w, int h, int* coverage) {
    if (image == nullptr || coverage == nullptr || w < 1 || h < 1) {
        return ID_ERR_NULL;
    }
    const int range = image_data_range_roi(image[0], w, h);
    const idlib::RowImage eroded(w, h);
    const idlib::RowImage stretched(w, h);
    if (!eroded || !stretched || range < 0) {
        return ID_ERR_NULL;
    }
    uint8_t** source = image;
    // The same range rule as IPPartialDetect: below 200 the stretched copy is eroded.
    if (range < 200) {
        IDMaxMinNorImage(stretched.flat(), image[0], w, h);
        source = stretched.rows();
    }
    // A smaller erosion setting than the 12 of IPPartialDetect.
    if (IDMinimumImage(eroded.rows(), source, w, h, 7) != 0) {
        output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "IDMinimumImage fail\n");
        return ID_ERR_FAILED;
    }
    const int thr = erodedThreshold(eroded.rows(), w, h);
    // Without an inner map there is no row filling. A one-class result always counts as full
    // finger, with no brightness check.
    if (splitAtThreshold(eroded.rows(), w, h, thr, mask, nullptr, coverage) < kSeparation) {
        fillMask(mask, w, h, 255);
        *coverage = 100;
    } else {
        *coverage = static_cast<int>(static_cast<int64_t>(*coverage) * 100 / (static_cast<int64_t>(w) * h));
    }
    return ID_OK;
}

// Wet-finger measures: a wet finger leaves dark, flat patches; on the
// 108 x 21 sensor the uneven spread of dark pixels over rows and columns
// tells it instead.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ImageDetectLib_measures.h"
#include "idlib_work.h"
#include "idsys_window.h"
#include "img_util.h"
#include "img_util_wet.h"
#include "plat_log_linux.h"

// The image-detection name of the algorithm's log table.
const int32_t (&IDLOG_2e16)[129] = LOG_2e16;

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kFile = "ImageDetectLib_wet.cpp";

// Grey level up to which a pixel of the 108 x 21 sensor counts as dark.
constexpr int kDarkLevel = 39;
// The largest side whose inner counts stay inside IDLOG_2e16.
constexpr int kMaxEntropySide = 130;

// Window means of src over (2r + 1) square windows clipped to the image,
// into dst (row images; they may not be the same). False when the running
// sums cannot be had.
template <typename Value>
bool windowMean(uint8_t** dst, int w, int h, int r, Value value) {
    return idsys::windowSums<int32_t, 1>(
        w, h, r,
        [&](int y, int32_t* row) {
            for (int x = 0; x < w; ++x) {
                row[x] = value(x, y);
            }
        },
        [dst](int y, int x, const int32_t* s, int32_t n) { dst[y][x] = static_cast<uint8_t>(s[0] / n); });
}

// Histogram of the counts from[1 .. n - 2] in `bins` bins; the number of
// distinct counts.
int countHistogram(const int32_t* counts, int n, int32_t* histogram, int bins) {
    std::fill(histogram, histogram + bins, 0);
    int distinct = 0;
    for (int k = 1; k <= n - 2; ++k) {
        if (histogram[counts[k]]++ == 0) {
            ++distinct;
        }
    }
    return distinct;
}

}  // namespace

int IDget_wet_percentage(const uint8_t* image, int w, int h, int* percent_out) {
    if (image == nullptr || percent_out == nullptr) {
        return ID_ERR_NULL;
    }
    *percent_out = 0;
    if (w < 3 || h < 3 || w > kMaxEntropySide || h > kMaxEntropySide) {
        return ID_ERR_NULL;
    }
    idlib::Block<int32_t> work(2 * (static_cast<size_t>(w) + h));
    if (!work) {
        return ID_ERR_NULL;
    }
    int32_t* rows = work.get();        // h dark counts, then
    int32_t* columns = rows + h;       // w dark counts, then
    int32_t* rowHist = columns + w;    // w bins, then
    int32_t* columnHist = rowHist + w; // h bins
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 1; x <= w - 2; ++x) {
            if (image[static_cast<size_t>(y) * w + x] <= kDarkLevel) {
                ++rows[y];
                ++columns[x];
            }
        }
    }
    const int kr = countHistogram(rows, h, rowHist, w);
    const int kc = countHistogram(columns, w, columnHist, h);
    const int e = get_entropy100(rowHist, kr, 1, w, h) + get_entropy100(columnHist, kc, 0, w, h);
    *percent_out = e >= 575 ? std::min((e - 575) / 5, 100) : 0;
    return ID_OK;
}

int count_dark_percentage_bias_core(uint8_t** mask, uint8_t** image, int w, int h, int radius,
                                    int dark_max, int flat_max, int bias, int* percent_out) {
    if (image == nullptr || percent_out == nullptr || w < 1 || h < 1 || radius < 0) {
        return ID_ERR_NULL;
    }
    const idlib::RowImage stretched(w, h);
    const idlib::RowImage mean(w, h);
    const idlib::RowImage deviation(w, h);
    if (!stretched || !mean || !deviation) {
        return ID_ERR_NULL;
    }
    uint8_t** s = stretched.rows();
    uint8_t** m = mean.rows();
    IDMaxMinNorImage(s[0], image[0], w, h);
    if (!windowMean(m, w, h, radius, [s](int x, int y) { return s[y][x]; }) ||
        !windowMean(deviation.rows(), w, h, radius, [s, m](int x, int y) { return std::abs(m[y][x] - s[y][x]); })) {
        return ID_ERR_NULL;
    }
    const int thr = std::min(dark_max, get_threshold_value_Otsu(m[0], w * h));
    int64_t n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (m[y][x] < thr && deviation.rows()[y][x] < flat_max) {
                ++n;
                if (mask != nullptr) {
                    mask[y][x] = 255;
                }
            }
        }
    }
    const int64_t percent = n * 100 / (static_cast<int64_t>(w) * h) + bias;
    *percent_out = static_cast<int>(std::min<int64_t>(percent, 100));
    return ID_OK;
}

int IDcount_dark_percentage_bias(uint8_t* mask, const uint8_t* image, int w, int h, int radius,
                                 int dark_max, int flat_max, int bias, int* percent_out) {
    if (image == nullptr || w < 1 || h < 1) {
        return ID_ERR_NULL;
    }
    const size_t n = static_cast<size_t>(w) * h;
    const idlib::RowImage copy(w, h);
    const idlib::RowImage maskCopy(mask != nullptr ? w : 0, mask != nullptr ? h : 0);
    if (!copy || (mask != nullptr && !maskCopy)) {
        return ID_ERR_NULL;
    }
    std::memcpy(copy.flat(), image, n);
    if (mask != nullptr) {
        std::memcpy(maskCopy.flat(), mask, n);
    }
    const int rc = count_dark_percentage_bias_core(maskCopy.rows(), copy.rows(), w, h, radius, dark_max,
                                                   flat_max, bias, percent_out);
    if (rc == ID_OK && mask != nullptr) {
        std::memcpy(mask, maskCopy.flat(), n);
    }
    return rc;
}

int IDapi_wet_finger_detect(const uint8_t* image, int w, int h, int* percent_out) {
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "995500==>");
    if (image == nullptr) {
        return ID_ERR_NULL;
    }
    const int rc = w == 108 && h == 21 ? IDget_wet_percentage(image, w, h, percent_out)
                                       : IDcount_dark_percentage_bias(nullptr, image, w, h, 3, 128, 10, 2, percent_out);
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "9955FF==>%d", percent_out != nullptr ? *percent_out : 0);
    return rc;
}

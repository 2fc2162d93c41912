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
#include "plat_log_linux.h"

const int32_t IDLOG_2e16[129] = {
    0, 0, 19728, 31269, 39457, 45808, 50997, 55384, 59185, 62537,
    65536, 68249, 70725, 73003, 75113, 77076, 78913, 80639, 82266, 83804,
    85264, 86653, 87977, 89242, 90454, 91615, 92732, 93806, 94841, 95840,
    96805, 97738, 98642, 99517, 100367, 101192, 101994, 102774, 103533, 104272,
    104993, 105695, 106381, 107051, 107705, 108345, 108970, 109583, 110182, 110769,
    111344, 111907, 112460, 113002, 113534, 114056, 114569, 115073, 115568, 116055,
    116533, 117003, 117466, 117922, 118370, 118811, 119246, 119674, 120095, 120511,
    120920, 121324, 121722, 122115, 122502, 122884, 123261, 123633, 124000, 124363,
    124721, 125074, 125424, 125769, 126110, 126446, 126779, 127108, 127434, 127755,
    128073, 128388, 128699, 129006, 129311, 129612, 129910, 130205, 130497, 130786,
    131072, 131355, 131636, 131913, 132188, 132461, 132730, 132998, 133262, 133525,
    133785, 134042, 134298, 134551, 134801, 135050, 135296, 135541, 135783, 136023,
    136261, 136497, 136732, 136964, 137194, 137423, 137650, 137875, 138098,
};

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kFile = "ImageDetectLib_wet.cpp";

// 65536 x log10(2), rounded: turns the table's logarithms into base 2.
constexpr int32_t kLog2Scale = 19728;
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

int16_t get_entropy100(const int32_t* histogram, int entries, int mode, int width, int height) {
    const int n = mode == 1 ? height - 2 : width - 2;
    const int bins = mode == 1 ? width : height;
    if (histogram == nullptr || n < 1 || n > 128) {
        return 0;
    }
    int32_t d = 0;
    int taken = 0;
    for (int b = 0; b < bins && taken < entries; ++b) {
        const int32_t c = histogram[b];
        if (c == 0) {
            continue;
        }
        if (c > n) {
            return 0;  // not a histogram of n counts
        }
        const int32_t logRatio = IDLOG_2e16[c] - IDLOG_2e16[n];
        d += (c * 65536 / n) * logRatio / kLog2Scale;
        ++taken;
    }
    const int32_t e = d < 0 ? (32768 - 100 * d) >> 16 : (32767 - 100 * d) >> 16;
    return static_cast<int16_t>(e);
}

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

// Exact area-averaging resampling and the learned image generators: wet to
// normal, heavy to light, and super-resolution of the 120 x 25 sensor.
#include <algorithm>
#include <cstring>

#include "ImageDetectLib_images.h"
#include "g3_dl_interface.h"
#include "idlib_work.h"
#include "img_util.h"
#include "ml_detect_front.h"
#include "ml_extract_front.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kFile = "ImageDetectLib_resample.cpp";

// Rows the border generator adds at the top and at the bottom.
constexpr int kEdgeRows = 3;
// The edge generator's work area in bytes; a wider capture gets more.
constexpr size_t kEdgeWorkBytes = 245760;

// Box-resamples `lines` lines of n values (value i of line l at
// src[l * lineStep + i * step]) to m values each, written the same way into
// dst with dstLineStep / dstStep. Every source value carries m units and
// every output value takes n units, left to right; an output is the sum of
// units taken times value.
void boxLines(const uint32_t* src, int lines, int lineStep, int step, int n, uint32_t* dst, int dstLineStep,
              int dstStep, int m) {
    for (int l = 0; l < lines; ++l) {
        const uint32_t* in = src + static_cast<size_t>(l) * lineStep;
        uint32_t* out = dst + static_cast<size_t>(l) * dstLineStep;
        int i = 0;
        int left = m;  // units of value i not yet taken
        for (int j = 0; j < m; ++j) {
            int need = n;
            uint32_t sum = 0;
            while (need > 0) {
                const int take = std::min(need, left);
                sum += static_cast<uint32_t>(take) * in[static_cast<size_t>(i) * step];
                need -= take;
                left -= take;
                if (left == 0) {
                    ++i;
                    left = m;
                }
            }
            out[static_cast<size_t>(j) * dstStep] = sum;
        }
    }
}

// out_w and out_h of the super-resolution: 1.4 times the width and the
// extended height, to the nearest pixel in 1/1024 steps.
int enlarged(int v) { return static_cast<int>((static_cast<int64_t>(v) * 7168 / 5 + 512) >> 10); }

}  // namespace

uint8_t* IPresample(const uint8_t* image, int w, int h, int new_w, int new_h) {
    if (image == nullptr || w < 1 || h < 1 || new_w < 1 || new_h < 1) {
        return nullptr;
    }
    // An output takes w units of each row and h units of each column: its
    // sum reaches 255 x w x h.
    const int64_t units = static_cast<int64_t>(w) * h;
    if (units * 255 > UINT32_MAX) {
        return nullptr;
    }
    idlib::Block<uint32_t> pixels(static_cast<size_t>(w) * h);
    idlib::Block<uint32_t> rows(static_cast<size_t>(new_w) * h);
    idlib::Block<uint32_t> sums(static_cast<size_t>(new_w) * new_h);
    idlib::Block<uint8_t> out(static_cast<size_t>(new_w) * new_h);
    if (!pixels || !rows || !sums || !out) {
        return nullptr;
    }
    for (int64_t k = 0; k < units; ++k) {
        pixels[static_cast<size_t>(k)] = image[k];
    }
    boxLines(pixels.get(), h, w, 1, w, rows.get(), new_w, 1, new_w);
    boxLines(rows.get(), new_w, 1, new_w, h, sums.get(), 1, new_w, new_h);
    const uint32_t total = static_cast<uint32_t>(units);
    for (size_t k = 0; k < static_cast<size_t>(new_w) * new_h; ++k) {
        out[k] = static_cast<uint8_t>((sums[k] + total / 2) / total);
    }
    return out.release();
}

int IDgenerate_WettoNormal(const uint8_t* input, uint8_t* output, int w, int h, const int32_t* weights) {
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "996100==>");
    if (input == nullptr || output == nullptr || weights == nullptr ||
        MLgenerate_WettoNormal(input, output, w, h, weights) != 0) {
        return ID_ERR_NULL;
    }
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "9961FF==>");
    return ID_OK;
}

int IDgenerate_HeavytoLight(const uint8_t* input, uint8_t* output, int w, int h, const int32_t* weights) {
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "997101==>%d %d", w, h);
    // The same generator as wet to normal; the weights make the difference.
    if (input == nullptr || output == nullptr || weights == nullptr ||
        MLgenerate_WettoNormal(input, output, w, h, weights) != 0) {
        return ID_ERR_NULL;
    }
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "9971ff==>");
    return ID_OK;
}

int IDgenerate_SuperResolution(const uint8_t* input, uint8_t* output, int w, int h, int out_w, int out_h,
                               const int32_t* weights) {
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "996701==>");
    if (out_w != enlarged(w) || out_h != enlarged(h + 2 * kEdgeRows)) {
        return ID_ERR_SIZE;
    }
    if (input == nullptr || output == nullptr || weights == nullptr || w < 1 || h < 1) {
        return ID_ERR_NULL;
    }
    int ew = w;
    int eh = h;
    const idlib::RowImage extended(w, h + 2 * kEdgeRows);
    const size_t workBytes = std::max(kEdgeWorkBytes, ml_generate_edge_work_bytes(ml_edge_generator::edge_7to3, w, h,
                                                                                 kEdgeRows, 0));
    idlib::Block<int32_t> work(workBytes / sizeof(int32_t));
    if (!extended || !work ||
        MLgenerate_edge_7to3(input, extended.flat(), &ew, &eh, kEdgeRows, 0,
                             IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3, work.get()) != 0) {
        return ID_ERR_NULL;
    }
    uint8_t** resampled = resample_image(extended.flat(), ew, eh, out_w, out_h);
    if (resampled == nullptr) {
        return ID_ERR_NULL;
    }
    const int rc = MLgenerate_SuperResolution(resampled[0], output, out_w, out_h, weights);
    G3FreeImage(resampled);
    if (rc != 0) {
        return ID_ERR_NULL;
    }
    output_log(G3_LOG_TRACE, kTag, kFile, __func__, __LINE__, "9967FF==>");
    return ID_OK;
}

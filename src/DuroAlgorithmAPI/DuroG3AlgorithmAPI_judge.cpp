// Judgement of captured frames before they are used: how wet the finger is,
// how many blocks of the frame carry usable ridges, which frame of a burst is
// best, and the end of a stacked capture when the finger leaves. A capture
// loop calls them between taking a frame and enrolling or verifying it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_owners.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "g3_dl_interface.h"
#include "g3_enroll.h"
#include "g3_extract.h"
#include "img_util.h"
#include "img_util_wet.h"
#include "ml_extract_front.h"
#include "qm_lib.h"

namespace {

using g3api_owners::BufferPtr;
using g3api_owners::ImagePtr;

constexpr uint32_t kWetEntropySensor = 23;
constexpr int kDarkBias = 2;
// The block-quality frame: extended, then resampled by 1860/1024.
constexpr int64_t kQualityScale = 1860;
constexpr size_t kEdgeWorkBytes = 245760;
// Newer sensors: the central 108 x 21 window, or for sensor type 35 the frame
// resampled by 5/7.
constexpr uint32_t kResampledQualitySensor = 35;
constexpr int kQualityCropWidth = 108;
constexpr int kQualityCropHeight = 21;

// (5120 x n / 7 + 512) / 1024: n pixels at 5/7 scale, rounded.
int fiveSevenths(int n) {
    return static_cast<int>((static_cast<int64_t>(n) * 5120 / 7 + 512) / 1024);
}

// The frame extended by the option's border (tens: columns, units: rows per
// side) into a new image; the new size goes to w, h. Null when memory is
// short or the generator cannot extend a frame of this size by this much.
ImagePtr extendedFrame(const uint8_t* frame, int* w, int* h, int extension) {
    const int columns = extension / 10;
    const int rows = extension % 10;
    const bool sevenToThree = columns == 3 || rows == 3;
    const ml_edge_generator generator =
        sevenToThree ? ml_edge_generator::edge_7to3 : ml_edge_generator::edge_5to1;
    const size_t workBytes =
        std::max(kEdgeWorkBytes, ml_generate_edge_work_bytes(generator, *w, *h, rows, columns));
    ImagePtr enlarged(G3CAllocByteImage(*w + 2 * columns, *h + 2 * rows));
    BufferPtr work(static_cast<uint8_t*>(KSAlloc(workBytes)));
    if (enlarged == nullptr || work == nullptr) {
        return nullptr;
    }
    const int rc = sevenToThree
                       ? MLgenerate_edge_7to3(frame, enlarged.get()[0], w, h, rows, columns,
                                              VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3, work.get())
                       : MLgenerate_edge(frame, enlarged.get()[0], w, h, rows, columns,
                                         VGG_WEIGHT_RU528_PREDICT_BOUNDARY, work.get());
    return rc == 0 ? std::move(enlarged) : nullptr;
}

}  // namespace

int g3api_wet_finger_detect(const uint8_t* img, int w, int h, int p1, int p2, int p3, int* wet) {
    G3API_LOG(G3_LOG_TRACE, "995501==>%d %d %d", p1, p2, p3);
    if (img == nullptr || wet == nullptr) {
        return G3API_ERR_INTERNAL;
    }
    *wet = 0;
    ImagePtr copy(g3_row_image_copy(img, w, h));
    if (copy == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "995502==>Fail");
        return G3API_ERR_NO_MEMORY;
    }
    const int rc = g_g3_sensor_type == kWetEntropySensor
                       ? get_wet_percentage(copy.get(), w, h, wet)
                       : count_dark_percentage_bias(nullptr, copy.get(), w, h, p1, p2, p3, kDarkBias, wet);
    if (rc != G3_OK) {
        G3API_LOG(G3_LOG_ERROR, "995503==>%d", rc);
        return G3API_ERR_NO_MEMORY;
    }
    G3API_LOG(G3_LOG_TRACE, "9955FF==>%d", *wet);
    return G3API_OK;
}

int g3api_get_img_percentage_qty(const uint8_t* img, int w, int h, int* usable, int* score) {
    G3API_LOG(G3_LOG_TRACE, "995301==>%d %d", w, h);
    if (img == nullptr || usable == nullptr || score == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    int width = w;
    int height = h;
    const uint8_t* source = img;
    ImagePtr extended;
    const int extension = g_g3_option->boundary_extension;
    if (extension >= 1) {
        // The generator sizes its work area from the sides: check them first.
        if (w < 1 || h < 1 || w > G3_MAX_IMAGE_SIDE || h > G3_MAX_IMAGE_SIDE ||
            !g3_boundary_extension_fits(extension, w, h)) {
            G3API_LOG(G3_LOG_ERROR, "995302==>Fail %d", extension);
            return G3API_ERR_WORK_COPY;
        }
        extended = extendedFrame(img, &width, &height, extension);
        if (extended == nullptr) {
            G3API_LOG(G3_LOG_ERROR, "995302==>Fail %d", extension);
            return G3API_ERR_WORK_COPY;
        }
        source = extended.get()[0];
    }
    const int64_t w2 = (kQualityScale * width + 512) / 1024;
    const int64_t h2 = (kQualityScale * height + 512) / 1024;
    ImagePtr resampled(w2 <= G3_MAX_IMAGE_SIDE && h2 <= G3_MAX_IMAGE_SIDE
                           ? resample_image(source, width, height, static_cast<int>(w2),
                                            static_cast<int>(h2))
                           : nullptr);
    if (resampled == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "995303==>Fail");
        return G3API_ERR_WORK_COPY;
    }
    const int rw = static_cast<int>(w2);
    const int rh = static_cast<int>(h2);
    block_quality_map map{};
    *score = MLfinger_detect_three_type_16(resampled.get()[0], rw, rh, rw / 16 + 1, rh / 16 + 1,
                                           VGG_WEIGHT_BLOCK_QTY_RU528, &map);
    *usable = map.usable;
    G3API_LOG(G3_LOG_TRACE, "9953FF==>%d %d %d %d", rw, rh, *usable, *score);
    return G3API_OK;
}

int g3api_get_img_qty(const uint8_t* img, int w, int h, int* usable, int* score) {
    G3API_LOG(G3_LOG_TRACE, "995901==>%d %d", w, h);
    if (img == nullptr || usable == nullptr || score == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    ImagePtr frame;
    int c = kQualityCropWidth;
    int d = kQualityCropHeight;
    if (g_g3_sensor_type == kResampledQualitySensor) {
        c = w > 0 ? fiveSevenths(w) : 0;
        d = h > 0 ? fiveSevenths(h) : 0;
        frame.reset(c > 0 && d > 0 ? resample_image(img, w, h, c, d) : nullptr);
    } else {
        // The window must lie inside the frame: a smaller frame has no
        // 108 x 21 pixels to rate.
        if (w < kQualityCropWidth || h < kQualityCropHeight) {
            G3API_LOG(G3_LOG_ERROR, "995902==>%d %d", w, h);
            return G3API_ERR_LENGTH;
        }
        frame.reset(g3_row_image_copy(img, w, h));
        if (frame != nullptr) {
            crop_central_image8_g3(frame.get()[0], w, h, c, d);
        }
    }
    if (frame == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "995903==>Fail");
        return G3API_ERR_WORK_COPY;
    }
    block_quality_map map{};
    *score = MLfinger_detect_three_type_616_16(frame.get()[0], c, d, c / 16 + 1, d / 16 + 1,
                                               VGG_WEIGHT_BLOCK_QTY_RU528_DU616, &map);
    *usable = map.usable;
    G3API_LOG(G3_LOG_TRACE, "9959FF==>%d %d", *usable, *score);
    return G3API_OK;
}

int g3api_algo_get_good_img(const uint8_t* frames, int w, int total_h, int fw, int fh, int p1,
                            int p2, int* best) {
    G3API_LOG(G3_LOG_TRACE, "994901==>%d %d %d %d %d %d", w, total_h, fw, fh, p1, p2);
    // Frames lie one after another in a buffer w bytes wide: a frame wider
    // than that, or of no size, cannot be taken from it.
    if (frames == nullptr || best == nullptr || fh < 1 || fw < 1 || fw > w || total_h < fh) {
        return G3API_ERR_INTERNAL;
    }
    const int n = total_h / fh;
    const size_t frame = static_cast<size_t>(fw) * static_cast<size_t>(fh);
    BufferPtr work(static_cast<uint8_t*>(KSAlloc(frame)));
    auto features = std::unique_ptr<qm_features>(new (std::nothrow) qm_features());
    if (work == nullptr || features == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "994902==>Fail");
        return G3API_ERR_WORK_COPY;
    }
    qm_option option = qm_default_option();
    option.want_coverage = 1;
    option.want_hog = 1;
    int chosen = -1;
    int bestCoverage = 0;
    int bestQuality = 0;
    for (int i = 0; i < n; ++i) {
        std::memcpy(work.get(), frames + frame * static_cast<size_t>(i), frame);
        *features = qm_features{};
        qm_extract(work.get(), fw, fh, features.get(), &option);
        G3API_LOG(G3_LOG_TRACE, "994903==>%d %d %d", i, features->coverage, features->hog_quality);
        // Later frames win ties.
        if (features->coverage >= bestCoverage && features->hog_quality >= bestQuality) {
            chosen = i;
            bestCoverage = features->coverage;
            bestQuality = features->hog_quality;
        }
    }
    *best = chosen;
    G3API_LOG(G3_LOG_TRACE, "9949FF==>%d", chosen);
    return G3API_OK;
}

void g3api_finger_off() {
    G3API_LOG(G3_LOG_TRACE, "996001==>");
    clear_stack_img_info();
    G3API_LOG(G3_LOG_TRACE, "9960FF==>");
}

// Auxiliary image operations outside the enrolment and verification flow:
// wet-finger and coverage measures, matching two images directly, learning a
// series of images into a template, and choosing the frames of a captured
// series worth trying. Every operation works on copies; the caller's images
// are never changed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_owners.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "g3_dl_interface.h"
#include "g3_enroll.h"
#include "g3_extract.h"
#include "g3_learning.h"
#include "g3_match.h"
#include "idsys_coverage.h"
#include "ImageDetectLib.h"
#include "img_util.h"
#include "img_util_wet.h"
#include "qm_lib.h"

namespace {

using g3api_owners::BufferPtr;
using g3api_owners::EnrollPtr;
using g3api_owners::ImagePtr;
using g3api_owners::ListPtr;
using g3api_owners::PredictorHold;
using g3api_owners::SetPtr;

// Lets std::unique_ptr release the option from qm_alloc_option through qm_free_option on every
// return of g3api_find_try_index.
struct QmOptionFree {
    void operator()(qm_option* o) const { qm_free_option(o); }
};

// A copy of a flat image in the row form, or null (no memory, a null image or
// a side outside 1..65535).
ImagePtr copyImage(const uint8_t* image, int width, int height) {
    return ImagePtr(g3_row_image_copy(image, width, height));
}

// Extracts the copy's features; the copy is consumed (extraction may release
// it itself). True with *out set on success.
bool extractCopy(ImagePtr copy, int width, int height, SetPtr* out) {
    g3_features* f = nullptr;
    // Ownership is released before the call because the extractor frees the input itself when
    // free_input_image is nonzero; otherwise it is freed here. g_g3_option must be non-null, which
    // each caller checks first.
    uint8_t** image = copy.release();
    const int rc = g3_extract(image, width, height, &f, g_g3_option);
    if (g_g3_option->free_input_image == 0) {
        G3FreeImage(image);
    }
    // The set is handed to out even on failure, so a partial set is still freed by the caller's
    // SetPtr.
    out->reset(f);
    return rc == G3_OK && f != nullptr;
}

// Coverage measures of g3api_algo_check_vdm_coverage.
constexpr unsigned kMethodOtsuBlocks = 1;
constexpr unsigned kMethodSmoothedDeviation = 2;
constexpr unsigned kMethodGreyEdges = 3;
constexpr unsigned kMethodOrientation = 4;
constexpr unsigned kMethodStripedEdges = 5;
constexpr unsigned kMethodGreyEdgesStrict = 6;
constexpr unsigned kMethodInvertedEdges = 7;
constexpr unsigned kMethodFingerBlocks = 8;
constexpr unsigned kMethodLearned = 9;
constexpr int kNoMeasure = -1;

// Choosing frames of a series.
constexpr unsigned long kTryIndexMaxImages = 35;
constexpr int kTryIndexMinScore = 80;  // quick-match score of two steady frames
constexpr int kTryIndexChosen = 101;
constexpr int kTryIndexTooMany = 104;
constexpr int kFullCoverage = 128;

// Coverage less the border length of the covered area per unit of coverage:
// a ragged outline (dirt, a wet smear) lowers it. Methods 6 and 7 count the
// border twice.
int edgeCoverage(uint8_t** copy, uint8_t** map, int width, int height, bool strict) {
    // The copy is filtered in place and map receives the covered area. Worked example: border
    // length 300 and coverage p = 100 give e = 300, above 200, so e = 300 >> 4 = 18 and the result
    // is 82, or 64 when strict; e from 150 to 200 costs nothing, and below 150 (e - 150) / 16 is
    // zero or negative, so a short border adds a little. With p at 0 or below, e is not divided.
    medium_filter(copy[0], width, height);
    int p = 0;
    const int rc = count_percentage_bsd_opt2(copy, width, height, map, 0, 128, 1, &p);
    if (rc != 0) {
        G3API_LOG(G3_LOG_ERROR, "992904==>%d, %d", rc, p);
    }
    const int64_t length = IDcheck_edge_length(map[0], width, height);
    int64_t e = length * 100;
    if (p > 0) {
        e /= p;
    }
    if (e > 200) {
        e >>= 4;
    } else if (e > 149) {
        e = 0;
    } else {
        e = (e - 150) / 16;
    }
    const int64_t m = p - (strict ? 2 * e : e);
    // Clamped so a large penalty cannot go below 0 and a bonus cannot pass 128, the full-coverage
    // value.
    return static_cast<int>(std::clamp<int64_t>(m, 0, kFullCoverage));
}

// Method 1: share of zero (covered) map bytes beyond the first 1000, in 1/256.
int otsuBlockCoverage(uint8_t** copy, uint8_t** map, int width, int height) {
    const int gap = auto_gap_by_otsu(copy[0], width, height, 150, 80);
    // The gap is only traced; the measure comes from the zero bytes the count call leaves in map.
    G3API_LOG(G3_LOG_TRACE, "992902==>%d", gap);
    medium_filter(copy[0], width, height);
    int m = kNoMeasure;
    count_percentage_bsd_opt(copy, width, height, map, 0, 90, &m);
    const int64_t pixels = static_cast<int64_t>(width) * height;
    const int64_t zeros = std::count(map[0], map[0] + pixels, uint8_t{0});
    // Worked example: a 128 x 128 image has 16384 pixels; 9000 zero bytes give e = 8000 >> 4 =
    // 500, f = 15384 / 16 = 961 and a result of 500 x 256 / 961 = 133. Images under 1016 pixels
    // make f below 1 and return -1.
    const int64_t e = zeros < 1000 ? 0 : (zeros - 1000) >> 4;
    const int64_t f = (pixels - 1000) / 16;
    return f < 1 ? kNoMeasure : static_cast<int>(e * 256 / f);
}

int orientationQuality(uint8_t* copy, int width, int height) {
    qm_option option = qm_default_option();
    option.want_hog = 1;
    option.want_coverage = 0;
    option.preprocess = 2;  // none
    auto features = std::make_unique<qm_features>();
    const int count = qm_extract(copy, width, height, features.get(), &option);
    // A positive count returns hog_quality; zero or a negative extraction result is passed back as
    // it is.
    return count > 0 ? features->hog_quality : count;
}

}  // namespace

void reverse_color(uint8_t* image, int width, int height) {
    // Null or a side below 1 leaves the image unchanged; otherwise each byte is complemented, 10
    // becoming 245, so method 7 measures edges on an inverted image.
    if (image == nullptr || width < 1 || height < 1) {
        return;
    }
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) {
        image[i] = static_cast<uint8_t>(~image[i]);
    }
}

int g3api_algo_wet_finger_detector(const uint8_t* image, int width, int height,
                                   unsigned long parameter) {
    // The measure is the result; the parameter is never used as an address.
    (void)parameter;
    G3API_LOG(G3_LOG_TRACE, "992601==>");
    if (image == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    ImagePtr copy = copyImage(image, width, height);
    if (copy == nullptr) {
        // Only a side below 1 is reported as a length error; any other null copy returns -1000.
        return width < 1 || height < 1 ? G3API_ERR_LENGTH : G3API_ERR_NO_MEMORY;
    }
    int wet = 0;
    // The measure and the detector's error codes share the one return value: the wet value on
    // G3_OK, the detector's code otherwise.
    int result = wet_finger_detector(copy.get(), width, height, &wet);
    if (result == G3_OK) {
        result = wet;
    }
    G3API_LOG(G3_LOG_TRACE, "9926FF==>%d", result);
    return result;
}

int g3api_algo_count_percentage_bsd(const uint8_t* image, int width, int height, int* percentage) {
    G3API_LOG(G3_LOG_TRACE, "992701==>");
    if (image == nullptr || percentage == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    ImagePtr copy = copyImage(image, width, height);
    if (copy == nullptr) {
        return width < 1 || height < 1 ? G3API_ERR_LENGTH : G3API_ERR_NO_MEMORY;
    }
    // No map is asked for; the detector's code is returned and the coverage goes to *percentage.
    const int result = count_percentage_bsd(copy.get(), width, height, nullptr, percentage);
    G3API_LOG(G3_LOG_TRACE, "9927FF==>%d", result);
    return result;
}

int g3api_algo_check_vdm_coverage(const uint8_t* image, int width, int height, uint8_t* map,
                                  unsigned method) {
    // A null image, a failed copy or allocation and an unknown method all return -1, the same
    // value as a measure that could not be taken.
    if (image == nullptr) {
        return kNoMeasure;
    }
    ImagePtr copy = copyImage(image, width, height);
    // work is allocated only once the copy exists, and serves as the map the measures write.
    ImagePtr work(copy != nullptr ? G3CAllocByteImage(width, height) : nullptr);
    if (copy == nullptr || work == nullptr) {
        return kNoMeasure;
    }
    G3API_LOG(G3_LOG_TRACE, "992901==>");
    uint8_t** c = copy.get();
    uint8_t** w = work.get();
    int m = kNoMeasure;
    // Every measure runs on the copy, and several change it in place (filtering, greying,
    // inverting) before measuring.
    switch (method) {
    case kMethodOtsuBlocks:
        m = otsuBlockCoverage(c, w, width, height);
        break;
    case kMethodSmoothedDeviation: {
        const int rc = check_vdm_sbsd(c[0], width, height, nullptr, &m);
        if (rc != 0) {
            G3API_LOG(G3_LOG_ERROR, "992903==>%d, %d", rc, m);
        }
        break;
    }
    case kMethodGreyEdges:
    case kMethodGreyEdgesStrict:
        IDvdm_to_gray(c[0], width, height);
        m = edgeCoverage(c, w, width, height, method == kMethodGreyEdgesStrict);
        break;
    case kMethodOrientation:
        m = orientationQuality(c[0], width, height);
        break;
    case kMethodStripedEdges:
        IPremove_vertical_line_byte(c[0], width, height);
        IDvdm_to_gray(c[0], width, height);
        m = edgeCoverage(c, w, width, height, false);
        break;
    case kMethodInvertedEdges:
        reverse_color(c[0], width, height);
        m = edgeCoverage(c, w, width, height, true);
        break;
    case kMethodFingerBlocks:
        m = IP613_check_vdm_coverage(c[0], width, height, 10, 10);
        break;
    case kMethodLearned:
        IPml_vdm_RU528(c[0], width, height, WGT_VDM_528, &m);
        break;
    default:
        break;
    }
    // Only these five methods write work; for the others map is left as the caller gave it. map
    // must hold width x height bytes.
    const bool mapped = method == kMethodOtsuBlocks || method == kMethodGreyEdges ||
                        method == kMethodStripedEdges || method == kMethodGreyEdgesStrict ||
                        method == kMethodInvertedEdges;
    if (mapped && map != nullptr) {
        std::memcpy(map, w[0], static_cast<size_t>(width) * static_cast<size_t>(height));
    }
    G3API_LOG(G3_LOG_TRACE, "9929FF==>%d", m);
    return m;
}

// Errors name which input failed: G3API_BAD_IMAGE for the first, G3API_SECOND_IMAGE_FAILED for the
// second; each stage (null, copy, extraction) checks the first image before the second.
int g3api_algo_match_two_image(const uint8_t* image1, int width1, int height1,
                               const uint8_t* image2, int width2, int height2, int* score, int* dx,
                               int* dy, int* rotation) {
    if (image1 == nullptr) {
        return G3API_BAD_IMAGE;
    }
    if (image2 == nullptr) {
        return G3API_SECOND_IMAGE_FAILED;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    ImagePtr copy1 = copyImage(image1, width1, height1);
    ImagePtr copy2 = copyImage(image2, width2, height2);
    if (copy1 == nullptr || copy2 == nullptr) {
        // Sizes are checked only after a copy has failed, to tell a bad side from a lack of
        // memory.
        if (width1 < 1 || height1 < 1 || width1 > G3_MAX_IMAGE_SIDE || height1 > G3_MAX_IMAGE_SIDE) {
            return G3API_BAD_IMAGE;
        }
        if (width2 < 1 || height2 < 1 || width2 > G3_MAX_IMAGE_SIDE || height2 > G3_MAX_IMAGE_SIDE) {
            return G3API_SECOND_IMAGE_FAILED;
        }
        return G3API_ERR_NO_MEMORY;
    }
    SetPtr first;
    SetPtr second;
    if (!extractCopy(std::move(copy1), width1, height1, &first)) {
        return G3API_BAD_IMAGE;
    }
    if (!extractCopy(std::move(copy2), width2, height2, &second)) {
        return G3API_SECOND_IMAGE_FAILED;
    }
    g3_match_detail detail{};
    int s = 0;
    const int rc = g3_match(first.get(), second.get(), g_g3_option, &detail, &s);
    // Any matcher failure becomes G3API_ENROLL_NOT_SERVED; the detail is freed on both paths, and
    // the out pointers are written only on success.
    if (rc != G3_OK) {
        g3_free_match_detail(&detail);
        return G3API_ENROLL_NOT_SERVED;
    }
    if (score != nullptr) {
        *score = s;
    }
    if (dx != nullptr) {
        *dx = detail.offset_x;
    }
    if (dy != nullptr) {
        *dy = detail.offset_y;
    }
    if (rotation != nullptr) {
        *rotation = detail.rotation;
    }
    g3_free_match_detail(&detail);
    return G3API_OK;
}

// Unpacks the template, extracts each of count frames laid end to end (width x height bytes
// apiece), quick-matches it and lets the template learn from every frame scoring at least
// match_threshold, then repacks over templateData. *length is the template's size on entry and the
// repacked size on success; on any error the caller's buffer and *length stay unchanged.
int g3api_try_match_learning(const uint8_t* images, int width, int height, int count,
                             uint8_t* templateData, int* length) {
    G3API_LOG(G3_LOG_TRACE, "993101==>");
    if (images == nullptr || templateData == nullptr || length == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_option == nullptr) {
        return G3API_ERR_STATE;
    }
    PredictorHold hold(1);
    const g3_option* opt = g_g3_option;
    g3_enroll_feature* unpacked = nullptr;
    uint8_t counter = 0;
    int rc = g3_unpack_enroll_template(&unpacked, templateData, *length, &counter);
    EnrollPtr enroll(unpacked);
    if (rc != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "993102==>Fail %d", rc);
        return rc;
    }
    const bool sized = width >= 1 && height >= 1 && width <= G3_MAX_IMAGE_SIDE &&
                       height <= G3_MAX_IMAGE_SIDE;
    // An unusable size gives frame 0 and skips the loop, so the template is repacked without
    // learning: width 0, for example, returns the repacked template, not an error.
    const size_t frame = sized ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
    ImagePtr work(sized ? G3AllocByteImage(width, height) : nullptr);
    if (sized && work == nullptr) {
        return G3API_ERR_NO_MEMORY;
    }
    // Frames of an unusable size cannot be extracted: each is skipped.
    for (int i = 0; sized && i < count; ++i) {
        // extractCopy takes ownership of work, so from the second frame on a fresh buffer is
        // allocated each time.
        if (work == nullptr) {
            // Extraction released the last one.
            work.reset(G3AllocByteImage(width, height));
            if (work == nullptr) {
                return G3API_ERR_NO_MEMORY;
            }
        }
        std::memcpy(work.get()[0], images + frame * static_cast<size_t>(i), frame);
        SetPtr features;
        // A frame that fails extraction is skipped without ending the series.
        if (!extractCopy(std::move(work), width, height, &features)) {
            continue;
        }
        ListPtr list(g3_alloc_match_detail_list(enroll->count));
        if (list == nullptr) {
            return G3API_ERR_NO_MEMORY;
        }
        int score = 0;
        rc = g3_match_enroll_quick(enroll.get(), features.get(), list.get(), opt, &score);
        // A match error returns before the pack, so whatever was learned from earlier frames is
        // dropped with enroll.
        if (rc != G3_OK) {
            return rc;
        }
        G3API_LOG(G3_LOG_TRACE, "993103==>%d", score);
        if (score >= opt->match_threshold) {
            // Nothing learned leaves the template as it was.
            g3_learning(enroll.get(), list.get(), opt);
        }
    }
    uint8_t* packed = nullptr;
    int packedLength = 0;
    rc = g3_pack_enroll_template(enroll.get(), &packed, &packedLength, &counter);
    BufferPtr holdPacked(packed);
    if (rc != G3API_OK) {
        G3API_LOG(G3_LOG_ERROR, "993104==>Fail %d", rc);
    } else {
        G3API_LOG(G3_LOG_TRACE, "993105==>%d", packedLength);
        std::memcpy(templateData, packed, static_cast<size_t>(packedLength));
        *length = packedLength;
    }
    G3API_LOG(G3_LOG_TRACE, "9931FF==>%d", rc);
    return rc;
}

// Flags, in flags (count bytes), the frames of a series worth trying: 101 when done, 104 for more
// than 35 frames. A series of one flags its frame, an empty one returns 101 without touching
// flags, and the size is checked only for two or more.
int g3api_find_try_index(const uint8_t* images, int width, int height, unsigned long count,
                         uint8_t* flags) {
    if (images == nullptr || flags == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (count > kTryIndexMaxImages) {
        G3API_LOG(G3_LOG_ERROR, "993200==>%d", static_cast<int>(std::min<unsigned long>(count, 0x7fffffff)));
        return kTryIndexTooMany;
    }
    if (count == 1) {
        flags[0] = 1;
        return kTryIndexChosen;
    }
    if (count == 0) {
        return kTryIndexChosen;
    }
    if (width < 1 || height < 1 || width > G3_MAX_IMAGE_SIDE || height > G3_MAX_IMAGE_SIDE) {
        return G3API_ERR_LENGTH;
    }
    std::unique_ptr<qm_option, QmOptionFree> option(qm_alloc_option());
    if (option == nullptr) {
        return G3API_ERR_NO_MEMORY;
    }
    option->want_coverage = 1;
    option->preprocess = 1;
    const size_t frame = static_cast<size_t>(width) * static_cast<size_t>(height);
    BufferPtr work(static_cast<uint8_t*>(KSAlloc(frame)));
    // One quality feature set per frame; each frame is copied to work first so the caller's frames
    // stay unchanged.
    BufferPtr sets(static_cast<uint8_t*>(KSCAlloc(count, sizeof(qm_features))));
    if (work == nullptr || sets == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "99320E0==>%d %d", width, height);
        return G3API_ERR_NO_MEMORY;
    }
    G3API_LOG(G3_LOG_TRACE, "993201==>%d", static_cast<int>(count));
    auto* q = reinterpret_cast<qm_features*>(sets.get());
    const int n = static_cast<int>(count);
    for (int i = 0; i < n; ++i) {
        std::memcpy(work.get(), images + frame * static_cast<size_t>(i), frame);
        qm_extract(work.get(), width, height, &q[i], option.get());
        flags[i] = 0;
    }
    // Runs of steady frames: the best-covered frame of each run is flagged.
    int best = -1;
    int bestCoverage = -1;
    int sumX = 0;
    int sumY = 0;
    // endRun is always given true; it resets the run's best coverage and drift sums.
    auto endRun = [&](bool flag) {
        if (flag && best >= 0) {
            flags[best] = 1;
        }
        G3API_LOG(G3_LOG_TRACE, "993203==>%d", -1);
        best = -1;
        bestCoverage = -1;
        sumX = 0;
        sumY = 0;
    };
    auto matchNext = [&](int i, qm_match_detail* detail) {
        const int score = qm_match(&q[i], &q[i + 1], detail, option.get());
        G3API_LOG(G3_LOG_TRACE, "993202==>%d", score);
        return score;
    };
    auto detail = std::make_unique<qm_match_detail>();
    for (int i = 0; i <= n - 2; ++i) {
        const int c = q[i].coverage;
        if (bestCoverage < c) {
            const int score = matchNext(i, detail.get());
            // best moves to i even when its pair scores under 80, so that frame is the one flagged
            // as the run ends; bestCoverage rises only when the pair passes.
            best = i;
            if (score < kTryIndexMinScore) {
                endRun(true);
                continue;
            }
            bestCoverage = c;
        } else if (matchNext(i, detail.get()) < kTryIndexMinScore) {
            endRun(true);
            continue;
        }
        const int dx = detail->dx;
        const int dy = detail->dy;
        if ((std::abs(dx) > 5 && std::abs(dy) > 5) || std::abs(dx) > 9 || std::abs(dy) > 9 ||
            i == n - 2) {
            endRun(true);
            continue;
        }
        sumX += dx;
        if (std::abs(sumX) > 9) {
            endRun(true);
            continue;
        }
        sumY += dy;
        if (std::abs(sumY) > 9) {
            endRun(true);
        }
    }
    G3API_LOG(G3_LOG_TRACE, "9932FF==>");
    return kTryIndexChosen;
}

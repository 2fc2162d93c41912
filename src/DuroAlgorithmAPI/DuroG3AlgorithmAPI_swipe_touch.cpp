// Swipe-touch enrolment: the frames of each swipe are tracked with the quick
// matcher, near-duplicates skipped, and at finger off the swipe's frames
// become one more piece of the enrol feature. Progress grows with the length
// of each swipe and shrinks when a swipe covers what is already enrolled.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_enroll.h"
#include "DuroG3AlgorithmAPI_owners.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "g3_enroll.h"
#include "g3_learning.h"
#include "g3_match.h"
#include "g3_swipe_chain.h"
#include "img_util.h"
#include "qm_lib.h"

namespace {

// Settings (g3_swipe_phase_param).
enum : int { kScoreLimit, kOffsetTolerance, kMaxFrames, kLengthNorm, kShortSwipeFrames };
// Values (g3_swipe_phase_state).
enum : int { kDx, kDy, kSumX, kSumY, kScore, kProgress, kNextProgress, kFrames, kTotalFrames, kOverlap };

// Enrols by swipe-touch. Each frame is scaled by 1434/1024, normalised and reduced to quick-match
// features. The first frame of a swipe is always kept. Later frames are kept unless they match the
// last kept frame with a high score and a small offset. Kept frames are copied into env->images,
// and their offsets add up in the values array. At finger off, the kept frames are turned into
// full features and merged into env->result. Progress grows by a gain based on swipe length, cut
// by overlap with what is already enrolled, and the per-swipe state is then cleared.
constexpr int kFrameKept = 3001;
constexpr int kFrameNotKept = 3002;
constexpr int kSwipeDone = 3003;
constexpr int kSwipeOverlapped = 3004;
constexpr int kSwipeShort = 3005;
constexpr int kScaleNumerator = 1434;  // frames are scaled by 1434 / 1024 before tracking
constexpr int kMinFeatures = 11;
constexpr int kOverlapLimit = 19;
constexpr int kFirstSwipeGain = 4;
constexpr int kFullGain = 34;

using g3api_owners::EnrollPtr;
using g3api_owners::PredictorHold;
using g3api_owners::SetPtr;

int32_t* values(g3_enroll_context* ctx) { return ctx->swipe_phase_state->values; }
const int32_t* params(g3_enroll_context* ctx) { return ctx->swipe_phase_param->values; }

qm_features*& storedTrack(g3_enroll_environment* env) {
    return reinterpret_cast<qm_features*&>(env->quick_block);
}

void freeImages(g3_enroll_environment* env) {
    for (int i = 0; env->images != nullptr && i < env->image_count; ++i) {
        KSFree(env->images[i]);
        env->images[i] = nullptr;
    }
    env->image_count = 0;
}

// Rounded scaling, with non-positive sizes giving 0. For example, 100 gives (143400+512)/1024 =
// 140.
int scaled(int v) { return v > 0 ? (kScaleNumerator * v + 512) / 1024 : 0; }

// Stores a copy of the frame at the end of the image list.
int swipe_phase_append_image(g3_enroll_environment* env, const uint8_t* img, int w, int h) {
    // Both a full list and a failed copy report the same work-copy error.
    if (env->images == nullptr || env->image_count >= env->capacity) {
        return G3API_ERR_WORK_COPY;
    }
    uint8_t* copy = g3_clone_image(img, w, h);
    if (copy == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    env->images[env->image_count++] = copy;
    env->image_width = w;
    env->image_height = h;
    return G3API_OK;
}

// A score below the limit adds a fixed 5 to each sum and sets dy to 12. Otherwise y adds |dy| and
// x adds |dx|/4, and dy becomes the larger of |dy| and half of |dx|. For example, dx=8 and dy=3
// add 3 and 2 and set dy to 4.
void calculate_offset(int32_t* v, int scoreLimit) {
    if (v[kScore] < scoreLimit) {
        v[kSumY] += 5;
        v[kSumX] += 5;
        v[kDy] = 12;
        return;
    }
    const int ax = std::abs(v[kDx]), ay = std::abs(v[kDy]);
    v[kSumY] += ay;
    v[kSumX] += ax >> 2;
    v[kDy] = ay < ax ? ax >> 1 : ay;
}

void reset_swipe_phase_data(g3_enroll_context* ctx) {
    int32_t* v = values(ctx);
    v[kFrames] = v[kSumX] = v[kSumY] = 0;
    KSFree(ctx->environment->quick_block);
    ctx->environment->quick_block = nullptr;
}

int swipe_phase(const uint8_t* img, int w, int h, g3_enroll_context* ctx) {
    g3_enroll_environment* env = ctx->environment;
    int32_t* v = values(ctx);
    const int32_t* p = params(ctx);
    // Frames beyond what the image list holds are refused like surplus ones.
    if (v[kFrames] >= p[kMaxFrames] || env->image_count >= env->capacity) {
        return kFrameNotKept;
    }
    // The frames of a swipe share one size: the finger off reads them back at it.
    if (env->image_count > 0 && (w != env->image_width || h != env->image_height)) {
        G3API_LOG(G3_LOG_ERROR, "997702==>%d %d", w, h);
        return G3API_ERR_LENGTH;
    }
    const int w2 = scaled(w), h2 = scaled(h);
    uint8_t** rows = resample_image(img, w, h, w2, h2);
    if (rows == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    const g3_option* o = g_g3_option;
    const int norm = moving_normalize(rows, w2, h2, o->normalize_mean_radius, o->normalize_var_radius,
                                      o->normalize_var_bias);
    if (norm != G3_OK) {
        KSFree(rows);
        return norm;
    }
    auto* features = static_cast<qm_features*>(KSAlloc(sizeof(qm_features)));
    uint8_t* copy = features != nullptr ? g3_clone_image(rows[0], w2, h2) : nullptr;
    KSFree(rows);
    if (copy == nullptr) {
        KSFree(features);
        return G3API_ERR_WORK_COPY;
    }
    qm_option qo = qm_default_option();
    qo.preprocess = 1;
    qm_extract(copy, w2, h2, features, &qo);
    KSFree(copy);
    // The first frame becomes the reference only after its copy is stored, so a failed store
    // leaves no reference.
    if (storedTrack(env) == nullptr) {
        const int rc = swipe_phase_append_image(env, img, w, h);
        if (rc != G3API_OK) {
            KSFree(features);
            return rc;
        }
        storedTrack(env) = features;
        v[kFrames] += 1;
        return kFrameKept;
    }
    qm_match_detail detail{};
    const int score = qm_match(storedTrack(env), features, &detail, nullptr);
    // A near-duplicate is not kept, but its score and offsets are still recorded. The reference
    // stays on the last kept frame, so small drifts build up until a frame moves beyond the
    // tolerance.
    if (score > p[kScoreLimit] && std::abs(detail.dy) <= p[kOffsetTolerance] &&
        std::abs(detail.dx) <= p[kOffsetTolerance]) {
        v[kScore] = score;
        v[kDx] = detail.dx;
        v[kDy] = detail.dy;
        G3API_LOG(G3_LOG_TRACE, "997706==>non add");
        KSFree(features);
        return kFrameNotKept;
    }
    const int rc = swipe_phase_append_image(env, img, w, h);
    if (rc != G3API_OK) {
        KSFree(features);
        return rc;
    }
    v[kScore] = score;
    v[kDx] = detail.dx;
    v[kDy] = detail.dy;
    // Only kept frames replace the reference.
    KSFree(storedTrack(env));
    storedTrack(env) = features;
    v[kFrames] += 1;
    calculate_offset(v, p[kScoreLimit]);
    return kFrameKept;
}

// Features of stored image i with enough of them: G3API_OK with *out set,
// 1 for a frame to skip, or a failure code.
int imageFeatures(g3_enroll_context* ctx, int i, const char* badTrace, SetPtr* out) {
    g3_enroll_environment* env = ctx->environment;
    g3_features* f = nullptr;
    bool copyFailed = false;
    const int rc = g3_extract_flat(env->images[i], env->image_width, env->image_height, &f,
                                   g_g3_option, &copyFailed);
    out->reset(f);
    if (copyFailed) {
        return G3API_ERR_WORK_COPY;
    }
    if (rc != G3_OK) {
        return G3API_ERR_EXTRACTION;
    }
    if (f == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    if (f->count < kMinFeatures) {
        G3API_LOG(G3_LOG_TRACE, "%s", badTrace);
        return 1;
    }
    if (duplicate_check(ctx->duplicate_check, i, f) == G3API_ERR_DUPLICATE) {
        return G3API_ERR_DUPLICATE;
    }
    return G3API_OK;
}

// Adds every usable frame straight to the enrol environment; a failure stops at once and returns
// its code.
int swipe_phase_enroll_image(g3_enroll_context* ctx) {
    g3_enroll_environment* env = ctx->environment;
    for (int i = 0; i < env->image_count; ++i) {
        SetPtr f;
        const int rc = imageFeatures(ctx, i, "997305==>bad image", &f);
        if (rc == 1) continue;
        if (rc != G3API_OK) return rc;
        int area = 0;
        PredictorHold hold(0);
        g3_enroll_add_feature(f.get(), env, &area, g_g3_option);
    }
    return kSwipeDone;
}

// How much of the swipe the enrol feature already holds: the comparison
// score per feature of the swipe's largest piece.
int compare_enroll_redundant(const g3_enroll_feature* enroll, g3_enroll_feature* swipe) {
    // The score is divided by the feature count of the swipe's first piece. Above 1000 features, a
    // score over 4 is lowered by n/1000, capped at 5. For example, a=24000 and n=3000 give 8-3 =
    // 5.
    if (swipe->count <= 0) {
        return 0;
    }
    int a = 0;
    g3_compare_enroll(enroll, swipe, nullptr, g_g3_option, &a, 1);
    const int n = swipe->features[0] != nullptr ? swipe->features[0]->count : 0;
    if (n <= 0) {
        return 0;
    }
    int c = a / n;
    if (n > 1000 && c > 4) {
        c -= n < 6000 ? n / 1000 : 5;
    }
    return c;
}

int swipe_phase_enroll_image_v2(g3_enroll_context* ctx) {
    g3_enroll_environment* env = ctx->environment;
    int32_t* v = values(ctx);
    v[kOverlap] = 0;
    // The first swipe has nothing to overlap and is added directly.
    if (env->result == nullptr || env->result->count == 0) {
        return swipe_phase_enroll_image(ctx);
    }
    EnrollPtr swipe(g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES));
    if (swipe == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    for (int i = 0; i < env->image_count; ++i) {
        SetPtr f;
        const int rc = imageFeatures(ctx, i, "997408==>bad image", &f);
        if (rc == 1) continue;
        if (rc != G3API_OK) return rc;
        // The pointer is released and reset because appending may replace it.
        g3_enroll_feature* grown = swipe.release();
        const int appended = g3_append_feature(&grown, f.get());
        swipe.reset(grown);
        if (appended != G3_OK || g3_enroll_fusion_v2(swipe.get(), g_g3_option) == G3_ERR_NO_MEMORY) {
            return G3API_ERR_NO_MEMORY;
        }
    }
    {
        PredictorHold hold(0);
        v[kOverlap] = compare_enroll_redundant(env->result, swipe.get());
    }
    // Each piece of the swipe is appended to the enrol feature, with fusion after each one.
    for (int i = 0; i < swipe->count; ++i) {
        if (swipe->features[i] == nullptr) continue;
        if (g3_append_feature(&env->result, swipe->features[i]) != G3_OK ||
            g3_enroll_fusion_v2(env->result, g_g3_option) == G3_ERR_NO_MEMORY) {
            return G3API_ERR_NO_MEMORY;
        }
    }
    // Overlap above 19 marks the swipe as covering what is already enrolled.
    return v[kOverlap] > kOverlapLimit ? kSwipeOverlapped : kSwipeDone;
}

int swipe_phase_finger_off(g3_enroll_context* ctx) {
    int32_t* v = values(ctx);
    const int32_t* p = params(ctx);
    const int norm = p[kLengthNorm];
    // The swipe length is the larger summed axis, capped at the length norm.
    const int length = std::min(std::max(std::abs(v[kSumY]), std::abs(v[kSumX])), std::max(norm, 0));
    int result = swipe_phase_enroll_image_v2(ctx);
    if (result < 0) {
        freeImages(ctx->environment);
        return result;
    }
    int gain;
    // A one-frame swipe earns a fixed 4. A swipe of 2 up to the short limit keeps its gain but
    // reports short. An overlapped swipe has its gain cut by the overlap share. For example, norm
    // 200, length 150 and overlap 40 give 25, cut to 15.
    if (v[kFrames] == 1) {
        gain = kFirstSwipeGain;
    } else {
        // Without a length norm (swipe-touch mode never chosen) a swipe earns nothing.
        gain = norm > 0 ? length * kFullGain / norm : 0;
        if (v[kFrames] >= 2 && v[kFrames] <= p[kShortSwipeFrames]) {
            result = kSwipeShort;
        } else if (result == kSwipeOverlapped) {
            gain = gain * (100 - v[kOverlap]) / 100;
        }
    }
    v[kNextProgress] = v[kProgress] + gain;
    // Progress is capped at 100, which ends the enrolment.
    if (v[kNextProgress] > 99) {
        v[kNextProgress] = 100;
        result = G3API_ENROLL_DONE;
    }
    v[kTotalFrames] += v[kFrames];
    v[kProgress] = v[kNextProgress];
    // The sums, frame count and reference are cleared, and the images are freed, so the next swipe
    // starts empty.
    reset_swipe_phase_data(ctx);
    freeImages(ctx->environment);
    return result;
}

}  // namespace

// Public entry. A null image means the finger is off. DONE moves the API to the enrolled state.
int g3api_swipe_touch_enroll(const uint8_t* image, int width, int height,
                             g3_enroll_context* context) {
    if (const int result = g3api_check_enroll_entry(true, context, G3API_STATE_ENROLLING)) {
        return result;
    }
    if (context->environment == nullptr || context->swipe_phase_param == nullptr ||
        context->swipe_phase_state == nullptr || g_g3_option == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    const int result = image != nullptr ? swipe_phase(image, width, height, context)
                                        : swipe_phase_finger_off(context);
    G3API_LOG(G3_LOG_TRACE, "9977FF==>%d", result);
    if (result == G3API_ENROLL_DONE) {
        g_g3_algo_api_state = G3API_STATE_ENROLLED;
    }
    return result;
}

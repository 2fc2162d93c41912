// Enrolment: the context and its parameters, the touch steps, the practice
// step, the template database hook of the duplicate check, the release, and
// the helpers the extended enrolment shares.
#include "DuroG3AlgorithmAPI_enroll.h"

#include <algorithm>
#include <cstring>

#include "DuroG3AlgorithmAPI.h"
#include "KernelSysLib.h"
#include "g3_enroll.h"
#include "g3_extract.h"
#include "g3_learning.h"
#include "g3_match.h"
#include "img_util.h"

// Last progress reported in painted mode. It is reset by g3api_enroll_init and
// g3api_enroll_uninit, advanced by paintedProgress, and returned again for a bad image so the
// caller's progress does not fall back.
int32_t g_last_percentage = 0;
// Reset to zero by g3api_enroll_init and set from the low byte of parameter 1233.
uint8_t g_easy_mode_counter = 0;
// The context made by the last successful g3api_enroll_init. g3api_retire_enroll_context marks it
// retired, and g3api_enroll_uninit clears it when that context is released.
g3_enroll_context* g_enroll_context = nullptr;

namespace {

// Enrolment modes (parameter 1200).
constexpr int32_t kModeTouch = 0;
// Only touch and painted modes are served by g3api_enroll's outcome; touchOutcome answers every
// other stored mode with G3API_ENROLL_NOT_SERVED.
constexpr int32_t kModePainted = 2;
constexpr int32_t kModeSwipeBlocks = 3;
constexpr int32_t kModePainting = 4;
constexpr int32_t kModeSwipePhase = 5;

// A touch with fewer features is a bad image.
constexpr int kMinTouchFeatures = 11;
// Painted progress: at most this many points a touch, at least the step when
// the measure does not move on.
constexpr int kProgressJump = 25;
// When the new measure is not above the last reported value, progress still rises by this step,
// e.g. last 40 and measure 38 give 43.
constexpr int kProgressCreep = 3;

// Parameters of the painted mode by sensor type.
struct PaintedSetting {
    // touches becomes both enroll_count and the remaining count. step divides the growth of the
    // fused length in paintedProgress. Below widthThreshold, that growth measure is cut to nine
    // tenths. keepAmbiguous turns on keep_ambiguous_pairs and never turns it off.
    int32_t touches;
    int32_t step;
    int32_t widthThreshold;
    bool keepAmbiguous;
};

// The default row {12, 13, 156} repeats the step and width that g3api_enroll_init puts in a fresh
// context.
PaintedSetting paintedSetting(uint32_t sensorType) {
    switch (sensorType) {
    case 7:
    case 8:
    case 14:
    case 19:
    case 25:
    case 26:
        return {30, 18, 156, true};
    case 18:
        return {13, 8, 200, false};
    case 9:
    case 21:
        return {15, 17, 156, false};
    default:
        return {12, 13, 156, false};
    }
}

// The swipe parameters as raw bytes, addressed both by named indexes and by the plain offsets
// g3api_set_enroll_context computes.
uint8_t* swipeBytes(g3_enroll_context* context) { return context->swipe_param->bytes; }

// Progress share of the touches taken.
int takenShare(int32_t total, int32_t remaining) {
    // Percentage of touches already taken, e.g. total 12 with 9 remaining gives 3 * 100 / 12 = 25.
    // A total of zero or less gives 0 rather than dividing by it.
    return total > 0 ? (total - remaining) * 100 / total : 0;
}

// A copy of the image and its features: -1000 when the copy cannot be
// made, -1019 when extraction fails (a size outside what extraction takes
// among them).
int extractTouch(const uint8_t* image, long width, long height, g3_features** out) {
    // Set by g3_extract_flat so a failed copy (-1000) can be told apart from failed extraction
    // (-1019).
    bool copyFailed = false;
    if (g3_extract_flat(image, width, height, out, g_g3_option, &copyFailed) == G3_OK) {
        return G3API_OK;
    }
    return copyFailed ? G3API_ERR_NO_MEMORY : G3API_ERR_EXTRACTION;
}

// Trace texts of a touch step.
struct TouchTraces {
    const char* fail;   // extraction failed
    const char* count;  // feature count (%d) and the redundancy score (%d, when asked for)
    const char* bad;    // too few features
};

// The features of a touch with enough of them: G3API_OK with *features set,
// else the step's result (-1000, -1019, or -1 for a bad image).
int takeTouch(const uint8_t* image, long width, long height, const TouchTraces& traces,
              g3_features** features) {
    *features = nullptr;
    // Only extraction failure is traced; a failed copy returns silently.
    const int extracted = extractTouch(image, width, height, features);
    if (extracted != G3API_OK) {
        if (extracted == G3API_ERR_EXTRACTION) {
            G3API_LOG(G3_LOG_ERROR, "%s", traces.fail);
        }
        return extracted;
    }
    G3API_LOG(G3_LOG_TRACE, traces.count, (*features)->count, g_g3_option->redundant_score);
    // A bad image frees its features before returning, so on any result but G3API_OK the caller
    // owns nothing.
    if ((*features)->count < kMinTouchFeatures) {
        G3API_LOG(G3_LOG_TRACE, "%s", traces.bad);
        g3_free_features(*features);
        *features = nullptr;
        return G3API_BAD_IMAGE;
    }
    return G3API_OK;
}

// Trace texts of a pass over the loaded templates.
struct LoadedTraces {
    const char* empty;  // an empty slot
    const char* fail;   // a failed match (%d: its code), or null
    const char* score;  // each score (%d), or null
    const char* found;  // a match (%d %d: score, threshold)
};

// Matches the touch against every loaded template in match order: -1004 at
// the first that reaches the match threshold, -1000 when matching fails.
int checkLoadedTemplates(g3_features* features, int learning, const LoadedTraces& traces) {
    // At most G3API_MAX_TEMPLATES entries are walked. g_match_index_array gives the order and maps
    // each position to a slot; an out-of-range or empty slot is traced and skipped.
    const int32_t loaded = std::min(g_g3_enroll_db.count, G3API_MAX_TEMPLATES);
    for (int32_t i = 0; i < loaded; ++i) {
        const int32_t slot = g_match_index_array[i];
        g3_enroll_feature* enroll =
            slot >= 0 && slot < G3API_MAX_TEMPLATES ? g_g3_enroll_db.slots[slot].feature : nullptr;
        if (enroll == nullptr) {
            G3API_LOG(G3_LOG_ERROR, "%s", traces.empty);
            continue;
        }
        int score = 0;
        int updated = 0;
        // learning is 0 from g3api_enroll and 1 from duplicate_check; the updated flag is not used
        // here.
        const int rc = g3_verify_one_finger(features, enroll, &updated, learning, &score);
        if (rc != G3API_OK) {
            if (traces.fail != nullptr) {
                G3API_LOG(G3_LOG_ERROR, traces.fail, rc);
            }
            // Any nonzero match result ends the whole pass, and is reported as -1000 whatever its
            // own code.
            return G3API_ERR_NO_MEMORY;
        }
        if (traces.score != nullptr) {
            G3API_LOG(G3_LOG_TRACE, traces.score, score);
        }
        // g_learning_policy[0] is kept equal to the match threshold by set_thresholds, so reaching
        // it counts as the finger already being enrolled.
        if (score >= g_learning_policy[0]) {
            G3API_LOG(G3_LOG_TRACE, traces.found, score, static_cast<int>(g_learning_policy[0]));
            return G3API_ERR_DUPLICATE;
        }
    }
    return G3API_OK;
}

// Adds a touch with the learned predictor off. The add result.
int addTouch(g3_features* features, g3_enroll_context* context, int* matched) {
    // The caller's predictor mode is put back after the add, since this path has no early return.
    const int32_t saved = g_g3_option->predictor_mode;
    g_g3_option->predictor_mode = 0;
    const int added = g3_enroll_add_feature(features, context->environment, matched, g_g3_option);
    g_g3_option->predictor_mode = saved;
    return added;
}

// Moving to G3API_STATE_ENROLLED is what lets g3api_enroll_practice run and makes g3api_enroll
// refuse further touches.
int complete(int* progress, const char* trace) {
    G3API_LOG(G3_LOG_TRACE, "%s", trace);
    *progress = 100;
    g_g3_algo_api_state = G3API_STATE_ENROLLED;
    return G3API_ENROLL_DONE;
}

// Progress of a painted enrolment from the spread of the fused template.
int paintedProgress(g3_enroll_context* context) {
    // Assumes the fused template holds at least one feature set; the largest one by feature count
    // is measured.
    G3API_LOG(G3_LOG_TRACE, "991291==>");
    g3_enroll_environment* env = context->environment;
    const g3_enroll_feature* fused = env->result;
    const g3_features* largest = nullptr;
    for (int i = 0; i < fused->count; ++i) {
        if (largest == nullptr || fused->features[i]->count > largest->count) {
            largest = fused->features[i];
        }
    }
    int length = 0;
    int width = 0;
    g3_feature_area_length(largest, &length, &width);
    const int32_t total = g_g3_option->enroll_count;
    const int32_t taken = total - context->remaining;
    int f = 0;
    // On the touch where taken equals fusion_count + 2, the length is stored as the reference and
    // f stays 0. On later touches f is growth in tenths of progress_step, e.g. length 300,
    // reference 200, step 13 gives 1000 / 13 = 76, and a width below the threshold cuts it to 68
    // (a value of 100 or more becomes 90).
    if (taken == g_g3_option->fusion_count + 2) {
        env->reference_length = length;
    } else {
        f = context->progress_step != 0 ? (length - env->reference_length) * 10 / context->progress_step
                                        : 0;
        if (width < context->width_threshold) {
            f = f < 100 ? f * 9 / 10 : 90;
        }
    }
    // Share taken, e.g. 6 of 12 gives 50. The larger of f and e is the raw measure p.
    int e = total > 0 ? taken * 100 / total : 0;
    G3API_LOG(G3_LOG_TRACE, "991292==>%d %d", f, e);
    e = std::max(e, 0);
    const int p = std::max(f, e);
    G3API_LOG(G3_LOG_TRACE, "991293==>%d", p);
    const int last = g_last_percentage;
    // Progress moves at most kProgressJump per touch. With last 40 and p 68, the jump of 28 is
    // capped to 65; with last 70 and p 68 it creeps to 73. A value above 99 makes touchOutcome
    // finish the enrolment.
    const int progress = last >= p ? last + kProgressCreep
                                   : (p - last <= kProgressJump ? p : last + kProgressJump);
    g_last_percentage = progress;
    return progress;
}

// The outcome of a counted or refused touch by mode.
int touchOutcome(g3_enroll_context* context, bool redundant, int addResult, int* progress) {
    // Called after the add has already run, so for unserved modes the touch is kept even though
    // NOT_SERVED is returned.
    const int32_t total = g_g3_option->enroll_count;
    const bool painted = context->mode == kModePainted;
    const bool fused = painted && context->environment->result != nullptr;
    if (context->mode != kModeTouch && !painted) {
        G3API_LOG(G3_LOG_TRACE, "9912FF==>");
        return G3API_ENROLL_NOT_SERVED;
    }
    // A redundant touch uses up a remaining count only when count_redundant is exactly 1.
    // g3api_enroll_init sets it to 100, so by default redundant touches do not count.
    if (redundant) {
        G3API_LOG(G3_LOG_TRACE, fused ? "991213==>redundant %d" : painted ? "991218==>redundant %d"
                                                                        : "991209==>redundant %d",
                  addResult);
        if (context->count_redundant == 1) {
            // A flag left set here makes g3api_enroll treat a later touch as redundant when
            // count_redundant is 0 by then.
            if (!fused && context->follow_up_switch != 0) {
                context->follow_up_flag = 1;
            }
            context->remaining = std::max(context->remaining - 1, 0);
        }
        if (context->count_redundant == 1 && context->remaining == 0) {
            return complete(progress, fused ? "991215==>done" : painted ? "991220==>done" : "991211==>done");
        }
        *progress = fused ? g_last_percentage : painted ? 0 : takenShare(total, context->remaining);
        return context->count_redundant == 1 ? G3API_ENROLL_REDUNDANT_COUNTED : G3API_ENROLL_REDUNDANT;
    }
    G3API_LOG(G3_LOG_TRACE, fused ? "991214==>accept" : painted ? "991219==>accept" : "991210==>accept");
    // An accepted touch always uses up one count, clamped at zero.
    context->remaining = std::max(context->remaining - 1, 0);
    if (context->remaining == 0) {
        return complete(progress, fused ? "991215==>done" : painted ? "991220==>done" : "991211==>done");
    }
    // Once a fused template exists, painted progress comes from its spread, and a value above 99
    // completes the enrolment before the counted touches run out.
    if (fused) {
        const int p = paintedProgress(context);
        if (p <= 99) {
            *progress = p;
            G3API_LOG(G3_LOG_TRACE, "991217==>%d", p);
            return G3API_ENROLL_MORE;
        }
        return complete(progress, "991216==>done");
    }
    *progress = takenShare(total, context->remaining);
    // Recording the share lets later fused progress start from the last reported value instead of
    // zero.
    if (painted) {
        g_last_percentage = *progress;
    }
    G3API_LOG(G3_LOG_TRACE, painted ? "991221==>%d" : "991212==>%d", *progress);
    return G3API_ENROLL_MORE;
}

// map_parm hangs off paint_state, so it is freed first. The record is zeroed, magic included,
// before its own memory goes. The environment is not freed here; callers free it or leave it to
// the template.
void releaseContext(g3_enroll_context* context) {
    if (context->paint_state != nullptr) {
        KSFree(context->paint_state->map_parm);
    }
    KSFree(context->swipe_param);
    KSFree(context->paint_state);
    KSFree(context->swipe_phase_param);
    KSFree(context->swipe_phase_state);
    std::memset(context, 0, sizeof(*context));
    KSFree(context);
}

// Blocks mode sets both direction bytes to 1 and the too-fast ratio to 5; painting mode sets 0 and
// 100. Both clear bytes 9 and 11–14 and 16, and set the redundant-match limit to 50.
void setSwipeModeBytes(g3_enroll_context* context, bool blocks) {
    uint8_t* b = swipeBytes(context);
    b[G3_SWIPE_BLOCKS_DIR_X] = blocks ? 1 : 0;
    b[G3_SWIPE_BLOCKS_DIR_Y] = blocks ? 1 : 0;
    b[G3_SWIPE_SELECT_OFFSET] = 5;
    b[G3_SWIPE_TOO_FAST_RATIO] = blocks ? 5 : 100;
    for (int i : {9, 11, 12, 13, 14, 16}) {
        b[i] = 0;
    }
    b[G3_SWIPE_REDUNDANT_MATCH_LIMIT] = 50;
}

// A negative count is stored in enroll_count as given, but leaves no remaining touch.
void setTouches(g3_enroll_context* context, int32_t touches) {
    g_g3_option->enroll_count = touches;
    context->remaining = std::max(touches, 0);
}

// The mode is stored whatever its value. Unknown values fall to the default branch, which only
// clears quick_enroll. Painted, blocks and painting modes replace the touch count. Swipe-phase
// mode sets enroll_count to 50 but leaves the remaining count as it was.
void chooseMode(g3_enroll_context* context, int32_t mode) {
    g3_option* o = g_g3_option;
    context->mode = mode;
    switch (mode) {
    case kModePainted: {
        o->enroll_method = 1;
        o->fusion_count = 0;
        const PaintedSetting s = paintedSetting(g_g3_sensor_type);
        if (s.keepAmbiguous) {
            o->keep_ambiguous_pairs = 1;
        }
        setTouches(context, s.touches);
        context->progress_step = s.step;
        context->width_threshold = s.widthThreshold;
        break;
    }
    case kModeSwipeBlocks:
    case kModePainting:
        o->enroll_method = 2;
        o->quick_enroll = 1;
        o->fusion_count = 0;
        setTouches(context, mode == kModeSwipeBlocks ? 50 : 80);
        setSwipeModeBytes(context, mode == kModeSwipeBlocks);
        break;
    case kModeSwipePhase: {
        o->enroll_method = G3_ENROLL_METHOD_SWIPE;
        o->quick_enroll = 1;
        o->fusion_count = 0;
        o->enroll_count = 50;
        const int32_t phase[5] = {130, 2, 50, 100, 10};
        std::copy(phase, phase + 5, context->swipe_phase_param->values);
        break;
    }
    default:
        o->quick_enroll = 0;
        break;
    }
}

}  // namespace

// The progress is reset even when the call is refused. The call needs the open state and an option
// record.
g3_enroll_context* g3api_enroll_init() {
    G3API_LOG(G3_LOG_TRACE, "990901==>");
    g_last_percentage = 0;
    if (g_g3_algo_api_state != G3API_STATE_OPEN || g_g3_option == nullptr) {
        return nullptr;
    }
    // Each enrolment starts from the count set through configuration key 2001, not from what an
    // earlier enrolment left.
    g_g3_option->enroll_count = g_init_max_enroll;
    auto* context = static_cast<g3_enroll_context*>(KSAlloc(sizeof(g3_enroll_context)));
    if (context == nullptr) {
        G3API_LOG(G3_LOG_ERROR, "990902==>Fail");
        return nullptr;
    }
    struct Block {
        void** slot;
        size_t size;
        const char* trace;
    } blocks[] = {
        {reinterpret_cast<void**>(&context->swipe_param), sizeof(g3_swipe_param), "990903==>Fail"},
        {reinterpret_cast<void**>(&context->paint_state), sizeof(g3_paint_state), "990904==>Fail"},
        {reinterpret_cast<void**>(&context->swipe_phase_param), sizeof(g3_swipe_phase_param),
         "990905==>Fail"},
        {reinterpret_cast<void**>(&context->swipe_phase_state), sizeof(g3_swipe_phase_state),
         "990906==>Fail"},
    };
    // The four blocks are allocated in order; the first failure releases the context and returns
    // null.
    for (const Block& b : blocks) {
        *b.slot = KSAlloc(b.size);
        if (*b.slot == nullptr) {
            G3API_LOG(G3_LOG_ERROR, "%s", b.trace);
            releaseContext(context);
            return nullptr;
        }
    }
    context->magic = G3_ENROLL_CONTEXT_MAGIC;
    // A configured count below zero leaves no touch (and no count to run down).
    context->remaining = std::max(g_g3_option->enroll_count, 0);
    // Only the value 1 makes redundant touches count, so 100 leaves them uncounted until parameter
    // 1229 changes it.
    context->count_redundant = 100;
    context->progress_step = 13;
    context->width_threshold = 156;
    context->environment = g3_enroll_init(g_g3_option);
    if (context->environment == nullptr) {
        // Without its environment no touch could ever be kept.
        G3API_LOG(G3_LOG_ERROR, "990907==>Fail");
        releaseContext(context);
        return nullptr;
    }
    g_easy_mode_counter = 0;
    context->paint_state->draw_pending = 1;
    context->paint_state->status = -1;
    // Publishing the context and entering G3API_STATE_ENROLLING is what g3api_set_enroll_context,
    // g3api_enroll and g3api_algo_enroll_setDB check for.
    g_enroll_context = context;
    g_g3_algo_api_state = G3API_STATE_ENROLLING;
    G3API_LOG(G3_LOG_TRACE, "9909FF==>");
    return context;
}

// Needs state ENROLLING. Byte-sized parameters keep only the low byte of value, e.g. 300 is stored
// as 44. Unknown ids return G3API_ERR_PARAMETER.
int g3api_set_enroll_context(g3_enroll_context* context, unsigned long id, unsigned long value) {
    G3API_LOG(G3_LOG_TRACE, "991001==>%d %d", static_cast<int>(id), static_cast<int>(value));
    if (const int result = g3api_check_enroll_entry(true, context, G3API_STATE_ENROLLING)) {
        return result;
    }
    const int32_t v = static_cast<int32_t>(value);
    const uint8_t low = static_cast<uint8_t>(value & 0xff);
    g3_option* o = g_g3_option;
    uint8_t* bytes = context->swipe_param != nullptr ? swipeBytes(context) : nullptr;
    if (o == nullptr || bytes == nullptr) {
        return G3API_ERR_STATE;  // a context the library did not make, or a closed algorithm
    }
    switch (id) {
    case 1200:
        chooseMode(context, v);
        break;
    case 1212:
    case 1213:
    case 1215:
        // Only an upper bound is applied here; a negative count leaves no remaining touch.
        if (v > g_init_max_enroll) {
            return G3API_ERR_PARAMETER;
        }
        setTouches(context, v);
        break;
    case 1214:
        // Fusion count is refused in the painted, blocks and painting modes, and choosing the
        // painted or either swipe mode later resets it to 0 anyway.
        if (context->mode == kModePainted || context->mode == kModeSwipeBlocks ||
            context->mode == kModePainting) {
            return G3API_ERR_PARAMETER;
        }
        o->fusion_count = v;
        break;
    case 1229:
        context->count_redundant = v;
        break;
    case 1230:
        if (v > G3API_MAX_REDUNDANT_UNIT || v < -G3API_MAX_REDUNDANT_UNIT) {
            return G3API_ERR_PARAMETER;
        }
        o->redundant_offset_unit = v;
        break;
    case 1231:
        o->redundancy_mode = v;
        break;
    case 1232:
        o->redundant_area = v;
        break;
    case 1233:
        g_easy_mode_counter = low;
        break;
    case 1234:
    case 1235: {
        const bool x = id == 1234;
        // The byte is written before the check, so a refused value stays stored. Blocks mode needs
        // v ≥ 0, painting mode takes any value, and other modes only 0.
        bytes[x ? G3_SWIPE_BLOCKS_DIR_X : G3_SWIPE_BLOCKS_DIR_Y] = low;
        G3API_LOG(G3_LOG_TRACE, x ? "991002==>%d" : "991003==>%d", v);
        const bool allowed = context->mode == kModeSwipeBlocks ? v >= 0
                             : context->mode == kModePainting  ? true
                                                               : v == 0;
        if (!allowed) {
            return G3API_ERR_PARAMETER;
        }
        break;
    }
    case 1236:
    case 1237:
        bytes[id == 1236 ? G3_SWIPE_SELECT_OFFSET : G3_SWIPE_TOO_FAST_RATIO] = low;
        G3API_LOG(G3_LOG_TRACE, id == 1236 ? "991004==>%d" : "991005==>%d", v);
        break;
    case 1238:
        if (v > 1) {
            return G3API_ERR_PARAMETER;
        }
        bytes[G3_SWIPE_EXTRACT_ON_APPEND] = low;
        G3API_LOG(G3_LOG_TRACE, "991006==>%d", v);
        break;
    case 1239:
    case 1240:
    case 1241:
        // Ids 1239–1241 write bytes 0–2; ids 1243–1249 write bytes 10–16.
        bytes[id - 1239] = low;
        break;
    case 1242:
        if (v > 1) {
            return G3API_ERR_PARAMETER;
        }
        bytes[G3_SWIPE_ROLLBACK_TOO_FAST] = low;
        break;
    case 1243:
    case 1244:
    case 1245:
    case 1246:
    case 1247:
    case 1248:
    case 1249:
        bytes[10 + (id - 1243)] = low;
        break;
    case 1250:
        bytes[G3_SWIPE_REDUNDANT_MATCH_LIMIT] = low;
        context->follow_up_switch = v;
        break;
    case 1251: {
        // The sum is taken in 64 bits so it cannot overflow, then clamped to [0, enroll_count],
        // e.g. remaining 5, v 10 and enroll_count 12 give 12.
        const int64_t raised = static_cast<int64_t>(context->remaining) + v;
        context->remaining = static_cast<int32_t>(
            std::max<int64_t>(std::min<int64_t>(raised, o->enroll_count), 0));
        break;
    }
    case 1252:
        context->follow_up_switch = v;
        break;
    case 1262:
    case 1263:
    case 1264:
    case 1265: {
        // Ids 1262–1265 write phase values 3, 4, 0 and 1.
        static constexpr int kPhaseSlot[] = {3, 4, 0, 1};
        context->swipe_phase_param->values[kPhaseSlot[id - 1262]] = v;
        break;
    }
    default:
        return G3API_ERR_PARAMETER;
    }
    G3API_LOG(G3_LOG_TRACE, "9910FF==>");
    return G3API_OK;
}

// Checks only the pointers and the context's validity, not the algorithm state.
int g3api_get_enroll_context(g3_enroll_context* context, unsigned long id, int* out) {
    G3API_LOG(G3_LOG_TRACE, "991101==>%d", static_cast<int>(id));
    if (context == nullptr || out == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (!g3api_context_valid(context)) {
        return G3API_ERR_BAD_DATA;
    }
    // The option record exists only while the algorithm is open.
    const g3_option* o = g_g3_option;
    int value = 0;
    switch (id) {
    case 1214:
    case 1215:
    case 1231:
    case 1232:
    case 1254:
    case 1256:
        if (o == nullptr) {
            return G3API_ERR_STATE;
        }
        // Ids 1254 and 1256 both give the touches taken, enroll_count minus remaining.
        value = id == 1214   ? o->fusion_count
                : id == 1215 ? o->enroll_count
                : id == 1231 ? o->redundancy_mode
                : id == 1232 ? o->redundant_area
                             : o->enroll_count - context->remaining;
        break;
    case 1257:
        value = context->environment != nullptr ? context->environment->enrolled_area : 0;
        break;
    case 1258:
    case 1259:
    case 1260:
    case 1261: {
        // Ids 1258–1261 read phase-state values 6, 0, 1 and 7.
        static constexpr int kPhaseValue[] = {6, 0, 1, 7};
        value = context->swipe_phase_state->values[kPhaseValue[id - 1258]];
        break;
    }
    default:
        return G3API_ERR_PARAMETER;
    }
    *out = value;
    G3API_LOG(G3_LOG_TRACE, "9911FF==>%d", value);
    return G3API_OK;
}

int g3api_enroll(const uint8_t* image, long width, long height, g3_enroll_context* context,
                 int* progress, int* matched) {
    G3API_LOG(G3_LOG_TRACE, "991201==>");
    if (const int result =
            g3api_check_enroll_entry(image != nullptr && progress != nullptr && matched != nullptr,
                                     context, G3API_STATE_ENROLLING)) {
        return result;
    }
    // A context with no remaining touch refuses the image before any extraction.
    if (context->remaining <= 0) {
        return G3API_ENROLL_NOT_SERVED;
    }
    *matched = 0;
    g3_features* features = nullptr;
    const int taken =
        takeTouch(image, width, height, {"991202==>Fail", "991203==>%d %d", "991204==>bad image"}, &features);
    if (taken != G3API_OK) {
        if (taken == G3API_BAD_IMAGE) {
            *progress = g_last_percentage;
        }
        return taken;
    }
    // Duplicate checking is on only after g3api_algo_enroll_setDB loaded templates successfully.
    if (context->duplicate_check != 0) {
        G3API_LOG(G3_LOG_TRACE, "991205==>%d", g_g3_enroll_db.count);
        const int found =
            checkLoadedTemplates(features, 0, {"991206==>Fail", "991207==>%d", nullptr, "991208==>%d %d"});
        if (found != G3API_OK) {
            g3_free_features(features);
            return found;
        }
    }
    // Read before addTouch, which restores it, so the trace shows the mode the caller runs with.
    const int32_t savedPredictor = g_g3_option->predictor_mode;
    const int added = addTouch(features, context, matched);
    g3_free_features(features);
    G3API_LOG(G3_LOG_TRACE, "991208a==>%d %d", savedPredictor, context->follow_up_flag);
    bool redundant = added == G3_ENROLL_REDUNDANT;
    // The flag is consumed here, so it turns only one touch into a redundant one.
    if (context->follow_up_flag != 0 && context->count_redundant == 0) {
        context->follow_up_flag = 0;
        redundant = true;
    }
    return touchOutcome(context, redundant, added, progress);
}

int g3api_enroll_practice(const uint8_t* image, int width, int height, g3_enroll_context* context,
                          int ignored, int* matched) {
    (void)ignored;
    G3API_LOG(G3_LOG_TRACE, "991301==>");
    if (const int result = g3api_check_enroll_entry(matched != nullptr && image != nullptr, context,
                                                    G3API_STATE_ENROLLED)) {
        return result;
    }
    if (context->environment == nullptr) {
        // The template was built from the environment already: nothing to practise on.
        return G3API_ERR_MISSING;
    }
    *matched = 0;
    // The count is raised before extraction, so a failed or bad practice touch still raises it.
    g_g3_option->enroll_count += 1;
    g3_features* features = nullptr;
    const int taken =
        takeTouch(image, width, height, {"991302==>Fail", "991303==>%d", "991304==>bad image"}, &features);
    if (taken != G3API_OK) {
        return taken;
    }
    const int added = g3_enroll_add_feature(features, context->environment, matched, g_g3_option);
    g3_free_features(features);
    G3API_LOG(G3_LOG_TRACE, "9913FF==>%d", added);
    // Only painted mode passes on the add result; other modes report G3API_OK.
    return context->mode == kModePainted ? added : G3API_OK;
}

// No algorithm-state check is made. The call returns 1 whatever the add result, and the predictor
// mode is off for the add.
int g3api_enroll_append_img(const uint8_t* image, int width, int height, int* matched,
                            g3_enroll_context* context) {
    G3API_LOG(G3_LOG_TRACE, "995201==>");
    if (image == nullptr || matched == nullptr || context == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (!g3api_context_valid(context)) {
        return G3API_ERR_BAD_DATA;
    }
    if (g_g3_option == nullptr || context->environment == nullptr) {
        return G3API_ERR_STATE;
    }
    *matched = 0;
    g3_features* features = nullptr;
    const int taken =
        takeTouch(image, width, height, {"995202==>Fail", "995203==>%d %d", "995204==>bad image"}, &features);
    if (taken != G3API_OK) {
        return taken;
    }
    const int32_t savedPredictor = g_g3_option->predictor_mode;
    const int added = addTouch(features, context, matched);
    g3_free_features(features);
    G3API_LOG(G3_LOG_TRACE, "995205==>%d %d", added, savedPredictor);
    G3API_LOG(G3_LOG_TRACE, "9952FF==>");
    return 1;
}

int g3api_algo_enroll_setDB(g3_enroll_context* context, _verify_init_* templates) {
    G3API_LOG(G3_LOG_TRACE, "992801==>");
    if (const int result =
            g3api_check_enroll_entry(templates != nullptr, context, G3API_STATE_ENROLLING)) {
        return result;
    }
    // Set before loading so uninit clears the loaded templates, and cleared again if loading
    // fails.
    context->duplicate_check = 1;
    // The state is switched to G3API_STATE_OPEN around g3api_verify_init and back to enrolling
    // whatever its result.
    g_g3_algo_api_state = G3API_STATE_OPEN;
    const int result = g3api_verify_init(templates);
    G3API_LOG(G3_LOG_TRACE, "992802==>%d", result);
    if (result != G3API_OK) {
        context->duplicate_check = 0;
    }
    g_g3_algo_api_state = G3API_STATE_ENROLLING;
    G3API_LOG(G3_LOG_TRACE, "9928FF==>%d", result);
    return result;
}

// Marks the published context so a later g3api_enroll_uninit frees only its own parts.
void g3api_retire_enroll_context() {
    if (g_enroll_context != nullptr) {
        g_enroll_context->magic = G3_ENROLL_CONTEXT_RETIRED;
        g_enroll_context = nullptr;
    }
}

// A retired context skips the state check, the template release and the template-database clear.
int g3api_enroll_uninit(g3_enroll_context* context) {
    // A context of a closed opening: what it holds is its own (its
    // environment, its blocks); the state, the template and the loaded
    // templates belong to the opening now running.
    if (context != nullptr && context->magic == G3_ENROLL_CONTEXT_RETIRED) {
        G3API_LOG(G3_LOG_TRACE, "991701==>retired");
        g3_free_enroll_environment(context->environment);
        releaseContext(context);
        G3API_LOG(G3_LOG_TRACE, "9917FF==>");
        return G3API_OK;
    }
    g_last_percentage = 0;
    G3API_LOG(G3_LOG_TRACE, "991701==>");
    if (const int result =
            g3api_check_enroll_entry(true, context, G3API_STATE_ENROLLING, G3API_STATE_ENROLLED)) {
        return result;
    }
    g3_release_enroll_template();
    g_g3_algo_api_state = G3API_STATE_OPEN;
    // The environment and paint map are freed only when built is 0.
    if (context->built == 0) {
        G3API_LOG(G3_LOG_TRACE, "991702==>");
        if (context->paint_state->map_parm != nullptr) {
            G3API_LOG(G3_LOG_TRACE, "991703==>");
            KSFree(context->paint_state->map_parm);
            context->paint_state->map_parm = nullptr;
        }
        g3_free_enroll_environment(context->environment);
        context->environment = nullptr;
    }
    // Loaded templates are cleared only if g3api_algo_enroll_setDB succeeded for this context.
    if (context->duplicate_check != 0) {
        G3API_LOG(G3_LOG_TRACE, "991703==>");
        g3api_clear_enroll_db();
        context->duplicate_check = 0;
    }
    if (context == g_enroll_context) {
        g_enroll_context = nullptr;
    }
    releaseContext(context);
    G3API_LOG(G3_LOG_TRACE, "9917FF==>");
    return G3API_OK;
}

// ---- Helpers of the extended enrolment ----

int append_image_to_buf(g3_enroll_context* context, const uint8_t* image, int width, int height) {
    // Takes no touch once remaining is below 1. Unless the extract-on-append byte (parameter 1238)
    // is 1, the raw image is cloned into the environment; otherwise its features are stored.
    if (context == nullptr || image == nullptr || context->environment == nullptr ||
        g_g3_option == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    G3API_LOG(G3_LOG_TRACE, "9938G01==>%d", context->remaining);
    if (context->remaining < 1) {
        return G3API_ENROLL_EX_SKIPPED;
    }
    const uint8_t* bytes = swipeBytes(context);
    g3_enroll_environment* env = context->environment;
    G3API_LOG(G3_LOG_TRACE, "9938G02==>%d", bytes[G3_SWIPE_EXTRACT_ON_APPEND]);
    if (bytes[G3_SWIPE_EXTRACT_ON_APPEND] != 1) {
        // Each path is bounded by env->capacity. Width and height of the last kept image are
        // recorded.
        if (env->images == nullptr || env->image_count >= env->capacity) {
            return G3API_ERR_NO_MEMORY;
        }
        uint8_t* copy = g3_clone_image(image, width, height);
        if (copy == nullptr) {
            return G3API_ERR_NO_MEMORY;
        }
        env->images[env->image_count++] = copy;
        env->image_width = width;
        env->image_height = height;
        context->remaining -= 1;
        G3API_LOG(G3_LOG_TRACE, "9938GFF==>append");
        return G3API_ENROLL_MORE;
    }
    g3_features* features = nullptr;
    const int extracted = extractTouch(image, width, height, &features);
    // The extracted flag is set even when extraction fails.
    context->paint_state->extracted = 1;
    if (extracted != G3API_OK) {
        if (extracted == G3API_ERR_EXTRACTION) {
            G3API_LOG(G3_LOG_ERROR, "9938G03=>Fail");
        }
        return extracted;
    }
    G3API_LOG(G3_LOG_TRACE, "9938G04==>%d", features->count);
    g3_paint_state* paint = context->paint_state;
    const uint8_t limit = bytes[G3_SWIPE_CHAIN_LIMIT];
    const uint8_t maxRejections = bytes[G3_SWIPE_MAX_REJECTIONS];
    // The redundancy match runs only while the chain limit is nonzero, fewer checks than the limit
    // have run, a chain template exists, and rejections are below their cap (0 means no cap). The
    // rejection count is not raised here.
    if (limit != 0 && paint->match_checks < limit && env->chain_template != nullptr &&
        (maxRejections == 0 || paint->rejections < maxRejections)) {
        paint->match_checks += 1;
        if (redundant_check_by_match(env->chain_template, bytes[G3_SWIPE_REDUNDANT_MATCH_LIMIT],
                                     features) == G3API_ENROLL_REDUNDANT) {
            g3_free_features(features);
            return G3API_ENROLL_REDUNDANT;
        }
    }
    if (env->sets == nullptr || env->set_count >= env->capacity) {
        g3_free_features(features);
        return G3API_ERR_NO_MEMORY;
    }
    G3API_LOG(G3_LOG_TRACE, "9938G05==>append");
    // The extracted set is the stored copy.
    env->sets[env->set_count++] = features;
    context->remaining -= 1;
    return G3API_ENROLL_MORE;
}

int redundant_check_by_match(const g3_enroll_feature* enroll, uint8_t limit, g3_features* features) {
    G3API_LOG(G3_LOG_TRACE, "9938M01==>");
    if (enroll == nullptr || features == nullptr || g_g3_option == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    g3_match_detail_list* list = g3_alloc_match_detail_list(enroll->count);
    if (list == nullptr) {
        return G3API_ERR_WORK_COPY;
    }
    int score = 0;
    int result = G3API_OK;
    if (g3_match_enroll_quick(enroll, features, list, g_g3_option, &score) < 0) {
        G3API_LOG(G3_LOG_ERROR, "9938M02==>");
        result = G3API_ERR_NO_MEMORY;
    } else {
        G3API_LOG(G3_LOG_TRACE, "9938M03==>%d %d %d", score, list->matched_features, list->matched_area);
        // Redundant when the matched area exceeds the byte limit, e.g. area 60 with the default
        // limit 50.
        if (list->matched_area > limit) {
            G3API_LOG(G3_LOG_TRACE, "9938M04==>");
            result = G3API_ENROLL_REDUNDANT;
        }
    }
    g3_free_match_detail_list(list);
    G3API_LOG(G3_LOG_TRACE, "9938MFF==>");
    return result;
}

int duplicate_check(int32_t flag, int j, g3_features* features) {
    // Runs only for a nonzero flag and every fifth j (0, 5, 10, …). Otherwise it reports G3API_OK
    // without matching.
    if (flag == 0 || j % 5 != 0 || features == nullptr || g_g3_option == nullptr) {
        return G3API_OK;
    }
    const int32_t saved = g_g3_option->predictor_mode;
    // The match runs with predictor mode 1 and learning on; the caller's mode is restored
    // afterwards.
    g_g3_option->predictor_mode = 1;
    G3API_LOG(G3_LOG_TRACE, "9938K01==>%d", g_g3_enroll_db.count);
    const int result =
        checkLoadedTemplates(features, 1, {"9938k02==>Fail", nullptr, "9938k03==>%d", "9938KFF==>%d %d"});
    g_g3_option->predictor_mode = saved;
    return result;
}

enroll_map_parm* alloc_enroll_map_parm(int width, int height) {
    if (width < 0 || height < 0) {
        return nullptr;
    }
    // The size is computed in 64 bits so width * height cannot overflow int.
    const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    auto* parm = static_cast<enroll_map_parm*>(KSAlloc(sizeof(enroll_map_parm) + 2 * cells));
    if (parm == nullptr) {
        return nullptr;
    }
    // One block holds the header followed by the paint map and then the backup map, each width *
    // height bytes, e.g. 100 × 50 gives 5000 cells and 10000 bytes after the header.
    uint8_t* maps = reinterpret_cast<uint8_t*>(parm + 1);
    parm->paint_map = maps;
    parm->backup_map = maps + cells;
    return parm;
}

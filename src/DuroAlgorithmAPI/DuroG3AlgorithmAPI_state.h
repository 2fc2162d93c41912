#pragma once
// Process-wide state of the G3 algorithm behind the flat interface. Each
// area of the implementation (initialisation, configuration, enrolment,
// templates, verification, extraction, ...) has its own source file; what
// more than one of them reads or writes is declared here. The algorithm runs
// on one thread at a time, so these are plain variables.
#include <cstddef>
#include <cstdint>

#include "DuroAlgorithmAPI.h"
#include "g3_lib.h"
#include "g3_sys.h"
#include "plat_log_linux.h"

// Records owned by later areas; only pointers to them are shared.
struct g3_enroll_environment;  // the matcher's enrolment working state
struct g3_swipe_param;         // 20 one-byte swipe settings
struct g3_paint_state;         // painted-progress state
struct g3_swipe_phase_param;   // five int32 swipe-phase settings
struct g3_swipe_phase_state;   // eleven int32 swipe-phase values
struct g3_verify_queue;        // the five verify queues
struct spd_mask_info;          // the SPD mask state

constexpr int G3API_POLICY_ENTRIES = 7;
constexpr uint16_t G3_ENROLL_CONTEXT_MAGIC = 0x4452;  // bytes 'R', 'D'
// The magic of a context whose opening was closed: every entry refuses it
// as of another kind, and its release frees only what it holds.
constexpr uint16_t G3_ENROLL_CONTEXT_RETIRED = 0x5244;
// Largest compressed template; an envelope adds 5 bytes.
constexpr int G3API_MAX_TEMPLATE_BYTES = 286720;
constexpr int G3API_ENVELOPE_BYTES = 5;
constexpr int G3API_MAX_PROBE_BYTES = 40960;
// Largest number of touches an enrolment context accepts, until configured.
constexpr int32_t G3API_DEFAULT_MAX_ENROLL = 80;
// Most touches the configuration may allow: an enrolment keeps a cross test
// for every pair of its touches.
constexpr int32_t G3API_MAX_ENROLL_LIMIT = 255;
// Largest redundancy unit (parameter 1230): at 16384 every 16-bit shift and
// every turn is within four and two units already.
constexpr int32_t G3API_MAX_REDUNDANT_UNIT = 16384;

// The library-owned enrolment context.
struct g3_enroll_context {
    uint16_t magic;            // G3_ENROLL_CONTEXT_MAGIC
    int32_t remaining;         // touches still to take
    int32_t built;             // 1 once the template was built
    int32_t mode;              // enrolment mode (parameter 1200)
    int32_t duplicate_check;   // 1 while templates are loaded for the duplicate check
    int32_t count_redundant;   // parameter 1229
    int32_t follow_up_switch;  // parameters 1250 and 1252
    int32_t follow_up_flag;
    int32_t progress_step;    // divisor of the painted progress
    int32_t width_threshold;  // painted-progress width below which progress is damped
    g3_enroll_environment* environment;
    g3_swipe_param* swipe_param;
    g3_paint_state* paint_state;
    g3_swipe_phase_param* swipe_phase_param;
    g3_swipe_phase_state* swipe_phase_state;
};

// One slot of the loaded-template database.
struct g3_enroll_db_slot {
    g3_enroll_feature* feature;  // unpacked template or null
    int32_t value;               // cleared with the slot
    uint8_t easy_mode_counter;
};

struct g3_enroll_db {
    int32_t count;      // templates loaded (empty slots included)
    int32_t requested;  // count asked for at the last load
    g3_enroll_db_slot slots[G3API_MAX_TEMPLATES];
};

// ---- Opening and decision data ----
extern int32_t g_g3_algo_api_state;  // G3API_STATE_*; initially closed
extern g3_option* g_g3_option;       // exists between opening and closing
extern uint32_t g_g3_sensor_type;    // the algorithm's sensor type
extern uint16_t g_learning_policy[G3API_POLICY_ENTRIES];
extern int32_t g_match_index_array[G3API_MAX_TEMPLATES];
extern uint8_t g_fix_pattern_flag;      // operation 902
extern uint8_t g_verify_queue_alloc;    // operation 903: queues made at the next opening
extern bool g_g3_weight_tables_loaded;  // the trained tables were looked for once

// ---- Configuration ----
extern int32_t g_init_max_enroll;      // most touches a context may be given
extern uint8_t g_verify_queue_enable;  // verification uses the queues

// ---- Enrolment ----
extern int32_t g_last_percentage;    // last reported progress
extern uint8_t g_easy_mode_counter;  // written into the next template
extern g3_enroll_context* g_enroll_context;  // the context enroll_init gave this opening, or null
// Closing: the context of this opening, if its caller kept it, is retired.
void g3api_retire_enroll_context();

// ---- Templates ----
extern uint8_t* g_enroll_template;  // last built template, library-owned
extern int32_t g_enroll_template_length;

// ---- Verification ----
extern g3_enroll_db g_g3_enroll_db;
extern int32_t g_learning;                // learning level, allowed above 0
extern int32_t g_nbl;                     // learning mode, allowed in 1 and 3
extern g3_verify_queue* g_verify_queues;  // null unless allocated at opening
extern g3_features* g_fix_pattern_ref;    // fixed-pattern reference or null
extern spd_mask_info* g_spd_info;         // SPD mask state or null

// ---- Extraction ----
extern uint8_t g_finger_on_state;
extern uint8_t* g_max_img;           // stacked image or null
extern g3_features* g_max_img_feat;  // its features or null
// Releases the stacked image and its features: the next capture starts a
// new stack.
void clear_stack_img_info();

// ---- Reference matching ----
// The reference library's feature sets (29 entries, null until built), or
// null when no library exists.
extern g3_features** g_qfeat;

// Trace line of the algorithm interface: tag "RIR-ALGOAPI", this source
// file's name and the calling function. Nothing of a template, probe, image
// or key is ever passed to it.
constexpr const char* g3api_source_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/') {
            name = p + 1;
        }
    }
    return name;
}
#define G3API_LOG(level, ...) \
    output_log((level), "RIR-ALGOAPI", g3api_source_name(__FILE__), __func__, __LINE__, __VA_ARGS__)

// Clears a buffer that held key material or deciphered data.
void g3api_wipe(void* data, size_t length);

// Traces that an entry's operation is not part of this build and returns
// G3API_NOT_READY.
int g3api_not_ready(const char* function);

// Whether a caller's context pointer carries the context magic.
inline bool g3api_context_valid(const g3_enroll_context* context) {
    return context->magic == G3_ENROLL_CONTEXT_MAGIC;
}

// The checks of an entry that works on an enrolment context, in their order:
// missing arguments (the context among them), the state (state, or
// otherState when it is not 0), the context magic. G3API_OK when all pass.
inline int g3api_check_enroll_entry(bool argumentsGiven, const g3_enroll_context* context,
                                    int32_t state, int32_t otherState = 0) {
    if (!argumentsGiven || context == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (g_g3_algo_api_state != state && g_g3_algo_api_state != otherState) {
        return G3API_ERR_STATE;
    }
    if (!g3api_context_valid(context)) {
        return G3API_ERR_BAD_DATA;
    }
    return G3API_OK;
}

#pragma once
// Flat interface of the host fingerprint algorithm, as the match-on-host
// fingerprint modules call it: open the algorithm for one sensor type, enrol
// a finger from a series of touches, load up to five templates, turn an image
// into a probe, match the probe, close the algorithm and keep the 64 bytes of
// decision data it hands back for the next opening.
//
// The algorithm keeps one process-wide state and takes no locks: one opened
// algorithm per process, one call at a time. Every call answers a signed
// result code (below) unless its comment says otherwise.
#include <cstdint>

// ---- Result codes ----
constexpr int G3API_OK = 0;                        // verify: the probe matched
constexpr int G3API_ENROLL_MORE = 1;               // touch accepted, more touches needed
constexpr int G3API_ENROLL_DONE = 2;               // enrolment complete
constexpr int G3API_ENROLL_REDUNDANT_COUNTED = 4;  // touch redundant but counted
constexpr int G3API_ENROLL_EX_ADDED = 5;           // extended enrolment outcomes
constexpr int G3API_ENROLL_EX_SKIPPED = 6;
constexpr int G3API_ENROLL_EX_REDUNDANT_OFFSET = 7;
constexpr int G3API_SAME_FINGER = 101;  // duplicate check: the templates match
constexpr int G3API_NO_MATCH = 104;     // verify: no template matched; templates differ
constexpr int G3API_BAD_IMAGE = -1;     // fewer than 11 features
constexpr int G3API_SECOND_IMAGE_FAILED = -2;
constexpr int G3API_ENROLL_NOT_SERVED = -3;  // no touch left, mode not served, matching failed
constexpr int G3API_ENROLL_EX_FAILED = -4;
constexpr int G3API_ENROLL_REDUNDANT = -8;  // touch redundant and not counted
constexpr int G3API_ENROLL_EX_TOO_FAST = -9;
constexpr int G3API_ERR_NO_MEMORY = -1000;  // out of memory or an internal step failed
constexpr int G3API_ERR_INVALID = -1001;    // bad sub-template count, corrupt feature record
constexpr int G3API_ERR_MISSING = -1002;    // a required pointer missing inside the library
constexpr int G3API_ERR_NO_MERGE = -1003;   // learning found no sub-template to merge into
constexpr int G3API_ERR_DUPLICATE = -1004;  // finger already enrolled; reference already set
constexpr int G3API_ERR_NULL_ARGUMENT = -1007;
constexpr int G3API_ERR_LENGTH = -1008;     // a length out of range
constexpr int G3API_ERR_WORK_COPY = -1009;  // allocation of a working copy failed
constexpr int G3API_ERR_BAD_DATA = -1010;   // wrong magic, version or envelope
constexpr int G3API_ERR_PROBE_CACHE = -1012;
constexpr int G3API_ERR_EXTRACTION = -1019;     // extraction failed; no probe; no reference
constexpr int G3API_ERR_STATE = -1022;          // the call is not allowed in the current state
constexpr int G3API_ERR_TEMPLATE_SIZE = -1023;  // the sensor's template size exceeds 286720 bytes
constexpr int G3API_ERR_TOO_MANY = -1024;       // more than 5 templates
constexpr int G3API_ERR_CHECK_VALUE = -1025;    // template check value mismatch
constexpr int G3API_ERR_PROBE_DECODE = -1027;
constexpr int G3API_ERR_INTERNAL = -1028;  // internal null pointer, short buffer, bad setting
constexpr int G3API_ERR_SELECTOR = -1029;
constexpr int G3API_ERR_SUPER_RESOLUTION = -1030;
// The operation behind the call is not part of this build of the library.
constexpr int G3API_NOT_READY = -1031;
constexpr int G3API_ERR_PARAMETER = -1889;  // unknown parameter or configuration key, bad value

// ---- States ----
constexpr int32_t G3API_STATE_CLOSED = 0x7fffffff;
constexpr int32_t G3API_STATE_OPEN = 7000;
constexpr int32_t G3API_STATE_ENROLLING = 7001;
constexpr int32_t G3API_STATE_ENROLLED = 7002;   // enrolment complete
constexpr int32_t G3API_STATE_VERIFYING = 7003;  // templates loaded

constexpr int G3API_MAX_TEMPLATES = 5;
constexpr int G3API_DECISION_DATA_BYTES = 64;
// A template envelope the algorithm hands back holds at most this many bytes.
constexpr int G3API_TEMPLATE_OUT_BYTES = 286725;

// The enrolment context: library-owned, the caller only passes it back.
struct g3_enroll_context;

// ---- Call records, built and released by the caller ----

// Templates to load (verify_init, enroll_setDB, disable_easy_mode).
struct _verify_init_ {
    uint8_t* templates[G3API_MAX_TEMPLATES];  // enveloped enrolment templates
    int32_t sizes[G3API_MAX_TEMPLATES];       // byte length of each
    int32_t count;                            // templates given, at most 5
};

// One image to turn into a probe (extract_feature).
struct _extract_info {
    const uint8_t* image;    // 8-bit grey, width x height, rows top to bottom
    uint8_t* feature;        // out: the enveloped probe
    uint8_t* stacked_image;  // out, may be null: running maximum of a stacked capture
    int32_t width;
    int32_t height;
    int32_t caller_width;  // the same values again; not read by the algorithm
    int32_t caller_height;
    int32_t capacity;                // bytes available in feature (and in stacked_feature)
    int32_t length;                  // out: bytes written to feature; 0 on failure
    int32_t stack_index;             // 0 for the first capture of a stack
    int32_t stack_mode;              // 1: keep the stacked image across captures
    int32_t want_stacked_feature;    // non-zero: also envelope the stacked image's feature
    uint8_t* stacked_feature;        // out buffer for that feature
    int32_t stacked_feature_length;  // out
};

// One probe to match against the loaded templates (verify).
struct _verify_info_ {
    const uint8_t* probe;   // enveloped probe from extract_feature
    uint8_t* template_out;  // G3API_TEMPLATE_OUT_BYTES for a template learning changed
    int32_t probe_length;
    int32_t template_out_length;  // out: 0 when nothing was written
    int32_t score;                // out: best score of the first round
    int32_t matched_index;        // out: slot 0..4, -1 for none
    int32_t updated;              // out: 1 when learning changed a template
    int32_t spare;                // the caller's; not read
    int32_t selector;             // -1 every loaded template, 0..4 that slot only
    int32_t second_round;         // > 0: retry with the stacked feature
    int32_t learning;             // 1 allows learning
    int32_t second_round_match;   // out: 1 when the second round matched
    int32_t second_round_score;   // out
    int32_t queue_index;          // out: -1 (no verify queue in use)
};

// Exchange record of the fixed-pattern reference.
struct g3_fix_pattern_data {
    int32_t length;
    uint8_t* data;
};

// ---- Opening, closing and the facade's own helpers ----

// Opens the algorithm for a sensor type with the decision data handed back at
// the last closing (64 bytes; 64 zero bytes or unreadable data install the
// defaults). length must cover the 64 bytes; a shorter blob is not read and
// installs the defaults. The reserved value is not used.
int algorithm_initialization_by_sensor(const uint8_t* decisionData, unsigned long length,
                                       unsigned int sensorType, unsigned int reserved);
// The same for sensor type 0 (base settings).
int algorithm_initialization(const uint8_t* decisionData, unsigned long length,
                             unsigned int reserved);
// Changes the sensor type of the opened algorithm.
int algoAPI_set_sensor_type(unsigned int sensorType);
// Closes the algorithm in any state and writes the enciphered decision data
// (length: a multiple of 16 up to 64; the caller passes 64). A length that
// cannot be enciphered whole writes nothing and is reported in the trace.
void algorithm_uninitialization(uint8_t* out, int length);

// Threshold helpers kept for the facade's callers; they do not reach the matcher.
int set_accuracy_level(int level);
int dyth(int currentThreshold, int score, int* state);
int IsUnderAttack(int threshold);
int can_learning(int score, int threshold);
int cleanup_enrolltemp();
int clear_verify_data();
void set_finger_on(unsigned char on);
// 901: version report (90 bytes into out); 902: fixed-pattern flag := in[0];
// 903: verify-queue allocation flag := in[0]; others: nothing.
int algorithm_do_other(int operation, const uint8_t* in, uint8_t* out);
int set_algo_config(unsigned long id, unsigned long value);

// ---- Enrolment ----
g3_enroll_context* enroll_init();  // null outside the opened state or on failure
int set_enroll_context(g3_enroll_context* context, unsigned long id, unsigned long value);
int get_enroll_context(g3_enroll_context* context, unsigned long id, int* out);
int enroll(const uint8_t* image, int width, int height, g3_enroll_context* context, int* progress,
           int* matched);
int enroll_ex(const uint8_t* image, int width, int height, g3_enroll_context* context,
              int* progress, int paintWidth, int paintHeight, int* dx, int* dy, int* qualityScore,
              int* swipeDirection, int* matched);
int enroll_practice(const uint8_t* image, int width, int height, g3_enroll_context* context,
                    int ignored, int* matched);
int swipe_touch_enroll(const uint8_t* image, int width, int height, g3_enroll_context* context);
int enroll_setDB(g3_enroll_context* context, _verify_init_* templates);
int algo_enroll_setDB(g3_enroll_context* context, _verify_init_* templates);
// Library-owned template of a complete enrolment, or null (length 0 on failure).
uint8_t* get_enroll_template(g3_enroll_context* context, int* length);
int enroll_uninit(g3_enroll_context* context);
// threshold null: the learned match threshold.
int enroll_duplicate_check(const uint8_t* templateA, const uint8_t* templateB, int lengthA,
                           int lengthB, int* threshold);
int algo_enroll_duplicate_check(const uint8_t* templateA, const uint8_t* templateB, int lengthA,
                                int lengthB, int* threshold);

// ---- Verification ----
int verify_init(_verify_init_* templates);
int extract_feature(_extract_info* info);
int verify(_verify_info_* info);
int verify_uninit();
void clear_enroll_db();
int get_fix_pattern_ref(g3_fix_pattern_data* record);
int set_fix_pattern_ref(g3_fix_pattern_data* record);

// ---- Templates and images ----
// Envelopes (encrypt) or opens (decrypt) data in place; key 1 templates, 0 probes.
int encrypt_feature(uint8_t* buffer, int* length, int key);
int decrypt_feature(uint8_t* buffer, int* length, int key);
int algo_check_enroll_template(const uint8_t* templateData, unsigned length);
int disable_easy_mode(_verify_init_* templates);
int algo_wet_finger_detector(const uint8_t* image, int width, int height, unsigned long parameter);
int algo_count_percentage_bsd(const uint8_t* image, int width, int height, int* percentage);
int algo_check_vdm_coverage(const uint8_t* image, int width, int height, uint8_t* map,
                            unsigned method);
int algo_match_two_image(const uint8_t* image1, int width1, int height1, const uint8_t* image2,
                         int width2, int height2, int* score, int* dx, int* dy, int* rotation);

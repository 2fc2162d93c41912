// The flat interface: the sensor geometry of the opening line, the threshold
// helpers kept for callers of the interface, and functions that hand their
// arguments to the G3 implementation unchanged.
#include "DuroAlgorithmAPI.h"

#include <iterator>

#include "DuroG3AlgorithmAPI.h"
#include "plat_log_linux.h"

namespace {

// Sensor and stretched image sizes, shown only in the opening line.
struct Geometry {
    // Sensor type that geometry_of matches exactly.
    unsigned int type;
    int sensorWidth;
    int sensorHeight;
    int stretchedWidth;
    int stretchedHeight;
};
constexpr Geometry kGeometries[] = {
    {5, 103, 52, 176, 88}, {7, 70, 57, 128, 104},  {9, 137, 40, 240, 70},
    {19, 57, 46, 107, 86}, {21, 120, 28, 210, 49}, {29, 120, 25, 218, 53},
};
// Sizes of -1 mark a type with no known geometry; the opening log line then prints -1.
constexpr Geometry kUnknownGeometry = {0, -1, -1, -1, -1};

// Written only by set_geometry and read only for the log line of
// algorithm_initialization_by_sensor.
Geometry g_geometry = kUnknownGeometry;

// Linear search; it returns a reference to a constant table entry, which set_geometry copies.
const Geometry& geometry_of(unsigned int type) {
    for (const Geometry& g : kGeometries) {
        if (g.type == type) {
            return g;
        }
    }
    return kUnknownGeometry;
}

// The type is written after the copy, so an unknown type keeps its own number with -1 sizes; e.g.
// type 3 gives {3, -1, -1, -1, -1}.
void set_geometry(unsigned int type) {
    g_geometry = geometry_of(type);
    g_geometry.type = type;
}

// Accuracy levels of the threshold helpers: lower and upper threshold.
struct AccuracyLevel {
    int lower;
    int upper;
};
// Indexed by levels 0 to 3; set_accuracy_level installs each pair as the lower and upper
// thresholds.
constexpr AccuracyLevel kAccuracyLevels[] = {{40, 68}, {46, 79}, {56, 86}, {86, 87}};
constexpr int kDefaultAccuracyLevel = 1;

// Level and thresholds start with level 1's values (46, 79), so dyth, IsUnderAttack and
// can_learning work before any level is set.
int g_accuracy_level = kDefaultAccuracyLevel;
int g_lower_threshold = kAccuracyLevels[kDefaultAccuracyLevel].lower;
int g_upper_threshold = kAccuracyLevels[kDefaultAccuracyLevel].upper;
// Starts at 47, not level 1's lower 46; set_accuracy_level sets it to the level's lower value,
// except when the level it is given is already current.
int g_matching_threshold = 47;

// Inclusive score range within which can_learning allows learning.
constexpr int kLearningScoreMin = 65;
constexpr int kLearningScoreMax = 150;

}  // namespace

// Records the geometry for any type, logs the type with the sensor and stretched heights, then
// passes every argument unchanged and returns the G3 result.
int algorithm_initialization_by_sensor(const uint8_t* decisionData, unsigned long length,
                                       unsigned int sensorType, unsigned int reserved) {
    set_geometry(sensorType);
    output_log(G3_LOG_INFO, "RIR-ALGOAPI", "DuroAlgorithmAPI.cpp", __func__, __LINE__,
               "131001 ==> %d %d %d", static_cast<int>(sensorType), g_geometry.sensorHeight,
               g_geometry.stretchedHeight);
    return g3api_algorithm_initialization_by_sensor(decisionData, length, sensorType, reserved);
}

// Type 0 is not in the table, so the log shows heights of -1.
int algorithm_initialization(const uint8_t* decisionData, unsigned long length,
                             unsigned int reserved) {
    return algorithm_initialization_by_sensor(decisionData, length, 0, reserved);
}

// Only types 5, 7, 9 and 19 update the logged geometry; 21, 29 and any other type are passed to G3
// without updating it.
int algoAPI_set_sensor_type(unsigned int sensorType) {
    switch (sensorType) {
        case 5:
        case 7:
        case 9:
        case 19:
            set_geometry(sensorType);
            break;
        default:
            break;
    }
    return g3_algoAPI_set_sensor_type(static_cast<int>(sensorType));
}

void algorithm_uninitialization(uint8_t* out, int length) {
    g3api_algorithm_uninitialization(out, length);
}

// Always returns 0. Asking for the current level changes nothing, so calling with 1 at start
// leaves the matching threshold at 47; an out-of-range level such as 7 or -1 selects level 1 (46,
// 79).
int set_accuracy_level(int level) {
    if (level == g_accuracy_level) {
        return 0;
    }
    const bool known = level >= 0 && level < static_cast<int>(std::size(kAccuracyLevels));
    g_accuracy_level = known ? level : kDefaultAccuracyLevel;
    const AccuracyLevel& values = kAccuracyLevels[g_accuracy_level];
    g_matching_threshold = values.lower;
    g_lower_threshold = values.lower;
    g_upper_threshold = values.upper;
    return 0;
}

// Moves currentThreshold down by 1 to 6 on most scores and up by 0 to 12 on scores below the lower
// threshold, then clamps to [lower, upper]. Level 1 trace: current 60, score 80, state 0 sets
// state 1, step 20/16 = 1, giving 59; score 80 again takes the steady rule, step 21/8 = 2, giving
// 57; score 30 clears state, step -27/8 = -3, giving 60.
int dyth(int currentThreshold, int score, int* state) {
    // Bounds and divisor of the step towards the score.
    struct Step {
        int low;
        int high;
        int divisor;
    };
    constexpr Step kRise = {1, 3, 16};
    constexpr Step kSteadyRise = {2, 6, 8};
    constexpr Step kFall = {-12, 0, 8};
    // Without a state record the call keeps none.
    int noState = 0;
    int& kept = state != nullptr ? *state : noState;
    Step rule = kRise;
    // A score equal to the threshold counts as at or above it; a score between the lower threshold
    // and the current one keeps the rise rule and state, and its negative step clamps to 1.
    if (score >= currentThreshold) {
        if (kept != 0) {
            rule = kSteadyRise;
        } else {
            kept = 1;
        }
    } else if (score < g_lower_threshold) {
        kept = 0;
        rule = kFall;
    }
    // In 64 bits: any two ints have a difference.
    int64_t step = (static_cast<int64_t>(score) - currentThreshold) / rule.divisor;
    // Rise steps end in 1..3, steady 2..6, fall -12..0; division truncates toward zero, so -27/8
    // is -3.
    step = step < rule.low ? rule.low : (step > rule.high ? rule.high : step);
    const int64_t next = currentThreshold - step;
    // Clamped to the lower threshold first, then the upper, which also brings the 64-bit value
    // back into int range.
    if (next < g_lower_threshold) {
        return g_lower_threshold;
    }
    return next < g_upper_threshold ? static_cast<int>(next) : g_upper_threshold;
}

// Returns 1 whenever the threshold is anywhere but the lower threshold; at level 1, 46 gives 0 and
// 47 gives 1.
int IsUnderAttack(int threshold) { return threshold != g_lower_threshold ? 1 : 0; }

// At level 1, score 70 with threshold 46 gives 1; with threshold 50, or with score 160, it gives
// 0.
int can_learning(int score, int threshold) {
    return score >= kLearningScoreMin && score <= kLearningScoreMax && IsUnderAttack(threshold) == 0
               ? 1
               : 0;
}

// Returns 0 without calling G3; clear_verify_data below does the same.
int cleanup_enrolltemp() { return 0; }

int clear_verify_data() { return 0; }

void set_finger_on(unsigned char on) { g3api_set_finger_on(on); }

int algorithm_do_other(int operation, const uint8_t* in, uint8_t* out) {
    return g3api_algorithm_do_other(operation, in, out);
}

// Both values are converted to int without a range check before they are passed.
int set_algo_config(unsigned long id, unsigned long value) {
    return g3api_set_algo_config(static_cast<int>(id), static_cast<int>(value));
}

g3_enroll_context* enroll_init() { return g3api_enroll_init(); }

// Unlike set_algo_config, the id and value go through without conversion to int.
int set_enroll_context(g3_enroll_context* context, unsigned long id, unsigned long value) {
    return g3api_set_enroll_context(context, id, value);
}

int get_enroll_context(g3_enroll_context* context, unsigned long id, int* out) {
    return g3api_get_enroll_context(context, id, out);
}

int enroll(const uint8_t* image, int width, int height, g3_enroll_context* context, int* progress,
           int* matched) {
    return g3api_enroll(image, width, height, context, progress, matched);
}

int enroll_ex(const uint8_t* image, int width, int height, g3_enroll_context* context,
              int* progress, int paintWidth, int paintHeight, int* dx, int* dy, int* qualityScore,
              int* swipeDirection, int* matched) {
    return g3api_enroll_ex(image, width, height, context, progress, paintWidth, paintHeight, dx, dy,
                           qualityScore, swipeDirection, matched);
}

// The ignored argument is still passed through to G3 unchanged.
int enroll_practice(const uint8_t* image, int width, int height, g3_enroll_context* context,
                    int ignored, int* matched) {
    return g3api_enroll_practice(image, width, height, context, ignored, matched);
}

int swipe_touch_enroll(const uint8_t* image, int width, int height, g3_enroll_context* context) {
    return g3api_swipe_touch_enroll(image, width, height, context);
}

// enroll_setDB and algo_enroll_setDB call the same G3 function, as do the two duplicate-check
// functions below.
int enroll_setDB(g3_enroll_context* context, _verify_init_* templates) {
    return g3api_algo_enroll_setDB(context, templates);
}

int algo_enroll_setDB(g3_enroll_context* context, _verify_init_* templates) {
    return g3api_algo_enroll_setDB(context, templates);
}

uint8_t* get_enroll_template(g3_enroll_context* context, int* length) {
    return g3api_get_enroll_template(context, length);
}

int enroll_uninit(g3_enroll_context* context) { return g3api_enroll_uninit(context); }

int enroll_duplicate_check(const uint8_t* templateA, const uint8_t* templateB, int lengthA,
                           int lengthB, int* threshold) {
    return g3api_algo_enroll_duplicate_check(templateA, templateB, lengthA, lengthB, threshold);
}

int algo_enroll_duplicate_check(const uint8_t* templateA, const uint8_t* templateB, int lengthA,
                                int lengthB, int* threshold) {
    return g3api_algo_enroll_duplicate_check(templateA, templateB, lengthA, lengthB, threshold);
}

// verify_init, extract_feature, verify and verify_uninit each return the G3 result for the same
// arguments.
int verify_init(_verify_init_* templates) { return g3api_verify_init(templates); }

int extract_feature(_extract_info* info) { return g3api_extract_feature(info); }

int verify(_verify_info_* info) { return g3api_verify(info); }

int verify_uninit() { return g3api_verify_uninit(); }

void clear_enroll_db() { g3api_clear_enroll_db(); }

int get_fix_pattern_ref(g3_fix_pattern_data* record) { return g3api_get_fix_pattern_ref(record); }

int set_fix_pattern_ref(g3_fix_pattern_data* record) { return g3api_set_fix_pattern_ref(record); }

// Any change to the buffer or to *length is made by the G3 call; the key is passed as given.
int encrypt_feature(uint8_t* buffer, int* length, int key) {
    return g3api_encrypt_feature(buffer, length, key);
}

int decrypt_feature(uint8_t* buffer, int* length, int key) {
    return g3api_decrypt_feature(buffer, length, key);
}

// The unsigned length is passed as is, without conversion.
int algo_check_enroll_template(const uint8_t* templateData, unsigned length) {
    return g3api_algo_check_enroll_template(templateData, length);
}

int disable_easy_mode(_verify_init_* templates) { return g3api_disable_easy_mode(templates); }

int algo_wet_finger_detector(const uint8_t* image, int width, int height, unsigned long parameter) {
    return g3api_algo_wet_finger_detector(image, width, height, parameter);
}

int algo_count_percentage_bsd(const uint8_t* image, int width, int height, int* percentage) {
    return g3api_algo_count_percentage_bsd(image, width, height, percentage);
}

int algo_check_vdm_coverage(const uint8_t* image, int width, int height, uint8_t* map,
                            unsigned method) {
    return g3api_algo_check_vdm_coverage(image, width, height, map, method);
}

// Passes both images and all the output pointers unchanged; score, offsets and rotation are filled
// by G3.
int algo_match_two_image(const uint8_t* image1, int width1, int height1, const uint8_t* image2,
                         int width2, int height2, int* score, int* dx, int* dy, int* rotation) {
    return g3api_algo_match_two_image(image1, width1, height1, image2, width2, height2, score, dx,
                                      dy, rotation);
}

/*
 * Maps a sensor type number to a full set of g3_option values and to the learned-model callbacks
 * that sensor uses. g3api_set_opt first writes the 83 base values and nulls four pointer fields.
 * For a type with a sensor row it then lays down the family-P values, the row's own overrides and
 * its predictor or descriptor callback, in that order so later writes win, and copies the final
 * threshold, scale and boundary values into their saved fields. Variant types reuse their sensor's
 * row and then change two fields, while orphan types only adjust base values. g3_sensor_predictor
 * and g3_sensor_descriptor answer from the same rows without touching an option, and the two
 * callback lookups turn a model enum into its function by index.
 */
#include "g3_sensor_config.h"

#include <cstddef>

#include "ml_descriptor.h"
#include "ml_predict_front.h"

// Names listed in the order of the type numbers the sensor rows below use, from entry 0 up to
// entry 36 for the last row type; the array holds 37 entries, so G3_SENSOR_NAME_COUNT must be at
// least that.
const char* const SENSOR_NAME[G3_SENSOR_NAME_COUNT] = {
    "Unknow", "RO300",   "ZA310",    "VO320",   "ZI505",  "ZU510",   "VE511",    "RA516",
    "RA516M", "VU512",   "ZO519",    "ZU702old", "VU517", "ZO518",   "DA538",    "SP",
    "ZA725",  "DO600",   "ZA601",    "ZE520",   "VA727",  "DO523",   "DI522",    "DU616",
    "DU613",  "RA516M0", "ZE520M0",  "DU613Q",  "ZI525",  "RU528",   "RU528_G6", "RA713",
    "ZA701",  "ZU702",   "ZO602",    "VU617",   "VU617_G6",
};

namespace {

// One assignment to apply to an option: which int32 member to write and the value to put there, so
// a table of these can set any subset of fields in a fixed order.
struct Override {
    // Pointer to an int32 member of g3_option, so only int32 fields can be set through a table;
    // pointer fields are written directly in writeBase.
    int32_t g3_option::*field;
    int32_t value;
};

// A borrowed view of an Override table; it owns nothing, and the tables it points to are static
// constants.
struct OverrideList {
    const Override* items;
    size_t count;
};

// Takes the element count from the array type itself, so a table's length in its view always
// matches its entries after edits.
template <size_t N>
constexpr OverrideList rowOf(const Override (&items)[N]) {
    return {items, N};
}

// Row view for types that keep base values; apply's loop runs zero times, so the null items
// pointer is never read.
constexpr OverrideList kNoOverrides = {nullptr, 0};

// Values every call writes before the sensor type's own.
constexpr Override kBase[] = {
    {&g3_option::blur_strength, 16}, {&g3_option::keypoint_threshold, 1000},
    {&g3_option::keep_raw_image, 0}, {&g3_option::descriptor_type, 3},
    {&g3_option::edge_margin, 9}, {&g3_option::resample_scale, 1792},
    {&g3_option::coverage_method, 1}, {&g3_option::normalize_method, 2},
    {&g3_option::normalize_var_bias, 0}, {&g3_option::blur_method, 2},
    {&g3_option::learned_descriptor, 0}, {&g3_option::gradient_operator, 1},
    {&g3_option::intensity_normalization, 0}, {&g3_option::reserved_a, 0},
    {&g3_option::reserved_b, 0}, {&g3_option::extra_orientation_ratio, 0},
    {&g3_option::orientation_histogram, 648}, {&g3_option::boundary_extension, 0},
    {&g3_option::max_keypoints, 512}, {&g3_option::normalize_mean_radius, 5},
    {&g3_option::normalize_var_radius, 8}, {&g3_option::keypoint_min_dist2, 7},
    {&g3_option::keypoint_border, 11}, {&g3_option::reserved_c, 1},
    {&g3_option::free_input_image, 0}, {&g3_option::coverage_measure, 0},
    {&g3_option::block_quality_mode, 0}, {&g3_option::ratio_test, 700},
    {&g3_option::ambiguous_distance_scale, 1024}, {&g3_option::descriptor_distance_limit, 115},
    {&g3_option::rotation_vote_window, 7}, {&g3_option::offset_tolerance, 8},
    {&g3_option::match_threshold, 660}, {&g3_option::base_match_threshold, 660},
    {&g3_option::min_subtemplate_features, 5}, {&g3_option::union_revoke_radius, -1},
    {&g3_option::union_counter_gap, 24}, {&g3_option::keep_ambiguous_pairs, 0},
    {&g3_option::learning_area_limit, 100}, {&g3_option::reserved_e, 990},
    {&g3_option::algo_config_2003, 0}, {&g3_option::current_match_threshold, 0},
    {&g3_option::rotation_candidates, 0}, {&g3_option::vote_centroid, 1},
    {&g3_option::reserved_f, 0}, {&g3_option::rotation_stop_pairs, 18},
    {&g3_option::fixed_pattern_radius, 2}, {&g3_option::spd_mask_threshold, 82},
    {&g3_option::predictor_mode, 1}, {&g3_option::vote_distance_reference, 128},
    {&g3_option::predictor_score_ceiling, 1200}, {&g3_option::reserved_i, 420},
    {&g3_option::subtemplate_score_floor, 0}, {&g3_option::reserved_j, 0},
    {&g3_option::reserved_k, 0}, {&g3_option::relational_filter, 0},
    {&g3_option::score_normalize, 0}, {&g3_option::uniqueness_mode, 0},
    {&g3_option::uniqueness_weight, 16}, {&g3_option::uniqueness_margin, 28},
    {&g3_option::min_matched_area, 35}, {&g3_option::fusion_count, 10},
    {&g3_option::enroll_count, 20}, {&g3_option::redundant_offset_unit, 5},
    {&g3_option::fusion_score, 240}, {&g3_option::bridge_score, 0},
    {&g3_option::bridge_feature_limit, 550}, {&g3_option::bridge_merge_percent, 75},
    {&g3_option::redundancy_mode, 1}, {&g3_option::redundant_area, 20},
    {&g3_option::redundant_score, 240}, {&g3_option::learning_score, 735},
    {&g3_option::max_template_size, 170000}, {&g3_option::enroll_method, 0},
    {&g3_option::quick_enroll, 0}, {&g3_option::saturated_quality_mode, 0},
    {&g3_option::pair_score_floor, 0}, {&g3_option::reserved_q, 0},
    {&g3_option::reserved_r, 3000}, {&g3_option::saved_resample_scale, 1792},
    {&g3_option::saved_boundary_extension, 0}, {&g3_option::wet_to_normal, 0},
    {&g3_option::reserved_s, 0},
};
// Pins kBase at 83 entries; adding or removing a field here means changing this count too.
static_assert(sizeof(kBase) / sizeof(kBase[0]) == 83, "every int32 field after the type has a base value");

// Shared first values of the sensors of family P (types 21, 22, 23, 24, 28,
// 29, 35 and 36).
constexpr Override kFamilyP[] = {
    {&g3_option::blur_strength, 13}, {&g3_option::keep_raw_image, 2},
    {&g3_option::reserved_b, 400}, {&g3_option::keypoint_border, 9},
    {&g3_option::rotation_vote_window, 8}, {&g3_option::offset_tolerance, 9},
    {&g3_option::union_revoke_radius, 7}, {&g3_option::keep_ambiguous_pairs, 1},
    {&g3_option::reserved_e, 750}, {&g3_option::rotation_candidates, 4},
    {&g3_option::fusion_count, 4}, {&g3_option::redundant_area, 80},
    {&g3_option::max_template_size, 280000}, {&g3_option::enroll_method, 8},
    {&g3_option::reserved_q, 1}, {&g3_option::reserved_r, 800},
};

// Type 5 differs from the base in one field only; every other value stays as kBase wrote it.
constexpr Override kZU510[] = {
    {&g3_option::learning_area_limit, 85},
};
// Overrides for type 7, which also serves variant 135. Under that variant, learning_score 870 is
// replaced by this row's match_threshold of 620.
constexpr Override kRA516[] = {
    {&g3_option::keypoint_threshold, 1200}, {&g3_option::ratio_test, 720},
    {&g3_option::match_threshold, 620}, {&g3_option::union_revoke_radius, 8},
    {&g3_option::union_counter_gap, 28}, {&g3_option::reserved_e, 930},
    {&g3_option::learning_score, 870},
};
// Type 8 sets no match_threshold, so variant 136 ends with learning_score equal to the base 660
// instead of this row's 1100.
constexpr Override kRA516M[] = {
    {&g3_option::intensity_normalization, 1}, {&g3_option::ratio_test, 900},
    {&g3_option::min_subtemplate_features, 7}, {&g3_option::union_revoke_radius, 6},
    {&g3_option::union_counter_gap, 36}, {&g3_option::keep_ambiguous_pairs, 1},
    {&g3_option::learning_score, 1100}, {&g3_option::pair_score_floor, 32},
};
constexpr Override kVU512[] = {
    {&g3_option::orientation_histogram, 604}, {&g3_option::ratio_test, 720},
    {&g3_option::union_revoke_radius, 7}, {&g3_option::union_counter_gap, 26},
    {&g3_option::learning_score, 965}, {&g3_option::pair_score_floor, 12},
};
// Type 11 changes only resample_scale, so applyRow copies 1024 into saved_resample_scale.
constexpr Override kZU702old[] = {
    {&g3_option::resample_scale, 1024},
};
constexpr Override kDA538[] = {
    {&g3_option::keypoint_threshold, 1200}, {&g3_option::ratio_test, 720},
    {&g3_option::match_threshold, 620}, {&g3_option::union_revoke_radius, 8},
    {&g3_option::union_counter_gap, 28}, {&g3_option::reserved_e, 930},
};
constexpr Override kZA725[] = {
    {&g3_option::keypoint_threshold, 1205}, {&g3_option::keep_raw_image, 1},
    {&g3_option::resample_scale, 1127}, {&g3_option::reserved_a, 1},
    {&g3_option::ratio_test, 938}, {&g3_option::descriptor_distance_limit, 127},
    {&g3_option::rotation_vote_window, 8}, {&g3_option::offset_tolerance, 7},
};
// Type 17 changes only resample_scale; its saved_resample_scale becomes 1280.
constexpr Override kDO600[] = {
    {&g3_option::resample_scale, 1280},
};
constexpr Override kZA601[] = {
    {&g3_option::keypoint_threshold, 1255}, {&g3_option::resample_scale, 1280},
    {&g3_option::ratio_test, 872}, {&g3_option::descriptor_distance_limit, 123},
    {&g3_option::rotation_vote_window, 9}, {&g3_option::offset_tolerance, 6},
    {&g3_option::union_revoke_radius, 7}, {&g3_option::union_counter_gap, 32},
};
constexpr Override kZE520[] = {
    {&g3_option::blur_strength, 15}, {&g3_option::resample_scale, 1920},
    {&g3_option::ratio_test, 720}, {&g3_option::match_threshold, 620},
    {&g3_option::union_revoke_radius, 7}, {&g3_option::union_counter_gap, 26},
    {&g3_option::reserved_e, 930}, {&g3_option::learning_score, 670},
};
constexpr Override kVA727[] = {
    {&g3_option::keypoint_threshold, 1205}, {&g3_option::resample_scale, 1127},
    {&g3_option::ratio_test, 938}, {&g3_option::descriptor_distance_limit, 127},
    {&g3_option::rotation_vote_window, 8}, {&g3_option::offset_tolerance, 7},
};
// Shared by types 21 and 24, both family P. These values land after kFamilyP, so for example
// match_threshold goes 660 to 900, and base_match_threshold then copies 900.
constexpr Override kDO523_DU613[] = {
    {&g3_option::keypoint_threshold, 840}, {&g3_option::resample_scale, 1860},
    {&g3_option::extra_orientation_ratio, 1000}, {&g3_option::boundary_extension, 3},
    {&g3_option::ratio_test, 800}, {&g3_option::descriptor_distance_limit, 112},
    {&g3_option::match_threshold, 900}, {&g3_option::union_counter_gap, 6},
    {&g3_option::predictor_mode, 3}, {&g3_option::predictor_score_ceiling, 1100},
    {&g3_option::subtemplate_score_floor, 620}, {&g3_option::fusion_score, 600},
    {&g3_option::learning_score, 900},
};
constexpr Override kDI522[] = {
    {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 1860},
    {&g3_option::extra_orientation_ratio, 950}, {&g3_option::boundary_extension, 33},
    {&g3_option::ratio_test, 850}, {&g3_option::descriptor_distance_limit, 116},
    {&g3_option::match_threshold, 700}, {&g3_option::union_counter_gap, 6},
    {&g3_option::predictor_mode, 3}, {&g3_option::predictor_score_ceiling, 950},
    {&g3_option::subtemplate_score_floor, 520}, {&g3_option::relational_filter, 1},
    {&g3_option::fusion_score, 600}, {&g3_option::learning_score, 700},
    {&g3_option::reserved_s, 45},
};
constexpr Override kDU616[] = {
    {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 1860},
    {&g3_option::normalize_var_bias, 18}, {&g3_option::extra_orientation_ratio, 950},
    {&g3_option::boundary_extension, 3}, {&g3_option::ratio_test, 850},
    {&g3_option::descriptor_distance_limit, 116}, {&g3_option::match_threshold, 700},
    {&g3_option::union_counter_gap, 9}, {&g3_option::predictor_mode, 3},
    {&g3_option::predictor_score_ceiling, 1300}, {&g3_option::subtemplate_score_floor, 520},
    {&g3_option::relational_filter, 1}, {&g3_option::uniqueness_mode, 2},
    {&g3_option::uniqueness_weight, 29}, {&g3_option::uniqueness_margin, 14},
    {&g3_option::fusion_score, 600}, {&g3_option::bridge_score, 10000},
    {&g3_option::learning_score, 700}, {&g3_option::reserved_s, 45},
};
// Type 25 serves variant 153, which keeps these values but learns at 580 and uses a
// pair_score_floor of 16 instead of 8.
constexpr Override kRA516M0[] = {
    {&g3_option::intensity_normalization, 1}, {&g3_option::ratio_test, 900},
    {&g3_option::descriptor_distance_limit, 116}, {&g3_option::offset_tolerance, 7},
    {&g3_option::match_threshold, 580}, {&g3_option::min_subtemplate_features, 7},
    {&g3_option::union_revoke_radius, 16}, {&g3_option::union_counter_gap, 34},
    {&g3_option::keep_ambiguous_pairs, 1}, {&g3_option::reserved_e, 870},
    {&g3_option::learning_score, 700}, {&g3_option::pair_score_floor, 8},
};
constexpr Override kZE520M0[] = {
    {&g3_option::blur_strength, 15}, {&g3_option::resample_scale, 2048},
    {&g3_option::reserved_b, 400}, {&g3_option::extra_orientation_ratio, 800},
    {&g3_option::ratio_test, 650}, {&g3_option::descriptor_distance_limit, 108},
    {&g3_option::rotation_vote_window, 6}, {&g3_option::offset_tolerance, 12},
    {&g3_option::match_threshold, 550}, {&g3_option::union_revoke_radius, 6},
    {&g3_option::union_counter_gap, 20}, {&g3_option::reserved_e, 900},
    {&g3_option::learning_score, 600}, {&g3_option::pair_score_floor, 12},
};
constexpr Override kDU613Q[] = {
    {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 2048},
    {&g3_option::reserved_b, 400}, {&g3_option::descriptor_distance_limit, 117},
    {&g3_option::match_threshold, 500}, {&g3_option::min_subtemplate_features, 7},
    {&g3_option::union_revoke_radius, 6}, {&g3_option::union_counter_gap, 20},
    {&g3_option::keep_ambiguous_pairs, 1}, {&g3_option::learning_area_limit, 85},
    {&g3_option::reserved_e, 750}, {&g3_option::algo_config_2003, 6},
    {&g3_option::learning_score, 550}, {&g3_option::max_template_size, 240000},
    {&g3_option::reserved_q, 1},
};
constexpr Override kZI525[] = {
    {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 1860},
    {&g3_option::extra_orientation_ratio, 950}, {&g3_option::boundary_extension, 3},
    {&g3_option::ratio_test, 850}, {&g3_option::descriptor_distance_limit, 116},
    {&g3_option::match_threshold, 700}, {&g3_option::union_counter_gap, 6},
    {&g3_option::predictor_mode, 3}, {&g3_option::predictor_score_ceiling, 1350},
    {&g3_option::subtemplate_score_floor, 520}, {&g3_option::relational_filter, 1},
    {&g3_option::fusion_score, 600}, {&g3_option::learning_score, 700},
    {&g3_option::reserved_s, 45},
};
constexpr Override kRU528[] = {
    {&g3_option::keypoint_threshold, 840}, {&g3_option::resample_scale, 1860},
    {&g3_option::extra_orientation_ratio, 900}, {&g3_option::boundary_extension, 3},
    {&g3_option::ratio_test, 900}, {&g3_option::descriptor_distance_limit, 112},
    {&g3_option::match_threshold, 1000}, {&g3_option::min_subtemplate_features, 6},
    {&g3_option::union_counter_gap, 6}, {&g3_option::predictor_mode, 3},
    {&g3_option::predictor_score_ceiling, 1300}, {&g3_option::subtemplate_score_floor, 620},
    {&g3_option::relational_filter, 1}, {&g3_option::uniqueness_mode, 2},
    {&g3_option::fusion_score, 600}, {&g3_option::learning_score, 1000},
    {&g3_option::reserved_s, 50},
};
// Type 30 is not flagged family P, so it lists values such as keep_raw_image 2, max_template_size
// 280000 and reserved_q 1 itself; fields kFamilyP would set but this list omits keep their base
// values.
constexpr Override kRU528_G6[] = {
    {&g3_option::blur_strength, 11}, {&g3_option::keypoint_threshold, 400},
    {&g3_option::keep_raw_image, 2}, {&g3_option::edge_margin, 8},
    {&g3_option::resample_scale, 1654}, {&g3_option::learned_descriptor, 1},
    {&g3_option::reserved_b, 400}, {&g3_option::extra_orientation_ratio, 1000},
    {&g3_option::boundary_extension, 2}, {&g3_option::ratio_test, 820},
    {&g3_option::descriptor_distance_limit, 45}, {&g3_option::rotation_vote_window, 9},
    {&g3_option::offset_tolerance, 5}, {&g3_option::match_threshold, 650},
    {&g3_option::min_subtemplate_features, 6}, {&g3_option::union_revoke_radius, 9},
    {&g3_option::union_counter_gap, 12}, {&g3_option::keep_ambiguous_pairs, 1},
    {&g3_option::learning_area_limit, 85}, {&g3_option::reserved_e, 750},
    {&g3_option::rotation_candidates, 4}, {&g3_option::vote_distance_reference, 65},
    {&g3_option::fusion_count, 14}, {&g3_option::fusion_score, 420},
    {&g3_option::learning_score, 850}, {&g3_option::max_template_size, 280000},
    {&g3_option::reserved_q, 1},
};
// Type 33's resample_scale 1127 and boundary_extension of 0 from the base become its
// saved_resample_scale and saved_boundary_extension.
constexpr Override kZU702[] = {
    {&g3_option::keypoint_threshold, 1205}, {&g3_option::keep_raw_image, 1},
    {&g3_option::resample_scale, 1127}, {&g3_option::coverage_method, 0},
    {&g3_option::reserved_a, 1}, {&g3_option::max_keypoints, 1024},
    {&g3_option::ratio_test, 1000}, {&g3_option::descriptor_distance_limit, 123},
    {&g3_option::rotation_vote_window, 8}, {&g3_option::offset_tolerance, 9},
    {&g3_option::match_threshold, 710}, {&g3_option::min_subtemplate_features, 4},
    {&g3_option::keep_ambiguous_pairs, 1}, {&g3_option::reserved_e, 1090},
    {&g3_option::rotation_candidates, 2}, {&g3_option::predictor_mode, 0},
    {&g3_option::fusion_score, 32767}, {&g3_option::redundancy_mode, 3},
    {&g3_option::redundant_area, 8000}, {&g3_option::redundant_score, 650},
    {&g3_option::learning_score, 800}, {&g3_option::max_template_size, 1200000},
};
constexpr Override kZO602[] = {
    {&g3_option::blur_strength, 15}, {&g3_option::resample_scale, 1920},
    {&g3_option::boundary_extension, 22}, {&g3_option::ratio_test, 720},
    {&g3_option::match_threshold, 620}, {&g3_option::union_revoke_radius, 7},
    {&g3_option::union_counter_gap, 26}, {&g3_option::reserved_e, 930},
    {&g3_option::learning_score, 620},
};
constexpr Override kVU617[] = {
    {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 1328},
    {&g3_option::normalize_var_bias, 18}, {&g3_option::extra_orientation_ratio, 990},
    {&g3_option::boundary_extension, 55}, {&g3_option::ratio_test, 850},
    {&g3_option::match_threshold, 700}, {&g3_option::union_counter_gap, 9},
    {&g3_option::predictor_mode, 3}, {&g3_option::predictor_score_ceiling, 1300},
    {&g3_option::subtemplate_score_floor, 520}, {&g3_option::relational_filter, 1},
    {&g3_option::uniqueness_mode, 2}, {&g3_option::uniqueness_weight, 29},
    {&g3_option::uniqueness_margin, 14}, {&g3_option::enroll_count, 15},
    {&g3_option::fusion_score, 600}, {&g3_option::bridge_score, 10000},
    {&g3_option::learning_score, 700}, {&g3_option::reserved_s, 45},
};
// Type 36 is the only row with a descriptor model; its predictor_mode stays at the family-P-free
// base value 1 because neither kFamilyP nor this list sets it.
constexpr Override kVU617_G6[] = {
    {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 1328},
    {&g3_option::normalize_var_bias, 18}, {&g3_option::learned_descriptor, 1},
    {&g3_option::extra_orientation_ratio, 990}, {&g3_option::boundary_extension, 55},
    {&g3_option::ratio_test, 920}, {&g3_option::descriptor_distance_limit, 43},
    {&g3_option::match_threshold, 600}, {&g3_option::union_counter_gap, 9},
    {&g3_option::vote_distance_reference, 85}, {&g3_option::predictor_score_ceiling, 1300},
    {&g3_option::subtemplate_score_floor, 500}, {&g3_option::relational_filter, 1},
    {&g3_option::uniqueness_mode, 2}, {&g3_option::uniqueness_weight, 29},
    {&g3_option::uniqueness_margin, 14}, {&g3_option::enroll_count, 15},
    {&g3_option::fusion_score, 580}, {&g3_option::bridge_score, 10000},
    {&g3_option::learning_score, 600}, {&g3_option::reserved_s, 45},
};

// One sensor type's layering recipe, read in order by applyRow.
struct SensorRow {
    uint32_t type;
    // When true, kFamilyP is applied before the row's own overrides, so the row's values win on
    // any field both set.
    bool familyP;
    OverrideList overrides;
    // Predictor model whose callback is installed; none leaves match_predictor_callback as it was.
    g3_predictor predictor;
    // Descriptor model whose callback is installed; none keeps the null writeBase stored.
    g3_descriptor_model descriptor;
};

// Types are unique in this table, and findRow returns the first match, so the order of rows does
// not change results. Types 31 and 32 get only base values plus the saved copies.
constexpr SensorRow kSensorRows[] = {
    {5, false, rowOf(kZU510), g3_predictor::none, g3_descriptor_model::none},
    {7, false, rowOf(kRA516), g3_predictor::none, g3_descriptor_model::none},
    {8, false, rowOf(kRA516M), g3_predictor::none, g3_descriptor_model::none},
    {9, false, rowOf(kVU512), g3_predictor::none, g3_descriptor_model::none},
    {11, false, rowOf(kZU702old), g3_predictor::none, g3_descriptor_model::none},
    {14, false, rowOf(kDA538), g3_predictor::none, g3_descriptor_model::none},
    {16, false, rowOf(kZA725), g3_predictor::none, g3_descriptor_model::none},
    {17, false, rowOf(kDO600), g3_predictor::none, g3_descriptor_model::none},
    {18, false, rowOf(kZA601), g3_predictor::none, g3_descriptor_model::none},
    {19, false, rowOf(kZE520), g3_predictor::none, g3_descriptor_model::none},
    {20, false, rowOf(kVA727), g3_predictor::none, g3_descriptor_model::none},
    {21, true, rowOf(kDO523_DU613), g3_predictor::DO523_55x10, g3_descriptor_model::none},
    {24, true, rowOf(kDO523_DU613), g3_predictor::DO523_55x10, g3_descriptor_model::none},
    {22, true, rowOf(kDI522), g3_predictor::ZI525_17x17_dist486, g3_descriptor_model::none},
    {23, true, rowOf(kDU616), g3_predictor::DU616_45x8, g3_descriptor_model::none},
    {25, false, rowOf(kRA516M0), g3_predictor::none, g3_descriptor_model::none},
    {26, false, rowOf(kZE520M0), g3_predictor::none, g3_descriptor_model::none},
    {27, false, rowOf(kDU613Q), g3_predictor::none, g3_descriptor_model::none},
    {28, true, rowOf(kZI525), g3_predictor::ZI525_dist486, g3_descriptor_model::none},
    {29, true, rowOf(kRU528), g3_predictor::RU528_50x10, g3_descriptor_model::none},
    {30, false, rowOf(kRU528_G6), g3_predictor::none, g3_descriptor_model::none},
    {31, false, kNoOverrides, g3_predictor::none, g3_descriptor_model::none},
    {32, false, kNoOverrides, g3_predictor::none, g3_descriptor_model::none},
    {33, false, rowOf(kZU702), g3_predictor::none, g3_descriptor_model::none},
    {34, false, rowOf(kZO602), g3_predictor::none, g3_descriptor_model::none},
    {35, true, rowOf(kVU617), g3_predictor::VU617_42x9, g3_descriptor_model::none},
    {36, true, rowOf(kVU617_G6), g3_predictor::VU617_42x9, g3_descriptor_model::VU617_18x18},
};

// Variant types (sensor number + 128) take their sensor's row, then learn at
// the row's threshold with their own pair-score floor.
struct VariantRow {
    // Variant type number as passed in; every entry here is its sensor number plus 128.
    uint32_t type;
    // Must name a type present in kSensorRows, because g3api_set_opt dereferences that lookup
    // without a null check.
    uint32_t sensor;
    // Written over the row's pair_score_floor after the row is applied.
    int32_t pairScoreFloor;
};

// Variant 147 maps to type 19, so it learns at that row's match_threshold of 620 with a floor of
// 8.
constexpr VariantRow kVariantRows[] = {
    {135, 7, 8}, {136, 8, 40}, {137, 9, 20}, {147, 19, 8}, {153, 25, 16}, {154, 26, 20},
};

// Variant numbers without a sensor row: they still adjust the base values but
// are reported as unknown.
constexpr Override kOrphan149[] = {{&g3_option::learning_score, 660}, {&g3_option::pair_score_floor, 8}};
// Orphan 157 writes one field on top of the base values and is then still rejected with
// G3_ERR_ARGUMENT.
constexpr Override kOrphan157[] = {{&g3_option::reserved_f, 10}};

// An orphan has no sensor row, so applyRow never runs for it and its saved and base-threshold
// fields keep kBase's values.
struct OrphanRow {
    uint32_t type;
    OverrideList overrides;
};

// Searched only after both the sensor and variant tables miss, so an orphan number must not appear
// in either.
constexpr OrphanRow kOrphanRows[] = {
    {149, rowOf(kOrphan149)},
    {157, rowOf(kOrphan157)},
};

// Adapters of the learned-model front ends, indexed by g3_predictor and
// g3_descriptor_model; an empty entry leaves the slot null.
constexpr g3_match_predictor_fn kPredictorCallbacks[] = {
    nullptr,  // none
    IMLmatch_predict_DO523_55x10,
    IMLmatch_predict_ZI525_17x17_dist486,
    IMLmatch_predict_DU616_45x8,
    IMLmatch_predict_ZI525_dist486,
    IMLmatch_predict_RU528_50x10,
    IMLmatch_predict_VU617_42x9,
};
// Ties the table length to the last predictor enum value plus one, so adding a model without an
// entry fails to compile.
static_assert(sizeof(kPredictorCallbacks) / sizeof(kPredictorCallbacks[0]) ==
                  static_cast<size_t>(g3_predictor::VU617_42x9) + 1,
              "one entry per predictor");

// Index 0 is none, which maps to null; index 1 is the only descriptor model.
constexpr g3_descriptor_fn kDescriptorCallbacks[] = {
    nullptr,  // none
    IMLDescriptor_VU617_18x18,
};
// Same length check for the descriptor table, keyed to the last descriptor enum value.
static_assert(sizeof(kDescriptorCallbacks) / sizeof(kDescriptorCallbacks[0]) ==
                  static_cast<size_t>(g3_descriptor_model::VU617_18x18) + 1,
              "one entry per descriptor model");

// Linear search over a static table; returns a pointer into it or null when no row has this type.
template <typename Row, size_t N>
const Row* findRow(const Row (&rows)[N], uint32_t type) {
    for (const Row& row : rows) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

// Writes the entries in list order, so when a field appears twice in one list the later value
// stays.
void apply(g3_option* option, OverrideList list) {
    for (size_t i = 0; i < list.count; ++i) {
        // Pointer-to-member access writes the int32 field the entry names inside this option.
        option->*(list.items[i].field) = list.items[i].value;
    }
}

// Gives every type the same starting point, so no value from an earlier call on the same option
// survives in the fields set here.
void writeBase(uint32_t sensorType, g3_option* option) {
    option->sensor_type = sensorType;
    // Writes every kBase value, including base_match_threshold and the saved fields, which
    // applyRow later replaces for types with a row.
    apply(option, rowOf(kBase));
    // These four pointer fields are nulled here; a descriptor callback is set again only by a row
    // that names a model.
    option->descriptor_weights = nullptr;
    option->match_predictor_weights = nullptr;
    option->descriptor_callback = nullptr;
    option->predictor_usage_record = nullptr;
}

// Layering order is base, then family P, then the row, then the saved copies. For type 23,
// max_template_size goes 170000 to 280000 and blur_strength 16 to 13.
void applyRow(const SensorRow& row, g3_option* option) {
    if (row.familyP) {
        apply(option, rowOf(kFamilyP));
    }
    apply(option, row.overrides);
    // Callback comes from the enum-indexed table, so the row only stores the model, not the
    // function.
    if (row.predictor != g3_predictor::none) {
        option->match_predictor_callback = g3_predictor_callback(row.predictor);
    }
    if (row.descriptor != g3_descriptor_model::none) {
        option->descriptor_callback = g3_descriptor_callback(row.descriptor);
    }
    // Accuracy levels and super-resolution mode restore from these copies.
    option->base_match_threshold = option->match_threshold;
    option->saved_resample_scale = option->resample_scale;
    option->saved_boundary_extension = option->boundary_extension;
}

// Resolves a variant to its sensor's row first; a type that is neither a variant nor a sensor row
// gives null.
const SensorRow* rowFor(uint32_t sensorType) {
    if (const VariantRow* variant = findRow(kVariantRows, sensorType)) {
        return findRow(kSensorRows, variant->sensor);
    }
    return findRow(kSensorRows, sensorType);
}

}  // namespace

// Returns G3_OK only for sensor and variant types. Every other type, including orphans and type 0,
// still leaves the option filled with base values and gets G3_ERR_ARGUMENT.
int g3api_set_opt(uint32_t sensorType, g3_option* option) {
    if (option == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    writeBase(sensorType, option);
    // Sensor rows are tried first; variant numbers start at 135 and do not collide with them.
    if (const SensorRow* row = findRow(kSensorRows, sensorType)) {
        applyRow(*row, option);
        return G3_OK;
    }
    if (const VariantRow* variant = findRow(kVariantRows, sensorType)) {
        applyRow(*findRow(kSensorRows, variant->sensor), option);
        // Learns at the sensor's own threshold. For variant 137 on type 9, which sets no
        // match_threshold, learning_score goes from 965 to 660 and pair_score_floor from 12 to 20.
        option->learning_score = option->match_threshold;
        option->pair_score_floor = variant->pairScoreFloor;
        return G3_OK;
    }
    // Orphan overrides go straight onto the base values, without family P values or saved copies.
    if (const OrphanRow* orphan = findRow(kOrphanRows, sensorType)) {
        apply(option, orphan->overrides);
    }
    return G3_ERR_ARGUMENT;
}

// Uses the same row resolution as the option setup, so variant 154 reports type 26's predictor
// (none). Orphans and types without rows report none.
g3_predictor g3_sensor_predictor(uint32_t sensorType) {
    const SensorRow* row = rowFor(sensorType);
    return row != nullptr ? row->predictor : g3_predictor::none;
}

g3_descriptor_model g3_sensor_descriptor(uint32_t sensorType) {
    const SensorRow* row = rowFor(sensorType);
    return row != nullptr ? row->descriptor : g3_descriptor_model::none;
}

// Indexes by the enum's numeric value. Any value past the table, such as one cast from an
// unchecked integer, gives null instead of reading out of bounds.
g3_match_predictor_fn g3_predictor_callback(g3_predictor model) {
    const size_t index = static_cast<size_t>(model);
    return index < sizeof(kPredictorCallbacks) / sizeof(kPredictorCallbacks[0])
               ? kPredictorCallbacks[index]
               : nullptr;
}

// Same bounded lookup for descriptor models: none and out-of-range values both give null.
g3_descriptor_fn g3_descriptor_callback(g3_descriptor_model model) {
    const size_t index = static_cast<size_t>(model);
    return index < sizeof(kDescriptorCallbacks) / sizeof(kDescriptorCallbacks[0])
               ? kDescriptorCallbacks[index]
               : nullptr;
}

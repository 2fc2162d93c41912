/*
 * Checks g3api_set_opt, which fills a g3_option record for a sensor type, against a table-driven
 * model of the expected values. The model starts from one shared base record, optionally applies a
 * second set of shared values, applies the type's own row of overrides, then copies three fields
 * into their paired fields. Most tests start from a record filled with a byte pattern, so only
 * fields the call writes can match. Other tests check variant types that reuse a sensor row, the
 * values kept on error, invariants over a range of types, the predictor and descriptor lookups,
 * the sensor name table, and allocation and freeing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "g3_sensor_config.h"
#include "g3_sys.h"

namespace {

// Pairs a member pointer with the member's spelled name so a failed comparison reports which field
// differs.
struct NamedField {
    const char* name;
    // Pointer to an int32_t member of g3_option; every entry in kFields points at one field of the
    // record.
    int32_t g3_option::*field;
};

// Stringizes the member name and takes its member pointer, so the name and the pointer can never
// disagree.
#define FIELD(f) {#f, &g3_option::f}
// Every int32 field of the record after the sensor type, in record order.
const NamedField kFields[] = {
    FIELD(blur_strength),
    FIELD(keypoint_threshold),
    FIELD(keep_raw_image),
    FIELD(descriptor_type),
    FIELD(edge_margin),
    FIELD(resample_scale),
    FIELD(coverage_method),
    FIELD(normalize_method),
    FIELD(normalize_var_bias),
    FIELD(blur_method),
    FIELD(learned_descriptor),
    FIELD(gradient_operator),
    FIELD(intensity_normalization),
    FIELD(reserved_a),
    FIELD(reserved_b),
    FIELD(extra_orientation_ratio),
    FIELD(orientation_histogram),
    FIELD(boundary_extension),
    FIELD(max_keypoints),
    FIELD(normalize_mean_radius),
    FIELD(normalize_var_radius),
    FIELD(keypoint_min_dist2),
    FIELD(keypoint_border),
    FIELD(reserved_c),
    FIELD(free_input_image),
    FIELD(coverage_measure),
    FIELD(block_quality_mode),
    FIELD(ratio_test),
    FIELD(ambiguous_distance_scale),
    FIELD(descriptor_distance_limit),
    FIELD(rotation_vote_window),
    FIELD(offset_tolerance),
    FIELD(match_threshold),
    FIELD(base_match_threshold),
    FIELD(min_subtemplate_features),
    FIELD(union_revoke_radius),
    FIELD(union_counter_gap),
    FIELD(keep_ambiguous_pairs),
    FIELD(learning_area_limit),
    FIELD(reserved_e),
    FIELD(algo_config_2003),
    FIELD(current_match_threshold),
    FIELD(rotation_candidates),
    FIELD(vote_centroid),
    FIELD(reserved_f),
    FIELD(rotation_stop_pairs),
    FIELD(fixed_pattern_radius),
    FIELD(spd_mask_threshold),
    FIELD(predictor_mode),
    FIELD(vote_distance_reference),
    FIELD(predictor_score_ceiling),
    FIELD(reserved_i),
    FIELD(subtemplate_score_floor),
    FIELD(reserved_j),
    FIELD(reserved_k),
    FIELD(relational_filter),
    FIELD(score_normalize),
    FIELD(uniqueness_mode),
    FIELD(uniqueness_weight),
    FIELD(uniqueness_margin),
    FIELD(min_matched_area),
    FIELD(fusion_count),
    FIELD(enroll_count),
    FIELD(redundant_offset_unit),
    FIELD(fusion_score),
    FIELD(bridge_score),
    FIELD(bridge_feature_limit),
    FIELD(bridge_merge_percent),
    FIELD(redundancy_mode),
    FIELD(redundant_area),
    FIELD(redundant_score),
    FIELD(learning_score),
    FIELD(max_template_size),
    FIELD(enroll_method),
    FIELD(quick_enroll),
    FIELD(saturated_quality_mode),
    FIELD(pair_score_floor),
    FIELD(reserved_q),
    FIELD(reserved_r),
    FIELD(saved_resample_scale),
    FIELD(saved_boundary_extension),
    FIELD(wet_to_normal),
    FIELD(reserved_s),
};
#undef FIELD

// The record every call starts from, written field by field.
g3_option baseRecord(uint32_t type) {
    // The memset runs first so that every member not named below, including the pointer fields and
    // any padding, starts at zero.
    g3_option e;
    std::memset(&e, 0, sizeof(e));
    // sensor_type is set to the caller's type even for types that have no row; the unknown-type
    // test expects exactly this.
    e.sensor_type = type;
    e.blur_strength = 16;
    e.keypoint_threshold = 1000;
    e.keep_raw_image = 0;
    e.descriptor_type = 3;
    e.edge_margin = 9;
    e.resample_scale = 1792;
    e.coverage_method = 1;
    e.normalize_method = 2;
    e.normalize_var_bias = 0;
    e.blur_method = 2;
    e.learned_descriptor = 0;
    e.gradient_operator = 1;
    e.intensity_normalization = 0;
    e.reserved_a = 0;
    e.reserved_b = 0;
    e.extra_orientation_ratio = 0;
    e.orientation_histogram = 648;
    e.boundary_extension = 0;
    e.max_keypoints = 512;
    e.normalize_mean_radius = 5;
    e.normalize_var_radius = 8;
    e.keypoint_min_dist2 = 7;
    e.keypoint_border = 11;
    e.reserved_c = 1;
    e.free_input_image = 0;
    e.coverage_measure = 0;
    e.block_quality_mode = 0;
    e.ratio_test = 700;
    e.ambiguous_distance_scale = 1024;
    e.descriptor_distance_limit = 115;
    e.rotation_vote_window = 7;
    e.offset_tolerance = 8;
    e.match_threshold = 660;
    e.base_match_threshold = 660;
    e.min_subtemplate_features = 5;
    // The only negative base value; rows 7, 8, 9 and others override it with positive radii.
    e.union_revoke_radius = -1;
    e.union_counter_gap = 24;
    e.keep_ambiguous_pairs = 0;
    e.learning_area_limit = 100;
    e.reserved_e = 990;
    e.algo_config_2003 = 0;
    e.current_match_threshold = 0;
    e.rotation_candidates = 0;
    e.vote_centroid = 1;
    e.reserved_f = 0;
    e.rotation_stop_pairs = 18;
    e.fixed_pattern_radius = 2;
    e.spd_mask_threshold = 82;
    e.predictor_mode = 1;
    e.vote_distance_reference = 128;
    e.predictor_score_ceiling = 1200;
    e.reserved_i = 420;
    e.subtemplate_score_floor = 0;
    e.reserved_j = 0;
    e.reserved_k = 0;
    e.relational_filter = 0;
    e.score_normalize = 0;
    e.uniqueness_mode = 0;
    e.uniqueness_weight = 16;
    e.uniqueness_margin = 28;
    e.min_matched_area = 35;
    e.fusion_count = 10;
    e.enroll_count = 20;
    e.redundant_offset_unit = 5;
    e.fusion_score = 240;
    e.bridge_score = 0;
    e.bridge_feature_limit = 550;
    e.bridge_merge_percent = 75;
    e.redundancy_mode = 1;
    e.redundant_area = 20;
    e.redundant_score = 240;
    e.learning_score = 735;
    // This is the largest base value; rows 27, 30 and 33 override it, and the shared family values
    // override it for rows marked familyP.
    e.max_template_size = 170000;
    e.enroll_method = 0;
    e.quick_enroll = 0;
    e.saturated_quality_mode = 0;
    e.pair_score_floor = 0;
    e.reserved_q = 0;
    e.reserved_r = 3000;
    // Mirrors resample_scale here, and expectedRecord copies it again after overrides so the pair
    // stays equal.
    e.saved_resample_scale = 1792;
    e.saved_boundary_extension = 0;
    e.wet_to_normal = 0;
    e.reserved_s = 0;
    return e;
}

// Shared values for rows with familyP set. expectedRecord applies them before the row's own
// overrides, so a row entry for the same field would win.
void applyFamilyP(g3_option& e) {
    e.blur_strength = 13;
    e.keep_raw_image = 2;
    e.reserved_b = 400;
    e.keypoint_border = 9;
    e.rotation_vote_window = 8;
    e.offset_tolerance = 9;
    e.union_revoke_radius = 7;
    e.keep_ambiguous_pairs = 1;
    e.reserved_e = 750;
    e.rotation_candidates = 4;
    e.fusion_count = 4;
    e.redundant_area = 80;
    // The same 280000 that row 30 sets through its own overrides without the familyP flag.
    e.max_template_size = 280000;
    e.enroll_method = 8;
    e.reserved_q = 1;
    e.reserved_r = 800;
}

// One override entry: the field to write and the value to store in it.
struct Value {
    int32_t g3_option::*field;
    int32_t value;
};

// One sensor row. familyP selects applyFamilyP, and overrides are applied in list order, so a
// field listed twice would keep its last value.
struct SensorCase {
    uint32_t type;
    bool familyP;
    std::vector<Value> overrides;
};

// The per-sensor overrides, row by row.
const std::vector<SensorCase> kSensorCases = {
    {5, false, {{&g3_option::learning_area_limit, 85}}},
    {7, false, {
        {&g3_option::keypoint_threshold, 1200}, {&g3_option::ratio_test, 720},
        {&g3_option::match_threshold, 620}, {&g3_option::union_revoke_radius, 8},
        {&g3_option::union_counter_gap, 28}, {&g3_option::reserved_e, 930},
        {&g3_option::learning_score, 870}
    }},
    {8, false, {
        {&g3_option::intensity_normalization, 1}, {&g3_option::ratio_test, 900},
        {&g3_option::min_subtemplate_features, 7}, {&g3_option::union_revoke_radius, 6},
        {&g3_option::union_counter_gap, 36}, {&g3_option::keep_ambiguous_pairs, 1},
        {&g3_option::learning_score, 1100}, {&g3_option::pair_score_floor, 32}
    }},
    {9, false, {
        {&g3_option::orientation_histogram, 604}, {&g3_option::ratio_test, 720},
        {&g3_option::union_revoke_radius, 7}, {&g3_option::union_counter_gap, 26},
        {&g3_option::learning_score, 965}, {&g3_option::pair_score_floor, 12}
    }},
    {11, false, {{&g3_option::resample_scale, 1024}}},
    {14, false, {
        {&g3_option::keypoint_threshold, 1200}, {&g3_option::ratio_test, 720},
        {&g3_option::match_threshold, 620}, {&g3_option::union_revoke_radius, 8},
        {&g3_option::union_counter_gap, 28}, {&g3_option::reserved_e, 930}
    }},
    {16, false, {
        {&g3_option::keypoint_threshold, 1205}, {&g3_option::keep_raw_image, 1},
        {&g3_option::resample_scale, 1127}, {&g3_option::reserved_a, 1},
        {&g3_option::ratio_test, 938}, {&g3_option::descriptor_distance_limit, 127},
        {&g3_option::rotation_vote_window, 8}, {&g3_option::offset_tolerance, 7}
    }},
    {17, false, {{&g3_option::resample_scale, 1280}}},
    {18, false, {
        {&g3_option::keypoint_threshold, 1255}, {&g3_option::resample_scale, 1280},
        {&g3_option::ratio_test, 872}, {&g3_option::descriptor_distance_limit, 123},
        {&g3_option::rotation_vote_window, 9}, {&g3_option::offset_tolerance, 6},
        {&g3_option::union_revoke_radius, 7}, {&g3_option::union_counter_gap, 32}
    }},
    {19, false, {
        {&g3_option::blur_strength, 15}, {&g3_option::resample_scale, 1920},
        {&g3_option::ratio_test, 720}, {&g3_option::match_threshold, 620},
        {&g3_option::union_revoke_radius, 7}, {&g3_option::union_counter_gap, 26},
        {&g3_option::reserved_e, 930}, {&g3_option::learning_score, 670}
    }},
    {20, false, {
        {&g3_option::keypoint_threshold, 1205}, {&g3_option::resample_scale, 1127},
        {&g3_option::ratio_test, 938}, {&g3_option::descriptor_distance_limit, 127},
        {&g3_option::rotation_vote_window, 8}, {&g3_option::offset_tolerance, 7}
    }},
    {21, true, {
        {&g3_option::keypoint_threshold, 840}, {&g3_option::resample_scale, 1860},
        {&g3_option::extra_orientation_ratio, 1000}, {&g3_option::boundary_extension, 3},
        {&g3_option::ratio_test, 800}, {&g3_option::descriptor_distance_limit, 112},
        {&g3_option::match_threshold, 900}, {&g3_option::union_counter_gap, 6},
        {&g3_option::predictor_mode, 3}, {&g3_option::predictor_score_ceiling, 1100},
        {&g3_option::subtemplate_score_floor, 620}, {&g3_option::fusion_score, 600},
        {&g3_option::learning_score, 900}
    }},
    {24, true, {
        {&g3_option::keypoint_threshold, 840}, {&g3_option::resample_scale, 1860},
        {&g3_option::extra_orientation_ratio, 1000}, {&g3_option::boundary_extension, 3},
        {&g3_option::ratio_test, 800}, {&g3_option::descriptor_distance_limit, 112},
        {&g3_option::match_threshold, 900}, {&g3_option::union_counter_gap, 6},
        {&g3_option::predictor_mode, 3}, {&g3_option::predictor_score_ceiling, 1100},
        {&g3_option::subtemplate_score_floor, 620}, {&g3_option::fusion_score, 600},
        {&g3_option::learning_score, 900}
    }},
    {22, true, {
        {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 1860},
        {&g3_option::extra_orientation_ratio, 950}, {&g3_option::boundary_extension, 33},
        {&g3_option::ratio_test, 850}, {&g3_option::descriptor_distance_limit, 116},
        {&g3_option::match_threshold, 700}, {&g3_option::union_counter_gap, 6},
        {&g3_option::predictor_mode, 3}, {&g3_option::predictor_score_ceiling, 950},
        {&g3_option::subtemplate_score_floor, 520}, {&g3_option::relational_filter, 1},
        {&g3_option::fusion_score, 600}, {&g3_option::learning_score, 700},
        {&g3_option::reserved_s, 45}
    }},
    {23, true, {
        {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 1860},
        {&g3_option::normalize_var_bias, 18}, {&g3_option::extra_orientation_ratio, 950},
        {&g3_option::boundary_extension, 3}, {&g3_option::ratio_test, 850},
        {&g3_option::descriptor_distance_limit, 116}, {&g3_option::match_threshold, 700},
        {&g3_option::union_counter_gap, 9}, {&g3_option::predictor_mode, 3},
        {&g3_option::predictor_score_ceiling, 1300}, {&g3_option::subtemplate_score_floor, 520},
        {&g3_option::relational_filter, 1}, {&g3_option::uniqueness_mode, 2},
        {&g3_option::uniqueness_weight, 29}, {&g3_option::uniqueness_margin, 14},
        {&g3_option::fusion_score, 600}, {&g3_option::bridge_score, 10000},
        {&g3_option::learning_score, 700}, {&g3_option::reserved_s, 45}
    }},
    {25, false, {
        {&g3_option::intensity_normalization, 1}, {&g3_option::ratio_test, 900},
        {&g3_option::descriptor_distance_limit, 116}, {&g3_option::offset_tolerance, 7},
        {&g3_option::match_threshold, 580}, {&g3_option::min_subtemplate_features, 7},
        {&g3_option::union_revoke_radius, 16}, {&g3_option::union_counter_gap, 34},
        {&g3_option::keep_ambiguous_pairs, 1}, {&g3_option::reserved_e, 870},
        {&g3_option::learning_score, 700}, {&g3_option::pair_score_floor, 8}
    }},
    {26, false, {
        {&g3_option::blur_strength, 15}, {&g3_option::resample_scale, 2048},
        {&g3_option::reserved_b, 400}, {&g3_option::extra_orientation_ratio, 800},
        {&g3_option::ratio_test, 650}, {&g3_option::descriptor_distance_limit, 108},
        {&g3_option::rotation_vote_window, 6}, {&g3_option::offset_tolerance, 12},
        {&g3_option::match_threshold, 550}, {&g3_option::union_revoke_radius, 6},
        {&g3_option::union_counter_gap, 20}, {&g3_option::reserved_e, 900},
        {&g3_option::learning_score, 600}, {&g3_option::pair_score_floor, 12}
    }},
    {27, false, {
        {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 2048},
        {&g3_option::reserved_b, 400}, {&g3_option::descriptor_distance_limit, 117},
        {&g3_option::match_threshold, 500}, {&g3_option::min_subtemplate_features, 7},
        {&g3_option::union_revoke_radius, 6}, {&g3_option::union_counter_gap, 20},
        {&g3_option::keep_ambiguous_pairs, 1}, {&g3_option::learning_area_limit, 85},
        {&g3_option::reserved_e, 750}, {&g3_option::algo_config_2003, 6},
        {&g3_option::learning_score, 550}, {&g3_option::max_template_size, 240000},
        {&g3_option::reserved_q, 1}
    }},
    {28, true, {
        {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 1860},
        {&g3_option::extra_orientation_ratio, 950}, {&g3_option::boundary_extension, 3},
        {&g3_option::ratio_test, 850}, {&g3_option::descriptor_distance_limit, 116},
        {&g3_option::match_threshold, 700}, {&g3_option::union_counter_gap, 6},
        {&g3_option::predictor_mode, 3}, {&g3_option::predictor_score_ceiling, 1350},
        {&g3_option::subtemplate_score_floor, 520}, {&g3_option::relational_filter, 1},
        {&g3_option::fusion_score, 600}, {&g3_option::learning_score, 700},
        {&g3_option::reserved_s, 45}
    }},
    {29, true, {
        {&g3_option::keypoint_threshold, 840}, {&g3_option::resample_scale, 1860},
        {&g3_option::extra_orientation_ratio, 900}, {&g3_option::boundary_extension, 3},
        {&g3_option::ratio_test, 900}, {&g3_option::descriptor_distance_limit, 112},
        {&g3_option::match_threshold, 1000}, {&g3_option::min_subtemplate_features, 6},
        {&g3_option::union_counter_gap, 6}, {&g3_option::predictor_mode, 3},
        {&g3_option::predictor_score_ceiling, 1300}, {&g3_option::subtemplate_score_floor, 620},
        {&g3_option::relational_filter, 1}, {&g3_option::uniqueness_mode, 2},
        {&g3_option::fusion_score, 600}, {&g3_option::learning_score, 1000},
        {&g3_option::reserved_s, 50}
    }},
    {30, false, {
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
        {&g3_option::reserved_q, 1}
    }},
    {31, false, {}},
    {32, false, {}},
    {33, false, {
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
        {&g3_option::learning_score, 800}, {&g3_option::max_template_size, 1200000}
    }},
    {34, false, {
        {&g3_option::blur_strength, 15}, {&g3_option::resample_scale, 1920},
        {&g3_option::boundary_extension, 22}, {&g3_option::ratio_test, 720},
        {&g3_option::match_threshold, 620}, {&g3_option::union_revoke_radius, 7},
        {&g3_option::union_counter_gap, 26}, {&g3_option::reserved_e, 930},
        {&g3_option::learning_score, 620}
    }},
    {35, true, {
        {&g3_option::keypoint_threshold, 800}, {&g3_option::resample_scale, 1328},
        {&g3_option::normalize_var_bias, 18}, {&g3_option::extra_orientation_ratio, 990},
        {&g3_option::boundary_extension, 55}, {&g3_option::ratio_test, 850},
        {&g3_option::match_threshold, 700}, {&g3_option::union_counter_gap, 9},
        {&g3_option::predictor_mode, 3}, {&g3_option::predictor_score_ceiling, 1300},
        {&g3_option::subtemplate_score_floor, 520}, {&g3_option::relational_filter, 1},
        {&g3_option::uniqueness_mode, 2}, {&g3_option::uniqueness_weight, 29},
        {&g3_option::uniqueness_margin, 14}, {&g3_option::enroll_count, 15},
        {&g3_option::fusion_score, 600}, {&g3_option::bridge_score, 10000},
        {&g3_option::learning_score, 700}, {&g3_option::reserved_s, 45}
    }},
    {36, true, {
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
        {&g3_option::learning_score, 600}, {&g3_option::reserved_s, 45}
    }},
};

// Linear search of kSensorCases by type. It returns the first matching row, or null when no row
// has the type. The variant test only asks for sensor types that have rows.
const SensorCase* caseFor(uint32_t type) {
    for (const auto& c : kSensorCases) {
        if (c.type == type) {
            return &c;
        }
    }
    return nullptr;
}

// Builds the expected record for a type from a row. The type passed in is stored as sensor_type,
// so a variant type can reuse another sensor's row.
g3_option expectedRecord(uint32_t type, const SensorCase& row) {
    g3_option e = baseRecord(type);
    if (row.familyP) {
        applyFamilyP(e);
    }
    // Each entry writes through its member pointer. For example, row 7 changes match_threshold
    // from 660 to 620.
    for (const auto& v : row.overrides) {
        e.*(v.field) = v.value;
    }
    // The three mirror copies come after the overrides so they reflect the final values. For row
    // 7, base_match_threshold becomes 620, not the base 660. For row 21, saved_resample_scale
    // becomes 1860 and saved_boundary_extension becomes 3. Done earlier, they would keep 1792 and
    // 0.
    e.base_match_threshold = e.match_threshold;
    e.saved_resample_scale = e.resample_scale;
    e.saved_boundary_extension = e.boundary_extension;
    return e;
}

// Compares sensor_type and every field in kFields, tagging each failure with the field name.
// Pointer members are not compared here; the tests check them separately.
void expectFields(const g3_option& expected, const g3_option& actual) {
    EXPECT_EQ(expected.sensor_type, actual.sensor_type);
    for (const auto& f : kFields) {
        EXPECT_EQ(expected.*(f.field), actual.*(f.field)) << f.name;
    }
}

// A record filled with a pattern, so that every field left unwritten shows.
g3_option dirtyRecord() {
    // The existing comment covers the intent. The byte fill also makes each pointer member
    // non-null until the call clears it.
    g3_option o;
    std::memset(&o, 0x5A, sizeof(o));
    return o;
}

// Only its address is used. The test stores it in match_predictor_callback to see whether the call
// keeps or replaces it.
int fakePredictor(void**, int, int, const int32_t*) { return 1; }

// The ASSERT stops the test if the table's length changes. The offset set then catches a field
// listed twice, because a repeated member collapses into one offset and the count drops below 83.
TEST(G3SensorConfig, FieldListCoversTheRecord) {
    ASSERT_EQ(83u, sizeof(kFields) / sizeof(kFields[0]));
    std::set<size_t> offsets;
    g3_option o{};
    for (const auto& f : kFields) {
        // Byte offset of the member within the record, found by subtracting the record's address
        // from the member's address as char pointers.
        offsets.insert(reinterpret_cast<const char*>(&(o.*(f.field))) - reinterpret_cast<const char*>(&o));
    }
    EXPECT_EQ(83u, offsets.size());
}

TEST(G3SensorConfig, EveryRowGivesItsTableValues) {
    // Every row is checked against its built record. Each iteration starts from a fresh patterned
    // record, so one row's writes cannot leak into the next.
    for (const auto& row : kSensorCases) {
        SCOPED_TRACE("sensor type " + std::to_string(row.type));
        g3_option actual = dirtyRecord();
        EXPECT_EQ(G3_OK, g3api_set_opt(row.type, &actual));
        expectFields(expectedRecord(row.type, row), actual);
        // Null is expected here although dirtyRecord filled these members with the pattern, so the
        // call must clear them for every row.
        EXPECT_EQ(nullptr, actual.descriptor_weights);
        EXPECT_EQ(nullptr, actual.match_predictor_weights);
        EXPECT_EQ(nullptr, actual.predictor_usage_record);
    }
}

TEST(G3SensorConfig, VariantsTakeTheirSensorRowAndLearnAtItsThreshold) {
    // A variant type whose fields come from a sensor row, except for two values that the variant
    // sets itself.
    struct VariantCase {
        uint32_t type;
        uint32_t sensor;
        int32_t learningScore;
        int32_t pairScoreFloor;
    };
    // Each variant type in this table is its sensor type plus 128. For example, 135 uses row 7 but
    // expects learning_score 620 instead of the row's 870, and pair_score_floor 8 instead of 0.
    const VariantCase cases[] = {
        {135, 7, 620, 8}, {136, 8, 660, 40}, {137, 9, 660, 20},
        {147, 19, 620, 8}, {153, 25, 580, 16}, {154, 26, 550, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("sensor type " + std::to_string(c.type));
        g3_option expected = expectedRecord(c.type, *caseFor(c.sensor));
        // Overwriting after expectedRecord is correct because the mirror copies never touch these
        // two fields.
        expected.learning_score = c.learningScore;
        expected.pair_score_floor = c.pairScoreFloor;
        g3_option actual = dirtyRecord();
        EXPECT_EQ(G3_OK, g3api_set_opt(c.type, &actual));
        expectFields(expected, actual);
    }
}

TEST(G3SensorConfig, UnknownTypesKeepTheBaseValues) {
    // None of these types has a row in kSensorCases, and the range includes 0, 128 and the largest
    // uint32_t.
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 6u, 10u, 12u, 13u, 15u, 37u, 128u, 133u, 148u, 200u,
                          0xFFFFFFFFu}) {
        SCOPED_TRACE("sensor type " + std::to_string(type));
        g3_option actual = dirtyRecord();
        // The call reports an error but still writes the whole base record, with sensor_type set
        // to the requested type, so no field keeps the pattern.
        EXPECT_EQ(G3_ERR_ARGUMENT, g3api_set_opt(type, &actual));
        expectFields(baseRecord(type), actual);
    }
    // Type 149 also returns an error, yet on top of the base values it sets learning_score 660 and
    // pair_score_floor 8.
    g3_option actual = dirtyRecord();
    EXPECT_EQ(G3_ERR_ARGUMENT, g3api_set_opt(149, &actual));
    g3_option expected = baseRecord(149);
    expected.learning_score = 660;
    expected.pair_score_floor = 8;
    expectFields(expected, actual);

    // Type 157 returns an error with the base values plus reserved_f 10; reusing expected and
    // actual from the block above is safe because both are rebuilt first.
    actual = dirtyRecord();
    EXPECT_EQ(G3_ERR_ARGUMENT, g3api_set_opt(157, &actual));
    expected = baseRecord(157);
    expected.reserved_f = 10;
    expectFields(expected, actual);

    // A null record with a valid type is rejected with the same error code used for unknown types.
    EXPECT_EQ(G3_ERR_ARGUMENT, g3api_set_opt(29, nullptr));
}

// Spot checks that do not depend on the table model. Type 29 is a familyP row and also has a
// learned predictor. Type 19 has neither.
TEST(G3SensorConfig, DriverSensorsSpotValues) {
    g3_option o = dirtyRecord();
    ASSERT_EQ(G3_OK, g3api_set_opt(29, &o));
    EXPECT_EQ(29u, o.sensor_type);
    EXPECT_EQ(1860, o.resample_scale);
    EXPECT_EQ(3, o.boundary_extension);
    EXPECT_EQ(1000, o.match_threshold);
    EXPECT_EQ(3, o.predictor_mode);
    // 280000 comes from applyFamilyP, since row 29 does not override max_template_size.
    EXPECT_EQ(280000, o.max_template_size);
    EXPECT_EQ(6, o.min_subtemplate_features);
    EXPECT_EQ(g3_predictor::RU528_50x10, g3_sensor_predictor(29));
    // The record's callback must be the function that g3_predictor_callback returns for the
    // sensor's predictor.
    EXPECT_EQ(g3_predictor_callback(g3_predictor::RU528_50x10), o.match_predictor_callback);

    o = dirtyRecord();
    ASSERT_EQ(G3_OK, g3api_set_opt(19, &o));
    EXPECT_EQ(1920, o.resample_scale);
    EXPECT_EQ(620, o.match_threshold);
    EXPECT_EQ(670, o.learning_score);
    // Row 19 does not override predictor_mode, so the base value 1 remains.
    EXPECT_EQ(1, o.predictor_mode);
    EXPECT_EQ(g3_predictor::none, g3_sensor_predictor(19));
}

TEST(G3SensorConfig, InvariantsHoldForEveryType) {
    // The return value is ignored because the mirror fields must match on both the success and the
    // error path, across every type from 0 to 299.
    for (uint32_t type = 0; type < 300; ++type) {
        g3_option o = dirtyRecord();
        (void)g3api_set_opt(type, &o);
        EXPECT_EQ(o.match_threshold, o.base_match_threshold) << type;
        EXPECT_EQ(o.resample_scale, o.saved_resample_scale) << type;
        EXPECT_EQ(o.boundary_extension, o.saved_boundary_extension) << type;
    }
}

TEST(G3SensorConfig, LearnedModelsNamedByTheRows) {
    struct ModelCase {
        uint32_t type;
        g3_predictor predictor;
        g3_descriptor_model descriptor;
    };
    // Each familyP row in kSensorCases names a predictor here. Only type 36 also names a
    // descriptor model. Type 147, a variant of 19, shares 19's lack of a predictor.
    const ModelCase cases[] = {
        {21, g3_predictor::DO523_55x10, g3_descriptor_model::none},
        {24, g3_predictor::DO523_55x10, g3_descriptor_model::none},
        {22, g3_predictor::ZI525_17x17_dist486, g3_descriptor_model::none},
        {23, g3_predictor::DU616_45x8, g3_descriptor_model::none},
        {28, g3_predictor::ZI525_dist486, g3_descriptor_model::none},
        {29, g3_predictor::RU528_50x10, g3_descriptor_model::none},
        {35, g3_predictor::VU617_42x9, g3_descriptor_model::none},
        {36, g3_predictor::VU617_42x9, g3_descriptor_model::VU617_18x18},
        {19, g3_predictor::none, g3_descriptor_model::none},
        {30, g3_predictor::none, g3_descriptor_model::none},
        {147, g3_predictor::none, g3_descriptor_model::none},
        {0, g3_predictor::none, g3_descriptor_model::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.predictor, g3_sensor_predictor(c.type)) << c.type;
        EXPECT_EQ(c.descriptor, g3_sensor_descriptor(c.type)) << c.type;
    }
}

TEST(G3SensorConfig, PredictorSlotKeptForTypesWithoutPredictor) {
    // Types with no predictor, covering both results: 0 and 149 return an error, while 19, 30 and
    // 147 succeed.
    for (uint32_t type : {0u, 19u, 30u, 147u, 149u}) {
        g3_option o = dirtyRecord();
        // Preset after the pattern fill, so the assertion can tell a kept callback from a cleared
        // or replaced one.
        o.match_predictor_callback = fakePredictor;
        (void)g3api_set_opt(type, &o);
        // The preset callback must survive for these types, while descriptor_callback, filled with
        // the pattern, must come back null.
        EXPECT_EQ(&fakePredictor, o.match_predictor_callback) << type;
        EXPECT_EQ(nullptr, o.descriptor_callback) << type;
    }
    // For a type with a predictor, the preset callback is replaced by that predictor's callback.
    g3_option o = dirtyRecord();
    o.match_predictor_callback = fakePredictor;
    ASSERT_EQ(G3_OK, g3api_set_opt(29, &o));
    EXPECT_EQ(g3_predictor_callback(g3_predictor::RU528_50x10), o.match_predictor_callback);
}

TEST(G3SensorConfig, SensorNames) {
    EXPECT_STREQ("Unknow", SENSOR_NAME[0]);
    EXPECT_STREQ("ZE520", SENSOR_NAME[19]);
    EXPECT_STREQ("RU528", SENSOR_NAME[29]);
    EXPECT_STREQ("ZU702old", SENSOR_NAME[11]);
    EXPECT_STREQ("SP", SENSOR_NAME[15]);
    EXPECT_STREQ("VU617_G6", SENSOR_NAME[36]);
    // Every entry must be non-null. The set collapses equal names, so the final check passes only
    // when the number of distinct names equals G3_SENSOR_NAME_COUNT.
    std::set<std::string> names;
    // The range-for walks the whole array, so SENSOR_NAME must be an array of known bound rather
    // than a pointer.
    for (const char* name : SENSOR_NAME) {
        ASSERT_NE(nullptr, name);
        names.insert(name);
    }
    EXPECT_EQ(static_cast<size_t>(G3_SENSOR_NAME_COUNT), names.size());
}

TEST(G3SensorConfig, AllocatedOptionHoldsTheBaseValues) {
    // The allocated record must hold the base values as for type 0, including sensor_type 0, with
    // both callback members null.
    g3_option* o = g3_alloc_option();
    ASSERT_NE(nullptr, o);
    expectFields(baseRecord(0), *o);
    EXPECT_EQ(nullptr, o->match_predictor_callback);
    EXPECT_EQ(nullptr, o->descriptor_callback);
    g3_free_option(o);
    // Freeing null is called directly; if it crashed, the test run would fail.
    g3_free_option(nullptr);
}

}  // namespace

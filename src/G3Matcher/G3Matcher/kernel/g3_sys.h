#pragma once
// The algorithm's result codes and its process-wide option record: every
// tunable of extraction, matching, enrolment and learning for one sensor type.
// g3api_set_opt (g3_sensor_config.h) fills it; the record is read through the
// global option pointer or a copy, on one thread at a time.
#include <cstddef>
#include <cstdint>

// Results of the algorithm library: 0 or a length for success, else one of these.
constexpr int G3_OK = 0;
constexpr int G3_ERR_NO_MEMORY = -1000;
constexpr int G3_ERR_INVALID = -1001;        // invalid content
constexpr int G3_ERR_ARGUMENT = -1002;       // missing argument or unknown sensor type

// Learned match predictor: the four predictor maps as image blocks (16-bit
// distance map, 16-bit quality map, 8-bit bit map, 8-bit byte map), the map
// width and height, and the weight table. Positive: same finger.
typedef int (*g3_match_predictor_fn)(void** maps, int width, int height, const int32_t* weights);
// Learned descriptor: image patch of side x side bytes, side, weight table,
// the feature's (zeroed) descriptor area and the descriptor work area.
typedef void (*g3_descriptor_fn)(const uint8_t* patch, int side, const int32_t* weights,
                                 uint8_t* descriptor, void* workArea);

// Field order, widths and values are fixed: saved settings and the other
// parts of the algorithm address the record as laid out here. Fields marked
// "unread" are set per sensor type but have no reader in this library.
//
// Aliases by which some settings are also known:
// orientation_threshold = reserved_b, bilinear_sampling = reserved_c,
// patch_radius = edge_margin, blur_param = blur_strength, derivative_mode =
// gradient_operator, orientation_bins = orientation_histogram,
// keypoint_min_distance2 = keypoint_min_dist2, ml_descriptor =
// learned_descriptor, fixed_pattern_distance = fixed_pattern_radius,
// max_descriptor_distance = descriptor_distance_limit, uniqueness_gain =
// uniqueness_weight, verify_setting = current_match_threshold, match_floor =
// match_threshold, score_reference = base_match_threshold, raw_image_mode =
// keep_raw_image, normalize_score = score_normalize, predictor_weights =
// match_predictor_weights, blur_mode = blur_method, coverage_mode =
// coverage_method, coverage_source = coverage_measure, bad_block_mode =
// block_quality_mode, preprocess_mode = intensity_normalization,
// normalize_mode = normalize_method, norm_smooth_radius =
// normalize_mean_radius, norm_var_radius = normalize_var_radius,
// norm_var_param = normalize_var_bias, uniqueness_map = uniqueness_mode.
struct g3_option {
    uint32_t sensor_type;             // type the record was filled for
    int32_t blur_strength;            // Gaussian smoothing of extraction, ten times sigma
    int32_t keypoint_threshold;       // minimum corner response of a keypoint
    int32_t keep_raw_image;           // keep the prepared 8-bit image in the feature set (1: also re-extract)
    int32_t descriptor_type;          // descriptor type 0..3 of new feature sets
    int32_t edge_margin;              // edge margin in pixels (also descriptor window size switch)
    int32_t resample_scale;           // resampling before extraction, in 1/1024
    int32_t coverage_method;          // 0 none, 1 smoothing and local variation, 2 block std deviation
    int32_t normalize_method;         // 1 max-min stretch, 2 moving normalisation
    int32_t normalize_var_bias;       // bias added to the local variance
    int32_t blur_method;              // 1 2-D Gaussian, 2 separable Gaussian, 3 box blur
    int32_t learned_descriptor;       // 1: learned 16-byte descriptors through descriptor_callback
    int32_t gradient_operator;        // 0 smoothed Scharr, 1 Scharr, 2 Sobel
    int32_t intensity_normalization;  // 1: normalise the input intensity first
    int32_t reserved_a;               // unread
    int32_t reserved_b;               // keypoint orientation strength floor (0: none)
    int32_t extra_orientation_ratio;  // extra orientations above this share of the peak, 1/1024
    int32_t orientation_histogram;    // tens: sampling window, units: bin width in degrees
    int32_t boundary_extension;       // learned border: tens columns, units rows per side
    int32_t max_keypoints;            // most keypoints collected by detection
    int32_t normalize_mean_radius;    // local-mean window of moving normalisation
    int32_t normalize_var_radius;     // local-variance window of moving normalisation
    int32_t keypoint_min_dist2;       // squared distance below which keypoints compete
    int32_t keypoint_border;          // rows and columns at each edge without keypoints
    int32_t reserved_c;               // 1: descriptors sample bilinearly, else the nearest pixel
    int32_t free_input_image;         // 1: extraction frees the caller's image after resampling
    int32_t coverage_measure;         // types 23 and 29: 0 dark percentage, 1 wet percentage
    int32_t block_quality_mode;       // type 23: 1 revoke by block map, 2 by block list
    int32_t ratio_test;               // best/second-best distance ratio limit, 1/1024; 0 off
    int32_t ambiguous_distance_scale; // distance limit scale of kept ambiguous pairs, 1/1024
    int32_t descriptor_distance_limit;// largest descriptor distance of a candidate pair
    int32_t rotation_vote_window;     // rotation vote window in histogram bins
    int32_t offset_tolerance;         // offset vote window and largest deviation
    int32_t match_threshold;          // floor of the verification threshold
    int32_t base_match_threshold;     // the type's own threshold
    int32_t min_subtemplate_features; // fewest features for a sub-template to count or be stored
    int32_t union_revoke_radius;      // feature-union revocation radius; 0 or below off
    int32_t union_counter_gap;        // match-counter lead used with union_revoke_radius
    int32_t keep_ambiguous_pairs;     // 1: keep ambiguous pairs in a second match detail
    int32_t learning_area_limit;      // learn only below this matched area (per cent)
    int32_t reserved_e;               // unread
    int32_t algo_config_2003;         // configuration id 2003 (set and read back only)
    int32_t current_match_threshold;  // threshold of the verification in progress
    int32_t rotation_candidates;      // rotation peaks tried by the matcher; below 1 one pass
    int32_t vote_centroid;            // refine votes to their weighted centre; 0 skips the offset vote
    int32_t reserved_f;               // unread
    int32_t rotation_stop_pairs;      // rotation search stops at twice this many pairs
    int32_t fixed_pattern_radius;     // position tolerance of the fixed-pattern finder
    int32_t spd_mask_threshold;       // histogram percentile of the SPD mask finders
    int32_t predictor_mode;           // match predictor used above 2 (3 both, 4 no negatives, 5 no positives)
    int32_t vote_distance_reference;  // reference distance of the distance-weighted vote
    int32_t predictor_score_ceiling;  // predictor asked only below this score
    int32_t reserved_i;               // unread
    int32_t subtemplate_score_floor;  // lowest score for a sub-template to count
    int32_t reserved_j;               // unread
    int32_t reserved_k;               // unread
    int32_t relational_filter;        // 1: filter pairs by mutual geometry before the vote
    int32_t score_normalize;          // 1: normalise scores against base_match_threshold
    int32_t uniqueness_mode;          // 2: uniqueness map at extraction, 1: filled by the matcher
    int32_t uniqueness_weight;        // uniqueness distance adjustment gain, 1/16
    int32_t uniqueness_margin;        // uniqueness distance adjustment margin
    int32_t min_matched_area;         // area (per cent) below which wet-to-normal matches score 0
    int32_t fusion_count;             // first touches kept as sub-templates
    int32_t enroll_count;             // touches of an enrolment
    int32_t redundant_offset_unit;    // shift and rotation unit of the redundancy test
    int32_t fusion_score;             // score at which sub-templates are fused
    int32_t bridge_score;             // second, higher fusion score
    int32_t bridge_feature_limit;     // sub-template size above which bridge_score applies
    int32_t bridge_merge_percent;     // merge percentage from which bridge_score applies
    int32_t redundancy_mode;          // 1 compare with previous touch, 2 area growth
    int32_t redundant_area;           // matched area or area growth of the redundancy test
    int32_t redundant_score;          // score from which a touch is merged, not appended
    int32_t learning_score;           // lowest score at which learning merges a probe
    int32_t max_template_size;        // largest enrol template in bytes
    int32_t enroll_method;            // 0 sub-templates, 8 area-based fusion, 9 swipe
    int32_t quick_enroll;             // skip redundancy and cross tests, quick matcher
    int32_t saturated_quality_mode;   // treat quality 8191 features apart
    int32_t pair_score_floor;         // soft floor of a pair's score contribution
    int32_t reserved_q;               // unread
    int32_t reserved_r;               // unread
    int32_t saved_resample_scale;     // the type's resample_scale, restored after super-resolution
    int32_t saved_boundary_extension; // the type's boundary_extension, restored likewise
    int32_t wet_to_normal;            // 1 while wet-to-normal mode is on
    int32_t reserved_s;               // unread
    const int32_t* descriptor_weights;           // weight table of descriptor_callback
    const int32_t* match_predictor_weights;      // weight table of match_predictor_callback (table 2101)
    g3_descriptor_fn descriptor_callback;        // learned descriptor, or null
    g3_match_predictor_fn match_predictor_callback;  // learned match predictor, or null
    int32_t* predictor_usage_record;  // caller's record; its fourth int32 is set to 1 when the predictor ran
};

static_assert(offsetof(g3_option, reserved_s) == 83 * 4, "84 int32 fields come first");
static_assert(offsetof(g3_option, descriptor_weights) == 84 * 4, "64-bit slots follow the int32 fields");
static_assert(sizeof(g3_option) == 84 * 4 + 5 * 8, "five 64-bit slots close the record");

// A zeroed record holding the base values (sensor type 0), or null when
// memory is short.
g3_option* g3_alloc_option();
// Releases a record of g3_alloc_option; null is ignored.
void g3_free_option(g3_option* option);

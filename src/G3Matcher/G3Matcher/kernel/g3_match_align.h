#pragma once
// Geometry of feature matching: angle arithmetic, the rotation vote and the
// offset estimators over a pair list, the relational filter, the transforms
// that carry a feature set into another set's frame, and the small searches
// for features near a position.
//
// Pair lists are match details (g3_match_detail): pair i joins pairs_a[i]
// (reference side) and pairs_b[i] (moved side) at distances[i]. While the
// matcher works, bit 15 of a distance marks the pair rejected. A pair's vote
// weight is (C - d) / k + 1 with C the distance ceiling and k 2 for learned
// descriptors, 16 otherwise. Angles are whole degrees 0..359; positions are
// pixels; sine and cosine come from the 1/65536 tables reduced to 1/1024.
#include <cstdint>

#include "g3_lib.h"
#include "g3_sys.h"

constexpr int32_t G3_PAIR_REJECTED = 0x8000;
// Pairs the relational filter looks at; a longer list is cut.
constexpr int G3_RELATIONAL_MAX_PAIRS = 6000;

enum class g3_axis : int { x, y, angle };

// a - b, plus 360 when a < b.
int16_t angle_abs_diff(int a, int b);
// |a - b| folded onto 0..180.
int16_t angle_diff(int a, int b);
// a + b brought back into 0..359 by one turn.
int16_t add_rotation(int a, int b);
// b - a on the axis (16-bit), or angle_abs_diff of the angles.
int16_t field_diff(const g3_feature* b, const g3_feature* a, g3_axis axis);

// v / 1024 and v / 65536 rounded, halves away from zero.
int64_t g3_r10(int64_t v);
int64_t g3_r16(int64_t v);
// The 1/65536 table value of cos / sin of a degree (any integer) in 1/1024.
int32_t g3_cos10(int degree);
int32_t g3_sin10(int degree);

// Vote weight of a pair at distance d.
int g3_pair_weight(int d, const g3_option* opt);

// Rotation 0..359 voted by the live pairs with a window of `window` bins; 0
// when the bins cannot be had (*noMemory, when given, then becomes true).
int choose_rotation(const g3_match_detail* list, int window, const g3_option* opt,
                    bool* noMemory = nullptr);

// Padded rotation histogram of a pair list (360 + window bins) and its best
// window (sum and weighted position total; first largest wins).
struct g3_rotation_histogram {
    int32_t* bins;
    int window;
};
bool g3_rotation_histogram_build(g3_rotation_histogram* h, const g3_match_detail* list, int window,
                                 const g3_option* opt);
void g3_rotation_histogram_free(g3_rotation_histogram* h);
void g3_rotation_histogram_best(const g3_rotation_histogram* h, int64_t* sum, int64_t* total);

// Offset of the live pairs on one axis from their differences (b's rotated
// coordinate - a's), rejecting the pairs farther than the offset tolerance
// from it; *live drops by the number rejected. 0 without live pairs. When
// the bins cannot be had nothing is rejected, 0 is returned and *noMemory
// (when given) becomes true.
int choose_best_offset(g3_match_detail* list, const int32_t* differences, g3_axis axis, int* live,
                       const g3_option* opt, bool* noMemory = nullptr);
// Offset of B (already rotated) on x or y, stored as the list's dx or dy;
// the pairs off it by more than the tolerance are rejected. 0, or -1000 with
// the list unchanged when the differences or bins cannot be had.
int filter_offset_fields(g3_match_detail* list, g3_axis axis, int tolerance, const g3_option* opt);
// Keeps the pairs that at least two other pairs confirm by consistent
// rotation, length and direction. 0, or -1000 with the list unfiltered when
// the votes cannot be had.
int keypoint_relational_filtering(g3_match_detail* list);
// Drops the rejected pairs, keeping the order of the others.
void g3_remove_rejected_pairs(g3_match_detail* list);

// Transforms of a whole set.
void g3_shift_feature(g3_features* set, int dx, int dy);
void g3_rotate_kf(int32_t* x, int32_t* y, int32_t cos10, int32_t sin10, int64_t cx, int64_t cy);
void g3_rotate_feature_new10_2(g3_features* set, int r);
void g3_rotate_and_shift_feature(g3_features* set, const g3_match_detail* list, int scale);
void g3_rotate_feature(g3_features* set, int r);
void ep_to_vp(int x, int y, int* xOut, int* yOut, int dx, int dy, int r, int w, int h);

// Searches.
g3_feature* find_matched_feat(const g3_feature* feature, const g3_match_detail* list, int* distance);
int find_near_matched_feat(int x, int y, const g3_match_detail* list, int r);
int find_feat_near_bound(const g3_features* set, int* minx, int* miny, int* maxx, int* maxy);
g3_feature* feat_is_near_new(g3_features* set, const g3_feature* f, int r2, int* out);
// The same over every live feature whatever its kind.
g3_feature* feat_is_near_any_kind(g3_features* set, const g3_feature* f, int r2, int* out);
g3_feature* select_low_qty(g3_features* set, const g3_match_detail* list, const char* mask);

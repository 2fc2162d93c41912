#pragma once
// Template growth: a template keeps improving after enrolment. Features of a
// probe that matched well are folded into the sub-templates it matched, the
// sub-templates the probe links are merged (bridging), match counters record
// how often each feature was confirmed, and the template is trimmed back
// under its size limit by dropping the least confirmed features.
#include <cstdint>

#include "g3_lib.h"
#include "g3_sys.h"

constexpr int G3_LOCKED_QUALITY = 8191;
// g3_learning: the template is empty or no sub-template scored enough to
// learn (callers then append the probe as a new sub-template).
constexpr int G3_LEARNING_NOTHING = -1003;

// Removes the null slots of a template, keeping the order of the others.
void g3_compact_enroll_feature(g3_enroll_feature* enroll);
// For every pair, both features' match counters grow by 1 (up to 127).
void increase_matched_ref(g3_match_detail* detail);
// Folds the source (aligned to *target, paired with it by pairs: target on
// the A side) into *target, which may be reallocated. The source is
// compacted to the features that were appended. 0 or the reallocation error.
int union_feature(g3_features** target, g3_features* source, g3_match_detail* pairs, int replace,
                  const g3_option* opt);
// Learning from a template match: counters, union into the sub-templates that
// scored at least the learning score, bridging, trimming. -1002 without a
// list, G3_LEARNING_NOTHING for an empty template or when nothing was learned,
// -1000 when a union, or a bridge's match, could not get its memory (the
// template stays whole, without that step).
int g3_learning(g3_enroll_feature* enroll, g3_match_detail_list* list, const g3_option* opt);

// Score needed to merge t2 into t1.
int get_group_bridge_threshold(const g3_features* t1, const g3_features* t2, int score,
                               const g3_option* opt);
// Percent of t2's occupied 8 x 8 cells that t1 occupies too.
int counting_merge_percentage(const g3_features* t1, const g3_features* t2, const g3_option* opt);
// Joint bounding box of two sets (either may be null); false when both are empty.
bool get_features_boundary(const g3_features* t1, const g3_features* t2, int* minx, int* miny,
                           int* maxx, int* maxy);
// Cell image of the box (columns x rows bytes), zeroed, or null.
uint8_t* get_bridge_feature_img(int columns, int rows);
// Sets bit `id` in the cell of every feature of the set.
void set_feature_img_pixel_id(uint8_t* cells, int columns, int rows, int minx, int miny,
                              const g3_features* set, uint8_t id);
// Cells holding exactly `value`.
int counting_feature_eara(const uint8_t* cells, int count, uint8_t value);

// Trims the template under its size limit. 0 or the compression error.
int g3_keep_feature_size(g3_enroll_feature* enroll, const g3_option* opt);
// Feature references by match counter, largest first (stable).
void qsort_g3f(g3_feature** refs, int n);

// Appends a clone of the set (creating a 64-slot template when missing);
// a full template appends nothing (0). 0, or -1000 when the template or the
// clone cannot be had (nothing appended).
int g3_append_feature(g3_enroll_feature** enroll, const g3_features* set);
// The same keeping the raw image and maps in the clone.
int g3_append_feature_plus(g3_enroll_feature** enroll, const g3_features* set);
// With the lock marker on, a probe never carries it: 8191 becomes 8190.
void g3_revise_response(g3_features* set, const g3_option* opt);
// Locked features over all sub-templates (0 with the lock marker off).
int g3_count_enroll_feat(const g3_enroll_feature* enroll, const g3_option* opt);
int g3_count_enroll_feat_by_features(const g3_features* set, const g3_option* opt);

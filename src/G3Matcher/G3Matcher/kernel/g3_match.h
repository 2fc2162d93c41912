#pragma once
// Feature matching: one feature set against another, and one probe against a
// whole enrol template.
//
// _g3_match pairs the features of two sets by descriptor distance, finds the
// rotation and offset that carry set B onto set A (the reference, never
// moved), drops the pairs that disagree, looks for more pairs near the
// aligned positions and turns the pairs into a score. B is moved in place
// into A's frame whenever an alignment is found; callers that need B as it
// was pass a clone.
//
// _g3_match_enroll runs it against every sub-template of a template, accepts
// the sub-templates that match well enough, lets the learned predictor move
// each accepted score and sums them, counting each probe feature once.
#include <cstdint>

#include "g3_lib.h"
#include "g3_lib_matrix.h"
#include "g3_sys.h"

// What the matcher may compute descriptors from: B's raw image, normalised
// with its gradients (binary descriptors) or as bytes with the learned
// model's work area (learned descriptors). Filled on first use; reusable for
// further matches against the same image.
struct g3_extract_info {
    g3_matrix* intensity;
    g3_matrix* dx;
    g3_matrix* dy;
    uint8_t* image;
    uint16_t width;
    uint16_t height;
    void* ml_work;
};

// The four maps the learned predictor reads, over B's input image in cells
// of 4 x 4 pixels ((w - 16) / 4 columns, (h - 16) / 4 rows).
struct g3_p1_map {
    uint16_t** distance;    // 0xFFFF: empty
    uint16_t** partner;     // quality of the feature whose distance is held
    uint8_t** partial;      // B's partial-touch map
    uint8_t** uniqueness;   // B's uniqueness map
};

// Records a B feature at input position (x, y) with distance d and quality q:
// the cell takes d when it is smaller than what it holds.
void output_p1_map(g3_p1_map* maps, int columns, int rows, int x, int y, int d, uint32_t quality);

// Full form. out (may be null) receives the pair list (its tables pass to the
// caller); quick selects quick matching; mask (one byte per B feature, may be
// null) marks B features already counted by an earlier comparison; ctx (may
// be null) allows descriptor recomputation; maps (may be null) receive the
// distances of B features. 0, -1000 (memory) or -1002 (no sets or options).
int _g3_match(const g3_features* A, g3_features* B, const g3_option* opt, g3_match_detail* out,
              int quick, char* mask, g3_extract_info* ctx, g3_p1_map* maps, int* score);
// Plain form: a context when B carries its raw image, no mask, no maps.
int g3_match(const g3_features* A, g3_features* B, const g3_option* opt, g3_match_detail* out,
             int* score);

// A zeroed context when the set carries its raw image, else null.
g3_extract_info* g3_create_extract_info(const g3_features* set);
// Frees a context with everything in it; null is ignored.
void g3_free_extract_info(g3_extract_info* ctx);

// Template matching. list (may be null) receives per sub-template the aligned
// probe and its pairs; the predictor runs only when gate is negative.
int _g3_match_enroll(const g3_enroll_feature* enroll, g3_features* probe, g3_match_detail_list* list,
                     const g3_option* opt, int quick, int gate, int* score);
int g3_match_enroll(const g3_enroll_feature* enroll, g3_features* probe, g3_match_detail_list* list,
                    const g3_option* opt, int* score);
int g3_match_enroll_quick(const g3_enroll_feature* enroll, g3_features* probe,
                          g3_match_detail_list* list, const g3_option* opt, int* score);
int g3_match_enroll_perfect(const g3_enroll_feature* enroll, g3_features* probe,
                            g3_match_detail_list* list, const g3_option* opt, int gate, int* score);
// Quick comparison of T2's sub-templates with T1: with firstOnly, T2's
// largest sub-template only (T2's order changes), *score set when it reaches
// the match floor; else every reaching score is added to *score.
int g3_compare_enroll(const g3_enroll_feature* t1, g3_enroll_feature* t2, g3_match_detail_list* list,
                      const g3_option* opt, int* score, int firstOnly);

// Per-mille weight of a predictor output (its absolute value).
int g3_predictor_weight(int v);
// s moved by the predictor output rc: s + (sign(rc) E(|rc|) (ceiling - floor) + 500) / 1000.
int g3_predictor_adjust(int s, int rc, const g3_option* opt);

// Marks the probe features (not yet marked) that lie within 3 pixels of a
// feature of the sub-template.
void mark_nearby_feature(const g3_features* sub, const g3_features* probe, char* marks);
// Cells of 4 x 4 pixels covered by the set's features (or the marked ones).
int g3_feature_area(const g3_features* set, const char* marks);
int g3_enroll_area(const g3_enroll_feature* enroll);
void g3_feature_area_length(const g3_features* set, int* width, int* height);
int g3_normalize_score(int s, int t, int r);
// Sub-templates by live feature count, largest first.
void sort_enroll_features(g3_enroll_feature* enroll);

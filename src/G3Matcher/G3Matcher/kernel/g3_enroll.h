#pragma once
// Touch enrolment: the feature sets of a series of touches become one
// template (an enrol feature).
//
// The working state lives in an enrolment environment. Cross-test enrolment
// (enroll_method 0, and the interface's painted and swipe modes) stores the
// first touches, matches every pair of them and later merges them around the
// best-connected ones; further touches are matched against that template and
// learned into it or appended. Fusion enrolment (enroll_method 8) appends
// every touch and fuses sub-templates that match each other at once. Swipe
// enrolment (enroll_method 9) appends frames and fuses them with the newer
// fusion (g3_swipe_chain.h).
//
// Results: 0, G3_ENROLL_REDUNDANT (3) for a touch that repeats an earlier one,
// G3_ERR_NO_MEMORY (-1000), G3_ERR_ARGUMENT (-1002) or a matcher error.
#include <cstdint>

#include "g3_lib.h"
#include "g3_sys.h"

// g3_enroll_add_feature: the touch repeats an earlier one (it is used all the same).
constexpr int G3_ENROLL_REDUNDANT = 3;
// Enrol methods of the option record.
constexpr int32_t G3_ENROLL_METHOD_FUSION = 8;
constexpr int32_t G3_ENROLL_METHOD_SWIPE = 9;
// Bit of the enrol method that keeps an extra list of sub-templates.
constexpr int32_t G3_ENROLL_METHOD_EXTRA = 4;

// The enrolment working state, zeroed at creation. Every list holds
// `capacity` entries; the matrices are alloc_2d_ptr blocks of capacity x
// capacity cells ([row][column]).
struct g3_enroll_environment {
    int16_t unused16[2];
    int32_t touch_count;         // touches stored for cross tests; chain started flag of the swipe chain
    int32_t image_width;         // size of the stored touch images
    int32_t image_height;
    int32_t capacity;            // the option record's enroll_count at creation
    int32_t enrolled_area;       // g3_enroll_area of the template (redundancy mode 2)
    int32_t reference_length;    // kept for the interface's painted progress
    int32_t image_count;         // entries of images
    int32_t set_count;           // entries of sets
    uint8_t* used;               // per stored touch: 0 unused, 1 merge base, 2 merged into a base
    uint8_t* cross_matrix;       // [r * capacity + c]: pair count of touch c against touch r, 0 failed
    g3_features** touches;       // stored touches
    void*** snapshots;           // [r][c]: uint8_t counters of touch c's features after test [r][c]
    uint8_t** images;            // flat touch images (image_width x image_height)
    g3_features* previous;       // previous touch (redundancy test, swipe chain)
    g3_features** sets;          // second list: feature sets kept by the extended enrolment
    void* quick_block;           // the extended enrolment's frame block; released with the environment
    g3_enroll_feature* result;   // the template being built (64 slots)
    g3_enroll_feature* chain_template;  // second template; released with the environment
    void*** details;             // [r][c]: g3_match_detail of kept cross test [r][c], B side in touch c
    g3_match_detail* chain;      // chain transform (rotation and offsets only)
    int32_t extra_count;
    g3_features** extra;         // extra sub-templates (enroll_method bit 4 only)
};

// Frees a detail made with KSAlloc together with its tables; null is ignored.
void g3_release_match_detail(g3_match_detail* detail);

// One zeroed block holding `rows` row references followed by rows x cols
// pointer cells; row i starts i x cols cells after the first. Null for a
// size below 1 or when memory is short.
void*** alloc_2d_ptr(int cols, int rows);
void free_2d_ptr(void*** block);

// A new environment for option->enroll_count touches, or null when the
// environment itself cannot be had (a list that cannot be allocated stays
// missing; the steps that need it then refuse with -1000).
g3_enroll_environment* g3_enroll_init(const g3_option* opt);
// A zeroed environment without lists.
g3_enroll_environment* g3_enroll_init2();
// Releases the environment with everything it holds, the result template
// included unless g3_enroll_final took it over; null is ignored.
void g3_free_enroll_environment(g3_enroll_environment* env);
// Releases the kept cross-test details and counter snapshots.
void g3_free_cross_test_data(g3_enroll_environment* env);
// Releases the image lists and the extra list, clearing their references.
void g3_free_enroll_list(g3_enroll_environment* env);

// Adds one touch. *area receives 0, or in fusion mode the matched area
// (per cent) of the touch against the template so far. 0 accepted,
// G3_ENROLL_REDUNDANT, -1002 without area, touch or environment, -1000, or a
// matcher error. The touch itself is not kept (clones are). A touch of the
// template stage that finds the stored touches cannot be merged yet is
// stored with them, for the next merge.
int g3_enroll_add_feature(g3_features* touch, g3_enroll_environment* env, int* area,
                          const g3_option* opt);
// Matches a clone of set against stored touch r and fills cell [r][c].
int cross_test(g3_enroll_environment* env, int r, int c, const g3_features* set,
               const g3_option* opt);
// 1 when touch repeats previous (enough pairs and score, small offset and
// rotation); touch's positions are restored afterwards.
int redundant_test(const g3_features* previous, g3_features* touch, const g3_option* opt);
// 1 when |dx| and |dy| are below 4 steps and the rotation within 2 steps + 10
// degrees of 0; 0 otherwise and for step 0.
int check_redundant(const g3_match_detail* detail, int step);

// Fuses sub-templates that match each other with at least the merge score.
// The result of the last match made (0 after a successful one).
int g3_enroll_fusion(g3_enroll_feature* enroll, const g3_option* opt);
// The environment's template, built from the stored touches when missing;
// null when memory is short (no template is left then, and a later call
// merges again).
g3_enroll_feature* g3_enroll_result(g3_enroll_environment* env, const g3_option* opt);
// Builds the template from the stored touches. 0, or -1000 with no template
// built and every stored touch left as it was.
int g3_enroll_merge(g3_enroll_environment* env, const g3_option* opt);
// The unused stored touch with the most links (cells of `matrix`, a
// capacity x capacity copy) to other unused touches; -1 when none reaches
// 2 links (fewer than 6 touches stored) or 3. level is reserved (0).
int choose_base(const g3_enroll_environment* env, const uint8_t* matrix, int level);
// Folds a turned copy of every unused touch linked to base r into *base and
// marks the touch merged (2); the stored touches are not changed. 0 or -1000.
int merge_feature(g3_enroll_environment* env, uint8_t* matrix, int r, g3_features** base,
                  const g3_option* opt);
// The finished template, or null; the environment is consumed in any case.
g3_enroll_feature* g3_enroll_final(g3_enroll_environment* env, const g3_option* opt);

// Extracts a flat image and adds it as a touch, keeping a copy of the image.
int g3_enroll_add_image(const uint8_t* image, int width, int height, g3_enroll_environment* env,
                        int* area, const g3_option* opt);
// The template of a list of touches, or null.
g3_enroll_feature* g3_enroll_generate(g3_features* const* sets, int count, int* area,
                                      const g3_option* opt);

// Largest side of an image extraction takes.
constexpr long G3_MAX_IMAGE_SIDE = 65535;
// A new row image (G3AllocByteImage) holding a copy of the flat image, or
// null when memory is short or a side is outside 1 .. G3_MAX_IMAGE_SIDE.
uint8_t** g3_row_image_copy(const uint8_t* image, long width, long height);
// Extracts the features of a flat image (width x height bytes, row by row)
// from a copy of it; the caller's image is never changed. Results as
// g3_extract, -1000 when the copy cannot be made (*copyFailed, when given,
// then becomes true).
int g3_extract_flat(const uint8_t* image, long width, long height, g3_features** out,
                    const g3_option* opt, bool* copyFailed = nullptr);

// Offers a clone of sub-template i to each listed sub-template still present
// (i itself skipped) and folds it into those it matches with at least the
// merge score. *last receives the result of each match made; a matcher error
// ends the offering. True when it was folded into at least one.
bool g3_offer_sub_template(g3_enroll_feature* enroll, int i, const int* targets, int targetCount,
                           const g3_option* opt, int* last);

// Positions and angles of a set's features, saved before a match that moves
// the set and put back after it. Null when memory is short.
struct g3_feature_pose {
    int32_t x;
    int32_t y;
    int16_t angle;
};
g3_feature_pose* g3_save_pose(const g3_features* set);
// Puts the saved values back and releases them (the set's count must not
// have changed); null is ignored.
void g3_restore_pose(g3_features* set, g3_feature_pose* saved);

// Counter snapshot and detail cells of an environment (null outside it).
uint8_t* g3_enroll_snapshot(const g3_enroll_environment* env, int r, int c);
g3_match_detail* g3_enroll_detail(const g3_enroll_environment* env, int r, int c);

#pragma once
// Swipe enrolment on the matcher side: consecutive frames chained into one
// sub-template by their relative transform, new frames fused into the older
// sub-templates they match, transforms composed, and the covered area of a
// coverage map.
//
// A coverage map is a flat byte image of w x h cells owned by the caller; a
// cell is covered when non-zero (255 once marked).
#include <cstdint>

#include "g3_enroll.h"
#include "g3_lib.h"
#include "g3_sys.h"

// g3_enroll_chain: the frame does not continue the previous one and no chain ran.
constexpr int G3_CHAIN_NOT_JOINED = 5;

// Chains a frame onto the previous one. The frame is moved into the chain's
// first frame and its unmatched features are folded into the template's last
// sub-template, so the caller's set changes (it keeps only those features).
// 0 joined or started, G3_CHAIN_NOT_JOINED, -1000, -1002 or a matcher error.
int g3_enroll_chain(g3_features* frame, g3_enroll_environment* env, const g3_option* opt);
// The same on the caller's previous frame, template and transform (each
// created when missing and replaced as the chain goes on).
int g3_enroll_chain2(g3_features* frame, g3_features** previous, g3_enroll_feature** enroll,
                     g3_match_detail** transform, const g3_option* opt);
// Composes d's rotation and offsets onto acc.
void merge_match_detail(g3_match_detail* acc, const g3_match_detail* d);
// Appends the frame (with its image and maps) to the environment's template
// and fuses it. 0 or -1000.
int g3_enroll_add_feature_swipe(g3_features* frame, g3_enroll_environment* env, int* unused,
                                const g3_option* opt);
// Offers the last sub-template to every older one and fuses the ones that
// absorbed it among themselves. The result of the last match made (0 when
// none), or -1000.
int g3_enroll_fusion_v2(g3_enroll_feature* enroll, const g3_option* opt);

// Marks columns x0 .. x1 - 1 of rows y0 .. y1 - 1 (clipped to the map) and
// returns the covered cells of the whole map.
int map_area(uint8_t* map, int w, int h, int x0, int y0, int x1, int y1);
// A pw x ph patch at (*x, *y); *y is first clamped to 0 .. h - ph.
int g3_swipe_enroll_area_v1(uint8_t* map, int w, int h, int pw, int ph, int* x, int* y);
// A pw x ph patch at (*x, *y) from the map's centre; *x is clamped to
// -(w - pw) / 2 .. (w - pw) / 2 and *y likewise.
int g3_swipe_enroll_area_v2(uint8_t* map, int w, int h, int pw, int ph, int* x, int* y);
// Columns *x .. *x + pw - 1 over the whole height; *out := h - ph.
int g3_swipe_enroll_area_fill(uint8_t* map, int w, int h, int pw, int ph, int* x, int* out);

#pragma once
// Records an enrolment context owns besides its environment, and the helpers
// the extended (swipe and painting) enrolment shares with the touch steps.
#include <cstdint>

#include "DuroAlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "g3_lib.h"

// The swipe settings: 20 one-byte values set through enrolment parameters
// 1234 to 1250 and by the swipe modes of parameter 1200.
constexpr int G3_SWIPE_PARAM_BYTES = 20;
struct g3_swipe_param {
    uint8_t bytes[G3_SWIPE_PARAM_BYTES];
};

// Byte positions of the swipe settings the touch steps read or write.
enum g3_swipe_byte : int {
    G3_SWIPE_INVERT_Y = 0,
    G3_SWIPE_INVERT_X = 1,
    G3_SWIPE_SWAP_XY = 2,
    G3_SWIPE_EXTRACT_ON_APPEND = 3,
    G3_SWIPE_BLOCK_COUNT = 4,
    G3_SWIPE_BLOCKS_DIR_X = 5,
    G3_SWIPE_BLOCKS_DIR_Y = 6,
    G3_SWIPE_SELECT_OFFSET = 7,
    G3_SWIPE_TOO_FAST_RATIO = 8,
    G3_SWIPE_ROLLBACK_TOO_FAST = 9,
    G3_SWIPE_ROLLBACK_REDUNDANT = 10,
    G3_SWIPE_CHAIN_LIMIT = 11,
    G3_SWIPE_REDUNDANT_TOLERANCE = 12,
    G3_SWIPE_BOOST_SHORT_SWIPES = 13,
    G3_SWIPE_COUNT_ONLY_PROGRESS = 14,
    G3_SWIPE_MAX_REJECTIONS = 16,
    G3_SWIPE_REDUNDANT_MATCH_LIMIT = 17,
};

// The paint map of a swipe or painting enrolment and its copy at the last
// finger off, in one block made by alloc_enroll_map_parm.
struct enroll_map_parm {
    int32_t paint_x;
    int32_t paint_y;
    int32_t backup_x;
    int32_t backup_y;
    uint8_t* paint_map;   // width x height bytes, 0 unpainted, 255 painted
    uint8_t* backup_map;  // the same size
};
static_assert(sizeof(enroll_map_parm) == 32, "four 8-byte header words");

constexpr int G3_PAINT_HISTORY = 200;

// Painted-progress state of the swipe and painting enrolment.
struct g3_paint_state {
    uint8_t draw_pending;   // 1 until the block layout is set
    uint8_t block_index;
    uint8_t extracted;      // set whenever append_image_to_buf extracts a feature set
    uint8_t match_checks;   // redundancy-by-match checks made
    uint8_t history_count;
    uint8_t boost;
    uint8_t low_count;
    uint8_t rejections;
    int32_t block_pos[5];
    int32_t status;         // verdict of the last frame
    int32_t acc_x;
    int32_t acc_y;
    int32_t dir_sum_x;
    int32_t dir_sum_y;
    int32_t draw_size;
    int32_t block_end;
    int32_t block_pct;
    int32_t backup_remaining;
    int32_t backup_pct;
    int32_t frame_count;
    int32_t track_x;
    int32_t track_y;
    int8_t hist_x[G3_PAINT_HISTORY];
    int8_t hist_y[G3_PAINT_HISTORY];
    enroll_map_parm* map_parm;  // the frame buffer: created on the first frame call
    int32_t map_width;          // the paint map's size, fixed when it is created
    int32_t map_height;
};

// Settings and state of the swipe-phase enrolment.
struct g3_swipe_phase_param {
    int32_t values[5];
};
struct g3_swipe_phase_state {
    int32_t values[11];
};

// Stores the image (swipe byte 3 = 0) or its feature set (byte 3 = 1) for
// the next finger off and counts it: 1; 6 when no touch is left; -8 when the
// redundancy-by-match check refuses it; -1000 or -1019.
int append_image_to_buf(g3_enroll_context* context, const uint8_t* image, int width, int height);
// Quick match of features against the template: -8 when the matched area
// exceeds limit, 0 otherwise; -1009 or -1000 on failure.
int redundant_check_by_match(const g3_enroll_feature* enroll, uint8_t limit, g3_features* features);
// With flag set and touch index j a multiple of 5, matches features against
// the loaded templates (learning allowed): -1004 when one matches, -1000 on
// a matcher or learning failure, else 0.
int duplicate_check(int32_t flag, int j, g3_features* features);
// One zeroed block: the record followed by the two width x height maps.
enroll_map_parm* alloc_enroll_map_parm(int width, int height);

// Adds a touch without counting it (no caller in this system).
int g3api_enroll_append_img(const uint8_t* image, int width, int height, int* matched,
                            g3_enroll_context* context);

#pragma once
// SPD mask: edge structures that show up both in a blend of the new capture
// with a running background of past captures and in that background alone,
// and that keep showing up over successive captures, marked in the frame of
// extracted features (the extended and resampled image) so that probe
// features lying on them can be revoked.
//
// One state record per process, created and fed by the algorithm
// interface; one thread at a time.
#include <cstdint>

#include "g3_lib.h"
#include "g3_sys.h"

constexpr int SPD_MAX_COUNT = 5;  // accumulation count and counter ceiling

struct spd_mask_info {
    uint8_t* background;  // width x height, or null before the first capture
    // On entry to spd_mask_begin the caller's raw capture (never freed
    // here); afterwards the processed capture waiting to be merged, or null.
    uint8_t* capture;
    int32_t width;   // raw capture size on entry to spd_mask_begin, then the working size
    int32_t height;
    int32_t count;   // 0..5
    int32_t margin_x;  // scaled margins of the border extension
    int32_t margin_y;
    uint8_t* count_map;  // map_width x map_height counters 0..5
    int32_t map_width;   // size of the feature frame
    int32_t map_height;
    uint8_t** mask;      // image block: 255 where the counter is non-zero
    int32_t initialised;
    int32_t raw_width;   // the capture size the state was set up for
    int32_t raw_height;
};

// Sets the state up for captures of width x height under the option
// record's resampling and border extension. 0; 1 for a missing argument or
// an empty size; 2 when the counter map or the mask cannot be allocated
// (the state is then left uninitialised). Re-initialising releases what the
// state held.
int spd_mask_info_init(spd_mask_info* state, int width, int height, const g3_option* option);
// Edge strength of a w x h image stretched to 8 bits, then binarised to 0
// and 255 at the histogram percentile of its inner rectangle (1, 1) to
// (w - 1, h - 1). The image is read from flat when that is not null, else
// from rows; rows receives the result either way. edges is a w x h work block.
void spd_edge_mask(uint8_t** rows, int w, int h, uint16_t** edges, const uint8_t* flat,
                   int percentile);
// The w x h working frame (a new KSAlloc block) cut from a resampled image
// at the margins; with repeatBorder the outermost rows (when marginY > 0)
// and columns (when marginX > 0) repeat their inner neighbours. Null when
// memory is short, for no image or a side below 2.
uint8_t* spd_working_frame(const uint8_t* const* resampled, int w, int h, int marginX, int marginY,
                           bool repeatBorder);
// Releases the capture, background, counters and mask; nothing when not initialised.
void spd_mask_info_uninit(spd_mask_info* state);
// Takes the raw capture in capture/width/height into the working frame. 0;
// 1 when not initialised or the capture is not of the size the state was
// set up for; 2 when a work buffer cannot be allocated. The caller's capture
// is never kept: on failure capture is null.
int spd_mask_begin(spd_mask_info* state, const g3_option* option);
int spd_mask_finder(spd_mask_info* state, const g3_option* option);
// 1 without a background; 0 without a capture (nothing done); else 0, or 2
// when a work image cannot be allocated. background (may be null) receives
// a new buffer (KSFree) with the blend of background and capture.
int spd_mask_finder_v1(spd_mask_info* state, const g3_option* option, uint8_t** background);
// Merges the capture into the background; nothing when not initialised or
// without a capture.
void spd_mask_end(spd_mask_info* state);
// 1 when fewer than 96 per cent of the capture's 11 x 11 blocks are bright
// and flat; otherwise 0, after fading every non-zero counter by one.
int process_empty(const uint8_t* const* image, int width, int height, spd_mask_info* state);
// Percentage of bright flat 11 x 11 blocks; 0 for an image under 16 x 16.
int calc_block_data_range(const uint8_t* image, int width, int height);
// Revokes (angle -1) every feature whose mask pixel is non-zero; features
// outside the width x height mask are left alone. Returns the revoked
// percentage of the features (already revoked ones counted again), 0 for
// an empty set or a missing argument.
int g3_revoke_features_by_spd_mask(const uint8_t* const* mask, int width, int height,
                                   g3_features* set);
// Packs the background, count and counters into a new buffer (KSFree) of
// *length bytes. 0; 2 when it cannot be allocated; 3 when the state is null
// or not initialised. A state without background packs as the one byte 0.
int pack_spd_mask_info(const spd_mask_info* state, uint8_t** out, int* length);
// Restores a packed state into a state set up for the same geometry. 0
// (also for a record whose first byte is 0: nothing restored); 2 when the
// background cannot be allocated; 3 when the state is null or not
// initialised, the buffer is null, or the record runs past length, is of
// another geometry or holds a count or counter above 5.
int unpack_spd_mask_info(const uint8_t* buffer, int length, spd_mask_info* state);

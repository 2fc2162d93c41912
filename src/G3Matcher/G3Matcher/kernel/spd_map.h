#pragma once
// SPD map: a persistence map of edges that stay in place over consecutive
// captures (sensor artefacts rather than ridges). Captures are averaged;
// edges present both in the running average and in the average that would
// include the newest capture raise a counter per cell of the feature frame
// (the extended and resampled image), cells without such an edge fade, and
// features on cells that reached the persistence threshold are revoked.
// A mechanism of its own beside the SPD mask (spd_mask.h).
//
// One state per caller; one thread at a time.
#include <cstdint>

#include "g3_lib.h"
#include "g3_sys.h"

constexpr int SPD_MAP_MAX_CAPTURES = 3;  // weight ceiling of the running average
constexpr int SPD_MAP_MAX_CELL = 4;      // persistence counter ceiling

struct g3_spd_info {
    uint8_t* average;  // w x h, or null before the first capture
    // The newest capture, a KSAlloc block the state owns: at capture size
    // (w x h) when handed to g3_spd_begin, at working size after it.
    uint8_t* newest;
    int32_t w;
    int32_t h;
    uint8_t count;      // 1..3 once a capture was taken
    int32_t margin_x;   // border-extension margins after resampling
    int32_t margin_y;
    uint8_t** map;      // map_width x map_height cells 0..4
    uint32_t initialised;
    uint32_t revoked;   // per cent of the last revoked set
    int32_t map_width;  // size of the feature frame the map covers
    int32_t map_height;
    int32_t raw_width;  // the capture size the state was set up for
    int32_t raw_height;
};

// The image scaled into the feature frame: the capture centred on the
// extended canvas and resampled, with the margins scaled alike.
struct g3_spd_scaled {
    uint8_t** image;  // G3AllocByteImage layout, or null
    int32_t width;
    int32_t height;
    int32_t margin_x;
    int32_t margin_y;
};

// w += (code / 10) x 2 and h += (code % 10) x 2 for a boundary-extension
// code above 0.
void calc_extend_width_height(int32_t* w, int32_t* h, const g3_option* opt);
// Each becomes its value times the resample scale / 1024, rounded (halves
// away from zero).
void calc_resample_width_height(int32_t* w, int32_t* h, const g3_option* opt);
// A zeroed 8-bit image of the extended, then resampled size of w x h
// (G3FreeImage), or null.
uint8_t** create_map_image(int w, int h, const g3_option* opt);

// Sets the state up for captures of w x h and returns its new (zeroed)
// map; null for a missing argument, a size whose working frame would be
// under 3 x 3, or no memory (the state is then not initialised). An existing
// map is released; the average and newest capture are kept when the capture
// size stays, else released with the count. The revoked share is cleared.
uint8_t** g3_spd_info_init(g3_spd_info* info, int w, int h, const g3_option* opt);
// Releases the newest capture, the average and the map and clears the flag
// and the share; 0.
int g3_spd_info_uninit(g3_spd_info* info);

// The capture centred on a zeroed canvas of the extended size, resampled to
// the extended size times the resample scale; the capture is released
// (KSFree) when release is non-zero, whatever happens. image is null on a
// missing argument or no memory.
g3_spd_scaled scaling_image(uint8_t* capture, int w, int h, int release, const g3_option* opt);

// Turns the newest capture (w x h, the size the state was set up for) into
// the working frame: the scaled image cropped by the margins, with the outer
// rows / columns repeating their neighbours under a boundary extension. The
// count grows up to 3; without an average the frame becomes the average,
// else the newest capture. 0; 1 when not initialised, without a newest
// capture or for a capture of another size (it is released); -1 when memory
// is short.
int g3_spd_begin(g3_spd_info* info, int unused, const g3_option* opt);
// Folds the newest capture into the average: ((count - 1) x average +
// newest) / count per pixel; the newest capture is released. 0; 1 without a
// newest capture or average.
int g3_spd_end(g3_spd_info* info);
// 1 when the map was updated from the edges of both averages, 0 when either
// capture is missing (or the state is not initialised), -1 when a work image
// cannot be allocated.
int g3_spd_finder(g3_spd_info* info, const g3_option* opt);
// Each pixel (x, y) of the w x h edge image moves map cell (x + margin_x,
// y + margin_y): up by 1 to 4 under a non-zero pixel, down by 1 to 0 under a
// zero one. Cells outside the map are left alone.
void add_to_spd_map(const uint8_t* edges, int w, int h, g3_spd_info* info);
// Revokes (angle -1) every feature whose map cell is at least the
// fixed-pattern distance; features outside the map are skipped. The revoked
// share becomes revoked x 100 / count (0 for an empty set) and is returned;
// nothing happens (0) when the state is not initialised.
int g3_spd_revoke(g3_spd_info* info, g3_features* set, const g3_option* opt);

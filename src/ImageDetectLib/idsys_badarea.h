#pragma once
// Bad areas of a fingerprint image (no dominant ridge direction) and the
// repair of single defective pixels along the ridge.
#include <cstdint>

// Weights of the eight neighbours (x-1, y-1), (x, y-1), (x+1, y-1), (x-1, y),
// (x+1, y), (x-1, y+1), (x, y+1), (x+1, y+1) for each of eight directions.
extern const uint8_t IDBO_WGT[8][8];

// Marks each block whose 3 x 3 block neighbourhood (clipped to the grid) has
// at most half of its blocks above the coherence threshold: its entry of map
// becomes 255 (other entries keep their values). Returns the number marked.
int IDComputeBlockedBadArea(int blockColumns, int blockRows, uint8_t** map, uint8_t** coherence,
                            uint8_t threshold);
// Per pixel: a pixel is good when more than half of the (2r + 1) x (2r + 1)
// window around it (clipped) holds values above threshold; bad pixels get
// the top bit of their direction byte set. Returns the mean value of the
// good pixels, 0 when there is none.
int IDComputeBadArea(int w, int h, uint8_t** direction, int32_t** value, int r, int threshold);
// Ridge direction (0..119) at (x, y) from the gradients of the d x d window
// around it whose 3 x 3 neighbourhoods hold no defective pixel (bit 0 of the
// mask); 255 when no position qualifies.
int IDComputeBadPointOrientImage(uint8_t** image, uint8_t** mask, int x, int y, int w, int h,
                                 int d);
// Weighted mean of the good neighbours of (x, y) along direction 0..7
// (IDBO_WGT); the last row and column of the image are never used. -1 when
// no weight remains or the direction is not 0..7.
int IDFixByDir(uint8_t** image, uint8_t** mask, int w, int h, int x, int y, int direction);

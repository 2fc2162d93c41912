#pragma once
// Ridge orientation fields of the identification system's image primitives.
//
// A direction is a byte 0..119 in steps of 1.5 degrees over half a turn: 0 a
// ridge along the x axis, 60 a ridge along the y axis (y pointing down). In
// per-pixel direction maps a value whose low seven bits exceed 119 has no
// direction, and the top bit (0x80) marks a bad pixel; readers mask it off.
// Block maps hold one byte per whole 16 x 16 block (IDComputeBlockedImageSize).
#include <cstdint>

// One ridge-smoothing line filter: the centre weight and n tap pairs, tap k
// weighing w[k] at (dy[k], dx[k]) and at (-dy[k], -dx[k]). The centre weight
// plus twice the tap weights is 112211 for every direction.
struct IDLineFilter {
    int32_t centre;
    int32_t n;
    int32_t dy[18];
    int32_t dx[18];
    int32_t w[18];
};
extern const IDLineFilter idFilter[120];

// Direction of the gradient moment means a (gx^2), b (gy^2) and c (gx gy).
int IDDirectionFromMoments(int64_t a, int64_t b, int64_t c);

// Direction and coherence (0..255, 0 also for too little gradient energy:
// below threshold^2 per pixel) of each whole block from the gradients of
// the 3 x 3 blocks around it.
void IDComputeBlockedOrientImage(int w, int h, uint8_t** image, int blockColumns, int blockRows,
                                 uint8_t** direction, uint8_t** coherence, uint8_t threshold);
// Direction of every pixel from the gradients of the (2r + 1) x (2r + 1)
// window around it; with a coherence image (may be null) also the squared
// coherence scaled to 65025.
void IDComputeOrientImage(int w, int h, uint8_t** image, uint8_t** direction,
                          int32_t** coherence, int r, uint8_t threshold);
// Smooths the image in place along each pixel's direction with idFilter; a
// pixel without direction takes the mean of its 3 x 3 neighbourhood.
void IDOrientSmoothImage(int w, int h, uint8_t** image, uint8_t** direction);
// The largest sum of n circularly consecutive bins of a 120-bin direction
// histogram (0 if none is positive); end (may be null) receives the index
// one past the first window with that sum, in 1..120.
int IDcount_dir(const int32_t* histogram, int n, int* end);
int idcount_dir(const int32_t* histogram, int n);

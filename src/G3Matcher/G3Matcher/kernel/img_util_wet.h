#pragma once
// How wet a finger looks: a wet touch smears the valleys, so the numbers of
// dark pixels per row and per column become disordered. The measure is the
// entropy of those counts.
#include <cstdint>

// round(log10(n) * 65536) for n = 1..128; entry 0 is 0.
extern const int32_t LOG_2e16[129];

// Dark pixels (at most 39) per line, the line's first and last pixel left
// out: direction 1 counts each of the h rows over columns 1..w-2, direction 0
// each of the w columns over rows 1..h-2 (0 when h is 2 or less). A new array
// (released with KSFree), or null when memory is short.
int32_t* FindStrength(const uint8_t* image, int w, int h, int direction);
// Histogram (w bins, new, released with KSFree) of entries 1..e-2 of the
// counts, e = h for direction 1 and w for direction 0; *distinct receives the
// number of distinct values. Null when memory is short.
int32_t* get_non_zero_hist(const int32_t* counts, int* distinct, int direction, int w, int h);
// Entropy of the histogram in 1/100 bit, rounded: direction 1 reads bins
// 0..w-1 over h - 2 samples, direction 0 bins 0..h-1 over w - 2 samples. The
// number of non-zero bins is not needed.
int get_entropy100(const int32_t* histogram, int nonZeroBins, int direction, int w, int h);
// Wet percentage 0..100 of a row image: 0 when the two entropies sum below
// 575, else min(100, (sum - 575) / 5). 0, G3_ERR_NO_MEMORY (-1000) when a work
// array cannot be had, or G3_ERR_ARGUMENT (-1002) for a missing argument or
// a size the log table cannot serve (3 <= h <= w <= 130); *percentage is 0
// on every error.
int get_wet_percentage(const uint8_t* const* image, int w, int h, int* percentage);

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
// 0..w-1 over h - 2 samples, direction 0 bins 0..h-1 over w - 2 samples.
// Only the first nonZeroBins non-zero bins count (the callers pass all of
// them). 0 when the samples number outside 1..128.
int get_entropy100(const int32_t* histogram, int nonZeroBins, int direction, int w, int h);
// Wet percentage 0..100 of a row image: 0 when the two entropies sum below
// 575, else min(100, (sum - 575) / 5). 0, G3_ERR_NO_MEMORY (-1000) when a work
// array cannot be had, or G3_ERR_ARGUMENT (-1002) for a missing argument or
// a size the log table cannot serve (3 <= h <= w <= 130); *percentage is 0
// on every error.
int get_wet_percentage(const uint8_t* const* image, int w, int h, int* percentage);

// ---------------------------------------------------------------------------
// Wet blocks: on a wet touch many 8 x 8 blocks no longer span the grey range
// of the whole image (the valleys fill in). Each block's lower and upper
// Otsu-like means are compared with those of all usable blocks together.

// One 8 x 8 block of wet_finger_detector.
struct wet_block_info {
    int32_t lower;    // mean of the block's histogram up to its mean
    int32_t upper;    // mean of the block's histogram from its mean
    int32_t mean;     // 0..210 usable; higher (255 for a flat first row) skipped
    int32_t overlap;  // share of the global range the block spans, 0..128
};

// Block means above this are skipped (too bright to hold ridges).
constexpr int32_t kWetBlockMeanLimit = 210;

// Largest minus smallest of length bytes; -255 for a length below 1.
int check_line(const uint8_t* bytes, int length);
// Non-zero when the block's first row (its first 8 bytes) ranges above 10.
int is_avail_block(const uint8_t* block);
// Adds length bytes to a 256-bin histogram; min(255, sum / length) for a
// usable block (is_avail_block, length 8 or more), -1 otherwise.
int fill_hist_table(const uint8_t* bytes, int length, int32_t* histogram);
// Adds the 256 bins of block to total.
void joint_histogram(const int32_t* block, int32_t* total);
// Mean bin of first..last (clipped to 0..255), truncated; 0 when the range is
// empty or holds no count.
int find_hist_avg(const int32_t* histogram, int first, int last);
// a := mean bin of the whole histogram; lower := mean of bins 0..a, upper :=
// mean of bins a..255 (bin a in both); both 0 when a is 0.
void get_hist_mlr(const int32_t* histogram, int32_t* upper, int32_t* lower);
// Fills the record of the 8 x 8 block whose top-left pixel is at (column,
// row) of the image block; a block with a mean up to 210 adds its histogram
// to total. The two unnamed sizes are not used (the caller keeps the block
// inside the image).
void fill_block_data(const uint8_t* const* image, int, int, int column, int row,
                     wet_block_info* block, int32_t* total);
// Sets the block's overlap with the global range lower..upper (upper > lower).
void count_correlation(wet_block_info* block, int32_t globalUpper, int32_t globalLower);
// Percentage 0..100 of wet blocks among the examined ones (usable, mean up to
// 210, lower mean below the image mean), or 255 when none is examined or the
// global range is empty. 0; G3_ERR_NO_MEMORY (-1000) when the block records
// cannot be had; G3_ERR_ARGUMENT (-1002) for a missing argument or a
// negative side. *wet is 0 on every error.
int wet_finger_detector(const uint8_t* const* image, int w, int h, int* wet);

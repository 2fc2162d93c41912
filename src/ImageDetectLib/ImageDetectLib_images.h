#pragma once
// Image-to-image operations of the image-detection library: reconstruction
// of an even, contrast-normalised image, repair of defective pixels, exact
// area resampling and the learned image generators. Images are flat 8-bit,
// width x height; new images come from KSAlloc and are freed with KSFree.
#include <cstdint>

#include "ImageDetectLib.h"

// ---------------------------------------------------------------------------
// Image reconstruction and bad-pixel repair

// Blur kernel of radius 3 (outermost weight first, centre last; /1024).
extern const int32_t gaussian_filter_r3[4];
// Target cumulative grey-level distribution (0..1024) of the reconstruction.
extern const int32_t default_hist_cdf[256];

// Percentile stretch, smooth-background removal, histogram matching to
// default_hist_cdf and a small Gaussian blur of the capture, as a new image;
// null for a null capture, a side below 1 or no memory.
uint8_t* IPreconstruct_image_int(const uint8_t* image, int w, int h, int passes);
// Stretch from the darkest to the brightest pixel, then the background
// (radius 2, passes times smoothed) removed and the rest stretched, in
// place; unchanged when memory is short.
void phase_1_process_c(uint8_t* image, int h, int w, int passes);
// image - its background (smoothed passes times with radius), stretched to
// 0..65535, as a new array of h x w values; null when memory is short.
int32_t* IPbackground_subtract(const uint8_t* image, int h, int w, int radius, int passes);
// destination = source stretched between its percent-percentiles to 0..255;
// unchanged when memory is short.
void IPmax_min_normalize8(uint8_t* destination, const uint8_t* source, int w, int h, int percent);
// Percentile bounds: low is the first level at which the bytes at or below
// it outnumber percent per cent of count (255 when none does), high the
// last level at which those at or above it do (0 when none does). Outputs
// may be null.
void IPcount_max_min8(const uint8_t* data, int count, uint8_t* high_out, uint8_t* low_out, int percent);
// The bytes widened and stretched (IPnormalize_to) into a new zeroed array;
// null when memory is short.
int32_t* IPconvert_to(const uint8_t* bytes, int count, int high, int low);
void IPcast_to(int32_t* destination, const uint8_t* bytes, int count);
// Values below low become 0, above high 65535, others (v - low) x
// (65535 / (high - low)); nothing when high - low < 1 or count < 1.
void IPnormalize_to(int32_t* values, int count, int high, int low);
// Each value v as the byte (v x 255 + 32768) >> 16 (unsigned arithmetic).
void IPreverse_to(uint8_t* destination, const int32_t* values, int count);
// Adds the byte counts to the histogram (always); returns min(mean, 255),
// or -1 when the first bytes show no contrast (is_avail_block_byte 0).
int fill_hist_table_byte(const uint8_t* bytes, int count, int32_t* histogram);
// 2 when the first 8 bytes (or all, when fewer) span more than 10 levels,
// else 0.
int is_avail_block_byte(const uint8_t* bytes, int count);
// Largest minus smallest byte; -255 when count < 1.
int check_line_byte(const uint8_t* bytes, int count);
// map_out[i] = the lowest level j (not below the previous match) whose
// target cdf reaches the histogram's cdf at i scaled to `scale`; a level
// without such j keeps its map entry. Nothing when total < 1.
void hist_match_int(const int32_t* histogram, int scale, int total, const int32_t* target,
                    int32_t map_out[256]);
// Symmetric blur with radius + 1 weights (outermost first, /1024, each term
// truncated), rows then columns, borders reflected without repeating the
// edge; in place, unchanged when memory is short.
void separable_filter_int(uint8_t* image, int h, int w, const int32_t* kernel, int radius);
// Repairs the pixels whose map byte has bit 0 set by a weighted mean of
// their good neighbours along the local ridge direction, up to `passes`
// passes (a repaired pixel's map byte becomes 2 and serves later pixels).
// 0 when everything is repaired (or passes is 0), else the number of pixels
// still defective; -1 for a null image or map, a negative passes, a side
// below 1 or no memory.
int IPbadpointfix(uint8_t* image, int w, int h, uint8_t* bad_map, int passes);

// ---------------------------------------------------------------------------
// Resampling and learned image generators

// Exact area-averaging resample to new_w x new_h (integer box sums, rounded
// mean), as a new image; null for a null capture, a side below 1, sizes
// whose sums would not fit 32 bits, or no memory.
uint8_t* IPresample(const uint8_t* image, int w, int h, int new_w, int new_h);
// The wet-to-normal (heavy-to-light) generator with the caller's weights
// into an output of the same size. ID_ERR_NULL for a null argument or no
// memory (output untouched).
int IDgenerate_WettoNormal(const uint8_t* input, uint8_t* output, int w, int h, const int32_t* weights);
int IDgenerate_HeavytoLight(const uint8_t* input, uint8_t* output, int w, int h, const int32_t* weights);
// Super-resolution: three predicted rows added at the top and at the
// bottom, the result enlarged by 1.4 (out_w = round(1.4 w), out_h =
// round(1.4 (h + 6))) and run through the generator. ID_ERR_SIZE for
// another output size; ID_ERR_NULL for a null argument, a capture under
// 7 x 7 or no memory (output untouched).
int IDgenerate_SuperResolution(const uint8_t* input, uint8_t* output, int w, int h, int out_w, int out_h,
                               const int32_t* weights);

#pragma once
// Measures of a capture that need no network: how wet the finger is, how
// much the capture looks like a fingerprint, and the quick finger measures
// of navigation-style use. Captures are flat 8-bit images, width x height.
#include <cstdint>

#include "ImageDetectLib.h"

// ---------------------------------------------------------------------------
// Wet-finger measures (percentages 0..100)

// 65536 x log10(i) rounded, i = 1..128; entry 0 is 0.
extern const int32_t (&IDLOG_2e16)[129];

// The 108 x 21 sensor by IDget_wet_percentage, every other capture by
// IDcount_dark_percentage_bias (radius 3, dark below 128, flat below 10,
// bias 2). ID_ERR_NULL for a null argument.
int IDapi_wet_finger_detect(const uint8_t* image, int w, int h, int* percent_out);
// Share of pixels that are dark in the local mean (below the smaller of
// dark_max and the mean image's Otsu level) and flat in the local mean
// deviation (below flat_max), over (2 radius + 1) square windows clipped to
// the image, plus bias, at most 100. The mask (may be null, w x h bytes)
// gets 255 at those pixels. ID_ERR_NULL for a null argument or no memory
// (percent_out untouched).
int IDcount_dark_percentage_bias(uint8_t* mask, const uint8_t* image, int w, int h, int radius,
                                 int dark_max, int flat_max, int bias, int* percent_out);
// The same on row images (the image is not changed).
int count_dark_percentage_bias_core(uint8_t** mask, uint8_t** image, int w, int h, int radius,
                                    int dark_max, int flat_max, int bias, int* percent_out);
// How unevenly dark pixels (39 and below) spread over the rows and columns
// of the inner image, from the entropies of the per-row and per-column dark
// counts. percent_out is cleared first. ID_ERR_NULL for a null argument, a
// capture under 3 x 3 or over 130 x 130 (its counts would outgrow
// IDLOG_2e16) or no memory.
int IDget_wet_percentage(const uint8_t* image, int w, int h, int* percent_out);
// The entropy of a histogram of dark counts is get_entropy100 (img_util_wet.h).

// ---------------------------------------------------------------------------
// Fingerprint-likeness score

// Score 0..256: the share of 16 x 16 blocks in which ridge orientation
// finds usable ridges; 0 at once for a blank capture (mean 245 or more).
// corner_count (may be null) counts the four dark corner blocks and
// edge_count (may be null) those and four more along the top and bottom
// edges; a probe dark only because of its ridges is not counted. Mode 1
// replaces the capture by its normalised image, 2 its first bw x bh bytes
// by the block orientation map, 3 by the block quality map; 0 leaves it.
// ID_ERR_NO_MEMORY when a work image cannot be had; ID_ERR_NULL for a null
// capture or one under 16 x 16.
int IPis_fp_image_lite_core(uint8_t* image, int w, int h, int* corner_count, int* edge_count, int mode);
// Sum of the rows x columns window (row stride given); with a nonzero
// floor, 0 as soon as a pixel below it is met.
uint32_t IPcount_intensity(const uint8_t* data, int stride, int rows, int columns, int floor);
// That sum / (rows x columns); 0 for an empty window.
uint32_t IPcount_average_intensity(const uint8_t* data, int stride, int rows, int columns, int floor);
// Pixels of 255 - c and above become min(255, pixel + c).
void IPvrb2(uint8_t* image, int w, int h, int c);
// Saturates the brightest w x h / c pixels (whole grey levels) to 255.
void IPvrb_foot3(uint8_t* image, int w, int h, int c);

// ---------------------------------------------------------------------------
// Navigation finger measures

// Dark-area percentage (0..100) of a median-filtered copy after the dark
// regions are grown; gap_out (may be null) receives the Otsu class gap.
// -1 for a null capture or a zero side, -2 when no threshold is found, -3
// when the copy cannot be had.
int navi_count_percentage(const uint8_t* image, int w, int h, int* gap_out);
// percent_out = navi_count_percentage, or 0 when that is negative or the
// class gap is below 9. Nothing happens for a null percent_out.
void IPnavi_is_fp_image_percentage(const uint8_t* image, int w, int h, int* percent_out);
// Number (0..12) of ridge checks on rows 5, h / 2, h - 5 and columns w / 4,
// w / 2, 3 w / 4, each at two swing levels, that find ridges over c lines.
int IPis_fp_image_raw(const uint8_t* image, int w, int h, int c);
// IPis_fp_image_raw with c = 5; percent_out (may be null) receives
// navi_count_percentage without gap.
int IPis_fp_image_raw_info(const uint8_t* image, int w, int h, int* percent_out);
// Boundary length x 100 / coverage of the block-deviation coverage map.
int IPcount_percentageBSD2(const uint8_t* image, int w, int h);
// The same; map_out (may be null) receives the coverage map. ID_ERR_NO_MEMORY
// when the working images cannot be had, ID_ERR_NULL for a null capture.
int _IPcount_percentage_bsd2(const uint8_t* image, int w, int h, uint8_t* map_out);
// 3 x 3 median in place; border pixels and images under 3 rows unchanged.
// Always 0.
int IPimage_medium_filter(uint8_t* image, int w, int h);
// Pixels below limit become max(0, pixel - step).
void fill_gray_part(uint8_t* image, int w, int h, int limit, int step);
// One pass of dark-region growing, in raster order: from each pixel below
// limit whose growth counter (a byte per pixel, 0 at the start of the pass)
// is at most 1, its lower then its right neighbour, when above limit, is
// lowered by step (not below 0) and its counter raised by 1 (2 when the
// source's counter is not 0). 0, or -1 (image unchanged) when the counters
// cannot be had.
int dilate_image(uint8_t* image, int w, int h, int limit, int step);

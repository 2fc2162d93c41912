#pragma once
// The image-detection library: the shared statistics, thresholds and
// grey-level filters its detectors are built from, and the VDM coverage
// helpers of the algorithm's coverage check.
//
// Images are 8-bit grey, rows top to bottom. A flat image is w x h bytes,
// row after row; a row image is an image buffer of idsys_image.h (row
// pointers followed by the contiguous rows, so its first row pointer is also
// the flat image). None of these functions keeps state.
#include <cstdint>

#include "idsys_image.h"
#include "img_util.h"  // resample_image and get_threshold_value_Otsu serve here too

// Results of the image-detection entry points.
constexpr int ID_OK = 0;
constexpr int ID_ERR_FAILED = -1000;      // a detector or an argument failed
constexpr int ID_ERR_NULL = -1001;        // a null argument, or a detector's allocation failed
constexpr int ID_ERR_NO_MEMORY = -1002;   // no memory for an entry point's working copies
constexpr int ID_ERR_SIZE = -1003;        // a size mismatch

// ---------------------------------------------------------------------------
// Statistics, thresholds and grey-level filters

// Robust grey-level range of the image without its 1-pixel border: the span
// between the 1st and 99th percentile levels. -1 when the work copy cannot
// be allocated; 0 for an image without inner pixels (under 3 x 3).
int image_data_range_roi(const uint8_t* image, int w, int h);
// Mean absolute deviation from the robust mid-range of the image without its
// 2-pixel border, over the pixels inside the robust range; the mid-range
// goes to midrange. -1 when the work copy cannot be allocated (midrange
// untouched); 0 for an image under 5 x 5 (midrange untouched).
int image_data_variant_mean(const uint8_t* image, int w, int h, int* midrange);
// destination = source stretched linearly to 0..255 (a flat source is copied).
void IDMaxMinNorImage(uint8_t* destination, const uint8_t* source, int w, int h);
// Otsu threshold 0..254 of a 256-bin histogram in single-precision floating
// point; levels 0 and 255 are never chosen and ties go to the later level.
int otsu_threshold(const int32_t* histogram, int total);
// Otsu threshold of a flat image in integer arithmetic (ties to the earlier
// level), with the class means (either output may be null). With skipWhite
// >= 1 pixels of 240 and above are left out.
int IPotsu_info_all(const uint8_t* image, int w, int h, uint8_t* highMean, uint8_t* lowMean,
                    int skipWhite);
int IPotsu_info(const uint8_t* image, int w, int h, uint8_t* highMean, uint8_t* lowMean);
int IPotsu_info_w(const uint8_t* image, int w, int h, uint8_t* highMean, uint8_t* lowMean);
// High class mean - low class mean of IPotsu_info_w, modulo 256.
uint8_t IPotsu_gap_w(const uint8_t* image, int w, int h);
// Grey-level erosion / dilation over a (k/2 + 1 + k/2) square window clipped
// to the image: a vertical pass into a work image, then a horizontal pass
// into the destination (which may be the source). 0, or -1001 when the work
// image cannot be allocated. A negative k is taken as 0.
int IDMinimumImage(uint8_t** destination, uint8_t** source, int w, int h, int k);
int IDMaximumImage(uint8_t** destination, uint8_t** source, int w, int h, int k);
// The two passes on their own (destination and source must differ); 0.
int IDMinimumRowImage(uint8_t** destination, uint8_t** source, int w, int h, int k);
int IDMaximumRowImage(uint8_t** destination, uint8_t** source, int w, int h, int k);
int IDMinimumColImage(uint8_t** destination, uint8_t** source, int w, int h, int k);
int IDMaximumColImage(uint8_t** destination, uint8_t** source, int w, int h, int k);
// destination = source without an n-pixel border ((w - 2n) x (h - 2n)).
void idCrop(uint8_t** destination, uint8_t** source, int w, int h, int n);
// destination ((w + 2a) x (h + 2a)) = source with an a-pixel border mirrored
// about the edge pixels (the edge is not repeated).
void IDMirrorCopy(uint8_t** destination, uint8_t** source, int w, int h, int a);
// destination = (2a + 1) x (2a + 1) mean of the source over a mirrored
// border; unchanged when the work image cannot be allocated or a < 0.
void IDBoxfilterboard101(uint8_t** destination, uint8_t** source, int w, int h, int a);

// ---------------------------------------------------------------------------
// VDM coverage helpers

// Integer mean of every column: w bytes from KSCAlloc (freed with KSFree);
// zeros for an image without rows; null when memory is short or w < 1.
uint8_t* count_mean_clumn(const uint8_t* image, int w, int h);
// Removes vertical stripes in place: every pixel becomes the low 8 bits of
// its difference from its column mean, less the smallest such difference.
// Unchanged when memory is short or the image is empty.
void IPremove_vertical_line_byte(uint8_t* image, int w, int h);
// The 16 x 16 pixels from (x, y) of a flat image with the given row stride
// and height, as 256 32-bit values from KSAlloc (freed with KSFree); null
// when memory is short or the block does not lie inside the image.
int32_t* sample_block(const uint8_t* image, int stride, int height, int x, int y);
// Percentage of the sampled 16 x 16 blocks (every stepX columns from 2,
// every stepY rows from 1) that the finger-block network calls finger. 0 for
// an image of 16 pixels or less across or down, or steps below 1.
int IP613_check_vdm_coverage(const uint8_t* image, int w, int h, int stepX, int stepY);
// Learned VDM coverage 0..100 of a 120 x 25 image into coverage: 0; -1000
// for a null argument or another size; -1001 when memory is short. The
// coverage is written only on success.
int IPml_vdm_RU528(const uint8_t* image, int w, int h, const int32_t* weights, int* coverage);

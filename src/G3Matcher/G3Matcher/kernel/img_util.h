#pragma once
// Integer image primitives of the fingerprint algorithm: image buffers,
// resampling and crops, window filters, grey-level normalisations, edges,
// thresholds, binary masks and the coverage and dark-area measures.
//
// An image block is one allocation: a table of `height` row pointers followed
// directly by the rows, so the first row pointer also addresses the whole
// pixel area (width * height elements, row after row). Width and height are
// not stored; every routine takes them. Routines that say "flat" take a plain
// buffer of width * height bytes instead. Every block comes from
// KSAlloc/KSCAlloc and goes back with one G3FreeImage.
//
// Arithmetic is integer fixed point and bit-exact: resampling positions in
// 1/2^20 pixel, coverages in 1/128, every division truncating toward zero.
// Routines that return int give 0 on success, G3_ERR_NO_MEMORY (-1000) when a
// work buffer cannot be allocated, and G3_ERR_ARGUMENT (-1002) for arguments
// they cannot work with (noted per routine); on an error the outputs keep
// their earlier values unless noted.
#include <cstdint>

#include "g3_sys.h"

// A rectangle of an image; all four bounds are inclusive. A right below left
// or a bottom above top covers nothing.
struct G3Rect {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

// ---------------------------------------------------------------------------
// Integer helpers and image buffers

// Smallest / largest element; a count of 1 or less returns the first one.
int32_t G3IntMin(const int32_t* values, int count);
int32_t G3IntMax(const int32_t* values, int count);
// Smallest / largest byte (unsigned); a length of 1 or less returns the first.
uint8_t G3ByteMin(const uint8_t* bytes, int length);
uint8_t G3ByteMax(const uint8_t* bytes, int length);
// a * a and |a| in wrapping 32-bit arithmetic (|INT32_MIN| is INT32_MIN).
int32_t G3SqrInt(int32_t a);
int32_t G3AbsInt(int32_t a);

// New image blocks, or null when memory is short, a side is negative or the
// block would not fit in a 32-bit size. The C forms clear the pixels.
uint8_t** G3AllocByteImage(int width, int height);
uint8_t** G3CAllocByteImage(int width, int height);
int32_t** G3AllocIntImage(int width, int height);
int32_t** G3CAllocIntImage(int width, int height);
void** G3AllocTypeImage(int width, int height, int elementSize);
void** G3CAllocTypeImage(int width, int height, int elementSize);
// 16-bit images; the edge and stretch routines read their elements as signed.
uint16_t** G3CAllocUShortImage(int width, int height);

// Copy the width * height pixels through the first row pointers in one move;
// the row tables are not touched.
void G3CopyByteImage(uint8_t** destination, const uint8_t* const* source, int width, int height);
void G3CopyUShortImage(uint16_t** destination, const uint16_t* const* source, int width,
                       int height);
void G3CopyIntImage(int32_t** destination, const int32_t* const* source, int width, int height);
// Releases any image block; null is ignored.
void G3FreeImage(void* image);

// Negative, zero or positive as the first element orders before, equal to or
// after the second.
typedef int (*G3CompareFn)(const void* a, const void* b);
// In-place ascending sort (quicksort with a selection pass for short ranges);
// not stable, but the order of equal elements is fixed by the method.
void G3Qsort(void* base, uint32_t count, uint32_t elementSize, G3CompareFn compare);

// ---------------------------------------------------------------------------
// Image geometry and resampling (8-bit images)

// Bilinear resampling of a flat w x h buffer to a new W x H block. Null when
// the allocation fails, a size is below 1, a new side is half the old one or
// less (the first output row or column would fall before the source), or the
// positions do not fit in 32 bits.
uint8_t** resample_image(const uint8_t* source, int w, int h, int newWidth, int newHeight);
// The central newWidth x newHeight window in a new block. The input block is
// freed in every case; null when the allocation fails or the window does not
// fit inside the image.
uint8_t** crop_image(uint8_t** image, int w, int h, int newWidth, int newHeight);
// The image without left/top/right/bottom margins, in a new block; the input
// is freed. When a new side would be 0 or less, a margin is negative or the
// allocation fails, the input block itself is returned unchanged.
uint8_t** clip_image(uint8_t** image, int w, int h, int left, int top, int right, int bottom);
// Moves the central newWidth x newHeight window of a flat buffer to its
// front, packed. Nothing happens when the window does not fit.
void crop_central_image8_g3(uint8_t* image, int w, int h, int newWidth, int newHeight);
// Mode 1 mirrors left to right, 2 turns upside down, 3 rotates by 180
// degrees; any other mode changes nothing. Destination and source may be
// the same block.
void FlipImage(uint8_t** destination, const uint8_t* const* source, int w, int h, int mode);

// ---------------------------------------------------------------------------
// Smoothing and rank filters. Windows are (2r + 1) x (2r + 1), clipped to the
// image; averages divide by the pixels inside. Destination and source must be
// different blocks. A negative radius gives G3_ERR_ARGUMENT.

// Box mean, truncated. Cost per pixel does not depend on the radius.
int G3SmoothImage(uint8_t** destination, const uint8_t* const* source, int w, int h, int radius);
// Window mean of |mean - image|, truncated, not below floor (and at most 255).
int G3GetVarImage(uint8_t** destination, const uint8_t* const* image,
                  const uint8_t* const* mean, int w, int h, int radius, int floor);
// Window median; over an even number of pixels the floor of the mean of the
// two middle values.
int G3MedianImage(uint8_t** destination, const uint8_t* const* source, int w, int h, int radius);
// 3 x 3 median in place of a flat buffer; the outer rows and columns keep
// their values. Always 0; an image under 3 x 3, or no memory for the work
// rows, leaves the image unchanged.
int medium_filter(uint8_t* image, int w, int h);
// First byte minus second byte: ascending order for G3Qsort.
int PixelCmp(const void* a, const void* b);
// The k-th smallest of n bytes (k from 0); reorders the bytes. 0 when k is
// not in 0..n-1.
uint8_t QuickSelect(uint8_t* bytes, int n, int k);

// ---------------------------------------------------------------------------
// Intensity normalisation

// Stretches the bytes to 0..255 in place; a flat image is left unchanged.
void max_min_normalize(uint8_t** image, int w, int h);
// Copies source to destination and stretches the copy.
void G3MaxMinNorImage(uint8_t** destination, const uint8_t* const* source, int w, int h);
// Stretches signed 16-bit values to bytes. A flat input leaves the
// destination unchanged.
void normalize(const uint16_t* const* image, int w, int h, uint8_t** destination);
// The same inside the rectangle only (which must lie inside the image).
void normalize_roi(const uint16_t* const* image, int unusedWidth, int unusedHeight,
                   uint8_t** destination, const G3Rect* rect);
// Inside the rectangle, the stretched difference a - b. Nothing happens when
// the difference is flat or its work image cannot be allocated.
void image_subtract(const uint8_t* const* a, const uint8_t* const* b, int w, int h,
                    uint8_t** destination, const G3Rect* rect);
// Local normalisation by window mean and mean deviation, in place.
// G3_ERR_ARGUMENT for an empty image; on any error the image is unchanged.
int moving_normalize(uint8_t** image, int w, int h, int meanRadius, int deviationRadius,
                     int deviationFloor);
// Stretches each pixel between mean - deviation and mean + deviation.
void G3NormalizeImage(uint8_t** image, const uint8_t* const* mean, const uint8_t* const* deviation,
                      int w, int h);
// Deepens dark detail of pale areas to the level of the darkest area.
int intensity_normalize(uint8_t** image, int w, int h, int blockSize);
// Each pixel minus its window mean (radius windowSize / 2) plus 128, clamped.
int background_subtraction(uint8_t** image, int w, int h, int windowSize);
// Replaces the image by the window mean of its darkness below level.
int block_avg(int w, int h, uint8_t** image, int level, int radius);
// Otsu threshold of n bytes; bytes of 240 and above are left out when
// exclude is 1 or more. Either mean output may be null.
uint8_t otsu_info_all(const uint8_t* bytes, int n, uint8_t* upperMean, uint8_t* lowerMean,
                      int exclude);
// Stretches the Otsu classes so that the lower mean lands near low and the
// upper mean near low + span. 1 when applied, 0 when refused.
int auto_gap(uint8_t* bytes, int n, int span, int low, int exclude);
int auto_gap_by_otsu(uint8_t* image, int w, int h, int span, int low);

// ---------------------------------------------------------------------------
// Edges, thresholds and binary masks

// |Gx| + |Gy| at every interior pixel of a 16-bit output block; the border
// is not written.
void sobel_edge_detection(const uint8_t* const* image, int w, int h, uint16_t** edges);
void scharr_edge_detection(const uint8_t* const* image, int w, int h, uint16_t** edges);
void scharr_edge_detection_1d(const uint8_t* image, int w, int h, uint16_t** edges);

// Adds the bytes to a 256-entry histogram (not cleared first).
void get_image_histo(const uint8_t* image, int w, int h, int32_t* histogram);
void get_image_histo_roi(const uint8_t* image, int stride, int unused, int32_t* histogram,
                         const G3Rect* rect);
// First bin at which the running count times 100 reaches width * height *
// percentage; binCount when none does.
int get_threshold_value_histo(int width, int height, const int32_t* histogram, int binCount,
                              int percentage);
int get_threshold_value_Otsu(const uint8_t* bytes, int n);
int get_threshold_value_ROI_Otsu(const uint8_t* const* image, int unusedWidth, int unusedHeight,
                                 const G3Rect* rect);
// Bytes below threshold become low, the others high.
void binarize_image_th(uint8_t* image, int w, int h, int threshold, uint8_t low, uint8_t high);
void binarize_image_th_roi(uint8_t* image, int stride, int unused, int threshold, uint8_t low,
                           uint8_t high, const G3Rect* rect);

// Flat buffers. Destination cleared, then the 3 x 3 neighbourhood of every
// interior source pixel at or above threshold set to 255.
void dilated_3x3(const uint8_t* source, uint8_t* destination, int w, int h, int threshold);
// 255 at every pixel in no 3 x 3 neighbourhood of an interior pixel below
// threshold, 0 elsewhere.
void erode_3x3(const uint8_t* source, uint8_t* destination, int w, int h, int threshold);
// Labels the regions of equal values (8-connected when eightConnected is 1,
// else 4-connected) from 0 in order of first appearance of their roots;
// returns their number, or G3_ERR_NO_MEMORY.
int connected(const uint8_t* image, int32_t* labels, int w, int h, int eightConnected,
              int initialCapacity);
// Paints every 8-connected region smaller than minSize whose value is not
// fill with fill. Unchanged when memory is short.
void blob_img_filter(uint8_t* image, int w, int h, int minSize, uint8_t fill);

// ---------------------------------------------------------------------------
// Finger coverage and dark-area measures. Masks receive 255 at counted pixels.

// Variance of the pixels in wrapping 32-bit arithmetic; 0 for an empty image.
int variations(const uint8_t* const* image, int w, int h);
// Coverage by gradient coherence, in 1/128; mask (required) = 255 on
// background. 0 with coverage 0 for an image without a 12 x 12 block.
int count_percentage(const uint8_t* const* image, int w, int h, uint8_t** mask, int* coverage);
// Coverage by block deviation, in 1/128; mask (may be null) = 255 on
// background. G3_ERR_ARGUMENT (coverage 0) for an image under 6 x 6.
int count_percentage_bsd_opt2(const uint8_t* const* image, int w, int h, uint8_t** mask, int mode,
                              int scale, int flag, int* coverage);
int count_percentage_bsd_opt(const uint8_t* const* image, int w, int h, uint8_t** mask, int mode,
                             int scale, int* coverage);
int count_percentage_bsd(const uint8_t* const* image, int w, int h, uint8_t** mask, int* coverage);
// Marks pixels whose window mean is at least lowerBound and whose mean
// deviation is below deviationLimit; other mask pixels are untouched.
int get_partial_mask(uint8_t** mask, const uint8_t* const* image, int w, int h, int radius,
                     int lowerBound, int deviationLimit);
// Dark percentage 0..100 plus bias (capped at 100); mask may be null.
int count_dark_percentage_bias(uint8_t** mask, const uint8_t* const* image, int w, int h,
                               int radius, int threshold, int deviationLimit, int bias,
                               int* percentage);
// The same measured on the window median, without bias or cap.
int count_dark_percentage(uint8_t** mask, const uint8_t* const* image, int w, int h, int radius,
                          int threshold, int deviationLimit, uint8_t* percentage);
// Map of 6 x 6 block variances (capped at 255), (w / 6) * (h / 6) entries
// written in raster order of the visited blocks; freed with KSFree. Null when
// memory is short.
uint8_t* count_stddev_map(const uint8_t* image, int w, int h, int* globalVariance, int* columns,
                          int* rows);
// Fills the size x size square at (x, y) when it ends inside the image.
void mark_square(uint8_t* image, int w, int h, int x, int y, int size, uint8_t value);
// Paints each map entry as a 6 x 6 square at its block position.
void draw_map_mask(uint8_t* image, int w, int h, const uint8_t* map, int columns, int rows);
// Variance of the block deviation map of the smoothed, brightened image; the
// mask (may be null) receives the painted map.
int check_vdm_sbsd(const uint8_t* image, int w, int h, uint8_t* mask, int* measure);

#pragma once
// Image buffers and box filters of the identification system's image
// primitives.
//
// An image buffer is one zeroed block: h row pointers followed by the h x w
// pixels, row after row, so row 0's pointer also addresses the whole pixel
// array. The handle passed around is the row-pointer table. Width and height
// are not stored; every function takes them.
//
// Every window below is (2r + 1) x (2r + 1) clipped to the image, and a mean
// divides by the number of pixels inside it (truncating). The filters work
// in place with running sums, so their cost per pixel does not depend on the
// radius; when their small work buffers cannot be had they leave the image
// as it was.
#include <cstdint>

// A zeroed image buffer of w x h elements of elementSize bytes, or null when
// memory is short, a side is negative or the block would not fit in a 32-bit
// size. For h = 0 the block holds no row pointers.
void** IDAllocTypeImage(int w, int h, int elementSize);
uint8_t** IDAllocByteImage(int w, int h);
int32_t** IDAllocIntImage(int w, int h);
// Release a buffer; null is ignored. h is not used.
void IDFreeImage(void* image, int h);
void IDFree2DImage(void* image);
// Copies the w x h pixels from the source's pixel array to the destination's.
void IDCopyByteImage(uint8_t** destination, uint8_t** source, int w, int h);
// The grid of whole 16 x 16 blocks: w / 16 columns, h / 16 rows.
void IDComputeBlockedImageSize(int w, int h, int* blockColumns, int* blockRows);

// 3 x 3 mean in place. A full window sum s becomes (s >> 3) + (s >> 10) -
// (s >> 6), slightly below s / 9; border windows divide by their pixel count.
void IDPuttyImage(int w, int h, uint8_t** image);
// (2r + 1) x (2r + 1) mean in place; a negative radius changes nothing.
void IDSmoothImage(int w, int h, uint8_t** image, int r);
// Local contrast normalisation: each pixel of source is stretched between
// mean - dev and mean + dev, dev being the window mean of |mean - source|;
// the result replaces the mean image.
void IDNormalizeImage(int w, int h, uint8_t** source, uint8_t** mean, int r);
// The same where the local range (stored as bytes into range) is above
// threshold; flat pixels take the mean result of the pixels of their grey
// level (in steps of 4), or the mean of all flat pixels.
void IDNormalizeImage2(int w, int h, uint8_t** source, uint8_t** mean, int r, int threshold,
                       uint8_t** range);
// Putty, 7 x 7 mean and IDNormalizeImage2 (radius 4, threshold 3) on a packed
// w x h array, in place; unchanged when memory is short.
void _Normalize_image(uint8_t* pixels, int w, int h);

#pragma once
// Finger coverage from local texture (6 x 6 block variance) and the small
// measures of coverage masks. Masks are flat w x h bytes: 0 where the finger
// covers the pixel, 255 elsewhere.
#include <cstdint>

// Share of covered pixels in 128ths (128 = all). A pixel is covered when the
// 6 x 6 window around it is textured (variance above 14, or with flag also
// when its sum is at most 27 times the image mean) and either its variance
// passes the image's threshold or, in mode 0 (1), its sum lies below (above)
// factor / 128 of the textured blocks' level. The mask (may be null)
// receives the covered pixels. An image under 6 x 6 covers nothing.
int IDcount_percentage_bsd_opt2(uint8_t** image, int w, int h, uint8_t* mask, int mode,
                                int factor, int flag);
int IDcount_percentage_bsd_opt(uint8_t** image, int w, int h, uint8_t* mask, int mode, int factor);
// Variance of n bytes: sum of (x - mean)^2 / n with mean = sum / n, both
// truncated; -1 for n = 0 and 0 for n < 0.
int IDcount_stddev(const uint8_t* bytes, int n);
// Sum of n bytes.
int IDcont_block_intensity(const uint8_t* bytes, int n);
// Copies the n x n window at column x, row y of a pixel array (row stride
// given) into out, packed row by row; nothing for a null source or output.
void IDput_data_into_array(const uint8_t* pixels, int stride, int x, int y, uint8_t* out, int n);
// Number of covered (zero) bytes of the mask.
int IDmask_area(const uint8_t* mask, int w, int h);
// Border length of the covered area: positions (x, y), x < w - 1 and
// y < h - 1, that are not covered while the pixel right of or below them is.
int IDcheck_edge_length(const uint8_t* mask, int w, int h);
// Multiplies every byte by 4, keeping the low 8 bits, in place.
void IDvdm_to_gray(uint8_t* bytes, int w, int h);
// a x 256 / ((b x c - d) / 16), or -1 when the divisor is below 1.
int IDnormalize_vdm_converage_score(int a, int b, int c, int d);

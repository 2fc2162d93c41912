#pragma once
// Front ends of the learned checks offered beside the detectors: VDM
// coverage percentages, the latent-pair scorers, the compatibility net, the
// fake-finger nets with their crops, and three in-place image filters
// (2 x 2 upper median, contrast stretch, histogram equalisation).
//
// A front given a null argument (weights included), an image too small for
// its crop or no memory for its planes does not run its network: the
// coverage fronts and the diagonal-pixel and compatibility fronts answer -1,
// the fake-finger fronts answer as their network does for an input it does
// not take (a model value of 0), the latent fronts as a zero table does (0,
// or 128 through the sigmoid).
#include <cstdint>

// 57 x 46 image (2622 bytes); the second and third arguments are not read.
// The VDM network's output held to 0..256, times 100, shifted right by 8:
// 0..100.
int MLvdm_check(const uint8_t* image, int, int, const int32_t* weights);
// Pixels as p * 255 >> 6 into the 116 x 20 VDM network; its output held to
// 0..1000, divided by 10: 0..100.
int MLvdm_528_check_crop_116(const uint8_t* image, int W, int H, const int32_t* weights);

// Six values, each shifted left by 8, into ml_fc4; the network's value.
int32_t MLlatent_predict(const int32_t values[6], const int32_t* weights);
// The twelve-value pair record into ml_fc6_latent_12: 0..255.
int32_t MLlatent_predict_G5_pair(const int32_t values[12], const int32_t* weights);
// Two 16-bit a x a maps P and Q; a must be 200 (four diagonals of 200 make
// the network's 800 inputs) and both size arguments are a. The parameter
// block holds the mean m, the scale s (not 0), then the network's weights.
// Rows: P's main diagonal, P's anti-diagonal, the same of Q, each value
// ((v - m) << 8) / s. Result: the network's value / 256 (truncated) + 127,
// held to 0..255.
int MLlatent_predict_G5_diagonal_pixels(const int16_t* P, const int16_t* Q, int a, int a2,
                                        const int32_t* params);
// Two 16-bit W x H maps: the 100 x 100 window from row H / 4, column W / 4 of
// each, as ((v + 16) >> 3) / divisor, at the top left of two zeroed W/2 x H/2
// planes into ml_vgg6_linear. W / 2 and H / 2 must be at least 100 and the
// divisor not 0.
int32_t MLbds_compatibility(const int16_t* A, const int16_t* B, int W, int H, int divisor,
                            const int32_t* weights);

// Fake-finger checks on a 70 x 57 image (at least 67 x 56 for the first two,
// 63 x 57 for the third). Crop rows 0..55, columns 3..66 (64 x 56): the
// integer network's value + 5000, or the 16-bit network's value. The third
// median-filters and contrast-stretches (2 per cent) a copy, then crops rows
// 1..56, columns 7..62 (56 x 56) for its network.
int32_t MLfake_fingerprint_test_516_int8(const uint8_t* image, int W, int H,
                                         const int32_t* weights);
int32_t MLfake_fingerprint_test_516_int16(const uint8_t* image, int W, int H,
                                          const int32_t* weights);
int32_t MLfake_fingerprint_test_516_int16_2(const uint8_t* image, int W, int H,
                                            const int32_t* weights);

// In place: the first pixel stays; first row max(self, left); first column
// max(self, above); elsewhere the second largest of self, left, above and
// above-left, all from the unfiltered image. 0, or -1 for a null image or a
// side below 1.
int MLimage_median_filter_2x2(uint8_t* image, int W, int H);
// In place, cut = (W * H * percentage + 50) / 100: low is the smallest level
// whose count at or below it reaches cut (-1 when cut <= 0), high the
// largest whose count at or above it reaches cut (256 when cut <= 0);
// above high 255, below low 0, else (v - low) * 255 / (high - low). The
// image stays as it is when high equals low or no level reaches cut.
void MLcontrast_stretching(uint8_t* image, int W, int H, int percentage);
// In place: v becomes (255 * c(v) + N / 2) / N, c(v) the count at or below v.
void histogram_equalize(uint8_t* image, int W, int H);

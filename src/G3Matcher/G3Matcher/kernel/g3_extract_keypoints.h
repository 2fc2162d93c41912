#pragma once
// Keypoints, orientations and binary descriptors of feature extraction.
//
// From the blurred intensity matrix, feature_detection computes second
// derivatives and the determinant-of-Hessian response, takes local maxima
// with a minimum separation, refines them to sub-pixel positions, gives each
// its dominant gradient orientation (and, where the sensor asks, further
// strong orientations as extra records) and samples a rotated binary
// descriptor around it. All arithmetic is integer; positions are 16.16 fixed
// point, angles whole degrees 0..359 (-1 marks a revoked feature).
#include <cstdint>

#include "g3_lib.h"
#include "g3_lib_matrix.h"
#include "g3_sys.h"

// Working state of one extraction. The extraction owns every matrix, map and
// array here and releases them when it ends. feature_detection reads the
// intensity matrix, the size and the coverage map (255 outside the finger;
// it also masks the pixels it rules out), leaves the x and y derivatives in
// dx and dy, and releases the second derivatives, the response and the
// positions before it returns.
struct g3_extract_work {
    g3_matrix* intensity;     // 0..8192, blurred
    g3_matrix* dx;
    g3_matrix* dy;
    g3_matrix* dxx;
    g3_matrix* dxy;
    g3_matrix* dyy;
    g3_matrix* response;
    uint8_t** coverage;       // width x height row image
    uint8_t** image;          // the 8-bit image, kept for learned descriptors only
    int32_t width;
    int32_t height;
    int32_t* position_x;      // refined keypoint positions, 16.16
    int32_t* position_y;
};

// What a descriptor samples: the intensity and derivative matrices for the
// binary descriptor; the flat 8-bit image and the learned model's work area
// for the learned one; the size of both.
struct g3_descriptor_context {
    g3_matrix_triple matrices;
    int32_t width;
    int32_t height;
    const uint8_t* image;
    void* ml_work;
};

// round(8 * atan(k / 128)) in degrees, k = 0..128.
extern const uint16_t ATAN_X8[129];
// 11 x 11 orientation weights scaled by 2^14, zero outside a disc of radius 6.
extern const int16_t GAUSS25_1D_2e14[11][11];

// Bits of one binary descriptor: 162 comparisons per channel.
constexpr int G3_DESCRIPTOR_BITS_PER_CHANNEL = 162;
constexpr int g3_descriptor_bytes(int channels) {
    return (G3_DESCRIPTOR_BITS_PER_CHANNEL * channels + 7) / 8;
}

// The feature set of one extraction, or null when a matrix cannot be had or
// the settings cannot be served (keypoint border below 1, unknown gradient
// operator, derivative scale below 1, orientation bin width 0, no coverage
// map). Revoked features are removed before it returns.
g3_features* feature_detection(g3_extract_work* work, const g3_option* option);

// Dominant orientation of the gradients sampled on an 11 x 11 grid of step c
// around (x, y): *angle := the direction of the strongest window of t bins
// (of u, each 2^h degrees), or -1 when that window's strength stays below
// *threshold squared or it has no direction. histogram (may be null)
// receives (sum x, sum y, strength) of each window; buffer holds 2 (u + t)
// ints and must be zeroed. Returns the winning window, -1 for under two
// windows.
int compute_feature_angle(int x, int y, int16_t* angle, const g3_extract_work* work, int c,
                          int32_t* histogram, const int32_t* threshold, int32_t* buffer, int u,
                          int t, int h);

// Integer atan2 in whole degrees 0..359 (the direction of (x, y)).
int g3_atan2(int y, int x);

// The binary descriptor of the feature at (x, y) in 16.16, rotated by the
// feature's angle, into its descriptor area (bit i in byte i / 8, least
// significant first). A patch cell with 11 samples or fewer inside the image
// revokes the feature instead; so does a descriptor type above 3 or a patch
// radius below 1. A revoked feature is left alone.
void get_feature_data(g3_feature* feature, const g3_descriptor_context* context, int32_t x,
                      int32_t y, const g3_option* option);
// The learned descriptor: the rotated patch of the 8-bit image through the
// option record's descriptor callback. The feature is revoked when more than
// 12 samples fall outside the image, no callback is installed or the patch is
// wider than 64 pixels.
void get_feature_data_ML(g3_feature* feature, const g3_descriptor_context* context, int32_t x,
                         int32_t y, const g3_option* option);

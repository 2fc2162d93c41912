#pragma once
// Quick-match features: a small corner set with binary descriptors, cheap
// enough to track a finger from one frame to the next while it slides over
// the sensor, and the translation-only matcher that compares two such sets.
// Kept apart from the main features of extraction and matching.
#include <cstddef>
#include <cstdint>

struct qm_option {
    int32_t corner_threshold;    // smallest corner response kept
    int32_t contrast_threshold;  // frames at or below this contrast are not preprocessed
    int32_t write_back;          // non-zero: preprocessed image (limited to 255) back into the frame
    int32_t want_coverage;       // non-zero: compute the coverage byte
    int32_t preprocess;          // 0 quick blur, 1 Gaussian normalisation, other: none
    int32_t min_gap;             // matcher: best distance beats the second by this (low byte)
    int32_t max_distance;        // matcher: a pair's distance is below this (low byte)
    int32_t score_cap;           // matcher: a seed reaching this ends the search
    int32_t want_hog;            // non-zero: compute the orientation-quality byte
};

constexpr int kQmMaxCorners = 100;

#pragma pack(push, 1)
struct qm_corner {
    int16_t x;
    int16_t y;
    uint8_t sign;      // 1 when the second x-derivative at the point is negative
    uint8_t desc[16];  // bits 0..125, least significant bit of each byte first
    uint8_t spare;
};
#pragma pack(pop)
static_assert(sizeof(qm_corner) == 22, "corner records are 22 packed bytes");

struct qm_features {
    int32_t count;        // 0..100
    uint8_t coverage;     // percent of usable 5 x 5 blocks (with want_coverage)
    uint8_t contrast;     // measure of the preprocessing, low 8 bits
    uint8_t hog_quality;  // orientation quality (with want_hog)
    uint8_t spare;
    qm_corner corners[kQmMaxCorners];
};

struct qm_pair {
    uint8_t a;         // index in the first set
    uint8_t b;         // index in the second set
    uint8_t distance;  // descriptor distance
    uint8_t spare;
};

struct qm_match_detail {
    int16_t pair_count;
    int16_t dx;  // second set's corner minus the first set's corner of the winning seed
    int16_t dy;
    qm_pair pairs[kQmMaxCorners];
};

// Zeroed 16-bit image in one block: this header, the row pointers, the rows.
struct matrix16 {
    uint16_t width;
    uint16_t height;
    int16_t** data;
};

matrix16* matrix16_create(int w, int h);
void matrix16_free(matrix16* m);

// New option record holding the defaults (threshold 50, contrast 16, quick
// blur, gap 7, distance 22, cap 120); null when memory is short.
qm_option* qm_alloc_option();
void qm_free_option(qm_option* option);
// The defaults in a caller's record.
qm_option qm_default_option();

// Corners and descriptors of a w x h frame; the corner count, or -1 when a
// work image cannot be had (out then holds no corners). opt is required.
int qm_extract(uint8_t* img, int w, int h, qm_features* out, const qm_option* opt);
// The same on the centred window of min(w, W) x min(h, H) of the frame.
int qm_extract_partial(uint8_t* img, int w, int h, int W, int H, qm_features* out,
                       const qm_option* opt);
// The same, but returning the coverage byte (-1 on failure).
int qm_extract_perc(uint8_t* img, int w, int h, qm_features* out, const qm_option* opt);
int qm_extract_partial_perc(uint8_t* img, int w, int h, int W, int H, qm_features* out,
                            const qm_option* opt);
// Copy of an 8-bit w x h image, or null.
uint8_t* clone_raw_image(const uint8_t* image, int w, int h);

// Internal steps, exposed for their tests.
int hist_diff(const uint8_t* img, int w, int h, int parts);
int qm_quick_blur(const uint8_t* img, int w, int h, matrix16* out, const qm_option* opt);
// The contrast measure, as qm_quick_blur; -1 when the work buffer cannot be had.
int qm_gaussian_normalize_image(const uint8_t* img, int w, int h, matrix16* out,
                                const qm_option* opt);
void matrix16_sobel(const matrix16* src, matrix16* gx, matrix16* gy);

// Score of the best translation that aligns b onto a (0 when nothing
// matched); out receives the pairs and the translation. b is shifted during
// the call and restored. opt may be null (defaults).
int qm_match(const qm_features* a, qm_features* b, qm_match_detail* out, const qm_option* opt);
// Subtracts dx from every x and dy from every y.
void qm_shift_feature(qm_features* f, int dx, int dy);
// Index of the first corner of f within 3 pixels of p, or -1 (f sorted by y).
int qm_feat_is_near(const qm_features* f, const qm_corner& p);
void qm_copy_match_detail(qm_match_detail* dst, const qm_match_detail* src);
int qm_find_matched_feat(int i, const qm_match_detail* detail);
int qm_find_matched_featv(int k, const qm_match_detail* detail);
// Copies the header and the used records; the number of bytes copied.
size_t qm_copy_features(qm_features* dst, const qm_features* src);
// New block with such a copy, or null.
qm_features* qm_clone_features(const qm_features* src);

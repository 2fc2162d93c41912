#pragma once
// The capture detectors of the image-detection library and the image-type
// decision built on them: empty (no finger, or a weak trace), partial (too
// little of the sensor covered) and water (a wet film or droplets).
//
// Entry points take the capture flat and make their own working copies;
// the ...API forms take row images the caller already holds. None keeps
// state. Results: ID_OK, or the ID_ERR_ codes of ImageDetectLib.h.
#include <cstdint>

#include "ImageDetectLib.h"

// The parameters every detection entry point takes by value.
struct IDDetectParam {
    const uint8_t* image;          // the capture, width x height bytes
    int32_t width;
    int32_t height;
    int32_t empty_high;            // empty score from which the capture is empty
    int32_t empty_low;             // empty score from which (below empty_high) it is weak
    int32_t water_threshold;       // water probability in per cent from which it is water
    int32_t partial_threshold;     // largest uncovered percentage of a full finger
    const int32_t* water_weights;  // weight run of the water network
};

// Empty classes.
constexpr int ID_EMPTY_FINGER = 0;
constexpr int ID_EMPTY_EMPTY = 1;
constexpr int ID_EMPTY_WEAK = 5;
// Water classes.
constexpr int ID_WATER_NONE = 0;
constexpr int ID_WATER_WATER = 2;
// Partial classes.
constexpr int ID_PARTIAL_FULL = 3;
constexpr int ID_PARTIAL_PARTIAL = 4;

// Image types of the decision: the classes above, or -1 when a detector
// failed.
constexpr int ID_TYPE_EMPTY = 1;
constexpr int ID_TYPE_WATER = 2;
constexpr int ID_TYPE_NORMAL = 3;
constexpr int ID_TYPE_PARTIAL = 4;
constexpr int ID_TYPE_WEAK = 5;
constexpr int ID_TYPE_NONE = -1;

// The scores behind a decision; a detector that did not run leaves 0.
struct IDImageTypeScore {
    int32_t empty_score;
    int32_t water_score;  // water probability, per cent
    int32_t coverage;     // per cent
};

// ---------------------------------------------------------------------------
// Empty-finger detection

// Empty score (higher is emptier) and class of the capture. ID_ERR_NO_MEMORY
// when the working copy cannot be had, else the result of
// IDEmptyDetectionAPI. On failure class_out is -1 and score_out untouched.
int IDEmptyDetection(int* score_out, int* class_out, IDDetectParam param);
// The same on a row image whose robust range (image_data_range_roi) the
// caller has taken. ID_ERR_NULL for a null argument, an image under 9 x 9
// or a failed allocation (class_out -1 when it can be written).
int IDEmptyDetectionAPI(uint8_t** image, int w, int h, int empty_high, int empty_low, int range,
                        int* score_out, int* class_out);
// Score rules: the general one (reads range, mid1 and spread1) and the one
// of the 108 x 21 sensor. The detector passes s = s2 = 50; s2 is not used.
int IDgetEmptyscore(int s, int s2, int range, int mid1, int spread1, int mid3, int spread3,
                    int mid2);
int IDgetEmptyscore616(int s, int s2, int range, int mid1, int spread1, int mid3, int spread3,
                       int mid2);

// ---------------------------------------------------------------------------
// Partial-finger and coverage detection. Masks are 255 where finger, 0
// where background. The coverage cell is added to (set it to 0 first).

// Coverage and partial class of the capture; the mask (may be null)
// receives width x height bytes. ID_ERR_NO_MEMORY when the working images
// cannot be had, ID_ERR_FAILED when the detector fails.
int IDCoveragePercentage(uint8_t* mask_out, int* coverage, int* class_out, IDDetectParam param);
// The detector on the caller's raw and stretched row images: class 4
// (partial) when more than partial_threshold per cent is uncovered, else 3.
// ID_ERR_FAILED when the detector fails (outputs untouched).
int IPCoveragePCTAPI(uint8_t** mask, uint8_t** raw, uint8_t** stretched, int w, int h, int range,
                     int partial_threshold, int* coverage, int* class_out);
// Coverage by erosion (13 x 13) and Otsu's split, filled across gaps
// between covered rows; threshold_out receives the split level.
// ID_ERR_NULL when a working buffer cannot be had (outputs untouched).
int IPPartialDetect(uint8_t** mask, uint8_t** raw, uint8_t** stretched, int range, int w, int h,
                    int* coverage, int* threshold_out);
// A lighter form (7 x 7 erosion, no row filling, no brightness test for an
// unsplit capture, which then counts as covered). ID_ERR_NULL when memory
// is short, ID_ERR_FAILED when the erosion fails.
int IDPartialDetection(uint8_t** mask, uint8_t** image, int w, int h, int* coverage);

// ---------------------------------------------------------------------------
// Water detection. The network looks at a central window (108 x 20; the
// whole capture for a 132 x 32 one) in two planes, grey levels and their
// Laplacian, each scaled to 20 v - 2550. Probabilities are per cent, water
// first.

// Water probability and class of the capture; a water_threshold of -1
// stands for 50. ID_ERR_NO_MEMORY when the stretched copy cannot be had.
int IDWaterDetect(int* probability_out, int* class_out, IDDetectParam param);
// The detector on flat images: the stretched one is used when
// 33 <= range <= 100. ID_ERR_FAILED for null weights or any failure
// (outputs untouched).
int ID_WaterDetectApi(const uint8_t* raw, const uint8_t* stretched, int w, int h, int threshold,
                      const int32_t* weights, int range, int* probability_out, int* class_out);
// Class 2 when the water probability reaches threshold, else 0. ID_OK, or
// ID_ERR_NULL when a null argument or a capture smaller than its window is
// given or the network cannot run (outputs untouched).
int ID_water_detect(const uint8_t* image, int w, int h, const int32_t* weights, int threshold,
                    int probabilities[2], int* class_out);
// The same network run here on the 108 x 20 window, its output biases moved
// toward water by (sensitivity - 72) x 16384 (sensitivity -1: no move).
// 2 water, 0 not water, -1 undecided (also for a null argument, a capture
// smaller than the window or no memory).
int IDres_water_identifier_filter(const uint8_t* image, int w, int h, const int32_t* weights,
                                  int sensitivity);
// The water network on its two 108 x 20 planes (17702 weight words): class
// 0 (water), 1 or -1, and the two probabilities. Any other size gives -1
// and leaves the probabilities untouched.
int rn_inference_water_detect(const int32_t* planes, int w, int h, const int32_t* weights,
                              int probabilities[2], int bias_shift);

// ---------------------------------------------------------------------------
// Image-type decision

// Runs the empty, water and partial detectors in that order and combines
// their classes into an image type. Returns the first failing detector's
// result (type -1, the scores of detectors that did not run 0), or
// ID_ERR_NO_MEMORY when the decision's own images cannot be had (outputs
// untouched).
int IDImageType(IDImageTypeScore* out, int* type_out, IDDetectParam param);
// The same; mask_out (may be null) receives the finger mask (all 0 when a
// detector before the coverage failed).
int IDImageType_mask(uint8_t* mask_out, IDImageTypeScore* out, int* type_out, IDDetectParam param);
// Per-sensor default thresholds: empty_high 95 for sensor type 19, 91 for
// 20, 85 otherwise; empty_low 45, water_threshold 50, partial_threshold 50.
void IDImageType_sensordefault(IDDetectParam* param, int sensor_type);
// The default threshold of the palm-touch callers: 50.
void IDImageType_sensorpalmdefault(int* palm_threshold);

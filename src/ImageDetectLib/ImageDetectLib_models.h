#pragma once
// Callers of the learned classifiers: image type, palm touch (a palm or the
// flat of a hand instead of a fingertip), block finger detection and the
// block image-quality score. They prepare a capture the same way each
// time: a copy stretched to 0..255 (IDMaxMinNorImage) when its robust range
// is moderate (33..100 for the image-type networks, 14..130 for the palm
// networks), used unchanged otherwise, then scaled to the network's input.
#include <cstdint>

#include "ImageDetectLib.h"
#include "ml_extract_front.h"

// ---------------------------------------------------------------------------
// Image type and palm touch

// class_out = the six-class image-type network's class of the capture
// (MLimage_type_DU616). ID_ERR_NULL for a null argument.
int IDimage_type_general(const uint8_t* image, int w, int h, const int32_t* weights, int* class_out);
// The six-class class of a copy, stretched first when the capture is
// 120 x 25 and its range moderate; -1 when no class can be had.
int IPres_image_type_identifier_filter_typical_616(const uint8_t* image, int w, int h,
                                                   const int32_t* weights);
// Class 0..4 of the five-class network of the 120 x 25 sensor on a copy
// (stretched when the range is moderate) scaled to 2p - 255; -1 when no
// output is positive, for another size, a null argument or no memory.
int IPres_image_type_identifier_filter_528(const uint8_t* image, int w, int h, const int32_t* weights);
// The five-class network on one 120 x 25 plane (128061 weight words): the
// first of the largest positive outputs, -1 when none is positive, for
// another size or when memory is short.
int rn_inference_five_classes_528(const int32_t* plane, int w, int h, const int32_t* weights);

// palm_out = MLpalm_touch_DU616 of the capture; ID_ERR_FAILED when that is
// negative (still stored), ID_ERR_NULL for a null argument.
int IDpalm_touch_general(const uint8_t* image, int w, int h, const int32_t* weights, int* palm_out);
// Palm decision (1 palm, 0 not, -1 no decision) with threshold 50: the
// 132 x 32 network for a 132 x 32 capture, else the one-plane network on the
// central 108 x 20 window. ID_ERR_NO_MEMORY when a working copy cannot be
// had, ID_ERR_NULL for a null argument.
int IPpalm_touch_general(const uint8_t* image, int w, int h, const int32_t* weights);
// Decision of the one-plane network with the caller's threshold (-1 stands
// for 50); score_out (may be null) receives the probability of its second
// output and range_out (may be null) the capture's robust range. Errors as
// IPpalm_touch_general.
int IPpalm_touch_1Cgeneral(const uint8_t* image, int w, int h, const int32_t* weights, int* score_out,
                           int threshold, int* range_out);
// Decision of the 132 x 32 network (-1 for another size) with the caller's
// threshold (-1 stands for 50); score_out (may be null) as above.
int IPpalm_touch_VU617(const uint8_t* image, int w, int h, const int32_t* weights, int* score_out,
                       int threshold);

// ---------------------------------------------------------------------------
// Block finger detection and image quality

// Size of the finger-block record: the finger-block percentage (after hole
// filling), the block count, a flag byte per block (256) and each block's
// 16-bit top-left offset (room for 259).
// A block taller or wider than the capture (one that is not the whole
// capture) would lie partly outside it: such grids are refused.
constexpr int ID_FINGER_BLOCK_RECORD_BYTES = 776;

// Places and copies square blocks (ml_vgg_sample_blocks); the number of
// blocks.
int vgg_sample_blocks(const ml_block_config* sampling, int32_t* blocks, uint16_t* offsets);
// Asks the finger-block network (the residual one when use_residual is not
// 0) about across x down blocks of 32 x 32 (1 to 255 of them; blocks whose
// mean lies outside 35..220 are not finger), fills interior holes the
// finger blocks surround, and answers 1 when finger blocks are the
// majority, else 0. record_out (may be null) receives the record. 0 with
// the record untouched when the blocks cannot be placed or memory is short.
int vgg_finger_detect(const uint8_t* image, int w, int h, int across, int down, int margin,
                      const int32_t* weights, int use_residual, uint8_t* record_out);
// vgg_finger_detect with 5 x 3 blocks, margin 0, VGG_WEIGHT and the plain
// network; the first argument is not used.
int IPvgg_finger_detect(const void* unused, const uint8_t* image, int w, int h, uint8_t* record_out);

// Block image-quality score (0..100) of the capture: the 132 x 32 sensor
// through IDapi_get_img_qty617, every other through IDapi_get_img_qty616.
int IDapi_get_img_qty(const uint8_t* image, int w, int h, int* score_out);
// Quality of the central 108 x 21 window in 7 x 2 blocks of 16 (the capture
// must hold it); usable_out receives the usable-block percentage.
// ID_ERR_NULL for a null argument, a smaller capture or no memory.
int IDapi_get_img_qty616(const uint8_t* image, int w, int h, int* usable_out, int* score_out);
// Quality of the capture shrunk by 5/7 (rounded), in (W' / 16 + 1) x
// (H' / 16 + 1) blocks. Errors as IDapi_get_img_qty616.
int IDapi_get_img_qty617(const uint8_t* image, int w, int h, int* usable_out, int* score_out);

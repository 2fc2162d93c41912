#pragma once
// Feature extraction: one captured 8-bit grey image to a feature set.
//
// Every enrolment touch, every probe and every auxiliary operation goes
// through g3_extract. The option record of the sensor type configures every
// step: an optional block rating, the dark or wet measure, preprocessing,
// the learned border extension and the block-quality score, resampling, the
// partial-touch and coverage maps, normalisation, the intensity matrix and
// its blur, keypoints with orientations and descriptors, and the header
// measures and maps of the set. All image arithmetic is integer.
//
// Results: 0, G3_ERR_NO_MEMORY (-1000), G3_ERR_INVALID (-1001: the image gave
// no feature) or G3_ERR_ARGUMENT (-1002), or the code of a failing image
// measure. Everything built is released on every path.
#include <cstdint>

#include "g3_extract_keypoints.h"
#include "g3_lib.h"
#include "g3_sys.h"
#include "ml_extract_front.h"

// Extracts the features of a row image (G3AllocByteImage layout) of width x
// height into a new set owned by the caller (g3_free_features). The image is
// changed in place by preprocessing; with option->free_input_image set it is
// released once resampling has been reached (the caller must not use it
// after such a call, whatever the result). *out is written on success only.
// A frame whose set would be larger than G3_MAX_FEATURE_SIDE a side (after
// the border and the resampling) is refused with -1002 before any work: no
// record could carry its features.
int g3_extract(uint8_t** image, long width, long height, g3_features** out,
               const g3_option* option);

// Whether a border-extension code (tens: columns, units: rows per side) can
// be served: 0 (none), or counts that one of the border generators produces.
bool g3_boundary_extension_supported(int code);
// Whether an image of width x height has the rows and columns the code's
// generator reads next to each edge it extends.
bool g3_boundary_extension_fits(int code, int width, int height);

// The image extended by the learned border of the code: a new row image of
// (width + 2 * (code / 10)) x (height + 2 * (code % 10)) with *width and
// *height updated, or null (sizes unchanged) when memory is short or the
// code or size cannot be served.
uint8_t** dl_predict_boundary_extend(const uint8_t* image, int* width, int* height, int code);

// Partial-touch map: a new mapWidth x mapHeight row image with 1 where the
// touch mask (get_partial_mask with radius 4, bound 128, deviation 14) is set
// at pixel (8 + 4k, 8 + 4i), else 0. Null when memory is short or the map
// does not fit the image.
uint8_t** GetPartialMap(const uint8_t* const* image, int width, int height, int mapWidth,
                        int mapHeight);

// One block of a block rating in resampled coordinates, widened by the
// descriptor patch radius: features inside the rectangle of a class-0 block
// are revoked.
struct g3_block_rect {
    int32_t block_class;
    int32_t x0;
    int32_t x1;
    int32_t y0;
    int32_t y1;
};

// The bad-block data of a block rating of a width x height image, by
// option->block_quality_mode: 1 builds *map (set_mlqty_map), 2 builds
// *rects (one per block, KSAlloc, released with KSFree; the block count is
// the record's). Outputs not asked for stay null. 0, G3_ERR_NO_MEMORY, or
// G3_ERR_ARGUMENT for a missing argument.
int count_bad_block(const block_quality_map* blocks, int width, int height, uint8_t*** map,
                    g3_block_rect** rects, const g3_option* option);
// A new zeroed width x height row image in which each block's class is added
// to its 16 x 16 pixels (cut to the image), or null.
uint8_t** set_mlqty_map(const block_quality_map* blocks, int width, int height);

// A zeroed extraction work record, or null when memory is short.
g3_extract_work* alloc_extract(const g3_option* option);
// Releases the work record with every matrix, map, image and position array
// it holds; null is ignored.
void free_extract(g3_extract_work* work);

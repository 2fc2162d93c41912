#pragma once
// Boundary extension by the learned border-row generator, and block
// sampling with the four-class block-quality rating.
#include <cstdint>

// Extends an image by rows (and columns) that the 7-to-3 border generator
// predicts from the seven rows (columns) nearest each edge. rows must be 3
// and columns 0 or 3, the image at least 7 x 7. The source (width x height
// bytes) is copied into the enlarged image ((width + 2 columns) x (height +
// 6) bytes) at row 3 and column `columns`, the predicted rows and columns
// around it; width and height are then updated. The work area holds
// MLgenerate_edge_7to3_work_words(width, height, columns) 32-bit words.
// 0, or -1 (nothing written) for other rows, columns or sizes.
int MLgenerate_edge_7to3(const uint8_t* source, uint8_t* enlarged, int* width, int* height, int rows,
                         int columns, const int32_t* weights, void* work);
// The work area the call above needs, in 32-bit words.
int64_t MLgenerate_edge_7to3_work_words(int width, int height, int columns);

// Where to sample square blocks of an image.
struct MLBlockSampling {
    const uint8_t* image;  // flat, width x height bytes
    int32_t width;
    int32_t height;
    int32_t across;  // blocks across
    int32_t down;    // blocks down
    int32_t size;    // side of a block
};

// Places across x down blocks (row by row) and copies each, widened to 32
// bits, into blocks (size x size values a block, one block after another);
// offsets (may be null) receive each block's top-left pixel as x + width y.
// Along each side the blocks overlap evenly from edge to edge when they do
// not fit side by side, and are spread with equal gaps otherwise. An image
// no larger than one block either way is copied whole, row after row with
// its own width, into the start of a single zeroed block. Returns the
// number of blocks, or 0 (nothing written) when a block cannot lie inside
// the image or a count is below 1.
int ml_vgg_sample_blocks(const MLBlockSampling* sampling, int32_t* blocks, uint16_t* offsets);
// Only the offsets (and the count) of ml_vgg_sample_blocks.
int ml_blocks_info(const MLBlockSampling* sampling, uint16_t* offsets);

// Size of the block map record of the block-quality ratings: usable
// percentage, block count, 256 class bytes, 256 16-bit offsets, 10 spare.
constexpr int ML_BLOCK_MAP_BYTES = 780;

// The four-class block-quality network on a 16 x 16 block framed in an
// 18 x 18 plane (ml_vgg_inference_qty_DU616_16).
int MLqty_predict_DU616_16(const int32_t* framed, int W, int H, int32_t* area,
                           const int32_t* weights, int32_t out[4]);
// Rates 16 x 16 blocks (across x down, 1 to 255 of them) by their class of
// the four-class network: 0 scores 0, 1 scores 1 (2 from 66 per cent on),
// 2 scores 3 (4 from 61 per cent on), 3 is unusable. Returns 25 x the sum
// of the usable blocks' scores / the block count (0..100); the record (may
// be null) receives the usable percentage, the count, the classes and the
// offsets. -1 for a count outside 1..255, blocks that cannot be placed or
// no memory.
int MLfinger_detect_three_type_616_16(const uint8_t* image, int width, int height, int across,
                                      int down, const int32_t* weights, uint8_t* record);

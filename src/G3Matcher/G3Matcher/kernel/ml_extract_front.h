#pragma once
// The two learned preparations that precede feature extraction.
//
// Border extension: narrow sensors lose ridge structure at their edges, so
// the image is enlarged by rows (and columns) that a border generator
// predicts from the rows nearest each edge. Block quality: the image is cut
// into blocks and each block classified by a small network; the classes give
// the image's quality score and, for some sensors, the blocks whose features
// are revoked.
//
// Images are flat 8-bit buffers, row-major, width by height.
#include <cstddef>
#include <cstdint>

// ---- Border extension ----
//
// MLgenerate_edge_7to3 predicts 3 rows (and 3 columns) per side from the 7
// nearest, MLgenerate_edge_11to5 5 from 11, MLgenerate_edge one row at a
// time from the 5 nearest (up to 4 per side). Each copies the source into
// the enlarged image (width + 2 columns by height + 2 rows), fills the new
// border, stores the new width and height and returns 0. The enlarged image
// and the work area are the caller's (ml_generate_edge_work_bytes tells the
// size needed). A count per side that its generator cannot produce (7to3:
// other than 0 or 3; 11to5: other than 0 or 5; MLgenerate_edge: above 4 or
// negative), or a source with fewer rows or columns than the generator
// reads, gives -1002 and nothing is written.
int MLgenerate_edge_7to3(const uint8_t* source, uint8_t* enlarged, int* width, int* height,
                         int rows, int columns, const int32_t* weights, void* work);
int MLgenerate_edge_11to5(const uint8_t* source, uint8_t* enlarged, int* width, int* height,
                          int rows, int columns, const int32_t* weights, void* work);
int MLgenerate_edge(const uint8_t* source, uint8_t* enlarged, int* width, int* height, int rows,
                    int columns, const int32_t* weights, void* work);

// Which border generator serves a count per side: 5 -> 11to5, 3 -> 7to3,
// anything else -> the row-by-row one.
enum class ml_edge_generator : uint8_t { edge_11to5, edge_7to3, edge_5to1 };
ml_edge_generator ml_edge_generator_for(int rows, int columns);
// Rows (or columns) the generator reads next to an edge: 11, 7 or 5.
int ml_edge_generator_input_lines(ml_edge_generator generator);
// Bytes of work area the generator needs for a source of width x height.
size_t ml_generate_edge_work_bytes(ml_edge_generator generator, int width, int height, int rows,
                                   int columns);

// ---- Block sampling ----

constexpr int ML_MAX_BLOCKS = 255;

// What to sample: blocks of side x side pixels, blocks across by blocks down.
struct ml_block_config {
    const uint8_t* image;
    int width;
    int height;
    int blocks_across;
    int blocks_down;
    int side;
};

// The block map record the block-quality fronts fill (780 bytes).
struct block_quality_map {
    uint8_t usable;          // percentage of usable blocks
    uint8_t blocks;          // number of blocks, 1..255
    uint8_t classes[256];    // class of each block, row by row
    uint16_t offsets[256];   // pixel offset y * width + x of each block's top-left corner
    uint8_t spare[10];
};
static_assert(sizeof(block_quality_map) == 780, "the block map record is 780 bytes");

// Block positions along each axis in 1/1024 pixel: when the image is
// narrower than side * blocks the blocks overlap evenly, the first at 0 and
// the last flush with the far edge; otherwise equal gaps separate the blocks
// and the edges. A position is the integer part. Each block is copied as
// side x side 32-bit values (the part outside the image stays 0); an image
// no larger than one block each way is copied whole, row after row with its
// own width, to the start of a single block. Returns the number of blocks:
// 0 when blocks across or down is below 1 or their product is above 255.
// blocks receives count * side * side values, offsets (may be null) the
// pixel offset of each block.
int ml_vgg_sample_blocks(const ml_block_config* config, int32_t* blocks, uint16_t* offsets);
// The offsets only.
int ml_blocks_info(const ml_block_config* config, uint16_t* offsets);
// The blocks of side 32 of an across x down grid whose centre lies strictly
// within radius of the image centre, in grid order; returns their number.
int ml_vgg_sample_blocks_circle(const uint8_t* image, int width, int height, int across,
                                int down, int radius, int32_t* blocks, uint16_t* offsets);

// Sum of count values (0 for a count below 1).
int32_t count_block_sum(const int32_t* values, int count);

// ---- Block-quality fronts ----
// Each samples the blocks, classifies them and returns its score; the record
// (may be null) receives the usable percentage, the block count, the classes
// and offsets. A grid of no block or of more than 255 blocks scores 0 (with
// a zero record).

// Blocks of 16: classes 0..2 of ml_vgg_inference_qty_16; a class-0 block
// brighter than the average block by more than 30 grey levels is rejected
// (class 4). Score = 25 * (sum of squared classes of the others) / their
// number (0 when none).
int MLfinger_detect_three_type_16(const uint8_t* image, int width, int height, int across,
                                  int down, const int32_t* weights, block_quality_map* map);
// Blocks of 16 through the DU616 net (four percentages o0..o3): class = the
// largest (ties keep the lower index); grades 0 (class 0), 1 or 2 (class 1,
// 2 when o1 >= 66), 3 or 4 (class 2, 4 when o2 >= 61); class 3 is unusable.
// Score = 25 * (sum of usable grades) / blocks.
int MLfinger_detect_three_type_616_16(const uint8_t* image, int width, int height, int across,
                                      int down, const int32_t* weights, block_quality_map* map);
// Blocks of 32, each halved to 16 by 16 (2 x 2 means) for the older three-
// output net: sum of the classes (class 2 counts 4), at most 256.
int MLfinger_detect_three_type(const uint8_t* image, int width, int height, int across, int down,
                               const int32_t* weights, block_quality_map* map);
int MLfinger_detect_three_type_circle(const uint8_t* image, int width, int height, int across,
                                      int down, int radius, const int32_t* weights,
                                      block_quality_map* map);
// Blocks of 32 classified 0..3: border blocks score 2, 5 (3 unless at least
// 2/5 of the blocks are of class 3), 10, 10; inner blocks 0, 2, 4, 10; the
// total held to 0..250.
int MLfinger_detect_four_type(const uint8_t* image, int width, int height, int across, int down,
                              const int32_t* weights, block_quality_map* map);

// Class of a 32 by 32 block through ml_vgg_inference_qty (logits a, b, c):
// 2 when max(a, b) < c, else 1 when a < b, else 0.
int ml_vgg_is_finger_block_three_type(const int32_t* block, const int32_t* weights);

// Forwards to the block networks of ml_classify.h.
int32_t MLqty_predict_RU528_16(const int32_t* framedBlock, int W, int H, int32_t* work,
                               const int32_t* weights, int32_t out[4]);
int32_t MLqty_predict_DU616_16(const int32_t* framedBlock, int W, int H, int32_t* work,
                               const int32_t* weights, int32_t out[4]);
int32_t MLqty_predict_RU528_DU616_16(const int32_t* framedBlock, int W, int H, int32_t* work,
                                     const int32_t* weights, int32_t out[4]);
int MLqty_predict_RA713_32(const int32_t* framedBlock, int W, int H, int32_t* work,
                           const int32_t* weights);

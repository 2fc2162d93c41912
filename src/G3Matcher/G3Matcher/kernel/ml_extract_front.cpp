/*
 * Provides front ends over the learned networks: border extension by three edge generators, block
 * sampling on a grid or within a circle, and block-quality ratings that fill a block_quality_map.
 * The generators share one table of line counts, padding and scratch sizes. generate_edge copies
 * the image into the enlarged one and runs extend_side for the bottom and top rows, then for the
 * left and right columns of the enlarged image, so the column passes see the new rows. Sampling
 * goes through for_each_block and block_position. Each rating front samples the blocks, classifies
 * each one into a local record, and copies that record out only at the end. A failed sampling or
 * allocation therefore leaves the caller's map all zero.
 */
#include "ml_extract_front.h"

#include <algorithm>
#include <cstring>

#include "KernelSysLib.h"
#include "dl_api.h"
#include "g3_sys.h"
#include "ml_classify.h"
#include "ml_model.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";

// ---- Border extension ----

using GeneratorFn = void (*)(int32_t* block, int W, int R, const int32_t* weights,
                             int32_t* scratch);

struct EdgeGenerator {
    int in;      // R rows read
    int out;     // G rows written per run
    int pad;     // zero columns on each side of a block row
    // Largest count per side; it is checked only when out is 1.
    int maxPerSide;
    GeneratorFn run;
    size_t (*scratchWords)(size_t L);  // scratch beyond the block rows, for rows of L values
};

// Scratch sizes in size_t: lines of a few million values would wrap an int.
constexpr EdgeGenerator kGenerators[] = {
    {11, 5, 3, 5, ml_vgg_generate_edge_11to5,
     [](size_t L) { return 509 * L > 262 ? 509 * L - 262 : 0; }},
    {7, 3, 2, 3, ml_vgg_generate_edge_7to3,
     [](size_t L) { return 140 * L > 280 ? 140 * L - 280 : 0; }},
    {5, 1, 2, 4, ml_vgg_generate_edge, [](size_t L) { return 320 * L; }},
};

// The table is indexed by the enumerator's value, so its entries must follow the enumerators as
// the wrappers below use them. g must be one of the three.
const EdgeGenerator& generator_of(ml_edge_generator g) {
    return kGenerators[static_cast<size_t>(g)];
}

// Whether a count per side can be produced: the block generators produce
// exactly their row count (or nothing), the row-by-row one up to 4.
bool count_fits(const EdgeGenerator& g, int n) {
    if (g.out == 1) {
        return n >= 0 && n <= g.maxPerSide;
    }
    return n == 0 || n == g.out;
}

// Rows in a block: the R read rows and everything generated after them.
int block_rows(const EdgeGenerator& g, int n) { return g.out == 1 ? g.in + n : g.in + g.out; }

// For 7-to-3 on a 108-wide image: L = 112, so 10 x 112 + 140 x 112 - 280 = 16520 words. A negative
// length counts as 0.
size_t pass_words(const EdgeGenerator& g, int64_t lineLength, int n) {
    const size_t L = static_cast<size_t>(std::max<int64_t>(lineLength, 0)) + 2 * static_cast<size_t>(g.pad);
    return static_cast<size_t>(block_rows(g, n)) * L + g.scratchWords(L);
}

// One side of one pass: `read(k)` gives line k (innermost first, k < R) as
// `length` values; `write(j, values)` stores generated line j (outward).
template <typename Read, typename Write>
void extend_side(const EdgeGenerator& g, int length, int n, const int32_t* weights, int32_t* work,
                 Read&& read, Write&& write) {
    // All lines of one side stay in one block. The read lines fill rows 0..in-1 at column pad, and
    // the generated lines follow them.
    const int L = length + 2 * g.pad;
    const int rows = block_rows(g, n);
    int32_t* block = work;
    int32_t* scratch = work + static_cast<size_t>(rows) * L;
    // Zeroing also clears rows left from the previous side's pass in the shared work area.
    std::memset(block, 0, static_cast<size_t>(rows) * L * sizeof(int32_t));
    for (int k = 0; k < g.in; ++k) {
        read(k, block + static_cast<size_t>(k) * L + g.pad);
    }
    if (g.out == 1) {
        // One row per run, each run reading the five rows before it.
        for (int k = 0; k < n; ++k) {
            // Shifting the block start by k makes run k write row in + k, which the write loop
            // below reads as line k. Later runs therefore take earlier predictions among their
            // inputs.
            g.run(block + static_cast<size_t>(k) * L, L, g.in, weights, scratch);
        }
    } else {
        // One run writes all out rows after the in read rows.
        g.run(block, L, g.in, weights, scratch);
    }
    for (int j = 0; j < n; ++j) {
        write(j, block + static_cast<size_t>(g.in + j) * L + g.pad);
    }
}

int generate_edge(const EdgeGenerator& g, const uint8_t* source, uint8_t* enlarged, int* width,
                  int* height, int rows, int columns, const int32_t* weights, void* workArea) {
    const int W = *width;
    const int H = *height;
    // Negative or unsupported counts, and a side shorter than the lines a pass reads, are refused
    // before anything is written. Rows 0 with columns 0 only copies the image.
    if (!count_fits(g, rows) || !count_fits(g, columns) || W < 1 || H < 1 ||
        (rows > 0 && H < g.in) || (columns > 0 && W < g.in)) {
        return G3_ERR_ARGUMENT;
    }
    const int Wn = W + 2 * columns;
    const int Hn = H + 2 * rows;
    auto* work = static_cast<int32_t*>(workArea);
    for (int y = 0; y < H; ++y) {
        std::memcpy(enlarged + static_cast<size_t>(y + rows) * Wn + columns,
                    source + static_cast<size_t>(y) * W, static_cast<size_t>(W));
    }
    // Stores the low byte of each value, with stride 1 for a row and stride Wn for a column.
    auto put = [](uint8_t* dst, const int32_t* values, int count, size_t stride) {
        for (int i = 0; i < count; ++i) {
            dst[i * stride] = static_cast<uint8_t>(values[i] & 0xFF);
        }
    };
    if (rows > 0) {
        auto sourceRow = [&](int y, int32_t* out) {
            for (int x = 0; x < W; ++x) {
                out[x] = source[static_cast<size_t>(y) * W + x];
            }
        };
        auto enlargedRow = [&](int y) { return enlarged + static_cast<size_t>(y) * Wn + columns; };
        // Bottom: source rows H - in .. H - 1, edge row last, written outward from row rows + H.
        extend_side(g, W, rows, weights, work,
                    [&](int k, int32_t* out) { sourceRow(H - g.in + k, out); },
                    [&](int j, const int32_t* v) { put(enlargedRow(rows + H + j), v, W, 1); });
        // Top: source rows in - 1 down to 0, written upward from row rows - 1.
        extend_side(g, W, rows, weights, work,
                    [&](int k, int32_t* out) { sourceRow(g.in - 1 - k, out); },
                    [&](int j, const int32_t* v) { put(enlargedRow(rows - 1 - j), v, W, 1); });
    }
    if (columns > 0) {
        // Columns of the enlarged image, all Hn rows, the new rows included.
        auto column = [&](int x, int32_t* out) {
            for (int y = 0; y < Hn; ++y) {
                out[y] = enlarged[static_cast<size_t>(y) * Wn + x];
            }
        };
        // Left: enlarged columns columns + in - 1 down to columns, written leftward from column
        // columns - 1. This pass must follow the row passes for the corners to be predicted from
        // the new rows.
        extend_side(g, Hn, columns, weights, work,
                    [&](int k, int32_t* out) { column(columns + g.in - 1 - k, out); },
                    [&](int j, const int32_t* v) { put(enlarged + columns - 1 - j, v, Hn, Wn); });
        // Right: the last in columns of the image, written rightward from column columns + W.
        extend_side(g, Hn, columns, weights, work,
                    [&](int k, int32_t* out) { column(columns + W - g.in + k, out); },
                    [&](int j, const int32_t* v) { put(enlarged + columns + W + j, v, Hn, Wn); });
    }
    *width = Wn;
    *height = Hn;
    return G3_OK;
}

// ---- Block sampling ----

// Position of block k along an axis, in pixels.
int block_position(int size, int side, int blocks, int k) {
    // Overlapping case. With one block, or a block at least as long as the axis, every position is
    // 0 and copy_block leaves the part outside the image at 0.
    if (static_cast<int64_t>(side) * blocks > size) {
        if (blocks < 2 || size <= side) {
            return 0;
        }
        // For example, size 40, side 16 and 3 blocks give step 12288, so positions 0, 12 and 24.
        const int64_t step = static_cast<int64_t>(size - side) * 1024 / (blocks - 1);
        return static_cast<int>((k * step) >> 10);
    }
    // Equal gaps: size 100, side 16 and 3 blocks give a gap of 13312/1024 and positions 13, 42 and
    // 71.
    const int64_t gap = static_cast<int64_t>(size - side * blocks) * 1024 / (blocks + 1);
    return static_cast<int>((gap + k * (gap + static_cast<int64_t>(side) * 1024)) >> 10);
}

bool grid_fits(int across, int down) {
    // The product is taken in 64 bits so a large grid cannot wrap below ML_MAX_BLOCKS.
    return across >= 1 && down >= 1 && static_cast<int64_t>(across) * down <= ML_MAX_BLOCKS;
}

bool is_single_block(const ml_block_config& c) { return c.width <= c.side && c.height <= c.side; }

// Copies the block at (x, y) as side x side values; outside the image 0.
void copy_block(const ml_block_config& c, int x, int y, int32_t* out) {
    const size_t cells = static_cast<size_t>(c.side) * c.side;
    std::fill(out, out + cells, 0);
    // A small image is copied row after row with its own width into the start of the zeroed block,
    // not at the block's row stride.
    if (is_single_block(c)) {
        const size_t n = static_cast<size_t>(c.width) * c.height;
        for (size_t i = 0; i < n; ++i) {
            out[i] = c.image[i];
        }
        return;
    }
    // Any part of a block beyond the right or bottom edge stays 0. Positions from block_position
    // are never negative.
    for (int r = 0; r < c.side && y + r < c.height; ++r) {
        for (int k = 0; k < c.side && x + k < c.width; ++k) {
            out[static_cast<size_t>(r) * c.side + k] = c.image[static_cast<size_t>(y + r) * c.width + x + k];
        }
    }
}

// Visits the blocks of the grid in order: visit(index, x, y). Returns the count.
template <typename Visit>
int for_each_block(const ml_block_config& c, Visit&& visit) {
    // Nothing is visited for a null image, a non-positive size or side, or a grid outside
    // 1..ML_MAX_BLOCKS.
    if (c.image == nullptr || c.width < 1 || c.height < 1 || c.side < 1 ||
        !grid_fits(c.blocks_across, c.blocks_down)) {
        return 0;
    }
    // An image within one block is a single block at (0, 0) whatever grid was asked for, so a
    // larger grid can still give a count of 1.
    if (is_single_block(c)) {
        visit(0, 0, 0);
        return 1;
    }
    int n = 0;
    for (int by = 0; by < c.blocks_down; ++by) {
        const int y = block_position(c.height, c.side, c.blocks_down, by);
        for (int bx = 0; bx < c.blocks_across; ++bx) {
            visit(n++, block_position(c.width, c.side, c.blocks_across, bx), y);
        }
    }
    return n;
}

// x + width y, narrowed to 16 bits.
uint16_t offset_of(const ml_block_config& c, int x, int y) {
    return static_cast<uint16_t>(static_cast<uint32_t>(y) * static_cast<uint32_t>(c.width) + x);
}

// The blocks of a grid in one new array (B * side * side values) with their
// offsets in the record; null when there is no block or no memory.
int32_t* sample_all(const ml_block_config& c, block_quality_map* record, int* count) {
    *count = 0;
    // count is 0 on every null return.
    if (!grid_fits(c.blocks_across, c.blocks_down) || c.side < 1) {
        return nullptr;
    }
    const size_t cells = static_cast<size_t>(c.side) * c.side;
    const size_t capacity = static_cast<size_t>(c.blocks_across) * c.blocks_down;
    // Room for the full grid, even when a single-block image yields only one block.
    auto* blocks = static_cast<int32_t*>(KSCAlloc(capacity * cells, sizeof(int32_t)));
    if (blocks == nullptr) {
        output_log(G3_LOG_ERROR, kTag, "ml_extract_front.cpp", "sample_all", __LINE__,
                   "no memory for %zu blocks", capacity);
        return nullptr;
    }
    *count = ml_vgg_sample_blocks(&c, blocks, record->offsets);
    // A count of 0 comes only from for_each_block's checks, before any block or offset is written.
    if (*count == 0) {
        KSFree(blocks);
        return nullptr;
    }
    record->blocks = static_cast<uint8_t>(*count);
    // The caller owns the array and frees it with KSFree.
    return blocks;
}

void copy_record(const block_quality_map& record, block_quality_map* out) {
    if (out != nullptr) {
        *out = record;
    }
}

// A side x side block into a zero-framed (side + 2) squared plane.
void frame_block(const int32_t* block, int side, int32_t* plane) {
    // Zeroed first, because the same plane is reused for every block.
    std::fill(plane, plane + static_cast<size_t>(side + 2) * (side + 2), 0);
    dl_create_multiple_padding(block, plane, 1, side, side, 1);
}

// 16 x 16 means of 2 x 2 squares of a 32 x 32 block.
void halve_block(const int32_t* block32, int32_t* block16) {
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int32_t* p = block32 + 2 * y * 32 + 2 * x;
            // Rounded mean: 10, 11, 12 and 13 give (46 + 2) >> 2 = 12.
            block16[y * 16 + x] = (p[0] + p[1] + p[32] + p[33] + 2) >> 2;
        }
    }
}

// Rates the blocks of a three-class grid of side 32: sum of the classes
// (class 2 counts 4), at most 256.
int rate_three_type(const int32_t* blocks, int count, const int32_t* weights,
                    block_quality_map* record) {
    int score = 0;
    int finger = 0;
    for (int k = 0; k < count; ++k) {
        // Blocks are 32 x 32, so they lie 1024 values apart.
        const int cls = ml_vgg_is_finger_block_three_type(blocks + static_cast<size_t>(k) * 1024, weights);
        record->classes[k] = static_cast<uint8_t>(cls);
        score += cls == 2 ? 4 : cls;
        finger += cls > 0 ? 1 : 0;
    }
    // Percentage of blocks of class 1 or 2. It is 0 for an empty set, such as no block inside the
    // circle.
    record->usable = static_cast<uint8_t>(count > 0 ? finger * 100 / count : 0);
    // Each block adds at most 4, so 64 class-2 blocks reach the cap.
    return std::min(score, 256);
}

}  // namespace

// ---- Border extension ----

ml_edge_generator ml_edge_generator_for(int rows, int columns) {
    // A count of 5 is checked before 3. Rows 3 with columns 5 therefore selects 11-to-5, whose
    // count check then refuses rows 3. Every other pair falls to 5-to-1.
    if (rows == 5 || columns == 5) {
        return ml_edge_generator::edge_11to5;
    }
    if (rows == 3 || columns == 3) {
        return ml_edge_generator::edge_7to3;
    }
    return ml_edge_generator::edge_5to1;
}

int ml_edge_generator_input_lines(ml_edge_generator generator) {
    return generator_of(generator).in;
}

// The passes run one after another in the same work area, so the larger is returned; the column
// pass runs over the enlarged height. For 7-to-3 with width 108 and rows 3 only, that is 16520
// words, or 66080 bytes.
size_t ml_generate_edge_work_bytes(ml_edge_generator generator, int width, int height, int rows,
                                   int columns) {
    const EdgeGenerator& g = generator_of(generator);
    size_t words = 0;
    if (rows > 0) {
        words = std::max(words, pass_words(g, width, rows));
    }
    if (columns > 0) {
        words = std::max(words, pass_words(g, static_cast<int64_t>(height) + 2 * std::max(rows, 0), columns));
    }
    return words * sizeof(int32_t);
}

int MLgenerate_edge_7to3(const uint8_t* source, uint8_t* enlarged, int* width, int* height,
                         int rows, int columns, const int32_t* weights, void* work) {
    return generate_edge(generator_of(ml_edge_generator::edge_7to3), source, enlarged, width,
                         height, rows, columns, weights, work);
}

int MLgenerate_edge_11to5(const uint8_t* source, uint8_t* enlarged, int* width, int* height,
                          int rows, int columns, const int32_t* weights, void* work) {
    return generate_edge(generator_of(ml_edge_generator::edge_11to5), source, enlarged, width,
                         height, rows, columns, weights, work);
}

int MLgenerate_edge(const uint8_t* source, uint8_t* enlarged, int* width, int* height, int rows,
                    int columns, const int32_t* weights, void* work) {
    return generate_edge(generator_of(ml_edge_generator::edge_5to1), source, enlarged, width,
                         height, rows, columns, weights, work);
}

// ---- Block sampling ----

int ml_vgg_sample_blocks(const ml_block_config* config, int32_t* blocks, uint16_t* offsets) {
    // blocks must hold count x side x side values; unlike offsets, it is never checked for null.
    if (config == nullptr) {
        return 0;
    }
    const ml_block_config& c = *config;
    // side is clamped to 0 only for the stride. for_each_block refuses a side below 1 before any
    // block is copied.
    const size_t cells = static_cast<size_t>(std::max(c.side, 0)) * std::max(c.side, 0);
    return for_each_block(c, [&](int k, int x, int y) {
        copy_block(c, x, y, blocks + k * cells);
        if (offsets != nullptr) {
            offsets[k] = offset_of(c, x, y);
        }
    });
}

int ml_blocks_info(const ml_block_config* config, uint16_t* offsets) {
    if (config == nullptr) {
        return 0;
    }
    const ml_block_config& c = *config;
    return for_each_block(c, [&](int k, int x, int y) {
        if (offsets != nullptr) {
            offsets[k] = offset_of(c, x, y);
        }
    });
}

int ml_vgg_sample_blocks_circle(const uint8_t* image, int width, int height, int across,
                                int down, int radius, int32_t* blocks, uint16_t* offsets) {
    // The side is fixed at 32, so each block holds 1024 values.
    const ml_block_config c{image, width, height, across, down, 32};
    const int64_t r2 = static_cast<int64_t>(radius) * radius;
    int taken = 0;
    for_each_block(c, [&](int, int x, int y) {
        // The block centre, x + 16 and y + 16, is measured from the image centre at width / 2,
        // height / 2.
        const int64_t dx = x + 16 - width / 2;
        const int64_t dy = y + 16 - height / 2;
        // Blocks whose centre lies on or outside the circle are dropped, so radius 0 keeps none.
        // Kept blocks are packed at the front, and their offsets follow the kept order rather than
        // the grid.
        if (dx * dx + dy * dy >= r2) {
            return;
        }
        copy_block(c, x, y, blocks + static_cast<size_t>(taken) * 1024);
        if (offsets != nullptr) {
            offsets[taken] = offset_of(c, x, y);
        }
        ++taken;
    });
    return taken;
}

int32_t count_block_sum(const int32_t* values, int count) {
    // Summed in 64 bits, then narrowed to int32_t.
    int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += values[i];
    }
    return static_cast<int32_t>(sum);
}

// ---- Block-quality fronts ----

int MLfinger_detect_three_type_16(const uint8_t* image, int width, int height, int across,
                                  int down, const int32_t* weights, block_quality_map* map) {
    block_quality_map record{};
    int count = 0;
    // Sixteen-pixel blocks; sample_all also fills record.blocks and the offsets.
    int32_t* blocks = sample_all({image, width, height, across, down, 16}, &record, &count);
    int score = 0;
    if (blocks != nullptr) {
        // A class-0 block brighter than the average block by more than 30
        // grey levels (30 * 256 over the block) is rejected.
        const int64_t average = static_cast<int64_t>(count_block_sum(blocks, count * 256)) / count;
        int usable = 0;
        int64_t squares = 0;
        for (int k = 0; k < count; ++k) {
            const int32_t* block = blocks + static_cast<size_t>(k) * 256;
            int cls = ml_vgg_inference_qty_16(block, 16, 16, weights);
            // Class 4 marks a rejected block and is left out of the usable count and the score.
            if (cls == 0 && count_block_sum(block, 256) > average + 7680) {
                cls = 4;
            }
            record.classes[k] = static_cast<uint8_t>(cls);
            if (cls != 4) {
                ++usable;
                squares += cls * cls;
            }
        }
        // The score is 25 times the mean squared class of the usable blocks. Classes 1, 2 and 0
        // give (1 + 4 + 0) x 25 / 3 = 41.
        score = usable > 0 ? static_cast<int>(squares * 25 / usable) : 0;
        record.usable = static_cast<uint8_t>(usable * 100 / count);
        KSFree(blocks);
    }
    copy_record(record, map);
    return score;
}

int MLfinger_detect_three_type_616_16(const uint8_t* image, int width, int height, int across,
                                      int down, const int32_t* weights, block_quality_map* map) {
    block_quality_map record{};
    int count = 0;
    int32_t* blocks = sample_all({image, width, height, across, down, 16}, &record, &count);
    int score = 0;
    // The network's working area and then the 18 x 18 framed plane share one allocation, reused
    // for every block.
    auto* work = blocks != nullptr
                     ? static_cast<int32_t*>(KSCAlloc(ML_QTY16_WORK_WORDS + 18 * 18, sizeof(int32_t)))
                     : nullptr;
    if (work != nullptr) {
        int32_t* plane = work + ML_QTY16_WORK_WORDS;
        int usable = 0;
        int grades = 0;
        for (int k = 0; k < count; ++k) {
            frame_block(blocks + static_cast<size_t>(k) * 256, 16, plane);
            int32_t o[4] = {0, 0, 0, 0};
            MLqty_predict_DU616_16(plane, 16, 16, work, weights, o);
            int cls = -1;
            for (int i = 0; i < 4; ++i) {
                // Argmax of the four percentages. Class 0 is possible only when o[0] is at least
                // 0, ties go to the lower index, and from i = 1 on a class is always set.
                if ((i > 0 || o[0] >= 0) && (cls < 0 || o[i] > o[cls])) {
                    cls = i;
                }
            }
            static constexpr int kUnusable = 3;
            int grade = 0;
            // Class 1 scores 1, or 2 from 66. Class 2 scores 3 below 61, else 4. Class 0 scores 0.
            if (cls == 1) {
                grade = o[1] >= 66 ? 2 : 1;
            } else if (cls == 2) {
                grade = o[2] < 61 ? 3 : 4;
            }
            record.classes[k] = static_cast<uint8_t>(cls);
            if (cls != kUnusable) {
                ++usable;
                grades += grade;
            }
        }
        // Divided by all blocks, usable or not. Class 1 at 70, class 2 at 50, class 0 and class 3
        // give 25 x (2 + 3 + 0) / 4 = 31.
        score = 25 * grades / count;
        record.usable = static_cast<uint8_t>(100 * usable / count);
        KSFree(work);
    } else if (blocks != nullptr) {
        output_log(G3_LOG_ERROR, kTag, "ml_extract_front.cpp", __func__, __LINE__,
                   "no memory for the block planes");
        // The offsets already sampled are cleared too, so the caller gets an all-zero record and
        // score 0.
        record = block_quality_map{};
    }
    KSFree(blocks);
    copy_record(record, map);
    return score;
}

int MLfinger_detect_three_type(const uint8_t* image, int width, int height, int across, int down,
                               const int32_t* weights, block_quality_map* map) {
    block_quality_map record{};
    int count = 0;
    // Thirty-two-pixel blocks, each rated by ml_vgg_is_finger_block_three_type.
    int32_t* blocks = sample_all({image, width, height, across, down, 32}, &record, &count);
    int score = 0;
    if (blocks != nullptr) {
        score = rate_three_type(blocks, count, weights, &record);
        KSFree(blocks);
    }
    copy_record(record, map);
    return score;
}

int MLfinger_detect_three_type_circle(const uint8_t* image, int width, int height, int across,
                                      int down, int radius, const int32_t* weights,
                                      block_quality_map* map) {
    block_quality_map record{};
    int score = 0;
    // Room for the full grid; fewer blocks may fall inside the circle.
    if (image != nullptr && grid_fits(across, down)) {
        const size_t capacity = static_cast<size_t>(across) * down;
        auto* blocks = static_cast<int32_t*>(KSCAlloc(capacity * 1024, sizeof(int32_t)));
        if (blocks != nullptr) {
            const int count = ml_vgg_sample_blocks_circle(image, width, height, across, down,
                                                          radius, blocks, record.offsets);
            // Set even when count is 0; rate_three_type then gives score 0 and usable 0.
            record.blocks = static_cast<uint8_t>(count);
            score = rate_three_type(blocks, count, weights, &record);
            KSFree(blocks);
        }
    }
    copy_record(record, map);
    return score;
}

int MLfinger_detect_four_type(const uint8_t* image, int width, int height, int across, int down,
                              const int32_t* weights, block_quality_map* map) {
    block_quality_map record{};
    int count = 0;
    int32_t* blocks = sample_all({image, width, height, across, down, 32}, &record, &count);
    int score = 0;
    // A 32 x 32 block framed in 34 x 34.
    constexpr size_t kPlane = 34 * 34;
    auto* work = blocks != nullptr
                     ? static_cast<int32_t*>(KSCAlloc(ML_QTY32_WORK_WORDS + kPlane, sizeof(int32_t)))
                     : nullptr;
    if (work != nullptr) {
        int32_t* plane = work + ML_QTY32_WORK_WORDS;
        int classThree = 0;
        for (int k = 0; k < count; ++k) {
            frame_block(blocks + static_cast<size_t>(k) * 1024, 32, plane);
            // The class is the network's return value, stored as a byte. The scoring loop below
            // treats any byte above 3 as 3.
            const int cls = MLqty_predict_RA713_32(plane, 32, 32, work, weights);
            record.classes[k] = static_cast<uint8_t>(cls);
            classThree += cls == 3 ? 1 : 0;
        }
        // Integer division: with 9 blocks the limit is 18 / 5 = 3 class-3 blocks.
        const bool many = classThree >= 2 * count / 5;
        // Points per class for blocks on the grid's edge and for inner blocks. A class-1 edge
        // block gets 3 instead of 5 unless many blocks are class 3.
        static constexpr int kBorder[4] = {2, 5, 10, 10};
        static constexpr int kInner[4] = {0, 2, 4, 10};
        int total = 0;
        for (int k = 0; k < count; ++k) {
            const int cls = std::min(std::max(static_cast<int>(record.classes[k]), 0), 3);
            const int col = k % across;
            const int row = k / across;
            // The edge is decided by grid row and column index, not by position in the image, so a
            // single block counts as an edge block.
            const bool border = row == 0 || row == down - 1 || col == 0 || col == across - 1;
            total += border ? (cls == 1 && !many ? 3 : kBorder[cls]) : kInner[cls];
        }
        // All class 0 on a 3 x 3 grid gives 8 edge blocks x 2 + 1 inner x 0 = 16. The total is
        // capped at 250.
        score = std::min(std::max(total, 0), 250);
        // Percentage of blocks not in class 3.
        record.usable = static_cast<uint8_t>((count - classThree) * 100 / count);
        KSFree(work);
    } else if (blocks != nullptr) {
        record = block_quality_map{};
    }
    KSFree(blocks);
    copy_record(record, map);
    return score;
}

int ml_vgg_is_finger_block_three_type(const int32_t* block, const int32_t* weights) {
    int32_t half[256];
    // The 32 x 32 block is halved to 16 x 16 before the three-output network.
    halve_block(block, half);
    int32_t out[3] = {0, 0, 0};
    ml_vgg_inference_qty(half, out, weights);
    const int32_t ab = std::max(out[0], out[1]);
    // Class 2 only when output 2 is strictly above both others. Otherwise class 1 when output 1
    // beats output 0, and a tie goes to 0.
    if (ab < out[2]) {
        return 2;
    }
    return out[0] < out[1] ? 1 : 0;
}

int32_t MLqty_predict_RU528_16(const int32_t* framedBlock, int W, int H, int32_t* work,
                               const int32_t* weights, int32_t out[4]) {
    return ml_vgg_inference_qty_RU528_16(framedBlock, W, H, work, weights, out);
}

int32_t MLqty_predict_DU616_16(const int32_t* framedBlock, int W, int H, int32_t* work,
                               const int32_t* weights, int32_t out[4]) {
    return ml_vgg_inference_qty_DU616_16(framedBlock, W, H, work, weights, out);
}

int32_t MLqty_predict_RU528_DU616_16(const int32_t* framedBlock, int W, int H, int32_t* work,
                                     const int32_t* weights, int32_t out[4]) {
    return ml_vgg_inference_qty_RU528_DU616_16(framedBlock, W, H, work, weights, out);
}

// The 32-pixel network returns its class directly and gives no percentages.
int MLqty_predict_RA713_32(const int32_t* framedBlock, int W, int H, int32_t* work,
                           const int32_t* weights) {
    return ml_vgg_inference_qty_32(framedBlock, W, H, work, weights);
}

/*
 * Extends an image with border rows and columns predicted by the 7-to-3 generator, samples square
 * blocks on a grid, and rates 16 x 16 blocks with the four-class quality network into a block map
 * record. MLgenerate_edge_7to3 runs predictLines up to four times over one work area sized by
 * MLgenerate_edge_7to3_work_words: bottom, top, then, when columns are asked for, the left and
 * right columns of the already enlarged image. Because the column passes come last, the corners
 * are predicted from the generated rows. sampleBlocks places the grid with placeBlocks and copies
 * each block. The rating front frames every sampled block, runs the network and folds its
 * percentages through grade into a class and a score.
 */
#include "ml_edge_block_front.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "KernelSysLib.h"
#include "dl_api.h"
#include "ml_detect_nets.h"
#include "ml_model.h"

namespace {

// ---- Boundary extension ----

constexpr int kInRows = 7;
// Rows predicted per pass. MLgenerate_edge_7to3 accepts rows only equal to this, and columns equal
// to this or 0.
constexpr int kOutRows = 3;
constexpr int kBlockRows = kInRows + kOutRows;

// One generator pass: seven lines of `length` pixels, read through get(k, i)
// with k = 0 the line farthest from the edge, become three predicted lines
// handed to put(g, i) with g = 0 the line next to the edge.
template <typename Get, typename Put>
void predictLines(int length, const int32_t* weights, int32_t* work, Get get, Put put) {
    // Each block row is length + 4 values, with the line at column 2. The ten rows (seven read,
    // three generated) come first in the work area, and the generator's scratch follows them.
    const int bw = length + 4;  // two zero columns at each side
    int32_t* block = work;
    int32_t* scratch = work + static_cast<size_t>(kBlockRows) * bw;
    // Zeroing clears the padding columns and any rows left from an earlier pass that used the same
    // work area.
    std::memset(block, 0, sizeof(int32_t) * kBlockRows * static_cast<size_t>(bw));
    for (int k = 0; k < kInRows; ++k) {
        for (int i = 0; i < length; ++i) {
            block[k * bw + 2 + i] = get(k, i);
        }
    }
    // The generator gets the padded block width and the seven input rows. Its three rows are read
    // back from block rows 7 to 9.
    ml_vgg_generate_edge_7to3(block, bw, kInRows, weights, scratch);
    for (int g = 0; g < kOutRows; ++g) {
        for (int i = 0; i < length; ++i) {
            // Only the low byte of each predicted value is kept, so values outside 0..255 wrap
            // rather than clamp.
            put(g, i, static_cast<uint8_t>(block[(kInRows + g) * bw + 2 + i] & 0xFF));
        }
    }
}

// The words are 150 per padded column, less 280. A 108-pixel line (112 with padding) needs 150 x
// 112 - 280 = 16520 words.
int64_t passWords(int length) { return 150 * (static_cast<int64_t>(length) + 4) - 280; }

// ---- Block sampling ----

// Top-left pixels of `count` blocks of `side` along a line of `length`
// pixels, from positions in 1/1024 pixel. False when a block cannot lie
// inside the line.
bool placeBlocks(int length, int side, int count, int32_t* at) {
    // side > length also keeps count - 1 above zero in the overlapping branch, since a single
    // block always fits side by side.
    if (count < 1 || side < 1 || side > length) {
        return false;
    }
    int64_t first = 0;
    int64_t step = 0;
    // Positions are kept in 1/1024 pixel so rounding does not accumulate. For example, length 40,
    // side 16, count 3 gives step 24 x 1024 / 2, which places blocks at 0, 12 and 24, the last one
    // ending at 40.
    if (static_cast<int64_t>(length) < static_cast<int64_t>(side) * count) {
        // Overlapping: the first block at 0, the last flush with the end.
        step = (static_cast<int64_t>(length - side) * 1024) / (count - 1);
    } else {
        // The gaps before, between and after the blocks are equal. Length 100, side 16, count 3
        // gives a gap of 52 x 1024 / 4 = 13312 (13 pixels) and blocks at 13, 42 and 71.
        const int64_t gap = ((static_cast<int64_t>(length) - static_cast<int64_t>(side) * count) * 1024) /
                            (count + 1);
        first = gap;
        step = gap + static_cast<int64_t>(side) * 1024;
    }
    for (int k = 0; k < count; ++k) {
        at[k] = static_cast<int32_t>((first + k * step) >> 10);
    }
    return true;
}

// A null blocks pointer yields only the count and the offsets.
int sampleBlocks(const MLBlockSampling* s, int32_t* blocks, uint16_t* offsets) {
    if (s == nullptr || s->image == nullptr || s->width < 1 || s->height < 1 || s->size < 1 ||
        s->across < 1 || s->down < 1) {
        return 0;
    }
    const size_t area = static_cast<size_t>(s->size) * s->size;
    // This case applies only when the block covers the image both ways. If it covers just one
    // side, placeBlocks refuses that side and the result is 0.
    if (s->size >= s->width && s->size >= s->height) {
        if (blocks != nullptr) {
            std::memset(blocks, 0, area * sizeof(int32_t));
            const size_t n = static_cast<size_t>(s->width) * s->height;
            for (size_t k = 0; k < n; ++k) {
                blocks[k] = s->image[k];
            }
        }
        if (offsets != nullptr) {
            offsets[0] = 0;
        }
        return 1;
    }
    // One allocation holds the across x positions followed by the down y positions.
    auto* xs = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(s->across) + s->down, sizeof(int32_t)));
    if (xs == nullptr) {
        return 0;
    }
    int32_t* ys = xs + s->across;
    int count = 0;
    // If either placement fails, count stays 0 and nothing is written to blocks or offsets.
    if (placeBlocks(s->width, s->size, s->across, xs) && placeBlocks(s->height, s->size, s->down, ys)) {
        for (int j = 0; j < s->down; ++j) {
            for (int i = 0; i < s->across; ++i, ++count) {
                // Offset of the top-left pixel in the flat image, x + width y, stored below in 16
                // bits.
                const int64_t first = static_cast<int64_t>(ys[j]) * s->width + xs[i];
                if (offsets != nullptr) {
                    offsets[count] = static_cast<uint16_t>(first);
                }
                if (blocks == nullptr) {
                    continue;
                }
                int32_t* out = blocks + static_cast<size_t>(count) * area;
                for (int y = 0; y < s->size; ++y) {
                    const uint8_t* row = s->image + first + static_cast<int64_t>(y) * s->width;
                    for (int x = 0; x < s->size; ++x) {
                        out[static_cast<size_t>(y) * s->size + x] = row[x];
                    }
                }
            }
        }
    }
    KSFree(xs);
    return count;
}

// ---- Block quality ----

constexpr int kQtySide = 16;
// The 18 x 18 plane that one 16 x 16 block is framed into for the network.
constexpr int kFramed = (kQtySide + 2) * (kQtySide + 2);

struct BlockGrade {
    int cls;
    int score;
};

// Class: the largest of the four percentages (the first only when not
// negative; the lower index on a tie).
BlockGrade grade(const int32_t out[4]) {
    int cls = 0;
    // A negative first percentage can never win. Class 0 is kept only when out[0] is at least 0
    // and no later value is strictly larger.
    int32_t best = out[0] >= 0 ? out[0] : INT32_MIN;
    for (int k = 1; k < 4; ++k) {
        if (out[k] > best) {
            best = out[k];
            cls = k;
        }
    }
    // Scores: class 1 gives 1, or 2 from 66. Class 2 gives 3 below 61, else 4. Class 3 gets 3
    // here, but the caller leaves it out of the sum.
    switch (cls) {
        case 1: return {cls, out[1] >= 66 ? 2 : 1};
        case 2: return {cls, out[2] < 61 ? 3 : 4};
        case 3: return {cls, 3};
        default: return {cls, 0};
    }
}

}  // namespace

// The rows pass runs over lines of width pixels and the columns pass over height + 6, the enlarged
// height. One work area serves both in turn, so the larger size is needed.
int64_t MLgenerate_edge_7to3_work_words(int width, int height, int columns) {
    const int64_t rowsPass = passWords(width);
    const int64_t columnsPass = columns > 0 ? passWords(height + 2 * kOutRows) : 0;
    return rowsPass > columnsPass ? rowsPass : columnsPass;
}

int MLgenerate_edge_7to3(const uint8_t* source, uint8_t* enlarged, int* width, int* height, int rows,
                         int columns, const int32_t* weights, void* work) {
    // Only the 7-to-3 counts are accepted: rows exactly 3, columns 0 or 3. Nothing is written on
    // refusal.
    if (source == nullptr || enlarged == nullptr || width == nullptr || height == nullptr ||
        weights == nullptr || work == nullptr || rows != kOutRows || (columns != 0 && columns != kOutRows)) {
        return -1;
    }
    const int W = *width;
    const int H = *height;
    // Seven lines are read at each edge, so a side under 7 is refused. With columns 0, W must
    // still be at least 7.
    if (W < kInRows || H < kInRows) {
        return -1;
    }
    auto* area = static_cast<int32_t*>(work);
    const int EW = W + 2 * columns;
    const int EH = H + 2 * rows;
    auto px = [enlarged, EW](int x, int y) -> uint8_t& { return enlarged[static_cast<size_t>(y) * EW + x]; };
    // The source is placed at row `rows` and column `columns` before any prediction, because the
    // column passes read it back from there.
    for (int y = 0; y < H; ++y) {
        std::memcpy(&px(columns, y + rows), source + static_cast<size_t>(y) * W, static_cast<size_t>(W));
    }
    auto src = [source, W](int x, int y) -> int32_t { return source[static_cast<size_t>(y) * W + x]; };
    // Bottom: rows H - 7 .. H - 1, the edge row last.
    predictLines(W, weights, area, [&](int k, int i) { return src(i, H - kInRows + k); },
                 [&](int g, int i, uint8_t v) { px(columns + i, rows + H + g) = v; });
    // Top: rows 6 .. 0, the edge row last.
    predictLines(W, weights, area, [&](int k, int i) { return src(i, kInRows - 1 - k); },
                 [&](int g, int i, uint8_t v) { px(columns + i, rows - 1 - g) = v; });
    // This must follow the row passes so the corners come from the generated rows. The left pass
    // reads enlarged columns columns + 6 down to columns, and the right pass reads the last seven
    // source columns.
    if (columns > 0) {
        // Columns of the enlarged image, its new rows included.
        predictLines(EH, weights, area, [&](int k, int i) -> int32_t { return px(columns + kInRows - 1 - k, i); },
                     [&](int g, int i, uint8_t v) { px(columns - 1 - g, i) = v; });
        predictLines(EH, weights, area, [&](int k, int i) -> int32_t { return px(columns + W - kInRows + k, i); },
                     [&](int g, int i, uint8_t v) { px(columns + W + g, i) = v; });
    }
    *width = EW;
    *height = EH;
    return 0;
}

int ml_vgg_sample_blocks(const MLBlockSampling* sampling, int32_t* blocks, uint16_t* offsets) {
    return sampleBlocks(sampling, blocks, offsets);
}

int ml_blocks_info(const MLBlockSampling* sampling, uint16_t* offsets) {
    return sampleBlocks(sampling, nullptr, offsets);
}

int MLqty_predict_DU616_16(const int32_t* framed, int W, int H, int32_t* area,
                           const int32_t* weights, int32_t out[4]) {
    return ml_vgg_inference_qty_DU616_16(framed, W, H, area, weights, out);
}

int MLfinger_detect_three_type_616_16(const uint8_t* image, int width, int height, int across,
                                      int down, const int32_t* weights, uint8_t* record) {
    // More than 255 blocks would not fit the count byte of the record, and its class and offset
    // tables hold 256.
    if (weights == nullptr || across < 1 || down < 1 || across * down > 255) {
        return -1;
    }
    const MLBlockSampling sampling{image, width, height, across, down, kQtySide};
    const size_t blockWords = static_cast<size_t>(kQtySide) * kQtySide;
    // One allocation holds all sampled blocks, then the 18 x 18 framed plane, then the network's
    // working area. The network is always given an area and never allocates its own.
    const size_t workWords = static_cast<size_t>(across) * down * blockWords + kFramed +
                             static_cast<size_t>(ml_qty_RU528_DU616_area_words);
    auto* work = static_cast<int32_t*>(KSCAlloc(workWords, sizeof(int32_t)));
    if (work == nullptr) {
        return -1;
    }
    int32_t* blocks = work;
    int32_t* framed = blocks + static_cast<size_t>(across) * down * blockWords;
    int32_t* net = framed + kFramed;
    // Sized for the largest accepted grid.
    uint16_t offsets[256] = {};
    const int n = sampleBlocks(&sampling, blocks, offsets);
    if (n == 0) {
        KSFree(work);
        return -1;
    }
    uint8_t map[ML_BLOCK_MAP_BYTES] = {};
    int usable = 0;
    int sum = 0;
    for (int b = 0; b < n; ++b) {
        std::memset(framed, 0, sizeof(int32_t) * kFramed);
        // The plane is zeroed before each block so that no values of the previous block remain
        // outside the copied area.
        dl_create_multiple_padding(blocks + b * blockWords, framed, 1, kQtySide, kQtySide, 1);
        int32_t out[4] = {0, 0, 0, 0};
        // The return value is not used; the class comes from the four percentages.
        MLqty_predict_DU616_16(framed, kQtySide, kQtySide, net, weights, out);
        const BlockGrade g = grade(out);
        map[2 + b] = static_cast<uint8_t>(g.cls);
        // Offsets go after the 2 header bytes and the 256 class bytes, in the host byte order of
        // uint16_t.
        std::memcpy(map + 258 + 2 * b, &offsets[b], sizeof(uint16_t));
        if (g.cls != 3) {
            ++usable;
            sum += g.score;
        }
    }
    KSFree(work);
    // Integer percentage of blocks not in class 3. n is at least 1 here.
    map[0] = static_cast<uint8_t>(usable * 100 / n);
    map[1] = static_cast<uint8_t>(n);
    if (record != nullptr) {
        std::memcpy(record, map, sizeof(map));
    }
    // For example, four blocks of class 1 at 70, class 2 at 50, class 0 and class 3 score 2 + 3 +
    // 0 = 5. That gives 25 x 5 / 4 = 31 and a usable percentage of 75. If every block scores 4,
    // the result is 100.
    return 25 * sum / n;
}

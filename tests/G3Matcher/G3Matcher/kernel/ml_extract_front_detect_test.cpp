// Boundary extension by the 7-to-3 generator, block placement and the
// four-class block-quality rating.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "g3_dl_interface.h"
#include "ml_extract_front.h"
#include "nnet_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using V = std::vector<int32_t>;

Bytes pixels(uint32_t seed, size_t n) {
    nnet_test::Lcg g(seed);
    Bytes out;
    for (int32_t v : g.pixels(n)) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

struct Extended {
    int rc;
    int w;
    int h;
    Bytes image;
};

Extended extend(const Bytes& source, int w, int h, int rows, int columns, const int32_t* weights) {
    // The output is sized for the extended image, (w + 2 * columns) x (h + 2 * rows). w and h
    // start as the source size and the call overwrites them.
    Extended e{0, w, h, Bytes(static_cast<size_t>(w + 2 * columns) * (h + 2 * rows), 0)};
    // The byte count is rounded up to whole int32 words. The 0x33 fill means the generator cannot
    // rely on a zeroed work area.
    V work(ml_generate_edge_work_bytes(ml_edge_generator::edge_7to3, w, h, rows, columns) / 4 + 1, 0x33);
    e.rc = MLgenerate_edge_7to3(source.data(), e.image.data(), &e.w, &e.h, rows, columns, weights, work.data());
    return e;
}

// Pixels are addressed with the width reported after the call, which is the extended width.
uint8_t at(const Extended& e, int x, int y) { return e.image[static_cast<size_t>(y) * e.w + x]; }

// With the neutral weights, each of the three new top rows copies source row 0 and each new bottom
// row copies source row 24. The image grows from 25 to 31 rows.
TEST(EdgeExtension, NeutralGeneratorRepeatsTheEdgeRows) {
    const Bytes source = pixels(1, 120 * 25);
    const Extended e = extend(source, 120, 25, 3, 0, IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3);
    ASSERT_EQ(0, e.rc);
    EXPECT_EQ(120, e.w);
    EXPECT_EQ(31, e.h);
    for (int x = 0; x < 120; ++x) {
        for (int y = 0; y < 25; ++y) {
            ASSERT_EQ(source[static_cast<size_t>(y) * 120 + x], at(e, x, y + 3)) << "source rows 3 .. 27 unchanged";
        }
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(source[x], at(e, x, g));
            EXPECT_EQ(source[24 * 120 + x], at(e, x, 28 + g));
        }
    }
}

// The 30 x 20 image grows to 36 x 26. Each new column copies the edge pixel of its row, and the
// new rows also follow the extended rows.
TEST(EdgeExtension, ColumnsFollowOverTheExtendedRows) {
    const Bytes source = pixels(2, 30 * 20);
    const Extended e = extend(source, 30, 20, 3, 3, IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3);
    ASSERT_EQ(0, e.rc);
    EXPECT_EQ(36, e.w);
    EXPECT_EQ(26, e.h);
    for (int y = 0; y < 26; ++y) {
        // Extended rows 0..2 map to source row 0 and rows 23..25 to source row 19; for example y =
        // 23 gives 19. Every other row maps to y - 3.
        const int sy = y < 3 ? 0 : (y > 22 ? 19 : y - 3);
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(source[static_cast<size_t>(sy) * 30], at(e, g, y)) << y;
            EXPECT_EQ(source[static_cast<size_t>(sy) * 30 + 29], at(e, 33 + g, y)) << y;
        }
    }
}

TEST(EdgeExtension, TopRowsComeFromTheRowsInReverse) {
    // A vertically symmetric image gives mirrored new rows, whatever the
    // weights.
    const int w = 40;
    const int h = 16;
    const Bytes half = pixels(3, static_cast<size_t>(w) * h / 2);
    Bytes source(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        // Row y and row h - 1 - y come from the same half row, so the image equals its upside-down
        // copy.
        const int m = y < h / 2 ? y : h - 1 - y;
        std::memcpy(&source[static_cast<size_t>(y) * w], &half[static_cast<size_t>(m) * w], w);
    }
    nnet_test::Lcg g(4);
    V weights = g.fill(3101, 15);
    const Extended e = extend(source, w, h, 3, 0, weights.data());
    ASSERT_EQ(0, e.rc);
    int differs = 0;
    for (int k = 0; k < 3; ++k) {
        for (int x = 0; x < w; ++x) {
            // Row 2 - k above and row 3 + h + k below sit at the same distance from the source.
            // For k = 0 that is rows 2 and 19, because with h = 16 the source fills rows 3..18.
            EXPECT_EQ(at(e, x, 2 - k), at(e, x, 3 + h + k)) << k << " " << x;
            // This counts new pixels that differ from the source's top row, showing the random
            // weights do more than repeat the edge.
            differs += at(e, x, 2 - k) != source[x] ? 1 : 0;
        }
    }
    EXPECT_GT(differs, 0) << "the weights predict something other than the edge";
}

TEST(EdgeExtension, RefusesOtherGeometries) {
    const Bytes source = pixels(5, 120 * 25);
    // Only three new rows with either zero or three new columns are served; (2, 0), (3, 2) and (5,
    // 0) are all refused.
    for (const auto& bad : {std::pair<int, int>{2, 0}, {3, 2}, {5, 0}}) {
        EXPECT_EQ(-1002, extend(source, 120, 25, bad.first, bad.second, IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3).rc);
    }
    // Six rows are too few for the generator, which reads seven.
    EXPECT_EQ(-1002, extend(source, 120, 6, 3, 0, IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3).rc);
    const Extended untouched = extend(source, 120, 6, 3, 0, IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3);
    // A refused call leaves the caller's width and height as they were.
    EXPECT_EQ(120, untouched.w);
    EXPECT_EQ(6, untouched.h);
}

std::vector<int> placed(int width, int height, int across, int down, int size, bool columns) {
    const Bytes image(static_cast<size_t>(width) * height, 1);
    const ml_block_config s{image.data(), width, height, across, down, size};
    // 0xFFFF marks slots the call never fills.
    std::vector<uint16_t> offsets(static_cast<size_t>(across) * down, 0xFFFF);
    const int n = ml_blocks_info(&s, offsets.data());
    std::vector<int> at;
    // A refused grid returns something other than the block count, and the helper reports that as
    // an empty list.
    if (n != across * down) {
        return at;
    }
    for (int k = 0; k < (columns ? across : down); ++k) {
        const uint16_t o = offsets[static_cast<size_t>(columns ? k : k * across)];
        // Offsets are row-major in the image, so o % width is a block's column and o / width its
        // row. The first row of blocks gives the columns, and every across-th block gives the
        // rows.
        at.push_back(columns ? o % width : o / width);
    }
    return at;
}

TEST(BlockSampling, OverlapOrEqualGaps) {
    // Five blocks of 32 overlap across 120 columns with an exact step of (120 - 32) / 4 = 22.
    EXPECT_EQ((std::vector<int>{0, 22, 44, 66, 88}), placed(120, 40, 5, 1, 32, true)) << "overlapping";
    // The gap is 40 * 1024 / 6 = 6826 in 1/1024 pixel. The third block lands at 3 * 6826 / 1024 =
    // 19 plus 2 * 32, which is 83, not 84.
    EXPECT_EQ((std::vector<int>{6, 45, 83, 122, 161}), placed(200, 40, 5, 1, 32, true)) << "gaps of 40/6";
    // The gaps are (57 - 48) / 4 = 2.25 across, giving 2, 20 and 38, and (46 - 32) / 3 = 4.67
    // down, giving 4 and 25.
    EXPECT_EQ((std::vector<int>{2, 20, 38}), placed(57, 46, 3, 2, 16, true));
    EXPECT_EQ((std::vector<int>{4, 25}), placed(57, 46, 3, 2, 16, false));
    // Two blocks of 16 fit in 23 rows only by overlapping, with a step of 23 - 16 = 7.
    EXPECT_EQ((std::vector<int>{0, 7}), placed(94, 23, 6, 2, 16, false)) << "the 132 x 32 sensor shrunk";
    EXPECT_TRUE(placed(120, 40, 0, 1, 32, true).empty());
    // A 16 x 16 grid is refused.
    EXPECT_TRUE(placed(120, 40, 16, 16, 8, true).empty()) << "256 blocks";
    // Blocks taller than the image start at its top; their rest reads 0.
    EXPECT_EQ((std::vector<int>{0, 0, 0}), placed(120, 25, 5, 3, 32, false));
    const Bytes image(120 * 25, 9);
    const ml_block_config s{image.data(), 120, 25, 5, 3, 32};
    V blocks(15 * 1024, -1);
    ASSERT_EQ(15, ml_vgg_sample_blocks(&s, blocks.data(), nullptr));
    // Row 24 of the first block is the image's last row.
    EXPECT_EQ(9, blocks[24 * 32 + 31]);
    // Row 25 lies below the image and reads 0.
    EXPECT_EQ(0, blocks[25 * 32]);
}

TEST(BlockSampling, CopiesBlocksWidened) {
    Bytes image(57 * 46);
    for (size_t k = 0; k < image.size(); ++k) {
        image[k] = static_cast<uint8_t>(k * 7);
    }
    const ml_block_config s{image.data(), 57, 46, 3, 2, 16};
    V blocks(6 * 256, -1);
    uint16_t offsets[6] = {};
    ASSERT_EQ(6, ml_vgg_sample_blocks(&s, blocks.data(), offsets));
    // These offsets agree with the columns 2, 20, 38 and rows 4, 25 placed above.
    EXPECT_EQ(4 * 57 + 2, offsets[0]);
    EXPECT_EQ(25 * 57 + 38, offsets[5]);
    for (int b = 0; b < 6; ++b) {
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // Each byte is widened to an int32 without being scaled.
                ASSERT_EQ(image[offsets[b] + static_cast<size_t>(y) * 57 + x], blocks[b * 256 + y * 16 + x]);
            }
        }
    }
    // An image no larger than a block: copied whole with its own width.
    const Bytes small(10 * 12, 200);
    const ml_block_config one{small.data(), 10, 12, 3, 3, 16};
    std::fill(blocks.begin(), blocks.end(), -1);
    // However many blocks are asked for, the small image yields one block.
    ASSERT_EQ(1, ml_vgg_sample_blocks(&one, blocks.data(), offsets));
    EXPECT_EQ(0, offsets[0]);
    for (int k = 0; k < 256; ++k) {
        // The 120 pixels are packed at width 10, not spread over the block's rows of 16.
        EXPECT_EQ(k < 120 ? 200 : 0, blocks[k]) << k;
    }
    // Only one block is written, so the next one keeps its -1.
    EXPECT_EQ(-1, blocks[256]);
}

// The quality network with zero kernels whose biases give the logits.
V qualityLogits(int o0, int o1, int o2, int o3) {
    V w(2388, 0);
    const int logits[4] = {o0, o1, o2, o3};
    for (int k = 0; k < 4; ++k) {
        // The biases at 2384..2387 become the four logits, taken in 1/256.
        w[2384 + k] = logits[k] * 256;
    }
    return w;
}

TEST(BlockQuality, GradesAndUsableBlocks) {
    const Bytes image = pixels(6, 108 * 21);
    const struct {
        V weights;
        int cls, score, usable;
    } cases[] = {
        {V(2388, 0), 0, 0, 100},                        // even: class 0, grade 0
        {qualityLogits(0, 256, 0, 0), 1, 25, 100},      // class 1 at 47 per cent: grade 1
        {qualityLogits(0, 460, 0, 0), 1, 50, 100},      // 66 per cent or more: grade 2
        {qualityLogits(0, 0, 256, 0), 2, 75, 100},      // class 2 under 61 per cent: grade 3
        {qualityLogits(0, 0, 600, 0), 2, 100, 100},     // 61 or more: grade 4
        {qualityLogits(0, 0, 0, 256), 3, 0, 0},         // class 3: unusable
        {qualityLogits(5, 5, 0, 0), 0, 0, 100},         // a tie keeps the lower class
    };
    for (const auto& c : cases) {
        block_quality_map record;
        // The 0xEE fill means every checked field must actually be written by the call.
        std::memset(&record, 0xEE, sizeof(record));
        EXPECT_EQ(c.score, MLfinger_detect_three_type_616_16(image.data(), 108, 21, 7, 2, c.weights.data(), &record));
        EXPECT_EQ(c.usable, record.usable);
        // A 7 x 2 grid gives 14 blocks.
        EXPECT_EQ(14, record.blocks);
        for (int b = 0; b < 14; ++b) {
            EXPECT_EQ(c.cls, record.classes[b]);
        }
        // Class entries past the last block are zeroed.
        EXPECT_EQ(0, record.classes[14]);
        // Down the 21 rows, two blocks of 16 overlap with a step of 5, so the second row of blocks
        // starts at y = 5.
        EXPECT_EQ(5 * 108 + 91, record.offsets[13]) << "block 13 at (91, 5): 6 steps of 92 x 1024 / 6, truncated";
        EXPECT_EQ(0, record.spare[9]);
    }
    // Grids it cannot rate score 0 with a zero record.
    for (const auto& grid : {std::pair<int, int>{16, 16}, {0, 2}}) {
        block_quality_map record;
        std::memset(&record, 0xEE, sizeof(record));
        EXPECT_EQ(0, MLfinger_detect_three_type_616_16(image.data(), 108, 21, grid.first, grid.second,
                                                       IDVGG_WEIGHT_BLOCK_QTY_RU528_DU616, &record));
        EXPECT_EQ(0, record.blocks);
        EXPECT_EQ(0, record.usable);
    }
}

}  // namespace

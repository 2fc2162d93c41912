// Border extension and block-quality fronts: geometry, the neutral tables,
// and the reference's outputs on seeded images and weights
// (reference/classify_reference.py).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "classify_golden.h"
#include "g3_dl_interface.h"
#include "ml_extract_front.h"
#include "nnet_test_util.h"

namespace {

using nnet_test::Lcg;
using V = std::vector<int32_t>;
using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes bytes_of(const int32_t (&a)[N]) {
    return Bytes(a, a + N);
}

using Front = int (*)(const uint8_t*, uint8_t*, int*, int*, int, int, const int32_t*, void*);

struct Extended {
    int rc;
    int width;
    int height;
    Bytes image;
};

// Runs a front with a work area of exactly the size it asks for, so that
// a write past it is caught by the address sanitizer.
Extended extend(Front front, ml_edge_generator g, const Bytes& src, int W, int H, int rows,
                int cols, const int32_t* weights) {
    Extended e{0, W, H, Bytes(static_cast<size_t>(W + 2 * cols) * (H + 2 * rows), 0xEE)};
    std::vector<uint8_t> work(ml_generate_edge_work_bytes(g, W, H, rows, cols) + 1);
    e.rc = front(src.data(), e.image.data(), &e.width, &e.height, rows, cols, weights, work.data());
    return e;
}

Bytes image120x25() { return bytes_of(classify_golden::kImage120x25); }

TEST(BorderExtension, MatchesTheReference) {
    using namespace classify_golden;
    const Bytes src = image120x25();
    const struct {
        const char* name;
        Front front;
        ml_edge_generator g;
        int rows, cols;
        size_t words;
        uint32_t seed;
        Bytes expected;
    } cases[] = {
        {"7to3 rows", MLgenerate_edge_7to3, ml_edge_generator::edge_7to3, 3, 0, 3101, 152, bytes_of(kEdge7to3Rows)},
        {"7to3 both", MLgenerate_edge_7to3, ml_edge_generator::edge_7to3, 3, 3, 3101, 153, bytes_of(kEdge7to3Both)},
        {"11to5 rows", MLgenerate_edge_11to5, ml_edge_generator::edge_11to5, 5, 0, 5641, 154, bytes_of(kEdge11to5Rows)},
        {"row by row", MLgenerate_edge, ml_edge_generator::edge_5to1, 2, 1, 5089, 155, bytes_of(kEdge5to1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const V w = Lcg(c.seed).fill(c.words, 13);
        const Extended e = extend(c.front, c.g, src, 120, 25, c.rows, c.cols, w.data());
        ASSERT_EQ(0, e.rc);
        EXPECT_EQ(120 + 2 * c.cols, e.width);
        EXPECT_EQ(25 + 2 * c.rows, e.height);
        EXPECT_EQ(c.expected, e.image);
    }
}

TEST(BorderExtension, SourceKeptAndNeutralBorderRepeatsTheEdge) {
    const Bytes src = image120x25();
    const Extended e = extend(MLgenerate_edge_7to3, ml_edge_generator::edge_7to3, src, 120, 25, 3, 0,
                              VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3);
    ASSERT_EQ(0, e.rc);
    ASSERT_EQ(120, e.width);
    ASSERT_EQ(31, e.height);
    EXPECT_EQ(0, std::memcmp(src.data(), e.image.data() + 3 * 120, src.size())) << "rows 3..27";
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(0, std::memcmp(src.data(), e.image.data() + j * 120, 120)) << "top row " << j;
        EXPECT_EQ(0, std::memcmp(src.data() + 24 * 120, e.image.data() + (28 + j) * 120, 120))
            << "bottom row " << j;
    }
}

TEST(BorderExtension, SymmetricImageGivesMirroredBorders) {
    // Rows read innermost first on both sides, so an image equal to its own
    // upside-down copy gets mirror-image borders, whatever the weights.
    Bytes src(120 * 25);
    Lcg g(77);
    for (int y = 0; y <= 12; ++y) {
        for (int x = 0; x < 120; ++x) {
            src[static_cast<size_t>(y) * 120 + x] = src[static_cast<size_t>(24 - y) * 120 + x] =
                static_cast<uint8_t>(g.next(8) + 128);
        }
    }
    const V w = Lcg(152).fill(3101, 13);
    const Extended e = extend(MLgenerate_edge_7to3, ml_edge_generator::edge_7to3, src, 120, 25, 3, 0, w.data());
    ASSERT_EQ(0, e.rc);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(0, std::memcmp(e.image.data() + y * 120, e.image.data() + (30 - y) * 120, 120)) << y;
    }
    EXPECT_NE(0, std::memcmp(e.image.data(), e.image.data() + 3 * 120, 120)) << "not a plain copy";
}

TEST(BorderExtension, RefusesCountsAndSizesItCannotServe) {
    const Bytes src = image120x25();
    const V w(5641, 0);
    std::vector<uint8_t> work(1 << 20);
    const struct {
        Front front;
        int W, H, rows, cols;
    } cases[] = {
        {MLgenerate_edge_7to3, 120, 25, 2, 0}, {MLgenerate_edge_7to3, 120, 25, 3, 5},
        {MLgenerate_edge_11to5, 120, 25, 3, 0}, {MLgenerate_edge, 120, 25, 5, 0},
        {MLgenerate_edge, 120, 25, -1, 0},      {MLgenerate_edge_7to3, 120, 6, 3, 0},
        {MLgenerate_edge_11to5, 10, 25, 0, 5},  {MLgenerate_edge, 4, 25, 0, 1},
    };
    for (const auto& c : cases) {
        Bytes out(4096, 0xEE);
        int W = c.W;
        int H = c.H;
        EXPECT_EQ(-1002, c.front(src.data(), out.data(), &W, &H, c.rows, c.cols, w.data(), work.data()))
            << c.W << "x" << c.H << " " << c.rows << "/" << c.cols;
        EXPECT_EQ(c.W, W);
        EXPECT_EQ(c.H, H);
        EXPECT_EQ(Bytes(4096, 0xEE), out);
    }
}

TEST(BorderExtension, GeneratorForEachCount) {
    EXPECT_EQ(ml_edge_generator::edge_7to3, ml_edge_generator_for(3, 0));
    EXPECT_EQ(ml_edge_generator::edge_7to3, ml_edge_generator_for(0, 3));
    EXPECT_EQ(ml_edge_generator::edge_11to5, ml_edge_generator_for(5, 3));
    EXPECT_EQ(ml_edge_generator::edge_5to1, ml_edge_generator_for(2, 1));
    // The documented work areas suffice for the driver's sensor.
    EXPECT_LE(ml_generate_edge_work_bytes(ml_edge_generator::edge_7to3, 120, 25, 3, 0), 245760u);
}

// ---- Block sampling ----

TEST(BlockSampling, EqualGapsAndEvenOverlap) {
    const Bytes img(57 * 46, 7);
    std::vector<uint16_t> offsets(16);
    const ml_block_config gaps{img.data(), 57, 46, 3, 2, 16};
    ASSERT_EQ(6, ml_blocks_info(&gaps, offsets.data()));
    // Gaps of 2.25 pixels across (x 2, 20, 38), 4.67 down (y 4, 25).
    const std::vector<uint16_t> expected = {4 * 57 + 2, 4 * 57 + 20, 4 * 57 + 38,
                                            25 * 57 + 2, 25 * 57 + 20, 25 * 57 + 38};
    EXPECT_EQ(expected, std::vector<uint16_t>(offsets.begin(), offsets.begin() + 6));
    // Four blocks of 16 in 57 columns overlap by a step of 13.67 pixels,
    // truncated to 1/1024 first: 0, 13, 27 and 40 (the truncated step leaves
    // the last block a pixel short of flush).
    const ml_block_config overlap{img.data(), 57, 46, 4, 1, 16};
    ASSERT_EQ(4, ml_blocks_info(&overlap, offsets.data()));
    const int top = 15 * 57;  // one block down 46 rows: gap 15
    EXPECT_EQ((std::vector<uint16_t>{uint16_t(top), uint16_t(top + 13), uint16_t(top + 27), uint16_t(top + 40)}),
              std::vector<uint16_t>(offsets.begin(), offsets.begin() + 4));
}

TEST(BlockSampling, BlocksCopyTheirPixels) {
    Bytes img(40 * 20);
    for (size_t i = 0; i < img.size(); ++i) {
        img[i] = static_cast<uint8_t>(i * 7);
    }
    const ml_block_config c{img.data(), 40, 20, 2, 1, 16};
    V blocks(2 * 256, -1);
    uint16_t offsets[2];
    ASSERT_EQ(2, ml_vgg_sample_blocks(&c, blocks.data(), offsets));
    // Gaps of 2.67 across: x 2 and 21.33; 2 down: y 2.
    EXPECT_EQ(2 * 40 + 2, offsets[0]);
    EXPECT_EQ(2 * 40 + 21, offsets[1]);
    for (int k = 0; k < 2; ++k) {
        for (int r = 0; r < 16; ++r) {
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(img[offsets[k] + r * 40 + x], blocks[k * 256 + r * 16 + x]) << k << " " << r << " " << x;
            }
        }
    }
}

TEST(BlockSampling, SmallImageIsOneBlockCopiedWhole) {
    Bytes img(10 * 12);
    for (size_t i = 0; i < img.size(); ++i) {
        img[i] = static_cast<uint8_t>(i + 1);
    }
    const ml_block_config c{img.data(), 10, 12, 1, 1, 16};
    V block(256, -1);
    uint16_t offset = 99;
    ASSERT_EQ(1, ml_vgg_sample_blocks(&c, block.data(), &offset));
    EXPECT_EQ(0, offset);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(i < 120 ? i + 1 : 0, block[i]) << i;
    }
}

TEST(BlockSampling, GridsWithoutBlocksOrWithTooMany) {
    const Bytes img(64 * 64, 1);
    for (auto grid : {std::pair<int, int>{0, 2}, {2, 0}, {16, 16}, {-1, -1}}) {
        const ml_block_config c{img.data(), 64, 64, grid.first, grid.second, 4};
        EXPECT_EQ(0, ml_blocks_info(&c, nullptr)) << grid.first << "x" << grid.second;
        block_quality_map map;
        std::memset(&map, 0xAB, sizeof(map));
        EXPECT_EQ(0, MLfinger_detect_three_type_16(img.data(), 64, 64, grid.first, grid.second,
                                                   VGG_WEIGHT_BLOCK_QTY_RU528, &map));
        EXPECT_EQ(0, map.blocks);
        EXPECT_EQ(0, map.usable);
    }
    const ml_block_config most{img.data(), 64, 64, 15, 17, 4};
    EXPECT_EQ(255, ml_blocks_info(&most, nullptr));
    EXPECT_EQ(0, count_block_sum(nullptr, 0));
    const V v = {1, -2, 300};
    EXPECT_EQ(299, count_block_sum(v.data(), 3));
}

// ---- Block ratings ----

TEST(BlockRating, BrightBlockIsRejectedWithNeutralWeights) {
    // Every block is class 0 on the neutral table; the one brighter than the
    // average by more than 30 grey levels does not count.
    Bytes img(57 * 46, 50);
    for (int y = 4; y < 20; ++y) {
        for (int x = 20; x < 36; ++x) {
            img[static_cast<size_t>(y) * 57 + x] = 255;
        }
    }
    block_quality_map map{};
    EXPECT_EQ(0, MLfinger_detect_three_type_16(img.data(), 57, 46, 3, 2, VGG_WEIGHT_BLOCK_QTY_RU528, &map));
    EXPECT_EQ(6, map.blocks);
    EXPECT_EQ(5 * 100 / 6, map.usable);
    EXPECT_EQ((Bytes{0, 4, 0, 0, 0, 0}), Bytes(map.classes, map.classes + 6));
}

TEST(BlockRating, MatchesTheReference) {
    using namespace classify_golden;
    const Bytes img57 = bytes_of(kImage57);
    block_quality_map map{};
    const V w16 = Lcg(208).fill(4563, 17);
    EXPECT_EQ(kThreeType16[0], MLfinger_detect_three_type_16(img57.data(), 57, 46, 3, 2, w16.data(), &map));
    EXPECT_EQ(kThreeType16[1], map.usable);
    ASSERT_EQ(6, map.blocks);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(kThreeType16[2 + k], map.classes[k]) << k;
        EXPECT_EQ(kThreeType16[8 + k], map.offsets[k]) << k;
    }
    // The extraction's call: no record.
    EXPECT_EQ(kThreeType16[0], MLfinger_detect_three_type_16(img57.data(), 57, 46, 3, 2, w16.data(), nullptr));

    Lcg g(141);
    g.pixels(57 * 46);  // the image's draws
    const V w616 = g.fill(2388, 15);
    EXPECT_EQ(kThreeType616[0], MLfinger_detect_three_type_616_16(img57.data(), 57, 46, 4, 3, w616.data(), &map));
    EXPECT_EQ(kThreeType616[1], map.usable);
    ASSERT_EQ(12, map.blocks);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(kThreeType616[2 + k], map.classes[k]) << k;
        EXPECT_EQ(kThreeType616[14 + k], map.offsets[k]) << k;
    }

    const Bytes img = bytes_of(kImage100x70);
    Lcg g2(142);
    g2.pixels(100 * 70);
    const V w3 = g2.fill(297, 19);
    EXPECT_EQ(kThreeType[0], MLfinger_detect_three_type(img.data(), 100, 70, 3, 2, w3.data(), &map));
    ASSERT_EQ(6, map.blocks);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(kThreeType[1 + k], map.classes[k]) << k;
        EXPECT_EQ(kThreeType[7 + k], map.offsets[k]) << k;
    }
    EXPECT_EQ(kThreeTypeCircle[0],
              MLfinger_detect_three_type_circle(img.data(), 100, 70, 3, 2, 30, w3.data(), &map));
    ASSERT_EQ(2, map.blocks);
    EXPECT_EQ(kThreeTypeCircle[1], map.classes[0]);
    EXPECT_EQ(kThreeTypeCircle[2], map.classes[1]);
    EXPECT_EQ(kThreeTypeCircle[3], map.offsets[0]);
    EXPECT_EQ(kThreeTypeCircle[4], map.offsets[1]);
    const V w4 = g2.fill(5165, 14);
    EXPECT_EQ(kFourType[0], MLfinger_detect_four_type(img.data(), 100, 70, 3, 3, w4.data(), &map));
    ASSERT_EQ(9, map.blocks);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(kFourType[1 + k], map.classes[k]) << k;
    }
}

TEST(BlockRating, DU616GradesFromTheFourPercentages) {
    // Weights zero but the dense layer's biases: every block gets the same
    // four percentages, hence one class and one grade.
    const Bytes img(57 * 46, 90);
    const struct {
        V logits;
        int score, usable, cls;
    } cases[] = {
        {{0, 0, 0, 0}, 0, 100, 0},      // 25 each: class 0, grade 0
        {{0, 281, 0, 0}, 25, 100, 1},   // o1 = 49: grade 1
        {{0, 600, 0, 0}, 50, 100, 1},   // o1 >= 66: grade 2
        {{0, 0, 281, 0}, 75, 100, 2},   // o2 < 61: grade 3
        {{0, 0, 600, 0}, 100, 100, 2},  // grade 4
        {{0, 0, 0, 600}, 0, 0, 3},      // unusable
    };
    for (const auto& c : cases) {
        // Logits in 1/256 come from biases times 256.
        V w(2388, 0);
        for (int i = 0; i < 4; ++i) {
            w[2384 + static_cast<size_t>(i)] = c.logits[static_cast<size_t>(i)] * 256;
        }
        block_quality_map map{};
        EXPECT_EQ(c.score, MLfinger_detect_three_type_616_16(img.data(), 57, 46, 4, 3, w.data(), &map))
            << c.cls;
        EXPECT_EQ(c.usable, map.usable);
        EXPECT_EQ(c.cls, map.classes[11]);
    }
}

TEST(BlockRating, FourTypeScoresBorderAndInnerBlocks) {
    // 3 x 3 blocks of 32: eight border blocks and one inner block, all of
    // one class through head B's biases (head A's first output not larger).
    const Bytes img(100 * 100, 60);
    const struct {
        int cls, score;
    } cases[] = {{1, 8 * 3 + 2}, {2, 8 * 10 + 4}, {3, 8 * 10 + 10}};
    for (const auto& c : cases) {
        V w(5165, 0);
        w[5162 + c.cls - 1] = 256;
        EXPECT_EQ(std::min(c.score, 250), MLfinger_detect_four_type(img.data(), 100, 100, 3, 3, w.data(), nullptr))
            << c.cls;
    }
    // Class 0 everywhere: border blocks score 2.
    V w(5165, 0);
    w[40 + 2048] = 256;  // head A's first bias
    EXPECT_EQ(16, MLfinger_detect_four_type(img.data(), 100, 100, 3, 3, w.data(), nullptr));
}

}  // namespace

// The work area of a pass over lines of L values (L = line + 2 x padding):
// the block rows and the generator's scratch, counted in 64 bits here. Long
// lines must not wrap the count (a wrapped count is a short work area).
TEST(BorderExtension, WorkSizesOfLongLinesDoNotWrap) {
    struct Case {
        ml_edge_generator g;
        int width, height, rows, columns;
        uint64_t words;
    };
    auto L = [](uint64_t line, uint64_t pad) { return line + 2 * pad; };
    const Case cases[] = {
        // 5 rows in, one out per run: 5 + n block rows, 320 L scratch.
        {ml_edge_generator::edge_5to1, 13421769, 5, 1, 0, 6 * L(13421769, 2) + 320 * L(13421769, 2)},
        {ml_edge_generator::edge_5to1, 120, 25, 2, 0, 7 * L(120, 2) + 320 * L(120, 2)},
        // 7 rows in, 3 out: 10 block rows, 140 L - 280 scratch.
        {ml_edge_generator::edge_7to3, 15339856, 7, 3, 0, 10 * L(15339856, 2) + 140 * L(15339856, 2) - 280},
        {ml_edge_generator::edge_7to3, 7, 15339856, 0, 3, 10 * L(15339856, 2) + 140 * L(15339856, 2) - 280},
        {ml_edge_generator::edge_7to3, 120, 25, 3, 0, 10 * L(120, 2) + 140 * L(120, 2) - 280},
        // 11 rows in, 5 out: 16 block rows, 509 L - 262 scratch.
        {ml_edge_generator::edge_11to5, 8434000, 11, 5, 0, 16 * L(8434000, 3) + 509 * L(8434000, 3) - 262},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(c.words * 4, static_cast<uint64_t>(ml_generate_edge_work_bytes(c.g, c.width, c.height,
                                                                                  c.rows, c.columns)));
    }
}

/*
 * Tests the built-in weight tables and their file loader. It checks each table's name, word count
 * and byte size. It checks that the compiled-in neutral tables keep the predictors at zero, make
 * border rows equal the edge row and leave images unchanged. It also checks that
 * g3_dl_init_weight_tables replaces a table only from a file of exactly its size. The WeightLoader
 * fixture saves two global tables and restores them after each test, because loading writes into
 * globals that other tests expect to be neutral.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "g3_dl_interface.h"
#include "ml_model.h"
#include "nnet_test_util.h"

namespace {

using nnet_test::Lcg;
using V = std::vector<int32_t>;

TEST(WeightTables, NamesAndSizes) {
    const struct {
        const char* name;
        size_t words;
    } expected[] = {
        {"WGT_IMAGE_MATCH_PREDICT", 7454},
        {"VGG_WEIGHT_RU528_PREDICT", 7382},
        {"VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3", 3101},
        {"IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3", 3101},
        {"VGG_WEIGHT_VU617_PREDICT_BOUNDARY_11to5", 5641},
        {"VGG_WEIGHT_RU528_PREDICT_BOUNDARY", 5089},
        {"Sep14_w2n_4031_W2N_table", 1113},
        {"Mar15_w2n_5028_W2N_table", 1113},
        {"Jun01_w2n_1995_W2N_table", 1113},
        {"Feb04_w2n_2000_W2N_table", 1113},
        {"Sep14_h2l_1912_H2l_table", 1113},
        {"Jul16_h2l_2499_H2L_table", 1113},
        {"Mar22_srz_e200_SRZ_table", 1113},
        {"VGG_WEIGHT_DU613_VDM", 292},
        {"WGT_VDM_528", 1777},
        {"VGG_WEIGHT_BLOCK_QTY_RU528", 4563},
        {"VGG_WEIGHT_BLOCK_QTY_RU528_DU616", 2388},
        {"VGG_WEIGHT_BLOCK_QTY_DU616", 2388},
        {"IDVGG_WEIGHT_BLOCK_QTY_RU528_DU616", 2388},
        {"VGG_WEIGHT_RA713_QTY", 297},
        {"VGG_WEIGHT", 292},
        {"VGG_WEIGHT_RU528_PREDICT_DESCRIPTOR", 33564},
        {"VGG_WEIGHT_DESCRIPTOR_3CHANNEL", 33600},
        {"WGT_LATENT_FC4", 34049},
        {"WGT_LATENT_FC3_12", 833},
        {"WGT_LATENT_FC6_12", 42497},
        {"WGT_LATENT_CNN_2x400", 13050},
    };
    // Entries are compared by index, so the order counts: tables 6 to 12 are the seven 1113-word
    // tables used as image filters below.
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), g3_weight_table_count);
    for (size_t t = 0; t < g3_weight_table_count; ++t) {
        EXPECT_STREQ(expected[t].name, g3_weight_tables[t].name);
        EXPECT_EQ(expected[t].words, g3_weight_tables[t].count) << expected[t].name;
    }
    // Each byte size is four times its word count from the list above, e.g. 7454 * 4 = 29816, so
    // every word is four bytes.
    EXPECT_EQ(29816u, sizeof(WGT_IMAGE_MATCH_PREDICT));
    EXPECT_EQ(12404u, sizeof(VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3));
    EXPECT_EQ(4452u, sizeof(Mar22_srz_e200_SRZ_table));
    EXPECT_EQ(1168u, sizeof(VGG_WEIGHT_DU613_VDM));
    EXPECT_EQ(7108u, sizeof(WGT_VDM_528));
    EXPECT_EQ(18252u, sizeof(VGG_WEIGHT_BLOCK_QTY_RU528));
    EXPECT_EQ(9552u, sizeof(VGG_WEIGHT_BLOCK_QTY_RU528_DU616));
    EXPECT_EQ(1188u, sizeof(VGG_WEIGHT_RA713_QTY));
    EXPECT_EQ(134256u, sizeof(VGG_WEIGHT_RU528_PREDICT_DESCRIPTOR));
}

TEST(NeutralTables, MatchPredictorNeitherRaisesNorLowers) {
    Lcg g(5);
    for (int k = 0; k < 3; ++k) {
        // 5 * 50 * 10 = 2500 values; the single-channel predictor gets the same buffer with the
        // same 50 by 10 size.
        const V in = g.fill(5 * 50 * 10, 12);
        EXPECT_EQ(0, ml_inference_predict_RU528_50x10_5ch(in.data(), 50, 10, WGT_IMAGE_MATCH_PREDICT));
        EXPECT_EQ(0, ml_inference_predict_RU528_50x10(in.data(), 50, 10, VGG_WEIGHT_RU528_PREDICT));
    }
}

// A block of rows as the front end lays it out: image columns in the middle,
// `side` zero columns at each side, room for the generated rows.
V image_block(Lcg& g, int imageW, int side, int rows, int outRows) {
    // Row stride: for 7to3 with imageW 120 and side 2, W = 124 and the block holds 7 + 3 = 10
    // rows, the generated rows starting all zero.
    const int W = imageW + 2 * side;
    V block(static_cast<size_t>(rows + outRows) * W, 0);
    for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < imageW; ++x) {
            block[static_cast<size_t>(r) * W + side + x] = g.next(8) + 128;
        }
    }
    return block;
}

TEST(NeutralTables, BorderGeneratorsRepeatTheEdgeRow) {
    const struct {
        const char* name;
        void (*run)(int32_t*, int, int, const int32_t*, int32_t*);
        const int32_t* table;
        int side, rows, outRows;
    } cases[] = {
        {"7to3", ml_vgg_generate_edge_7to3, VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3, 2, 7, 3},
        {"7to3 id", ml_vgg_generate_edge_7to3, IDVGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3, 2, 7, 3},
        {"11to5", ml_vgg_generate_edge_11to5, VGG_WEIGHT_VU617_PREDICT_BOUNDARY_11to5, 3, 11, 5},
        {"5to1", ml_vgg_generate_edge, VGG_WEIGHT_RU528_PREDICT_BOUNDARY, 2, 5, 1},
    };
    Lcg g(17);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Widths down to a single pixel; a fresh block is built for each width.
        for (int imageW : {120, 25, 1}) {
            const int W = imageW + 2 * c.side;
            V block = image_block(g, imageW, c.side, c.rows, c.outRows);
            // Scratch holds 600 * (W + 8) words prefilled with -1; its contents are not checked.
            V scratch(static_cast<size_t>(600) * (W + 8), -1);
            c.run(block.data(), W, c.rows, c.table, scratch.data());
            // The last input row; only the image columns are compared, and the side columns of
            // generated rows are left unchecked.
            const int32_t* edge = &block[static_cast<size_t>(c.rows - 1) * W];
            for (int r = c.rows; r < c.rows + c.outRows; ++r) {
                const int32_t* row = &block[static_cast<size_t>(r) * W];
                EXPECT_EQ(V(edge + c.side, edge + c.side + imageW), V(row + c.side, row + c.side + imageW))
                    << "row " << r << " width " << imageW;
            }
        }
    }
}

TEST(NeutralTables, ImageFiltersPassTheImageThrough) {
    Lcg g(19);
    const V image = g.pixels(31 * 12);
    // Tables 6 to 12 are the image filters.
    for (size_t t = 6; t <= 12; ++t) {
        // Output starts at -1, so a filter that writes nothing fails the comparison.
        V out(image.size(), -1);
        ml_predict_SuperResolution(image.data(), out.data(), 31, 12, g3_weight_tables[t].words);
        EXPECT_EQ(image, out) << g3_weight_tables[t].name;
    }
}

class WeightLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so dir then names the created folder; the trailing
        // slash lets file names be appended directly.
        char dir[] = "/tmp/vt_weights_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        folder_ = std::string(dir) + "/";
        // Copies of the neutral contents, put back in TearDown so a loaded table cannot leak into
        // later tests.
        saved_.assign(WGT_IMAGE_MATCH_PREDICT, WGT_IMAGE_MATCH_PREDICT + 7454);
        savedEdge_.assign(VGG_WEIGHT_RU528_PREDICT_BOUNDARY, VGG_WEIGHT_RU528_PREDICT_BOUNDARY + 5089);
    }
    void TearDown() override {
        std::copy(saved_.begin(), saved_.end(), WGT_IMAGE_MATCH_PREDICT);
        std::copy(savedEdge_.begin(), savedEdge_.end(), VGG_WEIGHT_RU528_PREDICT_BOUNDARY);
        // Files are removed first because rmdir only removes an empty directory.
        for (const auto& f : written_) {
            std::remove(f.c_str());
        }
        rmdir(folder_.c_str());
    }
    void write(const char* name, const std::vector<unsigned char>& bytes) {
        // The loader finds a table's file by the table name plus .bin inside the folder.
        const std::string path = folder_ + name + ".bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // An ASSERT inside a void helper only ends the helper on failure, not the test.
        ASSERT_NE(nullptr, f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        written_.push_back(path);
    }

    std::string folder_;
    std::vector<std::string> written_;
    V saved_;
    V savedEdge_;
};

TEST_F(WeightLoader, LoadsWholeTablesAndReportsTheNeutralOnes) {
    // Little-endian words k - 3000: word 0 is -3000 (0xFFFFF448).
    std::vector<unsigned char> table;
    // Word k holds k - 3000, so the last word, 7453, holds 4453, as checked below.
    for (int k = 0; k < 7454; ++k) {
        const uint32_t v = static_cast<uint32_t>(k - 3000);
        for (int b = 0; b < 4; ++b) {
            table.push_back(static_cast<unsigned char>(v >> (8 * b)));
        }
    }
    write("WGT_IMAGE_MATCH_PREDICT", table);
    // One word short: refused, the table stays neutral.
    write("VGG_WEIGHT_RU528_PREDICT_BOUNDARY", std::vector<unsigned char>(5088 * 4, 0x11));

    testing::internal::CaptureStdout();
    // Returns 1 here, where one table loads, and 0 in the next test, where none does; stdout is
    // captured so the log can be checked.
    EXPECT_EQ(1, g3_dl_init_weight_tables(folder_.c_str()));
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(-3000, WGT_IMAGE_MATCH_PREDICT[0]);
    EXPECT_EQ(4453, WGT_IMAGE_MATCH_PREDICT[7453]);
    EXPECT_FALSE(g3_dl_weight_table_is_neutral(WGT_IMAGE_MATCH_PREDICT));
    // The refused table keeps its neutral contents word for word.
    EXPECT_EQ(savedEdge_, V(VGG_WEIGHT_RU528_PREDICT_BOUNDARY, VGG_WEIGHT_RU528_PREDICT_BOUNDARY + 5089));
    EXPECT_TRUE(g3_dl_weight_table_is_neutral(VGG_WEIGHT_RU528_PREDICT_BOUNDARY));
    // saved_ has the same neutral contents but is not one of the tables, so equal contents alone
    // do not make the check report neutral.
    EXPECT_FALSE(g3_dl_weight_table_is_neutral(saved_.data()));

    EXPECT_NE(std::string::npos, log.find("weight table WGT_IMAGE_MATCH_PREDICT loaded from " + folder_)) << log;
    EXPECT_NE(std::string::npos, log.find("ERROR !! ")) << log;
    // 5088 * 4 = 20352 bytes were found, against 5089 * 4 = 20356 expected.
    EXPECT_NE(std::string::npos, log.find("holds 20352 bytes, expected 20356")) << log;
    EXPECT_NE(std::string::npos, log.find("neutral weight table in use: VGG_WEIGHT_RU528_PREDICT_BOUNDARY (5089 words)"))
        << log;
    // A table that loaded gets no neutral notice.
    EXPECT_EQ(std::string::npos, log.find("neutral weight table in use: WGT_IMAGE_MATCH_PREDICT")) << log;
}

TEST_F(WeightLoader, LongerFilesAreRefusedToo) {
    // 5089 * 4 + 1 = 20357 bytes, one over, is refused just like a short file.
    write("VGG_WEIGHT_RU528_PREDICT_BOUNDARY", std::vector<unsigned char>(5089 * 4 + 1, 0x22));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, g3_dl_init_weight_tables(folder_.c_str()));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("or more bytes, expected 20356")) << log;
    EXPECT_EQ(savedEdge_, V(VGG_WEIGHT_RU528_PREDICT_BOUNDARY, VGG_WEIGHT_RU528_PREDICT_BOUNDARY + 5089));
}

}  // namespace

// Image generators on a frame (wet-to-normal, heavy-to-light,
// super-resolution with its settings) and matching a frame against the
// built-in reference frames.
#include <algorithm>
#include <set>
#include <vector>

#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "g3_dl_interface.h"
#include "g3_enroll.h"
#include "generate_golden.h"
#include "nnet_test_util.h"
#include "table_weights.h"

namespace algotest {
namespace {

// Each int32_t value becomes one element of Bytes through the range constructor, so golden tables
// stored as words compare element by element with byte buffers.
Bytes bytesOf(const int32_t* values, size_t n) { return Bytes(values, values + n); }

// A generator table whose last word (the output bias, in 1/256) adds a level
// of its own to the neutral pass-through, for one test.
class MarkedTable {
public:
    // Keeps the table's last word and writes level * 256 in its place. For example, level 10
    // stores 2560, which adds 10 to every output pixel, so a frame of 100s comes back as 110s.
    MarkedTable(int32_t (&table)[1113], int level) : table_(table), saved_(table[1112]) {
        table[1112] = level * 256;
    }
    // Puts the saved word back when the guard leaves scope. Later tests then see the table as it
    // was before this test.
    ~MarkedTable() { table_[1112] = saved_; }
    // Copying is deleted so that only one guard restores the word, and it restores it once.
    MarkedTable(const MarkedTable&) = delete;
    MarkedTable& operator=(const MarkedTable&) = delete;

private:
    // A reference to the shared table array, so the guard must not outlive that array.
    int32_t (&table_)[1113];
    int32_t saved_;
};

class Generate : public AlgorithmTest {
protected:
    // Releases any reference library a test left built before the base fixture tears down. Calling
    // mlq_rundb_uninit with nothing built is accepted, as WholeLibraryAtOnce shows.
    void TearDown() override {
        mlq_rundb_uninit();
        AlgorithmTest::TearDown();
    }
};

// Each guard gives its table a distinct level, so the output shows which table a sensor type used.
// Type 29 uses the Mar15 wet-to-normal table (+10) and the Jul16 heavy-to-light table (+50). Type
// 35 uses the Sep14 pair (+20, +40). Types 19 and 23 fall to Jun01 (+30) and Jul16 (+50).
TEST_F(Generate, GeneratorModelBySensorType) {
    const MarkedTable w2n29(Mar15_w2n_5028_W2N_table, 10);
    const MarkedTable w2n35(Sep14_w2n_4031_W2N_table, 20);
    const MarkedTable w2nOther(Jun01_w2n_1995_W2N_table, 30);
    const MarkedTable h2l35(Sep14_h2l_1912_H2l_table, 40);
    const MarkedTable h2lOther(Jul16_h2l_2499_H2L_table, 50);
    // A 12 x 7 frame of 100s, so each expected output is the single value 100 + level.
    const Bytes frame(12 * 7, 100);
    const struct {
        uint32_t type;
        int wetToNormal;
        int heavyToLight;
    } cases[] = {{29, 10, 50}, {35, 20, 40}, {19, 30, 50}, {23, 30, 50}};
    for (const auto& c : cases) {
        // The global sensor type is set directly, with no open_fresh. The generators take the type
        // from it at call time.
        g_g3_sensor_type = c.type;
        Bytes out(frame.size(), 0);
        ASSERT_EQ(G3API_OK, g3api_wet_to_normal(frame.data(), out.data(), 12, 7));
        EXPECT_EQ(Bytes(frame.size(), static_cast<uint8_t>(100 + c.wetToNormal)), out) << c.type;
        ASSERT_EQ(G3API_OK, g3api_heavy_to_light(frame.data(), out.data(), 12, 7));
        EXPECT_EQ(Bytes(frame.size(), static_cast<uint8_t>(100 + c.heavyToLight)), out) << c.type;
    }
    // out is prefilled with 7. Its being unchanged after the three refusals shows that a refused
    // call writes nothing.
    Bytes out(frame.size(), 7);
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_wet_to_normal(nullptr, out.data(), 12, 7));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_heavy_to_light(frame.data(), nullptr, 12, 7));
    EXPECT_EQ(G3API_ERR_LENGTH, g3api_wet_to_normal(frame.data(), out.data(), 0, 7));
    EXPECT_EQ(Bytes(frame.size(), 7), out);
}

TEST_F(Generate, WetToNormalSwitchesTheAreaCheck) {
    // After open_fresh(29) the option block starts with wet_to_normal at 0. Init and uninit toggle
    // that flag on the open block.
    ASSERT_EQ(G3API_OK, open_fresh(29));
    EXPECT_EQ(0, g_g3_option->wet_to_normal);
    g3api_wet_to_normal_init();
    EXPECT_EQ(1, g_g3_option->wet_to_normal);
    g3api_wet_to_normal_uninit();
    EXPECT_EQ(0, g_g3_option->wet_to_normal);
    close();
    g3api_wet_to_normal_init();  // closed: nothing to switch
}

TEST_F(Generate, SuperResolutionSettingsComeBackExactly) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    // The sensor type 29 defaults are recorded here so the test can check that uninit restores
    // them exactly.
    const int32_t scale = g_g3_option->resample_scale;
    const int32_t extension = g_g3_option->boundary_extension;
    ASSERT_EQ(1860, scale);
    ASSERT_EQ(3, extension);
    _extract_info info{};
    info.width = 120;
    info.height = 25;
    // Init turns the caller's 120 x 25 into the 151 x 38 output size and keeps the caller's size
    // in caller_width/caller_height. It also switches the scale to 1330 and the extension to 0,
    // saving the old values in the saved_ fields.
    ASSERT_EQ(G3API_OK, g3api_super_resolution_init(&info));
    EXPECT_EQ(151, info.width);
    EXPECT_EQ(38, info.height);
    EXPECT_EQ(120, info.caller_width);
    EXPECT_EQ(25, info.caller_height);
    EXPECT_EQ(1330, g_g3_option->resample_scale);
    EXPECT_EQ(0, g_g3_option->boundary_extension);
    EXPECT_EQ(scale, g_g3_option->saved_resample_scale);
    EXPECT_EQ(extension, g_g3_option->saved_boundary_extension);

    // Sensor type 29 has no super-resolution: out untouched.
    const Bytes frame(120 * 25, 90);
    Bytes out(151 * 38, 0x3C);
    EXPECT_EQ(G3API_ERR_SUPER_RESOLUTION, g3api_super_resolution(frame.data(), out.data(), &info));
    EXPECT_EQ(Bytes(151 * 38, 0x3C), out);

    // Uninit copies the saved settings and the caller's size back. Init and uninit must therefore
    // be paired, or the option block keeps the super-resolution settings.
    ASSERT_EQ(G3API_OK, g3api_super_resolution_uninit(&info));
    EXPECT_EQ(scale, g_g3_option->resample_scale);
    EXPECT_EQ(extension, g_g3_option->boundary_extension);
    EXPECT_EQ(120, info.width);
    EXPECT_EQ(25, info.height);

    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_super_resolution_init(nullptr));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_super_resolution(nullptr, out.data(), &info));
    close();
    // With no open option block, init refuses with a state error.
    EXPECT_EQ(G3API_ERR_STATE, g3api_super_resolution_init(&info));
}

TEST_F(Generate, SuperResolutionMatchesTheReference) {
    // The expected output kSrOut is compared against output made with the two tables set by these
    // guards. Changing their arguments changes what the reference must be.
    const TableWeights<3101> edge(VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3, 3901, 13);
    const TableWeights<1113> srz(Mar22_srz_e200_SRZ_table, 3902, 18);
    // Sensor type 23 does support super-resolution. A 108 x 21 frame is generated into the 151 x
    // 38 buffer.
    ASSERT_EQ(G3API_OK, open_fresh(23));
    _extract_info info{};
    info.width = 108;
    info.height = 21;
    ASSERT_EQ(G3API_OK, g3api_super_resolution_init(&info));
    const Bytes frame = bytesOf(generate_golden::kSrFrame, std::size(generate_golden::kSrFrame));
    const Bytes before = frame;
    Bytes out(151 * 38, 0);
    ASSERT_EQ(G3API_OK, g3api_super_resolution(frame.data(), out.data(), &info));
    EXPECT_EQ(bytesOf(generate_golden::kSrOut, std::size(generate_golden::kSrOut)), out);
    // The input frame is only read.
    EXPECT_EQ(before, frame);
    // A raw frame too short for the border generator.
    info.caller_height = 5;
    // The border generator takes its input height from caller_height, not from the frame buffer. A
    // height of 5 is too short, and the call reports no memory.
    EXPECT_EQ(G3API_ERR_NO_MEMORY, g3api_super_resolution(frame.data(), out.data(), &info));
}

// ---- Reference matching ----

TEST_F(Generate, ReferenceFramesAreDistinctFingerlikeFrames) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    std::set<Bytes> distinct;
    // Every reference index from 0 to G3API_MLQ_REFERENCES - 1 must give a frame that extracts at
    // 108 x 21 with at least 20 features.
    for (int j = 0; j < G3API_MLQ_REFERENCES; ++j) {
        const uint8_t* f = mlq_reference_frame(j);
        ASSERT_NE(nullptr, f);
        distinct.emplace(f, f + G3API_MLQ_FRAME_BYTES);
        g3_features* set = nullptr;
        // Each feature set is freed in the same iteration, so none outlives the loop.
        ASSERT_EQ(0, g3_extract_flat(f, 108, 21, &set, g_g3_option)) << j;
        EXPECT_GE(set->count, 20) << j;
        g3_free_features(set);
    }
    // The set holds 29 entries only if no two reference frames have identical bytes. Indices 29
    // and -1 return nullptr, so the valid range is 0 to 28.
    EXPECT_EQ(29u, distinct.size());
    EXPECT_EQ(nullptr, mlq_reference_frame(29));
    EXPECT_EQ(nullptr, mlq_reference_frame(-1));
}

TEST_F(Generate, ReferenceLibraryIsBuiltFiveAtATimeThenWhole) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    // A new context starts with every score at -1, which marks a reference not yet built.
    mlq_context* ctx = g3api_mlq_init();
    ASSERT_NE(nullptr, ctx);
    for (int j = 0; j < G3API_MLQ_REFERENCES; ++j) {
        EXPECT_EQ(-1, ctx->scores[j]);
    }
    // The frame is reference 3 itself.
    const uint8_t* frame = mlq_reference_frame(3);
    // The first match builds only five references. Exactly five scores become non-negative, and
    // reference 3 is among them, scoring highest.
    ASSERT_EQ(G3API_OK, g3api_match_mlq(ctx, frame));
    EXPECT_EQ(5, ctx->ref_count);
    EXPECT_EQ(5, std::count_if(ctx->scores, ctx->scores + 29, [](int s) { return s >= 0; }));
    EXPECT_EQ(24, std::count(ctx->scores, ctx->scores + 29, -1));
    EXPECT_EQ(3, std::max_element(ctx->scores, ctx->scores + 29) - ctx->scores);
    EXPECT_GE(ctx->scores[3], g_g3_option->match_threshold);
    // A reference matched against itself has no offset and no rotation.
    EXPECT_EQ(0, ctx->ref_dx[3]);
    EXPECT_EQ(0, ctx->ref_dy[3]);
    EXPECT_EQ(0, ctx->ref_rotation[3]);
    // Each further call builds five more: 10, 15, 20, 25. The sixth call builds the last 4 (5 * 5
    // + 4 = 29).
    for (int call = 2; call <= 6; ++call) {
        ASSERT_EQ(G3API_OK, g3api_match_mlq(ctx, frame));
        EXPECT_EQ(call < 6 ? 5 * call : 29, ctx->ref_count) << call;
    }
    EXPECT_EQ(0, std::count(ctx->scores, ctx->scores + 29, -1));
    EXPECT_EQ(3, std::max_element(ctx->scores, ctx->scores + 29) - ctx->scores);
    // Further calls only match.
    ASSERT_EQ(G3API_OK, g3api_match_mlq(ctx, mlq_reference_frame(27)));
    EXPECT_EQ(29, ctx->ref_count);
    EXPECT_EQ(27, std::max_element(ctx->scores, ctx->scores + 29) - ctx->scores);

    // One library at a time.
    EXPECT_EQ(nullptr, g3api_mlq_init());
    EXPECT_EQ(G3API_ERR_STATE, mlq_rundb_init());
    EXPECT_EQ(G3API_OK, g3api_mlq_uninit(ctx));
    EXPECT_EQ(nullptr, g_qfeat);
}

// The context's count is the caller's to write: a count past the library
// matches the 29 references and writes 29 results, no more.
TEST_F(Generate, ReferenceCountsPastTheLibraryAreClamped) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    mlq_context* ctx = g3api_mlq_init();
    ASSERT_NE(nullptr, ctx);
    // Nothing built yet: nothing to match.
    ctx->ref_count = 40;
    // With nothing built, a count of 40 still returns OK. None of the 29 entries is written:
    // scores stay at init's -1 and every ref_dx stays 0.
    ASSERT_EQ(G3API_OK, g3api_match_mlq(ctx, mlq_reference_frame(3)));
    EXPECT_EQ(G3API_MLQ_REFERENCES, std::count(ctx->scores, ctx->scores + 29, -1));
    EXPECT_EQ(0, std::count_if(ctx->ref_dx, ctx->ref_dx + 29, [](int v) { return v != 0; }));
    // The whole library, then a count past it.
    ctx->ref_count = 0;
    for (int call = 1; call <= 6; ++call) {
        ASSERT_EQ(G3API_OK, g3api_match_mlq(ctx, mlq_reference_frame(27)));
    }
    ASSERT_EQ(29, ctx->ref_count);
    // Snapshot of the full result for the same frame. After the count is set to 40, the arrays
    // must equal it exactly, so nothing beyond the 29 references is matched or written.
    const mlq_context whole = *ctx;
    ctx->ref_count = 40;
    ASSERT_EQ(G3API_OK, g3api_match_mlq(ctx, mlq_reference_frame(27)));
    EXPECT_TRUE(std::equal(whole.scores, whole.scores + 29, ctx->scores));
    EXPECT_TRUE(std::equal(whole.ref_dx, whole.ref_dx + 29, ctx->ref_dx));
    EXPECT_TRUE(std::equal(whole.ref_dy, whole.ref_dy + 29, ctx->ref_dy));
    EXPECT_TRUE(std::equal(whole.ref_rotation, whole.ref_rotation + 29, ctx->ref_rotation));
    EXPECT_EQ(G3API_OK, g3api_mlq_uninit(ctx));
}

TEST_F(Generate, ReferenceMatchingRefusals) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    mlq_context* ctx = g3api_mlq_init();
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_match_mlq(nullptr, mlq_reference_frame(0)));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_match_mlq(ctx, nullptr));
    // A blank frame has no features: the extraction's failure, nothing built.
    const Bytes blank(G3API_MLQ_FRAME_BYTES, 128);
    // The extraction's own error code is passed back. ref_count staying 0 shows a failed call
    // builds nothing.
    EXPECT_EQ(G3_ERR_INVALID, g3api_match_mlq(ctx, blank.data()));
    EXPECT_EQ(0, ctx->ref_count);
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_mlq_uninit(nullptr));
    EXPECT_EQ(G3API_OK, g3api_mlq_uninit(ctx));
    close();
    // After close there is no option block, so building the library is refused.
    EXPECT_EQ(G3API_ERR_STATE, mlq_rundb_init());
}

TEST_F(Generate, WholeLibraryAtOnce) {
    ASSERT_EQ(G3API_OK, open_fresh(19));
    // Unlike g3api_match_mlq, mlq_rundb_init builds all references in one call. Each g_qfeat entry
    // must then hold features.
    ASSERT_EQ(G3API_OK, mlq_rundb_init());
    ASSERT_NE(nullptr, g_qfeat);
    for (int j = 0; j < G3API_MLQ_REFERENCES; ++j) {
        ASSERT_NE(nullptr, g_qfeat[j]) << j;
        EXPECT_GT(g_qfeat[j]->count, 0);
    }
    mlq_rundb_uninit();
    EXPECT_EQ(nullptr, g_qfeat);
    // A second uninit with g_qfeat already null is accepted.
    mlq_rundb_uninit();
}

}  // namespace
}  // namespace algotest

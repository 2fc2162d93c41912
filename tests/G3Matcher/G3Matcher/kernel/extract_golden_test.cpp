// Filters, integer matrices, keypoints, descriptors and uniqueness against
// the golden values of the independent reference model
// (reference/extract_reference.py), case by case.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extract_fixtures.h"
#include "extract_golden.h"
#include "g3_match_descriptor.h"
#include "golden_lookup.h"

namespace {

using namespace extractfix;

// Golden values are looked up by case name in kExtractGolden. Most are FNV-1a 64 hashes; some are
// counts or factors stored as the same unsigned type.
uint64_t golden(const std::string& name) { return goldenLookup(kExtractGolden, name); }

// Hashes the matrix's width x height cells and compares the result with the named golden entry,
// printing the name on failure.
#define EXPECT_GOLDEN_MATRIX(name, m) EXPECT_EQ(golden(name), hashOf(m)) << (name)

// Each test rebuilds the same 23 x 17 intensity matrix, so in-place filters never see another
// case's output.
Matrix fingerMatrix() { return intensityOf(imgfix::finger(23, 17, 5), 23, 17); }

TEST(ExtractGolden, IntensityScaleAndBackToBytes) {
    Matrix m = fingerMatrix();
    EXPECT_GOLDEN_MATRIX("convert/23x17", m.get());
    // Blurs in place (no destination matrix), so reverse_to converts filtered values back to bytes
    // rather than plain conversions.
    gaussian_1D_convolution(m.get(), nullptr, 16);
    Bytes bytes(23 * 17);
    reverse_to(m.get(), bytes.data());
    EXPECT_EQ(golden("reverse/23x17"), imgfix::fnv1a64(bytes));
}

TEST(ExtractGolden, BorderedCopiesAndConvolution) {
    Matrix m = fingerMatrix();
    Matrix kernel = signedMatrix(5, 3, 9, 4000);
    for (int mode : {G3_BORDER_REPLICATE, G3_BORDER_MIRROR}) {
        // Each border mode gets its own bordered copy and its own convolution output, keyed by the
        // mode's numeric value.
        Matrix bordered(matrix_copy_make_border(m.get(), 3, 2, mode));
        ASSERT_NE(bordered, nullptr);
        EXPECT_GOLDEN_MATRIX("border/" + std::to_string(mode), bordered.get());
        Matrix out(matrix_alloc(23, 17));
        // The 5 x 3 kernel holds values in -4000..4000 from seed 9 and is shared by every mode.
        ASSERT_EQ(G3_OK, matrix_convolution_2e14(m.get(), kernel.get(), out.get(), mode));
        EXPECT_GOLDEN_MATRIX("conv2e14/" + std::to_string(mode), out.get());
    }
    // Without a border the source is the destination: its edge cells stay.
    Matrix inPlace(matrix_clone(m.get()));
    ASSERT_EQ(G3_OK, matrix_convolution_2e14(inPlace.get(), kernel.get(), inPlace.get(), G3_BORDER_NONE));
    EXPECT_GOLDEN_MATRIX("conv2e14/8", inPlace.get());
}

TEST(ExtractGolden, ScaledScharrDerivatives) {
    Matrix m = fingerMatrix();
    for (int k : {1, 2, 3}) {
        // Covers four derivative orders per scale k, including the plain (0, 0) and mixed (1, 1)
        // cases. They are keyed like "scharr_k/2/10" for k 2, dx 1, dy 0.
        for (auto d : std::vector<std::pair<int, int>>{{1, 0}, {0, 1}, {0, 0}, {1, 1}}) {
            Matrix out(matrix_alloc(23, 17));
            ASSERT_EQ(G3_OK, compute_scharr_derivatives(m.get(), out.get(), d.first, d.second, k));
            EXPECT_GOLDEN_MATRIX("scharr_k/" + std::to_string(k) + "/" + std::to_string(d.first) +
                                     std::to_string(d.second),
                                 out.get());
        }
    }
}

TEST(ExtractGolden, GaussianBlurs) {
    // Blur parameters 9 through 21 give 13 cases, each run on a fresh matrix because the blur
    // works in place.
    for (int p = 9; p <= 21; ++p) {
        Matrix m = fingerMatrix();
        ASSERT_EQ(G3_OK, gaussian_1D_convolution(m.get(), nullptr, p));
        EXPECT_GOLDEN_MATRIX("gauss1d/" + std::to_string(p), m.get());
    }
    // Rows shorter than the kernel mirror their border again and again.
    for (int p : {10, 16, 20}) {
        // A 3 x 2 image is narrower and shorter than any of these kernels.
        Matrix small = intensityOf(imgfix::finger(3, 2, 6), 3, 2);
        ASSERT_EQ(G3_OK, gaussian_1D_convolution(small.get(), nullptr, p));
        EXPECT_GOLDEN_MATRIX("gauss1d_small/" + std::to_string(p), small.get());
    }
    for (int p : {10, 13, 16, 20}) {
        Matrix m = fingerMatrix();
        Matrix out(matrix_alloc(23, 17));
        // The 2D blur writes to a separate output matrix, leaving the source unchanged.
        ASSERT_EQ(G3_OK, gaussian_2D_convolution(m.get(), out.get(), p));
        EXPECT_GOLDEN_MATRIX("gauss2d/" + std::to_string(p), out.get());
    }
}

TEST(ExtractGolden, MatrixGradientsAndBlurs) {
    // 13 x 9 signed values in -30000..30000 from seed 11 feed every matrix helper below.
    Matrix s = signedMatrix(13, 9, 11, 30000);
    Matrix x(matrix_alloc(13, 9)), y(matrix_alloc(13, 9));
    matrix_scharr(s.get(), x.get(), y.get());
    EXPECT_GOLDEN_MATRIX("m_scharr/x", x.get());
    EXPECT_GOLDEN_MATRIX("m_scharr/y", y.get());
    Matrix bx(matrix_alloc(13, 9)), by(matrix_alloc(13, 9));
    matrix_scharr_border(s.get(), bx.get(), by.get(), 3);
    EXPECT_GOLDEN_MATRIX("m_scharr_border/x", bx.get());
    EXPECT_GOLDEN_MATRIX("m_scharr_border/y", by.get());
    matrix_sobel(s.get(), x.get(), y.get());
    EXPECT_GOLDEN_MATRIX("m_sobel/x", x.get());
    EXPECT_GOLDEN_MATRIX("m_sobel/y", y.get());
    Matrix blurred(matrix_clone(s.get()));
    // Source and destination are the same matrix, so the quick blur is checked in place.
    matrix_quick_blur(blurred.get(), blurred.get());
    EXPECT_GOLDEN_MATRIX("m_quick_blur", blurred.get());
    // Radius 0 through 7; at 7 the window is wider than the 9-row matrix is tall.
    for (int r : {0, 1, 2, 7}) {
        Matrix out(matrix_alloc(13, 9));
        matrix_average(s.get(), out.get(), r);
        EXPECT_GOLDEN_MATRIX("m_average/" + std::to_string(r), out.get());
    }
    // Resizes to the same size, to larger, to smaller, and to a wide thin shape.
    for (auto size : std::vector<std::pair<int, int>>{{13, 9}, {20, 14}, {7, 5}, {26, 3}}) {
        Matrix out(matrix_alloc(size.first, size.second));
        matrix_resize(s.get(), out.get());
        EXPECT_GOLDEN_MATRIX("m_resize/" + std::to_string(size.first) + "x" +
                                 std::to_string(size.second),
                             out.get());
    }
    Matrix stretched(matrix_clone(s.get()));
    // The factor returned by matrix_normalize is checked as well as the stretched cells.
    EXPECT_EQ(golden("m_normalize/factor"), static_cast<uint64_t>(matrix_normalize(stretched.get())));
    EXPECT_GOLDEN_MATRIX("m_normalize", stretched.get());
}

TEST(ExtractGolden, BilinearSamples) {
    Matrix s = signedMatrix(13, 9, 11, 30000);
    g3_matrix_triple triple{s.get(), s.get(), s.get()};
    std::vector<int32_t> samples;
    // Coordinates are 16.16 fixed point. (65535, 1) lies just under one pixel in x, and (12 << 16,
    // 8 << 16) is the last cell of 13 x 9. The last point, (77777, 333333), is about (1.19, 5.09).
    const std::vector<std::pair<int32_t, int32_t>> at = {
        {0, 0}, {65535, 1}, {12 << 16, 8 << 16}, {(12 << 16) + 30000, (8 << 16) + 4321},
        {5 * 65536 + 32768, 3 * 65536 + 16384}, {77777, 333333}};
    for (auto p : at) {
        int32_t v[3] = {};
        // All three matrices of the triple are the same, so the three samples must agree; only one
        // per point is hashed.
        ASSERT_EQ(1, bilinear_3int_value(v, &triple, 13, 9, p.first, p.second));
        EXPECT_TRUE(v[0] == v[1] && v[1] == v[2]);
        samples.push_back(v[0]);
    }
    EXPECT_EQ(golden("m_bilinear"), imgfix::fnv1a64Words(samples.data(), samples.size()));
}

// Position, quality, angle and descriptor bytes of every feature, in order.
uint64_t featuresHash(const g3_features* set, int channels) {
    // Any change in feature count, order, position, quality, angle or descriptor byte changes the
    // hash. The number of descriptor bytes per feature comes from the channel count.
    std::vector<int32_t> values;
    for (int i = 0; i < set->count; ++i) {
        const g3_feature& f = set->records[i];
        values.insert(values.end(), {f.x, f.y, f.quality, f.angle});
        for (int b = 0; b < g3_descriptor_bytes(channels); ++b) {
            values.push_back(f.descriptor[b]);
        }
    }
    return imgfix::fnv1a64Words(values.data(), values.size());
}

struct DetectCase {
    const char* name;
    std::function<void(g3_option*)> set;
};

const std::vector<DetectCase>& detectCases() {
    // Built once as a function-local static. Each case starts from detectionOption and changes
    // only the listed fields. Uniqueness uses index 1 (scharr_low) and index 6 (channels1).
    static const std::vector<DetectCase> cases = {
        {"scharr", [](g3_option*) {}},
        {"scharr_low", [](g3_option* o) { o->keypoint_threshold = 250; }},
        {"scaled",
         [](g3_option* o) {
             o->gradient_operator = 0;
             o->keypoint_threshold = 250;
         }},
        {"sobel", [](g3_option* o) { o->gradient_operator = 2; }},
        {"type29",
         [](g3_option* o) {
             o->keypoint_border = 9;
             o->keypoint_threshold = 250;
             o->reserved_b = 400;
             o->extra_orientation_ratio = 900;
         }},
        {"nearest",
         [](g3_option* o) {
             o->reserved_c = 0;
             o->keypoint_threshold = 250;
         }},
        {"channels1",
         [](g3_option* o) {
             o->descriptor_type = 1;
             o->keypoint_threshold = 250;
         }},
        {"channels2",
         [](g3_option* o) {
             o->descriptor_type = 2;
             o->keypoint_threshold = 250;
         }},
        {"small",
         [](g3_option* o) {
             o->edge_margin = 7;
             o->keypoint_border = 8;
             o->orientation_histogram = 604;
             o->keypoint_min_dist2 = 30;
             o->max_keypoints = 40;
             o->keypoint_threshold = 250;
         }},
    };
    return cases;
}

// Each call builds fresh blurred spots and a work record whose coverage rules out the 20 leftmost
// columns. The option can be handed back so the caller can read its final descriptor_type.
Features detect(const DetectCase& c, Option* optionOut = nullptr) {
    Matrix blurred = blurredSpots();
    Work work(blurred.get(), 20);
    Option option = detectionOption();
    c.set(option.get());
    Features set(feature_detection(work.get(), option.get()));
    if (optionOut != nullptr) {
        *optionOut = std::move(option);
    }
    return set;
}

TEST(ExtractGolden, KeypointsOrientationsAndDescriptors) {
    for (const DetectCase& c : detectCases()) {
        Option option;
        Features set = detect(c, &option);
        ASSERT_NE(set, nullptr) << c.name;
        const std::string name = std::string("detect/") + c.name;
        EXPECT_EQ(golden(name + "/count"), static_cast<uint64_t>(set->count)) << name;
        // The option's descriptor_type is the channel count, so the number of descriptor bytes
        // hashed depends on the case.
        EXPECT_EQ(golden(name), featuresHash(set.get(), option->descriptor_type)) << name;
    }
}

TEST(ExtractGolden, Uniqueness) {
    // Case 1 is scharr_low. Its descriptor_type is overwritten with 3 after detection, before
    // uniqueness is computed.
    Features set = detect(detectCases()[1]);
    ASSERT_NE(set, nullptr);
    set->descriptor_type = 3;
    auto uniquenessHash = [](const g3_features* s) {
        Bytes u;
        for (int i = 0; i < s->count; ++i) {
            u.push_back(s->records[i].uniqueness);
        }
        return imgfix::fnv1a64(u);
    };
    // The two modes of fill_uniqueness, 0 and 1, are checked against separate golden entries on
    // the same set.
    fill_uniqueness(set.get(), 0);
    EXPECT_EQ(golden("uniqueness/3"), uniquenessHash(set.get()));
    fill_uniqueness(set.get(), 1);
    EXPECT_EQ(golden("uniqueness/3/quick"), uniquenessHash(set.get()));

    // (107 - 16) / 4 = 22 and (86 - 16) / 4 = 17, the 22 x 17 map size of the type 19 pipeline
    // cases.
    set->map_width = (107 - 16) / 4;
    set->map_height = (86 - 16) / 4;
    create_uniqueness_map(set.get());
    ASSERT_NE(set->byte_map, nullptr);
    EXPECT_EQ(golden("uniqueness/map"),
              imgfix::fnv1a64(set->byte_map[0], static_cast<size_t>(set->map_width) * set->map_height));

    // Case 6 detects with descriptor_type 1; uniqueness is then computed on that single-channel
    // set.
    Features one = detect(detectCases()[6]);
    ASSERT_NE(one, nullptr);
    one->descriptor_type = 1;
    fill_uniqueness(one.get(), 0);
    EXPECT_EQ(golden("uniqueness/1"), uniquenessHash(one.get()));
}

}  // namespace

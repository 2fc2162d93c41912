// The fixed-point filters: intensity scale, kernel tables, bordered copies,
// convolution rounding, the scaled Scharr derivative and the Gaussians, on
// fixtures small enough to check by hand. The full outputs on larger
// fixtures are compared with the reference model in extract_golden_test.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "KernelSysLib.h"
#include "extract_fixtures.h"

namespace {

using namespace extractfix;

Matrix constant(int w, int h, int32_t v) {
    Matrix m(matrix_alloc(w, h));
    matrix_fill_value(m.get(), v);
    return m;
}

// All 256 byte values are laid out row-major on a 16 by 16 image, so cell (15, 15) holds byte 255.
// The test checks that the scale maps 0 to 0 and 255 to 8192, and that reverse_to restores every
// byte exactly.
TEST(ExtractFilters, IntensityScaleRoundTripsEveryByte) {
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    imgfix::Image image(16, 16, all);
    Matrix m(convert_to(image.get(), 16, 16));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(0, m->data[0][0]);
    EXPECT_EQ(8192, m->data[15][15]);
    Bytes back(256);
    reverse_to(m.get(), back.data());
    EXPECT_EQ(all, back);
    EXPECT_EQ(nullptr, convert_to(nullptr, 16, 16));
}

// reverse_to clamps instead of wrapping: -300 becomes 0, and 8192, 8400 and 20000 all become 255.
TEST(ExtractFilters, ReverseKeepsCellsBeyondTheScaleInsideTheByteRange) {
    Matrix m = matrixOf(4, 1, {-300, 8192, 8400, 20000});
    Bytes out(4);
    reverse_to(m.get(), out.data());
    EXPECT_EQ((Bytes{0, 255, 255, 255}), out);
}

// Walks all Gaussian kernels. The 1-D tables sit back to back and each sums to exactly 32768. Each
// 2-D table sums to within 16 of 16384, is symmetric about its diagonal and under a half turn, and
// starts where the previous one ends.
TEST(ExtractFilters, KernelTablesFollowTheirRules) {
    int offset = 0;
    for (int i = 0; i < G3_GAUSS_KERNELS; ++i) {
        const int n = KSIZE[i];
        EXPECT_EQ(offset, GAUSSIAN_1D_OFFSET[i]);
        const int32_t* k = GAUSSIAN_1D_TBL_2E14 + GAUSSIAN_1D_OFFSET[i];
        EXPECT_EQ(32768, std::accumulate(k, k + n, 0)) << "kernel " << i;
        offset += n;

        const int32_t* k2 = GAUSSIAN_TBL + GAUSSIAN_TBL_OFFSET[i];
        const int sum = std::accumulate(k2, k2 + n * n, 0);
        // The tolerance of 16 leaves room for the rounding of the n * n stored entries.
        EXPECT_NEAR(16384, sum, 16) << "2-D kernel " << i;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                EXPECT_EQ(k2[y * n + x], k2[x * n + y]);
                EXPECT_EQ(k2[y * n + x], k2[(n - 1 - y) * n + (n - 1 - x)]);
            }
        }
        if (i + 1 < G3_GAUSS_KERNELS) {
            EXPECT_EQ(GAUSSIAN_TBL_OFFSET[i] + n * n, GAUSSIAN_TBL_OFFSET[i + 1]);
        }
    }
    // The 1-D sizes add up to 85 entries. The 2-D table ends at 707, counting the kernel at index
    // 10 as 11 by 11.
    EXPECT_EQ(85, offset);
    EXPECT_EQ(707, GAUSSIAN_TBL_OFFSET[10] + 121);
    // Pins the first five entries of the 2-D table, which are symmetric about their middle entry
    // 359.
    EXPECT_EQ((std::vector<int32_t>{49, 218, 359, 218, 49}),
              std::vector<int32_t>(GAUSSIAN_TBL, GAUSSIAN_TBL + 5));
}

// A 3 by 2 input is padded by 2 columns and 1 row on each side, giving 7 by 4. Replicate repeats
// the edge cell. Mirror reflects without repeating it, so column -1 reads column 1 and column -2
// reads column 2.
TEST(ExtractFilters, BorderedCopyReplicatesOrMirrors) {
    const Matrix m = matrixOf(3, 2, {1, 2, 3, 4, 5, 6});
    Matrix rep(matrix_copy_make_border(m.get(), 2, 1, G3_BORDER_REPLICATE));
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1, 2, 3, 3, 3,
                                    1, 1, 1, 2, 3, 3, 3,
                                    4, 4, 4, 5, 6, 6, 6,
                                    4, 4, 4, 5, 6, 6, 6}),
              cellsOf(rep.get()));
    Matrix mir(matrix_copy_make_border(m.get(), 2, 1, G3_BORDER_MIRROR));
    ASSERT_NE(mir, nullptr);
    EXPECT_EQ((std::vector<int32_t>{6, 5, 4, 5, 6, 5, 4,
                                    3, 2, 1, 2, 3, 2, 1,
                                    6, 5, 4, 5, 6, 5, 4,
                                    3, 2, 1, 2, 3, 2, 1}),
              cellsOf(mir.get()));
    // A mirror that does not repeat the edge cannot reach past the far edge.
    EXPECT_EQ(nullptr, matrix_copy_make_border(m.get(), 3, 1, G3_BORDER_MIRROR));
    // The same limit applies vertically: a border of 2 on only 2 rows would reflect to row 2,
    // which does not exist.
    EXPECT_EQ(nullptr, matrix_copy_make_border(m.get(), 1, 2, G3_BORDER_MIRROR));
    // 2 is not a known border mode.
    EXPECT_EQ(nullptr, matrix_copy_make_border(m.get(), 1, 1, 2));
    EXPECT_EQ(nullptr, matrix_copy_make_border(m.get(), -1, 1, G3_BORDER_REPLICATE));
}

// 8192 in units of 2^14 is a weight of one half. So 1 gives 0.5 and rounds to 1, 3 gives 1.5 and
// rounds to 2, and the negative inputs round the same way away from zero.
TEST(ExtractFilters, ConvolutionRoundsHalvesAwayFromZero) {
    // A single weight of 2^13 halves each cell.
    const Matrix half = matrixOf(1, 1, {8192});
    const Matrix m = matrixOf(7, 1, {1, -1, 3, -3, 0, 2, -2});
    Matrix out(matrix_alloc(7, 1));
    ASSERT_EQ(G3_OK, matrix_convolution_2e14(m.get(), half.get(), out.get(), G3_BORDER_REPLICATE));
    EXPECT_EQ((std::vector<int32_t>{1, -1, 2, -2, 0, 1, -1}), cellsOf(out.get()));
}

// Each weight of 16384 is 1.0, so each inner cell becomes the sum of three neighbours, for example
// 2 + 3 + 4 = 9. Input and output are the same matrix, so 9 shows the sum was read from unmodified
// values. With no border, the edge cells 1, 5, 6 and 10 stay as they were.
TEST(ExtractFilters, ConvolutionWithoutBorderLeavesTheEdgeCells) {
    const Matrix kernel = matrixOf(3, 1, {16384, 16384, 16384});
    Matrix m = matrixOf(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_EQ(G3_OK, matrix_convolution_2e14(m.get(), kernel.get(), m.get(), G3_BORDER_NONE));
    EXPECT_EQ((std::vector<int32_t>{1, 6, 9, 12, 5, 6, 21, 24, 27, 10}), cellsOf(m.get()));
}

// Every refused call must leave the output at its fill value of 77.
TEST(ExtractFilters, ConvolutionRefusesWhatItCannotServe) {
    const Matrix m = constant(4, 3, 5);
    Matrix out = constant(4, 3, 77);
    const Matrix wide = matrixOf(9, 1, std::vector<int32_t>(9, 1));
    const Matrix k = matrixOf(1, 1, {16384});
    Matrix other(matrix_alloc(3, 3));
    // A 9-wide kernel needs a border of 4, which a mirror cannot reach on a row of 4 cells.
    EXPECT_EQ(G3_ERR_ARGUMENT, matrix_convolution_2e14(m.get(), wide.get(), out.get(), G3_BORDER_MIRROR));
    EXPECT_EQ(G3_ERR_ARGUMENT, matrix_convolution_2e14(m.get(), k.get(), out.get(), 3));
    // The output is 3 by 3 but the input is 4 by 3.
    EXPECT_EQ(G3_ERR_ARGUMENT, matrix_convolution_2e14(m.get(), k.get(), other.get(), G3_BORDER_REPLICATE));
    EXPECT_EQ(G3_ERR_ARGUMENT, matrix_convolution_2e14(nullptr, k.get(), out.get(), G3_BORDER_REPLICATE));
    EXPECT_EQ(std::vector<int32_t>(12, 77), cellsOf(out.get()));
    // A replicated border serves any width.
    EXPECT_EQ(G3_OK, matrix_convolution_2e14(m.get(), wide.get(), out.get(), G3_BORDER_REPLICATE));
}

// A ramp whose value equals x rises by 1 per column. The scaled derivative with dx = 1, dy = 0 and
// scale 1 must give exactly 1.
TEST(ExtractFilters, ScaledScharrOfARampOfOneIsOne) {
    Matrix ramp(matrix_alloc(9, 7));
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            ramp->data[y][x] = x;
        }
    }
    Matrix d(matrix_alloc(9, 7));
    ASSERT_EQ(G3_OK, compute_scharr_derivatives(ramp.get(), d.get(), 1, 0, 1));
    for (int y = 0; y < 7; ++y) {
        // Columns 0 and 8 are skipped because their values depend on how the border is filled.
        for (int x = 1; x < 8; ++x) {
            EXPECT_EQ(1, d->data[y][x]) << x << "," << y;
        }
    }
    // Across the ramp there is no change.
    ASSERT_EQ(G3_OK, compute_scharr_derivatives(ramp.get(), d.get(), 0, 1, 1));
    for (int y = 1; y < 6; ++y) {
        EXPECT_EQ(0, d->data[y][4]);
    }
}

// The Gaussians keep a constant unchanged for every p from 10 to 20. All derivative operators give
// zero on it.
TEST(ExtractFilters, ConstantStaysUnderGaussiansAndVanishesUnderDerivatives) {
    for (int p = 10; p <= 20; ++p) {
        Matrix m = constant(13, 11, 8192);
        // With a null second argument the result is written back into m.
        ASSERT_EQ(G3_OK, gaussian_1D_convolution(m.get(), nullptr, p));
        EXPECT_EQ(std::vector<int32_t>(13 * 11, 8192), cellsOf(m.get())) << "p " << p;
    }
    const Matrix m = constant(13, 11, 8192);
    const std::vector<int32_t> zero(13 * 11, 0);
    for (int k = 1; k <= 4; ++k) {
        for (int dx = 0; dx <= 1; ++dx) {
            // Prefilling with 99 proves that each zero was actually written, not left over.
            Matrix d = constant(13, 11, 99);
            ASSERT_EQ(G3_OK, compute_scharr_derivatives(m.get(), d.get(), dx, 1 - dx, k));
            EXPECT_EQ(zero, cellsOf(d.get())) << "k " << k << " dx " << dx;
        }
    }
    Matrix gx = constant(13, 11, 99), gy = constant(13, 11, 99);
    matrix_scharr(m.get(), gx.get(), gy.get());
    EXPECT_EQ(zero, cellsOf(gx.get()));
    EXPECT_EQ(zero, cellsOf(gy.get()));
    matrix_sobel(m.get(), gx.get(), gy.get());
    EXPECT_EQ(zero, cellsOf(gx.get()));
    EXPECT_EQ(zero, cellsOf(gy.get()));
}

// A scale of 0 is refused before anything is written, so d keeps its 7s.
TEST(ExtractFilters, ScaledScharrRefusesAScaleBelowOne) {
    const Matrix m = constant(5, 5, 1);
    Matrix d = constant(5, 5, 7);
    EXPECT_EQ(G3_ERR_ARGUMENT, compute_scharr_derivatives(m.get(), d.get(), 1, 0, 0));
    EXPECT_EQ(std::vector<int32_t>(25, 7), cellsOf(d.get()));
}

// The impulse 32768 matches the 1-D kernel sum, so each output cell equals one stored weight. For
// p = 13 the taps add up to 32768.
TEST(ExtractFilters, SeparableGaussianAppliesTheStoredKernelUnflipped) {
    // An impulse of 2^15 in one row returns the kernel, read back to front.
    struct Case {
        int p;
        std::vector<int32_t> taps;
    };
    const std::vector<Case> cases = {
        {13, {706, 3097, 7524, 10114, 7524, 3097, 706}},
        {15, {1200, 3646, 7102, 8870, 7104, 3646, 1200}},  // 1.5: stored ... 7104, 8870, 7102 ...
        {5, {1785, 8002, 13193, 8003, 1785}},              // below 10 acts as 10
        {30, {289, 889, 2134, 3986, 5800, 6572, 5800, 3986, 2134, 889, 289}},
    };
    for (const Case& c : cases) {
        Matrix row(matrix_alloc(15, 1));
        row->data[0][7] = 32768;
        ASSERT_EQ(G3_OK, gaussian_1D_convolution(row.get(), nullptr, c.p));
        // The window spans half cells on each side of column 7, where the impulse sits. The end
        // bound 8 + half is exclusive.
        const int half = static_cast<int>(c.taps.size()) / 2;
        std::vector<int32_t> window(row->data[0] + 7 - half, row->data[0] + 8 + half);
        EXPECT_EQ(c.taps, window) << "p " << c.p;
    }
}

// Only sigma indices from 10 to 20 have tables, so 9 and 21 are refused.
TEST(ExtractFilters, TwoDimensionalGaussianNeedsAKnownSigma) {
    const Matrix m = constant(12, 12, 8192);
    Matrix out(matrix_alloc(12, 12));
    EXPECT_EQ(G3_ERR_ARGUMENT, gaussian_2D_convolution(m.get(), out.get(), 9));
    EXPECT_EQ(G3_ERR_ARGUMENT, gaussian_2D_convolution(m.get(), out.get(), 21));
    ASSERT_EQ(G3_OK, gaussian_2D_convolution(m.get(), out.get(), 10));
    EXPECT_EQ(8192, out->data[6][6]);  // kernel 0 sums to exactly 16384
}

// The table has 3 * (n - 1) entries. For row length 5 and kernel size 5, the first six entries map
// columns -2 to 3 and the last six map columns 1 to 6. Mode 0 clamps to the edge. Mode 1 mirrors
// with the edge repeated, so column -2 reads 1 and column 6 reads 3.
TEST(ExtractFilters, BorderIndexTableCoversBothEnds) {
    ASSERT_EQ(12, kernel_idx_size(5));
    ASSERT_EQ(18, kernel_idx_size(7));
    std::vector<int32_t> table(12, -1);
    build_kernel_idx_v2(5, 5, 0, table.data());
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 1, 2, 3, 1, 2, 3, 4, 4, 4}), table);
    build_kernel_idx_v2(5, 5, 1, table.data());
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 1, 2, 3, 1, 2, 3, 4, 4, 3}), table);
    // A row shorter than the kernel mirrors again.
    build_kernel_idx_v2(2, 5, 1, table.data());
    EXPECT_EQ((std::vector<int32_t>{1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0}), table);
}

TEST(ExtractFilters, SymmetricConvolutionMirrorsWithTheEdgeRepeated) {
    // Kernel (1, 0, 0) in 2^15 reads the cell one to the left of each output.
    const int32_t kernel[3] = {32768, 0, 0};
    Matrix m = matrixOf(4, 1, {10, 20, 30, 40});
    ASSERT_EQ(G3_OK, convolution_symmetric(m.get(), kernel, 3, 1));
    // The first output reads column -1, which mirrors onto column 0 and gives 10.
    EXPECT_EQ((std::vector<int32_t>{10, 10, 20, 30}), cellsOf(m.get()));
    const int32_t right[3] = {0, 0, 32768};
    Matrix r = matrixOf(1, 4, {10, 20, 30, 40});
    // Down a single column, the last output reads past the edge and gets its own value 40 back.
    ASSERT_EQ(G3_OK, convolution_symmetric(r.get(), right, 3, 1));
    EXPECT_EQ((std::vector<int32_t>{20, 30, 40, 40}), cellsOf(r.get()));
}

// Dividing by 2^14 rounds halves away from zero: 8192 gives 1, -8192 gives -1, 8191 gives 0 and
// 24576 gives 2.
TEST(ExtractFilters, Normalize2e14RoundsHalvesAwayFromZero) {
    Matrix m = matrixOf(6, 1, {8192, -8192, 8191, -8191, 24576, 16384});
    matrix_normaize_2e14(m.get());
    EXPECT_EQ((std::vector<int32_t>{1, -1, 0, 0, 2, 1}), cellsOf(m.get()));
}

TEST(ExtractFilters, RotatedCropFollowsTheDirection) {
    Bytes image(10 * 10);
    for (int i = 0; i < 100; ++i) {
        image[i] = static_cast<uint8_t>(i);
    }
    // The fields are the centre x and y in 16.16 fixed point, then the direction's cosine and sine
    // scaled by 2^16, the side, and the square pointer. With the centre at (5, 5) and a side of 4,
    // the square covers rows and columns 3 to 6.
    g3_crop_region crop{5 << 16, 5 << 16, 65536, 0, 4, nullptr};
    ASSERT_EQ(0, rotate_crop_img_region_u8(image.data(), 10, 10, &crop));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ((3 + i) * 10 + 3 + j, crop.square[i * 4 + j]);
        }
    }
    // The call allocates square, so each result is freed before the crop is reused.
    KSFree(crop.square);
    // A quarter turn: rows run down the image, columns to the left.
    crop = {5 << 16, 5 << 16, 0, 65536, 4, nullptr};
    ASSERT_EQ(0, rotate_crop_img_region_u8(image.data(), 10, 10, &crop));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // With cosine 0 and sine 1, square cell (i, j) reads image row 3 + j and column 7 - i.
            EXPECT_EQ((3 + j) * 10 + 7 - i, crop.square[i * 4 + j]);
        }
    }
    KSFree(crop.square);
    // Outside the image the square stays 0.
    crop = {0, 0, 65536, 0, 4, nullptr};
    ASSERT_EQ(0, rotate_crop_img_region_u8(image.data(), 10, 10, &crop));
    EXPECT_EQ(0, crop.square[0]);
    // Centred on (0, 0), the square starts at (-2, -2). So cell (3, 3) reads image (1, 1), which
    // is 11.
    EXPECT_EQ(11, crop.square[3 * 4 + 3]);
    KSFree(crop.square);
    crop.side = 0;
    // A side of 0 is refused with -2.
    EXPECT_EQ(-2, rotate_crop_img_region_u8(image.data(), 10, 10, &crop));
}

}  // namespace

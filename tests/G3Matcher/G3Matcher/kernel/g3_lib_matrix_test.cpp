// The integer matrix library: block layout, copies and flips, sampling at
// the edges, the gradient operators' rounding and the blurs, on fixtures
// small enough to check by hand (larger fixtures: extract_golden_test).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "extract_fixtures.h"

namespace {

using namespace extractfix;

TEST(G3Matrix, OneBlockWithContiguousZeroedRows) {
    for (auto make : {matrix_alloc, matrix_create}) {
        Matrix m(make(5, 3));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(5, m->width);
        EXPECT_EQ(3, m->height);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(m->data[0] + 5 * r, m->data[r]);
        }
        EXPECT_EQ(std::vector<int32_t>(15, 0), cellsOf(m.get()));
        EXPECT_EQ(nullptr, make(-1, 3));
        EXPECT_EQ(nullptr, make(3, -1));
    }
    Matrix empty(matrix_alloc(0, 0));
    ASSERT_NE(empty, nullptr);
    matrix_free(nullptr);
}

TEST(G3Matrix, CopiesPartsAndFlips) {
    const Matrix m = matrixOf(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Matrix clone(matrix_clone(m.get()));
    EXPECT_EQ(cellsOf(m.get()), cellsOf(clone.get()));

    Matrix part = matrixOf(2, 2, {0, 0, 0, 0});
    matrix_copy_partial(m.get(), 1, 1, part.get());
    EXPECT_EQ((std::vector<int32_t>{6, 7, 10, 11}), cellsOf(part.get()));
    matrix_copy_partial(m.get(), 3, 1, part.get());  // window leaves the source: refused
    EXPECT_EQ((std::vector<int32_t>{6, 7, 10, 11}), cellsOf(part.get()));

    Matrix target(matrix_clone(m.get()));
    matrix_paste(target.get(), 2, 1, part.get());
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 6, 7, 9, 10, 10, 11}), cellsOf(target.get()));
    matrix_paste(target.get(), 3, 0, part.get());  // would not fit: refused
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 6, 7, 9, 10, 10, 11}), cellsOf(target.get()));

    Matrix small(matrix_alloc(2, 2));
    matrix_copy(small.get(), m.get());  // too few cells: refused
    EXPECT_EQ(std::vector<int32_t>(4, 0), cellsOf(small.get()));

    matrix_horizontal_flip(clone.get());
    EXPECT_EQ((std::vector<int32_t>{4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9}), cellsOf(clone.get()));
    matrix_vertical_flip(clone.get());
    EXPECT_EQ((std::vector<int32_t>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), cellsOf(clone.get()));
    Matrix noColumns(matrix_alloc(0, 3));
    matrix_vertical_flip(noColumns.get());
    matrix_fill_value(clone.get(), -3);
    EXPECT_EQ(std::vector<int32_t>(12, -3), cellsOf(clone.get()));

    EXPECT_EQ(1, matrix_in_range(m.get(), 3, 2));
    EXPECT_EQ(0, matrix_in_range(m.get(), 4, 2));
    EXPECT_EQ(0, matrix_in_range(m.get(), 0, -1));
}

TEST(G3Matrix, SamplesInsideOnly) {
    const Matrix a = matrixOf(3, 2, {0, 100, 200, 300, 400, 500});
    const Matrix b = matrixOf(3, 2, {1, 2, 3, 4, 5, 6});
    const Matrix c = matrixOf(3, 2, {-6, -5, -4, -3, -2, -1});
    const g3_matrix_triple t{a.get(), b.get(), c.get()};
    int32_t v[3] = {7, 7, 7};
    ASSERT_EQ(1, acquire_values_in_matrix(v, &t, 2, 1));
    EXPECT_EQ((std::vector<int32_t>{500, 6, -1}), std::vector<int32_t>(v, v + 3));
    EXPECT_EQ(0, acquire_values_in_matrix(v, &t, 3, 0));

    // Half-way between four cells.
    ASSERT_EQ(1, bilinear_3int_value(v, &t, 3, 2, 32768, 32768));
    EXPECT_EQ(200, v[0]);
    // The last column and row are sampled without reading past them: the
    // neighbour of the edge is the edge itself.
    ASSERT_EQ(1, bilinear_3int_value(v, &t, 3, 2, (2 << 16) + 40000, (1 << 16) + 50000));
    EXPECT_EQ((std::vector<int32_t>{500, 6, -1}), std::vector<int32_t>(v, v + 3));
    v[0] = 7;
    EXPECT_EQ(0, bilinear_3int_value(v, &t, 3, 2, 3 << 16, 0));
    EXPECT_EQ(0, bilinear_3int_value(v, &t, 3, 2, 0, 2 << 16));
    EXPECT_EQ(0, bilinear_3int_value(v, &t, 3, 2, -1, 0));
    EXPECT_EQ(0, bilinear_3int_value(v, &t, 3, 2, 0, -1));
    // A stated size larger than the matrices does not reach past them.
    EXPECT_EQ(0, bilinear_3int_value(v, &t, 30, 20, 3 << 16, 0));
    EXPECT_EQ(7, v[0]);
}

TEST(G3Matrix, ScharrRoundsHalvesAwayFromZero) {
    // Only the centre of a 5 x 5 is computed with margin 2; its horizontal
    // sum is 10 (C[R] - C[L]) + 3 (U[R] + D[R] - U[L] - D[L]).
    struct Case {
        int32_t centreRight;
        int32_t upRight;
        int32_t expected;
    };
    for (const Case& c : std::vector<Case>{{2, 4, 1}, {-2, -4, -1}, {-1, -7, 0}, {1, 7, 0},
                                          {1, 8, 1}, {-3, -22, -2}, {5, 0, 1}}) {
        Matrix m(matrix_alloc(5, 5));
        m->data[2][4] = c.centreRight;
        m->data[0][4] = c.upRight;
        Matrix gx(matrix_alloc(5, 5));
        matrix_fill_value(gx.get(), 99);
        matrix_scharr_border(m.get(), gx.get(), nullptr, 2);
        EXPECT_EQ(c.expected, gx->data[2][2]) << c.centreRight << "," << c.upRight;
        EXPECT_EQ(99, gx->data[1][2]);  // outside the band: untouched
    }
    Matrix m(matrix_alloc(5, 5));
    Matrix gx(matrix_alloc(5, 5));
    matrix_fill_value(gx.get(), 99);
    matrix_scharr_border(m.get(), gx.get(), nullptr, 1);  // would read outside: refused
    EXPECT_EQ(std::vector<int32_t>(25, 99), cellsOf(gx.get()));
}

TEST(G3Matrix, ScharrReflectsAboutTheEdges) {
    // A horizontal ramp: reflection makes the first and last columns read
    // their mirrored neighbours.
    Matrix m = matrixOf(4, 2, {0, 64, 128, 192, 0, 64, 128, 192});
    Matrix gx(matrix_alloc(4, 2)), gy(matrix_alloc(4, 2));
    matrix_scharr(m.get(), gx.get(), gy.get());
    // Column 0: R = 2 (128), L = -2 -> 1 (64): 16 * 64 / 64 = 16. Column 1:
    // R = 3, L = -1 -> 0: 48. Column 2: R = 4 -> 3, L = 0: 48. Column 3:
    // R = 5 -> 2 (128), L = 1 (64): 16.
    EXPECT_EQ((std::vector<int32_t>{16, 48, 48, 16, 16, 48, 48, 16}), cellsOf(gx.get()));
    EXPECT_EQ(std::vector<int32_t>(8, 0), cellsOf(gy.get()));
    Matrix line = matrixOf(3, 1, {1, 2, 3});
    Matrix out(matrix_alloc(3, 1));
    matrix_fill_value(out.get(), 5);
    matrix_scharr(line.get(), out.get(), nullptr);  // under two rows: refused
    EXPECT_EQ(std::vector<int32_t>(3, 5), cellsOf(out.get()));
}

TEST(G3Matrix, SobelAndDiv2E3) {
    struct Case {
        int in;
        int out;
    };
    for (const Case& c : std::vector<Case>{{4, 1}, {3, 0}, {-4, -1}, {-3, 0}, {12, 2}, {-12, -2}, {0, 0}}) {
        EXPECT_EQ(c.out, Div2E3(c.in)) << c.in;
    }
    Matrix one = matrixOf(1, 1, {12345});
    Matrix gx = matrixOf(1, 1, {9}), gy = matrixOf(1, 1, {9});
    matrix_sobel(one.get(), gx.get(), gy.get());
    EXPECT_EQ(0, gx->data[0][0]);
    EXPECT_EQ(0, gy->data[0][0]);
    // A vertical step of 8: the rows next to it see 4 * 8 / 8.
    Matrix step = matrixOf(3, 3, {0, 0, 0, 0, 0, 0, 8, 8, 8});
    Matrix vy(matrix_alloc(3, 3));
    matrix_sobel(step.get(), nullptr, vy.get());
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 4, 4, 4, 4, 4, 4}), cellsOf(vy.get()));
}

TEST(G3Matrix, QuickBlurAndBoxMean) {
    for (int32_t c : {0, 1, 37, 8192}) {
        Matrix m(matrix_alloc(6, 5));
        matrix_fill_value(m.get(), c);
        matrix_quick_blur(m.get(), m.get());
        EXPECT_EQ(std::vector<int32_t>(30, c), cellsOf(m.get())) << c;
    }
    // A single 74 in the middle of zeros: the centre keeps 10 / 74 of it plus
    // the rounding term, its neighbours 8 / 74; border cells take plain means.
    Matrix m(matrix_alloc(5, 5));
    m->data[2][2] = 740;
    Matrix out(matrix_alloc(5, 5));
    matrix_quick_blur(m.get(), out.get());
    EXPECT_EQ((8 * 740 + 2 * 740 + 37) / 74, out->data[2][2]);
    EXPECT_EQ((8 * 740 + 37) / 74, out->data[1][2]);
    EXPECT_EQ(0, out->data[0][0]);
    Matrix corner(matrix_alloc(5, 5));
    corner->data[1][1] = 600;
    matrix_quick_blur(corner.get(), out.get());
    EXPECT_EQ(600 / 4, out->data[0][0]);
    EXPECT_EQ(600 / 6, out->data[0][1]);

    Matrix box = matrixOf(3, 1, {3, 6, 9});
    Matrix mean(matrix_alloc(3, 1));
    matrix_average(box.get(), mean.get(), 1);
    EXPECT_EQ((std::vector<int32_t>{4, 6, 7}), cellsOf(mean.get()));
    matrix_average(box.get(), mean.get(), 10);
    EXPECT_EQ(std::vector<int32_t>(3, 6), cellsOf(mean.get()));
    Matrix neg = matrixOf(2, 1, {-3, -4});
    matrix_average(neg.get(), neg.get(), 1);
    EXPECT_EQ(std::vector<int32_t>(2, -3), cellsOf(neg.get()));  // truncation toward zero
}

TEST(G3Matrix, ExtremesAndStretch) {
    Matrix neg = matrixOf(2, 2, {-5, -1, -9, -2});
    EXPECT_EQ(0, matrix_max(neg.get()));
    EXPECT_EQ(-9, matrix_min(neg.get()));
    Matrix empty(matrix_alloc(0, 0));
    EXPECT_EQ(0, matrix_max(empty.get()));
    EXPECT_EQ(INT32_MAX, matrix_min(empty.get()));

    Matrix flat = matrixOf(2, 1, {300, 300});
    EXPECT_EQ(300, matrix_normalize(flat.get()));
    EXPECT_EQ((std::vector<int32_t>{300, 300}), cellsOf(flat.get()));
    Matrix m = matrixOf(3, 1, {100, 600, 1100});
    EXPECT_EQ(8388608 / 1000, matrix_normalize(m.get()));
    EXPECT_EQ((std::vector<int32_t>{0, (500 * 8388 + 512) / 1024, (1000 * 8388 + 512) / 1024}),
              cellsOf(m.get()));
}

TEST(G3Matrix, ResizeCopiesCellsAndInterpolatesBetween) {
    const Matrix m = matrixOf(2, 2, {0, 512, 1024, 1536});
    Matrix same(matrix_alloc(2, 2));
    matrix_resize(m.get(), same.get());
    EXPECT_EQ(cellsOf(m.get()), cellsOf(same.get()));
    Matrix up(matrix_alloc(4, 4));
    matrix_resize(m.get(), up.get());
    // Positions 0, 0.5, 1 and 1.5 cells: the last ones lean on the edge.
    EXPECT_EQ((std::vector<int32_t>{0, 256, 512, 512, 512, 768, 1024, 1024, 1024, 1280, 1536, 1536,
                                    1024, 1280, 1536, 1536}),
              cellsOf(up.get()));
}

}  // namespace

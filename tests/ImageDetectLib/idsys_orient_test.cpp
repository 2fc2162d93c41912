// Orientation fields on stripes at known angles, flat images, the line
// filters' design rule and the direction histogram window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "idsys_image.h"
#include "idsys_orient.h"
#include "img_util_fixtures.h"

namespace {

using namespace imgfix;

// Sinusoidal stripes whose ridges run at `degrees` from the x axis (y down),
// 128 +- amplitude, period 8 pixels.
Bytes stripes(int w, int h, double degrees, double amplitude) {
    // Converts degrees to radians.
    const double t = degrees * std::acos(-1.0) / 180.0;
    Bytes out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Distance across the ridges.
            const double across = -std::sin(t) * x + std::cos(t) * y;
            out[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(std::lround(128 + amplitude * std::sin(2 * std::acos(-1.0) * across / 8)));
        }
    }
    return out;
}

// Distance between two directions on the half-turn ring of 120 steps.
int ringDistance(int a, int b) {
    // 120 steps make a half-turn, 1.5 degrees each. Directions 118 and 5, for example, lie 7 steps
    // apart across the wrap.
    const int d = std::abs(a - b) % 120;
    return std::min(d, 120 - d);
}

TEST(IdOrientation, StripesAtKnownAnglesGiveTheirDirection) {
    const int w = 64;
    const int h = 64;
    for (int step : {0, 10, 20, 30, 45, 60, 75, 90, 100, 110}) {
        // Step k is drawn at 1.5·k degrees, so the expected direction index is the step itself.
        const Image image(w, h, stripes(w, h, 1.5 * step, 100));
        Image dir(4, 4);
        Image coh(4, 4);
        // A 4 × 4 grid over 64 × 64 pixels makes blocks of 16 pixels each.
        IDComputeBlockedOrientImage(w, h, image, 4, 4, dir, coh, 50);
        Image pixelDir(w, h);
        Block<int32_t> pixelCoh(w, h);
        IDComputeOrientImage(w, h, image, pixelDir, pixelCoh, 4, 50);
        for (int by = 0; by < 4; ++by) {
            for (int bx = 0; bx < 4; ++bx) {
                // Each block must come within 2 steps (3 degrees) of the drawn angle and reach a
                // coherence of at least 240.
                EXPECT_LE(ringDistance(step, dir.at(by, bx)), 2) << "direction " << step;
                EXPECT_GE(coh.at(by, bx), 240) << "direction " << step;
            }
        }
        // Only pixels at least 8 from the border are sampled, every 7th in each axis, so that the
        // radius-4 window lies on stripes.
        for (int y = 8; y < h - 8; y += 7) {
            for (int x = 8; x < w - 8; x += 7) {
                EXPECT_LE(ringDistance(step, pixelDir.at(y, x)), 2) << "direction " << step;
                EXPECT_GE(pixelCoh.at(y, x), 55000) << "direction " << step;
            }
        }
    }
}

TEST(IdOrientation, AxisStripesAndFlatImages) {
    // Columns alternating 0, 0, 255, 255: a vertical ridge of the strongest
    // contrast, whose moments need more than 32 bits over nine blocks.
    const int w = 48;
    const int h = 48;
    Bytes vertical(static_cast<size_t>(w) * h);
    Bytes horizontal(vertical.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Column pairs 0, 0, 255, 255 repeat every 4 pixels. The vertical ridges should read
            // as direction 60 (90 degrees), and the horizontal ones as direction 0.
            vertical[static_cast<size_t>(y) * w + x] = (x / 2) % 2 != 0 ? 255 : 0;
            horizontal[static_cast<size_t>(y) * w + x] = (y / 2) % 2 != 0 ? 255 : 0;
        }
    }
    const struct {
        Bytes pixels;
        int direction;
        int coherence;
    } cases[] = {{vertical, 60, 255}, {horizontal, 0, 255}, {Bytes(vertical.size(), 77), 30, 0}};
    for (const auto& c : cases) {
        const Image image(w, h, c.pixels);
        Image dir(3, 3);
        Image coh(3, 3);
        IDComputeBlockedOrientImage(w, h, image, 3, 3, dir, coh, 50);
        EXPECT_EQ(Bytes(9, static_cast<uint8_t>(c.direction)), dir.pixels());
        EXPECT_EQ(Bytes(9, static_cast<uint8_t>(c.coherence)), coh.pixels());
        Image pixelDir(w, h);
        // The coherence output may be null here. Every pixel, the border included, must carry the
        // expected direction.
        IDComputeOrientImage(w, h, image, pixelDir, nullptr, 2, 0);
        EXPECT_EQ(Bytes(static_cast<size_t>(w) * h, static_cast<uint8_t>(c.direction)), pixelDir.pixels())
            << "border pixels included";
    }
}

TEST(IdOrientation, FortyFiveDegreesDependsOnTheSignOfTheCrossMoment) {
    const int w = 48;
    const int h = 48;
    Bytes down(static_cast<size_t>(w) * h);
    Bytes up(down.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Bands are constant along x - y or along x + y. Adding 64 keeps x - y (at least -47)
            // positive, so the division by 3 never truncates toward zero across the sign change.
            down[static_cast<size_t>(y) * w + x] = ((x - y + 64) / 3) % 2 != 0 ? 220 : 30;
            up[static_cast<size_t>(y) * w + x] = ((x + y) / 3) % 2 != 0 ? 220 : 30;
        }
    }
    for (const auto& c : {std::pair<Bytes, int>{down, 30}, {up, 90}}) {
        const Image image(w, h, c.first);
        Image dir(3, 3);
        Image coh(3, 3);
        IDComputeBlockedOrientImage(w, h, image, 3, 3, dir, coh, 0);
        // Lines of constant x - y read as direction 30 (45 degrees), and lines of constant x + y
        // as direction 90 (135 degrees).
        EXPECT_EQ(c.second, dir.at(1, 1));
        EXPECT_GE(coh.at(1, 1), 250);
    }
}

TEST(IdOrientation, GridSmallerThanOneBlockOrEmpty) {
    const Image image(10, 10, noise(10, 10, 3));
    Image dir(1, 1, Bytes{200});
    Image coh(1, 1, Bytes{200});
    // With a zero-sized grid no output byte is written.
    IDComputeBlockedOrientImage(10, 10, image, 0, 0, dir, coh, 50);
    EXPECT_EQ(200, dir.at(0, 0)) << "no block: nothing written";
    // A block that reaches past the image reads only pixels inside it.
    IDComputeBlockedOrientImage(10, 10, image, 1, 1, dir, coh, 0);
    // Any written direction must lie on the 0 to 119 ring.
    EXPECT_LT(dir.at(0, 0), 120);
    Image one(1, 1, Bytes{9});
    Image oneDir(1, 1);
    Block<int32_t> oneCoh(1, 1);
    // A single pixel has no gradient, so it takes the flat-image result of direction 30 with
    // coherence 0.
    IDComputeOrientImage(1, 1, one, oneDir, oneCoh, 3, 0);
    EXPECT_EQ(30, oneDir.at(0, 0));
    EXPECT_EQ(0, oneCoh.at(0, 0));
}

TEST(IdLineFilters, EveryDirectionKeepsTheDesignRule) {
    for (int o = 0; o < 120; ++o) {
        const IDLineFilter& f = idFilter[o];
        // Each filter stores between 5 and 15 taps on one side of its centre.
        ASSERT_GE(f.n, 5) << o;
        ASSERT_LE(f.n, 15) << o;
        int64_t total = f.centre;
        int reach = 0;
        for (int t = 0; t < f.n; ++t) {
            EXPECT_GT(f.w[t], 0) << o;
            // Each stored tap is counted twice, because the filter is mirrored about its centre.
            total += 2 * static_cast<int64_t>(f.w[t]);
            reach = std::max({reach, std::abs(f.dy[t]), std::abs(f.dx[t])});
            // Taps are stored once: above the centre row or left of it.
            EXPECT_TRUE(f.dy[t] < 0 || (f.dy[t] == 0 && f.dx[t] < 0)) << o;
        }
        // Every direction's weights sum to the same total. For direction 0 that is 10201 + 2 × 5 ×
        // 10201 = 11 × 10201 = 112211.
        EXPECT_EQ(112211, total) << o;
        EXPECT_LE(reach, 6) << "within the smoothing ring, direction " << o;
        // The filter lies along its direction: the weighted spread of its
        // taps across the line is small next to the spread along it.
        const double t = 1.5 * o * std::acos(-1.0) / 180.0;
        double along = 0;
        double across = 0;
        for (int k = 0; k < f.n; ++k) {
            // a is a tap's offset along the filter's direction, and c its offset across that
            // direction.
            const double a = std::cos(t) * f.dx[k] + std::sin(t) * f.dy[k];
            const double c = -std::sin(t) * f.dx[k] + std::cos(t) * f.dy[k];
            along += f.w[k] * a * a;
            across += f.w[k] * c * c;
        }
        EXPECT_GT(along, 20 * across) << o;
    }
    // The three filters the system has always had.
    EXPECT_EQ(10201, idFilter[0].centre);
    EXPECT_EQ(5, idFilter[0].n);
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(0, idFilter[0].dy[t]);
        // Direction 0 is horizontal, with taps dx = -5 to -1 on the centre row. Direction 60 is
        // vertical, with taps dy = -5 to -1 in the centre column.
        EXPECT_EQ(t - 5, idFilter[0].dx[t]);
        EXPECT_EQ(10201, idFilter[0].w[t]);
        EXPECT_EQ(t - 5, idFilter[60].dy[t]);
        EXPECT_EQ(0, idFilter[60].dx[t]);
        EXPECT_EQ(10201, idFilter[60].w[t]);
    }
    // Each row is {dy, dx, weight}. Its sum checks out: 9343 + 2 × (3106 + 9242 + 2 × 9343 + 8 ×
    // 2550) = 112211.
    const int diagonal[12][3] = {{-4, -4, 3106}, {-4, -3, 2550}, {-3, -4, 2550}, {-3, -3, 9242},
                                 {-3, -2, 2550}, {-2, -3, 2550}, {-2, -2, 9343}, {-2, -1, 2550},
                                 {-1, -2, 2550}, {-1, -1, 9343}, {-1, 0, 2550},  {0, -1, 2550}};
    EXPECT_EQ(9343, idFilter[30].centre);
    ASSERT_EQ(12, idFilter[30].n);
    for (int t = 0; t < 12; ++t) {
        EXPECT_EQ(diagonal[t][0], idFilter[30].dy[t]);
        EXPECT_EQ(diagonal[t][1], idFilter[30].dx[t]);
        EXPECT_EQ(diagonal[t][2], idFilter[30].w[t]);
    }
}

TEST(IdOrientSmooth, NoDirectionIsAThreeByThreeMean) {
    const int w = 9;
    const int h = 7;
    const Bytes pixels = noise(w, h, 8);
    Image image(w, h, pixels);
    // A direction of 127 everywhere means no pixel has a direction.
    Image dir(w, h, Bytes(static_cast<size_t>(w) * h, 127));
    IDOrientSmoothImage(w, h, image, dir);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            int n = 0;
            // The 3 × 3 window is clipped at the border, and the sum is divided by the number of
            // pixels actually inside it. A corner pixel, for example, averages 4 pixels.
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy) {
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                    sum += pixels[static_cast<size_t>(yy) * w + xx];
                    ++n;
                }
            }
            EXPECT_EQ(sum / n, image.at(y, x)) << x << "," << y;
        }
    }
}

TEST(IdOrientSmooth, SmoothingAlongTheRidgeKeepsItAndFlatStaysFlat) {
    // Along a vertical ridge (direction 60) the 11-pixel line sees one
    // column, so vertical stripes survive unchanged; across them
    // (direction 0) they blur.
    const int w = 20;
    const int h = 20;
    Bytes pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Vertical stripes two pixels wide at 40 and 200, with a period of 4.
            pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x % 4 < 2 ? 40 : 200);
        }
    }
    Image along(w, h, pixels);
    IDOrientSmoothImage(w, h, along, Image(w, h, Bytes(pixels.size(), 60)));
    EXPECT_EQ(pixels, along.pixels());
    Image across(w, h, pixels);
    // Direction 0 with the 0x80 bit set still smooths across the stripes.
    IDOrientSmoothImage(w, h, across, Image(w, h, Bytes(pixels.size(), 0x80 | 0)));
    EXPECT_NE(pixels, across.pixels()) << "the bad-pixel mark is masked off";
    for (int o = 0; o < 120; o += 7) {
        Image flat(w, h, Bytes(pixels.size(), 93));
        // The weights sum to a fixed total, so a constant image stays constant in every sampled
        // direction (every 7th).
        IDOrientSmoothImage(w, h, flat, Image(w, h, Bytes(pixels.size(), static_cast<uint8_t>(o))));
        EXPECT_EQ(Bytes(pixels.size(), 93), flat.pixels()) << "direction " << o;
    }
}

TEST(IdCountDir, CircularWindows) {
    std::vector<int32_t> hist(120, 0);
    // The only mass lies in bins 118, 119 and 0, a window that wraps around the end of the ring.
    hist[118] = 5;
    hist[119] = 5;
    hist[0] = 5;
    const struct {
        int n;
        int sum;
        int end;  // -1: not written
    } cases[] = {{3, 15, 1}, {120, 15, 120}, {1, 5, 1}, {2, 10, 120}, {0, 0, -1}, {-5, 0, -1}, {-200, 0, -1}};
    for (const auto& c : cases) {
        int end = -1;
        EXPECT_EQ(c.sum, IDcount_dir(hist.data(), c.n, &end)) << c.n;
        EXPECT_EQ(c.end, end) << c.n;
        // The lower-case variant returns the same sum but reports no end.
        EXPECT_EQ(c.sum, idcount_dir(hist.data(), c.n)) << c.n;
    }
    // The first of equal maxima is reported.
    std::vector<int32_t> twin(120, 0);
    twin[10] = 7;
    twin[50] = 7;
    int end = -1;
    EXPECT_EQ(7, IDcount_dir(twin.data(), 1, &end));
    // The peak at 10 comes before the one at 50, so end = 11.
    EXPECT_EQ(11, end);
    // An all-zero histogram has no positive window.
    std::vector<int32_t> zero(120, 0);
    end = -1;
    EXPECT_EQ(0, IDcount_dir(zero.data(), 4, &end));
    EXPECT_EQ(-1, end);
}

}  // namespace

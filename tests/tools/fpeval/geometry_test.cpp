// Capture geometry: where a window's pixels come from, how scaling averages,
// how windows are kept on the image, and the repeatable random draws.
#include "geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace fpeval {
namespace {

// A ramp image: value a*x + b*y + c at pixel (x, y).
Image ramp(int width, int height, int a, int b, int c) {
    Image img;
    img.width = width;
    img.height = height;
    img.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            img.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(a * x + b * y + c);
        }
    }
    return img;
}

Window window(double cx, double cy, double angle, double w, double h, int ow, int oh) {
    Window win;
    win.cx = cx;
    win.cy = cy;
    win.angle = angle;
    win.width = w;
    win.height = h;
    win.outWidth = ow;
    win.outHeight = oh;
    return win;
}

TEST(CaptureGeometry, SensorsOfTheDriver) {
    const Sensor* t19 = sensor(19);
    ASSERT_NE(t19, nullptr);
    EXPECT_EQ(t19->width, 57);
    EXPECT_EQ(t19->height, 46);
    EXPECT_EQ(t19->workWidth, 107);  // (1920 x 57 + 512) >> 10
    EXPECT_EQ(t19->workHeight, 86);
    EXPECT_EQ(t19->touches, 16);
    const Sensor* t29 = sensor(29);
    ASSERT_NE(t29, nullptr);
    EXPECT_EQ(t29->workWidth, 218);  // (1860 x 120 + 512) >> 10
    EXPECT_EQ(t29->workHeight, 45);
    EXPECT_EQ(t29->touches, 20);
    EXPECT_EQ(sensor(23), nullptr);
}

TEST(CaptureGeometry, WindowSizeFollowsDpiAndScale) {
    double w = 0;
    double h = 0;
    windowSize(*sensor(19), 500, 1.0, &w, &h);
    EXPECT_DOUBLE_EQ(w, 107);
    EXPECT_DOUBLE_EQ(h, 86);
    windowSize(*sensor(19), 569, 1.0, &w, &h);  // DB2: 569 dpi
    EXPECT_NEAR(w, 121.766, 1e-9);
    EXPECT_NEAR(h, 97.868, 1e-9);
    windowSize(*sensor(29), 500, 0.8, &w, &h);
    EXPECT_NEAR(w, 174.4, 1e-9);
    EXPECT_NEAR(h, 36.0, 1e-9);
}

TEST(CaptureGeometry, PixelPositionsOfPlainAndTurnedWindows) {
    struct Case {
        double angle;
        double u, v;
        double x, y;
    };
    // A 20 x 10 window at (50, 40), captured at 20 x 10: pixel u spans
    // [40 + u, 41 + u) in x. Turned by 90 degrees the window's x axis points
    // along +y and its y axis along -x.
    const Case cases[] = {
        {0, 0, 0, 40.5, 35.5},   {0, 19, 9, 59.5, 44.5},  {0, 9.5, 4.5, 50, 40},
        {90, 19, 4.5, 50, 49.5}, {90, 9.5, 9, 45.5, 40},  {180, 0, 0, 59.5, 44.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " pixel " << c.u << "," << c.v);
        double x = 0;
        double y = 0;
        windowToImage(window(50, 40, c.angle, 20, 10, 20, 10), c.u, c.v, &x, &y);
        EXPECT_NEAR(x, c.x, 1e-9);
        EXPECT_NEAR(y, c.y, 1e-9);
    }
}

TEST(CaptureGeometry, ScalingDownAveragesTheFootprint) {
    // Ramp x + y; a 20 x 10 window at (50, 40) captured at 10 x 5: pixel
    // (u, v) is the mean over its 2 x 2 footprint, centred at
    // (41 + 2u, 36 + 2v), so it reads 77 + 2u + 2v.
    const Image img = ramp(100, 80, 1, 1, 0);
    const Image out = cutWindow(img, window(50, 40, 0, 20, 10, 10, 5));
    ASSERT_EQ(out.width, 10);
    ASSERT_EQ(out.height, 5);
    for (int v = 0; v < 5; ++v) {
        for (int u = 0; u < 10; ++u) {
            EXPECT_EQ(out.at(u, v), 77 + 2 * u + 2 * v) << u << "," << v;
        }
    }
}

TEST(CaptureGeometry, TurnedCaptureOfARamp) {
    // Ramp 2x; turned by 90 degrees the capture's rows run along -x:
    // row v's centre lies at x = 50 - (2v - 4), every column alike.
    const Image img = ramp(100, 80, 2, 0, 0);
    const Image out = cutWindow(img, window(50, 40, 90, 20, 10, 10, 5));
    for (int v = 0; v < 5; ++v) {
        for (int u = 0; u < 10; ++u) {
            EXPECT_EQ(out.at(u, v), 2 * (54 - 2 * v)) << u << "," << v;
        }
    }
}

TEST(CaptureGeometry, OutsideTheImageReadsWhite) {
    Image img = ramp(40, 30, 0, 0, 20);  // all 20
    // A window centred on the left edge: its left half lies outside.
    const Image out = cutWindow(img, window(-0.5, 15, 0, 20, 10, 20, 10));
    EXPECT_EQ(out.at(0, 5), 255);
    EXPECT_EQ(out.at(9, 5), 255);   // centre x = -0.5 - 9.5 + 9 = -1: outside
    EXPECT_EQ(out.at(19, 5), 20);
    EXPECT_DOUBLE_EQ(sampleBilinear(img, -0.5, 10), (255 + 20) / 2.0);
}

TEST(CaptureGeometry, WindowsAreKeptOnTheImage) {
    const Image img = ramp(100, 80, 0, 0, 0);
    struct Case {
        double cx, cy, angle, w, h;
        double ex, ey;
    };
    const Case cases[] = {
        // Inside already: unchanged.
        {50, 40, 0, 20, 10, 50, 40},
        // Past the top-left corner: moved until its edges meet the image's
        // (-0.5 + half size).
        {0, 0, 0, 20, 10, 9.5, 4.5},
        // Past the bottom-right corner.
        {99, 79, 0, 20, 10, 89.5, 74.5},
        // Turned by 90 degrees the box is 10 wide and 20 high.
        {0, 0, 90, 20, 10, 4.5, 9.5},
        // Wider than the image: centred along x, kept inside along y.
        {10, 0, 0, 150, 10, 49.5, 4.5},
    };
    for (const Case& c : cases) {
        Window w = window(c.cx, c.cy, c.angle, c.w, c.h, 10, 10);
        keepInside(img, &w);
        EXPECT_NEAR(w.cx, c.ex, 1e-9) << c.cx << "," << c.cy << " turned " << c.angle;
        EXPECT_NEAR(w.cy, c.ey, 1e-9) << c.cx << "," << c.cy << " turned " << c.angle;
    }
}

TEST(CaptureGeometry, TouchesStayWithinTheirShiftAndTurn) {
    const Image img = ramp(400, 400, 0, 0, 0);
    const Sensor& s = *sensor(19);
    Random r(7);
    for (int i = 0; i < 200; ++i) {
        const Placement p = randomPlacement(r);
        ASSERT_GE(p.dx, -1);
        ASSERT_LT(p.dx, 1);
        ASSERT_GE(p.turn, -1);
        ASSERT_LT(p.turn, 1);
        const Window w = touchWindow(img, {200, 200}, s, 107, 86, p);
        EXPECT_LE(std::fabs(w.cx - 200), 107 * kShiftFraction);
        EXPECT_LE(std::fabs(w.cy - 200), 107 * kShiftFraction);
        EXPECT_LE(std::fabs(w.angle), kMaxTurnDegrees);
        EXPECT_EQ(w.outWidth, 57);
        EXPECT_EQ(w.outHeight, 46);
    }
}

TEST(CaptureGeometry, RandomDrawsRepeatForTheSameKey) {
    Random a = Random::forKey(1, 2, 101, 1, 5);
    Random b = Random::forKey(1, 2, 101, 1, 5);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(a.next(), b.next());
    }
    // Any change of the seed or of an identifier gives another sequence.
    std::set<uint64_t> firsts;
    firsts.insert(Random::forKey(1, 2, 101, 1, 5).next());
    firsts.insert(Random::forKey(2, 2, 101, 1, 5).next());
    firsts.insert(Random::forKey(1, 3, 101, 1, 5).next());
    firsts.insert(Random::forKey(1, 2, 102, 1, 5).next());
    firsts.insert(Random::forKey(1, 2, 101, 2, 5).next());
    firsts.insert(Random::forKey(1, 2, 101, 1, 6).next());
    EXPECT_EQ(firsts.size(), 6u);
    // The first SplitMix64 output of seed 0 (published test value).
    EXPECT_EQ(Random(0).next(), 0xe220a8397b1dcdafULL);
    Random u(3);
    for (int i = 0; i < 1000; ++i) {
        const double x = u.uniform(-2, 5);
        ASSERT_GE(x, -2);
        ASSERT_LT(x, 5);
    }
}

}  // namespace
}  // namespace fpeval

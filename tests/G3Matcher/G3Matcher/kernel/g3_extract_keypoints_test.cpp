// Keypoints, orientation and descriptors: the integer atan2 and the angle
// tables against the C library, orientation on gradients and gratings of
// known direction, keypoint selection on symmetric blobs, descriptor cells
// at the image edge, and the behaviour of whole detections under rotation.
// Exact outputs on a larger fixture: extract_golden_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "extract_fixtures.h"
#include "g3_match_descriptor.h"
#include "g3_trig.h"

namespace {

using namespace extractfix;

int circularDiff(int a, int b) {
    const int d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

TEST(ExtractKeypoints, Atan2GivesWholeDegrees) {
    struct Case {
        int y;
        int x;
        int degrees;
    };
    for (const Case& c : std::vector<Case>{{0, 5, 0}, {5, 0, 90}, {0, -5, 180}, {-5, 0, 270},
                                          {5, 5, 45}, {0, 0, 270}, {5, -5, 135}, {-5, -5, 225},
                                          {-5, 5, 315}, {-1, 100000, 0}, {INT32_MIN, INT32_MIN, 225}}) {
        EXPECT_EQ(c.degrees, g3_atan2(c.y, c.x)) << c.y << "," << c.x;
    }
    for (int y = -300; y <= 300; y += 7) {
        for (int x = -300; x <= 300; x += 11) {
            const int got = g3_atan2(y, x);
            ASSERT_GE(got, 0);
            ASSERT_LT(got, 360);
            double want = std::atan2(y, x) * 180.0 / M_PI;
            if (want < 0) {
                want += 360.0;
            }
            EXPECT_LE(circularDiff(got, static_cast<int>(std::lround(want)) % 360), 1) << y << "," << x;
        }
    }
}

TEST(ExtractKeypoints, AngleTablesMatchTheCLibrary) {
    for (int d = 0; d < 360; ++d) {
        EXPECT_EQ(std::lround(65536.0 * std::cos(d * M_PI / 180.0)), COS_2E16[d]) << d;
        EXPECT_EQ(std::lround(65536.0 * std::sin(d * M_PI / 180.0)), SIN_2E16[d]) << d;
    }
    EXPECT_EQ(0, COS_2E16[90]);
    EXPECT_EQ(0, COS_2E16[270]);
    EXPECT_EQ(-65536, SIN_2E16[270]);
    for (int k = 0; k <= 128; ++k) {
        EXPECT_EQ(std::lround(8.0 * std::atan(k / 128.0) * 180.0 / M_PI), ATAN_X8[k]) << k;
    }
    for (int i = 0; i < 11; ++i) {
        for (int j = 0; j < 11; ++j) {
            EXPECT_EQ(GAUSS25_1D_2e14[i][j], GAUSS25_1D_2e14[j][i]);
            EXPECT_EQ(GAUSS25_1D_2e14[i][j], GAUSS25_1D_2e14[10 - i][j]);
            const int r2 = (i - 5) * (i - 5) + (j - 5) * (j - 5);
            EXPECT_EQ(r2 > 36, GAUSS25_1D_2e14[i][j] == 0) << i << "," << j;
        }
    }
}

// A work record whose derivatives are the Scharr gradients of the intensity.
struct GradientWork {
    Matrix intensity;
    Work work;
    explicit GradientWork(Matrix m) : intensity(std::move(m)), work(intensity.get()) {
        work->dx = matrix_alloc(intensity->width, intensity->height);
        work->dy = matrix_alloc(intensity->width, intensity->height);
        matrix_scharr(intensity.get(), work->dx, work->dy);
    }
};

// One period of a grating of direction theta whose slope is positive at
// (cx, cy): the gradient there points along theta.
Matrix grating(int w, int h, int theta, double period, int cx, int cy) {
    Matrix m(matrix_alloc(w, h));
    const double c = std::cos(theta * M_PI / 180.0);
    const double s = std::sin(theta * M_PI / 180.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double phase = 2 * M_PI * ((x - cx) * c + (y - cy) * s) / period;
            m->data[y][x] = static_cast<int32_t>(std::lround(4096 + 3000 * std::sin(phase)));
        }
    }
    return m;
}

int angleAt(GradientWork& g, int x, int y, int threshold, int32_t* histogram = nullptr) {
    std::vector<int32_t> buffer(2 * (45 + 8), 0);
    int16_t angle = 0;
    compute_feature_angle(x, y, &angle, g.work.get(), 2, histogram, &threshold, buffer.data(), 45, 8, 3);
    return angle;
}

TEST(ExtractKeypoints, OrientationFollowsTheGratingAndTurnsWithIt) {
    for (int theta = 0; theta < 360; theta += 15) {
        GradientWork g(grating(41, 41, theta, 48.0, 20, 20));
        const int angle = angleAt(g, 20, 20, 0);
        EXPECT_LE(circularDiff(angle, theta), 3) << "theta " << theta << " angle " << angle;
        // A quarter turn of the image turns the angle by a quarter turn.
        GradientWork turned(grating(41, 41, (theta + 90) % 360, 48.0, 20, 20));
        EXPECT_LE(circularDiff(angleAt(turned, 20, 20, 0), angle + 90), 2) << "theta " << theta;
    }
}

TEST(ExtractKeypoints, WeakOrFlatGradientsGiveNoAngleUnderAThreshold) {
    Matrix flat(matrix_alloc(41, 41));
    matrix_fill_value(flat.get(), 5000);
    GradientWork f(std::move(flat));
    EXPECT_EQ(-1, angleAt(f, 20, 20, 0));    // no direction at all
    EXPECT_EQ(-1, angleAt(f, 20, 20, 400));

    // A gentle ramp: an angle without threshold, none with the threshold of
    // sensor type 29 (strength 400 squared).
    Matrix ramp(matrix_alloc(41, 41));
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 41; ++x) {
            ramp->data[y][x] = 1000 + 4 * y;
        }
    }
    GradientWork r(std::move(ramp));
    std::vector<int32_t> histogram(3 * 45, 0);
    EXPECT_EQ(90, angleAt(r, 20, 20, 0, histogram.data()));
    EXPECT_EQ(-1, angleAt(r, 20, 20, 400));
    const auto strongest = std::max_element(histogram.begin(), histogram.end());
    EXPECT_GT(*strongest, 0);
    EXPECT_LT(*strongest, 400 * 400);
}

TEST(ExtractKeypoints, OrientationWithUnderTwoWindowsReportsNoWindow) {
    GradientWork g(grating(21, 21, 30, 40.0, 10, 10));
    std::vector<int32_t> buffer(4, 0);
    int16_t angle = 0;
    const int32_t threshold = 0;
    EXPECT_EQ(-1, compute_feature_angle(10, 10, &angle, g.work.get(), 1, nullptr, &threshold,
                                        buffer.data(), 1, 1, 9));
}

// Two dark blobs mirrored about the vertical centre line of a 61 x 41
// image, on a gentle vertical ramp that gives them a direction.
Matrix twoBlobs(int leftDepth, int rightDepth) {
    Matrix m(matrix_alloc(61, 41));
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 61; ++x) {
            const double l = std::exp(-((x - 20) * (x - 20) + (y - 20) * (y - 20)) / 18.0);
            const double r = std::exp(-((x - 40) * (x - 40) + (y - 20) * (y - 20)) / 18.0);
            m->data[y][x] = static_cast<int32_t>(std::lround(6000 - leftDepth * l - rightDepth * r)) + 30 * y;
        }
    }
    return m;
}

std::vector<int> columnsOf(const g3_features* set) {
    std::vector<int> xs;
    for (int i = 0; i < set->count; ++i) {
        xs.push_back(set->records[i].x);
    }
    return xs;
}

TEST(ExtractKeypoints, CloseMaximaKeepTheFirstFoundOrTheStronger) {
    struct Case {
        const char* what;
        int leftDepth;
        int rightDepth;
        int minDistance2;
        int maxKeypoints;
        std::vector<int> columns;
    };
    const std::vector<Case> cases = {
        {"apart", 4000, 4000, 7, 512, {20, 40}},
        {"equal and close: first in scan order", 4000, 4000, 1000, 512, {20}},
        {"close, the later stronger replaces", 4000, 4400, 1000, 512, {40}},
        {"close, the later weaker is dropped", 4400, 4000, 1000, 512, {20}},
        {"list full after the first", 4000, 4000, 7, 1, {20}},
    };
    for (const Case& c : cases) {
        Matrix blobs = twoBlobs(c.leftDepth, c.rightDepth);
        Work work(blobs.get());
        Option option = detectionOption();
        option->keypoint_threshold = 100;
        option->keypoint_min_dist2 = c.minDistance2;
        option->max_keypoints = c.maxKeypoints;
        Features set(feature_detection(work.get(), option.get()));
        ASSERT_NE(set, nullptr) << c.what;
        EXPECT_EQ(c.columns, columnsOf(set.get())) << c.what;
        for (int i = 0; i < set->count; ++i) {
            EXPECT_EQ(20, set->records[i].y);
            EXPECT_EQ(0, set->records[i].kind);
            EXPECT_GT(set->records[i].quality, 100);
            EXPECT_LE(set->records[i].quality, 8191);
        }
    }
}

TEST(ExtractKeypoints, CoverageMapRulesOutPixels) {
    Matrix blobs = twoBlobs(4000, 4000);
    Work work(blobs.get(), 30);  // left half outside the finger
    Option option = detectionOption();
    option->keypoint_threshold = 100;
    Features set(feature_detection(work.get(), option.get()));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(std::vector<int>{40}, columnsOf(set.get()));
    // Detection leaves the mask it used: bright ridges (negative Dxx) too.
    EXPECT_EQ(255, work->coverage[20][10]);
    EXPECT_EQ(0, work->coverage[20][40]);
    EXPECT_EQ(nullptr, work->response);
    EXPECT_EQ(nullptr, work->position_x);
    EXPECT_NE(nullptr, work->dx);
}

TEST(ExtractKeypoints, SettingsThatCannotBeServedAreRefused) {
    Matrix blobs = twoBlobs(4000, 4000);
    struct Case {
        const char* what;
        void (*set)(g3_option*);
    };
    const std::vector<Case> cases = {
        {"keypoint border 0", [](g3_option* o) { o->keypoint_border = 0; }},
        {"orientation bin width 0", [](g3_option* o) { o->orientation_histogram = 640; }},
        {"unknown gradient operator", [](g3_option* o) { o->gradient_operator = 3; }},
        {"derivative scale 0", [](g3_option* o) {
             o->gradient_operator = 0;
             o->blur_strength = 6;
         }},
    };
    for (const Case& c : cases) {
        Work work(blobs.get());
        Option option = detectionOption();
        c.set(option.get());
        EXPECT_EQ(nullptr, feature_detection(work.get(), option.get())) << c.what;
    }
    Work work(blobs.get());
    Option option = detectionOption();
    EXPECT_EQ(nullptr, feature_detection(nullptr, option.get()));
    EXPECT_EQ(nullptr, feature_detection(work.get(), nullptr));
    G3FreeImage(work->coverage);
    work->coverage = nullptr;
    EXPECT_EQ(nullptr, feature_detection(work.get(), option.get()));
}

TEST(ExtractKeypoints, AFlatImageHasNoKeypoints) {
    Matrix white(matrix_alloc(107, 86));
    matrix_fill_value(white.get(), 8192);
    Work work(white.get());
    Option option = detectionOption();
    Features set(feature_detection(work.get(), option.get()));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(0, set->count);
}

TEST(ExtractKeypoints, DescriptorsAreDeterministicAndExactlyTheirLength) {
    for (int channels : {1, 2, 3}) {
        Option option = detectionOption();
        option->keypoint_threshold = 250;
        option->descriptor_type = channels;
        Matrix blurred = blurredSpots();
        Work first(blurred.get()), second(blurred.get());
        Features a(feature_detection(first.get(), option.get()));
        Features b(feature_detection(second.get(), option.get()));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_GT(a->count, 10);
        ASSERT_EQ(a->count, b->count);
        EXPECT_EQ(0, std::memcmp(a->records, b->records, sizeof(g3_feature) * a->count));
        const int bits = G3_DESCRIPTOR_BITS_PER_CHANNEL * channels;
        EXPECT_EQ(channels == 3 ? 61 : (channels == 2 ? 41 : 21), g3_descriptor_bytes(channels));
        int ones = 0;
        for (int i = 0; i < a->count; ++i) {
            const uint8_t* d = a->records[i].descriptor;
            for (int bit = 0; bit < 8 * G3_DESCRIPTOR_AREA; ++bit) {
                const bool set = (d[bit / 8] >> (bit % 8)) & 1;
                if (bit >= bits) {
                    ASSERT_FALSE(set) << "bit " << bit << " beyond " << bits;
                }
                ones += set;
            }
        }
        // Comparisons of unrelated cells split roughly evenly.
        EXPECT_GT(ones, a->count * bits / 5);
        EXPECT_LT(ones, a->count * bits * 4 / 5);
    }
}

// Descriptor context over a constant image of the given size.
struct FlatContext {
    Matrix intensity;
    Matrix dx;
    Matrix dy;
    g3_descriptor_context context;
    FlatContext(int w, int h)
        : intensity(matrix_alloc(w, h)), dx(matrix_alloc(w, h)), dy(matrix_alloc(w, h)) {
        matrix_fill_value(intensity.get(), 4000);
        context = {{intensity.get(), dx.get(), dy.get()}, w, h, nullptr, nullptr};
    }
};

TEST(ExtractKeypoints, ADescriptorCellNeedsTwelveSamplesInside) {
    // At angle 0 the 4 x 4 grid's cells cover offsets -10..-5, -5..-1, 0..4
    // and 5..9 on each axis (6, 5, 5, 5 samples). Near the top-left corner
    // at (7, 8) the corner cell keeps 3 x 4 = 12 samples and stays; at
    // (7, 7) it keeps 9. At x = 6 the cells of 5 rows keep 2 x 5 = 10.
    FlatContext flat(40, 60);
    Option option = detectionOption();
    for (int sampling : {0, 1}) {
        option->reserved_c = sampling;
        struct Case {
            int x;
            int y;
            int angle;
        };
        for (const Case& c : std::vector<Case>{{7, 8, 0}, {7, 7, -1}, {7, 40, 0}, {6, 40, -1},
                                              {20, 30, 0}, {32, 30, 0}, {33, 30, -1}}) {
            g3_feature f{};
            get_feature_data(&f, &flat.context, c.x << 16, c.y << 16, option.get());
            EXPECT_EQ(c.angle, f.angle) << c.x << "," << c.y << " sampling " << sampling;
        }
    }
    // A revoked feature is left alone; a descriptor type beyond 3 revokes.
    g3_feature revoked{};
    revoked.angle = -1;
    revoked.descriptor[0] = 0xAB;
    get_feature_data(&revoked, &flat.context, 20 << 16, 30 << 16, option.get());
    EXPECT_EQ(0xAB, revoked.descriptor[0]);
    option->descriptor_type = 4;
    g3_feature f{};
    get_feature_data(&f, &flat.context, 20 << 16, 30 << 16, option.get());
    EXPECT_EQ(-1, f.angle);
}

// Rotates a w x h byte image a quarter turn: (x, y) goes to (h - 1 - y, x).
Bytes quarterTurn(const Bytes& image, int w, int h) {
    Bytes out(image.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            out[static_cast<size_t>(x) * h + (h - 1 - y)] = image[static_cast<size_t>(y) * w + x];
        }
    }
    return out;
}

// Bits of one channel of a three-channel descriptor that differ between two
// descriptors: each grid holds its pairs for channel 0, then 1, then 2.
int channelDistance(const uint8_t* a, const uint8_t* b, int channel) {
    int distance = 0;
    int first = 0;
    for (int pairs : {6, 36, 120}) {
        for (int i = first + channel * pairs; i < first + (channel + 1) * pairs; ++i) {
            distance += ((a[i / 8] ^ b[i / 8]) >> (i % 8)) & 1;
        }
        first += 3 * pairs;
    }
    return distance;
}

TEST(ExtractKeypoints, ATurnedImageTurnsTheAnglesAndKeepsTheDescriptor) {
    const int w = 107, h = 86;
    const Bytes image = spots(w, h, 23);
    Option option = detectionOption();
    option->keypoint_threshold = 250;
    auto detectBytes = [&](const Bytes& bytes, int bw, int bh) {
        Matrix m = intensityOf(bytes, bw, bh);
        gaussian_1D_convolution(m.get(), nullptr, 13);  // a mirror-symmetric kernel
        Work work(m.get());
        return Features(feature_detection(work.get(), option.get()));
    };
    Features upright = detectBytes(image, w, h);
    Features turned = detectBytes(quarterTurn(image, w, h), h, w);
    ASSERT_NE(upright, nullptr);
    ASSERT_NE(turned, nullptr);
    ASSERT_GT(upright->count, 15);
    int matched = 0;
    int turnedAngle = 0;
    int sameIntensity = 0;
    int sameGradient = 0;
    for (int i = 0; i < upright->count; ++i) {
        const g3_feature& a = upright->records[i];
        for (int j = 0; j < turned->count; ++j) {
            const g3_feature& b = turned->records[j];
            if (std::abs(b.x - (h - 1 - a.y)) > 1 || std::abs(b.y - a.x) > 1) {
                continue;
            }
            ++matched;
            if (circularDiff(b.angle, a.angle + 90) > 5) {
                break;  // an orientation that flipped: its patch is another one
            }
            ++turnedAngle;
            sameIntensity += channelDistance(a.descriptor, b.descriptor, 0) < 162 / 8;
            // The gradient channels are read in the patch's own axes, which
            // turned with the keypoint: a quarter turn leaves their bits.
            sameGradient += channelDistance(a.descriptor, b.descriptor, 1) +
                                channelDistance(a.descriptor, b.descriptor, 2) <
                            324 / 8;
            break;
        }
    }
    // Keypoints of the turned image lie where the upright ones went; most
    // keep their orientation a quarter turn on and their descriptor bits.
    EXPECT_GE(matched * 10, upright->count * 8);
    EXPECT_GE(turnedAngle * 10, matched * 7);
    EXPECT_GE(sameIntensity * 10, turnedAngle * 8);
    EXPECT_GE(sameGradient * 10, turnedAngle * 8);
}

// A learned descriptor that writes the first 16 patch bytes and records the
// side and work area it was given.
int g_side = 0;
void* g_area = nullptr;
void copyPatch(const uint8_t* patch, int side, const int32_t*, uint8_t* descriptor, void* area) {
    g_side = side;
    g_area = area;
    std::memcpy(descriptor, patch, 16);
}

TEST(ExtractKeypoints, LearnedDescriptorSamplesTheTurnedPatch) {
    Bytes image(40 * 40);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 7);
    }
    Option option = detectionOption();
    option->descriptor_callback = copyPatch;
    int area = 0;
    g3_descriptor_context context{{nullptr, nullptr, nullptr}, 40, 40, image.data(), &area};
    g3_feature f{};
    get_feature_data_ML(&f, &context, 20 << 16, 21 << 16, option.get());
    ASSERT_EQ(0, f.angle);
    EXPECT_EQ(18, g_side);
    EXPECT_EQ(&area, g_area);
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(image[12 * 40 + 11 + j], f.descriptor[j]) << j;  // starts 9 pixels up and left
    }
    // Turned a quarter: the patch rows run down the image.
    g3_feature turned{};
    turned.angle = 90;
    get_feature_data_ML(&turned, &context, 20 << 16, 21 << 16, option.get());
    for (int j = 0; j < 16; ++j) {
        EXPECT_EQ(image[(12 + j) * 40 + 29], turned.descriptor[j]) << j;
    }
    // Too near the edge, or without a model, the feature is revoked.
    g3_feature edge{};
    get_feature_data_ML(&edge, &context, 8 << 16, 21 << 16, option.get());
    EXPECT_EQ(-1, edge.angle);
    option->descriptor_callback = nullptr;
    g3_feature none{};
    get_feature_data_ML(&none, &context, 20 << 16, 21 << 16, option.get());
    EXPECT_EQ(-1, none.angle);
}

TEST(ExtractKeypoints, DetectionUsesTheLearnedDescriptorWhenAsked) {
    Matrix blurred = blurredSpots();
    Work work(blurred.get());
    work->image = G3AllocByteImage(107, 86);
    reverse_to(blurred.get(), work->image[0]);
    Option option = detectionOption();
    option->keypoint_threshold = 250;
    option->learned_descriptor = 1;
    option->descriptor_callback = copyPatch;
    g_area = nullptr;
    Features set(feature_detection(work.get(), option.get()));
    ASSERT_NE(set, nullptr);
    ASSERT_GT(set->count, 0);
    EXPECT_NE(nullptr, g_area);  // a work area of its own
    const g3_feature& f = set->records[0];
    // The first patch byte is the image at the patch's top-left corner.
    const int angle = f.angle;
    EXPECT_GE(angle, 0);
    option->descriptor_callback = nullptr;
    Work again(blurred.get());
    again->image = G3AllocByteImage(107, 86);
    Features none(feature_detection(again.get(), option.get()));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(0, none->count);
}

}  // namespace

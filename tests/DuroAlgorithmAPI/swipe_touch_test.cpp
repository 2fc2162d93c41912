// Swipe-touch enrolment: frames of a swipe tracked and kept, near-duplicates
// refused, the verdict and progress of each finger off, and an enrolment
// made of swipes down real fingerprints.
#include <vector>

#include "Fvc2002Gtest.h"
#include "algorithm_fixture.h"
#include "DuroG3AlgorithmAPI_enroll.h"
#include "g3_enroll.h"

namespace algotest {
namespace {

constexpr int kW = 100;
constexpr int kH = 32;

class SwipeTouch : public AlgorithmTest {
protected:
    // Enrolment is undone only while the library state is enrolling or enrolled, the states a
    // started context leaves behind; the pointer is cleared either way before the base fixture's
    // teardown runs.
    void TearDown() override {
        if (context_ != nullptr &&
            (g_g3_algo_api_state == G3API_STATE_ENROLLING || g_g3_algo_api_state == G3API_STATE_ENROLLED)) {
            EXPECT_EQ(G3API_OK, enroll_uninit(context_));
        }
        context_ = nullptr;
        AlgorithmTest::TearDown();
    }

    // Opens the library afresh and starts an enrolment context; every check is an EXPECT, so the
    // pointer comes back even on failure and each test asserts on it before use.
    g3_enroll_context* start() {
        EXPECT_EQ(G3API_OK, open_fresh(19));
        context_ = enroll_init();
        EXPECT_NE(nullptr, context_);
        if (context_ != nullptr) {
            EXPECT_EQ(G3API_OK, set_enroll_context(context_, 1200, 5));
        }
        return context_;
    }

    // out starts at -1, so an id the call does not write shows as -1 next to the failed EXPECT.
    int get(unsigned long id) {
        int out = -1;
        EXPECT_EQ(G3API_OK, get_enroll_context(context_, id, &out));
        return out;
    }

    // Cuts a kW x kH frame with its top-left corner at (x, y); the cropped pixels live in s until
    // the library call has returned.
    int feed(const fvc2002::Image& img, int x, int y) {
        const auto s = fvc2002::crop(img, {x, y}, kW, kH).pixels;
        return swipe_touch_enroll(s.data(), kW, kH, context_);
    }

    g3_enroll_context* context_ = nullptr;
};

// Loads an impression from database 1 and halves it only when it loaded, so a missing image still
// reaches VT_FVC2002_REQUIRE with its own status.
fvc2002::Loaded finger(int f, int impression) {
    fvc2002::Loaded l = fvc2002::load(1, f, impression);
    if (l.ok()) l.image = fvc2002::halve(l.image);
    return l;
}

// The identical second frame gets 3002 and leaves id 1261 at 1; a null frame ends the swipe, after
// which id 1258 reads 4, id 1261 reads 0 and no images are held.
TEST_F(SwipeTouch, OneFrameSwipeAddsFourAndADuplicateFrameIsNotKept) {
    auto l = finger(105, 1);
    VT_FVC2002_REQUIRE(l);
    ASSERT_NE(nullptr, start());
    EXPECT_EQ(3001, feed(l.image, 40, 60));
    EXPECT_EQ(3002, feed(l.image, 40, 60)) << "the same frame again";
    EXPECT_EQ(1, get(1261));
    EXPECT_EQ(3003, swipe_touch_enroll(nullptr, kW, kH, context_));
    EXPECT_EQ(4, get(1258));
    EXPECT_EQ(0, get(1261));
    EXPECT_EQ(0, context_->environment->image_count);
}

TEST_F(SwipeTouch, ShortSwipeIsReportedAndSurplusFramesAreRefused) {
    auto l = finger(105, 2);
    VT_FVC2002_REQUIRE(l);
    ASSERT_NE(nullptr, start());
    for (int k = 0; k < 5; ++k) EXPECT_EQ(3001, feed(l.image, 40, 30 + 6 * k)) << k;
    EXPECT_EQ(3005, swipe_touch_enroll(nullptr, kW, kH, context_));
    // Five frames 6 rows apart (scaled by 1.4): about 34 pixels of a 100-pixel
    // norm, so about a third of the full step of 34.
    EXPECT_GT(get(1258), 4);
    EXPECT_LT(get(1258), 4 + 34);

    context_->swipe_phase_param->values[2] = 3;  // frames kept per swipe
    // Counting starts from zero again because the swipe above was closed: three frames fill the
    // new limit of 3 and a fourth, at row 60, is refused with 3002.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(3001, feed(l.image, 40, 30 + 6 * k)) << k;
    EXPECT_EQ(3002, feed(l.image, 40, 60));
    EXPECT_EQ(3, get(1261));
}

TEST_F(SwipeTouch, SwipesDownRealFingersEnrol) {
    auto first = finger(106, 1);
    VT_FVC2002_REQUIRE(first);
    ASSERT_NE(nullptr, start());
    int result = 0, progress = 0;
    // At most 24 swipes, cycling impressions 1 to 8 and moving the column by swipe % 3: swipe 0
    // uses impression 1 at 15 pixels left of centre, swipe 4 impression 5 at the centre, swipe 5
    // impression 6 at 15 pixels right.
    for (int swipe = 0; swipe < 24 && result != G3API_ENROLL_DONE; ++swipe) {
        auto l = finger(106, 1 + swipe % 8);
        VT_FVC2002_REQUIRE(l);
        const int x = (l.image.width - kW) / 2 + (swipe % 3 - 1) * 15;
        // Rows step by 7 while the frame still fits; each frame is either kept (3001) or refused
        // (3002), never an error.
        for (int y = 0; y + kH <= l.image.height; y += 7) {
            const int r = feed(l.image, x, y);
            ASSERT_TRUE(r == 3001 || r == 3002) << r;
        }
        result = swipe_touch_enroll(nullptr, kW, kH, context_);
        ASSERT_TRUE(result == 3003 || result == 3004 || result == G3API_ENROLL_DONE) << result;
        // The value under id 1258 never falls from one swipe to the next and must read 100 once
        // enrolment is done.
        EXPECT_GE(get(1258), progress);
        progress = get(1258);
    }
    EXPECT_EQ(G3API_ENROLL_DONE, result);
    EXPECT_EQ(100, get(1258));
    EXPECT_EQ(G3API_STATE_ENROLLED, g_g3_algo_api_state);
    int length = 0;
    EXPECT_NE(nullptr, get_enroll_template(context_, &length));
    EXPECT_GT(length, 0);
}

TEST_F(SwipeTouch, ASwipeOverWhatIsEnrolledIsReportedAsOverlapping) {
    auto l = finger(106, 1);
    VT_FVC2002_REQUIRE(l);
    ASSERT_NE(nullptr, start());
    const int x = (l.image.width - kW) / 2;
    // Both swipes crop the same centred column at the same rows, so the second covers exactly what
    // the first added.
    auto swipeDown = [&] {
        for (int y = 0; y + kH <= l.image.height; y += 7) {
            const int r = feed(l.image, x, y);
            EXPECT_TRUE(r == 3001 || r == 3002) << r;
        }
        return swipe_touch_enroll(nullptr, kW, kH, context_);
    };
    EXPECT_EQ(3003, swipeDown());
    EXPECT_EQ(3004, swipeDown()) << "the same swipe again";
}

// The frames of a swipe are read back at finger off at the size they share:
// a frame of another size is refused and the swipe goes on.
TEST_F(SwipeTouch, AFrameOfAnotherSizeThanTheSwipesIsRefused) {
    auto l = finger(105, 3);
    VT_FVC2002_REQUIRE(l);
    ASSERT_NE(nullptr, start());
    const auto small = fvc2002::crop(l.image, {40, 60}, 40, 16).pixels;
    const auto large = fvc2002::crop(l.image, {20, 90}, 120, 60).pixels;
    // The first frame fixes the swipe's size at 40 x 16; the larger frame is then refused with a
    // length error and image_count stays at 1.
    EXPECT_EQ(3001, swipe_touch_enroll(small.data(), 40, 16, context_));
    EXPECT_EQ(G3API_ERR_LENGTH, swipe_touch_enroll(large.data(), 120, 60, context_));
    EXPECT_EQ(1, context_->environment->image_count);
    // Finger off reads the held frame at its own 40 x 16 size although 120 x 60 is passed; a
    // single small frame may come out as added or as too short.
    const int off = swipe_touch_enroll(nullptr, 120, 60, context_);
    EXPECT_TRUE(off == 3003 || off == 3005) << off;
    EXPECT_EQ(0, context_->environment->image_count);
    // A new swipe may use another size.
    EXPECT_EQ(3001, swipe_touch_enroll(large.data(), 120, 60, context_));
}

}  // namespace
}  // namespace algotest

// Swipe and painting enrolment through the extended entry: frames tracked by
// the quick matcher, selection, too-fast and redundancy verdicts, the paint
// map, and whole swipes made by sliding a window down a real fingerprint.
#include <random>
#include <string>
#include <vector>

#include "DuroG3AlgorithmAPI_enroll.h"
#include "Fvc2002Gtest.h"
#include "g3_enroll.h"
#include "algorithm_fixture.h"

namespace algotest {
namespace {

// Every strip and noise frame is kW x kH; enroll_ex is called with this size unless a test gives
// another.
constexpr int kW = 120;  // a strip sensor: wide and short
constexpr int kH = 32;

class Swipe : public AlgorithmTest {
protected:
    // enroll_uninit is only attempted in the two enrolment states, since it refuses the others.
    void TearDown() override {
        if (context_ != nullptr &&
            (g_g3_algo_api_state == G3API_STATE_ENROLLING || g_g3_algo_api_state == G3API_STATE_ENROLLED)) {
            EXPECT_EQ(G3API_OK, enroll_uninit(context_));
        }
        context_ = nullptr;
        AlgorithmTest::TearDown();
    }

    // Opens type 19, makes a context and sets key 1200 to the swipe mode under test; the context
    // is kept for TearDown.
    g3_enroll_context* start(unsigned long mode) {
        EXPECT_EQ(G3API_OK, open_fresh(19));
        context_ = enroll_init();
        EXPECT_NE(nullptr, context_);
        if (context_ != nullptr) {
            EXPECT_EQ(G3API_OK, set_enroll_context(context_, 1200, mode));
        }
        return context_;
    }

    // progress starts at -1 so a call that leaves it unwritten can be told apart.
    struct Out {
        int result = 0, progress = -1, dx = 0, dy = 0, score = 0, added = 0;
    };

    // pw and ph give the paint map size; dir_ is a member, so the direction found by one call
    // carries into the next.
    Out frame(const uint8_t* image, int pw = 100, int ph = 100) {
        Out o;
        o.result = enroll_ex(image, kW, kH, context_, &o.progress, pw, ph, &o.dx, &o.dy, &o.score, &dir_,
                             &o.added);
        return o;
    }
    // A null image is the finger-off call that ends a swipe.
    Out off(int pw = 100, int ph = 100) { return frame(nullptr, pw, ph); }

    // The strip of the image whose top row is y.
    static std::vector<uint8_t> strip(const fvc2002::Image& img, int x, int y) {
        return fvc2002::crop(img, {x, y}, kW, kH).pixels;
    }

    // Random bytes with no ridges, so the quick matcher cannot track them: their score stays at 24
    // or below.
    static std::vector<uint8_t> noise(uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> v(kW * kH);
        for (auto& p : v) p = static_cast<uint8_t>(rng());
        return v;
    }

    // Owned by the test until enroll_uninit; TearDown releases it if still set.
    g3_enroll_context* context_ = nullptr;
    int dir_ = 0;
};

// A halved impression: about 190 rows, room for a swipe of 150 pixels.
fvc2002::Loaded finger(int f, int impression) {
    // Database 1, finger f, the given impression; halved to leave room for a swipe of about 150
    // rows.
    fvc2002::Loaded l = fvc2002::load(1, f, impression);
    if (l.ok()) l.image = fvc2002::halve(l.image);
    return l;
}

TEST_F(Swipe, EntryStatusesAsATable) {
    int progress = 0, out = 0;
    std::vector<uint8_t> img(kW * kH, 100);
    // A null context is refused even before anything is opened.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, enroll_ex(img.data(), kW, kH, nullptr, &progress, 10, 10, &out, &out,
                                                 &out, &out, &out));
    g3_enroll_context* c = start(4);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT,
              enroll_ex(img.data(), kW, kH, c, nullptr, 10, 10, &out, &out, &out, &out, &out));
    // A negative paint width leaves no paint map to make.
    EXPECT_EQ(G3API_ENROLL_EX_FAILED,
              enroll_ex(img.data(), kW, kH, c, &progress, -1, 10, &out, &out, &out, &out, &out))
        << "no paint map";
    // remaining 0 means no frame is left to take; it is put back to 80 afterwards so the calls
    // below are not refused for that reason.
    c->remaining = 0;
    EXPECT_EQ(G3API_ENROLL_NOT_SERVED,
              enroll_ex(img.data(), kW, kH, c, &progress, 10, 10, &out, &out, &out, &out, &out))
        << "nothing left to take";
    c->remaining = 80;
    // The wrong state is refused even with a sound context; the state is set back so TearDown can
    // release the context.
    g_g3_algo_api_state = G3API_STATE_OPEN;
    EXPECT_EQ(G3API_ERR_STATE,
              enroll_ex(img.data(), kW, kH, c, &progress, 10, 10, &out, &out, &out, &out, &out));
    g_g3_algo_api_state = G3API_STATE_ENROLLING;
}

TEST_F(Swipe, SameFrameAgainIsSkippedWithoutCountingAndAShiftIsMeasured) {
    auto l = finger(101, 1);
    VT_FVC2002_REQUIRE(l);
    ASSERT_NE(nullptr, start(4));
    // The window at x 30, y 60 of the halved impression.
    const auto a = strip(l.image, 30, 60);
    Out first = frame(a.data());
    EXPECT_EQ(G3API_ENROLL_MORE, first.result);
    // A first frame has nothing to be compared with, so its score is -1.
    EXPECT_EQ(-1, first.score);
    EXPECT_EQ(1, context_->paint_state->frame_count);
    Out same = frame(a.data());
    // The same frame again tracks with a high score but is skipped and not counted.
    EXPECT_EQ(G3API_ENROLL_EX_SKIPPED, same.result);
    EXPECT_GT(same.score, 24);
    EXPECT_EQ(1, context_->paint_state->frame_count) << "not counted";
    // The finger moved up by 3 rows: the content moves by -3 in y.
    const auto b = strip(l.image, 30, 63);
    Out moved = frame(b.data());
    EXPECT_GT(moved.score, 24);
    EXPECT_EQ(0, moved.dx);
    EXPECT_EQ(-3, moved.dy);
    EXPECT_EQ(2, context_->paint_state->frame_count);
}

TEST_F(Swipe, LostFramesTooFastWithinASwipeAndAtFingerOff) {
    auto l = finger(101, 1);
    VT_FVC2002_REQUIRE(l);
    ASSERT_NE(nullptr, start(4));
    // Key 1237 is set to 5, the limit the lost-frame ratio is compared against below.
    ASSERT_EQ(G3API_OK, set_enroll_context(context_, 1237, 5));
    const auto a = strip(l.image, 30, 60);
    EXPECT_EQ(G3API_ENROLL_MORE, frame(a.data()).result);
    const auto n1 = noise(1), n2 = noise(2);
    // Second frame lost: 1 x 10 / 2 = 5, not above 5: kept.
    Out second = frame(n1.data());
    EXPECT_LE(second.score, 24);
    EXPECT_EQ(G3API_ENROLL_MORE, second.result);
    // Third lost as well: 2 x 10 / 3 = 6 > 5.
    EXPECT_EQ(G3API_ENROLL_EX_TOO_FAST, frame(n2.data()).result);
    EXPECT_EQ(G3API_ENROLL_EX_TOO_FAST, context_->paint_state->status);
    const int32_t before = context_->remaining;
    // Finger off after 3 tracked frames: too fast, and not rolled back.
    EXPECT_EQ(G3API_ENROLL_EX_TOO_FAST, off().result);
    // Finger off empties the frame count.
    EXPECT_EQ(0, context_->paint_state->frame_count);
    EXPECT_EQ(before, context_->remaining) << "the kept frames stay counted";

    // With roll-back on, a too-fast swipe gives its frames back.
    ASSERT_EQ(G3API_OK, set_enroll_context(context_, 1242, 1));
    context_->paint_state->status = 1;
    const int32_t start_remaining = context_->remaining;
    g_finger_on_state = 1;
    EXPECT_EQ(G3API_ENROLL_MORE, frame(a.data()).result);
    // The one tracked frame takes one from remaining.
    EXPECT_EQ(start_remaining - 1, context_->remaining);
    // A swipe of one frame ends redundant, and with roll-back its frame is given back.
    EXPECT_EQ(G3API_ENROLL_REDUNDANT, off().result);
    EXPECT_EQ(start_remaining, context_->remaining);
}

TEST_F(Swipe, ReturningToAnEarlierPositionIsRedundantByOffset) {
    auto l = finger(101, 2);
    VT_FVC2002_REQUIRE(l);
    ASSERT_NE(nullptr, start(4));
    ASSERT_EQ(G3API_OK, set_enroll_context(context_, 1245, 1));  // tolerance
    ASSERT_EQ(G3API_OK, set_enroll_context(context_, 1249, 10));  // rejections counted
    // Tracked positions -6, -12, -18, -24, then back to -12: more than
    // t + 1 = 2 entries after the one it repeats.
    std::vector<int> results;
    // Windows 6 rows apart put the content at -6, -12, -18 and -24; y 72 brings back the position
    // of -12.
    for (int y : {60, 66, 72, 78, 84, 72}) {
        const auto s = strip(l.image, 30, y);
        results.push_back(frame(s.data()).result);
    }
    EXPECT_EQ(G3API_ENROLL_EX_REDUNDANT_OFFSET, results.back());
    // None of the earlier frames may get the offset verdict.
    for (size_t i = 0; i + 1 < results.size(); ++i) EXPECT_NE(G3API_ENROLL_EX_REDUNDANT_OFFSET, results[i]) << i;
    // The repeat counts as one rejection, since key 1249 turns counting on.
    EXPECT_EQ(1, context_->paint_state->rejections);
}

TEST_F(Swipe, FiveBlocksArePaintedMiddleFirst) {
    auto l = finger(102, 1);
    VT_FVC2002_REQUIRE(l);
    ASSERT_NE(nullptr, start(3));
    // Key 1235 sets the block count; it is read back from swipe_param below.
    ASSERT_EQ(G3API_OK, set_enroll_context(context_, 1235, 5));
    g_finger_on_state = 1;
    // Frames are fed only until the entry reports a direction through dir_.
    for (int y = 10; y < 60 && dir_ == 0; y += 3) {
        const auto s = strip(l.image, 30, y);
        frame(s.data());
    }
    // 2 is the direction along y, the way the windows slide.
    ASSERT_EQ(2, dir_) << "a swipe down the finger runs along y";
    EXPECT_EQ(5, context_->swipe_param->bytes[G3_SWIPE_BLOCK_COUNT]);
    // 100 rows of paint map over 5 blocks gives 20 per block.
    EXPECT_EQ(20, context_->paint_state->draw_size);
    // Positions are multiples of draw_size, the middle block first, then alternating outward: 40,
    // 20, 60, 0, 80.
    const int32_t want[5] = {40, 20, 60, 0, 80};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(want[i], context_->paint_state->block_pos[i]) << i;
}

// A block count other than 1, 3 or 5 for the known direction is kept; its
// blocks get no positions, and the count is logged.
TEST_F(Swipe, OtherBlockCountsAreKeptAndLogged) {
    auto l = finger(102, 1);
    VT_FVC2002_REQUIRE(l);
    struct Case {
        int blocks;
        int drawSize;
    };
    // The draw sizes match 100 divided by the block count, rounded up (7 gives 15); a count of 0
    // gives 0.
    const Case cases[] = {{2, 50}, {4, 25}, {7, 15}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        ASSERT_NE(nullptr, start(3));
        // Along x one block stays, which lets the enrolment start.
        ASSERT_EQ(G3API_OK, set_enroll_context(context_, 1235, static_cast<unsigned long>(c.blocks)));
        dir_ = 0;
        g_finger_on_state = 1;
        // stdout is captured to find the logged count.
        testing::internal::CaptureStdout();
        for (int y = 10; y < 60 && dir_ == 0; y += 3) {
            const auto s = strip(l.image, 30, y);
            frame(s.data());
        }
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_EQ(2, dir_);
        EXPECT_EQ(c.blocks, context_->swipe_param->bytes[G3_SWIPE_BLOCK_COUNT]);
        EXPECT_EQ(c.drawSize, context_->paint_state->draw_size);
        EXPECT_EQ(0, context_->paint_state->draw_pending);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(0, context_->paint_state->block_pos[i]) << i;
        // The logged line carries the block count right after its marker.
        EXPECT_NE(std::string::npos, log.find("9938DFF==>" + std::to_string(c.blocks))) << log;
        // Further frames paint within the map.
        for (int y = 60; y < 120; y += 3) {
            const auto s = strip(l.image, 30, y);
            const Out o = frame(s.data());
            EXPECT_GE(o.progress, 0);
            EXPECT_LE(o.progress, 100);
        }
        EXPECT_EQ(G3API_OK, enroll_uninit(context_));
        context_ = nullptr;
        // Resets the fixture so the next case's start can open again; a second opening would be
        // refused.
        reset();
    }
}

TEST_F(Swipe, SwipesDownRealFingersEnrolInMode3) {
    auto first = finger(103, 1);
    VT_FVC2002_REQUIRE(first);
    ASSERT_NE(nullptr, start(3));
    int last = 0, swipes = 0, lastProgress = 0;
    std::vector<int> seen;
    for (int impression = 1; impression <= 8 && last != G3API_ENROLL_DONE; ++impression) {
        auto l = finger(103, impression);
        VT_FVC2002_REQUIRE(l);
        g_finger_on_state = 1;
        // Each impression is one swipe: windows 4 rows apart, centred in x, from the top until the
        // strip would leave the image.
        for (int y = 0; y + kH <= l.image.height; y += 4) {
            const auto s = strip(l.image, (l.image.width - kW) / 2, y);
            const Out o = frame(s.data());
            seen.push_back(o.result);
            // Each frame may answer only one of these codes.
            ASSERT_TRUE(o.result == 1 || o.result == 6 || o.result == 7 || o.result == -8 || o.result == -9)
                << o.result;
            // Progress never goes down, across frames and swipes.
            EXPECT_GE(o.progress, lastProgress);
            lastProgress = o.progress;
        }
        const Out o = off();
        last = o.result;
        ++swipes;
        // Each finger off ends in one of two codes; the loop stops at G3API_ENROLL_DONE or after
        // eight impressions.
        ASSERT_TRUE(last == 5 || last == 2) << last;
        EXPECT_EQ(0, context_->environment->image_count) << "frames dropped at finger off";
    }
    EXPECT_EQ(G3API_ENROLL_DONE, last) << "after " << swipes << " swipes";
    EXPECT_EQ(2, dir_);
    // A finished enrolment moves the state to enrolled and makes a template available.
    EXPECT_EQ(G3API_STATE_ENROLLED, g_g3_algo_api_state);
    int length = 0;
    EXPECT_NE(nullptr, get_enroll_template(context_, &length));
    EXPECT_GT(length, 0);
}

TEST_F(Swipe, PaintingModeFollowsTheFingerAndCompletes) {
    auto l = finger(104, 1);
    VT_FVC2002_REQUIRE(l);
    ASSERT_NE(nullptr, start(4));
    int last = 0;
    for (int round = 0; round < 12 && last != G3API_ENROLL_DONE; ++round) {
        g_finger_on_state = 1;
        for (int y = 0; y + kH <= l.image.height; y += 8) {
            // round % 3 - 1 cycles -1, 0, 1, so the swipes run 20 pixels left of centre, at centre
            // and 20 right.
            const auto s = strip(l.image, (l.image.width - kW) / 2 + (round % 3 - 1) * 20, y);
            frame(s.data(), 90, 90);
        }
        last = off(90, 90).result;
        ASSERT_TRUE(last == 5 || last == 2) << last;
    }
    EXPECT_EQ(G3API_ENROLL_DONE, last);
    const enroll_map_parm* map = context_->paint_state->map_parm;
    int painted = 0;
    // Painted cells of the 90 x 90 map hold 255.
    for (int i = 0; i < 90 * 90; ++i) painted += map->paint_map[i] == 255;
    EXPECT_GT(painted, 0);
}

// The paint map keeps the size of the call that made it, and the frames
// kept for the finger off are read back at their own size, whatever size
// the finger-off call gives.
TEST_F(Swipe, ThePaintMapAndTheKeptFramesKeepTheirSizes) {
    auto l = finger(102, 1);
    VT_FVC2002_REQUIRE(l);
    ASSERT_NE(nullptr, start(4));
    int progress = 0, dx = 0, dy = 0, score = 0, added = 0;
    // 32 x 32 crops; b lies 10 rows below a, and wide is twice the size.
    const auto a = fvc2002::crop(l.image, {60, 60}, 32, 32).pixels;
    const auto b = fvc2002::crop(l.image, {60, 70}, 32, 32).pixels;
    const auto wide = fvc2002::crop(l.image, {40, 60}, 64, 64).pixels;
    // The first call makes a 10 x 10 paint map, which later calls must keep.
    EXPECT_EQ(G3API_ENROLL_MORE,
              enroll_ex(a.data(), 32, 32, context_, &progress, 10, 10, &dx, &dy, &score, &dir_, &added));
    EXPECT_EQ(G3API_ERR_LENGTH,
              enroll_ex(b.data(), 32, 32, context_, &progress, 100, 100, &dx, &dy, &score, &dir_, &added))
        << "a paint map of 10 x 10 cannot be painted as 100 x 100";
    EXPECT_EQ(G3API_ERR_LENGTH,
              enroll_ex(wide.data(), 64, 64, context_, &progress, 10, 10, &dx, &dy, &score, &dir_, &added))
        << "a frame of another size than the kept ones";
    // A frame of the kept size and paint size is taken again.
    const int kept = enroll_ex(b.data(), 32, 32, context_, &progress, 10, 10, &dx, &dy, &score, &dir_, &added);
    EXPECT_TRUE(kept == G3API_ENROLL_MORE || kept == G3API_ENROLL_EX_SKIPPED) << kept;
    // The finger-off call's 64 x 64 is not used to read the kept 32 x 32 frames.
    const int off = enroll_ex(nullptr, 64, 64, context_, &progress, 10, 10, &dx, &dy, &score, &dir_, &added);
    EXPECT_TRUE(off == G3API_ENROLL_EX_ADDED || off == G3API_ENROLL_EX_TOO_FAST) << off;
    EXPECT_EQ(0, context_->environment->image_count);
    // Even at finger off, a paint size other than 10 x 10 is refused.
    EXPECT_EQ(G3API_ERR_LENGTH,
              enroll_ex(nullptr, 32, 32, context_, &progress, 10, 20, &dx, &dy, &score, &dir_, &added));
}

}  // namespace
}  // namespace algotest

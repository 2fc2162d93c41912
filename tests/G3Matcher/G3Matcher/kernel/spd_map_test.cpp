// SPD map: frame geometry, the begin/finder/end cycle, the running average,
// persistence counters, revocation and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "KernelSysLib.h"
#include "img_util.h"
#include "match_fixtures.h"
#include "nnet_test_util.h"
#include "spd_map_golden.h"
#include "spd_map.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct State {
    g3_spd_info s{};
    ~State() { g3_spd_info_uninit(&s); }
};

// The capture as the state takes it: a KSAlloc block it owns.
uint8_t* owned(const Bytes& frame) {
    auto* p = static_cast<uint8_t*>(KSAlloc(frame.size()));
    std::copy(frame.begin(), frame.end(), p);
    return p;
}

int begin(g3_spd_info* s, const Bytes& frame, int w, int h, const g3_option& o) {
    s->newest = owned(frame);
    s->w = w;
    s->h = h;
    return g3_spd_begin(s, 0, &o);
}

// One cycle: begin, finder, end; the finder's answer.
int cycle(g3_spd_info* s, const Bytes& frame, int w, int h, const g3_option& o) {
    const int rc = begin(s, frame, w, h, o);
    if (rc != 0) {
        return -100 + rc;
    }
    const int found = g3_spd_finder(s, &o);
    g3_spd_end(s);
    return found;
}

int cell(const g3_spd_info& s, int x, int y) { return s.map[y][x]; }

TEST(SpdMap, GeometryFollowsResamplingAndBorderExtension) {
    const struct {
        uint32_t type;
        int w, h;
        int extW, extH, mapW, mapH, marginX, marginY;
    } cases[] = {
        {29, 120, 25, 120, 31, 218, 56, 0, 5},
        {19, 57, 46, 57, 46, 107, 86, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const g3_option o = matchfix::optionFor(c.type);
        int32_t w = c.w;
        int32_t h = c.h;
        calc_extend_width_height(&w, &h, &o);
        EXPECT_EQ(c.extW, w);
        EXPECT_EQ(c.extH, h);
        calc_resample_width_height(&w, &h, &o);
        EXPECT_EQ(c.mapW, w);
        EXPECT_EQ(c.mapH, h);
        State st;
        uint8_t** map = g3_spd_info_init(&st.s, c.w, c.h, &o);
        ASSERT_NE(nullptr, map);
        EXPECT_EQ(map, st.s.map);
        EXPECT_EQ(c.mapW, st.s.map_width);
        EXPECT_EQ(c.mapH, st.s.map_height);
        EXPECT_EQ(c.marginX, st.s.margin_x);
        EXPECT_EQ(c.marginY, st.s.margin_y);
        EXPECT_EQ(0, *std::max_element(map[0], map[0] + c.mapW * c.mapH));
        uint8_t** image = create_map_image(c.w, c.h, &o);
        ASSERT_NE(nullptr, image);
        G3FreeImage(image);
    }
    // Tens digit: 2 columns per unit, units digit 2 rows per unit; halves
    // round away from zero.
    g3_option o = matchfix::optionFor(19);
    o.boundary_extension = 21;
    o.resample_scale = 1536;
    int32_t w = 3;
    int32_t h = 1;
    calc_extend_width_height(&w, &h, &o);
    EXPECT_EQ(7, w);
    EXPECT_EQ(3, h);
    calc_resample_width_height(&w, &h, &o);
    EXPECT_EQ(11, w);  // 10.5
    EXPECT_EQ(5, h);   // 4.5
    o.boundary_extension = 0;
    w = 5;
    h = 9;
    calc_extend_width_height(&w, &h, &o);
    EXPECT_EQ(5, w);
    EXPECT_EQ(9, h);
}

TEST(SpdMap, InitRefusesWhatHasNoWorkingFrame) {
    const g3_option o = matchfix::optionFor(29);
    State st;
    EXPECT_EQ(nullptr, g3_spd_info_init(&st.s, 0, 25, &o));
    EXPECT_EQ(nullptr, g3_spd_info_init(nullptr, 120, 25, &o));
    EXPECT_EQ(nullptr, g3_spd_info_init(&st.s, 120, 25, nullptr));
    EXPECT_EQ(nullptr, g3_spd_info_init(&st.s, 1, 25, &o)) << "two columns after resampling";
    EXPECT_EQ(0u, st.s.initialised);
    EXPECT_EQ(0, g3_spd_revoke(&st.s, nullptr, &o));
    EXPECT_EQ(0, g3_spd_info_uninit(&st.s));
}

TEST(SpdMap, RunningAverageOfUpToThreeCaptures) {
    // Type 19 has no border extension: flat captures stay flat.
    const g3_option o = matchfix::optionFor(19);
    State st;
    ASSERT_NE(nullptr, g3_spd_info_init(&st.s, 57, 46, &o));
    ASSERT_EQ(0, begin(&st.s, Bytes(57 * 46, 100), 57, 46, o));
    EXPECT_EQ(107, st.s.w);
    EXPECT_EQ(86, st.s.h);
    EXPECT_EQ(1, st.s.count);
    EXPECT_EQ(nullptr, st.s.newest) << "the first capture is the average";
    ASSERT_NE(nullptr, st.s.average);
    EXPECT_EQ(1, g3_spd_end(&st.s)) << "nothing to fold";

    const int pixels = 107 * 86;
    const struct {
        uint8_t capture;
        int count;
        uint8_t average;
    } steps[] = {{160, 2, 130}, {160, 3, 140}, {10, 3, 96}, {255, 3, 149}};
    for (const auto& s : steps) {
        ASSERT_EQ(0, begin(&st.s, Bytes(57 * 46, s.capture), 57, 46, o));
        EXPECT_EQ(s.count, st.s.count);
        ASSERT_NE(nullptr, st.s.newest);
        EXPECT_EQ(0, g3_spd_finder(&st.s, &o) - 1) << "flat frames: the map is updated";
        EXPECT_EQ(0, g3_spd_end(&st.s));
        EXPECT_EQ(nullptr, st.s.newest);
        EXPECT_EQ(s.average, st.s.average[0]);
        EXPECT_EQ(s.average, st.s.average[pixels - 1]);
    }
}

TEST(SpdMap, CapturesOfAnotherSizeAreRefusedAndReleased) {
    const g3_option o = matchfix::optionFor(19);
    State st;
    ASSERT_NE(nullptr, g3_spd_info_init(&st.s, 57, 46, &o));
    EXPECT_EQ(1, begin(&st.s, Bytes(60 * 46, 9), 60, 46, o));
    EXPECT_EQ(nullptr, st.s.newest);
    EXPECT_EQ(nullptr, st.s.average);
    EXPECT_EQ(0, g3_spd_finder(&st.s, &o)) << "no capture";
    // Not initialised: the capture is released all the same.
    State idle;
    EXPECT_EQ(1, begin(&idle.s, Bytes(57 * 46, 9), 57, 46, o));
    EXPECT_EQ(nullptr, idle.s.newest);
    EXPECT_EQ(1, g3_spd_begin(&st.s, 0, &o)) << "no capture";

    // Re-initialising for the same size keeps the average; another size
    // drops it with the count.
    ASSERT_EQ(0, begin(&st.s, Bytes(57 * 46, 50), 57, 46, o));
    ASSERT_NE(nullptr, g3_spd_info_init(&st.s, 57, 46, &o));
    EXPECT_NE(nullptr, st.s.average);
    EXPECT_EQ(1, st.s.count);
    ASSERT_NE(nullptr, g3_spd_info_init(&st.s, 120, 25, &o));
    EXPECT_EQ(nullptr, st.s.average);
    EXPECT_EQ(0, st.s.count);
}

// Faint noise, different every time, with a mark the sensor leaves on every
// frame: a dark block on columns 40 to 79 of rows 9 to 15.
Bytes markedFrame(uint32_t seed, bool mark) {
    std::mt19937 rng(seed);
    Bytes frame(120 * 25);
    for (uint8_t& p : frame) {
        p = static_cast<uint8_t>(118 + rng() % 21);
    }
    if (mark) {
        for (int y = 9; y < 16; ++y) {
            std::fill(frame.begin() + y * 120 + 40, frame.begin() + y * 120 + 80, 0);
        }
    }
    return frame;
}

TEST(SpdMap, APersistentMarkBuildsCountersAndFadesWithoutIt) {
    const g3_option o = matchfix::optionFor(29);
    State st;
    ASSERT_NE(nullptr, g3_spd_info_init(&st.s, 120, 25, &o));
    EXPECT_EQ(0, cycle(&st.s, markedFrame(1, true), 120, 25, o)) << "first capture: no pair";
    EXPECT_EQ(218, st.s.w);
    EXPECT_EQ(46, st.s.h);
    // Border rows repeat their neighbours in the working frame.
    for (int x = 0; x < st.s.w; ++x) {
        ASSERT_EQ(st.s.average[x], st.s.average[st.s.w + x]);
        ASSERT_EQ(st.s.average[45 * 218 + x], st.s.average[44 * 218 + x]);
    }
    for (uint32_t seed = 2; seed <= 7; ++seed) {
        ASSERT_EQ(1, cycle(&st.s, markedFrame(seed, true), 120, 25, o));
        ASSERT_LE(st.s.count, SPD_MAP_MAX_CAPTURES);
        ASSERT_LE(*std::max_element(st.s.map[0], st.s.map[0] + 218 * 56), SPD_MAP_MAX_CELL);
    }
    // The mark's top edge in the feature frame (column 60 x 1860 / 1024, row
    // (9 + 3) x 1860 / 1024) holds the ceiling; far from it, nothing; the
    // generated border rows never count.
    EXPECT_EQ(SPD_MAP_MAX_CELL, cell(st.s, 109, 22));
    EXPECT_EQ(0, cell(st.s, 200, 22));
    for (int y = 0; y < st.s.margin_y; ++y) {
        for (int x = 0; x < st.s.map_width; ++x) {
            ASSERT_EQ(0, cell(st.s, x, y));
        }
    }
    // Revocation at the persistence threshold (2).
    g3_features* set = g3_alloc_features(5);
    ASSERT_NE(nullptr, set);
    const int xy[5][2] = {{109, 22}, {200, 22}, {109, 22}, {500, 3}, {-1, 22}};
    for (int k = 0; k < 5; ++k) {
        set->records[k].x = xy[k][0];
        set->records[k].y = xy[k][1];
        set->records[k].angle = 45;
    }
    set->count = 5;
    EXPECT_EQ(40, g3_spd_revoke(&st.s, set, &o));
    EXPECT_EQ(40u, st.s.revoked);
    const int16_t angles[5] = {-1, 45, -1, 45, 45};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(angles[k], set->records[k].angle) << k;
    }
    set->count = 0;
    EXPECT_EQ(0, g3_spd_revoke(&st.s, set, &o));
    g3_free_features(set);

    // Frames without the mark: the average forgets it by a third a frame,
    // and once its edges fall among the noise the cells fade back to nothing.
    uint32_t seed = 20;
    int previous = cell(st.s, 109, 22);
    while (cell(st.s, 109, 22) > 0 && seed < 40) {
        ASSERT_EQ(1, cycle(&st.s, markedFrame(seed++, false), 120, 25, o));
        ASSERT_GE(previous + 1, cell(st.s, 109, 22)) << "one step at a time";
        previous = cell(st.s, 109, 22);
    }
    EXPECT_EQ(0, cell(st.s, 109, 22));
}

TEST(SpdMap, CountersMoveOneStepWithinTheirLimits) {
    const g3_option o = matchfix::optionFor(19);
    State st;
    ASSERT_NE(nullptr, g3_spd_info_init(&st.s, 57, 46, &o));
    st.s.margin_x = 2;
    st.s.margin_y = 1;
    st.s.map[1][2] = 4;
    st.s.map[1][3] = 0;
    st.s.map[2][2] = 3;
    st.s.map[2][3] = 1;
    const Bytes edges = {255, 0, 7, 0};  // 2 x 2 at cell (2, 1)
    add_to_spd_map(edges.data(), 2, 2, &st.s);
    EXPECT_EQ(4, cell(st.s, 2, 1));
    EXPECT_EQ(0, cell(st.s, 3, 1));
    EXPECT_EQ(4, cell(st.s, 2, 2));
    EXPECT_EQ(0, cell(st.s, 3, 2));
    // An edge image reaching past the map leaves the cells beyond it alone.
    const Bytes wide(200 * 100, 255);
    add_to_spd_map(wide.data(), 200, 100, &st.s);
    EXPECT_EQ(4, cell(st.s, 2, 1));
    EXPECT_EQ(1, cell(st.s, 106, 85));
    EXPECT_EQ(0, cell(st.s, 1, 0));
}

// The reference's frames, cycle by cycle: every map equals its model's.
TEST(SpdMap, MapsMatchTheReferenceCycleByCycle) {
    const g3_option o = matchfix::optionFor(29);
    ASSERT_EQ(3, o.boundary_extension);
    ASSERT_EQ(1860, o.resample_scale);
    ASSERT_EQ(82, o.spd_mask_threshold);
    State st;
    ASSERT_NE(nullptr, g3_spd_info_init(&st.s, 120, 25, &o));
    const int frames = static_cast<int>(sizeof(kSpdMapFrames) / sizeof(kSpdMapFrames[0]));
    for (int k = 0; k < frames; ++k) {
        nnet_test::Lcg g(static_cast<uint32_t>(kSpdMapFrames[k][0]));
        Bytes frame(120 * 25);
        for (uint8_t& p : frame) {
            p = static_cast<uint8_t>(100 + g.next(6) + 32);
        }
        if (kSpdMapFrames[k][1] != 0) {
            for (int y = 9; y < 16; ++y) {
                std::fill(frame.begin() + y * 120 + 40, frame.begin() + y * 120 + 80, 0);
            }
        }
        cycle(&st.s, frame, 120, 25, o);
        Bytes want;
        for (int r = 0; r < kSpdMapRuns[k]; r += 2) {
            want.insert(want.end(), static_cast<size_t>(kSpdMapAfter[k][r + 1]),
                        static_cast<uint8_t>(kSpdMapAfter[k][r]));
        }
        ASSERT_EQ(want.size(), 218u * 56);
        EXPECT_EQ(want, Bytes(st.s.map[0], st.s.map[0] + 218 * 56)) << "after frame " << k;
    }
}

}  // namespace

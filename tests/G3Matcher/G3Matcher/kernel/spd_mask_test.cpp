// SPD mask: frame geometry, the begin/finder/end cycle on real and blank
// frames, counter and count limits, revocation, and the packed state.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "KernelSysLib.h"
#include "img_util.h"
#include "match_fixtures.h"
#include "spd_mask.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The destructor releases whatever the state allocated, even when an ASSERT leaves a test early.
struct State {
    spd_mask_info s{};
    ~State() { spd_mask_info_uninit(&s); }
};

// One cycle as the interface drives it.
int cycle(spd_mask_info* s, const Bytes& frame, int w, int h, const g3_option& o) {
    // The state borrows the caller's vector for the capture; the later tests show `capture`
    // cleared both after `spd_mask_end` and after a refused begin, so the vector is never kept.
    s->capture = const_cast<uint8_t*>(frame.data());
    s->width = w;
    s->height = h;
    // A nonzero code from begin is returned as it is, and then neither the finder nor
    // `spd_mask_end` runs.
    int rc = spd_mask_begin(s, &o);
    if (rc != 0) {
        return rc;
    }
    rc = spd_mask_finder(s, &o);
    // `spd_mask_end` runs after every successful begin, whatever the finder returned.
    spd_mask_end(s);
    return rc;
}

// A live counter is any nonzero cell of `count_map`; the cells counted are map_width x map_height.
int liveCounters(const spd_mask_info& s) {
    return static_cast<int>(std::count_if(s.count_map, s.count_map + s.map_width * s.map_height,
                                          [](uint8_t c) { return c != 0; }));
}

TEST(SpdMask, GeometryFollowsResamplingAndBorderExtension) {
    const struct {
        uint32_t type;
        int w, h;
        // For type 29 the numbers fit a working frame of 218 x 46 with margin_y rows of the map
        // above and below it, since 46 + 2 x 5 = 56. Type 19 has no margin, so its map and working
        // frame are both 107 x 86.
        int mapW, mapH, marginX, marginY, workW, workH;
    } cases[] = {
        {29, 120, 25, 218, 56, 0, 5, 218, 46},
        {19, 57, 46, 107, 86, 0, 0, 107, 86},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const g3_option o = matchfix::optionFor(c.type);
        State st;
        ASSERT_EQ(0, spd_mask_info_init(&st.s, c.w, c.h, &o));
        EXPECT_EQ(c.mapW, st.s.map_width);
        EXPECT_EQ(c.mapH, st.s.map_height);
        EXPECT_EQ(c.marginX, st.s.margin_x);
        EXPECT_EQ(c.marginY, st.s.margin_y);
        EXPECT_EQ(c.workW, st.s.width);
        EXPECT_EQ(c.workH, st.s.height);
        EXPECT_EQ(1, st.s.initialised);
    }
    State st;
    const g3_option o = matchfix::optionFor(19);
    // A zero width, or a null state, makes init return 1.
    EXPECT_EQ(1, spd_mask_info_init(&st.s, 0, 46, &o));
    EXPECT_EQ(1, spd_mask_info_init(nullptr, 57, 46, &o));
}

// A frame of faint noise, different every time, with a mark the sensor
// itself leaves on every frame: a dark block on columns 40 to 79 of rows 9
// to 15.
Bytes markedFrame(uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes frame(120 * 25);
    for (uint8_t& p : frame) {
        // The noise spans 118 to 138, so it differs only faintly from frame to frame next to the
        // black mark.
        p = static_cast<uint8_t>(118 + rng() % 21);
    }
    for (int y = 9; y < 16; ++y) {
        std::fill(frame.begin() + y * 120 + 40, frame.begin() + y * 120 + 80, 0);
    }
    return frame;
}

TEST(SpdMask, AMarkOnEveryFrameBuildsTheMaskAndABlankFrameFadesIt) {
    const g3_option o = matchfix::optionFor(29);
    std::vector<Bytes> frames;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        frames.push_back(markedFrame(seed));
    }
    State st;
    ASSERT_EQ(0, spd_mask_info_init(&st.s, 120, 25, &o));

    // First cycle: the capture becomes the background, nothing else.
    ASSERT_EQ(0, cycle(&st.s, frames[0], 120, 25, o));
    EXPECT_NE(nullptr, st.s.background);
    EXPECT_EQ(nullptr, st.s.capture);
    EXPECT_EQ(0, liveCounters(st.s));
    EXPECT_EQ(1, st.s.count);

    // Different fingers, the same mark: counters build up on the mark; the
    // count and the counters stay within 5 and the mask follows them.
    for (size_t i = 1; i < frames.size(); ++i) {
        ASSERT_EQ(0, cycle(&st.s, frames[i], 120, 25, o));
        EXPECT_LE(st.s.count, SPD_MAX_COUNT);
        for (int k = 0; k < st.s.map_width * st.s.map_height; ++k) {
            ASSERT_LE(st.s.count_map[k], SPD_MAX_COUNT);
            // The mask mirrors the counters: 255 wherever a counter is nonzero, and 0 elsewhere.
            ASSERT_EQ(st.s.count_map[k] != 0 ? 255 : 0, st.s.mask[0][k]);
        }
    }
    // The mark's top edge, in the feature frame: column 60 x 1860 / 1024,
    // row (9 + 3) x 1860 / 1024; far from it, nothing.
    EXPECT_EQ(255, st.s.mask[22][109]);
    // After six frames carrying the mark, this cell's counter sits at the `SPD_MAX_COUNT` ceiling.
    EXPECT_EQ(SPD_MAX_COUNT, st.s.count_map[22 * st.s.map_width + 109]);
    EXPECT_EQ(0, st.s.mask[22][200]);
    // Nothing in the generated border rows.
    for (int k = 0; k < st.s.margin_y * st.s.map_width; ++k) {
        ASSERT_EQ(0, st.s.count_map[k]);
    }

    // A blank frame only fades the counters; the mask stays as it was.
    const Bytes maskBefore(st.s.mask[0], st.s.mask[0] + st.s.map_width * st.s.map_height);
    const Bytes countersBefore(st.s.count_map, st.s.count_map + maskBefore.size());
    const Bytes blank(120 * 25, 255);
    ASSERT_EQ(0, cycle(&st.s, blank, 120, 25, o));
    EXPECT_EQ(maskBefore, Bytes(st.s.mask[0], st.s.mask[0] + maskBefore.size()));
    for (size_t k = 0; k < countersBefore.size(); ++k) {
        // Every counter drops by one, and counters already at zero stay at zero.
        ASSERT_EQ(countersBefore[k] > 0 ? countersBefore[k] - 1 : 0, st.s.count_map[k]);
    }
}

TEST(SpdMask, FewLiveCountersRestartTheBackgroundFromTheCapture) {
    const g3_option o = matchfix::optionFor(19);
    State st;
    ASSERT_EQ(0, spd_mask_info_init(&st.s, 57, 46, &o));
    const size_t pixels = static_cast<size_t>(st.s.width) * st.s.height;
    // Both buffers come from `KSAlloc` because `spd_mask_end` takes them over: the check below
    // expects the capture pointer itself to become the background.
    st.s.background = static_cast<uint8_t*>(KSAlloc(pixels));
    st.s.capture = static_cast<uint8_t*>(KSAlloc(pixels));
    std::fill(st.s.background, st.s.background + pixels, 10);
    std::fill(st.s.capture, st.s.capture + pixels, 90);
    st.s.count = 4;
    // 64 live counters, with count 4, must lead `spd_mask_end` to restart the background.
    std::fill(st.s.count_map, st.s.count_map + 64, 1);  // 64: not more than 64
    uint8_t* capture = st.s.capture;
    spd_mask_end(&st.s);
    // With no more than 64 live counters, the capture replaces the background outright and the
    // count resets to 1.
    EXPECT_EQ(capture, st.s.background);
    EXPECT_EQ(nullptr, st.s.capture);
    EXPECT_EQ(1, st.s.count);

    // 65 live counters: the capture blends into the background (n = 4: f = 3).
    st.s.capture = static_cast<uint8_t*>(KSAlloc(pixels));
    std::fill(st.s.capture, st.s.capture + pixels, 10);
    st.s.count = 4;
    std::fill(st.s.count_map, st.s.count_map + 65, 1);
    spd_mask_end(&st.s);
    // The background is now 90, the earlier capture, and the new capture is 10. The expected value
    // of 30 weights the capture by 3 and the background by 1, and the count stays at 4.
    EXPECT_EQ((3 * 10 + 1 * 90) / 4, st.s.background[0]);
    EXPECT_EQ(4, st.s.count);
}

TEST(SpdMask, FramesOfAnotherSizeAreRefusedAndNeverKept) {
    const g3_option o = matchfix::optionFor(19);
    State st;
    ASSERT_EQ(0, spd_mask_info_init(&st.s, 57, 46, &o));
    const Bytes frame(60 * 46, 100);
    // A 60-column frame does not match the 57-column state, so begin returns 1.
    EXPECT_EQ(1, cycle(&st.s, frame, 60, 46, o));
    EXPECT_EQ(nullptr, st.s.capture);  // the caller's frame is not the state's
    EXPECT_EQ(nullptr, st.s.background);
    spd_mask_info unset{};
    unset.capture = const_cast<uint8_t*>(frame.data());
    // On a state that was never initialised, begin returns 1 and still clears the borrowed
    // capture, and the finder returns 1 as well.
    EXPECT_EQ(1, spd_mask_begin(&unset, &o));
    EXPECT_EQ(nullptr, unset.capture);
    EXPECT_EQ(1, spd_mask_finder(&unset, &o));
}

TEST(SpdMask, BrightFlatBlocks) {
    const struct {
        const char* name;
        int w, h;
        uint8_t value;
        bool noisy;
        int percent;
    } cases[] = {
        {"white", 16, 16, 255, false, 100},  {"grey", 40, 40, 200, false, 0},
        {"white but noisy", 40, 40, 250, true, 0}, {"too small", 15, 40, 255, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(static_cast<size_t>(c.w) * c.h, c.value);
        if (c.noisy) {
            for (size_t i = 0; i < image.size(); i += 2) {
                // Every other pixel is 230, so the block is bright but not flat.
                image[i] = 230;
            }
        }
        // The expected percentages are 100 for a flat white 16 x 16 block and 0 for grey, for
        // noisy, and for a block only 15 columns wide.
        EXPECT_EQ(c.percent, calc_block_data_range(image.data(), c.w, c.h));
    }
}

TEST(SpdMask, RevocationUnderTheMask) {
    matchfix::Set set = matchfix::gridSet(10, 3);
    uint8_t** mask = G3CAllocByteImage(200, 200);
    ASSERT_NE(nullptr, mask);
    // `G3CAllocByteImage` gives an all-zero mask, so nothing is revoked and the call returns 0.
    EXPECT_EQ(0, g3_revoke_features_by_spd_mask(mask, 200, 200, set.get()));
    for (int i = 0; i < set->count; ++i) {
        EXPECT_GE(set->records[i].angle, 0);
    }
    // The mask is indexed by row and then column, and the cell set to 1 below revokes just as the
    // 255 cell does.
    mask[set->records[2].y][set->records[2].x] = 255;
    mask[set->records[7].y][set->records[7].x] = 1;
    set->records[9].x = 500;  // outside the mask: left alone
    // Two features under the mask give 20, and each of them gets angle -1.
    EXPECT_EQ(20, g3_revoke_features_by_spd_mask(mask, 200, 200, set.get()));
    EXPECT_EQ(-1, set->records[2].angle);
    EXPECT_EQ(-1, set->records[7].angle);
    EXPECT_GE(set->records[9].angle, 0);
    // Already revoked ones count again.
    EXPECT_EQ(20, g3_revoke_features_by_spd_mask(mask, 200, 200, set.get()));
    G3FreeImage(mask);
}

TEST(SpdMask, PackedStateLayoutAndRoundTrip) {
    // A hand-made state of 5 x 1 counters over a 5 x 1 background.
    spd_mask_info s{};
    uint8_t background[5] = {9, 8, 7, 6, 5};
    uint8_t counters[5] = {1, 2, 3, 4, 5};
    s.initialised = 1;
    s.background = background;
    s.count_map = counters;
    s.map_width = 5;
    s.map_height = 1;
    s.count = 3;
    uint8_t* packed = nullptr;
    int length = 0;
    ASSERT_EQ(0, pack_spd_mask_info(&s, &packed, &length));
    // The layout is six header bytes, then the background bytes, then the counters packed two to a
    // byte, high nibble first. The fifth counter fills the high nibble of the last byte, and its
    // low nibble is padded with zero.
    const Bytes expected = {1, 3, 5, 0, 0, 0, 9, 8, 7, 6, 5, 0x12, 0x34, 0x50};
    ASSERT_EQ(static_cast<int>(expected.size()), length);
    EXPECT_EQ(expected, Bytes(packed, packed + length));
    KSFree(packed);
}

TEST(SpdMask, UnpackRefusesWhatDoesNotFit) {
    const g3_option o = matchfix::optionFor(29);
    State src;
    ASSERT_EQ(0, spd_mask_info_init(&src.s, 120, 25, &o));
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        ASSERT_EQ(0, cycle(&src.s, markedFrame(seed), 120, 25, o));
    }
    ASSERT_GT(liveCounters(src.s), 0);
    uint8_t* raw = nullptr;
    int length = 0;
    ASSERT_EQ(0, pack_spd_mask_info(&src.s, &raw, &length));
    const Bytes packed(raw, raw + length);
    KSFree(raw);
    const int m = src.s.map_width * src.s.map_height;
    // For type 29, m = 218 x 56 = 12208 counters take 6104 bytes; adding 218 x 46 = 10028
    // background bytes and the 6-byte header gives 16138.
    EXPECT_EQ(m / 2 + m % 2 + src.s.width * src.s.height + 6, length);

    State dst;
    ASSERT_EQ(0, spd_mask_info_init(&dst.s, 120, 25, &o));
    ASSERT_EQ(0, unpack_spd_mask_info(packed.data(), length, &dst.s));
    EXPECT_EQ(src.s.count, dst.s.count);
    EXPECT_TRUE(std::equal(src.s.background, src.s.background + src.s.width * src.s.height,
                           dst.s.background));
    EXPECT_TRUE(std::equal(src.s.count_map, src.s.count_map + m, dst.s.count_map));

    State fresh;
    ASSERT_EQ(0, spd_mask_info_init(&fresh.s, 120, 25, &o));
    // Cut by one byte, or only its header: refused, nothing read past it.
    for (int given : {length - 1, 6, 3}) {
        std::unique_ptr<uint8_t[]> cut(new uint8_t[static_cast<size_t>(given)]);
        std::copy(packed.begin(), packed.begin() + given, cut.get());
        EXPECT_EQ(3, unpack_spd_mask_info(cut.get(), given, &fresh.s)) << given;
        EXPECT_EQ(nullptr, fresh.s.background);
    }
    // Another sensor geometry.
    State other;
    const g3_option o19 = matchfix::optionFor(19);
    ASSERT_EQ(0, spd_mask_info_init(&other.s, 57, 46, &o19));
    // Unpacking into a state set up for the 57 x 46 sensor must fail with 3.
    EXPECT_EQ(3, unpack_spd_mask_info(packed.data(), length, &other.s));
    // A counter above 5.
    Bytes high = packed;
    // m is even, so the last byte holds two counters, and 0x70 puts a 7 in its high nibble.
    high.back() = 0x70;
    EXPECT_EQ(3, unpack_spd_mask_info(high.data(), length, &fresh.s));
    // Nothing stored: nothing restored.
    const uint8_t none[1] = {0};
    // A single zero byte means no state was stored, so the call returns 0 and restores nothing.
    EXPECT_EQ(0, unpack_spd_mask_info(none, 1, &fresh.s));
    EXPECT_EQ(nullptr, fresh.s.background);
    // A null buffer, or a destination that was never initialised, returns 3.
    EXPECT_EQ(3, unpack_spd_mask_info(nullptr, length, &fresh.s));
    spd_mask_info unset{};
    EXPECT_EQ(3, unpack_spd_mask_info(packed.data(), length, &unset));
}

}  // namespace

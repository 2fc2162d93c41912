// The SPD mask entries: state creation and release, masks computed from
// frames and stored masks loaded, refusals, and verification revoking the
// probe features that lie on the mask.
#include <random>

#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "match_fixtures.h"
#include "spd_mask.h"
#include "template_support.h"

namespace algotest {
namespace {

using Spd = AlgorithmTest;

// Faint noise, new every frame, and a dark block the sensor leaves on each.
Bytes frame(uint32_t seed) {
    // A fresh generator per seed makes the noise differ from frame to frame while each seed always
    // gives the same frame.
    std::mt19937 rng(seed);
    Bytes f(120 * 25);
    for (uint8_t& p : f) {
        // rng() % 21 spans 0..20, so each pixel lies between 118 and 138: faint noise around mid
        // grey.
        p = static_cast<uint8_t>(118 + rng() % 21);
    }
    // Rows 9 to 15 and columns 40 to 79 of the 120-wide frame are set to 0: a 40 x 7 dark block at
    // the same place in every frame.
    for (int y = 9; y < 16; ++y) {
        std::fill(f.begin() + y * 120 + 40, f.begin() + y * 120 + 80, 0);
    }
    return f;
}

TEST_F(Spd, StateFollowsTheOpenedSensor) {
    // Before any opening, all three entries refuse: init and set answer G3API_ERR_STATE, and get
    // answers null.
    EXPECT_EQ(G3API_ERR_STATE, g3api_init_spd(120, 25));
    int w = 0;
    int h = 0;
    const Bytes f = frame(1);
    EXPECT_EQ(nullptr, g3api_get_spd_mask(f.data(), 120, 25, &w, &h));
    EXPECT_EQ(G3API_ERR_STATE, g3api_set_spd_mask(f.data(), 10, 10));

    ASSERT_EQ(G3API_OK, open_fresh(29));
    ASSERT_EQ(G3API_OK, g3api_init_spd(120, 25));
    spd_mask_info* state = g_spd_info;
    ASSERT_NE(nullptr, state);
    // A second init with another size keeps the first state: the pointer and the map size stay
    // those of the first call.
    EXPECT_EQ(G3API_OK, g3api_init_spd(57, 46));  // exists already: kept
    EXPECT_EQ(state, g_spd_info);
    // The mask takes the 218 x 56 size of a type-29 extraction, not the 120 x 25 of the frames
    // given to init.
    EXPECT_EQ(218, state->map_width);
    EXPECT_EQ(56, state->map_height);
    g3api_uninit_spd();
    EXPECT_EQ(nullptr, g_spd_info);
    g3api_uninit_spd();  // nothing left to release
}

TEST_F(Spd, MasksFromFramesAndStoredMasks) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    ASSERT_EQ(G3API_OK, g3api_init_spd(120, 25));
    int w = 0;
    int h = 0;
    const uint8_t* mask = nullptr;
    // Six frames in a row, each with the same dark block and new noise; each call must give a
    // mask, and the last one is checked.
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const Bytes f = frame(seed);
        mask = g3api_get_spd_mask(f.data(), 120, 25, &w, &h);
        ASSERT_NE(nullptr, mask) << seed;
    }
    EXPECT_EQ(218, w);
    EXPECT_EQ(56, h);
    // The returned pointer is the state's first mask buffer, not a copy.
    EXPECT_EQ(g_spd_info->mask[0], mask);
    // Row 22, column 109 of the 218-wide mask.
    EXPECT_EQ(255, mask[22 * 218 + 109]);  // on the mark's edge
    w = h = 0;
    // A frame of another size than the one given to init gives null and leaves w as it was (0).
    const Bytes wrong(57 * 46, 128);
    EXPECT_EQ(nullptr, g3api_get_spd_mask(wrong.data(), 57, 46, &w, &h));
    EXPECT_EQ(0, w);
    EXPECT_EQ(nullptr, g3api_get_spd_mask(nullptr, 120, 25, &w, &h));

    const Bytes stored(218 * 56, 7);
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_set_spd_mask(nullptr, 218, 56));
    // Only the mask's own 218 x 56 is accepted; a width one over, or 0, is a length error.
    EXPECT_EQ(G3API_ERR_LENGTH, g3api_set_spd_mask(stored.data(), 219, 56));
    EXPECT_EQ(G3API_ERR_LENGTH, g3api_set_spd_mask(stored.data(), 0, 56));
    ASSERT_EQ(G3API_OK, g3api_set_spd_mask(stored.data(), 218, 56));
    // The stored mask is copied byte for byte into the first mask buffer.
    EXPECT_EQ(stored, Bytes(g_spd_info->mask[0], g_spd_info->mask[0] + stored.size()));
}

TEST_F(Spd, VerificationRevokesProbeFeaturesOnTheMask) {
    ASSERT_EQ(G3API_OK, open_fresh(19));
    // Features inside the 107 x 86 frame of type 19.
    const matchfix::Set finger = matchfix::gridSet(45, 5, 107, 86, 10, 10, 10, 9);
    // The same set serves as template and probe, so without a mask the probe matches.
    Bytes packed = packed_template({finger.get()});
    const Bytes probe = packed_probe(finger.get());
    _verify_init_ record = {};
    record.count = 1;
    record.templates[0] = packed.data();
    record.sizes[0] = static_cast<int32_t>(packed.size());
    ASSERT_EQ(G3API_OK, verify_init(&record));
    Bytes out(G3API_TEMPLATE_OUT_BYTES);
    const auto run = [&] {
        _verify_info_ info = {};
        info.probe = probe.data();
        info.probe_length = static_cast<int32_t>(probe.size());
        info.template_out = out.data();
        info.selector = -1;
        return verify(&info);
    };
    EXPECT_EQ(G3API_OK, run());
    ASSERT_EQ(G3API_OK, g3api_init_spd(57, 46));
    // Right after init the mask is empty, so the match still succeeds.
    EXPECT_EQ(G3API_OK, run());  // an empty mask revokes nothing
    // Every mask byte 255 covers the whole 107 x 86 frame of type 19, so every probe feature is
    // revoked and nothing is left to match.
    const Bytes all(107 * 86, 255);
    ASSERT_EQ(G3API_OK, g3api_set_spd_mask(all.data(), 107, 86));
    EXPECT_EQ(G3API_NO_MATCH, run());
}

}  // namespace
}  // namespace algotest

// The feature matcher on hand-built sets: self-match, recovery of a turned
// and shifted copy on both alignment paths, the candidate limits, quick
// matching, the used-feature mask, penalties and the predictor maps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <cmath>

#include "KernelSysLib.h"
#include "g3_extract_filters.h"
#include "g3_extract_keypoints.h"
#include "g3_match_align.h"
#include "img_util.h"
#include "match_fixtures.h"

namespace {

using namespace matchfix;

// A set of one feature per descriptor given as bits flipped from a common
// random descriptor, at spaced positions.
Set oneOf(int n, uint32_t seed) { return gridSet(n, seed, 200, 200, 40, 40, 15, 8); }

TEST(FeatureMatcher, SelfMatchPairsEveryFeatureWithItsCopy) {
    for (uint32_t type : {19u, 29u}) {
        const g3_option o = optionFor(type);
        Set a = oneOf(40, 11);
        a->records[7].angle = -1;  // revoked features take no part
        Set b = clone(a.get());
        Detail d;
        int score = -1;
        ASSERT_EQ(0, g3_match(a.get(), b.get(), &o, &d.d, &score)) << type;
        ASSERT_EQ(39, d.d.pair_count) << type;
        for (int i = 0; i < d.d.pair_count; ++i) {
            EXPECT_EQ(0, d.d.distances[i]);
            EXPECT_EQ(d.d.pairs_a[i] - a->records, d.d.pairs_b[i] - b->records);
        }
        EXPECT_EQ(0, d.d.rotation);
        EXPECT_EQ(0, d.d.offset_x);
        EXPECT_EQ(0, d.d.offset_y);
        EXPECT_EQ(39 * 129, score) << type;
        EXPECT_EQ(0, d.d.repeat_count);
    }
}

TEST(FeatureMatcher, RecoversRotationAndOffsetOnBothPaths) {
    // Type 19 votes once; type 29 tries rotation hypotheses after the
    // relational filter.
    struct Case {
        uint32_t type;
        int degrees;
        int sx;
        int sy;
    };
    const Case cases[] = {{19, 30, 6, -4}, {19, 330, -9, 3}, {19, 5, 0, 0},
                          {29, 30, 6, -4}, {29, 345, -5, 7}, {29, 90, 3, 3}};
    for (const Case& c : cases) {
        const g3_option o = optionFor(c.type);
        Set a = oneOf(40, 5 + c.degrees);
        Set b = turned(a.get(), c.degrees, c.sx, c.sy);
        Detail d;
        int score = 0;
        ASSERT_EQ(0, g3_match(a.get(), b.get(), &o, &d.d, &score));
        SCOPED_TRACE(testing::Message() << "type " << c.type << " rotation " << c.degrees);
        EXPECT_EQ(c.degrees, d.d.rotation);
        EXPECT_NEAR(c.sx, d.d.offset_x, 1);
        EXPECT_NEAR(c.sy, d.d.offset_y, 1);
        EXPECT_GE(d.d.pair_count, 36);
        for (int i = 0; i < b->count; ++i) {
            EXPECT_NEAR(a->records[i].x, b->records[i].x, 1) << i;
            EXPECT_NEAR(a->records[i].y, b->records[i].y, 1) << i;
            EXPECT_EQ(a->records[i].angle, b->records[i].angle) << i;
        }
    }
}

// One A feature against B features at chosen bit distances from it.
struct Probe {
    Set a;
    Set b;
    Probe(const std::vector<int>& bits) {
        a = gridSet(1, 77);
        b = gridSet(static_cast<int>(bits.size()), 78);
        for (size_t i = 0; i < bits.size(); ++i) {
            std::memcpy(b->records[i].descriptor, a->records[0].descriptor, G3_DESCRIPTOR_AREA);
            flipBits(b->records[i], bits[i]);
        }
    }
    int match(const g3_option& o, int* pairs) {
        Detail d;
        int score = 0;
        EXPECT_EQ(0, _g3_match(a.get(), b.get(), &o, &d.d, 0, nullptr, nullptr, nullptr, &score));
        *pairs = d.d.pair_count;
        return score;
    }
};

TEST(FeatureMatcher, CandidateLimitAndRatioTest) {
    const g3_option o = optionFor(19);  // limit 115, ratio 720
    struct Case {
        std::vector<int> bits;
        int pairs;
        int score;
    };
    const Case cases[] = {
        {{115}, 1, 128 - 115 + 1},   // exactly the limit: still a candidate
        {{116}, 0, 0},               // one past it: none
        {{45, 64}, 0, 0},            // 45 x 1024 = 720 x 64: ambiguous
        {{45, 65}, 1, 128 - 45 + 1}, // just clear of the ratio
        {{64, 45}, 0, 0},            // order does not matter
        {{30, 30}, 0, 0},            // an equal second is the second nearest
    };
    for (const Case& c : cases) {
        Probe p(c.bits);
        int pairs = -1;
        EXPECT_EQ(c.score, p.match(o, &pairs)) << c.bits[0];
        EXPECT_EQ(c.pairs, pairs) << c.bits[0];
    }
}

TEST(FeatureMatcher, EmptySetsLeaveTheScoreAlone) {
    const g3_option o = optionFor(19);
    Set a = oneOf(10, 1);
    Set empty(g3_alloc_features(0));
    Detail d;
    d.d.pair_count = 9;
    int score = 1234;
    EXPECT_EQ(0, g3_match(a.get(), empty.get(), &o, &d.d, &score));
    EXPECT_EQ(0, d.d.pair_count);
    EXPECT_EQ(1234, score);
    d.d.pair_count = 9;
    EXPECT_EQ(0, g3_match(empty.get(), a.get(), &o, &d.d, &score));
    EXPECT_EQ(0, d.d.pair_count);
    EXPECT_EQ(1234, score);
    EXPECT_EQ(G3_ERR_ARGUMENT, g3_match(a.get(), a.get(), nullptr, &d.d, &score));
}

TEST(FeatureMatcher, QuickModeSkipsEveryFourthReferenceFeature) {
    const g3_option o = optionFor(19);
    Set a = oneOf(4, 21);
    Set b = clone(a.get());
    Detail d;
    int score = 0;
    ASSERT_EQ(0, _g3_match(a.get(), b.get(), &o, &d.d, 1, nullptr, nullptr, nullptr, &score));
    ASSERT_EQ(3, d.d.pair_count);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(&a->records[0], d.d.pairs_a[i]);
    }
    EXPECT_EQ(3 * 129, score);  // fewer than 5 pairs: no neighbour search
}

TEST(FeatureMatcher, MaskBookkeepingCountsRepeats) {
    const g3_option o = optionFor(19);  // minimum 5 pairs
    {
        Set a = oneOf(8, 31);
        Set b = clone(a.get());
        std::vector<char> mask(8, 0);
        mask[2] = 1;
        mask[5] = 1;
        Detail d;
        int score = 0;
        ASSERT_EQ(0, _g3_match(a.get(), b.get(), &o, &d.d, 0, mask.data(), nullptr, nullptr, &score));
        EXPECT_EQ(8 * 129, score);  // repeats still count in the score
        EXPECT_EQ(2 * 129, d.d.repeat_score);
        EXPECT_EQ(2, d.d.repeat_count);
        EXPECT_EQ(std::vector<char>(8, 1), mask);
    }
    {
        // Fewer than the minimum pair count: no bookkeeping at all.
        Set a = oneOf(4, 32);
        Set b = clone(a.get());
        std::vector<char> mask(4, 0);
        mask[1] = 1;
        Detail d;
        int score = 0;
        ASSERT_EQ(0, _g3_match(a.get(), b.get(), &o, &d.d, 0, mask.data(), nullptr, nullptr, &score));
        EXPECT_EQ(4 * 129, score);
        EXPECT_EQ(0, d.d.repeat_count);
        EXPECT_EQ((std::vector<char>{0, 1, 0, 0}), mask);
    }
}

TEST(FeatureMatcher, PenaltiesAboveThePairValuesGiveZero) {
    const g3_option o = optionFor(19);  // match mode 1: distance penalty
    // Five exact pairs, then three reference features with a probe feature
    // on the same spot whose descriptor is their complement (distance 512).
    Set a = gridSet(8, 41, 200, 200, 40, 40, 20, 4);
    Set b = clone(a.get());
    for (int i = 5; i < 8; ++i) {
        for (int k = 0; k < G3_DESCRIPTOR_AREA; ++k) {
            b->records[i].descriptor[k] = static_cast<uint8_t>(~a->records[i].descriptor[k]);
        }
    }
    std::vector<char> mask(8, 0);
    mask[0] = 1;
    Detail d;
    int score = -1;
    ASSERT_EQ(0, _g3_match(a.get(), b.get(), &o, &d.d, 0, mask.data(), nullptr, nullptr, &score));
    EXPECT_EQ(5, d.d.pair_count);
    EXPECT_EQ(0, score);  // 5 x 129 - 3 x 256 < 0
    EXPECT_EQ(0, d.d.repeat_score);
    EXPECT_EQ(0, d.d.repeat_count);

    // Without penalties (match mode 2) the five pairs count.
    g3_option o2 = o;
    o2.predictor_mode = 2;
    Set b2 = clone(b.get());
    for (int i = 0; i < 8; ++i) {
        b2->records[i] = b->records[i];
    }
    Set a2 = clone(a.get());
    ASSERT_EQ(0, g3_match(a2.get(), b2.get(), &o2, nullptr, &score));
    EXPECT_EQ(5 * 129, score);
}

TEST(FeatureMatcher, NeighbourSearchAddsPairsNearTheAlignedPositions) {
    // Ten exact pairs align the sets; five more reference features sit on
    // probe features whose descriptors are 150 bits off (no candidate) or
    // 100 bits off but ambiguous with a decoy.
    g3_option o = optionFor(19);
    o.ratio_test = 0;
    Set a = gridSet(15, 51, 200, 200, 30, 30, 15, 5);
    Set b = clone(a.get());
    for (int i = 10; i < 15; ++i) {
        flipBits(b->records[i], 120);  // beyond the candidate limit
    }
    Detail d;
    int score = 0;
    ASSERT_EQ(0, g3_match(a.get(), b.get(), &o, &d.d, &score));
    EXPECT_EQ(10, d.d.pair_count);  // 120 is not below the limit of the search either
    EXPECT_EQ(10 * 129, score);

    Set b2 = clone(a.get());
    for (int i = 10; i < 15; ++i) {
        flipBits(b2->records[i], 100);
        b2->records[i].x += 1;  // still within 3 pixels
    }
    // Make the near features lose the candidate step: a decoy reference
    // feature copies each one's descriptor far away.
    Set a2(g3_alloc_features(20));
    a2->count = 20;
    a2->width = 200;
    a2->height = 200;
    a2->descriptor_type = 3;
    for (int i = 0; i < 15; ++i) {
        a2->records[i] = a->records[i];
    }
    for (int i = 15; i < 20; ++i) {
        a2->records[i] = b2->records[i - 5];
        a2->records[i].x = 190;
        a2->records[i].y = 10 + 30 * (i - 15);
        flipBits(a2->records[i], 1);  // nearer to the probe feature than its partner
    }
    Detail d2;
    ASSERT_EQ(0, g3_match(a2.get(), b2.get(), &o, &d2.d, &score));
    EXPECT_EQ(15, d2.d.pair_count);
    int found = 0;
    for (int i = 0; i < d2.d.pair_count; ++i) {
        const long ia = d2.d.pairs_a[i] - a2->records;
        if (ia >= 10 && ia < 15) {
            EXPECT_EQ(ia, d2.d.pairs_b[i] - b2->records);
            EXPECT_EQ(100, d2.d.distances[i]);
            ++found;
        }
    }
    EXPECT_EQ(5, found);
    EXPECT_EQ(10 * 129 + 5 * 29, score);
}

TEST(FeatureMatcher, PredictorMapCells) {
    // 40 x 24 pixels: (40 - 16) / 4 = 6 columns, 2 rows.
    uint16_t** dist = G3CAllocUShortImage(6, 2);
    uint16_t** partner = G3CAllocUShortImage(6, 2);
    std::fill(dist[0], dist[0] + 12, 0xFFFF);
    g3_p1_map maps{dist, partner, nullptr, nullptr};
    struct Case {
        int x, y, d;
        int column, row;  // -1: recorded nowhere
    };
    const Case cases[] = {{5, 8, 50, 0, 0}, {6, 9, 40, 0, 0}, {7, 8, 45, 0, 0}, {4, 8, 1, -1, -1},
                          {31, 15, 70, 5, 1}, {32, 8, 3, -1, -1}, {8, 16, 9, -1, -1}};
    for (const Case& c : cases) {
        output_p1_map(&maps, 6, 2, c.x, c.y, c.d, 1000u + c.d);
    }
    EXPECT_EQ(40, dist[0][0]);
    EXPECT_EQ(1040, partner[0][0]);
    EXPECT_EQ(70, dist[1][5]);
    int filled = 0;
    for (int i = 0; i < 12; ++i) {
        filled += dist[0][i] != 0xFFFF ? 1 : 0;
    }
    EXPECT_EQ(2, filled);
    G3FreeImage(dist);
    G3FreeImage(partner);
}

// A probe image of smooth stripes and the descriptor the extraction's
// descriptor function gives a feature on it.
struct StripeImage {
    int w, h;
    uint8_t* pixels;
    StripeImage(int width, int height) : w(width), h(height) {
        pixels = static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(w) * h, 1));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                pixels[y * w + x] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.7 + y * 0.3));
            }
        }
    }
    void describe(g3_feature& f, const g3_option& o) const {
        g3_matrix* in = matrix_alloc(w, h);
        g3_matrix* gx = matrix_alloc(w, h);
        g3_matrix* gy = matrix_alloc(w, h);
        normalize_to(in->data[0], pixels, w * h);
        matrix_scharr(in, gx, gy);
        g3_descriptor_context dc{};
        dc.matrices = {in, gx, gy};
        dc.width = w;
        dc.height = h;
        std::memset(f.descriptor, 0, sizeof f.descriptor);
        get_feature_data(&f, &dc, f.x << 16, f.y << 16, &o);
        matrix_free(in);
        matrix_free(gx);
        matrix_free(gy);
    }
};

TEST(FeatureMatcher, DescriptorRecomputationForTurnedNeighbours) {
    // A probe carrying its raw image: a neighbour whose stored angle
    // disagrees with its partner's after alignment is judged on a fresh
    // descriptor of the probe image at the partner's angle.
    g3_option o = optionFor(19);
    o.keep_raw_image = 2;
    const int w = 80, h = 80;
    Set a = gridSet(12, 61, w, h, 20, 20, 12, 4);
    Set b = clone(a.get());
    StripeImage image(w, h);
    b->raw_image = image.pixels;
    // The reference feature's descriptor as the extraction's descriptor
    // function sees the probe image there.
    g3_feature& a11 = a->records[11];
    image.describe(a11, o);
    ASSERT_GE(a11.angle, 0);

    b->records[11].angle = static_cast<int16_t>((a11.angle + 90) % 360);
    std::memcpy(b->records[11].descriptor, a11.descriptor, G3_DESCRIPTOR_AREA);
    flipBits(b->records[11], 200);

    Set b2 = clone(b.get());  // the same without the raw image
    Detail d;
    int score = 0;
    ASSERT_EQ(0, g3_match(a.get(), b.get(), &o, &d.d, &score));
    EXPECT_EQ(12, d.d.pair_count);
    EXPECT_EQ(12 * 129, score);

    Detail d2;
    ASSERT_EQ(0, g3_match(a.get(), b2.get(), &o, &d2.d, &score));
    EXPECT_EQ(11, d2.d.pair_count);
}

TEST(FeatureMatcher, ReextractionGivesUnpairedReferenceFeaturesASpareProbeFeature) {
    // Re-extraction switch 1: a reference feature with no probe feature near
    // it takes the lowest-quality spare probe feature, described from the
    // probe image at the carried-back position.
    g3_option o = optionFor(19);
    o.keep_raw_image = 1;
    const int w = 96, h = 96;
    Set a = gridSet(11, 71, w, h, 20, 20, 12, 5);  // 10 shared + 1 alone
    StripeImage image(w, h);
    g3_feature& lone = a->records[10];
    lone.x = 60;
    lone.y = 60;
    image.describe(lone, o);
    ASSERT_GE(lone.angle, 0);
    Set b = gridSet(13, 72, w, h, 20, 20, 12, 5);
    for (int i = 0; i < 10; ++i) {
        b->records[i] = a->records[i];
    }
    // Two spares far from the lone feature; the weaker one is taken.
    b->records[10].x = 85;
    b->records[10].y = 10;
    b->records[10].quality = 50;
    b->records[11].x = 10;
    b->records[11].y = 85;
    b->records[11].quality = 40;
    b->records[12].x = 85;
    b->records[12].y = 85;
    b->records[12].quality = 45;
    b->raw_image = image.pixels;
    std::vector<char> mask(13, 0);
    mask[11] = 1;  // already used by an earlier comparison: not a spare
    Detail d;
    int score = 0;
    ASSERT_EQ(0, _g3_match(a.get(), b.get(), &o, &d.d, 0, mask.data(), nullptr, nullptr, &score));
    EXPECT_EQ(10, d.d.pair_count);  // no context: no re-extraction

    Set b2 = clone(b.get());
    for (int i = 0; i < 13; ++i) {
        b2->records[i] = b->records[i];
    }
    StripeImage image2(w, h);
    b2->raw_image = image2.pixels;
    std::fill(mask.begin(), mask.end(), 0);
    mask[11] = 1;
    g3_extract_info* ctx = g3_create_extract_info(b2.get());
    Detail d2;
    ASSERT_EQ(0, _g3_match(a.get(), b2.get(), &o, &d2.d, 0, mask.data(), ctx, nullptr, &score));
    g3_free_extract_info(ctx);
    ASSERT_EQ(11, d2.d.pair_count);
    EXPECT_EQ(&a->records[10], d2.d.pairs_a[10]);
    EXPECT_EQ(&b2->records[12], d2.d.pairs_b[10]);
    EXPECT_EQ(0, d2.d.distances[10]);
    EXPECT_EQ(60, b2->records[12].x);
    EXPECT_EQ(60, b2->records[12].y);
    EXPECT_EQ(lone.quality, b2->records[12].quality);
    EXPECT_EQ(11 * 129, score);  // re-extraction leaves no penalty behind
}

}  // namespace

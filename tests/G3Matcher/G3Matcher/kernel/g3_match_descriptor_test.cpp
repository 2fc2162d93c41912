// Descriptor distance, uniqueness with its map and adjustment, and the
// fixed-pattern finder, on hand-made feature sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "extract_fixtures.h"
#include "g3_match_descriptor.h"

namespace {

using namespace extractfix;

struct Sketch {
    int x;
    int y;
    uint8_t kind;
    std::vector<uint8_t> descriptor;  // leading bytes; the rest stay 0
    int16_t angle;
};

Features setOf(const std::vector<Sketch>& sketches, uint8_t descriptorType = 3) {
    Features set(g3_alloc_features(static_cast<int>(sketches.size())));
    set->count = static_cast<int>(sketches.size());
    set->descriptor_type = descriptorType;
    for (size_t i = 0; i < sketches.size(); ++i) {
        g3_feature& f = set->records[i];
        f.x = sketches[i].x;
        f.y = sketches[i].y;
        f.kind = sketches[i].kind;
        f.angle = sketches[i].angle;
        if (!sketches[i].descriptor.empty()) {
            std::memcpy(f.descriptor, sketches[i].descriptor.data(), sketches[i].descriptor.size());
        }
    }
    return set;
}

std::vector<uint8_t> ones(int bytes) { return std::vector<uint8_t>(static_cast<size_t>(bytes), 0xFF); }

TEST(MatchDescriptor, BitCountAgreesWithTheBuiltin) {
    Lcg g(77);
    std::vector<uint64_t> values = {0, ~0ull, 1, 1ull << 63, 0x5555555555555555ull};
    for (int i = 0; i < 200; ++i) {
        values.push_back((uint64_t(g.next()) << 49) ^ (uint64_t(g.next()) << 30) ^
                         (uint64_t(g.next()) << 15) ^ g.next());
    }
    for (uint64_t v : values) {
        EXPECT_EQ(__builtin_popcountll(v), diff_feature(v)) << std::hex << v;
    }
}

TEST(MatchDescriptor, HammingDistanceOverTheGivenWords) {
    std::vector<uint8_t> a(64, 0), b(64, 0xFF);
    EXPECT_EQ(192, count_hamming_distance(a.data(), b.data(), 3, 0));
    EXPECT_EQ(256, count_hamming_distance(a.data(), b.data(), 1, 1));
    EXPECT_EQ(512, count_hamming_distance(a.data(), b.data(), 8, 0));
    EXPECT_EQ(512, count_hamming_distance(a.data(), b.data(), 12, 0));  // never past the area
    EXPECT_EQ(0, count_hamming_distance(a.data(), a.data(), 8, 0));
    // Unaligned descriptors inside feature records read the same.
    Features set = setOf({{0, 0, 0, {0x0F, 0, 0, 0, 0, 0, 0, 0, 0x01}, 0},
                          {1, 0, 0, {0xF0, 0, 0, 0, 0, 0, 0, 0, 0x03}, 0}});
    EXPECT_EQ(9, count_hamming_distance(set->records[0].descriptor, set->records[1].descriptor, 2, 0));
    EXPECT_EQ(8, count_hamming_distance(set->records[0].descriptor, set->records[1].descriptor, 1, 0));
    EXPECT_EQ(2, get_match_round_num());
}

TEST(MatchDescriptor, UniquenessFromTheFourNearest) {
    // One feature: nothing near, (4 + 2 + 1 + 1) * 255 / 8 rounded.
    Features one = setOf({{10, 10, 0, {}, 0}});
    fill_uniqueness(one.get(), 0);
    EXPECT_EQ(255, one->records[0].uniqueness);

    // Distances from feature 0: 8 (f1), 16 (f2), 255 for the same position
    // (f3) and for another kind (f4); f5 is revoked but takes part.
    Features set = setOf({{10, 10, 0, {}, 0},
                          {20, 10, 0, {0xFF}, 0},
                          {30, 10, 0, {0xFF, 0xFF}, 0},
                          {10, 10, 0, {0x01}, 0},
                          {40, 10, 1, {0x01}, 0},
                          {50, 10, 0, {0x03}, -1}});
    fill_uniqueness(set.get(), 0);
    // f0: 2 (f5), 8, 16, 255 -> (8 + 16 + 16 + 255 + 4) / 8 = 37.
    EXPECT_EQ(37, set->records[0].uniqueness);
    // f3 sits on f0: their pair counts as 255. f3: 1 (f5), 7 (f1), 15 (f2), 255.
    EXPECT_EQ((4 * 1 + 2 * 7 + 15 + 255 + 4) / 8, set->records[3].uniqueness);
    // f4 has no partner of its kind.
    EXPECT_EQ(255, set->records[4].uniqueness);
    // Quick mode reads one word per distance and multiplies by 4.
    fill_uniqueness(set.get(), 1);
    EXPECT_EQ((4 * 8 + 2 * 32 + 64 + 255 + 4) / 8, set->records[0].uniqueness);

    // Identical descriptors at other positions: distances 0, floor of 1.
    Features same = setOf({{1, 1, 0, {}, 0}, {2, 1, 0, {}, 0}, {3, 1, 0, {}, 0}, {4, 1, 0, {}, 0},
                           {5, 1, 0, {}, 0}});
    fill_uniqueness(same.get(), 0);
    EXPECT_EQ(1, same->records[0].uniqueness);

    // Type 1 compares three words only.
    Features type1 = setOf({{1, 1, 0, {}, 0}, {2, 1, 0, std::vector<uint8_t>(32, 0xFF), 0}}, 1);
    fill_uniqueness(type1.get(), 0);
    EXPECT_EQ((4 * 192 + 2 * 255 + 255 + 255 + 4) / 8, type1->records[0].uniqueness);
    clear_uniqueness(type1.get());
    EXPECT_EQ(0, type1->records[0].uniqueness);
    EXPECT_EQ(0, type1->records[1].uniqueness);
}

TEST(MatchDescriptor, UniquenessMapKeepsTheLargestPerCell) {
    Features set = setOf({{4, 8, 0, {}, 0},     // column -1: outside
                          {5, 8, 0, {0xFF}, 0},  // column 0 (truncating)
                          {7, 9, 0, {0x0F}, 0},
                          {23, 11, 0, ones(8), 0},
                          {100, 8, 0, {}, 0}});  // beyond the map
    set->map_width = 5;
    set->map_height = 2;
    create_uniqueness_map(set.get());
    ASSERT_NE(set->byte_map, nullptr);
    const uint8_t* cells = set->byte_map[0];
    EXPECT_EQ(std::max(set->records[1].uniqueness, set->records[2].uniqueness), cells[0]);
    EXPECT_EQ(set->records[3].uniqueness, cells[3]);
    int filled = 0;
    for (int i = 0; i < 10; ++i) {
        filled += cells[i] != 0;
    }
    EXPECT_EQ(2, filled);
    // Without a map size the set keeps no map.
    set->map_width = 0;
    create_uniqueness_map(set.get());
    EXPECT_EQ(nullptr, set->byte_map);
}

TEST(MatchDescriptor, DistanceGrowsForIndistinctPairs) {
    Option option = detectionOption();  // margin 28, gain 16
    struct Case {
        int d;
        int u;
        int expected;
    };
    for (const Case& c : std::vector<Case>{{50, 100, 50}, {50, 78, 50}, {50, 60, 68}, {480, 0, 486},
                                          {0, 0, 28}, {100, 1, 227}}) {
        EXPECT_EQ(c.expected, adjust_dist_by_uniqueness(c.d, c.u, option.get())) << c.d << "," << c.u;
    }
    option->uniqueness_weight = 29;  // (t * G) / 16 truncates toward zero
    EXPECT_EQ(50 + (18 * 29) / 16, adjust_dist_by_uniqueness(50, 60, option.get()));
    option->uniqueness_weight = 0;
    EXPECT_EQ(1, adjust_dist_by_uniqueness(0, 0, option.get()));
    option->uniqueness_weight = 16;
    option->learned_descriptor = 1;
    EXPECT_EQ(128, adjust_dist_by_uniqueness(100, 1, option.get()));
    EXPECT_EQ(42, adjust_dist_by_uniqueness(42, 0, nullptr));
}

TEST(MatchDescriptor, FixedPatternFinderRevokesRepeatsInPlace) {
    Option option = detectionOption();  // radius 2, limit 115
    const std::vector<uint8_t> near(14, 0xFF);  // 112 bits
    const std::vector<uint8_t> far(15, 0xFF);   // 120 bits
    Features previous = setOf({{10, 10, 0, {}, 0}, {50, 50, 0, {}, 0}, {80, 80, 0, {}, -1}});
    Features current = setOf({{12, 8, 0, near, 0},   // in place, close: revoked
                              {13, 10, 0, {}, 0},    // three pixels away
                              {50, 50, 1, {}, 0},    // other kind
                              {51, 49, 0, far, 0},   // too different
                              {80, 80, 0, {}, 0},    // partner revoked
                              {9, 11, 0, {}, 0},     // in place: revoked
                              {10, 10, 0, {}, -1},   // already revoked: not counted
                              {50, 52, 0, {}, 0}});  // in place: revoked
    int out = -5;
    EXPECT_EQ(3 * 128 / 8, g3_fix_pattern_finder(previous.get(), current.get(), option.get(), &out));
    EXPECT_EQ(3 * 128 / 8, out);
    std::vector<int16_t> angles;
    for (int i = 0; i < current->count; ++i) {
        angles.push_back(current->records[i].angle);
    }
    EXPECT_EQ((std::vector<int16_t>{-1, 0, 0, 0, 0, -1, -1, -1}), angles);

    Features empty = setOf({});
    out = -5;
    EXPECT_EQ(0, g3_fix_pattern_finder(previous.get(), empty.get(), option.get(), &out));
    EXPECT_EQ(0, out);
    out = -5;
    EXPECT_EQ(0, g3_fix_pattern_finder(nullptr, current.get(), option.get(), &out));
    EXPECT_EQ(0, g3_fix_pattern_finder(previous.get(), current.get(), nullptr, &out));
    EXPECT_EQ(-5, out);
}

}  // namespace

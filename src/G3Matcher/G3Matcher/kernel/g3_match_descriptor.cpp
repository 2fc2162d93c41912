/*
 * Compares binary descriptors by Hamming distance over 64-bit words and uses it to score how
 * distinctive each feature is. fill_uniqueness measures every same-kind pair in a set once and
 * keeps, for each feature, its four smallest distances, whose weighted mean becomes that feature's
 * uniqueness. create_uniqueness_map then writes these scores into a coarse grid, keeping each
 * cell's maximum, and adjust_dist_by_uniqueness raises match distances of features less
 * distinctive than the match itself. g3_fix_pattern_finder revokes current features that repeat a
 * previous set's features in place and appearance.
 */
#include "g3_match_descriptor.h"

#include <algorithm>
#include <cstring>

#include "KernelSysLib.h"
#include "img_util.h"

namespace {

// Distances are clamped to this before narrowing to uint8_t, and it is also the "no neighbour"
// value.
constexpr int kMaxDistance = 255;          // distances kept for uniqueness
constexpr int kNeighbours = 4;
constexpr int kLearnedDistanceCeiling = 128;
constexpr int kBinaryDistanceCeiling = 486;

uint64_t word(const uint8_t* descriptor, int i) {
    uint64_t w;
    // Word i starts at byte 8 * i.
    std::memcpy(&w, descriptor + 8 * i, sizeof w);  // the area is not 8-byte aligned
    return w;
}

// Words of a distance by descriptor type: 8, 6 or 3 (quick: 1 or 2).
int wordsFor(int descriptorType, int quick) {
    if (quick != 0) {
        return descriptorType <= 1 ? 1 : 2;
    }
    // Type 3 uses 8 words, type 2 uses 6, and any other type 3.
    return descriptorType == 3 ? 8 : (descriptorType == 2 ? 6 : 3);
}

bool isLive(const g3_feature& f) { return f.angle >= 0; }

// The four smallest distances of one feature, ascending, starting at 255.
struct Nearest {
    uint8_t d[kNeighbours];

    void offer(uint8_t v) {
        // Values equal to the current fourth are dropped too, so offering 255 to an untouched
        // entry changes nothing.
        if (v >= d[kNeighbours - 1]) {
            return;
        }
        int i = kNeighbours - 1;
        while (i > 0 && d[i - 1] > v) {
            d[i] = d[i - 1];
            --i;
        }
        d[i] = v;
    }
    uint8_t uniqueness() const {
        // Weights 4, 2, 1, 1 over 8, rounded: 10, 20, 30, 40 give (154) / 8 = 19; a feature with
        // no counted neighbour keeps 255.
        const int u = (4 * d[0] + 2 * d[1] + d[2] + d[3] + 4) / 8;
        return static_cast<uint8_t>(std::min(std::max(u, 1), kMaxDistance));
    }
};

}  // namespace

int diff_feature(uint64_t value) {
    // Parallel bit count.
    value = value - ((value >> 1) & 0x5555555555555555ull);
    value = (value & 0x3333333333333333ull) + ((value >> 2) & 0x3333333333333333ull);
    value = (value + (value >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    // Multiplying by 0x0101... sums the eight per-byte counts into the top byte.
    return static_cast<int>((value * 0x0101010101010101ull) >> 56);
}

int count_hamming_distance(const uint8_t* p, const uint8_t* q, int words, int quick) {
    if (p == nullptr || q == nullptr) {
        return 0;
    }
    // The word count is clamped to 0..G3_DESCRIPTOR_WORDS; a null descriptor gives distance 0.
    words = std::min(std::max(words, 0), G3_DESCRIPTOR_WORDS);
    int sum = 0;
    for (int i = 0; i < words; ++i) {
        sum += diff_feature(word(p, i) ^ word(q, i));
    }
    // Quick mode reads at most two words, and the sum is multiplied by 4.
    return quick != 0 ? sum * 4 : sum;
}

int get_match_round_num() { return 2; }

void fill_uniqueness(g3_features* set, int quick) {
    if (set == nullptr || set->count < 1) {
        return;
    }
    const int n = set->count;
    const int words = wordsFor(set->descriptor_type, quick);
    // Each pair is measured once and offered to both its features; the same
    // four smallest values result as from a full distance table.
    auto* nearest = static_cast<Nearest*>(KSCAlloc(static_cast<size_t>(n), sizeof(Nearest)));
    if (nearest == nullptr) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Every slot starts at 255, so offer keeps only real smaller distances.
        std::memset(nearest[i].d, kMaxDistance, sizeof nearest[i].d);
    }
    const g3_feature* f = set->records;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            uint8_t d = kMaxDistance;
            // Different kinds and features at the same position get 255, which offer then ignores.
            if (f[i].kind == f[j].kind && (f[i].x != f[j].x || f[i].y != f[j].y)) {
                d = static_cast<uint8_t>(std::min(
                    count_hamming_distance(f[i].descriptor, f[j].descriptor, words, quick),
                    kMaxDistance));
            }
            nearest[i].offer(d);
            nearest[j].offer(d);
        }
    }
    for (int i = 0; i < n; ++i) {
        set->records[i].uniqueness = nearest[i].uniqueness();
    }
    KSFree(nearest);
}

void create_uniqueness_map(g3_features* set) {
    if (set == nullptr) {
        return;
    }
    fill_uniqueness(set, 0);
    // The old map is released first; if the rebuild stops early byte_map stays null.
    KSFree(set->byte_map);
    set->byte_map = nullptr;
    const int w = set->map_width;
    const int h = set->map_height;
    if (w < 1 || h < 1) {
        return;
    }
    uint8_t** map = G3CAllocByteImage(w, h);
    if (map == nullptr) {
        return;
    }
    for (int i = 0; i < set->count; ++i) {
        const g3_feature& f = set->records[i];
        // Truncating toward zero: x = 5..7 still falls into column 0.
        const int64_t column = (int64_t(f.x) - 8) / 4;
        const int64_t row = (int64_t(f.y) - 8) / 4;
        if (column >= 0 && row >= 0 && column < w && row < h) {
            // Revoked features are written too; a cell keeps its highest uniqueness.
            map[row][column] = std::max(map[row][column], f.uniqueness);
        }
    }
    set->byte_map = map;
}

int adjust_dist_by_uniqueness(int d, int u, const g3_option* option) {
    if (option == nullptr) {
        return d;
    }
    // t is negative when uniqueness is below d plus the margin: d = 50, margin 10, u = 40 gives t
    // = -20, and weight 8 raises d to 50 + 160 / 16 = 60.
    const int64_t t = int64_t(u) - (int64_t(option->uniqueness_margin) + d);
    if (t >= 0) {
        return d;
    }
    const int64_t raised = d - (t * option->uniqueness_weight) / 16;
    const int ceiling =
        option->learned_descriptor == 1 ? kLearnedDistanceCeiling : kBinaryDistanceCeiling;
    // The result is clamped to 1..ceiling, with the learned-descriptor ceiling when that option is
    // 1.
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(raised, 1), ceiling));
}

void clear_uniqueness(g3_features* set) {
    if (set == nullptr) {
        return;
    }
    for (int i = 0; i < set->count; ++i) {
        set->records[i].uniqueness = 0;
    }
}

int g3_fix_pattern_finder(const g3_features* previous, g3_features* current,
                          const g3_option* option, int* out) {
    if (previous == nullptr || current == nullptr || option == nullptr) {
        return 0;
    }
    const int64_t radius = option->fixed_pattern_radius;
    const int limit = option->descriptor_distance_limit;
    const int words = wordsFor(current->descriptor_type, 0);
    int revoked = 0;
    for (int i = 0; i < previous->count; ++i) {
        const g3_feature& p = previous->records[i];
        if (!isLive(p)) {
            continue;
        }
        for (int j = 0; j < current->count; ++j) {
            g3_feature& f = current->records[j];
            if (!isLive(f) || f.kind != p.kind) {
                continue;
            }
            const int64_t dx = int64_t(p.x) - f.x;
            const int64_t dy = int64_t(p.y) - f.y;
            // The box is a square of half side radius, bounds inclusive, and the descriptor limit
            // is inclusive too.
            if (dx <= radius && -dx <= radius && dy <= radius && -dy <= radius &&
                count_hamming_distance(p.descriptor, f.descriptor, words, 0) <= limit) {
                // A revoked feature fails isLive afterwards, so it is counted only once across
                // previous features.
                f.angle = -1;
                ++revoked;
            }
        }
    }
    // The share is in 1/128 of all current records, revoked ones included: 10 revoked of 40 gives
    // 32.
    const int share = current->count > 0 ? revoked * 128 / current->count : 0;
    if (out != nullptr) {
        *out = share;
    }
    return share;
}

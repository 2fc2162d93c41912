/*
 * Keeps the probe cache. g3_cache_add matches the probe against each cached entry and merges it
 * into every entry that reaches the threshold. When no entry matches, the probe is pushed to the
 * front, and the last entry is dropped first if the cache is full. Otherwise the best-scoring
 * entry takes in the other matching entries, and the list is reordered by score. g3_cache_learning
 * tries the entries in order against the template, with predictor mode set, and learns the first
 * one that passes; both functions close up emptied slots afterwards.
 */
#include "g3_cache.h"

#include <cstring>
#include <vector>

#include "g3_learning.h"
#include "g3_match.h"

namespace {

// The placement of one feature record, saved before a match that may move an entry's records, so
// that a failed or weak match can be undone.
struct Pose {
    int32_t x, y;
    int16_t angle;
};

std::vector<Pose> savePoses(const g3_features* set) {
    std::vector<Pose> poses(set->count);
    for (int i = 0; i < set->count; ++i)
        poses[i] = Pose{set->records[i].x, set->records[i].y, set->records[i].angle};
    return poses;
}

// Copies back only as many poses as both the set and the saved list hold, so a set whose length
// changed is not overrun.
void restorePoses(g3_features* set, const std::vector<Pose>& poses) {
    for (int i = 0; i < set->count && i < static_cast<int>(poses.size()); ++i) {
        set->records[i].x = poses[i].x;
        set->records[i].y = poses[i].y;
        set->records[i].angle = poses[i].angle;
    }
}

}  // namespace

int8_t g3_cache_grow_best_counter(int8_t counter) {
    return static_cast<int8_t>(counter < 127 ? counter + 1 : 127);
}

int8_t g3_cache_grow_folded_counter(int8_t counter) {
    // The sum is done in int, so 127 + 4 does not wrap in int8_t; for example 118 becomes 122,
    // while 119 gives 123 and becomes 127.
    const int n = counter + 4;
    return static_cast<int8_t>(n >= 123 ? 127 : n);
}

int g3_cache_add(g3_enroll_feature* cache, int capacity, g3_features* probe, const g3_option* opt) {
    if (!cache || !probe || !opt) return -1002;
    // The cache's own capacity caps the one the caller asks for.
    if (capacity > cache->capacity) capacity = cache->capacity;
    // One score per slot; a 0 marks a slot that did not match the probe in this call.
    uint16_t score[G3_CACHE_ENTRIES] = {};
    int result = 0;
    int best = -1;
    const int n = cache->count;
    for (int i = 0; i < n && i < G3_CACHE_ENTRIES; ++i) {
        if (!cache->features[i]) continue;
        // Each entry gets its own clone of the probe, because the match and the union may change
        // the clone; the probe itself stays as it was for the next entry.
        g3_features* clone = g3_clone_features(probe);
        if (!clone) continue;
        g3_match_detail detail{};
        int s = 0;
        result = _g3_match(cache->features[i], clone, opt, &detail, 1, nullptr, nullptr, nullptr, &s);
        if (result == 0 && s >= opt->match_threshold) {
            score[i] = static_cast<uint16_t>(s);
            // Ties go to the later slot, since an equal score also replaces best.
            if (best < 0 || s >= score[best]) best = i;
            increase_matched_ref(&detail);
            union_feature(&cache->features[i], clone, &detail, 1, opt);
        }
        g3_free_match_detail(&detail);
        g3_free_features(clone);
    }

    // No entry matched. If capacity is positive and the cache holds that many, the last entry is
    // released; the rest then shift down one slot and a clone of the probe goes first. With
    // capacity 0 nothing is dropped, and the probe is added only while count is below the cache's
    // own capacity.
    if (best < 0) {
        int count = cache->count;
        if (capacity > 0 && count >= capacity) {
            g3_free_features(cache->features[count - 1]);
            cache->features[--count] = nullptr;
        }
        if (count < cache->capacity) {
            for (int i = count; i > 0; --i) cache->features[i] = cache->features[i - 1];
            cache->features[0] = g3_clone_features(probe);
            cache->count = count + 1;
        } else {
            cache->count = count;
        }
    } else {
        // Each other matching entry is matched against the best one. When it passes, it is folded
        // into the best entry, its score is added to the best one's, and its slot is emptied.
        for (int j = 0; j < n && j < G3_CACHE_ENTRIES; ++j) {
            if (j == best || score[j] == 0 || !cache->features[j]) continue;
            g3_features* entry = cache->features[j];
            // Saved so that a failed or weak match leaves the entry where it was.
            const std::vector<Pose> poses = savePoses(entry);
            g3_match_detail detail{};
            int s = 0;
            result = _g3_match(cache->features[best], entry, opt, &detail, 0, nullptr, nullptr, nullptr, &s);
            if (result != 0) {
                restorePoses(entry, poses);
                g3_free_match_detail(&detail);
                // A matcher error stops the folding and, through result, also skips the reordering
                // below.
                break;
            }
            if (s < opt->match_threshold) {
                restorePoses(entry, poses);
            } else {
                for (int p = 0; p < detail.pair_count; ++p) {
                    if (detail.pairs_a[p])
                        detail.pairs_a[p]->match_counter = g3_cache_grow_best_counter(detail.pairs_a[p]->match_counter);
                    if (detail.pairs_b[p])
                        detail.pairs_b[p]->match_counter = g3_cache_grow_folded_counter(detail.pairs_b[p]->match_counter);
                }
                // An entry the best one could not take stays an entry.
                if (union_feature(&cache->features[best], entry, &detail, 1, opt) == G3_OK) {
                    g3_free_features(entry);
                    cache->features[j] = nullptr;
                    score[best] = static_cast<uint16_t>(score[best] + score[j]);
                    score[j] = 0;
                }
            }
            g3_free_match_detail(&detail);
        }
        if (result == 0) {
            // Highest score first; entries after the last scored one keep their order.
            for (int p = 0; p < n; ++p) {
                // Each round moves the highest remaining score to position p and shifts the
                // entries in between back one. Only a strictly greater score wins, so equal scores
                // keep their relative order.
                int top = p;
                for (int q = p + 1; q < n; ++q)
                    if (score[q] > score[top]) top = q;
                if (score[top] == 0) break;
                g3_features* moved = cache->features[top];
                const uint16_t moved_score = score[top];
                for (int q = top; q > p; --q) {
                    cache->features[q] = cache->features[q - 1];
                    score[q] = score[q - 1];
                }
                cache->features[p] = moved;
                score[p] = moved_score;
            }
        }
    }
    // The slots set to null above are closed up before the size check.
    g3_compact_enroll_feature(cache);
    g3_keep_feature_size(cache, opt);
    return result;
}

int g3_cache_learning(g3_enroll_feature* enroll, g3_enroll_feature* cache, const g3_option* opt) {
    if (!enroll || !cache || !opt) return -1002;
    // An empty or negative count is set to 0.
    if (cache->count <= 0) {
        cache->count = 0;
        return G3_LEARNING_NOTHING;
    }
    g3_option copy = *opt;
    // Learning from the cache runs on a copy of the options with predictor_mode 1; the caller's
    // options are not changed.
    copy.predictor_mode = 1;
    bool learned = false;
    for (int t = 0; t < cache->count && !learned; ++t) {
        g3_features* entry = cache->features[t];
        if (!entry) continue;
        int u = 0;
        // A quick match screens each entry first. Only an entry that reaches the threshold gets a
        // detail list, sized to the template's sub-templates, and the full enrolment match.
        if (g3_match_enroll_quick(enroll, entry, nullptr, &copy, &u) < 0) return -1000;
        if (u < copy.match_threshold) continue;
        g3_match_detail_list* list = g3_alloc_match_detail_list(enroll->count);
        if (!list) return -1000;
        int s = 0;
        if (g3_match_enroll(enroll, entry, list, &copy, &s) != 0) {
            g3_free_match_detail_list(list);
            return -1000;
        }
        if (s >= copy.match_threshold && g3_learning(enroll, list, &copy) == 0) {
            g3_free_features(entry);
            cache->features[t] = nullptr;
            learned = true;
        }
        g3_free_match_detail_list(list);
    }
    g3_compact_enroll_feature(cache);
    if (!learned) return G3_LEARNING_NOTHING;
    // flag counts learning generations and stops at 255.
    if (enroll->flag != 255) ++enroll->flag;
    return 0;
}

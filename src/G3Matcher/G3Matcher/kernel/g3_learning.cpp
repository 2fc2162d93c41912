/*
 * Folds matched verification features back into an enrollment template and keeps the template
 * within a size budget. g3_learning first raises the saturating match counters of every matched
 * pair, then unions each well-scored probe set into its own sub-template with union_feature. It
 * next tries to bridge the other sub-templates into the first slot with more than three pairs, and
 * finally lets g3_keep_feature_size revoke crowded, low-counter features until the size estimate
 * fits. Each feature's match_counter (held in -128..127), quality and angle (-1 marks a revoked
 * feature) are the shared state that decides which of two coinciding features survives. The other
 * functions append cloned sets, measure how far two sets overlap on an 8-pixel grid, and demote or
 * count locked features.
 */
#include "g3_learning.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "KernelSysLib.h"
#include "g3_match.h"
#include "g3_match_align.h"

namespace {

// Lock mode: only when saturated_quality_mode is 1 does G3_LOCKED_QUALITY protect a feature.
bool lockOn(const g3_option* opt) { return opt->saturated_quality_mode == 1; }

bool isLocked(const g3_feature& f, const g3_option* opt) {
    return lockOn(opt) && f.quality == G3_LOCKED_QUALITY;
}

// Saturating increase for non-negative steps: a counter of 125 bumped by 4 stays at 127 instead of
// wrapping negative.
void bump(int8_t& counter, int by) {
    counter = static_cast<int8_t>(std::min(127, counter + by));
}

// Saturating decrement: -128 stays -128.
void lower(int8_t& counter) {
    if (counter > -128) {
        --counter;
    }
}

uint32_t q(const g3_feature& f) { return static_cast<uint32_t>(f.quality); }

// Allocates the template on first use, then appends a clone of set. A null set, or a template
// already at G3_MAX_SUBTEMPLATES or at its capacity, is skipped with G3_OK, so callers cannot tell
// a skipped set from an appended one.
int appendWith(g3_enroll_feature** enroll, const g3_features* set,
               g3_features* (*clone)(const g3_features*)) {
    if (enroll == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (*enroll == nullptr) {
        *enroll = g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES);
        if (*enroll == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
    }
    g3_enroll_feature* e = *enroll;
    if (set == nullptr || e->count >= G3_MAX_SUBTEMPLATES || e->count >= e->capacity) {
        return G3_OK;
    }
    g3_features* copy = clone(set);
    if (copy == nullptr) {
        return G3_ERR_NO_MEMORY;  // the set is not in the template
    }
    e->features[e->count++] = copy;
    return G3_OK;
}

}  // namespace

// Moves the non-null sub-templates to the front in their original order and nulls the vacated
// tail, so the first count entries are all non-null afterwards.
void g3_compact_enroll_feature(g3_enroll_feature* enroll) {
    int n = 0;
    for (int i = 0; i < enroll->count; ++i) {
        if (enroll->features[i] != nullptr) {
            enroll->features[n++] = enroll->features[i];
        }
    }
    for (int i = n; i < enroll->count; ++i) {
        enroll->features[i] = nullptr;
    }
    enroll->count = n;
}

// Every pair raises both of its features' counters by one. This is how repeatedly matched features
// accumulate the weight that union_feature and g3_keep_feature_size compare.
void increase_matched_ref(g3_match_detail* detail) {
    if (detail == nullptr) {
        return;
    }
    for (int i = 0; i < detail->pair_count; ++i) {
        if (detail->pairs_a[i] != nullptr) {
            bump(detail->pairs_a[i]->match_counter, 1);
        }
        if (detail->pairs_b[i] != nullptr) {
            bump(detail->pairs_b[i]->match_counter, 1);
        }
    }
}

// Merges source into *target. A matched feature settles the contest with its partner in place, a
// new feature is appended, and a near duplicate may replace its neighbour. Source is rewritten to
// hold only the appended records, and the target's cached raw_image, bit_map and byte_map are
// dropped because its records change. With replace other than 1, near duplicates are simply
// dropped.
int union_feature(g3_features** target, g3_features* source, g3_match_detail* pairs, int replace,
                  const g3_option* opt) {
    if (target == nullptr || *target == nullptr || source == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    g3_features* T = *target;
    const int R = opt->union_revoke_radius;
    int kept = 0;
    for (int i = 0; i < source->count; ++i) {
        g3_feature& s = source->records[i];
        bool keep = false;
        // t points into the target's records, so assigning *t overwrites the template feature in
        // place.
        g3_feature* t = find_matched_feat(&s, pairs, nullptr);
        if (isLocked(s, opt)) {
            keep = true;
        } else if (t != nullptr) {
            // The higher counter wins, and equal counters go to the higher quality. For example,
            // counters 6 and 6 with qualities 40 and 30 let s replace t, unless t is locked.
            const int c = s.match_counter - t->match_counter;
            if (c > 0 || (c == 0 && q(s) > q(*t))) {
                if (!isLocked(*t, opt)) {
                    *t = s;
                }
            } else if (opt->boundary_extension != 0 && t->quality == 0 && s.quality != 0) {
                *t = s;
            }
            // Around the surviving feature, unlocked target features within R on both axes lose
            // (angle -1) when their counter trails t's by more than union_counter_gap. t itself
            // trails by 0, so it survives unless the gap is negative.
            if (R > 0) {
                for (int k = 0; k < T->count; ++k) {
                    g3_feature& u = T->records[k];
                    if (std::abs(u.x - t->x) < R && std::abs(u.y - t->y) < R &&
                        t->match_counter - u.match_counter > opt->union_counter_gap && !isLocked(u, opt)) {
                        u.angle = -1;
                    }
                }
            }
        } else {
            // An unmatched feature is appended only when feat_is_near_new returns null for it.
            g3_feature* n = feat_is_near_new(T, &s, 9, nullptr);
            if (n == nullptr) {
                keep = true;
            } else if (replace == 1) {
                // When bridge_score is positive, pairs involving a zero-quality feature are
                // dropped. Otherwise a neighbour with a counter of 0 or more is replaced by a
                // feature with a higher counter.
                if (opt->bridge_score > 0 && (s.quality == 0 || n->quality == 0)) {
                    // dropped
                } else if (n->match_counter >= 0 && n->match_counter < s.match_counter) {
                    *n = s;
                } else if (q(s) > q(*n)) {
                    lower(n->match_counter);
                    if (n->match_counter < -3) {
                        *n = s;
                    }
                }
            }
        }
        if (keep) {
            source->records[kept++] = s;
        }
    }
    // Kept records were compacted to the front of source as the loop ran.
    source->count = kept;
    KSFree(T->raw_image);
    KSFree(T->bit_map);
    KSFree(T->byte_map);
    T->raw_image = nullptr;
    T->bit_map = nullptr;
    T->byte_map = nullptr;
    // Revoked records are removed before the target grows, so their slots can be reused by
    // appended features.
    g3_remove_revoked_feature(T);
    if (kept == 0) {
        return G3_OK;
    }
    // Growth is capped at G3_MAX_FEATURES. Kept features beyond the free room are silently not
    // copied: if the target is 5 short of the cap, only the first 5 kept records are appended.
    const int grown = std::min(T->count + kept, G3_MAX_FEATURES);
    // Reallocates whenever the capacity differs from the new count, including to shrink it, so
    // capacity ends equal to count.
    if (grown > T->capacity || grown < T->capacity) {
        const int rc = g3_realloc_features(target, grown);
        if (rc != G3_OK) {
            return rc;
        }
        T = *target;
    }
    const int room = grown - T->count;
    std::memcpy(T->records + T->count, source->records, sizeof(g3_feature) * static_cast<size_t>(room));
    T->count = grown;
    return G3_OK;
}

// Bounding box of both sets, taken from find_feat_near_bound for each set that reports one. The
// ±2^30 sentinels stay in place and false is returned when neither set does.
bool get_features_boundary(const g3_features* t1, const g3_features* t2, int* minx, int* miny,
                           int* maxx, int* maxy) {
    *minx = *miny = 1 << 30;
    *maxx = *maxy = -(1 << 30);
    bool any = false;
    for (const g3_features* set : {t1, t2}) {
        int x0, y0, x1, y1;
        if (find_feat_near_bound(set, &x0, &y0, &x1, &y1) != 0) {
            *minx = std::min(*minx, x0);
            *miny = std::min(*miny, y0);
            *maxx = std::max(*maxx, x1);
            *maxy = std::max(*maxy, y1);
            any = true;
        }
    }
    return any;
}

// Zeroed byte grid of columns x rows cells, or null for a non-positive size or a failed
// allocation.
uint8_t* get_bridge_feature_img(int columns, int rows) {
    if (columns <= 0 || rows <= 0) {
        return nullptr;
    }
    return static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(columns) * rows, 1));
}

void set_feature_img_pixel_id(uint8_t* cells, int columns, int rows, int minx, int miny,
                              const g3_features* set, uint8_t id) {
    for (int i = 0; set != nullptr && i < set->count; ++i) {
        // Each feature falls into an 8 x 8 pixel cell. ORing the id lets a cell touched by both
        // sets read 3 (1 | 2).
        const int c = (set->records[i].x - minx) / 8;
        const int r = (set->records[i].y - miny) / 8;
        if (c >= 0 && c < columns && r >= 0 && r < rows) {
            cells[static_cast<size_t>(r) * columns + c] |= id;
        }
    }
}

// Counts grid cells whose value equals the given one.
int counting_feature_eara(const uint8_t* cells, int count, uint8_t value) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        n += cells[i] == value ? 1 : 0;
    }
    return n;
}

// Percentage of t2's occupied 8-pixel cells that t1 also occupies. Cells holding only t2 count as
// b2, and cells holding both count as b3. It returns 0 for an empty t2, a missing box, a box under
// 4 pixels on either axis, or a failed grid allocation.
int counting_merge_percentage(const g3_features* t1, const g3_features* t2, const g3_option* /*opt*/) {
    if (t2 == nullptr || t2->count <= 0) {
        return 0;
    }
    int x0, y0, x1, y1;
    if (!get_features_boundary(t1, t2, &x0, &y0, &x1, &y1) || x1 - x0 < 4 || y1 - y0 < 4) {
        return 0;
    }
    // A span of 20 pixels gives 20 / 8 + 1 = 3 columns, so both border features land inside the
    // grid.
    const int columns = (x1 - x0) / 8 + 1;
    const int rows = (y1 - y0) / 8 + 1;
    uint8_t* cells = get_bridge_feature_img(columns, rows);
    if (cells == nullptr) {
        return 0;
    }
    set_feature_img_pixel_id(cells, columns, rows, x0, y0, t1, 1);
    set_feature_img_pixel_id(cells, columns, rows, x0, y0, t2, 2);
    const int b2 = counting_feature_eara(cells, columns * rows, 2);
    const int b3 = counting_feature_eara(cells, columns * rows, 3);
    KSFree(cells);
    // For example, b2 = 3 and b3 = 7 give 100 - 300 / 10 = 70. With b2 = 1 and b3 = 2, the result
    // is 100 - 33 = 67, because the truncation rounds the overlap up.
    return b2 + b3 > 0 ? 100 - b2 * 100 / (b2 + b3) : 0;
}

// Score a bridge must reach. fusion_score wins outright when it is not below bridge_score.
// Otherwise bridge_score applies to an anchor with more than bridge_feature_limit features, or to
// an overlap of at least bridge_merge_percent, and fusion_score to a smaller overlap.
int get_group_bridge_threshold(const g3_features* t1, const g3_features* t2, int /*score*/,
                               const g3_option* opt) {
    const int M = opt->fusion_score;
    const int M2 = opt->bridge_score;
    if (M >= M2) {
        return M;
    }
    if (t1 != nullptr && t1->count > opt->bridge_feature_limit) {
        return M2;
    }
    return counting_merge_percentage(t1, t2, opt) < opt->bridge_merge_percent ? M : M2;
}

// Stable sort by descending match_counter, so features with equal counters keep their listed
// order.
void qsort_g3f(g3_feature** refs, int n) {
    if (refs == nullptr || n <= 1) {
        return;
    }
    std::stable_sort(refs, refs + n,
                     [](const g3_feature* a, const g3_feature* b) { return a->match_counter > b->match_counter; });
}

// Shrinks an over-budget template by revoking crowded features with low counters, then drops
// sub-templates left with fewer than min_subtemplate_features features.
int g3_keep_feature_size(g3_enroll_feature* enroll, const g3_option* opt) {
    if (enroll == nullptr || opt == nullptr || enroll->count <= 0) {
        return G3_OK;
    }
    // Estimated bytes saved per revoked feature. For the binary descriptor with descriptor_type 2,
    // that is (324 + 7) >> 3 = 41 descriptor bytes plus 8, which gives 49.
    const int cost = opt->learned_descriptor == 1
                         ? 24
                         : ((enroll->features[0]->descriptor_type * 162 + 7) >> 3) + 8;
    int length = 0;
    // With no output buffer, only the length is wanted. Later the estimate is lowered by cost per
    // revocation instead of compressing again.
    const int rc = g3_compress_enroll_feature(enroll, nullptr, &length, opt);
    if (rc != G3_OK) {
        return rc;
    }
    int64_t estimate = length;
    const int64_t limit = opt->max_template_size;
    if (estimate <= limit) {
        return G3_OK;
    }
    int widest = 0;
    for (int i = 0; i < enroll->count; ++i) {
        widest = std::max(widest, enroll->features[i]->count);
    }
    g3_feature** refs = static_cast<g3_feature**>(
        KSCAlloc(static_cast<size_t>(widest > 0 ? widest : 1), sizeof(g3_feature*)));
    if (refs == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    bool done = false;
    // Each round widens the squared crowding radius by 2 (9, 11, 13, ...), so pairs that are too
    // far apart to compete at first are drawn in later.
    for (int64_t r2 = 9; !done; r2 += 2) {
        sort_enroll_features(enroll);
        bool canRevoke = false;
        for (int s = enroll->count - 1; s >= 0 && !done; --s) {
            g3_features* set = enroll->features[s];
            // Within a set, higher-counter features are visited first and act as the ones that
            // stay.
            int n = get_valid_feature_list(refs, set);
            qsort_g3f(refs, n);
            int revoked = 0;
            for (int i = 0; i < n; ++i) {
                g3_feature* f = refs[i];
                if (f == nullptr) {
                    continue;
                }
                // Each later feature within the radius is penalised at most once per round,
                // because it is removed from refs and cannot itself penalise others in this round.
                for (int j = i + 1; j < n; ++j) {
                    g3_feature* g = refs[j];
                    if (g == nullptr) {
                        continue;
                    }
                    const int64_t dx = g->x - f->x;
                    const int64_t dy = g->y - f->y;
                    // The dy check alone rejects most distant pairs. The int64_t arithmetic keeps
                    // the squares from overflowing.
                    if (dy * dy > r2 || dx * dx + dy * dy > r2) {
                        continue;
                    }
                    // A feature is revoked only after its counter drops below -3, so a feature at
                    // 0 needs four crowded rounds before it goes.
                    lower(g->match_counter);
                    refs[j] = nullptr;
                    if (g->match_counter < -3) {
                        g->angle = -1;
                        ++revoked;
                    }
                }
            }
            // Sets are walked from last to first after sort_enroll_features, and work stops as
            // soon as the estimate fits.
            estimate -= static_cast<int64_t>(cost) * revoked;
            if (estimate <= limit) {
                done = true;
            }
            if (valid_feature_count(set) > 1) {
                canRevoke = true;
            }
        }
        // A template whose size is mostly not features cannot get under the
        // limit by revoking: stop once no sub-template has two live features.
        if (!canRevoke) {
            done = true;
        }
    }
    KSFree(refs);
    // Revoked records are removed only here, after all rounds. Undersized sub-templates are freed
    // and their slots compacted away.
    for (int i = 0; i < enroll->count; ++i) {
        g3_remove_revoked_feature(enroll->features[i]);
        if (enroll->features[i]->count < opt->min_subtemplate_features) {
            g3_free_features(enroll->features[i]);
            enroll->features[i] = nullptr;
        }
    }
    g3_compact_enroll_feature(enroll);
    return G3_OK;
}

// Learns from one verification. Slot k of the list pairs with sub-template k, and the list's
// feature sets are consumed (freed and nulled) whenever a union is attempted. It returns
// G3_LEARNING_NOTHING when nothing could be merged, otherwise the first recorded failure or the
// result of the size trim.
int g3_learning(g3_enroll_feature* enroll, g3_match_detail_list* list, const g3_option* opt) {
    if (list == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (enroll == nullptr || enroll->count <= 0) {
        return G3_LEARNING_NOTHING;
    }
    // Counters rise for every detail, including details beyond the template's sub-template count
    // that get no union.
    const int slots = std::min(list->count, enroll->count);
    for (int k = 0; k < list->count; ++k) {
        increase_matched_ref(list->details[k]);
    }
    // A union that could not grow its target: reported, and its source kept.
    int failure = G3_OK;
    bool learned = false;
    for (int k = 0; k < slots; ++k) {
        g3_match_detail* d = list->details[k];
        if (d == nullptr || list->features[k] == nullptr ||
            static_cast<int>(d->final_score) < opt->learning_score) {
            continue;
        }
        // Every non-G3_OK result from the union is reported as G3_ERR_NO_MEMORY.
        const int joined = union_feature(&enroll->features[k], list->features[k], d, 1, opt);
        g3_free_features(list->features[k]);
        list->features[k] = nullptr;
        if (joined != G3_OK) {
            failure = G3_ERR_NO_MEMORY;
            continue;
        }
        learned = true;
    }
    if (!learned) {
        return failure != G3_OK ? failure : G3_LEARNING_NOTHING;
    }
    // The first slot with more than three matched pairs becomes the anchor that other
    // sub-templates may be bridged into.
    int anchor = -1;
    for (int k = 0; k < slots; ++k) {
        if (list->details[k] != nullptr && list->details[k]->pair_count > 3) {
            anchor = k;
            break;
        }
    }
    if (anchor >= 0 && enroll->count > 1) {
        for (int k = 0; k < slots; ++k) {
            if (k == anchor || list->details[k] == nullptr || enroll->features[k] == nullptr) {
                continue;
            }
            g3_features* sub = enroll->features[k];
            struct Pose {
                int32_t x, y;
                int16_t angle;
            };
            // Saves each record's position and angle, so a sub-template that is not bridged keeps
            // its own coordinates and angles whatever g3_match leaves in them.
            Pose* pose = static_cast<Pose*>(KSCAlloc(static_cast<size_t>(sub->count > 0 ? sub->count : 1), sizeof(Pose)));
            if (pose == nullptr) {
                // The bridge cannot be tried: the template stays whole, the
                // failure is reported.
                failure = G3_ERR_NO_MEMORY;
                continue;
            }
            for (int i = 0; i < sub->count; ++i) {
                pose[i] = {sub->records[i].x, sub->records[i].y, sub->records[i].angle};
            }
            auto restore = [&]() {
                for (int i = 0; i < sub->count; ++i) {
                    sub->records[i].x = pose[i].x;
                    sub->records[i].y = pose[i].y;
                    sub->records[i].angle = pose[i].angle;
                }
            };
            g3_match_detail pairs{};
            int s = 0;
            const int rc = g3_match(enroll->features[anchor], sub, opt, &pairs, &s);
            if (rc != G3_OK) {
                restore();
                failure = rc;
            } else if (s < get_group_bridge_threshold(enroll->features[anchor], sub, s, opt)) {
                restore();
            } else {
                // The anchor side gains 1 and the sub-template side gains 4. A sub-template
                // feature at most 2 below its partner then leads (counters 5 and 7 become 9 and
                // 8), so union_feature copies it over the anchor's feature unless that feature is
                // locked.
                for (int i = 0; i < pairs.pair_count; ++i) {
                    bump(pairs.pairs_a[i]->match_counter, 1);
                    bump(pairs.pairs_b[i]->match_counter, 4);
                }
                // On success, the sub-template's remaining records now live in the anchor and its
                // slot is emptied for compaction.
                if (union_feature(&enroll->features[anchor], sub, &pairs, 1, opt) == G3_OK) {
                    g3_free_features(sub);
                    enroll->features[k] = nullptr;
                } else {
                    // The bridge failed: what the anchor did not take stays
                    // a sub-template of its own.
                    failure = G3_ERR_NO_MEMORY;
                }
            }
            g3_free_match_detail(&pairs);
            KSFree(pose);
        }
        g3_compact_enroll_feature(enroll);
    }
    // The size trim runs after any successful union, even when a bridge failed, but a recorded
    // failure takes precedence over its result.
    const int kept = g3_keep_feature_size(enroll, opt);
    return failure != G3_OK ? failure : kept;
}

// Appends a copy made by g3_clone_features.
int g3_append_feature(g3_enroll_feature** enroll, const g3_features* set) {
    return appendWith(enroll, set, g3_clone_features);
}

// Appends a copy made by g3_clone_features_plus.
int g3_append_feature_plus(g3_enroll_feature** enroll, const g3_features* set) {
    return appendWith(enroll, set, g3_clone_features_plus);
}

// In lock mode, demotes every locked feature to one quality step below the lock, so union_feature
// and the radius revocation no longer protect it.
void g3_revise_response(g3_features* set, const g3_option* opt) {
    if (set == nullptr || opt == nullptr || !lockOn(opt)) {
        return;
    }
    for (int i = 0; i < set->count; ++i) {
        if (set->records[i].quality == G3_LOCKED_QUALITY) {
            set->records[i].quality = G3_LOCKED_QUALITY - 1;
        }
    }
}

// Number of locked features in one set. It is 0 whenever lock mode is off or the set is null.
int g3_count_enroll_feat_by_features(const g3_features* set, const g3_option* opt) {
    if (set == nullptr || opt == nullptr || !lockOn(opt)) {
        return 0;
    }
    int n = 0;
    for (int i = 0; i < set->count; ++i) {
        n += set->records[i].quality == G3_LOCKED_QUALITY ? 1 : 0;
    }
    return n;
}

// Sum of the locked counts over all sub-templates.
int g3_count_enroll_feat(const g3_enroll_feature* enroll, const g3_option* opt) {
    int n = 0;
    for (int i = 0; enroll != nullptr && i < enroll->count; ++i) {
        n += g3_count_enroll_feat_by_features(enroll->features[i], opt);
    }
    return n;
}

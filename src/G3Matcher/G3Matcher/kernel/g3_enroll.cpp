/*
 * Builds enrolment templates from a series of touches. In the default method each touch is cloned
 * into the environment and cross-tested both ways against every stored touch. This fills a
 * pair-count matrix and, for each linked cell, keeps the pair list and a snapshot of match
 * counters. Once more than fusion_count touches are stored, they are merged: the best-linked
 * unused touch is chosen as base repeatedly, its linked touches are folded into a copy of it, and
 * later touches are learned into or appended to that template. The fusion and swipe methods append
 * and fuse sub-templates instead, and g3_enroll_final releases the environment and resets counters
 * before returning the template.
 */
#include "g3_enroll.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "KernelSysLib.h"
#include "g3_extract.h"
#include "g3_learning.h"
#include "g3_match.h"
#include "g3_match_align.h"
#include "g3_swipe_chain.h"
#include "img_util.h"

namespace {

// Touches at or above this count (stored for the merge) need 3 links to
// become a merge base, below it 2.
constexpr int kManyTouches = 6;
// Cross-test cells hold pair counts up to one byte.
constexpr int kCellMax = 255;
// Final match counters: a feature confirmed this often is kept for good.
constexpr int kCounterSaturation = 31;
constexpr int8_t kCounterKept = 127;
constexpr int8_t kCounterModeStart = -5;

g3_match_detail* newDetail() {
    return static_cast<g3_match_detail*>(KSAlloc(sizeof(g3_match_detail)));
}

// Matrices are row-major with capacity columns; with capacity 5, cell (2, 3) is byte 5 * 2 + 3 =
// 13.
int cell(const g3_enroll_environment* env, const uint8_t* matrix, int r, int c) {
    return matrix[static_cast<size_t>(r) * env->capacity + c];
}

// The stored touch an index of a touch list names, or null.
bool storedTouch(const g3_enroll_environment* env, int i) {
    return env->touches != nullptr && i >= 0 && i < env->touch_count && env->touches[i] != nullptr;
}

// Moves a set into the template (no copy); false when the template is full.
bool adopt(g3_enroll_feature* enroll, g3_features* set) {
    // Two limits apply: the template's own capacity and G3_MAX_SUBTEMPLATES. The set is stored by
    // pointer, so on true the template holds it and the caller must not free it.
    if (enroll->count >= enroll->capacity || enroll->count >= G3_MAX_SUBTEMPLATES) {
        return false;
    }
    enroll->features[enroll->count++] = set;
    return true;
}

// Compares only the record count and the first record, byte for byte; two empty sets count as the
// same.
bool sameFirstRecord(const g3_features* a, const g3_features* b) {
    if (a->count != b->count) {
        return false;
    }
    return a->count == 0 || std::memcmp(&a->records[0], &b->records[0], sizeof(g3_feature)) == 0;
}

// The base touch's records carry their index (plus 1) in the matcher's
// working bytes while the base copy grows, so that a kept pair list, which
// names features of the stored base touch, can be carried over to the copy.
void tagRecords(g3_features* set) {
    for (int i = 0; i < set->count; ++i) {
        // Tags start at 1, so a zero tag means untagged; the three bytes hold tags up to 16777215,
        // that is indices up to 16777214.
        const uint32_t tag = static_cast<uint32_t>(i) + 1;
        set->records[i].matcher_work[0] = static_cast<uint8_t>(tag);
        set->records[i].matcher_work[1] = static_cast<uint8_t>(tag >> 8);
        set->records[i].matcher_work[2] = static_cast<uint8_t>(tag >> 16);
    }
}

uint32_t tagOf(const g3_feature& f) {
    return f.matcher_work[0] | static_cast<uint32_t>(f.matcher_work[1]) << 8 |
           static_cast<uint32_t>(f.matcher_work[2]) << 16;
}

void clearTags(g3_features* set) {
    // The loop condition also accepts a null set.
    for (int i = 0; set != nullptr && i < set->count; ++i) {
        std::memset(set->records[i].matcher_work, 0, sizeof(set->records[i].matcher_work));
    }
}

// A pair list like `kept` (A side in the stored base touch, B side in the
// stored touch being folded) naming the sets the merge works on. Its A side
// names the base copy's records where they still carry the base's own
// (untouched) features; a feature the copy no longer holds as it was is named
// in `standIn`, a copy of the base touch, where an overwrite changes nothing
// that is kept and the stored base touch stays as it is. Its B side names the
// same records of `moved`, the copy of the touch that is folded in. The
// tables are the caller's.
bool carryPairs(const g3_match_detail* kept, const g3_features* baseTouch, g3_features* copy,
                g3_features* standIn, const g3_features* touch, g3_features* moved,
                g3_match_detail* out) {
    // At least one slot is asked for, so an empty pair list still gets its tables.
    if (g3_alloc_match_detail(out, kept->pair_count > 0 ? kept->pair_count : 1) != G3_OK) {
        return false;
    }
    const int n = baseTouch->count;
    // byIndex maps an index of the base touch to the record of the growing copy that still carries
    // that index's tag.
    g3_feature** byIndex = static_cast<g3_feature**>(KSCAlloc(static_cast<size_t>(n > 0 ? n : 1),
                                                              sizeof(g3_feature*)));
    if (byIndex == nullptr) {
        g3_free_match_detail(out);
        return false;
    }
    for (int i = 0; i < copy->count; ++i) {
        const uint32_t tag = tagOf(copy->records[i]);
        // Tag 0 (records coming from folded touches, whose tags are cleared) or a tag above n
        // names no base feature and is skipped.
        if (tag >= 1 && tag <= static_cast<uint32_t>(n)) {
            byIndex[tag - 1] = &copy->records[i];
        }
    }
    out->pair_count = kept->pair_count;
    out->score = kept->score;
    out->rotation = kept->rotation;
    out->offset_x = kept->offset_x;
    out->offset_y = kept->offset_y;
    for (int p = 0; p < kept->pair_count; ++p) {
        g3_feature* onCopy = nullptr;
        if (kept->pairs_a[p] != nullptr) {
            // Pairs are rebased by pointer offset: a pair naming baseTouch->records + 7 maps to
            // the copy record tagged 8, or else to standIn->records[7].
            const ptrdiff_t a = kept->pairs_a[p] - baseTouch->records;
            if (a >= 0 && a < n) {
                onCopy = byIndex[a] != nullptr ? byIndex[a] : &standIn->records[a];
            }
        }
        g3_feature* onMoved = nullptr;
        if (kept->pairs_b[p] != nullptr) {
            // The B side keeps its index, because moved is a clone of the stored touch with its
            // records in the same order.
            const ptrdiff_t b = kept->pairs_b[p] - touch->records;
            if (b >= 0 && b < moved->count) {
                onMoved = &moved->records[b];
            }
        }
        out->pairs_a[p] = onCopy;
        out->pairs_b[p] = onMoved;
        out->distances[p] = kept->distances[p];
    }
    KSFree(byIndex);
    return true;
}

// Fusion of one sub-template into the others it matches; true when it was
// folded into at least one. *last receives the result of every match made;
// a matcher error ends the offering.
bool offerSubTemplate(g3_enroll_feature* enroll, int i, const int* targets, int targetCount,
                      const g3_option* opt, int* last) {
    bool folded = false;
    for (int t = 0; t < targetCount; ++t) {
        const int j = targets[t];
        if (j == i || enroll->features[j] == nullptr) {
            continue;
        }
        // Each target gets its own clone of sub-template i, since the match and the union may
        // change the clone.
        g3_features* clone = g3_clone_features_plus(enroll->features[i]);
        if (clone == nullptr) {
            *last = G3_ERR_NO_MEMORY;
            break;
        }
        g3_match_detail pairs{};
        int score = 0;
        const int rc = g3_match(enroll->features[j], clone, opt, &pairs, &score);
        *last = rc;
        bool joined = true;
        // Only a match that reaches fusion_score folds. A lower score leaves joined true, and the
        // offer goes on to the next target.
        if (rc == G3_OK && score >= opt->fusion_score) {
            increase_matched_ref(&pairs);
            // A union that could not grow the target leaves sub-template i
            // whole where it is: it is not folded.
            joined = union_feature(&enroll->features[j], clone, &pairs, 1, opt) == G3_OK;
            folded = folded || joined;
        }
        g3_free_match_detail(&pairs);
        g3_free_features(clone);
        if (!joined) {
            *last = G3_ERR_NO_MEMORY;
            break;
        }
        // A matcher error ends the offer, after its clone and pairs have been freed.
        if (rc != G3_OK) {
            break;
        }
    }
    return folded;
}

// Stores a clone of the touch for the merge and, unless enrolment matches
// quickly, cross-tests it with every stored touch. The add result: `result`
// (also when the list is full and the touch is not stored),
// G3_ENROLL_REDUNDANT when a stored touch repeats it (redundancy by area),
// the first failing cross test (the touch stays stored), or -1000 when the
// clone cannot be had.
int storeTouch(g3_enroll_environment* env, g3_features* touch, const g3_option* opt, int result) {
    // A missing or full list stores nothing, and the incoming result is passed through.
    if (env->touches == nullptr || env->touch_count >= env->capacity) {
        return result;
    }
    const int k = env->touch_count;
    env->touches[k] = g3_clone_features(touch);
    if (env->touches[k] == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    env->touch_count = k + 1;
    // Quick enrolment stores the touch but makes no cross tests, so its row and column of the
    // matrix stay as they were.
    const bool quick = opt->quick_enroll != 0;
    if (quick) {
        return result;
    }
    const bool byArea = opt->redundancy_mode == 2;
    int failure = G3_OK;
    for (int i = 0; i < k; ++i) {
        if (env->touches[i] == nullptr) {
            continue;
        }
        // Both directions are tested: cell (i, k) matches stored touch i against the new one, and
        // cell (k, i) does the reverse. The first failure is kept, but the loop goes on testing
        // the remaining touches.
        const int a = cross_test(env, i, k, touch, opt);
        const int b = cross_test(env, k, i, env->touches[i], opt);
        if (failure == G3_OK) {
            failure = a != G3_OK ? a : b;
        }
        if (byArea && redundant_test(env->touches[i], touch, opt) == 1) {
            result = G3_ENROLL_REDUNDANT;
        }
    }
    return failure != G3_OK ? failure : result;
}

}  // namespace

// Shared with the swipe chain: offers sub-template i to the listed ones.
bool g3_offer_sub_template(g3_enroll_feature* enroll, int i, const int* targets, int targetCount,
                           const g3_option* opt, int* last) {
    return offerSubTemplate(enroll, i, targets, targetCount, opt, last);
}

void g3_release_match_detail(g3_match_detail* detail) {
    if (detail != nullptr) {
        g3_free_match_detail(detail);
        KSFree(detail);
    }
}

// One block holds rows row pointers followed by rows * cols cells, so free_2d_ptr releases it all
// with a single free; 3 x 3 takes 3 + 9 = 12 pointer slots.
void*** alloc_2d_ptr(int cols, int rows) {
    if (cols < 1 || rows < 1) {
        return nullptr;
    }
    const size_t r = static_cast<size_t>(rows);
    const size_t c = static_cast<size_t>(cols);
    void*** block = static_cast<void***>(KSCAlloc(r + r * c, sizeof(void*)));
    if (block == nullptr) {
        return nullptr;
    }
    void** cells = reinterpret_cast<void**>(block + r);
    for (size_t i = 0; i < r; ++i) {
        block[i] = cells + i * c;
    }
    return block;
}

void free_2d_ptr(void*** block) { KSFree(block); }

g3_feature_pose* g3_save_pose(const g3_features* set) {
    if (set == nullptr) {
        return nullptr;
    }
    // At least one slot, so an empty set still gets a non-null pose list to restore.
    auto* saved = static_cast<g3_feature_pose*>(
        KSCAlloc(static_cast<size_t>(set->count > 0 ? set->count : 1), sizeof(g3_feature_pose)));
    if (saved == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < set->count; ++i) {
        saved[i] = {set->records[i].x, set->records[i].y, set->records[i].angle};
    }
    return saved;
}

// Takes ownership of saved: it is released on every path, including a null set.
void g3_restore_pose(g3_features* set, g3_feature_pose* saved) {
    if (set == nullptr || saved == nullptr) {
        KSFree(saved);
        return;
    }
    for (int i = 0; i < set->count; ++i) {
        set->records[i].x = saved[i].x;
        set->records[i].y = saved[i].y;
        set->records[i].angle = saved[i].angle;
    }
    KSFree(saved);
}

uint8_t* g3_enroll_snapshot(const g3_enroll_environment* env, int r, int c) {
    if (env == nullptr || env->snapshots == nullptr || r < 0 || c < 0 || r >= env->capacity ||
        c >= env->capacity) {
        return nullptr;
    }
    return static_cast<uint8_t*>(env->snapshots[r][c]);
}

g3_match_detail* g3_enroll_detail(const g3_enroll_environment* env, int r, int c) {
    if (env == nullptr || env->details == nullptr || r < 0 || c < 0 || r >= env->capacity ||
        c >= env->capacity) {
        return nullptr;
    }
    return static_cast<g3_match_detail*>(env->details[r][c]);
}

g3_enroll_environment* g3_enroll_init2() {
    return static_cast<g3_enroll_environment*>(KSAlloc(sizeof(g3_enroll_environment)));
}

g3_enroll_environment* g3_enroll_init(const g3_option* opt) {
    if (opt == nullptr) {
        return nullptr;
    }
    g3_enroll_environment* env = g3_enroll_init2();
    if (env == nullptr) {
        return nullptr;
    }
    // A non-positive enroll_count leaves capacity 0 and no tables, and then no touch can be
    // stored.
    const int a = opt->enroll_count > 0 ? opt->enroll_count : 0;
    env->capacity = a;
    if (a == 0) {
        return env;
    }
    const size_t n = static_cast<size_t>(a);
    // The matrix and the per-cell tables are capacity x capacity; each per-touch list has capacity
    // entries.
    env->cross_matrix = static_cast<uint8_t*>(KSCAlloc(n * n, 1));
    env->details = alloc_2d_ptr(a, a);
    env->snapshots = alloc_2d_ptr(a, a);
    env->touches = static_cast<g3_features**>(KSCAlloc(n, sizeof(g3_features*)));
    env->images = static_cast<uint8_t**>(KSCAlloc(n, sizeof(uint8_t*)));
    env->used = static_cast<uint8_t*>(KSCAlloc(n, 1));
    env->sets = static_cast<g3_features**>(KSCAlloc(n, sizeof(g3_features*)));
    // The extra list exists only when the method has the G3_ENROLL_METHOD_EXTRA bit.
    if ((opt->enroll_method & G3_ENROLL_METHOD_EXTRA) != 0) {
        env->extra = static_cast<g3_features**>(KSCAlloc(n, sizeof(g3_features*)));
    }
    return env;
}

void g3_free_cross_test_data(g3_enroll_environment* env) {
    // Without the tables there is no cell to walk (capacity squared cells).
    if (env == nullptr || (env->details == nullptr && env->snapshots == nullptr)) {
        return;
    }
    for (int r = 0; r < env->capacity; ++r) {
        for (int c = 0; c < env->capacity; ++c) {
            if (env->details != nullptr) {
                g3_release_match_detail(static_cast<g3_match_detail*>(env->details[r][c]));
                env->details[r][c] = nullptr;
            }
            if (env->snapshots != nullptr) {
                KSFree(env->snapshots[r][c]);
                env->snapshots[r][c] = nullptr;
            }
        }
    }
}

void g3_free_enroll_list(g3_enroll_environment* env) {
    if (env == nullptr) {
        return;
    }
    // The images and sets arrays are kept, only emptied; the extra array itself is freed.
    for (int i = 0; env->images != nullptr && i < env->capacity; ++i) {
        KSFree(env->images[i]);
        env->images[i] = nullptr;
    }
    env->image_count = 0;
    for (int i = 0; env->sets != nullptr && i < env->capacity; ++i) {
        g3_free_features(env->sets[i]);
        env->sets[i] = nullptr;
    }
    env->set_count = 0;
    if (env->extra != nullptr) {
        for (int i = 0; i < env->capacity; ++i) {
            g3_free_features(env->extra[i]);
        }
        KSFree(env->extra);
        env->extra = nullptr;
    }
    env->extra_count = 0;
}

void g3_free_enroll_environment(g3_enroll_environment* env) {
    if (env == nullptr) {
        return;
    }
    // The cell data is released first, because walking it needs the details and snapshots tables
    // that are freed below.
    g3_free_cross_test_data(env);
    g3_free_enroll_list(env);
    for (int i = 0; env->touches != nullptr && i < env->capacity; ++i) {
        g3_free_features(env->touches[i]);
    }
    free_2d_ptr(env->details);
    free_2d_ptr(env->snapshots);
    KSFree(env->cross_matrix);
    KSFree(env->touches);
    KSFree(env->images);
    KSFree(env->sets);
    KSFree(env->used);
    g3_free_features(env->previous);
    KSFree(env->quick_block);
    g3_free_enroll_feature(env->result);
    g3_free_enroll_feature(env->chain_template);
    g3_release_match_detail(env->chain);
    KSFree(env);
}

// A match counts as a repeat when both offsets are below 4 units and the rotation is near 0 from
// either side. With step 5, |dx| and |dy| must be below 20 and the rotation below 20 or above 340;
// a step of 0 never counts.
int check_redundant(const g3_match_detail* detail, int step) {
    if (detail == nullptr || step == 0) {
        return 0;
    }
    // In 64 bits: four units of a large unit do not fit an int.
    const int64_t unit = step;
    const int64_t rotation = detail->rotation;
    return std::abs(int64_t{detail->offset_x}) < 4 * unit &&
                   std::abs(int64_t{detail->offset_y}) < 4 * unit &&
                   (rotation < 2 * unit + 10 || rotation > 350 - 2 * unit)
               ? 1
               : 0;
}

int redundant_test(const g3_features* previous, g3_features* touch, const g3_option* opt) {
    if (previous == nullptr || touch == nullptr || opt == nullptr) {
        return 0;
    }
    // The touch's poses are saved first because _g3_match may move its records; they are put back
    // whatever the result. When the save fails, the touch counts as not redundant.
    g3_feature_pose* saved = g3_save_pose(touch);
    if (saved == nullptr) {
        return 0;
    }
    g3_match_detail detail{};
    int score = 0;
    const int rc = _g3_match(previous, touch, opt, &detail, 0, nullptr, nullptr, nullptr, &score);
    // Redundant needs all four: a clean match, at least two pairs, a score of at least
    // redundant_score, and offsets within check_redundant's limits.
    const int redundant = rc == G3_OK && detail.pair_count >= 2 && score >= opt->redundant_score &&
                                  check_redundant(&detail, opt->redundant_offset_unit) == 1
                              ? 1
                              : 0;
    g3_free_match_detail(&detail);
    g3_restore_pose(touch, saved);
    return redundant;
}

int cross_test(g3_enroll_environment* env, int r, int c, const g3_features* set, const g3_option* opt) {
    if (env == nullptr || set == nullptr || opt == nullptr || !storedTouch(env, r) ||
        !storedTouch(env, c) || env->cross_matrix == nullptr || env->details == nullptr ||
        env->snapshots == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    // The match runs on a clone of set, so the caller's set is not moved.
    g3_features* clone = g3_clone_features(set);
    g3_match_detail* detail = newDetail();
    if (clone == nullptr || detail == nullptr) {
        g3_free_features(clone);
        KSFree(detail);
        return G3_ERR_NO_MEMORY;
    }
    int score = 0;
    const int rc = g3_match(env->touches[r], clone, opt, detail, &score);
    if (rc != G3_OK) {
        g3_release_match_detail(detail);
        g3_free_features(clone);
        return rc;
    }
    // A cell holds the pair count, clipped to 255, or 0 when there are fewer than two pairs or the
    // score misses fusion_score; for example, 300 pairs store 255.
    const int value = detail->pair_count < 2 || score < opt->fusion_score
                          ? 0
                          : std::min(detail->pair_count, kCellMax);
    env->cross_matrix[static_cast<size_t>(r) * env->capacity + c] = static_cast<uint8_t>(value);
    int result = G3_OK;
    // A value is either 0 or at least 2 here, so this branch covers every linked cell.
    if (value > 1) {
        increase_matched_ref(detail);
        // The pairs go on naming stored touch c, which outlives the clone;
        // the clone holds c's features in the same order.
        g3_features* target = env->touches[c];
        for (int p = 0; p < detail->pair_count; ++p) {
            const ptrdiff_t index = detail->pairs_b[p] - clone->records;
            detail->pairs_b[p] =
                index >= 0 && index < target->count ? &target->records[index] : nullptr;
        }
        uint8_t* counters = static_cast<uint8_t*>(
            KSCAlloc(static_cast<size_t>(clone->count > 0 ? clone->count : 1), 1));
        if (counters == nullptr) {
            result = G3_ERR_NO_MEMORY;
        } else {
            // The counters are taken from the clone after increase_matched_ref has run, in touch
            // c's record order. merge_feature later puts them on the copy of c that it folds in.
            for (int i = 0; i < clone->count; ++i) {
                counters[i] = static_cast<uint8_t>(clone->records[i].match_counter);
            }
        }
        // A cell tested again replaces its earlier pair list and snapshot.
        g3_release_match_detail(static_cast<g3_match_detail*>(env->details[r][c]));
        KSFree(env->snapshots[r][c]);
        env->details[r][c] = detail;
        env->snapshots[r][c] = counters;
    } else {
        g3_release_match_detail(detail);
    }
    g3_free_features(clone);
    return result;
}

// Picks the unused stored touch linked to the most other unused touches; on a tie the first row
// wins. With fewer than 6 touches it needs 2 links, otherwise 3; so with 7 touches and a best of 2
// links the result is -1.
int choose_base(const g3_enroll_environment* env, const uint8_t* matrix, int /*level*/) {
    if (env == nullptr || matrix == nullptr || env->used == nullptr) {
        return -1;
    }
    const int n = std::min(env->touch_count, env->capacity);
    const int needed = n < kManyTouches ? 2 : 3;
    int best = -1;
    int bestLinks = 0;
    for (int r = 0; r < n; ++r) {
        if (env->used[r] != 0 || !storedTouch(env, r)) {
            continue;
        }
        int links = 0;
        for (int c = 0; c < n; ++c) {
            if (c != r && env->used[c] == 0 && cell(env, matrix, r, c) != 0) {
                ++links;
            }
        }
        if (links > bestLinks) {
            best = r;
            bestLinks = links;
        }
    }
    return bestLinks >= needed ? best : -1;
}

int merge_feature(g3_enroll_environment* env, uint8_t* matrix, int r, g3_features** base,
                  const g3_option* opt) {
    if (env == nullptr || matrix == nullptr || base == nullptr || *base == nullptr || opt == nullptr ||
        !storedTouch(env, r)) {
        return G3_ERR_ARGUMENT;
    }
    const int n = std::min(env->touch_count, env->capacity);
    const g3_features* baseTouch = env->touches[r];
    // standIn gives pairs a record to name when the growing copy no longer holds a base feature as
    // it was, so the stored base touch is never written.
    g3_features* standIn = g3_clone_features(baseTouch);
    if (standIn == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    int rc = G3_OK;
    // Folds each unused stored touch linked to r, in index order.
    for (int i = 0; i < n; ++i) {
        if (i == r || env->used[i] != 0 || cell(env, matrix, r, i) == 0 || !storedTouch(env, i)) {
            continue;
        }
        const g3_match_detail* kept = g3_enroll_detail(env, r, i);
        const uint8_t* counters = g3_enroll_snapshot(env, r, i);
        if (kept == nullptr || counters == nullptr) {
            continue;
        }
        // A copy is turned and folded in: the stored touch stays as it was
        // until the whole merge has succeeded.
        const g3_features* stored = env->touches[i];
        g3_features* moved = g3_clone_features(stored);
        if (moved == nullptr) {
            rc = G3_ERR_NO_MEMORY;
            break;
        }
        // The clone is turned and shifted by the cross test's rotation and offsets so that its
        // features sit in the base's frame. It then gets the counters snapshotted at that test.
        g3_rotate_feature(moved, kept->rotation);
        g3_shift_feature(moved, kept->offset_x, kept->offset_y);
        for (int k = 0; k < moved->count; ++k) {
            moved->records[k].match_counter = static_cast<int8_t>(counters[k]);
        }
        // Cleared so that none of its records can be taken for a tagged base record.
        clearTags(moved);
        g3_match_detail pairs{};
        if (!carryPairs(kept, baseTouch, *base, standIn, stored, moved, &pairs)) {
            g3_free_features(moved);
            rc = G3_ERR_NO_MEMORY;
            break;
        }
        rc = union_feature(base, moved, &pairs, 0, opt);
        g3_free_match_detail(&pairs);
        g3_free_features(moved);
        if (rc != G3_OK) {
            break;
        }
        // Marked 2 (folded), and its row and column of the working matrix are zeroed, so
        // choose_base no longer counts links to it; the caller marks the base itself 1.
        env->used[i] = 2;
        for (int k = 0; k < env->capacity; ++k) {
            matrix[static_cast<size_t>(i) * env->capacity + k] = 0;
            matrix[static_cast<size_t>(k) * env->capacity + i] = 0;
        }
    }
    g3_free_features(standIn);
    return rc;
}

namespace {

// Hands a merged template to the environment: it becomes the template, or
// its sets follow those of a template already there.
void install(g3_enroll_environment* env, g3_enroll_feature* built) {
    if (env->result == nullptr) {
        env->result = built;
        return;
    }
    for (int i = 0; i < built->count; ++i) {
        if (!adopt(env->result, built->features[i])) {
            g3_free_features(built->features[i]);
        }
    }
    built->count = 0;
    g3_free_enroll_feature(built);
}

}  // namespace

int g3_enroll_merge(g3_enroll_environment* env, const g3_option* opt) {
    if (env == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    const int n = std::min(env->touch_count, env->capacity);
    if (n > 0 && (env->cross_matrix == nullptr || env->used == nullptr || env->touches == nullptr)) {
        return G3_ERR_NO_MEMORY;
    }
    // The template is built apart and the stored touches are only read until
    // it is whole: a merge that fails leaves no half-made template and every
    // touch stored, for the next try to start again from all of them.
    g3_enroll_feature* built = g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES);
    if (built == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // With no touches, an empty template is installed.
    if (n <= 0) {
        install(env, built);
        return G3_OK;
    }
    const size_t cells = static_cast<size_t>(env->capacity) * env->capacity;
    uint8_t* matrix = static_cast<uint8_t*>(KSAlloc(cells));
    if (matrix == nullptr) {
        g3_free_enroll_feature(built);
        return G3_ERR_NO_MEMORY;
    }
    // The merge works on a copy of the matrix because it zeroes cells; env->cross_matrix stays
    // whole for another try.
    std::memcpy(matrix, env->cross_matrix, cells);
    std::memset(env->used, 0, static_cast<size_t>(env->capacity));
    int rc = G3_OK;
    for (;;) {
        const int r = choose_base(env, matrix, 0);
        if (r < 0) {
            break;
        }
        g3_features* grown = g3_clone_features(env->touches[r]);
        if (grown == nullptr) {
            rc = G3_ERR_NO_MEMORY;
            break;
        }
        env->used[r] = 1;
        const int baseCount = grown->count;
        tagRecords(grown);
        rc = merge_feature(env, matrix, r, &grown, opt);
        clearTags(grown);
        if (rc != G3_OK) {
            g3_free_features(grown);
            break;
        }
        const int grownCount = grown->count;
        // When the template is full, the grown set is dropped.
        if (!adopt(built, grown)) {
            g3_free_features(grown);
        }
        // The loop ends after a base that the merge did not grow, for example a base of 40 records
        // that is still 40 afterwards; it also ends when choose_base finds no base.
        if (grownCount <= baseCount) {
            break;
        }
    }
    KSFree(matrix);
    if (rc != G3_OK) {
        g3_free_enroll_feature(built);
        // used is cleared so that the touches, all still stored, count as unused on the next try.
        std::memset(env->used, 0, static_cast<size_t>(env->capacity));
        return rc;
    }
    // Whole: the touches folded into a base are released, the others move
    // into the template as they are.
    for (int i = 0; i < n; ++i) {
        // Touches marked 1 were bases; their grown copies are already in built, so they stay
        // stored and go with the environment.
        if (env->used[i] == 2) {
            g3_free_features(env->touches[i]);
            env->touches[i] = nullptr;
        } else if (env->used[i] == 0 && env->touches[i] != nullptr && adopt(built, env->touches[i])) {
            env->touches[i] = nullptr;
        }
    }
    install(env, built);
    return G3_OK;
}

g3_enroll_feature* g3_enroll_result(g3_enroll_environment* env, const g3_option* opt) {
    if (env == nullptr || opt == nullptr) {
        return nullptr;
    }
    // The merge runs only once; later calls return the template already installed.
    if (env->result == nullptr && g3_enroll_merge(env, opt) != G3_OK) {
        return nullptr;
    }
    return env->result;
}

int g3_enroll_fusion(g3_enroll_feature* enroll, const g3_option* opt) {
    if (enroll == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    const int n = enroll->count;
    if (n <= 1) {
        return G3_OK;
    }
    // Every index is listed as a target; offerSubTemplate skips i itself and emptied slots.
    int* everyone = static_cast<int*>(KSCAlloc(static_cast<size_t>(n), sizeof(int)));
    if (everyone == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    for (int j = 0; j < n; ++j) {
        everyone[j] = j;
    }
    int last = G3_OK;
    // Works from the last sub-template backwards; a folded one is released, so later offers skip
    // it.
    for (int i = n - 1; i >= 0; --i) {
        if (enroll->features[i] == nullptr) {
            continue;
        }
        if (offerSubTemplate(enroll, i, everyone, n, opt, &last)) {
            g3_free_features(enroll->features[i]);
            enroll->features[i] = nullptr;
        }
        // Only an allocation failure stops the fusion. Other matcher results let it go on, and the
        // last one is returned.
        if (last == G3_ERR_NO_MEMORY) {
            break;
        }
    }
    KSFree(everyone);
    g3_compact_enroll_feature(enroll);
    return last;
}

int g3_enroll_add_feature(g3_features* touch, g3_enroll_environment* env, int* area,
                          const g3_option* opt) {
    if (area == nullptr || touch == nullptr || env == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    *area = 0;
    const int method = opt->enroll_method;
    // Fusion method: the area the touch matches in the current template decides redundancy, then
    // the touch is appended and all sub-templates are fused again.
    if (method == G3_ENROLL_METHOD_FUSION) {
        g3_enroll_feature* T = g3_enroll_result(env, opt);
        if (T == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
        g3_match_detail_list* list = g3_alloc_match_detail_list(T->count);
        if (list == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
        int score = 0;
        const int rc = g3_match_enroll(T, touch, list, opt, &score);
        *area = rc == G3_OK ? list->matched_area : 0;
        g3_free_match_detail_list(list);
        if (rc != G3_OK) {
            return G3_ERR_NO_MEMORY;
        }
        const int result = *area >= opt->redundant_area ? G3_ENROLL_REDUNDANT : G3_OK;
        if (g3_append_feature_plus(&env->result, touch) != G3_OK) {
            return G3_ERR_NO_MEMORY;
        }
        if (g3_enroll_fusion(env->result, opt) != G3_OK) {
            return G3_ERR_NO_MEMORY;
        }
        return result;
    }
    if (method == G3_ENROLL_METHOD_SWIPE) {
        return g3_enroll_add_feature_swipe(touch, env, nullptr, opt);
    }

    const bool quick = opt->quick_enroll != 0;
    const bool byArea = !quick && opt->redundancy_mode == 2;
    int result = G3_OK;
    // Mode 1 compares with the previous kept touch only; a redundant touch does not replace it.
    if (!quick && opt->redundancy_mode == 1) {
        if (env->previous != nullptr && redundant_test(env->previous, touch, opt) == 1) {
            result = G3_ENROLL_REDUNDANT;
        } else {
            g3_features* previous = g3_clone_features(touch);
            if (previous == nullptr) {
                return G3_ERR_NO_MEMORY;
            }
            g3_free_features(env->previous);
            env->previous = previous;
        }
    }

    // The template stage starts once more than fusion_count touches are stored; with fusion_count
    // 3, the first four touches are stored and the fifth triggers the merge.
    if (env->touch_count > opt->fusion_count) {
        // Template stage: learn the touch into the merged template, or append it.
        const bool fresh = env->result == nullptr;
        g3_enroll_feature* T = g3_enroll_result(env, opt);
        if (T == nullptr) {
            // The stored touches could not be merged now and are all still
            // stored: this touch joins them, and the next touch or the final
            // step merges them all.
            if (env->touches == nullptr || env->touch_count >= env->capacity) {
                return G3_ERR_NO_MEMORY;
            }
            return storeTouch(env, touch, opt, result);
        }
        if (fresh && byArea) {
            // Recorded right after the merge, so the growth check below measures from the merged
            // template.
            env->enrolled_area = g3_enroll_area(T);
        }
        g3_match_detail_list* list = g3_alloc_match_detail_list(T->count);
        if (list == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
        int score = 0;
        const int rc = quick ? g3_match_enroll_quick(T, touch, list, opt, &score)
                             : g3_match_enroll(T, touch, list, opt, &score);
        if (rc != G3_OK) {
            g3_free_match_detail_list(list);
            return rc;
        }
        // A weak match is taken as new ground: the touch is appended as a sub-template of its own
        // rather than learned.
        if (score < opt->redundant_score) {
            g3_free_match_detail_list(list);
            if (g3_append_feature(&env->result, touch) != G3_OK) {
                return G3_ERR_NO_MEMORY;
            }
            if (byArea) {
                env->enrolled_area = g3_enroll_area(env->result);
            }
            return result;
        }
        const int learned = g3_learning(T, list, opt);
        g3_free_match_detail_list(list);
        if (learned == G3_LEARNING_NOTHING) {
            if (g3_append_feature(&env->result, touch) != G3_OK) {
                return G3_ERR_NO_MEMORY;
            }
        } else if (learned != G3_OK) {
            return learned;
        }
        if (byArea) {
            const int now = g3_enroll_area(env->result);
            const int growth = now - env->enrolled_area;
            env->enrolled_area = now;
            // Redundant when the area grew by less than redundant_area; a shrinking area (negative
            // growth) counts as not redundant.
            result = growth >= 0 && growth < opt->redundant_area ? G3_ENROLL_REDUNDANT : G3_OK;
        }
        return result;
    }

    // Cross-test stage: store the touch and match it with every stored one.
    return storeTouch(env, touch, opt, result);
}

g3_enroll_feature* g3_enroll_final(g3_enroll_environment* env, const g3_option* opt) {
    if (env == nullptr) {
        return nullptr;
    }
    if (opt == nullptr) {
        g3_free_enroll_environment(env);
        return nullptr;
    }
    // A merge that fails leaves no template: the environment's release below
    // takes the stored touches with it.
    g3_enroll_feature* T = g3_enroll_result(env, opt);
    // The environment gives up the template, so its release below does not free it.
    env->result = nullptr;
    if (T != nullptr && (opt->enroll_method == G3_ENROLL_METHOD_FUSION ||
                         opt->enroll_method == G3_ENROLL_METHOD_SWIPE)) {
        g3_enroll_fusion(T, opt);
        for (int i = 0; i < T->count; ++i) {
            g3_features* sub = T->features[i];
            // For these methods, the images are dropped from each sub-template before it is
            // returned.
            KSFree(sub->raw_image);
            G3FreeImage(sub->bit_map);
            G3FreeImage(sub->byte_map);
            sub->raw_image = nullptr;
            sub->bit_map = nullptr;
            sub->byte_map = nullptr;
        }
    }
    if (T != nullptr && env->extra != nullptr) {
        for (int e = 0; e < env->extra_count && e < env->capacity; ++e) {
            g3_features* extra = env->extra[e];
            // An extra set is added only while there is room and no sub-template has the same
            // first record. A set that is adopted is cleared from the list, so the environment's
            // release skips it.
            if (extra == nullptr || T->count >= G3_MAX_SUBTEMPLATES) {
                continue;
            }
            bool present = false;
            for (int i = 0; i < T->count && !present; ++i) {
                present = sameFirstRecord(T->features[i], extra);
            }
            if (!present && adopt(T, extra)) {
                env->extra[e] = nullptr;
            }
        }
    }
    g3_free_enroll_environment(env);
    if (T == nullptr) {
        return nullptr;
    }
    // Methods with either of the two low bits set start every counter at -5. Otherwise a counter
    // above 31 becomes 127 and the rest are multiplied by 4, so 10 gives 40 and 31 gives 124.
    const bool modeStart = (opt->enroll_method & 3) != 0;
    for (int i = 0; i < T->count; ++i) {
        g3_features* sub = T->features[i];
        for (int k = 0; k < sub->count; ++k) {
            g3_feature& f = sub->records[k];
            if (modeStart) {
                f.match_counter = kCounterModeStart;
            } else if (f.match_counter > kCounterSaturation) {
                f.match_counter = kCounterKept;
            } else {
                f.match_counter = static_cast<int8_t>(f.match_counter * 4);
            }
            if (opt->saturated_quality_mode == 1) {
                f.quality = G3_LOCKED_QUALITY;
            }
        }
    }
    // An empty template, or one that fails the size check, is freed, and null is returned.
    if (T->count == 0 || g3_keep_feature_size(T, opt) != G3_OK) {
        g3_free_enroll_feature(T);
        return nullptr;
    }
    T->flag = 0;
    return T;
}

int g3_enroll_add_image(const uint8_t* image, int width, int height, g3_enroll_environment* env,
                        int* area, const g3_option* opt) {
    if (image == nullptr || env == nullptr || area == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    g3_features* set = nullptr;
    const int rc = g3_extract_flat(image, width, height, &set, opt);
    if (rc != G3_OK) {
        return rc;
    }
    env->image_width = width;
    env->image_height = height;
    // The image goes into the slot that the touch is about to take, replacing any earlier image
    // there.
    const int k = env->touch_count;
    if (env->images != nullptr && k >= 0 && k < env->capacity) {
        KSFree(env->images[k]);
        env->images[k] = g3_clone_image(image, width, height);
        env->image_count = std::max(env->image_count, k + 1);
    }
    // The extracted set is freed after it is added; storeTouch keeps a clone of its own.
    const int added = g3_enroll_add_feature(set, env, area, opt);
    g3_free_features(set);
    return added;
}

g3_enroll_feature* g3_enroll_generate(g3_features* const* sets, int count, int* area,
                                      const g3_option* opt) {
    if (sets == nullptr || area == nullptr || opt == nullptr) {
        return nullptr;
    }
    g3_enroll_environment* env = g3_enroll_init(opt);
    if (env == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        if (sets[i] != nullptr) {
            // The add results, errors included, are not checked; the template is built from
            // whatever the environment accepted.
            g3_enroll_add_feature(sets[i], env, area, opt);
        }
    }
    return g3_enroll_final(env, opt);
}

uint8_t** g3_row_image_copy(const uint8_t* image, long width, long height) {
    if (image == nullptr || width < 1 || height < 1 || width > G3_MAX_IMAGE_SIDE ||
        height > G3_MAX_IMAGE_SIDE) {
        return nullptr;
    }
    uint8_t** copy = G3AllocByteImage(static_cast<int>(width), static_cast<int>(height));
    if (copy != nullptr) {
        // The source is one contiguous width * height buffer, copied in a single piece through
        // copy[0].
        std::memcpy(copy[0], image, static_cast<size_t>(width) * static_cast<size_t>(height));
    }
    return copy;
}

int g3_extract_flat(const uint8_t* image, long width, long height, g3_features** out,
                    const g3_option* opt, bool* copyFailed) {
    // copyFailed lets a caller tell a failed copy apart from an out-of-memory result of the
    // extraction itself.
    if (copyFailed != nullptr) {
        *copyFailed = false;
    }
    if (image == nullptr || out == nullptr || opt == nullptr || width < 1 || height < 1 ||
        width > G3_MAX_IMAGE_SIDE || height > G3_MAX_IMAGE_SIDE) {
        return G3_ERR_ARGUMENT;
    }
    uint8_t** copy = g3_row_image_copy(image, width, height);
    if (copy == nullptr) {
        if (copyFailed != nullptr) {
            *copyFailed = true;
        }
        return G3_ERR_NO_MEMORY;
    }
    const int rc = g3_extract(copy, width, height, out, opt);
    // Extraction releases the copy itself when the option says so.
    if (opt->free_input_image == 0) {
        G3FreeImage(copy);
    }
    return rc;
}

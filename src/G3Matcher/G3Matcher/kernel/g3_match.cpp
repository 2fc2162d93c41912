/*
 * Matches feature set B against the fixed reference set A, moves B into A's frame and scores the
 * result. _g3_match runs the steps in order: candidates pairs each live A feature with its nearest
 * same-kind B feature by Hamming distance and sorts clear winners from ratio-test ambiguous ones;
 * alignByVote or alignByHypotheses finds a rotation and offset, drops disagreeing pairs and moves
 * B in place; agreeing ambiguous pairs are taken back; reextract or neighbours looks for more
 * pairs near the aligned positions; pairValue turns each distance into points. Match carries the
 * settings every step reads, PairList owns the pair tables until they pass to the caller, and
 * saved positions let B be put back on failure and let maps and descriptors use B's input
 * coordinates.
 */
#include "g3_match.h"

#include <cstdlib>
#include <cstring>

#include "KernelSysLib.h"
#include "g3_extract_filters.h"
#include "g3_extract_keypoints.h"
#include "g3_match_align.h"
#include "g3_match_descriptor.h"
#include "ml_descriptor.h"

namespace {

// Distance given in neighbours to a nearby B feature of another kind, one constant for binary and
// one for learned descriptors.
constexpr int kNoMatchBinary = 486;
constexpr int kNoMatchLearned = 128;
// Start value for the best and second-best distances in candidates; with a single candidate d2
// stays here, and the ratio test then needs d1 of at least ratio * 2^20 to call the pair
// ambiguous.
constexpr int kStart = 1 << 30;

// A negative angle marks a feature as dead; describe can leave a feature dead, which reextract and
// neighbours check after each call.
bool isLive(const g3_feature* f) { return f->angle >= 0; }

// Word count for the Hamming distance: the learned model's round count, else by B's descriptor
// type 1 or 2 words in quick mode and 3, 6 or 8 in full mode (type 2 gives 6, type 3 gives 8, any
// other 3).
int wordsFor(const g3_features* B, int quick, const g3_option* opt) {
    if (opt->learned_descriptor == 1) {
        return get_match_round_num();
    }
    if (quick != 0) {
        return B->descriptor_type <= 1 ? 1 : 2;
    }
    return B->descriptor_type == 3 ? 8 : (B->descriptor_type == 2 ? 6 : 3);
}

// Squares in 64 bits so coordinate differences cannot overflow.
int64_t sq(int64_t v) { return v * v; }

// Working pair lists of one match; freed unless handed on.
struct PairList {
    // pairs_a, pairs_b and distances are parallel arrays sized by alloc; distances may carry the
    // G3_PAIR_REJECTED flag during alignment.
    g3_match_detail d{};
    // Cleared by _g3_match after copying d to its caller, so the destructor then leaves the tables
    // to their new owner.
    bool allocated = false;

    bool alloc(int n) {
        allocated = g3_alloc_match_detail(&d, n) == 0;
        return allocated;
    }
    ~PairList() {
        if (allocated) {
            g3_free_match_detail(&d);
        }
    }
    // Linear search by B pointer, -1 when absent; callers use it to keep one pair per B feature.
    int find(const g3_feature* b) const {
        for (int i = 0; i < d.pair_count; ++i) {
            if (d.pairs_b[i] == b) {
                return i;
            }
        }
        return -1;
    }
    // No bounds check on pair_count; room is the caller's concern.
    void append(g3_feature* a, g3_feature* b, int dist) {
        d.pairs_a[d.pair_count] = a;
        d.pairs_b[d.pair_count] = b;
        d.distances[d.pair_count] = dist;
        ++d.pair_count;
    }
};

// Position and angle of each B feature before alignment, indexed like B->records; used to undo a
// failed alignment and to place map entries and recomputed descriptors in B's input frame.
struct SavedPosition {
    int32_t x;
    int32_t y;
    int16_t angle;
};

// Everything one call of the matcher reads.
struct Match {
    const g3_features* A;
    g3_features* B;
    const g3_option* opt;
    int quick;
    int words;
    bool uniqueness;
    bool learned;
    // Largest distance a candidate pair may have.
    int limit;         // Lc
    // limit times ambiguous_distance_scale / 1024, rounded; gates ambiguous pairs and the extra
    // pairs found after alignment.
    int ambLimit;      // Lm
    // Smaller of A's and B's feature counts; each pair list is allocated with this many slots.
    int capacity;

    int distance(const g3_feature* a, const g3_feature* b) const {
        return count_hamming_distance(a->descriptor, b->descriptor, words, quick);
    }
    int adjusted(int d, const g3_feature* b) const {
        return uniqueness ? adjust_dist_by_uniqueness(d, b->uniqueness, opt) : d;
    }
    // B's record index of a feature, valid only for pointers into B->records; indexes saved and
    // mask.
    int index(const g3_feature* b) const { return static_cast<int>(b - B->records); }
};

// For each live A feature, scans every live same-kind B feature for the nearest and second-nearest
// distance, then files the nearest as a clear pair in main or an ambiguous one in amb. Quick mode
// skips A indices 0, 4, 8 and so on. A B feature is held at most once per list; a closer A feature
// replaces the earlier one.
void candidates(const Match& m, PairList& main, PairList* amb) {
    const g3_features* A = m.A;
    g3_features* B = m.B;
    const int ratio = m.opt->ratio_test;
    for (int i = 0; i < A->count; ++i) {
        g3_feature* a = const_cast<g3_feature*>(&A->records[i]);
        if (!isLive(a) || (m.quick != 0 && i % 4 == 0)) {
            continue;
        }
        int d1 = kStart;
        int d2 = kStart;
        g3_feature* b1 = nullptr;
        for (int j = 0; j < B->count; ++j) {
            g3_feature* b = &B->records[j];
            if (b->kind != a->kind || !isLive(b)) {
                continue;
            }
            const int d = m.distance(a, b);
            if (d < d1) {
                d2 = d1;
                d1 = d;
                b1 = b;
            } else if (d < d2) {
                d2 = d;
            }
        }
        if (b1 == nullptr || d1 > m.limit) {
            continue;
        }
        // Ratio test in 1/1024 units: ratio 800 with d1 90 and d2 100 gives 92160 >= 80000, so the
        // pair is ambiguous; ratio 0 turns the test off.
        const bool ambiguous =
            ratio > 0 && static_cast<int64_t>(d1) * 1024 >= static_cast<int64_t>(ratio) * d2;
        const int inMain = main.find(b1);
        // A clear pair also drops the same B feature from the ambiguous list by nulling its B
        // pointer, which later steps skip and find cannot match.
        if (!ambiguous) {
            if (inMain >= 0) {
                if (d1 < main.d.distances[inMain]) {
                    main.d.pairs_a[inMain] = a;
                    main.d.distances[inMain] = d1;
                }
            } else if (main.d.pair_count < m.capacity) {
                main.append(a, b1, d1);
            }
            if (amb != nullptr) {
                const int k = amb->find(b1);
                if (k >= 0) {
                    amb->d.pairs_b[k] = nullptr;
                }
            }
        } else if (amb != nullptr && d1 < m.ambLimit && inMain < 0) {
            const int k = amb->find(b1);
            if (k >= 0) {
                if (d1 < amb->d.distances[k]) {
                    amb->d.pairs_a[k] = a;
                    amb->d.distances[k] = d1;
                }
            } else if (amb->d.pair_count < m.capacity) {
                amb->append(a, b1, d1);
            }
        }
    }
}

// Single rotation vote, then offsets on B turned by the vote. *aligned stays
// false when at most one pair survives (B is then not moved). 0, or -1000
// when a vote or a filter cannot get its memory (B may be turned already).
int alignByVote(const Match& m, PairList& main, bool* aligned) {
    const int T = m.opt->rotation_vote_window;
    bool noMemory = false;
    // Allocation failure is reported through noMemory and checked before the vote is used.
    const int r = choose_rotation(&main.d, T, m.opt, &noMemory);
    if (noMemory) {
        return G3_ERR_NO_MEMORY;
    }
    // Pairs whose angle difference lies more than T from the voted rotation are flagged in their
    // distance, then compacted out together by g3_remove_rejected_pairs.
    int live = 0;
    for (int i = 0; i < main.d.pair_count; ++i) {
        const int rd = angle_abs_diff(main.d.pairs_b[i]->angle, main.d.pairs_a[i]->angle);
        if (angle_diff(rd, r) > T) {
            main.d.distances[i] |= G3_PAIR_REJECTED;
        } else {
            ++live;
        }
    }
    // The rotation is stored even when B is not moved.
    main.d.rotation = static_cast<int16_t>(r);
    if (live <= 1) {
        g3_remove_rejected_pairs(&main.d);
        return G3_OK;
    }
    // B is turned before the offset filters, which read the rotated positions through the pair
    // pointers; the chosen offsets are then applied by shifting B.
    g3_rotate_feature_new10_2(m.B, r);
    if (filter_offset_fields(&main.d, g3_axis::x, m.opt->offset_tolerance, m.opt) != G3_OK ||
        filter_offset_fields(&main.d, g3_axis::y, m.opt->offset_tolerance, m.opt) != G3_OK) {
        return G3_ERR_NO_MEMORY;
    }
    g3_remove_rejected_pairs(&main.d);
    g3_shift_feature(m.B, main.d.offset_x, main.d.offset_y);
    *aligned = true;
    return G3_OK;
}

// Up to n rotation hypotheses, each with its offsets; keeps the one with the
// most surviving pairs. *aligned stays false when fewer than two pairs
// remain. 0, or -1000 when the filter or the search cannot get its memory
// (B is then not moved).
int alignByHypotheses(const Match& m, PairList& main, bool* aligned) {
    const g3_option* opt = m.opt;
    // Relational filtering, when enabled, prunes pairs before the histogram is built.
    if (opt->relational_filter == 1 && keypoint_relational_filtering(&main.d) != G3_OK) {
        return G3_ERR_NO_MEMORY;
    }
    const int n = main.d.pair_count;
    const int T = opt->rotation_vote_window;
    g3_rotation_histogram h{};
    // At least one slot each, so an empty pair list still gets arrays.
    int32_t* dxs = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(int32_t)));
    int32_t* dys = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(int32_t)));
    uint8_t* best = static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(n > 0 ? n : 1), 1));
    bool noMemory = dxs == nullptr || dys == nullptr || best == nullptr ||
                    !g3_rotation_histogram_build(&h, &main.d, T, opt);
    int bestLive = 0;
    int bestR = 0, bestDx = 0, bestDy = 0;
    // Width and height times 512, that is half of each in 1/1024 units, passed to g3_rotate_kf.
    const int64_t cx = static_cast<int64_t>(m.B->width) * 512;
    const int64_t cy = static_cast<int64_t>(m.B->height) * 512;
    // Each round tries one rotation, counts surviving pairs, clears that peak from the histogram
    // so the next round lands elsewhere and resets the flags; the best round's survivors are kept
    // in best.
    for (int round = 0; !noMemory && round < opt->rotation_candidates; ++round) {
        int live = n;
        int r = 0;
        // With vote_centroid set, r is g3_r10(total * 1024 / sum) from
        // g3_rotation_histogram_best's sums, wrapped into 0..359 (365 becomes 5, -3 becomes 357);
        // otherwise, or with sum 0, r stays 0.
        if (opt->vote_centroid != 0) {
            int64_t sum = 0, total = 0;
            g3_rotation_histogram_best(&h, &sum, &total);
            if (sum > 0) {
                r = static_cast<int>(g3_r10(total * 1024 / sum));
                r = r < 0 ? r + 360 : (r > 359 ? r - 360 : r);
            }
        }
        // B positions are turned by -r in local copies rather than moving B, so each round starts
        // from B's original positions.
        const int32_t c = g3_cos10(-r);
        const int32_t s = g3_sin10(-r);
        for (int i = 0; i < n; ++i) {
            const g3_feature* a = main.d.pairs_a[i];
            const g3_feature* b = main.d.pairs_b[i];
            if (angle_diff(angle_abs_diff(b->angle, a->angle), r) > T) {
                main.d.distances[i] |= G3_PAIR_REJECTED;
                --live;
                continue;
            }
            int32_t x = b->x;
            int32_t y = b->y;
            g3_rotate_kf(&x, &y, c, s, cx, cy);
            dxs[i] = x - a->x;
            dys[i] = y - a->y;
        }
        bool xFailed = false;
        bool yFailed = false;
        // dy is skipped after an x failure; either failure ends the search as out of memory.
        const int dx = choose_best_offset(&main.d, dxs, g3_axis::x, &live, opt, &xFailed);
        const int dy = xFailed ? 0 : choose_best_offset(&main.d, dys, g3_axis::y, &live, opt, &yFailed);
        if (xFailed || yFailed) {
            noMemory = true;
            break;
        }
        if (live > bestLive) {
            bestLive = live;
            bestR = r;
            bestDx = dx;
            bestDy = dy;
            for (int i = 0; i < n; ++i) {
                best[i] = (main.d.distances[i] & G3_PAIR_REJECTED) == 0 ? 1 : 0;
            }
        }
        // Stops early once a round keeps twice rotation_stop_pairs pairs.
        if (bestLive >= 2 * opt->rotation_stop_pairs) {
            break;
        }
        // Clears bins r through r + 2 * half, the bin index being the angle shifted by half;
        // window 20 and r 350 clear bins 350..370 of 380.
        const int half = h.window / 2;
        for (int p = r - half; p <= r + half; ++p) {
            const int idx = p + half;
            if (idx >= 0 && idx < 360 + h.window) {
                h.bins[idx] = 0;
            }
        }
        // Flags are cleared so the next round judges every pair afresh.
        for (int i = 0; i < n; ++i) {
            main.d.distances[i] &= ~G3_PAIR_REJECTED;
        }
    }
    // Restores the best round's verdict; with no live round every pair is rejected.
    for (int i = 0; !noMemory && i < n; ++i) {
        if (best[i] == 0 || bestLive == 0) {
            main.d.distances[i] |= G3_PAIR_REJECTED;
        } else {
            main.d.distances[i] &= ~G3_PAIR_REJECTED;
        }
    }
    g3_rotation_histogram_free(&h);
    KSFree(dxs);
    KSFree(dys);
    KSFree(best);
    if (noMemory) {
        return G3_ERR_NO_MEMORY;
    }
    g3_remove_rejected_pairs(&main.d);
    main.d.rotation = static_cast<int16_t>(bestR);
    main.d.offset_x = static_cast<int16_t>(bestDx);
    main.d.offset_y = static_cast<int16_t>(bestDy);
    // With fewer than two pairs the rotation and offsets are stored but B stays where it is.
    if (main.d.pair_count < 2) {
        return G3_OK;
    }
    g3_rotate_and_shift_feature(m.B, &main.d, 1);
    *aligned = true;
    return G3_OK;
}

// Fills the context from B's raw image on its first use; false when it
// cannot serve descriptors.
bool prepareContext(g3_extract_info* ctx, const g3_features* B, const g3_option* opt) {
    // Needs B's raw image; each part is built once and kept in ctx for later matches.
    if (ctx == nullptr || B->raw_image == nullptr) {
        return false;
    }
    const int w = B->width;
    const int h = B->height;
    // Learned descriptors need a copy of the image and the model's work area; ready only when both
    // exist.
    if (opt->learned_descriptor == 1) {
        if (ctx->image == nullptr) {
            ctx->image = g3_clone_image(B->raw_image, w, h);
            ctx->width = B->width;
            ctx->height = B->height;
        }
        if (ctx->ml_work == nullptr) {
            ctx->ml_work = MLdescriptor_init();
        }
        return ctx->image != nullptr && ctx->ml_work != nullptr;
    }
    if (ctx->intensity == nullptr) {
        g3_matrix* in = matrix_alloc(w, h);
        g3_matrix* gx = matrix_alloc(w, h);
        g3_matrix* gy = matrix_alloc(w, h);
        // On a partial allocation all three are released and ctx stays empty, so a later call
        // tries again.
        if (in == nullptr || gx == nullptr || gy == nullptr) {
            matrix_free(in);
            matrix_free(gx);
            matrix_free(gy);
            return false;
        }
        normalize_to(in->data[0], B->raw_image, w * h);
        // gradient_operator 2 selects Sobel, any other value Scharr.
        if (opt->gradient_operator == 2) {
            matrix_sobel(in, gx, gy);
        } else {
            matrix_scharr(in, gx, gy);
        }
        ctx->intensity = in;
        ctx->dx = gx;
        ctx->dy = gy;
        ctx->width = B->width;
        ctx->height = B->height;
    }
    return true;
}

// The descriptor of f at input position (x, y) from the context.
void describe(g3_feature* f, const g3_extract_info* ctx, int x, int y, const g3_option* opt) {
    g3_descriptor_context dc{};
    dc.matrices.intensity = ctx->intensity;
    dc.matrices.dx = ctx->dx;
    dc.matrices.dy = ctx->dy;
    dc.width = ctx->width;
    dc.height = ctx->height;
    dc.image = ctx->image;
    dc.ml_work = ctx->ml_work;
    // Coordinates go in with 16 fractional bits; the shift is done unsigned so a negative
    // coordinate does not shift a signed value.
    const int32_t fx = static_cast<int32_t>(static_cast<uint32_t>(x) << 16);
    const int32_t fy = static_cast<int32_t>(static_cast<uint32_t>(y) << 16);
    if (opt->learned_descriptor == 1) {
        get_feature_data_ML(f, &dc, fx, fy, opt);
    } else {
        get_feature_data(f, &dc, fx, fy, opt);
    }
}

// Descriptor re-extraction: template features with no partner get one made
// from a spare probe feature described at the carried-back position.
void reextract(const Match& m, PairList& main, const g3_extract_info* ctx, const char* mask) {
    // Visits unpaired live A features in descending match_counter order, trying a nearby B feature
    // first and then a spare B feature overwritten in place: descriptor and angle, then position
    // and quality when the pair is kept. Stops once the pair count reaches B's count or the
    // capacity.
    const g3_features* A = m.A;
    g3_features* B = m.B;
    const g3_option* opt = m.opt;
    const int descBytes = m.learned ? G3_LEARNED_DESCRIPTOR_BYTES : g3_descriptor_bytes(B->descriptor_type);
    const int pr = opt->edge_margin;
    // edge_margin 10 gives (926820 + 32767 + 1) >> 16 = 14; 0 gives 0.
    const int margin = (pr * 92682 + 32767 + (pr > 0 ? 1 : 0)) >> 16;
    uint8_t* done = static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(A->count), 1));
    if (done == nullptr) {
        return;
    }
    // level starts at the highest match_counter of the live A features; passes go down to 0, each
    // taking undone features with counter >= level, so negative counters are never visited.
    int level = 0;
    for (int i = 0; i < A->count; ++i) {
        const g3_feature& a = A->records[i];
        if (!isLive(&a)) {
            done[i] = 1;
        } else if (a.match_counter > level) {
            level = a.match_counter;
        }
    }
    const int nB = B->count;
    g3_feature* victim = nullptr;
    bool finished = false;
    for (; level >= 0 && !finished; --level) {
        for (int i = 0; i < A->count && !finished; ++i) {
            g3_feature* a = const_cast<g3_feature*>(&A->records[i]);
            if (done[i] != 0 || a->match_counter < level) {
                continue;
            }
            done[i] = 1;
            // Skips A features that already have a matched pair nearby.
            if (find_near_matched_feat(a->x, a->y, &main.d, 10) >= 0) {
                continue;
            }
            int r2 = 0;
            g3_feature* b = feat_is_near_new(B, a, 36, &r2);
            if (b != nullptr && main.d.pair_count > 0 && main.find(b) >= 0) {
                continue;
            }
            // A close B feature (r2 at most 9) within the relaxed limit is paired directly, with
            // no descriptor recomputed.
            if (b != nullptr && r2 <= 9) {
                const int d = m.distance(a, b);
                if (d <= m.ambLimit) {
                    main.append(a, b, d);
                    // Ends all passes once no further pair could fit.
                    finished = main.d.pair_count >= nB || main.d.pair_count >= m.capacity;
                    continue;
                }
            }
            int px = 0, py = 0;
            // Carries A's position back through the found rotation and offsets into B's input
            // frame, where the context's image lives.
            ep_to_vp(a->x, a->y, &px, &py, main.d.offset_x, main.d.offset_y, main.d.rotation,
                     B->width, B->height);
            if (px < margin || px > B->width - margin || py < margin || py > B->height - margin) {
                continue;
            }
            // One spare feature is reused across attempts until it is paired or turns dead.
            if (victim == nullptr || !isLive(victim)) {
                victim = select_low_qty(B, &main.d, mask);
                if (victim == nullptr) {
                    break;  // no spare feature left: this pass ends
                }
            }
            std::memset(victim->descriptor, 0, static_cast<size_t>(descBytes));
            // The spare gets A's angle turned by the found rotation before describe.
            victim->angle = add_rotation(a->angle, main.d.rotation);
            describe(victim, ctx, px, py, opt);
            // describe left the spare dead; a new one is fetched on the next attempt.
            if (!isLive(victim)) {
                victim = nullptr;
                continue;
            }
            const int d = m.distance(a, victim);
            if (d <= m.ambLimit) {
                // A kept spare takes A's position and quality so it sits in the aligned frame like
                // the other pairs.
                victim->x = a->x;
                victim->y = a->y;
                victim->quality = a->quality;
                main.append(a, victim, d);
                victim = nullptr;
                finished = main.d.pair_count >= nB || main.d.pair_count >= m.capacity;
            }
        }
    }
    KSFree(done);
}

// Neighbour search around the aligned positions; returns the distance
// penalty to add to the score.
int64_t neighbours(const Match& m, PairList& main, const g3_extract_info* ctx, bool ctxReady,
                   const SavedPosition* saved, g3_p1_map* maps) {
    // For each live unpaired A feature inside B's feature bounds, takes the nearest B feature,
    // adds a pair when it lies within 3, has a usable kind and angle and passes the relaxed limit,
    // and records distances into maps. With predictor_mode 1 and no maps, poor distances lower the
    // returned penalty.
    const g3_features* A = m.A;
    g3_features* B = m.B;
    const g3_option* opt = m.opt;
    const int columns = g3_p1_columns(B->width);
    const int rows = g3_p1_rows(B->height);
    const int noMatch = m.learned ? kNoMatchLearned : kNoMatchBinary;
    const int T = opt->rotation_vote_window;
    // Maps are keyed by the B feature's pre-alignment position from saved, so nothing is recorded
    // without saved; each cell keeps its smallest distance.
    auto record = [&](const g3_feature* b, int d) {
        if (maps != nullptr && saved != nullptr) {
            const SavedPosition& p = saved[m.index(b)];
            output_p1_map(maps, columns, rows, p.x, p.y, d, static_cast<uint32_t>(b->quality));
        }
    };
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    // A features more than 6 outside these bounds are not searched.
    find_feat_near_bound(B, &bx0, &by0, &bx1, &by1);
    int64_t penalty = 0;
    for (int i = 0; i < A->count; ++i) {
        g3_feature* a = const_cast<g3_feature*>(&A->records[i]);
        if (!isLive(a)) {
            continue;
        }
        int pd = 0;
        // An already paired A feature only reports its partner's distance.
        if (g3_feature* partner = find_matched_feat(a, &main.d, &pd)) {
            record(partner, pd);
            continue;
        }
        if (a->x < bx0 - 6 || a->x > bx1 + 6 || a->y < by0 - 6 || a->y > by1 + 6) {
            continue;
        }
        g3_feature* b = feat_is_near_any_kind(B, a, 36, nullptr);
        if (b == nullptr) {
            continue;
        }
        // Another kind counts as the fixed no-match distance for the maps.
        int d = b->kind == a->kind ? m.distance(a, b) : noMatch;
        d = m.adjusted(d, b);
        record(b, d);
        const int64_t ddx = b->x - a->x;
        const int64_t ddy = b->y - a->y;
        // Only B features within 3 of A go on: dx 2, dy 2 gives 8 and passes, dx 3, dy 1 gives 10
        // and fails; the y test alone is an early out.
        if (sq(ddy) > 9 || sq(ddx) + sq(ddy) > 9) {
            continue;
        }
        // With the nearest feature of another kind, a same-kind feature within the tighter radius
        // 9 is sought instead, only when A is within 3 of the bounds.
        if (b->kind != a->kind) {
            if (a->x < bx0 - 3 || a->x > bx1 + 3 || a->y < by0 - 3 || a->y > by1 + 3) {
                continue;
            }
            b = feat_is_near_new(B, a, 9, nullptr);
            if (b == nullptr) {
                continue;
            }
        }
        // Angles too far apart: the descriptor is recomputed on a copy of b at b's input position
        // with A's angle turned by the rotation, so B itself is not changed.
        if (angle_diff(a->angle, b->angle) > T) {
            if (!ctxReady || opt->keep_raw_image == 0 || saved == nullptr) {
                continue;
            }
            g3_feature fresh = *b;
            std::memset(fresh.descriptor, 0, sizeof fresh.descriptor);
            fresh.angle = add_rotation(a->angle, main.d.rotation);
            const SavedPosition& p = saved[m.index(b)];
            describe(&fresh, ctx, p.x, p.y, opt);
            if (!isLive(&fresh)) {
                continue;
            }
            d = m.distance(a, &fresh);
        } else {
            d = m.distance(a, b);
        }
        d = m.adjusted(d, b);
        // Pairs under the relaxed limit are added unless b is already paired; a repeat only
        // refreshes the map.
        if (d < m.ambLimit) {
            if (main.find(b) >= 0) {
                record(b, d);
                continue;
            }
            if (main.d.pair_count < m.capacity) {
                main.append(a, b, d);
            }
        }
        record(b, d);
        // Distances above 256 (binary) or 64 (learned) subtract half or an eighth, a quarter or a
        // sixteenth when match_counter is -5; binary d 300 subtracts 150, or 75 at -5.
        if (opt->predictor_mode == 1 && maps == nullptr) {
            const bool locked = a->match_counter == -5;
            if (!m.learned && d > 256) {
                penalty -= locked ? d / 4 : d / 2;
            } else if (m.learned && d > 64) {
                penalty -= locked ? d / 16 : d / 8;
            }
        }
    }
    return penalty;
}

// Pairs whose template features share a position keep only the first.
void removeDuplicateAnchors(PairList& main, PairList& dedup) {
    // Moves each pair into dedup, nulling later pairs with the same A position, then copies dedup
    // back over main's front, keeping first-occurrence order; dedup needs room for main's count,
    // which capacity gives.
    g3_match_detail& d = main.d;
    dedup.d.pair_count = 0;
    for (int i = 0; i < d.pair_count; ++i) {
        g3_feature* a = d.pairs_a[i];
        if (a == nullptr || d.pairs_b[i] == nullptr) {
            continue;
        }
        for (int j = i + 1; j < d.pair_count; ++j) {
            if (d.pairs_a[j] != nullptr && d.pairs_a[j]->x == a->x && d.pairs_a[j]->y == a->y) {
                d.pairs_a[j] = nullptr;
                d.pairs_b[j] = nullptr;
            }
        }
        dedup.append(a, d.pairs_b[i], d.distances[i]);
        d.pairs_a[i] = nullptr;
        d.pairs_b[i] = nullptr;
    }
    for (int i = 0; i < dedup.d.pair_count; ++i) {
        d.pairs_a[i] = dedup.d.pairs_a[i];
        d.pairs_b[i] = dedup.d.pairs_b[i];
        d.distances[i] = dedup.d.distances[i];
    }
    d.pair_count = dedup.d.pair_count;
}

int pairValue(int d, const g3_option* opt) {
    // Points are C - d + 1 below C, softened toward F when small: C 100, F 10: d 90 gives 11,
    // under 20, so 5 + 10 = 15; d 50 gives 51; d 100 or more gives 10, or 1 when F is 0. At s = 2F
    // both forms give 2F.
    const int C = opt->vote_distance_reference;
    const int F = opt->pair_score_floor;
    if (d < C) {
        int s = C - d + 1;
        if (F > 0 && s < 2 * F) {
            s = s / 2 + F;
        }
        return s;
    }
    return F > 0 ? F : 1;
}

}  // namespace

void output_p1_map(g3_p1_map* maps, int columns, int rows, int x, int y, int d, uint32_t quality) {
    // The cell keeps the smallest distance and, when the partner map exists, the quality that came
    // with it.
    if (maps == nullptr || maps->distance == nullptr) {
        return;
    }
    // Division truncates toward zero: x 20 gives column 3, and x 5 to 11 all give column 0; cells
    // outside the grid are dropped.
    const int column = (x - 8) / 4;
    const int row = (y - 8) / 4;
    if (column < 0 || row < 0 || column >= columns || row >= rows) {
        return;
    }
    if (d < maps->distance[row][column]) {
        maps->distance[row][column] = static_cast<uint16_t>(d);
        if (maps->partner != nullptr) {
            maps->partner[row][column] = static_cast<uint16_t>(quality);
        }
    }
}

g3_extract_info* g3_create_extract_info(const g3_features* set) {
    // Null when the set has no raw image; the members are filled on first use by prepareContext.
    if (set == nullptr || set->raw_image == nullptr) {
        return nullptr;
    }
    return static_cast<g3_extract_info*>(KSAlloc(sizeof(g3_extract_info)));
}

void g3_free_extract_info(g3_extract_info* ctx) {
    if (ctx == nullptr) {
        return;
    }
    // Releases every part prepareContext may have filled, then the context.
    matrix_free(ctx->intensity);
    matrix_free(ctx->dx);
    matrix_free(ctx->dy);
    KSFree(ctx->image);
    if (ctx->ml_work != nullptr) {
        MLdescriptor_uninit(ctx->ml_work);
    }
    KSFree(ctx);
}

int _g3_match(const g3_features* A, g3_features* B, const g3_option* opt, g3_match_detail* out,
              int quick, char* mask, g3_extract_info* ctx, g3_p1_map* maps, int* score) {
    // Argument errors come before the empty-set shortcut, which returns 0 with an empty pair list.
    if (A == nullptr || B == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (A->count <= 0 || B->count <= 0) {
        if (out != nullptr) {
            out->pair_count = 0;
        }
        return G3_OK;
    }
    int scoreSink = 0;
    // Writes go through result so a null score needs no checks later.
    int* result = score != nullptr ? score : &scoreSink;
    *result = 0;

    Match m{};
    m.A = A;
    m.B = B;
    m.opt = opt;
    m.quick = quick;
    m.learned = opt->learned_descriptor == 1;
    m.words = wordsFor(B, quick, opt);
    m.uniqueness = opt->uniqueness_mode == 1 && B->raw_image != nullptr;
    m.limit = opt->descriptor_distance_limit;
    // Rounded to nearest: limit 200 with scale 1280 gives (256000 + 512) / 1024 = 250.
    m.ambLimit = static_cast<int>(
        (static_cast<int64_t>(m.limit) * opt->ambiguous_distance_scale + 512) / 1024);
    m.capacity = A->count < B->count ? A->count : B->count;
    // A zero uniqueness on B's first record is taken as not yet filled.
    if (m.uniqueness && B->records[0].uniqueness == 0) {
        fill_uniqueness(B, m.learned ? 1 : quick);
    }

    PairList main;
    PairList amb;
    PairList dedup;
    const bool useAmb = opt->keep_ambiguous_pairs == 1;
    const bool useDedup = opt->extra_orientation_ratio > 0;
    // amb and dedup are allocated only when used; on a failure, lists already allocated are freed
    // by their destructors.
    if (!main.alloc(m.capacity) || (useAmb && !amb.alloc(m.capacity)) ||
        (useDedup && !dedup.alloc(m.capacity))) {
        return G3_ERR_NO_MEMORY;
    }

    candidates(m, main, useAmb ? &amb : nullptr);

    SavedPosition* saved = nullptr;
    int64_t acc = 0;
    if (main.d.pair_count > 0) {
        // Saved positions exist only when there is something to align.
        saved = static_cast<SavedPosition*>(KSCAlloc(static_cast<size_t>(B->count), sizeof(SavedPosition)));
        if (saved == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
        for (int i = 0; i < B->count; ++i) {
            saved[i] = {B->records[i].x, B->records[i].y, B->records[i].angle};
        }
        bool aligned = false;
        // rotation_candidates above 0 selects the multi-hypothesis search.
        const int rc = opt->rotation_candidates > 0 ? alignByHypotheses(m, main, &aligned)
                                                    : alignByVote(m, main, &aligned);
        if (rc != G3_OK) {
            // No alignment was found: B goes back to where it was.
            for (int i = 0; i < B->count; ++i) {
                B->records[i].x = saved[i].x;
                B->records[i].y = saved[i].y;
                B->records[i].angle = saved[i].angle;
            }
            KSFree(saved);
            return rc;
        }
        // More pairs are sought only after B was moved and at least two pairs agree.
        if (aligned && main.d.pair_count > 1) {
            const int tol = opt->offset_tolerance;
            const int T = opt->rotation_vote_window;
            if (useAmb) {
                // Ambiguous pairs whose features now lie within offset_tolerance on both axes and
                // within T in angle join main.
                for (int i = 0; i < amb.d.pair_count; ++i) {
                    g3_feature* a = amb.d.pairs_a[i];
                    g3_feature* b = amb.d.pairs_b[i];
                    if (b == nullptr || main.d.pair_count >= m.capacity) {
                        continue;
                    }
                    if (std::abs(b->y - a->y) <= tol && std::abs(b->x - a->x) <= tol &&
                        angle_diff(a->angle, b->angle) <= T) {
                        main.append(a, b, amb.d.distances[i]);
                    }
                }
            }
            if (m.uniqueness) {
                // From here on all main distances are uniqueness-adjusted, like those neighbours
                // adds.
                for (int i = 0; i < main.d.pair_count; ++i) {
                    main.d.distances[i] = m.adjusted(main.d.distances[i], main.d.pairs_b[i]);
                }
            }
            if (main.d.pair_count >= opt->min_subtemplate_features) {
                const bool ready = prepareContext(ctx, B, opt);
                // With a ready context and keep_raw_image 1, descriptors are re-extracted;
                // otherwise the neighbour search runs and its penalty goes into the score.
                if (ready && opt->keep_raw_image == 1) {
                    reextract(m, main, ctx, mask);
                } else {
                    acc += neighbours(m, main, ctx, ready, saved, maps);
                }
            }
        }
        // Duplicate removal runs whenever enabled, aligned or not.
        if (useDedup) {
            removeDuplicateAnchors(main, dedup);
        }
    }

    // Scoring.
    int repeatScore = 0;
    int repeatCount = 0;
    // A B feature already marked by an earlier comparison still adds its points but is also
    // tallied in repeat_score and repeat_count; unmarked ones are marked.
    const bool bookkeeping = mask != nullptr && main.d.pair_count >= opt->min_subtemplate_features;
    for (int i = 0; i < main.d.pair_count; ++i) {
        const int v = pairValue(main.d.distances[i], opt);
        acc += v;
        if (bookkeeping) {
            char& used = mask[m.index(main.d.pairs_b[i])];
            if (used == 1) {
                repeatScore += v;
                ++repeatCount;
            } else {
                used = 1;
            }
        }
    }
    if (repeatCount > 0) {
        main.d.repeat_score = static_cast<int16_t>(repeatScore);
        main.d.repeat_count = static_cast<int16_t>(repeatCount);
    }
    // A negative total from the penalty becomes 0, and a zero score clears the repeat tally.
    if (acc < 0) {
        acc = 0;
    }
    if (acc == 0) {
        main.d.repeat_score = 0;
        main.d.repeat_count = 0;
    }
    *result = static_cast<int>(acc > INT32_MAX ? INT32_MAX : acc);
    KSFree(saved);
    // The detail struct is copied and its tables pass to the caller; without out, main frees them
    // at return.
    if (out != nullptr) {
        *out = main.d;
        main.allocated = false;
    }
    return G3_OK;
}

int g3_match(const g3_features* A, g3_features* B, const g3_option* opt, g3_match_detail* out,
             int* score) {
    // A context only when B carries its raw image, so descriptors can be recomputed; it is freed
    // after this one match.
    g3_extract_info* ctx = nullptr;
    if (B != nullptr && B->raw_image != nullptr) {
        ctx = g3_create_extract_info(B);
        if (ctx == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
    }
    const int rc = _g3_match(A, B, opt, out, 0, nullptr, ctx, nullptr, score);
    g3_free_extract_info(ctx);
    return rc;
}

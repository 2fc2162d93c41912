/*
 * Estimates how one feature set is rotated and shifted against another from a list of matched
 * pairs, then carries sets and single points between the two frames. A rotation comes from a
 * circular, weighted vote over the pairs' angle differences, and an offset on one axis from a
 * sliding window over a histogram of coordinate differences. Pairs that disagree are not removed
 * at once: bit G3_PAIR_REJECTED is set in their distance, every vote skips them, and
 * g3_remove_rejected_pairs compacts the list later. The relational filter checks pairs against
 * each other geometrically, and the search helpers find nearby or partnered features.
 */
#include "g3_match_align.h"

#include <algorithm>
#include <cstdlib>

#include "KernelSysLib.h"
#include "g3_extract_keypoints.h"
#include "g3_trig.h"

namespace {

// A revoked feature has a negative angle (the fixed-pattern finder sets -1), so a null or revoked
// feature counts as dead.
bool isLive(const g3_feature* f) { return f != nullptr && f->angle >= 0; }

bool pairLive(const g3_match_detail* list, int i) {
    return (list->distances[i] & G3_PAIR_REJECTED) == 0;
}

int pairDistance(const g3_match_detail* list, int i) {
    // Masks off the rejection flag so weights see only the real distance.
    return list->distances[i] & ~G3_PAIR_REJECTED;
}

int rotationOf(const g3_match_detail* list, int i) {
    // For angles 0..359 the result is 0..359, e.g. b = 10, a = 350 gives 10 - 350 + 360 = 20.
    return angle_abs_diff(list->pairs_b[i]->angle, list->pairs_a[i]->angle);
}

int normaliseDegree(int degree) {
    degree %= 360;
    return degree < 0 ? degree + 360 : degree;
}

// Divides a 1/65536 value by 64, rounding halves away from zero: 65536 -> (65568 >> 6) = 1024, 96
// -> 2, -32 -> (-1 >> 6) = -1.
int32_t reduceTo1024(int32_t v) { return (v + 31 + (v > 0 ? 1 : 0)) >> 6; }

int64_t sq(int64_t v) { return v * v; }

// Nearest live feature of the set within squared distance r2 of f, of f's
// kind when sameKind; later features win full ties.
g3_feature* nearest(g3_features* set, const g3_feature* f, int r2, int* out, bool sameKind) {
    g3_feature* best = nullptr;
    // Starting at r2 with the test d > bestD lets a feature at exactly r2 qualify; nothing farther
    // ever does.
    int64_t bestD = r2;
    int bestA = 360;
    if (set != nullptr && f != nullptr) {
        for (int i = 0; i < set->count; ++i) {
            g3_feature* c = &set->records[i];
            if (!isLive(c) || (sameKind && c->kind != f->kind)) {
                continue;
            }
            const int64_t d = sq(c->x - f->x) + sq(c->y - f->y);
            if (d > bestD) {
                continue;
            }
            const int a = angle_diff(c->angle, f->angle);
            // At equal distance a larger angle difference loses; an equal one falls through and
            // replaces, so the later feature wins.
            if (d == bestD && best != nullptr && a > bestA) {
                continue;
            }
            if (d < bestD || best == nullptr || a <= bestA) {
                best = c;
                bestD = d;
                bestA = a;
            }
        }
    }
    // bestD never exceeds r2, so the narrowing to int is exact; with no hit the caller gets r2
    // back.
    if (out != nullptr) {
        *out = best != nullptr ? static_cast<int>(bestD) : r2;
    }
    return best;
}

}  // namespace

int16_t angle_abs_diff(int a, int b) {
    // Only one 360 is added, so for 0..359 inputs the result stays in 0..359: a = 5, b = 30 gives
    // -25 + 360 = 335.
    int d = static_cast<int16_t>(a - b);
    if (a < b) {
        d += 360;
    }
    return static_cast<int16_t>(d);
}

int16_t angle_diff(int a, int b) {
    int d = std::abs(static_cast<int16_t>(a - b));
    // Folds onto the shorter way round: 350 vs 10 gives 340, then 360 - 340 = 20.
    if (d > 180) {
        d = 360 - d;
    }
    return static_cast<int16_t>(d);
}

int16_t add_rotation(int a, int b) {
    // One correction only, so the sum must lie in -360..719 to land in 0..359.
    int s = static_cast<int16_t>(a + b);
    if (s < 0) {
        s += 360;
    } else if (s >= 360) {
        s -= 360;
    }
    return static_cast<int16_t>(s);
}

int16_t field_diff(const g3_feature* b, const g3_feature* a, g3_axis axis) {
    switch (axis) {
    case g3_axis::x:
        // Both coordinates are truncated to 16 bits before subtracting, matching the 16-bit
        // offsets stored in the list.
        return static_cast<int16_t>(static_cast<int16_t>(b->x) - static_cast<int16_t>(a->x));
    case g3_axis::y:
        return static_cast<int16_t>(static_cast<int16_t>(b->y) - static_cast<int16_t>(a->y));
    case g3_axis::angle:
    default:
        return angle_abs_diff(b->angle, a->angle);
    }
}

// Positive values add 512 and floor; others add 511 and floor, so 1536 -> 2 and -1536 -> -2,
// halves away from zero both ways.
int64_t g3_r10(int64_t v) { return v > 0 ? (v + 512) >> 10 : (v + 511) >> 10; }
int64_t g3_r16(int64_t v) { return v > 0 ? (v + 32768) >> 16 : (v + 32767) >> 16; }

// Any integer degree is accepted: -30 becomes 330 before indexing the tables.
int32_t g3_cos10(int degree) { return reduceTo1024(COS_2E16[normaliseDegree(degree)]); }
int32_t g3_sin10(int degree) { return reduceTo1024(SIN_2E16[normaliseDegree(degree)]); }

int g3_pair_weight(int d, const g3_option* opt) {
    const int k = opt->learned_descriptor == 1 ? 2 : 16;
    // Closer pairs weigh more: reference 200, d = 40, binary k = 16 gives 160 / 16 + 1 = 11; a
    // distance more than k beyond the reference yields a weight below zero that lowers its bin.
    return (opt->vote_distance_reference - d) / k + 1;
}

bool g3_rotation_histogram_build(g3_rotation_histogram* h, const g3_match_detail* list, int window,
                                 const g3_option* opt) {
    h->window = window < 1 ? 1 : window;
    // Slot rotation + half holds each rotation; the first half slots and the slots after 359 +
    // half are circular padding, so a window can span 359 to 0.
    h->bins = static_cast<int32_t*>(KSCAlloc(360 + h->window, sizeof(int32_t)));
    if (h->bins == nullptr) {
        return false;
    }
    const int half = h->window / 2;
    for (int i = 0; i < list->pair_count; ++i) {
        if (pairLive(list, i)) {
            // rotationOf must be 0..359 here, which holds for live pairs whose angles are 0..359;
            // other values index outside the bins.
            h->bins[rotationOf(list, i) + half] += g3_pair_weight(pairDistance(list, i), opt);
        }
    }
    // Circular padding: windows may straddle 0 / 360.
    for (int k = 0; k < half; ++k) {
        // Slot 360 + k holds rotation 360 + k - half, so the front padding repeats rotations 360 -
        // half .. 359.
        h->bins[k] = h->bins[360 + k];            // positions -half .. -1
        // With an odd window the last slot (index 359 + window) gets no copy and keeps whatever it
        // held.
        h->bins[360 + half + k] = h->bins[half + k];  // positions 360 .. 359 + half
    }
    return true;
}

void g3_rotation_histogram_free(g3_rotation_histogram* h) {
    KSFree(h->bins);
    h->bins = nullptr;
}

void g3_rotation_histogram_best(const g3_rotation_histogram* h, int64_t* bestSum, int64_t* bestTotal) {
    const int n = 360 + h->window;
    const int half = h->window / 2;
    int64_t sum = 0;
    int64_t total = 0;
    *bestSum = 0;
    *bestTotal = 0;
    bool first = true;
    for (int e = 0; e < n; ++e) {
        sum += h->bins[e];
        // Weighting by e - half makes total the sum of weight times rotation, where padding slots
        // count as rotations below 0 or at 360 and above.
        total += static_cast<int64_t>(h->bins[e]) * (e - half);
        const int leaving = e - h->window;
        if (leaving >= 0) {
            sum -= h->bins[leaving];
            total -= static_cast<int64_t>(h->bins[leaving]) * (leaving - half);
        }
        // Partial windows at the start are candidates too, and strict > keeps the earliest of
        // equal maxima.
        if (first || sum > *bestSum) {
            *bestSum = sum;
            *bestTotal = total;
            first = false;
        }
    }
}

int choose_rotation(const g3_match_detail* list, int window, const g3_option* opt, bool* noMemory) {
    if (noMemory != nullptr) {
        *noMemory = false;
    }
    // Zeroed so that the early returns leave nothing to release.
    g3_rotation_histogram h{};
    if (list == nullptr || opt == nullptr) {
        return 0;
    }
    if (!g3_rotation_histogram_build(&h, list, window, opt)) {
        if (noMemory != nullptr) {
            *noMemory = true;
        }
        return 0;
    }
    int64_t sum = 0;
    int64_t total = 0;
    g3_rotation_histogram_best(&h, &sum, &total);
    g3_rotation_histogram_free(&h);
    // No window with positive weight gives rotation 0, the same as no pairs at all.
    if (sum <= 0) {
        return 0;
    }
    // Rounded weighted mean, wrapped once: weights 1 at 359 and 3 at padded position 360 give
    // (1439 + 2) / 4 = 360, which becomes 0.
    int r = static_cast<int>((total + sum / 2) / sum);
    if (r > 359) {
        r -= 360;
    } else if (r < 0) {
        r += 360;
    }
    return r;
}

namespace {

// noPair and noMemory both lead callers to offset 0; only noMemory is reported as a failure.
enum class Window { found, noPair, noMemory };

// Best window of `tolerance` bins over the weighted offset histogram of the
// live pairs' differences: sum, weighted bin-index total and the minimum.
Window offsetWindow(const g3_match_detail* list, const int32_t* diff, int tolerance,
                    const g3_option* opt, int* minOut, int64_t* sumOut, int64_t* totalOut) {
    // Only live pairs set the span, so mn > mx afterwards means none was live.
    int mn = 1 << 30;
    int mx = -(1 << 30);
    for (int i = 0; i < list->pair_count; ++i) {
        if (pairLive(list, i)) {
            mn = diff[i] < mn ? diff[i] : mn;
            mx = diff[i] > mx ? diff[i] : mx;
        }
    }
    if (mn > mx) {
        return Window::noPair;
    }
    // One bin per integer difference from mn to mx, so memory grows with the spread of the
    // differences.
    const int n = mx - mn + 1;
    int64_t* bins = static_cast<int64_t*>(KSCAlloc(static_cast<size_t>(n), sizeof(int64_t)));
    if (bins == nullptr) {
        return Window::noMemory;
    }
    for (int i = 0; i < list->pair_count; ++i) {
        if (pairLive(list, i)) {
            bins[diff[i] - mn] += g3_pair_weight(pairDistance(list, i), opt);
        }
    }
    const int width = tolerance < 1 ? 1 : tolerance;
    int64_t sum = 0;
    int64_t total = 0;
    int64_t bestSum = 0;
    int64_t bestTotal = 0;
    bool first = true;
    for (int e = 0; e < n; ++e) {
        sum += bins[e];
        // Bins are weighted by index relative to mn, so the window's mean difference is mn + total
        // / sum.
        total += bins[e] * e;
        const int leaving = e - width;
        if (leaving >= 0) {
            sum -= bins[leaving];
            total -= bins[leaving] * leaving;
        }
        // As in the rotation vote, an early partial window can win and ties keep the first window.
        if (first || sum > bestSum) {
            bestSum = sum;
            bestTotal = total;
            first = false;
        }
    }
    KSFree(bins);
    *minOut = mn;
    *sumOut = bestSum;
    *totalOut = bestTotal;
    return Window::found;
}

int rejectOff(g3_match_detail* list, const int32_t* diff, int offset, int tolerance) {
    int rejected = 0;
    for (int i = 0; i < list->pair_count; ++i) {
        // The tolerance is inclusive; only still-live pairs are flagged and counted, so a pair is
        // never counted twice.
        if (pairLive(list, i) && std::abs(offset - diff[i]) > tolerance) {
            list->distances[i] |= G3_PAIR_REJECTED;
            ++rejected;
        }
    }
    return rejected;
}

}  // namespace

int choose_best_offset(g3_match_detail* list, const int32_t* differences, g3_axis /*axis*/, int* live,
                       const g3_option* opt, bool* noMemory) {
    int mn = 0;
    int64_t s = 0;
    int64_t p = 0;
    // The axis parameter is not read; the differences supplied already fix the axis.
    const Window w = offsetWindow(list, differences, opt->offset_tolerance, opt, &mn, &s, &p);
    if (noMemory != nullptr) {
        *noMemory = w == Window::noMemory;
    }
    if (w != Window::found) {
        return 0;
    }
    int offset = 0;
    // With vote_centroid 0 the offset stays 0 and pairs are judged against zero.
    if (opt->vote_centroid != 0) {
        // Rounds the window mean to the nearest integer by scaling to 1/1024 first: mn = -5 and p
        // / s = 2.5 give g3_r10(2560) = 3, so offset -2.
        offset = s > 0 ? mn + static_cast<int>(g3_r10(p * 1024 / s)) : mn;
    }
    const int rejected = rejectOff(list, differences, offset, opt->offset_tolerance);
    if (live != nullptr) {
        *live -= rejected;
    }
    return offset;
}

int filter_offset_fields(g3_match_detail* list, g3_axis axis, int tolerance, const g3_option* opt) {
    if (list == nullptr || list->pair_count <= 0) {
        return G3_OK;
    }
    // Without its buffers the filter has no offset to give: an offset of 0
    // would be an alignment nobody found.
    int32_t* diff = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(list->pair_count), sizeof(int32_t)));
    if (diff == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    for (int i = 0; i < list->pair_count; ++i) {
        diff[i] = field_diff(list->pairs_b[i], list->pairs_a[i], axis);
    }
    int mn = 0;
    int64_t s = 0;
    int64_t p = 0;
    int offset = 0;
    const Window w = offsetWindow(list, diff, tolerance, opt, &mn, &s, &p);
    if (w == Window::noMemory) {
        KSFree(diff);
        return G3_ERR_NO_MEMORY;
    }
    // With no live pair the offset is 0 and rejectOff finds nothing to flag.
    if (w == Window::found && s > 0) {
        // p is non-negative here, so this rounds half up: live differences 3 and 4 with weight 2
        // each, tolerance 2, give 3 + (2 + 2) / 4 = 4.
        offset = mn + static_cast<int>((p + s / 2) / s);
    }
    rejectOff(list, diff, offset, tolerance);
    KSFree(diff);
    // Any axis other than x writes offset_y.
    if (axis == g3_axis::x) {
        list->offset_x = static_cast<int16_t>(offset);
    } else {
        list->offset_y = static_cast<int16_t>(offset);
    }
    return G3_OK;
}

// Compacts in place, keeping order; kept distances carry no rejection bit, since only live pairs
// are copied.
void g3_remove_rejected_pairs(g3_match_detail* list) {
    int n = 0;
    for (int i = 0; i < list->pair_count; ++i) {
        if (pairLive(list, i)) {
            list->pairs_a[n] = list->pairs_a[i];
            list->pairs_b[n] = list->pairs_b[i];
            list->distances[n] = list->distances[i];
            ++n;
        }
    }
    list->pair_count = n;
}

int keypoint_relational_filtering(g3_match_detail* list) {
    if (list == nullptr) {
        return G3_OK;
    }
    // Every pair is compared with every later one, so the cap bounds the quadratic work.
    const int n = std::min(list->pair_count, G3_RELATIONAL_MAX_PAIRS);
    if (n <= 0) {
        return G3_OK;
    }
    uint16_t* votes = static_cast<uint16_t*>(KSCAlloc(static_cast<size_t>(n), sizeof(uint16_t)));
    if (votes == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // Pairs past the cap are dropped from the list before filtering starts.
    list->pair_count = n;
    for (int i = 0; i < n; ++i) {
        const g3_feature* ai = list->pairs_a[i];
        const g3_feature* bi = list->pairs_b[i];
        // Rotation here is a minus b, the reverse of rotationOf; it is used the same way for both
        // pairs, so only agreement matters.
        const int ri = angle_abs_diff(ai->angle, bi->angle);
        for (int j = i + 1; j < n; ++j) {
            const g3_feature* aj = list->pairs_a[j];
            const g3_feature* bj = list->pairs_b[j];
            if (angle_diff(ri, angle_abs_diff(aj->angle, bj->angle)) > 10) {
                continue;
            }
            const int64_t gA = sq(ai->x - aj->x) + sq(ai->y - aj->y);
            const int64_t gB = sq(bi->x - bj->x) + sq(bi->y - bj->y);
            // Squared lengths of 63 or less (under 8 pixels) are too short to give a reliable
            // direction.
            if (gA <= 63 || gB <= 63) {
                continue;
            }
            // The squared lengths must be within a factor 1239/1024 (about 1.21) of each other, so
            // lengths agree within roughly 10%.
            if (gB >= gA ? gA * 1239 < gB * 1024 : gB * 1239 < gA * 1024) {
                continue;
            }
            const int lA = g3_atan2(ai->y - aj->y, ai->x - aj->x);
            const int lB = g3_atan2(bi->y - bj->y, bi->x - bj->x);
            // Each feature's angle relative to the joining segment must agree across the two
            // images within 10 degrees; >= 11 here and > 10 below are the same limit.
            if (angle_diff(angle_abs_diff(ai->angle, lA), angle_abs_diff(bi->angle, lB)) >= 11) {
                continue;
            }
            if (angle_diff(angle_abs_diff(aj->angle, lA), angle_abs_diff(bj->angle, lB)) > 10) {
                continue;
            }
            // Each consistent couple confirms both its pairs; counts saturate instead of wrapping.
            if (votes[i] < 0xFFFF) {
                ++votes[i];
            }
            if (votes[j] < 0xFFFF) {
                ++votes[j];
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        // A pair needs at least two confirming partners to survive.
        if (votes[i] <= 1) {
            list->distances[i] |= G3_PAIR_REJECTED;
        }
    }
    KSFree(votes);
    g3_remove_rejected_pairs(list);
    return G3_OK;
}

void g3_shift_feature(g3_features* set, int dx, int dy) {
    if (set == nullptr) {
        return;
    }
    for (int i = 0; i < set->count; ++i) {
        // Subtracting the offset moves the set onto the other set's frame; ep_to_vp adds it back.
        set->records[i].x -= dx;
        set->records[i].y -= dy;
    }
}

void g3_rotate_kf(int32_t* x, int32_t* y, int32_t cos10, int32_t sin10, int64_t cx, int64_t cy) {
    // Coordinates move to 1/1024 pixel relative to the centre (cx, cy are in 1/1024 too); the
    // inner g3_r10 brings the product back to 1/1024, the outer one to whole pixels.
    const int64_t e = 1024 * static_cast<int64_t>(*x) - cx;
    const int64_t f = 1024 * static_cast<int64_t>(*y) - cy;
    *x = static_cast<int32_t>(g3_r10(cx + g3_r10(e * cos10 - f * sin10)));
    *y = static_cast<int32_t>(g3_r10(cy + g3_r10(e * sin10 + f * cos10)));
}

namespace {

// Rotates every feature by -r about the set's centre; a revoked feature keeps
// its negative angle so that turning a set never brings it back.
void rotateAboutCentre(g3_features* set, int r) {
    // cos(-r) and sin(-r) in the standard matrix [c -s; s c] turn each point by -r.
    const int32_t c = g3_cos10(-r);
    const int32_t s = g3_sin10(-r);
    // width * 512 is the half width in 1/1024 pixel: width 100 gives 51200, i.e. 50 pixels.
    const int64_t cx = static_cast<int64_t>(set->width) * 512;
    const int64_t cy = static_cast<int64_t>(set->height) * 512;
    for (int i = 0; i < set->count; ++i) {
        g3_feature& f = set->records[i];
        g3_rotate_kf(&f.x, &f.y, c, s, cx, cy);
        if (f.angle >= 0) {
            f.angle = add_rotation(f.angle, -r);
        }
    }
}

}  // namespace

void g3_rotate_feature_new10_2(g3_features* set, int r) {
    if (set == nullptr || r == 0 || set->count <= 0) {
        return;
    }
    rotateAboutCentre(set, r);
}

void g3_rotate_and_shift_feature(g3_features* set, const g3_match_detail* list, int /*scale*/) {
    if (set == nullptr || list == nullptr) {
        return;
    }
    // Rotation first, then shift, the order ep_to_vp undoes in reverse.
    if (list->rotation != 0) {
        rotateAboutCentre(set, list->rotation);
    }
    g3_shift_feature(set, list->offset_x, list->offset_y);
}

void g3_rotate_feature(g3_features* set, int r) {
    if (set == nullptr || r == 0 || set->count <= 0) {
        return;
    }
    // Full 1/65536 precision here, and an integer centre: width 101 turns about x = 50, where
    // rotateAboutCentre uses 50.5.
    const int64_t c = COS_2E16[normaliseDegree(r)];
    const int64_t s = SIN_2E16[normaliseDegree(r)];
    const int cx = set->width / 2;
    const int cy = set->height / 2;
    for (int i = 0; i < set->count; ++i) {
        g3_feature& f = set->records[i];
        const int64_t x = f.x - cx;
        const int64_t y = f.y - cy;
        // x c + y s and y c - x s also turn by -r.
        f.x = cx + static_cast<int32_t>(g3_r16(x * c + y * s));
        f.y = cy + static_cast<int32_t>(g3_r16(y * c - x * s));
        if (f.angle >= 0) {
            int a = f.angle - r;
            if (a < 0) {
                a += 360;
            } else if (a >= 360) {
                a -= 360;
            }
            f.angle = static_cast<int16_t>(a);
        }
    }
}

void ep_to_vp(int x, int y, int* xOut, int* yOut, int dx, int dy, int r, int w, int h) {
    // The aligned set was turned by -r about its own centre and then shifted,
    // so the way back is the shift undone and a turn by +r about that centre.
    const int64_t co = g3_cos10(r);
    const int64_t sn = g3_sin10(-r);
    const int64_t W = w;
    const int64_t H = h;
    // Adding dx and dy undoes the shift; the results are offsets from the centre in 1/1024 pixel.
    const int64_t X = 1024 * static_cast<int64_t>(x + dx) - 512 * W;
    const int64_t Y = 1024 * static_cast<int64_t>(y + dy) - 512 * H;
    *xOut = static_cast<int>(g3_r10(512 * W + g3_r10(sn * Y + co * X)));
    *yOut = static_cast<int>(g3_r10(512 * H + g3_r10(co * Y - sn * X)));
}

g3_feature* find_matched_feat(const g3_feature* feature, const g3_match_detail* list, int* distance) {
    if (feature == nullptr || list == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < list->pair_count; ++i) {
        g3_feature* partner = nullptr;
        // Matches by pointer identity on either side; the first pair holding the feature wins.
        if (list->pairs_b[i] == feature) {
            partner = list->pairs_a[i];
        } else if (list->pairs_a[i] == feature) {
            partner = list->pairs_b[i];
        } else {
            continue;
        }
        // The distance is passed raw, so it can carry the rejection bit.
        if (distance != nullptr) {
            *distance = list->distances[i];
        }
        return partner;
    }
    return nullptr;
}

int find_near_matched_feat(int x, int y, const g3_match_detail* list, int r) {
    if (list == nullptr) {
        return -1;
    }
    for (int i = 0; i < list->pair_count; ++i) {
        const g3_feature* a = list->pairs_a[i];
        // A square test with strict bounds, not a circle; the first pair within it is returned.
        if (a != nullptr && std::abs(a->x - x) < r && std::abs(a->y - y) < r) {
            return i;
        }
    }
    return -1;
}

// Every record counts, revoked ones included; when the set is empty the outputs are left
// untouched.
int find_feat_near_bound(const g3_features* set, int* minx, int* miny, int* maxx, int* maxy) {
    if (set == nullptr || set->count <= 0) {
        return 0;
    }
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
    for (int i = 0; i < set->count; ++i) {
        const g3_feature& f = set->records[i];
        x0 = f.x < x0 ? f.x : x0;
        y0 = f.y < y0 ? f.y : y0;
        x1 = f.x > x1 ? f.x : x1;
        y1 = f.y > y1 ? f.y : y1;
    }
    *minx = x0;
    *miny = y0;
    *maxx = x1;
    *maxy = y1;
    return 1;
}

g3_feature* feat_is_near_new(g3_features* set, const g3_feature* f, int r2, int* out) {
    return nearest(set, f, r2, out, true);
}

g3_feature* feat_is_near_any_kind(g3_features* set, const g3_feature* f, int r2, int* out) {
    return nearest(set, f, r2, out, false);
}

g3_feature* select_low_qty(g3_features* set, const g3_match_detail* list, const char* mask) {
    if (set == nullptr) {
        return nullptr;
    }
    g3_feature* best = nullptr;
    // Only qualities below 8192 qualify; the strict < keeps the first of equal lowest ones.
    int64_t bestQ = 8192;
    for (int i = 0; i < set->count; ++i) {
        g3_feature* f = &set->records[i];
        // The mask is indexed by record position; a nonzero entry excludes that feature.
        if (!isLive(f) || (mask != nullptr && mask[i] != 0)) {
            continue;
        }
        if (static_cast<int64_t>(static_cast<uint32_t>(f->quality)) >= bestQ) {
            continue;
        }
        // A feature already used as pairs_b in the list is skipped and does not tighten the bound.
        bool paired = false;
        for (int k = 0; list != nullptr && k < list->pair_count; ++k) {
            if (list->pairs_b[k] == f) {
                paired = true;
                break;
            }
        }
        if (!paired) {
            best = f;
            bestQ = static_cast<uint32_t>(f->quality);
        }
    }
    return best;
}

/*
 * Builds a swipe template: each new frame is matched against the previous one, and while scores
 * reach fusion_score the relative transforms are composed into one chain transform, the frame is
 * moved into the chain's first frame and unioned into the template's last sub-template. A lower
 * score ends the chain, and the frame becomes the new previous one. chainFrame is the shared core;
 * g3_enroll_chain keeps its state in the environment, and g3_enroll_chain2 keeps it in the
 * caller's pointers. Fusion then offers the newest sub-template to older ones, and the area
 * helpers mark rectangles on a caller's coverage map and count its covered cells.
 */
#include "g3_swipe_chain.h"

#include <algorithm>

#include "KernelSysLib.h"
#include "g3_learning.h"
#include "g3_match.h"
#include "g3_match_align.h"
#include "g3_trig.h"

namespace {

// Reduces any degree value to 0..359; % keeps the dividend's sign, so -30 gives -30, and adding
// 360 yields 330.
int wrapDegree(int a) {
    a %= 360;
    return a < 0 ? a + 360 : a;
}

// The chain on explicit state; *started (may be null) becomes 1 when a chain starts.
int chainFrame(g3_features* frame, g3_features** previous, g3_enroll_feature** enroll,
               g3_match_detail** transform, int32_t* started, const g3_option* opt) {
    if (frame == nullptr || previous == nullptr || enroll == nullptr || transform == nullptr ||
        opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (*enroll == nullptr) {
        *enroll = g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES);
        if (*enroll == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
    }
    // The first frame is only cloned as the previous frame: nothing is matched and the template
    // stays unchanged.
    if (*previous == nullptr) {
        *previous = g3_clone_features(frame);
        return *previous != nullptr ? G3_OK : G3_ERR_NO_MEMORY;
    }
    // The pose is saved before matching and restored after it, so the clone and the later
    // transform start from the frame as passed in.
    g3_feature_pose* saved = g3_save_pose(frame);
    if (saved == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    g3_match_detail detail{};
    int score = 0;
    const int rc = g3_match(*previous, frame, opt, &detail, &score);
    g3_restore_pose(frame, saved);
    if (rc != G3_OK) {
        g3_free_match_detail(&detail);
        return rc;
    }
    g3_features* next = g3_clone_features(frame);
    if (next == nullptr) {
        g3_free_match_detail(&detail);
        return G3_ERR_NO_MEMORY;
    }
    // A chain that was running ends with G3_OK; with no chain running the result is
    // G3_CHAIN_NOT_JOINED. In both cases this frame becomes the one the next frame is compared
    // with.
    if (score < opt->fusion_score) {
        // The chain breaks; the frame is where a new one may start.
        const int result = *transform != nullptr ? G3_OK : G3_CHAIN_NOT_JOINED;
        g3_release_match_detail(*transform);
        *transform = nullptr;
        g3_free_features(*previous);
        *previous = next;
        g3_free_match_detail(&detail);
        return result;
    }
    // A running chain composes this match onto its transform. Otherwise a chain starts: the
    // previous frame is appended as a new sub-template, and this match's transform becomes the
    // chain's.
    if (*transform != nullptr) {
        merge_match_detail(*transform, &detail);
    } else {
        g3_match_detail* start = static_cast<g3_match_detail*>(KSAlloc(sizeof(g3_match_detail)));
        if (start == nullptr || g3_append_feature(enroll, *previous) != G3_OK) {
            KSFree(start);
            g3_free_features(next);
            g3_free_match_detail(&detail);
            return G3_ERR_NO_MEMORY;
        }
        start->rotation = detail.rotation;
        start->offset_x = detail.offset_x;
        start->offset_y = detail.offset_y;
        *transform = start;
        if (started != nullptr) {
            *started = 1;
        }
    }
    g3_free_match_detail(&detail);
    g3_free_features(*previous);
    *previous = next;

    // The frame in the chain's first frame, folded into the chain's sub-template.
    const g3_match_detail* chain = *transform;
    // Rotation comes before the shift, the same order merge_match_detail composes them in, so the
    // frame lands in the first frame's coordinates.
    g3_rotate_feature_new10_2(frame, chain->rotation);
    g3_shift_feature(frame, chain->offset_x, chain->offset_y);
    g3_enroll_feature* T = *enroll;
    if (T->count <= 0) {
        return G3_OK;
    }
    g3_match_detail none{};
    none.rotation = chain->rotation;
    none.offset_x = chain->offset_x;
    none.offset_y = chain->offset_y;
    // The chain transform goes in as the match detail, so the union uses the same placement the
    // frame was just moved to.
    return union_feature(&T->features[T->count - 1], frame, &none, 1, opt);
}

}  // namespace

void merge_match_detail(g3_match_detail* acc, const g3_match_detail* d) {
    if (acc == nullptr || d == nullptr) {
        return;
    }
    // d's offset is turned by acc's rotation through the sine and cosine tables before it is
    // added. With a in 0..359 and d->rotation in -360..359, the single correction keeps the sum in
    // 0..359; for example 350 + 20 = 370 becomes 10.
    const int a = wrapDegree(acc->rotation);
    const int64_t c = COS_2E16[a];
    const int64_t s = SIN_2E16[a];
    acc->offset_x = static_cast<int16_t>(acc->offset_x + g3_r16(d->offset_x * c + d->offset_y * s));
    acc->offset_y = static_cast<int16_t>(acc->offset_y + g3_r16(d->offset_y * c - d->offset_x * s));
    int rotation = a + d->rotation;
    if (rotation > 359) {
        rotation -= 360;
    } else if (rotation < 0) {
        rotation += 360;
    }
    acc->rotation = static_cast<int16_t>(rotation);
}

int g3_enroll_chain(g3_features* frame, g3_enroll_environment* env, const g3_option* opt) {
    if (env == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    return chainFrame(frame, &env->previous, &env->result, &env->chain, &env->touch_count, opt);
}

int g3_enroll_chain2(g3_features* frame, g3_features** previous, g3_enroll_feature** enroll,
                     g3_match_detail** transform, const g3_option* opt) {
    return chainFrame(frame, previous, enroll, transform, nullptr, opt);
}

int g3_enroll_fusion_v2(g3_enroll_feature* enroll, const g3_option* opt) {
    if (enroll == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    const int n = enroll->count;
    if (n <= 1) {
        return G3_OK;
    }
    int* absorbers = static_cast<int*>(KSCAlloc(static_cast<size_t>(n), sizeof(int)));
    if (absorbers == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    const int last = n - 1;
    int result = G3_OK;
    int absorbed = 0;
    // The newest sub-template is offered to each older one in turn, and the indices that absorb it
    // are recorded. The loop stops at the first error, so result holds the last match's code.
    for (int i = 0; i < last; ++i) {
        const int target[] = {i};
        int rc = G3_OK;
        const bool folded = g3_offer_sub_template(enroll, last, target, 1, opt, &rc);
        result = rc;
        if (folded) {
            absorbers[absorbed++] = i;
        }
        if (rc != G3_OK) {
            break;
        }
    }
    // Once any older sub-template has absorbed it, the newest one is dropped, because its content
    // now lives in the absorbers.
    if (absorbed > 0) {
        g3_free_features(enroll->features[last]);
        enroll->features[last] = nullptr;
    }
    if (absorbed > 1) {
        // Absorbers are offered to one another from the newest down. Each one that is absorbed is
        // freed and its slot is nulled, and later passes skip null slots.
        for (int a = absorbed - 1; a >= 0; --a) {
            const int j = absorbers[a];
            if (enroll->features[j] == nullptr) {
                continue;
            }
            if (g3_offer_sub_template(enroll, j, absorbers, absorbed, opt, &result)) {
                g3_free_features(enroll->features[j]);
                enroll->features[j] = nullptr;
            }
            if (result == G3_ERR_NO_MEMORY) {
                break;
            }
        }
    }
    KSFree(absorbers);
    g3_compact_enroll_feature(enroll);
    return result;
}

int g3_enroll_add_feature_swipe(g3_features* frame, g3_enroll_environment* env, int* /*unused*/,
                                const g3_option* opt) {
    if (frame == nullptr || env == nullptr || opt == nullptr) {
        // Null arguments, and any negative fusion result below, are reported as -1000.
        return G3_ERR_NO_MEMORY;
    }
    if (g3_append_feature_plus(&env->result, frame) != G3_OK) {
        return G3_ERR_NO_MEMORY;
    }
    return g3_enroll_fusion_v2(env->result, opt) < 0 ? G3_ERR_NO_MEMORY : G3_OK;
}

int map_area(uint8_t* map, int w, int h, int x0, int y0, int x1, int y1) {
    if (map == nullptr || w <= 0 || h <= 0) {
        return 0;
    }
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w);
    y1 = std::min(y1, h);
    // The loop marks nothing when the clipped range is empty. For example, w=4, h=3, x0=-1, y0=1,
    // x1=2, y1=5 marks columns 0..1 of rows 1..2, which is 4 cells.
    for (int y = y0; y < y1 && x0 < x1; ++y) {
        std::fill(map + static_cast<size_t>(y) * w + x0, map + static_cast<size_t>(y) * w + x1, 255);
    }
    const size_t cells = static_cast<size_t>(w) * h;
    // The count covers the whole map, so cells marked by earlier calls are included.
    return static_cast<int>(std::count_if(map, map + cells, [](uint8_t v) { return v != 0; }));
}

// *x is left unclamped and only clipped by map_area. When ph exceeds h, *y becomes 0. For example,
// h=100, ph=40 and *y=80 give 60.
int g3_swipe_enroll_area_v1(uint8_t* map, int w, int h, int pw, int ph, int* x, int* y) {
    if (x == nullptr || y == nullptr) {
        return 0;
    }
    *y = std::max(std::min(*y, h - ph), 0);
    return map_area(map, w, h, *x, *y, *x + pw, *y + ph);
}

int g3_swipe_enroll_area_v2(uint8_t* map, int w, int h, int pw, int ph, int* x, int* y) {
    if (x == nullptr || y == nullptr) {
        return 0;
    }
    // e and f are half the slack around the patch. For example, w=100, pw=40 gives e=30, so *x=50
    // is clamped to 30 and columns 60..99 are marked. The clamped values are written back.
    const int e = std::max((w - pw) / 2, 0);
    const int f = std::max((h - ph) / 2, 0);
    *x = std::max(std::min(*x, e), -e);
    *y = std::max(std::min(*y, f), -f);
    return map_area(map, w, h, e + *x, f + *y, e + *x + pw, f + *y + ph);
}

int g3_swipe_enroll_area_fill(uint8_t* map, int w, int h, int pw, int ph, int* x, int* out) {
    if (x == nullptr || out == nullptr) {
        return 0;
    }
    *out = h - ph;
    // ph only sets *out; the band is always marked over the full height.
    return map_area(map, w, h, *x, 0, *x + pw, h);
}

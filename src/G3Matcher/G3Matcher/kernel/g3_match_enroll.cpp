// Matching of one probe against every sub-template of an enrol template.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "KernelSysLib.h"
#include "g3_match.h"
#include "g3_match_align.h"
#include "img_util.h"
#include "plat_log_linux.h"

namespace {

// Tag, source and function name carried by every output_log call below.
constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kSource = "g3_match.c";
constexpr const char* kFunction = "_g3_match_enroll";

// Knots of the predictor weight: output magnitude -> per mille.
constexpr int kKnotX[] = {0, 103, 216, 354, 562, 753, 1176, 1768};
// Piecewise-linear curve: magnitudes between two kKnotX values are interpolated between the
// matching kKnotY values.
constexpr int kKnotY[] = {0, 200, 400, 600, 800, 900, 980, 1000};

// Per sub-template state of one template match.
struct SubMatch {
    // Set only for sub-templates that passed the pair-count and score gate; the scoring pass skips
    // the rest.
    bool accepted;
    // Probe copy matched against this sub-template; it moves into the caller's list on acceptance.
    g3_features* clone;
    g3_match_detail* detail;
    // Distance plane for the predictor, allocated only when the predictor is on.
    uint16_t** distanceMap;
    int score;
};

// Frees the detail's tables, the detail, the clone and the map, then resets every field, so later
// passes over the slot see null pointers and accepted false rather than freed memory.
void releaseSub(SubMatch& s) {
    if (s.detail != nullptr) {
        g3_free_match_detail(s.detail);
        KSFree(s.detail);
    }
    g3_free_features(s.clone);
    G3FreeImage(s.distanceMap);
    s = SubMatch{};
}

int liveCount(const g3_features* set) { return set != nullptr ? valid_feature_count(set) : 0; }

}  // namespace

// Weight in per mille from the output's magnitude only, so -300 and 300 weigh the same; 1768 and
// beyond give 1000.
int g3_predictor_weight(int rc) {
    // The magnitude in 64 bits: a trained table can make the predictor
    // answer INT_MIN, whose magnitude no int holds.
    const int64_t v = rc < 0 ? -static_cast<int64_t>(rc) : rc;
    constexpr int n = static_cast<int>(sizeof kKnotX / sizeof kKnotX[0]);
    if (v >= kKnotX[n - 1]) {
        return kKnotY[n - 1];
    }
    const int x = static_cast<int>(v);
    // x = 300 lies in 216..354: 400 + 84 * 200 / 138 = 521 after integer division.
    for (int i = 0; i + 1 < n; ++i) {
        if (x < kKnotX[i + 1]) {
            return kKnotY[i] + (x - kKnotX[i]) * (kKnotY[i + 1] - kKnotY[i]) / (kKnotX[i + 1] - kKnotX[i]);
        }
    }
    return kKnotY[n - 1];
}

// Moves s by the weight's share of the span between floor and ceiling, in rc's direction: with
// ceiling 60, floor 20 and rc = 300 it adds (521 * 40 + 500) / 1000 = 21; rc = -300 gives -20340 /
// 1000, truncated to -20.
int g3_predictor_adjust(int s, int rc, const g3_option* opt) {
    const int sign = rc > 0 ? 1 : (rc < 0 ? -1 : 0);
    const int64_t span = static_cast<int64_t>(opt->predictor_score_ceiling) - opt->subtemplate_score_floor;
    return s + static_cast<int>((sign * g3_predictor_weight(rc) * span + 500) / 1000);
}

// Sets marks[i] for each probe feature within distance 3 of a sub-template feature. Marks already
// set are skipped and kept, so calls over several sub-templates accumulate. marks must hold
// probe->count entries.
void mark_nearby_feature(const g3_features* sub, const g3_features* probe, char* marks) {
    if (sub == nullptr || probe == nullptr || marks == nullptr || probe->count <= 0) {
        return;
    }
    // Sub-template features outside the probe's box from find_feat_near_bound, widened by 3, are
    // never compared.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    find_feat_near_bound(probe, &x0, &y0, &x1, &y1);
    x0 -= 3;
    y0 -= 3;
    x1 += 3;
    y1 += 3;
    const g3_feature** near = static_cast<const g3_feature**>(
        KSCAlloc(static_cast<size_t>(sub->count > 0 ? sub->count : 1), sizeof(g3_feature*)));
    if (near == nullptr) {
        return;
    }
    int n = 0;
    for (int i = 0; i < sub->count; ++i) {
        const g3_feature& f = sub->records[i];
        if (f.x >= x0 && f.x <= x1 && f.y >= y0 && f.y <= y1) {
            near[n++] = &f;
        }
    }
    for (int i = 0; i < probe->count; ++i) {
        if (marks[i] != 0) {
            continue;
        }
        const g3_feature& p = probe->records[i];
        for (int k = 0; k < n; ++k) {
            const int64_t dx = near[k]->x - p.x;
            const int64_t dy = near[k]->y - p.y;
            // dx = 2, dy = 2 gives 8 and marks; dx = 3, dy = 1 gives 10 and does not.
            if (dy * dy <= 9 && dx * dx + dy * dy <= 9) {
                marks[i] = 1;
                break;
            }
        }
    }
    KSFree(near);
}

// Counts 4 x 4 grid cells within one cell of a feature (only marked ones when marks is given),
// each cell once: in a large enough grid a lone feature at (10, 10) covers 9 cells, and one at (0,
// 0) is clipped to 4. A null set, a grid under one cell or a failed allocation give 0.
int g3_feature_area(const g3_features* set, const char* marks) {
    if (set == nullptr) {
        return 0;
    }
    const int columns = set->width >> 2;
    const int rows = set->height >> 2;
    if (columns <= 0 || rows <= 0) {
        return 0;
    }
    uint8_t* grid = static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(columns) * rows, 1));
    if (grid == nullptr) {
        return 0;
    }
    int covered = 0;
    for (int i = 0; i < set->count; ++i) {
        if (marks != nullptr && marks[i] == 0) {
            continue;
        }
        const g3_feature& f = set->records[i];
        const int r0 = std::max(f.y / 4 - 1, 0), r1 = std::min(f.y / 4 + 1, rows - 1);
        const int c0 = std::max(f.x / 4 - 1, 0), c1 = std::min(f.x / 4 + 1, columns - 1);
        for (int r = r0; r <= r1; ++r) {
            for (int c = c0; c <= c1; ++c) {
                uint8_t& cell = grid[static_cast<size_t>(r) * columns + c];
                covered += cell == 0 ? 1 : 0;
                cell = 1;
            }
        }
    }
    KSFree(grid);
    return covered;
}

// A cell covered in two sub-templates counts twice; a null sub-template adds 0.
int g3_enroll_area(const g3_enroll_feature* enroll) {
    int sum = 0;
    for (int i = 0; enroll != nullptr && i < enroll->count; ++i) {
        sum += g3_feature_area(enroll->features[i], nullptr);
    }
    return sum;
}

// A null or empty set keeps the start values and reports -2048 for both sides.
void g3_feature_area_length(const g3_features* set, int* width, int* height) {
    int x0 = 1024, y0 = 1024, x1 = -1024, y1 = -1024;
    for (int i = 0; set != nullptr && i < set->count; ++i) {
        x0 = std::min(x0, set->records[i].x);
        y0 = std::min(y0, set->records[i].y);
        x1 = std::max(x1, set->records[i].x);
        y1 = std::max(y1, set->records[i].y);
    }
    if (width != nullptr) {
        *width = x1 - x0;
    }
    if (height != nullptr) {
        *height = y1 - y0;
    }
}

// Maps s between t and r linearly so that t goes to r and r goes 100 past it: t = 40, r = 50, s =
// 45 gives 100; t = 50, r = 40, s = 45 gives -10. Outside the interval, or with t equal to r, s is
// returned as is.
int g3_normalize_score(int s, int t, int r) {
    if (t == r) {
        return s;
    }
    if (r <= s && s <= t) {
        return r - (t - s) * 100 / (t - r);
    }
    if (t <= s && s <= r) {
        return r + (s - t) * 100 / (r - t);
    }
    return s;
}

// Sorts in place, largest live count first; the sort is stable, so ties keep their order.
void sort_enroll_features(g3_enroll_feature* enroll) {
    if (enroll == nullptr || enroll->count <= 1) {
        return;
    }
    std::stable_sort(enroll->features, enroll->features + enroll->count,
                     [](const g3_features* a, const g3_features* b) { return liveCount(a) > liveCount(b); });
}

int _g3_match_enroll(const g3_enroll_feature* enroll, g3_features* probe, g3_match_detail_list* list,
                     const g3_option* opt, int quick, int gate, int* score) {
    int scoreSink = 0;
    int* result = score != nullptr ? score : &scoreSink;
    *result = 0;
    if (enroll == nullptr || opt == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (probe == nullptr || probe->count <= 0) {
        return G3_OK;
    }
    const int n = probe->count;
    // One block of 3n bytes, split below into three per-feature arrays.
    char* masks = static_cast<char*>(KSCAlloc(static_cast<size_t>(n), 3));
    if (masks == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // used holds per-feature claims passed to each _g3_match call; saved is used as it was before
    // the current sub-template; area marks features next to matched sub-template features.
    char* used = masks;
    char* saved = masks + n;
    char* area = masks + 2 * n;
    g3_extract_info* ctx = nullptr;
    if (probe->raw_image != nullptr) {
        ctx = g3_create_extract_info(probe);
        if (ctx == nullptr) {
            KSFree(masks);
            return G3_ERR_NO_MEMORY;
        }
    }
    const int columns = g3_p1_columns(probe->width);
    const int rows = g3_p1_rows(probe->height);
    // The grid maps are one per sub-template: a set larger than any record
    // describes gets none.
    const bool predictor = opt->predictor_mode > 2 && columns > 0 && rows > 0 &&
                           probe->width <= G3_MAX_FEATURE_SIDE &&
                           probe->height <= G3_MAX_FEATURE_SIDE;
    // One partner map serves all sub-templates; each sub-template's own distance map is swapped in
    // before use.
    g3_p1_map maps{};
    if (predictor) {
        maps.partner = G3CAllocUShortImage(columns, rows);
        if (maps.partner == nullptr) {
            g3_free_extract_info(ctx);
            KSFree(masks);
            return G3_ERR_NO_MEMORY;
        }
        // The predictor reads the probe's maps over the whole grid.
        const bool gridMaps = probe->map_width == columns && probe->map_height == rows;
        maps.partial = gridMaps ? probe->bit_map : nullptr;
        maps.uniqueness = gridMaps ? probe->byte_map : nullptr;
    }
    const int subs = enroll->count > 0 ? enroll->count : 0;
    SubMatch* sub = static_cast<SubMatch*>(KSCAlloc(static_cast<size_t>(subs > 0 ? subs : 1), sizeof(SubMatch)));
    // Every return after this point goes through it.
    auto cleanup = [&]() {
        for (int j = 0; sub != nullptr && j < subs; ++j) {
            releaseSub(sub[j]);
        }
        KSFree(sub);
        G3FreeImage(maps.partner);
        g3_free_extract_info(ctx);
        KSFree(masks);
    };
    // Without the slot array the match ends as G3_OK with score 0.
    if (sub == nullptr) {
        cleanup();
        return G3_OK;
    }

    // A sub-template whose clone, detail or map cannot be had is skipped, not reported.
    for (int j = 0; j < subs; ++j) {
        SubMatch& s = sub[j];
        s.clone = g3_clone_features(probe);
        s.detail = static_cast<g3_match_detail*>(KSAlloc(sizeof(g3_match_detail)));
        if (s.clone == nullptr || s.detail == nullptr) {
            releaseSub(s);
            continue;
        }
        if (predictor) {
            s.distanceMap = G3CAllocUShortImage(columns, rows);
            if (s.distanceMap == nullptr) {
                releaseSub(s);
                continue;
            }
            std::fill(s.distanceMap[0], s.distanceMap[0] + static_cast<size_t>(columns) * rows, 0xFFFF);
        }
        std::memcpy(saved, used, static_cast<size_t>(n));
        // The clone borrows the probe's raw image only while _g3_match runs.
        s.clone->raw_image = probe->raw_image;
        maps.distance = s.distanceMap;
        int sc = 0;
        const int rc = _g3_match(enroll->features[j], s.clone, opt, s.detail, quick, used, ctx,
                                 predictor ? &maps : nullptr, &sc);
        s.clone->raw_image = nullptr;
        // Any matcher error aborts the whole template with score 0.
        if (rc != G3_OK) {
            output_log(G3_LOG_ERROR, kTag, kSource, kFunction, __LINE__, "G300F1==>%d", rc);
            KSFree(s.detail);  // its tables were never handed over
            s.detail = nullptr;
            cleanup();
            *result = 0;
            return rc;
        }
        output_log(G3_LOG_TRACE, kTag, kSource, kFunction, __LINE__, "G30001==>%d %d", sc,
                   probe->coverage);
        // With a minimum of 8 pairs and a floor of 20, 10 pairs at 25 pass and 10 pairs at 15
        // fail; a floor of 0 checks pairs only.
        if (s.detail->pair_count >= opt->min_subtemplate_features &&
            (opt->subtemplate_score_floor == 0 || sc >= opt->subtemplate_score_floor)) {
            s.accepted = true;
            s.score = sc;
            s.detail->score = static_cast<uint32_t>(sc);
        } else {
            // Restoring used frees this sub-template's claims for later ones; the list slot is
            // emptied so no stale detail stays.
            std::memcpy(used, saved, static_cast<size_t>(n));
            if (list != nullptr && j < list->count) {
                g3_free_match_detail(list->details[j]);
                KSFree(list->details[j]);
                list->details[j] = nullptr;
            }
            releaseSub(s);
        }
    }

    int64_t total = 0;
    int64_t raw = 0;
    int unique = 0;
    for (int k = 0; k < subs; ++k) {
        SubMatch& s = sub[k];
        if (!s.accepted) {
            continue;
        }
        int a = s.score;
        int rc = 0;
        // Runs only with the predictor on, a score below the ceiling and a negative gate, which
        // g3_match_enroll and the quick form always pass.
        if (predictor && s.score < opt->predictor_score_ceiling && gate < 0) {
            maps.distance = s.distanceMap;
            // Without callback or weights rc stays 0, and weight 0 leaves a at the score.
            if (opt->match_predictor_callback != nullptr && opt->match_predictor_weights != nullptr) {
                void* planes[4] = {maps.distance, maps.partner, maps.partial, maps.uniqueness};
                rc = opt->match_predictor_callback(planes, columns, rows, opt->match_predictor_weights);
            }
            // Mode 4 keeps only upward answers, mode 5 only downward ones.
            if (opt->predictor_mode == 4 && rc < 0) {
                rc = 0;
            } else if (opt->predictor_mode == 5 && rc > 0) {
                rc = 0;
            }
            a = g3_predictor_adjust(s.score, rc, opt);
        }
        s.detail->final_score = static_cast<uint32_t>(a);
        output_log(G3_LOG_TRACE, kTag, kSource, kFunction, __LINE__, "G30002==>%d %d %d", s.score, a, rc);
        mark_nearby_feature(enroll->features[k], s.clone, area);
        total += a - s.detail->repeat_score;
        raw += s.score - s.detail->repeat_score;
        unique += s.detail->pair_count - s.detail->repeat_count;
        // Detail and clone move into slot k after its old contents are freed; nulling them makes
        // releaseSub leave them alone. Sub-templates past list->count are freed here.
        if (list != nullptr && k < list->count) {
            g3_free_match_detail(list->details[k]);
            KSFree(list->details[k]);
            g3_free_features(list->features[k]);
            list->details[k] = s.detail;
            list->features[k] = s.clone;
            // Updated at each handover, so it ends as the running count at the last one.
            list->matched_features = unique;
            s.detail = nullptr;
            s.clone = nullptr;
        }
        releaseSub(s);
    }
    if (total < 0) {
        total = 0;
    }
    // Set only for a positive total: the percent of the probe's covered cells next to matched
    // features, so 45 of 90 gives 50.
    if (total > 0 && list != nullptr) {
        const int all = g3_feature_area(probe, nullptr);
        list->matched_area = all != 0 ? g3_feature_area(probe, area) * 100 / all : 0;
    }
    output_log(G3_LOG_TRACE, kTag, kSource, kFunction, __LINE__, "G300FF==>%d %d", static_cast<int>(raw),
               static_cast<int>(total));
    *result = static_cast<int>(total);
    cleanup();
    return G3_OK;
}

int g3_match_enroll(const g3_enroll_feature* enroll, g3_features* probe, g3_match_detail_list* list,
                    const g3_option* opt, int* score) {
    return _g3_match_enroll(enroll, probe, list, opt, 0, -1, score);
}

int g3_match_enroll_quick(const g3_enroll_feature* enroll, g3_features* probe,
                          g3_match_detail_list* list, const g3_option* opt, int* score) {
    return _g3_match_enroll(enroll, probe, list, opt, 1, -1, score);
}

int g3_match_enroll_perfect(const g3_enroll_feature* enroll, g3_features* probe,
                            g3_match_detail_list* list, const g3_option* opt, int gate, int* score) {
    return _g3_match_enroll(enroll, probe, list, opt, 0, gate, score);
}

// Scores each t2 sub-template, as a quick probe, against t1, keeping only scores at
// match_threshold or above. *score is only set or added to, never cleared, so the caller's value
// counts; list ends with the last call's results.
int g3_compare_enroll(const g3_enroll_feature* t1, g3_enroll_feature* t2, g3_match_detail_list* list,
                      const g3_option* opt, int* score, int firstOnly) {
    if (t1 == nullptr || t2 == nullptr || opt == nullptr || score == nullptr || t1->count <= 0 ||
        t2->count <= 0) {
        return G3_OK;
    }
    // Reorders t2 and uses only its sub-template with the most live features.
    if (firstOnly != 0) {
        sort_enroll_features(t2);
        int s = 0;
        const int rc = _g3_match_enroll(t1, t2->features[0], list, opt, 1, -1, &s);
        if (rc != G3_OK) {
            return rc;
        }
        if (s >= opt->match_threshold) {
            *score = s;
        }
        return G3_OK;
    }
    for (int i = 0; i < t2->count; ++i) {
        int s = 0;
        const int rc = _g3_match_enroll(t1, t2->features[i], list, opt, 1, -1, &s);
        if (rc != G3_OK) {
            return rc;
        }
        if (s >= opt->match_threshold) {
            *score += s;
        }
    }
    return G3_OK;
}

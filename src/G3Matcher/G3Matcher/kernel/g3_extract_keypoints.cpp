/*
 * Finds keypoints in the work record's intensity matrix and gives each an angle and a descriptor.
 * feature_detection runs the steps in order: derivatives, a determinant-of-Hessian response,
 * strict local maxima thinned by a minimum distance, one Newton step to 16.16 positions, then per
 * feature compute_feature_angle followed by get_feature_data or get_feature_data_ML, adding
 * records for further strong orientations. The work record carries the state between steps: dx and
 * dy stay in it for the angle and descriptor passes, while DetectionScratch releases the second
 * derivatives, the response and the refined positions on every exit once the work has started.
 * g3_atan2 yields the whole-degree angles 0..359 that the bins and the COS_2E16 and SIN_2E16
 * lookups index.
 */
#include "g3_extract_keypoints.h"

#include <algorithm>
#include <cstring>

#include "KernelSysLib.h"
#include "g3_extract_filters.h"
#include "g3_trig.h"
#include "ml_descriptor.h"

// Indexed by the ratio of the smaller to the larger coordinate magnitude times 128 (0..128);
// g3_atan2 reads the entries in eighths of a degree, so the last one, 360, is 45 degrees.
const uint16_t ATAN_X8[129] = {
    0, 4, 7, 11, 14, 18, 21, 25, 29, 32, 36, 39, 43, 46, 50, 53,
    57, 61, 64, 68, 71, 75, 78, 81, 85, 88, 92, 95, 99, 102, 106, 109,
    112, 116, 119, 122, 126, 129, 132, 136, 139, 142, 145, 149, 152, 155, 158, 161,
    164, 168, 171, 174, 177, 180, 183, 186, 189, 192, 195, 198, 201, 204, 207, 210,
    213, 215, 218, 221, 224, 227, 229, 232, 235, 238, 240, 243, 246, 248, 251, 253,
    256, 259, 261, 264, 266, 269, 271, 274, 276, 278, 281, 283, 286, 288, 290, 293,
    295, 297, 300, 302, 304, 306, 308, 311, 313, 315, 317, 319, 321, 323, 325, 327,
    329, 332, 334, 336, 337, 339, 341, 343, 345, 347, 349, 351, 353, 355, 356, 358,
    360,
};

// Weights of the 11 x 11 sample window of compute_feature_angle, one per offset pair in -5..5; a
// zero weight makes the sample's products zero, so the corner samples are skipped there.
const int16_t GAUSS25_1D_2e14[11][11] = {
    {0, 0, 28, 42, 53, 57, 53, 42, 28, 0, 0},
    {0, 33, 57, 86, 109, 118, 109, 86, 57, 33, 0},
    {28, 57, 101, 150, 191, 207, 191, 150, 101, 57, 28},
    {42, 86, 150, 224, 285, 308, 285, 224, 150, 86, 42},
    {53, 109, 191, 285, 362, 392, 362, 285, 191, 109, 53},
    {57, 118, 207, 308, 392, 425, 392, 308, 207, 118, 57},
    {53, 109, 191, 285, 362, 392, 362, 285, 191, 109, 53},
    {42, 86, 150, 224, 285, 308, 285, 224, 150, 86, 42},
    {28, 57, 101, 150, 191, 207, 191, 150, 101, 57, 28},
    {0, 33, 57, 86, 109, 118, 109, 86, 57, 33, 0},
    {0, 0, 28, 42, 53, 57, 53, 42, 28, 0, 0},
};

namespace {

constexpr uint8_t kOutside = 255;   // coverage-map value of pixels without keypoints
constexpr int kMaxQuality = 8191;   // quality keeps 13 bits
constexpr int kMinCellSamples = 12; // a descriptor cell needs more than 11 samples
// Largest side of the learned descriptor's square patch, which is 2 x edge_margin; a larger side
// revokes the feature.
constexpr int kMaxLearnedPatch = 64;
// With the lattice 2R + 2 wide, radii up to 15 are cached.
constexpr int kCachedSide = 32;     // sample lattice kept on the stack up to this side

using dlfix::trunc32;

// a / 8192 rounded to nearest, halves away from zero.
int64_t q8192(int64_t a) { return a >= 0 ? (a + 4096) / 8192 : -((-a + 4096) / 8192); }

// One local maximum of the response; flag keeps the coverage-map value at its pixel and becomes
// the feature's kind.
struct Candidate {
    int32_t x;
    int32_t y;
    int32_t response;
    uint8_t flag;
};

// Releases what one detection made for itself, whatever way it ends.
struct DetectionScratch {
    // Not owned; dx, dy and intensity are left in it, and only the step matrices below are
    // released.
    g3_extract_work* work;
    Candidate* candidates = nullptr;
    int32_t* histogram = nullptr;
    int32_t* buffer = nullptr;
    void* mlWork = nullptr;
    g3_features* set = nullptr;   // handed out on success

    explicit DetectionScratch(g3_extract_work* w) : work(w) {}
    ~DetectionScratch() {
        // Second derivatives and the response are freed even on success; nulling the slots keeps a
        // later renew or run from freeing them again.
        for (g3_matrix** m : {&work->dxx, &work->dxy, &work->dyy, &work->response}) {
            matrix_free(*m);
            *m = nullptr;
        }
        // The refined 16.16 positions live only for this detection and are gone once
        // feature_detection returns.
        KSFree(work->position_x);
        KSFree(work->position_y);
        work->position_x = nullptr;
        work->position_y = nullptr;
        KSFree(candidates);
        KSFree(histogram);
        KSFree(buffer);
        MLdescriptor_uninit(mlWork);
        g3_free_features(set);
    }
    DetectionScratch(const DetectionScratch&) = delete;
    DetectionScratch& operator=(const DetectionScratch&) = delete;

    // Hands the set to the caller and clears the member so the destructor no longer frees it; only
    // the success path calls it.
    g3_features* release() {
        g3_features* out = set;
        set = nullptr;
        return out;
    }
};

// Replaces one matrix of the work record by a new zeroed one of its size.
bool renew(g3_matrix*& slot, int w, int h) {
    // The earlier matrix is freed first; on failure the slot stays null rather than pointing at
    // freed memory.
    matrix_free(slot);
    slot = matrix_alloc(w, h);
    return slot != nullptr;
}

// Step 1: first and second derivatives by the gradient operator.
bool derivatives(g3_extract_work* work, const g3_option* option) {
    const int w = work->width;
    const int h = work->height;
    // dx and dy are renewed too and outlive the detection, since the angle and descriptor passes
    // read them.
    for (g3_matrix** m : {&work->dx, &work->dy, &work->dxx, &work->dxy, &work->dyy}) {
        if (!renew(*m, w, h)) {
            return false;
        }
    }
    switch (option->gradient_operator) {
        case 1: {
            // One cell inside the keypoint border, which feature_detection has checked to be at
            // least 1, so the margin is 0 or more.
            const int margin = option->keypoint_border - 1;
            matrix_scharr(work->intensity, work->dx, work->dy);
            matrix_scharr_border(work->dx, work->dxx, work->dxy, margin);
            // Only the y-derivative of dy is asked for; Dxy already comes from dx on the line
            // above.
            matrix_scharr_border(work->dy, nullptr, work->dyy, margin);
            return true;
        }
        case 2:
            matrix_sobel(work->intensity, work->dx, work->dy);
            matrix_sobel(work->dx, work->dxx, work->dxy);
            matrix_sobel(work->dy, nullptr, work->dyy);
            return true;
        case 0: {
            // Scale of the scaled Scharr operator, e.g. blur_strength 20 gives k = 300 / 100 = 3;
            // below 7, k is 0, which compute_scharr_derivatives refuses, so the detection fails.
            const int k = option->blur_strength * 15 / 100;
            // Dxy is taken as the vertical derivative of dx; && stops at the first failing pass.
            return compute_scharr_derivatives(work->intensity, work->dx, 1, 0, k) == G3_OK &&
                   compute_scharr_derivatives(work->intensity, work->dy, 0, 1, k) == G3_OK &&
                   compute_scharr_derivatives(work->dx, work->dxx, 1, 0, k) == G3_OK &&
                   compute_scharr_derivatives(work->dy, work->dyy, 0, 1, k) == G3_OK &&
                   compute_scharr_derivatives(work->dx, work->dxy, 0, 1, k) == G3_OK;
        }
        // An unknown operator fails the detection, and feature_detection returns null.
        default:
            return false;
    }
}

// Step 2: determinant-of-Hessian response, and the pixels of negative Dxx
// ruled out in the coverage map.
bool response(g3_extract_work* work) {
    if (!renew(work->response, work->width, work->height)) {
        return false;
    }
    for (int y = 0; y < work->height; ++y) {
        uint8_t* map = work->coverage[y];
        for (int x = 0; x < work->width; ++x) {
            const int64_t xx = work->dxx->data[y][x];
            const int64_t xy = work->dxy->data[y][x];
            // Determinant of the Hessian in 64 bits, since each product of two 32-bit cells can
            // exceed 32 bits.
            const int64_t v = xx * work->dyy->data[y][x] - xy * xy;
            // Brought down by 2^4 with g3_round_shift, then passed through trunc32 into the 32-bit
            // response.
            work->response->data[y][x] = trunc32(g3_round_shift(v, 4));
            // Pixels already kOutside stay out; every other one becomes kOutside where Dxx is
            // negative and 0 otherwise, so afterwards the map holds only these two values.
            if (map[x] != kOutside) {
                map[x] = xx < 0 ? kOutside : 0;
            }
        }
    }
    // From here on only the response and the first derivatives are read, so the second derivatives
    // are dropped now rather than at the end.
    for (g3_matrix** m : {&work->dxx, &work->dxy, &work->dyy}) {
        matrix_free(*m);
        *m = nullptr;
    }
    return true;
}

// True only when all eight neighbours are strictly lower, so two equal adjacent peaks both fail.
// Needs x and y at least one cell inside the matrix, which keypoint_border >= 1 ensures.
bool strictMaximum(const g3_matrix* r, int x, int y) {
    const int32_t v = r->data[y][x];
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if ((dx != 0 || dy != 0) && r->data[y + dy][x + dx] >= v) {
                return false;
            }
        }
    }
    return true;
}

// Step 3: local maxima above the threshold, the weaker of two close ones
// dropped. Returns the number of candidates.
int collectCandidates(const g3_extract_work* work, const g3_option* option, Candidate* list,
                      int capacity) {
    const int border = option->keypoint_border;
    const int64_t minDistance2 = option->keypoint_min_dist2;
    int count = 0;
    // Scanning stops once the list is full, so later maxima in row order are never compared,
    // however strong.
    for (int y = border; y < work->height - border && count < capacity; ++y) {
        for (int x = border; x < work->width - border && count < capacity; ++x) {
            const int32_t r = work->response->data[y][x];
            // The response must exceed keypoint_threshold strictly.
            if (work->coverage[y][x] == kOutside || r <= option->keypoint_threshold ||
                !strictMaximum(work->response, x, y)) {
                continue;
            }
            const Candidate candidate{x, y, r, work->coverage[y][x]};
            // Only the first listed candidate within the distance is compared; e.g. with
            // keypoint_min_dist2 25, (13, 12) is near (10, 10) since 9 + 4 = 13 < 25.
            int near = -1;
            for (int i = 0; i < count; ++i) {
                const int64_t dx = list[i].x - x;
                const int64_t dy = list[i].y - y;
                if (dx * dx + dy * dy < minDistance2) {
                    near = i;
                    break;
                }
            }
            if (near < 0) {
                list[count++] = candidate;
            } else if (r > list[near].response) {
                list[near] = candidate;
            }
        }
    }
    return count;
}

// Step 5: sub-pixel refinement by one Newton step on the response; features
// with a singular curvature, a step over one pixel or a position too close to
// the far edges are dropped. Returns the number kept.
int refine(g3_extract_work* work, g3_features* set, const g3_option* option) {
    // Distance in pixels from the right and bottom edges below which a refined position is
    // rejected.
    const int64_t margin = option->edge_margin < 7 ? 5 : 10;
    const int64_t limitX = (work->width - margin) * 65536;
    const int64_t limitY = (work->height - margin) * 65536;
    int32_t* const* R = work->response->data;
    int kept = 0;
    for (int i = 0; i < set->count; ++i) {
        const int x = set->records[i].x;
        const int y = set->records[i].y;
        const int64_t c = R[y][x];
        // Central differences of the response with +1 before halving; the Hessian terms below are
        // second differences and a cross difference rounded by +2 before quartering.
        const int64_t gx = (int64_t(R[y][x + 1]) - R[y][x - 1] + 1) / 2;
        const int64_t gy = (int64_t(R[y + 1][x]) - R[y - 1][x] + 1) / 2;
        const int64_t hxx = int64_t(R[y][x + 1]) + R[y][x - 1] - 2 * c;
        const int64_t hyy = int64_t(R[y + 1][x]) + R[y - 1][x] - 2 * c;
        const int64_t hxy =
            (int64_t(R[y - 1][x - 1]) + R[y + 1][x + 1] - R[y + 1][x - 1] - R[y - 1][x + 1] + 2) / 4;
        if (hxy * hxy == hxx * hyy) {
            continue;
        }
        // H is minus the determinant, so the Newton offset, minus the inverse Hessian times the
        // gradient, equals (nx, ny) / H in pixels.
        const int64_t H = hxy * hxy - hxx * hyy;
        const int64_t nx = hyy * gx - hxy * gy;
        const int64_t ny = hxx * gy - hxy * gx;
        const int64_t absH = H < 0 ? -H : H;
        // |n| > |H| means an offset of more than one pixel on that axis, so the maximum is not
        // used.
        if ((nx < 0 ? -nx : nx) > absH || (ny < 0 ? -ny : ny) > absH) {
            continue;
        }
        // Dividing by H / 2^16 gives the offset in 16.16 units; when d comes out 0 the offset is
        // taken as 0.
        const int64_t d = dlfix::asr64(H, 16);
        // E.g. nx = 65536 and H = 131072: d = 2 and ox = (65536 + 1) / 2 = 32768, half a pixel.
        const int64_t ox = d == 0 ? 0 : (nx + d / 2) / d;
        const int64_t oy = d == 0 ? 0 : (ny + d / 2) / d;
        const int64_t X = int64_t(x) * 65536 + ox;
        const int64_t Y = int64_t(y) * 65536 + oy;
        // Only the right and bottom limits are checked; on the top and left a position stays
        // within one pixel of a point at least keypoint_border inside.
        if (X >= limitX || Y >= limitY) {
            continue;
        }
        g3_feature kept_feature = set->records[i];
        kept_feature.angle = 0;
        // Kept records are packed to the front in order, with their positions at the same index,
        // so records and position arrays stay aligned for step 7.
        set->records[kept] = kept_feature;
        work->position_x[kept] = static_cast<int32_t>(X);
        work->position_y[kept] = static_cast<int32_t>(Y);
        ++kept;
    }
    set->count = kept;
    return kept;
}

struct Orientation {
    int u;   // bins
    int t;   // bins per window
    int h;   // bin width 2^h degrees
};

bool orientationOf(int value, Orientation* out) {
    // The last decimal digit picks the bin width: shift is floor(log2(digit)), e.g. 4 gives 2 and
    // 3 gives 1; a digit of 0, or a negative value, is refused.
    int step = value % 10;
    if (step < 1) {
        return false;
    }
    int shift = 0;
    while (step > 1) {
        step /= 2;
        ++shift;
    }
    // The tens give the window in degrees, 64 when they are 0. E.g. 324: 90 bins of 4 degrees and
    // windows of 32 >> 2 = 8 bins.
    const int window = value / 10 == 0 ? 64 : value / 10;
    *out = {360 >> shift, window >> shift, shift};
    return true;
}

void describe(g3_feature* feature, const g3_descriptor_context* context, int32_t x, int32_t y,
              const g3_option* option) {
    if (option->learned_descriptor == 1) {
        get_feature_data_ML(feature, context, x, y, option);
    } else {
        get_feature_data(feature, context, x, y, option);
    }
}

// The header of a record (position, quality, flag and the byte fields after
// it); the descriptor area starts clear.
g3_feature copyHeader(const g3_feature& from) {
    // Fields laid out before descriptor are copied bytewise; the descriptor and anything after it
    // start zeroed and stay so if describe fails.
    g3_feature copy{};
    std::memcpy(&copy, &from, offsetof(g3_feature, descriptor));
    return copy;
}

}  // namespace

g3_features* feature_detection(g3_extract_work* work, const g3_option* option) {
    // The preconditions the steps rely on: matrices present and matching the work size, and a
    // border of at least one cell so strictMaximum and refine read inside the matrices.
    if (work == nullptr || option == nullptr || work->intensity == nullptr ||
        work->coverage == nullptr || work->width < 1 || work->height < 1 ||
        work->intensity->width != work->width || work->intensity->height != work->height ||
        option->keypoint_border < 1) {
        return nullptr;
    }
    Orientation orient{};
    if (!orientationOf(option->orientation_histogram, &orient)) {
        return nullptr;
    }
    // Built only after work is known non-null, since its destructor dereferences it.
    DetectionScratch scratch(work);
    if (!derivatives(work, option) || !response(work)) {
        return nullptr;
    }
    // A negative max_keypoints acts as 0; one slot is still allocated so the allocation never asks
    // for zero.
    const int capacity = std::max(option->max_keypoints, 0);
    scratch.candidates =
        static_cast<Candidate*>(KSCAlloc(static_cast<size_t>(std::max(capacity, 1)), sizeof(Candidate)));
    if (scratch.candidates == nullptr) {
        return nullptr;
    }
    const int n = collectCandidates(work, option, scratch.candidates, capacity);
    const bool extra = option->extra_orientation_ratio != 0;
    // With extra orientations the set has room for 3n records; step 7 caps the total at twice the
    // kept count.
    scratch.set = g3_alloc_features(extra ? 3 * n : n);
    work->position_x = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(std::max(n, 1)), sizeof(int32_t)));
    work->position_y = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(std::max(n, 1)), sizeof(int32_t)));
    if (scratch.set == nullptr || work->position_x == nullptr || work->position_y == nullptr) {
        return nullptr;
    }
    g3_features* set = scratch.set;
    for (int i = 0; i < n; ++i) {
        const Candidate& c = scratch.candidates[i];
        g3_feature& f = set->records[i];
        f.x = c.x;
        f.y = c.y;
        // Quality is the response clamped to 0..8191.
        f.quality = std::min(std::max(c.response, 0), kMaxQuality);
        f.kind = c.flag;
    }
    set->count = n;
    const int kept = refine(work, set, option);
    // The response is no longer needed once refine has taken its curvature.
    matrix_free(work->response);
    work->response = nullptr;

    // Step 6: orientation settings and the descriptor in use.
    const int step = option->edge_margin < 7 ? 1 : 2;
    // Each half of the buffer holds u bins plus t wrapped copies.
    const int windows = orient.u + orient.t;
    scratch.buffer = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(2 * windows), sizeof(int32_t)));
    if (scratch.buffer == nullptr) {
        return nullptr;
    }
    if (option->learned_descriptor == 1) {
        scratch.mlWork = MLdescriptor_init();
        if (scratch.mlWork == nullptr) {
            return nullptr;
        }
    }
    // The extra records of all features together fill indices kept .. 2 x kept - 1, first come
    // first served.
    const int limit = 2 * kept;
    if (extra) {
        // Three ints per bin: the window's x sum, y sum and strength, written by
        // compute_feature_angle.
        scratch.histogram =
            static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(std::max(orient.u, 1)) * 3, sizeof(int32_t)));
        if (scratch.histogram == nullptr) {
            return nullptr;
        }
    }
    // The learned descriptor samples image[0] as one flat byte image of width x height.
    g3_descriptor_context context{{work->intensity, work->dx, work->dy},
                                  work->width,
                                  work->height,
                                  work->image != nullptr ? work->image[0] : nullptr,
                                  scratch.mlWork};
    const int32_t threshold = option->reserved_b;  // orientation strength floor of the sensor
    int written = kept;

    // Step 7: orientation, descriptor and extra orientations of each feature.
    for (int i = 0; i < kept; ++i) {
        g3_feature& f = set->records[i];
        const int32_t X = work->position_x[i];
        const int32_t Y = work->position_y[i];
        // Rounded to the nearest pixel, e.g. X = 10 x 65536 + 40000 gives 728128 >> 16 = 11.
        f.x = trunc32(dlfix::asr64(int64_t(X) + 32768, 16));
        f.y = trunc32(dlfix::asr64(int64_t(Y) + 32768, 16));
        // Cleared per feature because compute_feature_angle only adds into its bins.
        std::memset(scratch.buffer, 0, static_cast<size_t>(2 * windows) * sizeof(int32_t));
        int16_t angle = -1;
        int k = compute_feature_angle(f.x, f.y, &angle, work, step, scratch.histogram, &threshold,
                                      scratch.buffer, orient.u, orient.t, orient.h);
        f.angle = angle;
        // A feature without a strong enough direction keeps angle -1 and gets no descriptor; it is
        // left for g3_remove_revoked_feature.
        if (angle < 0) {
            continue;
        }
        describe(&f, &context, X, Y, option);
        // k is negative when there are fewer than two bins, so there is no dominant bin to
        // suppress around.
        if (!extra || k < 0) {
            continue;
        }
        int32_t* hist = scratch.histogram;
        // Floor of the extra directions as a fraction of the dominant strength in 1/1024 units,
        // e.g. ratio 819 and strength 10000 give 819 x 10000 >> 10 = 7998.
        const int64_t floor = dlfix::asr64(int64_t(option->extra_orientation_ratio) * hist[3 * k + 2], 10);
        while (written < limit) {
            // Clears the strengths within t bins of the last chosen one, wrapping round the
            // circle: with u = 90, k = 2 and d = -8 the bin is 84. Cleared bins stay cleared for
            // the following picks.
            for (int d = -orient.t; d <= orient.t; ++d) {
                const int b = ((k + d) % orient.u + orient.u) % orient.u;
                hist[3 * b + 2] = 0;
            }
            int best = -1;
            for (int b = 0; b < orient.u; ++b) {
                // The strongest remaining bin at or above the floor; >= lets the later of equal
                // bins win.
                if (hist[3 * b + 2] >= floor && (best < 0 || hist[3 * b + 2] >= hist[3 * best + 2])) {
                    best = b;
                }
            }
            if (best < 0) {
                break;
            }
            // Each extra record copies the header of the feature it came from and gets the
            // direction of that bin's summed vector.
            g3_feature& copy = set->records[written++];
            copy = copyHeader(set->records[i]);
            copy.angle = static_cast<int16_t>(g3_atan2(hist[3 * best + 1], hist[3 * best]));
            describe(&copy, &context, X, Y, option);
            // The next suppression centres on the bin just taken.
            k = best;
        }
    }

    // Step 8: the extra records count; revoked features go.
    set->count = written;
    // Extra records whose descriptor failed carry angle -1 just like revoked originals.
    g3_remove_revoked_feature(set);
    return scratch.release();
}

// Sums the first derivatives over an 11 x 11 weighted window sampled every c pixels into u angle
// bins of 2^h degrees, then slides a t-bin window round the circle and takes the window whose
// rounded vector sum is strongest. The angle is that sum's direction, or -1 when the sum is zero
// or its strength is below threshold squared. Returns the best start bin, or -1 on bad arguments
// or fewer than two bins.
int compute_feature_angle(int x, int y, int16_t* angle, const g3_extract_work* work, int c,
                          int32_t* histogram, const int32_t* threshold, int32_t* buffer, int u,
                          int t, int h) {
    if (angle == nullptr || work == nullptr || work->dx == nullptr || work->dy == nullptr ||
        threshold == nullptr || buffer == nullptr || u < 1 || t < 0 || h < 0) {
        return -1;
    }
    int32_t* sx = buffer;
    // sy follows sx in the caller's buffer, which needs 2 (u + t) entries.
    int32_t* sy = buffer + (u + t);
    for (int i = -5; i <= 5; ++i) {
        // c spreads the samples, e.g. c = 2 covers 21 x 21 pixels; rows and columns outside the
        // matrix are skipped.
        const int64_t py = int64_t(y) + int64_t(c) * i;
        if (py < 0 || py >= work->height) {
            continue;
        }
        for (int j = -5; j <= 5; ++j) {
            const int64_t px = int64_t(x) + int64_t(c) * j;
            if (px < 0 || px >= work->width) {
                continue;
            }
            const int32_t weight = GAUSS25_1D_2e14[i + 5][j + 5];
            const int32_t gx = trunc32(int64_t(weight) * work->dx->data[py][px]);
            const int32_t gy = trunc32(int64_t(weight) * work->dy->data[py][px]);
            if (gx == 0 && gy == 0) {
                continue;
            }
            // The gradient direction in whole degrees, shifted into a bin; bins at u and above are
            // ignored.
            const int bin = g3_atan2(gy, gx) >> h;
            if (bin < u) {
                sx[bin] = trunc32(int64_t(sx[bin]) + gx);
                sy[bin] = trunc32(int64_t(sy[bin]) + gy);
            }
        }
    }
    // Windows wrap past the last bin; a forward copy wraps even a window
    // longer than the circle.
    for (int i = 0; i < t; ++i) {
        sx[u + i] = sx[i];
        sy[u + i] = sy[i];
    }
    // Strict > keeps the first of equally strong windows; starting at -1 makes bin 0 the answer
    // when all are empty.
    int best = 0;
    int64_t bestStrength = -1;
    int64_t bestX = 0;
    int64_t bestY = 0;
    for (int b = 0; b < u; ++b) {
        int64_t ax = 0;
        int64_t ay = 0;
        for (int i = 0; i < t; ++i) {
            ax += sx[b + i];
            ay += sy[b + i];
        }
        // Sums are divided by 8192 with rounding before squaring, e.g. 12288 becomes 2, so
        // strength is in those units.
        const int64_t qx = q8192(ax);
        const int64_t qy = q8192(ay);
        const int64_t strength = qx * qx + qy * qy;
        // Only a caller asking for extra orientations passes a histogram.
        if (histogram != nullptr) {
            histogram[3 * b] = trunc32(ax);
            histogram[3 * b + 1] = trunc32(ay);
            histogram[3 * b + 2] = trunc32(strength);
        }
        if (strength > bestStrength) {
            best = b;
            bestStrength = strength;
            bestX = ax;
            bestY = ay;
        }
    }
    // A zero threshold turns the floor off.
    const int64_t floor = int64_t(*threshold) * *threshold;
    if (floor == 0 || bestStrength >= floor) {
        *angle = bestX == 0 && bestY == 0
                     ? int16_t(-1)
                     : static_cast<int16_t>(g3_atan2(trunc32(bestY), trunc32(bestX)));
    } else {
        *angle = -1;
    }
    // With u < 2 there is nothing to suppress around, so -1 tells the caller to skip extra
    // orientations.
    return u < 2 ? -1 : best;
}

// Whole degrees 0..359, counter-clockwise from +x with positive y at 90. Axes are handled first,
// and (0, 0) gives 270.
int g3_atan2(int y, int x) {
    if (x == 0) {
        return y <= 0 ? 270 : 90;
    }
    if (y == 0) {
        return x < 1 ? 180 : 0;
    }
    const int64_t ax = x < 0 ? -int64_t(x) : x;
    const int64_t ay = y < 0 ? -int64_t(y) : y;
    // Index of the smaller over the larger magnitude times 128, rounded; past 45 degrees the entry
    // is mirrored about 720, a right angle in eighths. E.g. (1, 1) reads entry 128, 360, and
    // returns (360 + 4) >> 3 = 45.
    const int d = ax < ay ? 720 - ATAN_X8[(ax * 128 + ay / 2) / ay]
                          : ATAN_X8[(ay * 128 + ax / 2) / ax];
    // 1440 and 2880 are 180 and 360 degrees in eighths; the extra 4 rounds the shift by 3. E.g.
    // (x, y) = (-1, 1) gives (1444 - 360) >> 3 = 135.
    if (x < 0) {
        return y < 0 ? (d + 1444) >> 3 : (1444 - d) >> 3;
    }
    if (y > 0) {
        return (d + 4) >> 3;
    }
    // d below 5 would give 2880 or more, which shifts to 360, so it is folded to 0.
    return d < 5 ? 0 : (2884 - d) >> 3;
}

namespace {

// One sample of the descriptor patch: intensity, Dx, Dy; valid when inside.
struct Sample {
    // v holds intensity, Dx and Dy in that order; an invalid sample is left out of the cell sums.
    int32_t v[3];
    bool valid;
};

// Reads the three matrices at patch offset (p, q) pixels from (x, y) rotated
// by (cs, sn), bilinear or at the nearest pixel.
Sample samplePatch(const g3_descriptor_context* context, int64_t x, int64_t y, int64_t cs,
                   int64_t sn, int p, int q, bool bilinear) {
    Sample s{};
    // Offset (p, q) turned by the angle: p runs along (cs, sn), q along (-sn, cs); x, y, cs and sn
    // are all 16.16, so the sums are 16.16 too.
    const int64_t sx = x + cs * p - sn * q;
    const int64_t sy = y + sn * p + cs * q;
    // Positions that do not fit an int32, with room left for the +32768 rounding, count as
    // invalid.
    if (sx < INT32_MIN || sx > INT32_MAX - 32768 || sy < INT32_MIN || sy > INT32_MAX - 32768) {
        return s;
    }
    if (bilinear) {
        s.valid = bilinear_3int_value(s.v, &context->matrices, context->width, context->height,
                                      static_cast<int32_t>(sx), static_cast<int32_t>(sy)) == 1;
    } else {
        // Nearest pixel by rounding the 16.16 position.
        const int col = static_cast<int>(dlfix::asr64(sx + 32768, 16));
        const int row = static_cast<int>(dlfix::asr64(sy + 32768, 16));
        s.valid = col < context->width && row < context->height &&
                  acquire_values_in_matrix(s.v, &context->matrices, col, row) == 1;
    }
    return s;
}

// Running sums of one descriptor cell; energy sums Dx^2 + Dy^2.
struct CellSums {
    int64_t count;
    int64_t intensity;
    int64_t energy;
    int64_t dx;
    int64_t dy;
};

}  // namespace

// Writes a binary descriptor from the patch of radius edge_margin turned to the feature's angle:
// the patch is cut into 2 x 2, 3 x 3 and 4 x 4 grids, and every pair of cells of a grid gives one
// bit per channel, 6 + 36 + 120 = 162 bits per channel. Channel 0 is mean intensity;
// descriptor_type 2 adds mean gradient energy, 3 adds the mean gradient in patch axes. A bad
// setting or a cell with too few samples revokes the feature with angle -1.
void get_feature_data(g3_feature* feature, const g3_descriptor_context* context, int32_t x,
                      int32_t y, const g3_option* option) {
    if (feature == nullptr || context == nullptr || option == nullptr || feature->angle < 0 ||
        feature->angle >= 360) {
        return;
    }
    const int radius = option->edge_margin;
    const int channels = option->descriptor_type;
    if (radius < 1 || channels < 0 || channels > 3 || context->matrices.intensity == nullptr ||
        context->matrices.dx == nullptr || context->matrices.dy == nullptr) {
        feature->angle = -1;
        return;
    }
    // The angle is known to be 0..359 here, the range these tables are indexed by.
    const int64_t cs = COS_2E16[feature->angle];
    const int64_t sn = SIN_2E16[feature->angle];
    const bool bilinear = option->reserved_c == 1;  // the sensor's bilinear sampling switch

    // Every grid samples the same whole-pixel lattice, offsets -(R + 1)..R on
    // each axis; keep it when it is small enough.
    const int lattice = 2 * radius + 2;
    // A 32 x 32 cache serves radii up to 15; larger radii resample on every read.
    const bool cached = lattice <= kCachedSide;
    Sample cache[kCachedSide][kCachedSide];
    if (cached) {
        for (int p = 0; p < lattice; ++p) {
            for (int q = 0; q < lattice; ++q) {
                cache[p][q] = samplePatch(context, x, y, cs, sn, p - radius - 1, q - radius - 1, bilinear);
            }
        }
    }
    // Offsets outside the lattice fall back to direct sampling.
    auto sampleAt = [&](int p, int q) {
        const int cp = p + radius + 1;
        const int cq = q + radius + 1;
        if (cached && cp >= 0 && cp < lattice && cq >= 0 && cq < lattice) {
            return cache[cp][cq];
        }
        return samplePatch(context, x, y, cs, sn, p, q, bilinear);
    };

    uint8_t* bits = feature->descriptor;
    // Bits are only ever set below, so the area is cleared first.
    std::memset(bits, 0, static_cast<size_t>(g3_descriptor_bytes(channels)));
    int bit = 0;
    // Positions are in 1/1024 pixel: the patch runs from -(R + 0.5) to R + 0.5 pixels, 2R + 1
    // pixels wide.
    const int64_t start = -1024 * int64_t(radius) - 512;
    for (int n = 2; n <= 4; ++n) {
        // Cell width; e.g. n = 2 and R = 5: z = 5632, and cell a = 1 starts at exactly 0 and takes
        // whole-pixel offsets p with p x 1024 < 5632, that is 0..5.
        const int64_t z = (2048 * int64_t(radius) + 1024) / n;
        int64_t value[16][3] = {};
        for (int a = 0; a < n; ++a) {
            const int64_t aEnd = start + (a + 1) * z;
            const int64_t p0 = g3_round_shift(start + a * z, 10);
            for (int b = 0; b < n; ++b) {
                const int64_t bEnd = start + (b + 1) * z;
                const int64_t q0 = g3_round_shift(start + b * z, 10);
                CellSums sums{};
                for (int64_t p = p0; p * 1024 < aEnd; ++p) {
                    for (int64_t q = q0; q * 1024 < bEnd; ++q) {
                        const Sample s = sampleAt(static_cast<int>(p), static_cast<int>(q));
                        if (!s.valid) {
                            continue;
                        }
                        ++sums.count;
                        sums.intensity += s.v[0];
                        sums.energy += int64_t(s.v[1]) * s.v[1] + int64_t(s.v[2]) * s.v[2];
                        sums.dx += s.v[1];
                        sums.dy += s.v[2];
                    }
                }
                // Fewer than 12 valid samples, as near the image edge, revokes the feature; bits
                // already written are left in place.
                if (sums.count < kMinCellSamples) {
                    feature->angle = -1;
                    return;
                }
                int64_t* cell = value[a * n + b];
                cell[0] = sums.intensity / sums.count;
                // With one channel only cell[0] is compared; cell[1] and cell[2] stay 0.
                if (channels == 2) {
                    cell[1] = sums.energy / sums.count;
                } else if (channels == 3) {
                    // The shifts by 4 here and by 12 below undo the 2^16 scale of cs and sn
                    // together, so rx and ry are in the units of the summed Dx and Dy.
                    const int64_t L = g3_round_shift(sums.dx, 4);
                    const int64_t K = g3_round_shift(sums.dy, 4);
                    // The cell's mean gradient in the patch's own axes (p along
                    // (cs, sn), q along (-sn, cs)), so that a turned touch gives
                    // the same bits once its keypoint angle has turned with it.
                    const int64_t rx = g3_round_shift(cs * L + sn * K, 12);
                    const int64_t ry = g3_round_shift(cs * K - sn * L, 12);
                    // cell[1] holds the q component and cell[2] the p component.
                    cell[1] = ry / sums.count;
                    cell[2] = rx / sums.count;
                }
            }
        }
        const int cells = n * n;
        // Bits run channel by channel within a grid, then grid by grid, so their positions depend
        // on descriptor_type.
        for (int ch = 0; ch < channels; ++ch) {
            for (int i = 0; i < cells - 1; ++i) {
                for (int j = i + 1; j < cells; ++j, ++bit) {
                    // Set when the later cell's mean is smaller; equal means give 0.
                    if (value[j][ch] < value[i][ch]) {
                        bits[bit / 8] = static_cast<uint8_t>(bits[bit / 8] | (1u << (bit % 8)));
                    }
                }
            }
        }
    }
}

// Cuts a side x side byte square of the flat image around the feature, rows along its angle, and
// hands it to descriptor_callback with descriptor_weights and the ML work area to fill the
// descriptor. Bad settings, an out-of-range corner or too many samples outside the image revoke
// the feature with angle -1.
void get_feature_data_ML(g3_feature* feature, const g3_descriptor_context* context, int32_t x,
                         int32_t y, const g3_option* option) {
    if (feature == nullptr || context == nullptr || option == nullptr || feature->angle < 0 ||
        feature->angle >= 360) {
        return;
    }
    // The side is twice edge_margin, at most kMaxLearnedPatch.
    const int side = 2 * option->edge_margin;
    if (side < 1 || side > kMaxLearnedPatch || context->image == nullptr ||
        option->descriptor_callback == nullptr) {
        feature->angle = -1;
        return;
    }
    const int64_t cs = COS_2E16[feature->angle];
    const int64_t sn = SIN_2E16[feature->angle];
    const int64_t half = side / 2;
    uint8_t patch[kMaxLearnedPatch * kMaxLearnedPatch] = {};
    // The first sample lies half a side back along both axes from the centre: (x, y) - half (cs,
    // sn) - half (-sn, cs).
    const int64_t x0 = x - half * (cs - sn);
    const int64_t y0 = y - half * (cs + sn);
    if (x0 < INT32_MIN || x0 > INT32_MAX || y0 < INT32_MIN || y0 > INT32_MAX) {
        feature->angle = -1;
        return;
    }
    const int taken = sample_rotated_square_u8(context->image, context->width, context->height,
                                               static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                               static_cast<int32_t>(cs), static_cast<int32_t>(sn),
                                               side, patch);
    // At most 11 samples may fall outside; e.g. side 16 needs at least 245 of 256. Skipped samples
    // stay 0 in the patch.
    if (taken <= side * side - 12) {
        feature->angle = -1;
        return;
    }
    option->descriptor_callback(patch, side, option->descriptor_weights, feature->descriptor,
                                context->ml_work);
}

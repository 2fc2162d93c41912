// Extended enrolment: touch modes hand over to the touch step; swipe and
// painting modes track frames with the quick matcher, keep a subset of them
// and turn the kept frames into template material when the finger lifts.
//
// Mode 3 paints progress band by band (one band per block along the swipe),
// mode 4 paints a square at the tracked finger position, every other mode
// reports the share of frames taken.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "DuroAlgorithmAPI.h"
#include "DuroG3AlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_enroll.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "KernelSysLib.h"
#include "g3_enroll.h"
#include "g3_swipe_chain.h"
#include "qm_lib.h"

namespace {

// Runs the extended enrolment behind g3api_enroll_ex. Touch modes are passed to g3api_enroll.
// Every other mode sends each frame through frameCall. That call tracks the frame against the
// previous one with the quick matcher, whose features sit in env->quick_block. It builds up the
// offsets and decides whether append_image_to_buf keeps the frame. reportProgress then paints the
// map and sets the reported percentage. A null image means the finger is off. fingerOff then
// either rolls the paint map and counters back to the last snapshot, or takes a new snapshot and
// turns the kept frames into template material. The calls share paint_state, the swipe_param bytes
// and the globals g_last_percentage and g_finger_on_state. The paint map's size is fixed by the
// first call.
constexpr int32_t kModeTouch = 0;
constexpr int32_t kModeTouchPainted = 2;
constexpr int32_t kModeSwipeBlocks = 3;
constexpr int32_t kModePainting = 4;
constexpr int kLostScore = 24;          // a quick-match score at or below: tracking lost
constexpr int kFewTrackedFrames = 4;    // a swipe of at most this many frames is too fast
constexpr int kShortSwipeFrames = 24;   // boost limit
constexpr int kMinFeatures = 11;
constexpr int kChainFrames = 50;
constexpr int32_t kShakeX[9] = {1, 0, -1, 1, 0, -1, 1, 0, -1};
constexpr int32_t kShakeY[9] = {1, 1, 1, 0, 0, 0, -1, -1, -1};

uint8_t* bytesOf(g3_enroll_context* ctx) { return ctx->swipe_param->bytes; }

// Views quick_block as the quick-match features of the last tracked frame. frameCall replaces it
// on every tracked frame, and dropTrack releases it when the finger lifts, so the next frame
// starts a new swipe.
qm_features*& storedTrack(g3_enroll_environment* env) {
    return reinterpret_cast<qm_features*&>(env->quick_block);
}

void dropTrack(g3_enroll_environment* env) {
    KSFree(env->quick_block);
    env->quick_block = nullptr;
}

// Releases the frames and feature sets kept since the last finger off.
void dropKept(g3_enroll_environment* env) {
    // Null arrays are skipped. Resetting both counts leaves the next swipe with no kept material.
    for (int i = 0; env->images != nullptr && i < env->image_count; ++i) {
        KSFree(env->images[i]);
        env->images[i] = nullptr;
    }
    for (int i = 0; env->sets != nullptr && i < env->set_count; ++i) {
        g3_free_features(env->sets[i]);
        env->sets[i] = nullptr;
    }
    env->image_count = 0;
    env->set_count = 0;
}

// Only these counts have band positions in setDrawSize.
bool validBlocks(uint8_t n) { return n == 1 || n == 3 || n == 5; }

// Refuses the call when no frames remain but enrolment is not marked done. In block mode it also
// refuses when neither direction has a usable block count; one valid direction is enough.
int enrollState_check(g3_enroll_context* ctx) {
    const uint8_t* b = bytesOf(ctx);
    if (ctx->remaining == 0 && ctx->paint_state->status != G3API_ENROLL_DONE) {
        return G3API_ENROLL_NOT_SERVED;
    }
    if (ctx->mode == kModeSwipeBlocks && !validBlocks(b[G3_SWIPE_BLOCKS_DIR_X]) &&
        !validBlocks(b[G3_SWIPE_BLOCKS_DIR_Y])) {
        return G3API_ENROLL_NOT_SERVED;
    }
    return G3API_OK;
}

// Painted cells (255) of the map.
int paintedCells(const uint8_t* map, int cells) {
    // The callers turn this count into a percentage of the cells.
    return static_cast<int>(std::count(map, map + cells, static_cast<uint8_t>(255)));
}

// Paints rows [y0, y1) of columns [x0, x1), clipped to the map.
void paintRect(uint8_t* map, int pw, int ph, int x0, int x1, int y0, int y1) {
    // Clipping lets a rectangle partly off the map paint only its visible part; an empty or
    // inverted range paints nothing. For example, x0=-5, x1=10, pw=8 paints columns 0 to 7.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, pw);
    y1 = std::min(y1, ph);
    for (int y = y0; y < y1; ++y) {
        if (x1 > x0) std::memset(map + static_cast<size_t>(y) * pw + x0, 255, static_cast<size_t>(x1 - x0));
    }
}

// Splits the map width into n bands of width ceil(pw/n) and orders their start columns from the
// centre outward. For example, pw=100 with n=3 gives d=34 and positions {34,0,68}: the middle band
// first, then left, then right.
void setDrawSize(g3_paint_state* paint, uint8_t* b, int pw) {
    const int n = b[G3_SWIPE_BLOCK_COUNT];
    // No blocks: nothing to paint, and no division by zero.
    const int d = n > 0 ? (pw + n - 1) / n : 0;
    paint->draw_size = d;
    switch (n) {
    case 1:
        paint->block_pos[0] = 0;
        break;
    case 3: {
        const int32_t pos[3] = {d, 0, 2 * d};
        std::copy(pos, pos + 3, paint->block_pos);
        break;
    }
    case 5: {
        const int32_t pos[5] = {2 * d, d, 3 * d, 0, 4 * d};
        std::copy(pos, pos + 5, paint->block_pos);
        break;
    }
    default:
        // Any other count keeps the old block_pos entries.
        G3API_LOG(G3_LOG_ERROR, "9938DFF==>%d", n);
        break;
    }
    paint->draw_pending = 0;
}

// Progress of a kept or skipped frame: the larger of the count share and the
// painted share. Sets status 2 once the enrolment is complete.
int reportProgress(g3_enroll_context* ctx, int w, int h, int pw, int ph, int dx, int dy,
                   int swipeDir, int* progress, int result) {
    g3_paint_state* paint = ctx->paint_state;
    enroll_map_parm* map = paint->map_parm;
    uint8_t* b = bytesOf(ctx);
    const int total = g_g3_option->enroll_count;
    // The count share. For example, total 20 with 15 remaining gives (20-15)*100/20 = 25.
    const int l = total > 0 ? (total - ctx->remaining) * 100 / total : 0;
    const int cells = pw * ph;
    int m = 0;
    if (b[G3_SWIPE_COUNT_ONLY_PROGRESS] == 0 && cells > 0) {
        // Block painting waits until setDrawSize has run, which clears draw_pending. e is the
        // frame's extent along the swipe.
        if (ctx->mode == kModeSwipeBlocks && paint->draw_pending == 0) {
            const int e = swipeDir == 1 ? w : h;
            const int n = std::max<int>(b[G3_SWIPE_BLOCK_COUNT], 1);
            // On the first progress call after the finger is set down, it stays on the current
            // band if that band is not yet painted to its end. Otherwise it moves to the next
            // band, up to n and up to 5, and restarts at the top with fresh backups.
            if (g_finger_on_state != 0) {
                if (map->paint_y < ph - e) {
                    map->paint_x = paint->block_pos[paint->block_index];
                } else if (paint->block_index + 1 < n && paint->block_index + 1 < 5) {
                    paint->block_index += 1;
                    map->paint_x = map->backup_x = paint->block_pos[paint->block_index];
                    map->paint_y = map->backup_y = 0;
                } else {
                    map->paint_x = paint->block_pos[paint->block_index];
                }
                // block_end is the taken-frame count at which this band stops taking frames, and
                // block_pct is its target share. For example, total 20, n=3 and band 0 give
                // block_end 6+1 = 7 and block_pct 33; band 1 gives 13 and 66.
                paint->block_end = (total / n) * (paint->block_index + 1) + (total % n != 0 ? 1 : 0);
                paint->block_pct = (100 / n) * (paint->block_index + 1);
                g_finger_on_state = 0;
            }
            const int x0 = map->paint_x, x1 = map->paint_x + paint->draw_size;
            // A band just started gets its first strip painted at the top.
            if (map->paint_y == 0) {
                paintRect(map->paint_map, pw, ph, x0, x1, 0, e);
            }
            // The band moves forward by the movement along the swipe, capped at one frame extent
            // per call.
            map->paint_y += std::min(std::abs(swipeDir == 1 ? dx : dy), e);
            // When the count share has already reached the band's target, the whole band is filled
            // and marked finished at ph - e. Otherwise the strip position is clamped into the band
            // and painted.
            if (map->paint_y < ph - e && l >= paint->block_pct) {
                paintRect(map->paint_map, pw, ph, x0, x1, 0, ph);
                map->paint_y = ph - e;
            } else {
                map->paint_y = std::max(0, std::min(map->paint_y, ph - e));
                paintRect(map->paint_map, pw, ph, x0, x1, map->paint_y, map->paint_y + e);
            }
            m = paintedCells(map->paint_map, cells) * 100 / cells;
        } else if (ctx->mode == kModePainting) {
            // A new touch puts the square back at the centre; paint_x and paint_y are offsets from
            // the centre.
            if (g_finger_on_state != 0) {
                map->paint_x = map->paint_y = map->backup_x = map->backup_y = 0;
                g_finger_on_state = 0;
            }
            // The square side t is a third of the width. Movement per call is capped at t, and the
            // offset is clamped so the square stays on the map. For example, pw=90 and ph=120 give
            // t=30, lx=30, ly=45, so x0 stays within [0,60].
            const int t = pw / 3;
            map->paint_x += std::max(-t, std::min(dx, t));
            map->paint_y += std::max(-t, std::min(dy, t));
            const int lx = (pw - t) / 2, ly = (ph - t) / 2;
            map->paint_x = std::max(-lx, std::min(map->paint_x, lx));
            map->paint_y = std::max(-ly, std::min(map->paint_y, ly));
            const int x0 = lx + map->paint_x, y0 = ly + map->paint_y;
            paintRect(map->paint_map, pw, ph, x0, x0 + t, y0, y0 + t);
            m = paintedCells(map->paint_map, cells) * 100 / cells;
        }
    }
    // Progress is the larger of the painted share and the count share. With boost, a short-swipe
    // allowance raises it by half, so 60 becomes 90.
    int p = std::max(m, l);
    if (paint->boost != 0) {
        p = p * 3 / 2;
    }
    g_last_percentage = *progress = p;
    // The result is passed through unchanged; only the progress and status change here.
    if (p > 99 || ctx->remaining == 0) {
        *progress = g_last_percentage = 100;
        paint->status = G3API_ENROLL_DONE;
    }
    return result;
}

int reject(g3_enroll_context* ctx, int* progress, int result) {
    // Rejections are counted only when a cap on them is set. Progress repeats the last reported
    // value.
    if (bytesOf(ctx)[G3_SWIPE_MAX_REJECTIONS] != 0) {
        ctx->paint_state->rejections += 1;
    }
    *progress = g_last_percentage;
    return result;
}

// The history of tracked positions: 7 when the position repeats one seen
// more than t + 1 frames ago (within t pixels), else 0.
int redundantByOffset(g3_paint_state* paint, int t) {
    const int n = paint->history_count;
    // When the history is full, the position is neither checked nor recorded.
    if (n > G3_PAINT_HISTORY - 1) {
        G3API_LOG(G3_LOG_TRACE, "9938NFF==>over size");
        return G3API_OK;
    }
    bool redundant = false;
    // Only entries older than the latest t+1 are compared, so the steps just taken never count.
    // For example, t=2 and n=6 compare entries 0 to 2.
    if (n - t > 1) {
        for (int i = 0; i <= n - t - 2; ++i) {
            if (std::abs(paint->track_x - paint->hist_x[i]) <= t &&
                std::abs(paint->track_y - paint->hist_y[i]) <= t) {
                redundant = true;
                break;
            }
        }
    }
    // Every position is recorded, whether it is redundant or not.
    paint->hist_x[n] = static_cast<int8_t>(paint->track_x);
    paint->hist_y[n] = static_cast<int8_t>(paint->track_y);
    paint->history_count = static_cast<uint8_t>(n + 1);
    return redundant ? G3API_ENROLL_EX_REDUNDANT_OFFSET : G3API_OK;
}

// After append_image_to_buf: a kept frame or a skip reports progress, a
// refusal by match is a rejection, a failure drops the kept frames.
int afterAppend(g3_enroll_context* ctx, int r, int w, int h, int pw, int ph, int dx, int dy,
                int swipeDir, int* progress) {
    // Status records kept frames and match refusals; other failures leave it as it was.
    if (r >= 0 || r == G3API_ENROLL_REDUNDANT) {
        ctx->paint_state->status = r;
    }
    if (r == G3API_ENROLL_REDUNDANT) {
        return reject(ctx, progress, r);
    }
    // Any other failure drops every frame kept in this swipe.
    if (r < 0) {
        dropKept(ctx->environment);
        return r;
    }
    return reportProgress(ctx, w, h, pw, ph, dx, dy, swipeDir, progress, r);
}

// Handles one frame. The offsets, the score and the direction are outputs; the direction also
// carries the value decided on earlier frames.
int frameCall(const uint8_t* img, int w, int h, g3_enroll_context* ctx, int* progress, int pw, int ph,
              int* dx, int* dy, int* qmScore, int* swipeDir) {
    g3_enroll_environment* env = ctx->environment;
    g3_paint_state* paint = ctx->paint_state;
    uint8_t* b = bytesOf(ctx);
    *dx = *dy = 0;
    *qmScore = -1;
    // The frames kept for the finger off share one size: they are read back at it.
    if (b[G3_SWIPE_EXTRACT_ON_APPEND] != 1 && env->image_count > 0 &&
        (w != env->image_width || h != env->image_height)) {
        G3API_LOG(G3_LOG_ERROR, "993803==>%d %d", w, h);
        *progress = g_last_percentage;
        return G3API_ERR_LENGTH;
    }
    // The quick-match features come from a copy of the frame, and the copy is freed after
    // extraction.
    uint8_t* copy = g3_clone_image(img, w, h);
    auto* features = static_cast<qm_features*>(KSAlloc(sizeof(qm_features)));
    // An allocation failure also drops the frames kept so far.
    if (copy == nullptr || features == nullptr) {
        KSFree(copy);
        KSFree(features);
        dropKept(env);
        return G3API_ERR_NO_MEMORY;
    }
    qm_option opt = qm_default_option();
    opt.preprocess = 1;
    qm_extract(copy, w, h, features, &opt);
    KSFree(copy);
    const int dir = *swipeDir;
    // The first frame of a swipe has nothing to match against. It is kept with zero offsets, and
    // its features become the reference.
    if (storedTrack(env) == nullptr) {
        storedTrack(env) = features;
        const int r = append_image_to_buf(ctx, img, w, h);
        paint->frame_count += 1;
        return afterAppend(ctx, r, w, h, pw, ph, *dx, *dy, dir, progress);
    }
    qm_match_detail detail{};
    // The new features replace the reference whatever the score, so each frame is matched against
    // the one just before it.
    const int score = qm_match(storedTrack(env), features, &detail, nullptr);
    *qmScore = score;
    KSFree(storedTrack(env));
    storedTrack(env) = features;
    *dx = detail.dx;
    *dy = detail.dy;
    // The flags are applied in order: y inversion, x inversion, then the swap.
    if (b[G3_SWIPE_INVERT_Y] != 0) *dy = -*dy;
    if (b[G3_SWIPE_INVERT_X] != 0) *dx = -*dx;
    if (b[G3_SWIPE_SWAP_XY] != 0) std::swap(*dx, *dy);

    // Tracking lost, standing still, or moved.
    const int shake = features->count % 9;
    // A lost track still counts as a frame. When extracted is set, its offsets become a shake
    // step. A matched frame with no motion is skipped before any counting or accumulation.
    if (score <= kLostScore) {
        paint->frame_count += 1;
        if (paint->extracted != 0) {
            paint->extracted = 0;
            *dx = kShakeX[shake];
            *dy = kShakeY[shake];
        }
    } else if (*dx == 0 && *dy == 0) {
        *progress = g_last_percentage;
        return G3API_ENROLL_EX_SKIPPED;
    } else {
        paint->frame_count += 1;
    }
    // acc_x/acc_y measure motion since the last kept frame, and track_x/track_y measure it since
    // the finger went down.
    paint->acc_x += *dx;
    paint->acc_y += *dy;
    paint->track_x += *dx;
    paint->track_y += *dy;

    if (ctx->mode == kModeSwipeBlocks) {
        // The direction is settled once more than 4 frames or sets are kept. It becomes 2 (along
        // y) when the y sum is at least as large as the x sum, ties included, and 1 otherwise.
        if (*swipeDir == 0) {
            paint->dir_sum_x += *dx;
            paint->dir_sum_y += *dy;
            if (env->image_count + env->set_count > 4) {
                *swipeDir = std::abs(paint->dir_sum_y) >= std::abs(paint->dir_sum_x) ? 2 : 1;
            }
        }
        bool known = true;
        if (*swipeDir == 1) {
            b[G3_SWIPE_BLOCK_COUNT] = b[G3_SWIPE_BLOCKS_DIR_X];
        } else if (*swipeDir == 2) {
            b[G3_SWIPE_BLOCK_COUNT] = b[G3_SWIPE_BLOCKS_DIR_Y];
        } else {
            b[G3_SWIPE_BLOCK_COUNT] = 1;
            known = false;
        }
        // A count other than 1, 3 or 5 stays; its blocks get no positions
        // (setDrawSize logs it).
        if (known && paint->draw_pending != 0) {
            setDrawSize(paint, b, pw);
        }
    }

    const int tolerance = b[G3_SWIPE_REDUNDANT_TOLERANCE];
    // Because of short-circuiting, no position is recorded while the cap is reached or the
    // tolerance is zero.
    if (paint->rejections < b[G3_SWIPE_MAX_REJECTIONS] && tolerance != 0 &&
        redundantByOffset(paint, tolerance) == G3API_ENROLL_EX_REDUNDANT_OFFSET) {
        return reject(ctx, progress, G3API_ENROLL_EX_REDUNDANT_OFFSET);
    }

    const int s = b[G3_SWIPE_SELECT_OFFSET];
    const int ax = std::abs(paint->acc_x), ay = std::abs(paint->acc_y);
    bool selected;
    // In block mode, frames are skipped once the current band's count is taken. A lost track or a
    // single jump beyond s is counted as low and forced in with offsets of 3. Otherwise a frame is
    // kept when the built-up motion passes s; for example, with s=8, totals of 5 then 9 keep the
    // second frame.
    if (ctx->mode == kModeSwipeBlocks) {
        if (g_g3_option->enroll_count - ctx->remaining >= paint->block_end) {
            selected = false;
        } else if (score <= kLostScore || std::abs(*dx) > s || std::abs(*dy) > s) {
            paint->low_count += 1;
            *dx = *dy = 3;
            selected = true;
        } else {
            selected = ax > s || ay > s;
        }
    } else if (score <= kLostScore) {
        paint->low_count += 1;
        *dx = kShakeX[shake];
        *dy = kShakeY[shake];
        selected = true;
    } else {
        selected = ax > s || ay > s;
    }
    const int ratio = b[G3_SWIPE_TOO_FAST_RATIO];
    // The ratio is in tenths. For example, ratio 5 with 6 low frames out of 10 gives 60/10 = 6 >
    // 5, which is too fast.
    if (ratio != 0 && paint->frame_count > 1 && ratio < paint->low_count * 10 / paint->frame_count &&
        paint->status != G3API_ENROLL_DONE) {
        G3API_LOG(G3_LOG_TRACE, "9938F07==>too fast");
        paint->status = G3API_ENROLL_EX_TOO_FAST;
        return reject(ctx, progress, G3API_ENROLL_EX_TOO_FAST);
    }
    if (!selected) {
        paint->status = G3API_ENROLL_EX_SKIPPED;
        return reportProgress(ctx, w, h, pw, ph, *dx, *dy, *swipeDir, progress, G3API_ENROLL_EX_SKIPPED);
    }
    G3API_LOG(G3_LOG_TRACE, "9938FFF==>select");
    // Clearing the build-up makes the next kept frame need fresh motion beyond s.
    paint->acc_x = paint->acc_y = 0;
    const int r = append_image_to_buf(ctx, img, w, h);
    return afterAppend(ctx, r, w, h, pw, ph, *dx, *dy, *swipeDir, progress);
}

// Turns the kept frames of the swipe into template material.
// Stored frames are read at their own size, whatever the finger-off call gives.
int enrollToTemplate(g3_enroll_context* ctx, int* addResult, bool tooFast) {
    g3_enroll_environment* env = ctx->environment;
    g3_paint_state* paint = ctx->paint_state;
    const uint8_t* b = bytesOf(ctx);
    g3_enroll_environment* chain = nullptr;
    // The chain environment exists only while this runs, and its result is copied out before it is
    // freed.
    if (b[G3_SWIPE_CHAIN_LIMIT] != 0) {
        chain = g3_enroll_init2();
        if (chain == nullptr) {
            return G3API_ERR_NO_MEMORY;
        }
    }
    const bool sets = b[G3_SWIPE_EXTRACT_ON_APPEND] != 0;
    const int n = sets ? env->set_count : env->image_count;
    // Unless a failure overrides it, the result marks the swipe as added or too fast.
    int result = tooFast ? G3API_ENROLL_EX_TOO_FAST : G3API_ENROLL_EX_ADDED;
    for (int j = 0; j < n; ++j) {
        g3_features* f = nullptr;
        if (sets) {
            f = env->sets[j] != nullptr ? g3_clone_features_plus(env->sets[j]) : nullptr;
            if (f == nullptr) {
                result = G3API_ERR_NO_MEMORY;
                break;
            }
        } else {
            bool copyFailed = false;
            if (g3_extract_flat(env->images[j], env->image_width, env->image_height, &f, g_g3_option,
                                &copyFailed) != G3_OK ||
                f == nullptr) {
                g3_free_features(f);
                G3API_LOG(G3_LOG_ERROR, "9938L03=>Fail");
                result = copyFailed ? G3API_ERR_NO_MEMORY : G3API_ERR_EXTRACTION;
                break;
            }
        }
        // A frame with too few features is skipped without failing the swipe.
        if (f->count < kMinFeatures) {
            G3API_LOG(G3_LOG_TRACE, "9938L05==>bad image");
            g3_free_features(f);
            continue;
        }
        // A duplicate stops the loop; features already added stay in the environment.
        if (duplicate_check(ctx->duplicate_check, j, f) == G3API_ERR_DUPLICATE) {
            g3_free_features(f);
            result = G3API_ERR_DUPLICATE;
            break;
        }
        g3_enroll_add_feature(f, env, addResult, g_g3_option);
        // Only the first 50 frames feed the chain.
        if (chain != nullptr && j < kChainFrames) {
            g3_enroll_chain(f, chain, g_g3_option);
        }
        g3_free_features(f);
    }
    if (chain != nullptr) {
        // The chain template is replaced only when the swipe was not refused by match and the
        // chain produced a result. The old template is freed only after a successful copy.
        if (paint->status != G3API_ENROLL_REDUNDANT && chain->result != nullptr) {
            g3_enroll_feature* copy = g3_clone_enroll_feature(chain->result);
            if (copy != nullptr) {
                g3_free_enroll_feature(env->chain_template);
                env->chain_template = copy;
            }
        }
        g3_free_enroll_environment(chain);
    }
    return result;
}

int fingerOff(g3_enroll_context* ctx, int w, int h, int* progress, int pw, int ph, int swipeDir,
              int* addResult) {
    g3_enroll_environment* env = ctx->environment;
    g3_paint_state* paint = ctx->paint_state;
    enroll_map_parm* map = paint->map_parm;
    const uint8_t* b = bytesOf(ctx);
    // Dropping the reference makes the next frame start a new swipe.
    dropTrack(env);
    if (b[G3_SWIPE_BOOST_SHORT_SWIPES] != 0 && paint->frame_count <= kShortSwipeFrames) {
        paint->boost = 1;
        G3API_LOG(G3_LOG_TRACE, "993811==>");
    }
    const bool redundant = paint->status == G3API_ENROLL_REDUNDANT;
    bool tooFast = paint->status == G3API_ENROLL_EX_TOO_FAST;
    // A swipe with at most 4 tracked frames is too fast. In block mode this holds only if its band
    // is also unfinished.
    if (b[G3_SWIPE_TOO_FAST_RATIO] != 0 && paint->status != G3API_ENROLL_DONE) {
        if (ctx->mode == kModeSwipeBlocks) {
            // The frame's extent along the swipe: its height unless it runs along x.
            const int e = swipeDir == 1 ? w : h;
            if (paint->frame_count <= kFewTrackedFrames && map->paint_y < ph - e) {
                G3API_LOG(G3_LOG_TRACE, "993813==>too fast");
                tooFast = true;
            }
        } else if (paint->frame_count <= kFewTrackedFrames) {
            G3API_LOG(G3_LOG_TRACE, "993814==>too fast");
            tooFast = true;
        }
    }
    const size_t cells = static_cast<size_t>(std::max(pw, 0)) * static_cast<size_t>(std::max(ph, 0));
    const bool rollBack = (tooFast && b[G3_SWIPE_ROLLBACK_TOO_FAST] == 1) ||
                          (redundant && b[G3_SWIPE_ROLLBACK_REDUNDANT] == 1);
    // Rolling back restores the map, the remaining count and the progress from the last snapshot,
    // which undoes the refused swipe. Otherwise this swipe becomes the new snapshot.
    if (rollBack) {
        map->paint_x = map->backup_x;
        map->paint_y = map->backup_y;
        ctx->remaining = paint->backup_remaining;
        *progress = g_last_percentage = paint->backup_pct;
        std::memcpy(map->paint_map, map->backup_map, cells);
    } else {
        map->backup_x = map->paint_x;
        map->backup_y = map->paint_y;
        paint->backup_remaining = ctx->remaining;
        paint->backup_pct = g_last_percentage;
        std::memcpy(map->backup_map, map->paint_map, cells);
    }
    // The counters for this swipe are cleared so the next swipe starts fresh.
    paint->low_count = 0;
    paint->frame_count = 0;
    paint->match_checks = 0;
    paint->track_x = paint->track_y = 0;
    paint->history_count = 0;
    std::memset(paint->hist_x, 0, sizeof paint->hist_x);
    std::memset(paint->hist_y, 0, sizeof paint->hist_y);
    int result = G3API_ENROLL_REDUNDANT;
    // A rolled-back swipe enrols nothing and reports REDUNDANT.
    if (!rollBack) {
        result = enrollToTemplate(ctx, addResult, tooFast);
    }
    dropKept(env);
    // Too-fast and redundant outcomes are not treated as failures; they still report progress.
    if (result < 0 && result != G3API_ENROLL_REDUNDANT && result != G3API_ENROLL_EX_TOO_FAST) {
        return result;
    }
    *progress = g_last_percentage;
    if (paint->status == G3API_ENROLL_DONE) {
        *progress = 100;
        g_g3_algo_api_state = G3API_STATE_ENROLLED;
        G3API_LOG(G3_LOG_TRACE, "993817==>done");
        return G3API_ENROLL_DONE;
    }
    return result;
}

}  // namespace

// Public entry. A null image signals the finger off. The checks run in order: entry, mode,
// pointers, enrolment state, then map size.
int g3api_enroll_ex(const uint8_t* image, int width, int height, g3_enroll_context* context,
                    int* progress, int paintWidth, int paintHeight, int* dx, int* dy,
                    int* qualityScore, int* swipeDirection, int* addResult) {
    if (const int result =
            g3api_check_enroll_entry(progress != nullptr, context, G3API_STATE_ENROLLING)) {
        return result;
    }
    if (context->mode == kModeTouch || context->mode == kModeTouchPainted) {
        return g3api_enroll(image, width, height, context, progress, addResult);
    }
    G3API_LOG(G3_LOG_TRACE, "993801==>%d %d %d", static_cast<int>(context->mode), width, height);
    if (context->environment == nullptr || context->swipe_param == nullptr ||
        context->paint_state == nullptr || g_g3_option == nullptr) {
        return G3API_ERR_NULL_ARGUMENT;
    }
    if (const int result = enrollState_check(context)) {
        *progress = g_last_percentage;
        return result;
    }
    g3_paint_state* paint = context->paint_state;
    // The paint map is made at the first call and keeps that size; the block end and the snapshot
    // count start at the remaining frame count.
    if (paint->map_parm == nullptr) {
        paint->map_parm = alloc_enroll_map_parm(paintWidth, paintHeight);
        if (paint->map_parm == nullptr) {
            return G3API_ENROLL_EX_FAILED;
        }
        paint->map_width = paintWidth;
        paint->map_height = paintHeight;
        paint->block_end = context->remaining;
        paint->backup_remaining = context->remaining;
    } else if (paintWidth != paint->map_width || paintHeight != paint->map_height) {
        // The map keeps the size it was made for: painting and copying at
        // another size would leave it.
        G3API_LOG(G3_LOG_ERROR, "993802==>%d %d", paintWidth, paintHeight);
        *progress = g_last_percentage;
        return G3API_ERR_LENGTH;
    }
    // The frame outputs may be left out by a caller that does not want them.
    int sinkDx = 0, sinkDy = 0, sinkScore = 0, sinkDir = 0;
    // At finger off, the swipe direction is only read.
    if (image == nullptr) {
        return fingerOff(context, width, height, progress, paintWidth, paintHeight,
                         swipeDirection ? *swipeDirection : sinkDir, addResult);
    }
    return frameCall(image, width, height, context, progress, paintWidth, paintHeight,
                     dx ? dx : &sinkDx, dy ? dy : &sinkDy, qualityScore ? qualityScore : &sinkScore,
                     swipeDirection ? swipeDirection : &sinkDir);
}

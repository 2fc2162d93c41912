/*
 * Keeps a per-pixel map of edges that stay in place across captures and uses it to retire features
 * lying on them. g3_spd_info_init sizes the map by padding the raw frame by boundary_extension and
 * scaling it by resample_scale. Each capture left in info->newest goes through g3_spd_begin, which
 * turns it into a working frame: the first becomes the running average and later ones stay as
 * newest. g3_spd_finder, called while both are held, moves map cells up or down. g3_spd_end then
 * folds newest into the average, and g3_spd_revoke flags features on cells that have reached
 * fixed_pattern_radius.
 */
#include "spd_map.h"

#include <cstring>

#include "KernelSysLib.h"
#include "img_util.h"
#include "spd_mask.h"

namespace {

constexpr int kBlobMinimum = 64;
constexpr int kDilateThreshold = 128;

// value x scale / 1024, rounded with halves away from zero.
int32_t r10(int32_t value, int32_t scale) {
    const int64_t v = static_cast<int64_t>(value) * scale;
    return static_cast<int32_t>(v >= 0 ? (v + 512) >> 10 : -((-v + 512) >> 10));
}

// boundary_extension holds two counts: the digits above the last give the columns added on each
// side, the last digit the rows. 32 means 3 columns and 2 rows; zero or below adds none.
int32_t extend_columns(const g3_option* opt) {
    return opt->boundary_extension > 0 ? opt->boundary_extension / 10 : 0;
}
int32_t extend_rows(const g3_option* opt) {
    return opt->boundary_extension > 0 ? opt->boundary_extension % 10 : 0;
}

void release_captures(g3_spd_info* info) {
    KSFree(info->newest);
    KSFree(info->average);
    info->newest = nullptr;
    info->average = nullptr;
}

// The average that the newest capture would make.
void fold(const uint8_t* average, const uint8_t* newest, size_t pixels, int count, uint8_t* out) {
    for (size_t i = 0; i < pixels; ++i) {
        // The average weighs count - 1 and the new capture 1: with count 4, average 100 and newest
        // 180 give (300 + 180) / 4 = 120. out may be average itself, because each pixel is read
        // before it is written.
        out[i] = static_cast<uint8_t>(((count - 1) * average[i] + newest[i]) / count);
    }
}

}  // namespace

void calc_extend_width_height(int32_t* w, int32_t* h, const g3_option* opt) {
    *w += extend_columns(opt) * 2;
    *h += extend_rows(opt) * 2;
}

void calc_resample_width_height(int32_t* w, int32_t* h, const g3_option* opt) {
    *w = r10(*w, opt->resample_scale);
    *h = r10(*h, opt->resample_scale);
}

uint8_t** create_map_image(int w, int h, const g3_option* opt) {
    int32_t mw = w;
    int32_t mh = h;
    calc_extend_width_height(&mw, &mh, opt);
    calc_resample_width_height(&mw, &mh, opt);
    return mw > 0 && mh > 0 ? G3CAllocByteImage(mw, mh) : nullptr;
}

// Re-initialising frees the old map. Captures and count survive only when the raw size is
// unchanged. Example: 100 x 60 with extension 32 and scale 512 gives a 53 x 32 map with margins 2
// and 1, leaving 49 x 30 inside. An inner size under 3 either way is refused.
uint8_t** g3_spd_info_init(g3_spd_info* info, int w, int h, const g3_option* opt) {
    if (info == nullptr || opt == nullptr || w < 1 || h < 1) {
        return nullptr;
    }
    if (info->initialised != 0) {
        G3FreeImage(info->map);
        info->map = nullptr;
        info->initialised = 0;
        if (w != info->raw_width || h != info->raw_height) {
            // An average of another size cannot be folded with the new captures.
            release_captures(info);
            info->count = 0;
        }
    }
    int32_t mw = w;
    int32_t mh = h;
    calc_extend_width_height(&mw, &mh, opt);
    calc_resample_width_height(&mw, &mh, opt);
    const int32_t mx = r10(extend_columns(opt), opt->resample_scale);
    const int32_t my = r10(extend_rows(opt), opt->resample_scale);
    info->revoked = 0;
    if (mw - 2 * mx < 3 || mh - 2 * my < 3) {
        return nullptr;
    }
    info->map = G3CAllocByteImage(mw, mh);
    if (info->map == nullptr) {
        return nullptr;
    }
    info->map_width = mw;
    info->map_height = mh;
    info->margin_x = mx;
    info->margin_y = my;
    info->raw_width = w;
    info->raw_height = h;
    info->initialised = 1;
    return info->map;
}

int g3_spd_info_uninit(g3_spd_info* info) {
    if (info != nullptr && info->initialised != 0) {
        release_captures(info);
        G3FreeImage(info->map);
        info->map = nullptr;
        info->initialised = 0;
        info->revoked = 0;
    }
    return 0;
}

// Centres the capture on a canvas of the padded size, resamples it to the scaled size and reports
// the scaled margins. With release set, the capture is freed whether or not this succeeds. image
// stays null on any failure.
g3_spd_scaled scaling_image(uint8_t* capture, int w, int h, int release, const g3_option* opt) {
    g3_spd_scaled out{nullptr, 0, 0, 0, 0};
    if (capture != nullptr && opt != nullptr && w > 0 && h > 0) {
        int32_t cw = w;
        int32_t ch = h;
        calc_extend_width_height(&cw, &ch, opt);
        const int32_t left = (cw - w) / 2;
        const int32_t top = (ch - h) / 2;
        auto* canvas = static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(cw) * ch, 1));
        if (canvas != nullptr) {
            for (int y = 0; y < h; ++y) {
                std::memcpy(canvas + static_cast<size_t>(y + top) * cw + left,
                            capture + static_cast<size_t>(y) * w, static_cast<size_t>(w));
            }
            out.width = cw;
            out.height = ch;
            calc_resample_width_height(&out.width, &out.height, opt);
            out.margin_x = r10(left, opt->resample_scale);
            out.margin_y = r10(top, opt->resample_scale);
            out.image = resample_image(canvas, cw, ch, out.width, out.height);
            KSFree(canvas);
        }
    }
    if (release != 0) {
        KSFree(capture);
    }
    return out;
}

// Takes ownership of info->newest and always consumes it. info->w and info->h must hold the raw
// size on entry; on success they are replaced by the working frame's size, so they must be set to
// the raw size again before the next call. Returns 1 when there is nothing usable, -1 when a
// buffer cannot be had, and 0 when the frame is stored.
int g3_spd_begin(g3_spd_info* info, int, const g3_option* opt) {
    if (info == nullptr) {
        return 1;
    }
    uint8_t* capture = info->newest;
    info->newest = nullptr;
    if (info->initialised == 0 || opt == nullptr || capture == nullptr ||
        info->w != info->raw_width || info->h != info->raw_height) {
        KSFree(capture);
        return 1;
    }
    const g3_spd_scaled s = scaling_image(capture, info->w, info->h, 1, opt);
    if (s.image == nullptr) {
        return -1;
    }
    const int32_t w = s.width - 2 * s.margin_x;
    const int32_t h = s.height - 2 * s.margin_y;
    uint8_t* work = spd_working_frame(s.image, w, h, s.margin_x, s.margin_y,
                                      opt->boundary_extension != 0);
    G3FreeImage(s.image);
    if (work == nullptr) {
        return -1;
    }
    info->margin_x = s.margin_x;
    info->margin_y = s.margin_y;
    info->w = w;
    info->h = h;
    // Once count is saturated, each later frame is folded in with the same fixed weight.
    if (info->count < SPD_MAP_MAX_CAPTURES) {
        ++info->count;
    }
    if (info->average == nullptr) {
        info->average = work;
    } else {
        info->newest = work;
    }
    return 0;
}

int g3_spd_end(g3_spd_info* info) {
    if (info == nullptr || info->newest == nullptr) {
        return 1;
    }
    // Without an average, the capture is only discarded and 1 is returned.
    if (info->average == nullptr) {
        KSFree(info->newest);
        info->newest = nullptr;
        return 1;
    }
    fold(info->average, info->newest, static_cast<size_t>(info->w) * info->h,
         info->count < 1 ? 1 : info->count, info->average);
    KSFree(info->newest);
    info->newest = nullptr;
    return 0;
}

// Both edge masks share one buffer. The first is taken on the average as it would be after folding
// in newest, and the second call receives the stored average; the AND keeps pixels set in both.
// Two dilations from buffer to buffer bring the result back into a. Images are walked as one run
// from row 0. Returns 0 when nothing can run, -1 when a buffer is missing, and 1 after the map is
// updated.
int g3_spd_finder(g3_spd_info* info, const g3_option* opt) {
    if (info == nullptr || opt == nullptr || info->initialised == 0 || info->average == nullptr ||
        info->newest == nullptr) {
        return 0;
    }
    const int32_t w = info->w;
    const int32_t h = info->h;
    uint8_t** a = G3AllocByteImage(w, h);
    uint8_t** b = G3AllocByteImage(w, h);
    uint16_t** edges = G3CAllocUShortImage(w, h);
    int result = -1;
    if (a != nullptr && b != nullptr && edges != nullptr) {
        const size_t pixels = static_cast<size_t>(w) * h;
        fold(info->average, info->newest, pixels, info->count < 1 ? 1 : info->count, a[0]);
        spd_edge_mask(a, w, h, edges, nullptr, opt->spd_mask_threshold);
        spd_edge_mask(b, w, h, edges, info->average, opt->spd_mask_threshold);
        for (size_t i = 0; i < pixels; ++i) {
            a[0][i] &= b[0][i];
        }
        blob_img_filter(a[0], w, h, kBlobMinimum, 0);
        dilated_3x3(a[0], b[0], w, h, kDilateThreshold);
        dilated_3x3(b[0], a[0], w, h, kDilateThreshold);
        add_to_spd_map(a[0], w, h, info);
        result = 1;
    }
    G3FreeImage(a);
    G3FreeImage(b);
    G3FreeImage(edges);
    return result;
}

// Each working-frame pixel maps to the cell offset by the margins. An edge pixel raises its cell
// up to SPD_MAP_MAX_CELL and any other pixel lowers it toward 0, so a cell grows only while an
// edge keeps appearing there. Cells outside the working frame are left as they are.
void add_to_spd_map(const uint8_t* edges, int w, int h, g3_spd_info* info) {
    if (edges == nullptr || info == nullptr || info->map == nullptr) {
        return;
    }
    for (int y = 0; y < h; ++y) {
        const int my = y + info->margin_y;
        if (my < 0 || my >= info->map_height) {
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const int mx = x + info->margin_x;
            if (mx < 0 || mx >= info->map_width) {
                continue;
            }
            uint8_t& cell = info->map[my][mx];
            if (edges[static_cast<size_t>(y) * w + x] != 0) {
                if (cell < SPD_MAP_MAX_CELL) {
                    ++cell;
                }
            } else if (cell > 0) {
                --cell;
            }
        }
    }
}

// Sets angle to -1 on each feature whose map cell has reached fixed_pattern_radius. Feature x and
// y index the map directly; features out of range are skipped but still count in the total. Stores
// and returns the revoked share in whole percent, truncated: 5 of 40 gives 12.
int g3_spd_revoke(g3_spd_info* info, g3_features* set, const g3_option* opt) {
    if (info == nullptr || set == nullptr || opt == nullptr || info->initialised == 0) {
        return 0;
    }
    int revoked = 0;
    for (int32_t k = 0; k < set->count; ++k) {
        g3_feature& f = set->records[k];
        if (f.x < 0 || f.y < 0 || f.x >= info->map_width || f.y >= info->map_height) {
            continue;
        }
        if (info->map[f.y][f.x] >= opt->fixed_pattern_radius) {
            f.angle = -1;
            ++revoked;
        }
    }
    info->revoked = set->count > 0 ? static_cast<uint32_t>(revoked * 100 / set->count) : 0;
    return static_cast<int>(info->revoked);
}

/*
 * Keeps a running background of processed captures and a per-cell counter map in the feature
 * frame, and turns the counters into a 0/255 mask that revokes features lying on lasting edge
 * structures. spd_mask_info_init sizes the map from the border extension and resample scale, and
 * the per-capture order is spd_mask_begin, then spd_mask_finder(_v1), then spd_mask_end. Begin
 * centres the raw capture on a zeroed canvas, resamples it and crops the working frame, which
 * becomes the background when there is none and the pending capture otherwise. The finder raises
 * or lowers counters from edges found in both the blend and the background, and end merges the
 * capture into the background or replaces it. pack/unpack serialise background, count and counters
 * at 4 bits each.
 */
#include "spd_mask.h"

#include <cstring>

#include "KernelSysLib.h"
#include "img_util.h"

namespace {

// Side of the square blocks calc_block_data_range scores.
constexpr int kBlock = 11;
constexpr int kBrightMean = 238;
// A block is flat when its summed absolute deviation over its 121 pixels stays below this, that is
// under 5 per pixel on average.
constexpr int kFlatDeviation = 605;
constexpr int kEmptyPercent = 96;
constexpr int kBlobMinimum = 64;
constexpr int kDilateThreshold = 128;
constexpr int kMergeCounters = 64;  // non-zero counters above which the background blends
// Packed record header: a marker byte of 1, the count, then the background length as 4
// little-endian bytes.
constexpr int kPackHeader = 6;

// n scaled by s / 1024, rounded as the extractor rounds its sizes.
int32_t scaled(int32_t s, int32_t n) {
    // 64-bit product so large scales times sizes cannot overflow; e.g. s = 512, n = 21 gives (1 +
    // 10752 + 511) >> 10 = 11, so positive halves round up and 0 stays 0.
    const int64_t v = static_cast<int64_t>(s) * n;
    return static_cast<int32_t>(((v > 0 ? 1 : 0) + v + 511) >> 10);
}

struct border {
    int32_t columns;  // per side, before resampling
    int32_t rows;
};

border border_of(const g3_option* option) {
    const int32_t code = option->boundary_extension;
    // E.g. code 23 gives 2 columns and 3 rows per side; 0 or a negative code gives no border.
    return code >= 1 ? border{code / 10, code % 10} : border{0, 0};
}

int32_t working_width(const spd_mask_info* s) { return s->map_width - 2 * s->margin_x; }
int32_t working_height(const spd_mask_info* s) { return s->map_height - 2 * s->margin_y; }

// The blend of background b and capture c with accumulation count n.
void blend(const uint8_t* b, const uint8_t* c, int32_t pixels, int32_t n, uint8_t* out) {
    // A count of 0 is treated as 1 so the division never meets zero.
    if (n < 1) {
        n = 1;
    }
    for (int32_t i = 0; i < pixels; ++i) {
        int32_t v;
        // n = 1 returns the background unchanged; n = 2 averages the two.
        if (n <= 2) {
            v = ((n - 1) * c[i] + b[i]) / n;
        } else {
            // From n = 3 the capture gets n/2 + 1 of n parts: n = 5 gives (3c + 2b) / 5. out may
            // be b, since each pixel is read before it is written.
            const int32_t f = n / 2 + 1;
            v = (f * c[i] + (n - f) * b[i]) / n;
        }
        out[i] = static_cast<uint8_t>(v);
    }
}

void fade_counters(spd_mask_info* state) {
    const int32_t cells = state->map_width * state->map_height;
    // Runs over the whole map, margins included.
    for (int32_t i = 0; i < cells; ++i) {
        if (state->count_map[i] > 0) {
            --state->count_map[i];
        }
    }
}

}  // namespace

void spd_edge_mask(uint8_t** rows, int w, int h, uint16_t** edges, const uint8_t* flat,
                   int percentile) {
    // The edge block is cleared before the detector writes into it.
    std::memset(edges[0], 0, static_cast<size_t>(w) * h * sizeof(uint16_t));
    if (flat != nullptr) {
        scharr_edge_detection_1d(flat, w, h, edges);
    } else {
        scharr_edge_detection(rows, w, h, edges);
    }
    // A flat edge map stretches to nothing: no structure.
    std::memset(rows[0], 0, static_cast<size_t>(w) * h);
    // rows is overwritten with the edge strength stretched to 8 bits; the source image is no
    // longer needed.
    normalize(edges, w, h, rows);
    int32_t histogram[256] = {};
    // Inner rectangle that leaves out the 1-pixel border, where edge responses are unreliable.
    const G3Rect inner{1, w - 1, 1, h - 1};
    get_image_histo_roi(rows[0], w, h, histogram, &inner);
    const int threshold =
        get_threshold_value_histo(w - 1, h - 1, histogram, 256, percentile);
    // Pixels are set to 0 or 255 relative to the percentile threshold, so the result can be ANDed
    // pixel by pixel.
    binarize_image_th(rows[0], w, h, threshold, 0, 255);
}

uint8_t* spd_working_frame(const uint8_t* const* resampled, int w, int h, int marginX, int marginY,
                           bool repeatBorder) {
    // Sides of at least 2 let the border repeat read a second row and column.
    if (resampled == nullptr || w < 2 || h < 2) {
        return nullptr;
    }
    auto* work = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(w) * h));
    if (work == nullptr) {
        return nullptr;
    }
    for (int y = 0; y < h; ++y) {
        // Working row y is resampled row y + marginY, starting at column marginX.
        std::memcpy(work + static_cast<size_t>(y) * w, resampled[y + marginY] + marginX,
                    static_cast<size_t>(w));
    }
    if (repeatBorder) {
        // The generated border is not trusted: the outer working rows and
        // columns repeat their neighbours.
        if (marginY > 0) {
            std::memcpy(work, work + w, static_cast<size_t>(w));
            std::memcpy(work + static_cast<size_t>(h - 1) * w, work + static_cast<size_t>(h - 2) * w,
                        static_cast<size_t>(w));
        }
        if (marginX > 0) {
            for (int y = 0; y < h; ++y) {
                uint8_t* row = work + static_cast<size_t>(y) * w;
                row[0] = row[1];
                row[w - 1] = row[w - 2];
            }
        }
    }
    return work;
}

int spd_mask_info_init(spd_mask_info* state, int width, int height, const g3_option* option) {
    if (state == nullptr || option == nullptr || width < 1 || height < 1) {
        return 1;
    }
    // Releasing before the memset matters: wiping first would lose the old buffers' pointers.
    spd_mask_info_uninit(state);
    std::memset(state, 0, sizeof(*state));
    const border b = border_of(option);
    const int32_t s = option->resample_scale;
    // E.g. width 120, code 23 and s = 1024: mapWidth = 124, marginX = 2, working width 120.
    const int32_t mapWidth = scaled(s, width + 2 * b.columns);
    const int32_t mapHeight = scaled(s, height + 2 * b.rows);
    const int32_t marginX = scaled(s, b.columns);
    const int32_t marginY = scaled(s, b.rows);
    // The state is already zeroed here, so a refused size leaves it uninitialised.
    if (mapWidth - 2 * marginX < 3 || mapHeight - 2 * marginY < 3) {
        return 1;
    }
    state->count_map =
        static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(mapWidth) * mapHeight, 1));
    state->mask = G3CAllocByteImage(mapWidth, mapHeight);
    if (state->count_map == nullptr || state->mask == nullptr) {
        KSFree(state->count_map);
        G3FreeImage(state->mask);
        state->count_map = nullptr;
        state->mask = nullptr;
        return 2;
    }
    state->map_width = mapWidth;
    state->map_height = mapHeight;
    state->margin_x = marginX;
    state->margin_y = marginY;
    // width/height hold the working size; spd_mask_begin expects the caller to have written the
    // capture size into them and checks it against raw_width/raw_height.
    state->width = mapWidth - 2 * marginX;
    state->height = mapHeight - 2 * marginY;
    state->raw_width = width;
    state->raw_height = height;
    state->initialised = 1;
    return 0;
}

void spd_mask_info_uninit(spd_mask_info* state) {
    if (state == nullptr || state->initialised == 0) {
        return;
    }
    KSFree(state->capture);
    KSFree(state->background);
    KSFree(state->count_map);
    G3FreeImage(state->mask);
    state->capture = nullptr;
    state->background = nullptr;
    state->count_map = nullptr;
    state->mask = nullptr;
    state->initialised = 0;
}

int spd_mask_begin(spd_mask_info* state, const g3_option* option) {
    if (state == nullptr) {
        return 1;
    }
    // The pointer is taken and the field cleared at once, so no return path leaves the caller's
    // buffer in the state.
    const uint8_t* raw = state->capture;
    // The caller's capture is read here and never owned by the state.
    state->capture = nullptr;
    if (state->initialised == 0 || option == nullptr || raw == nullptr ||
        state->width != state->raw_width || state->height != state->raw_height) {
        // Width and height go back to the working size on failure too, ready for the next call.
        state->width = working_width(state);
        state->height = working_height(state);
        return 1;
    }
    const border b = border_of(option);
    // The canvas is zeroed, so the border starts black before resampling; with a boundary
    // extension the outer working rows and columns are then overwritten from their neighbours.
    const int32_t canvasWidth = state->raw_width + 2 * b.columns;
    const int32_t canvasHeight = state->raw_height + 2 * b.rows;
    state->width = working_width(state);
    state->height = working_height(state);
    uint8_t* canvas =
        static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(canvasWidth) * canvasHeight, 1));
    if (canvas == nullptr) {
        return 2;
    }
    for (int32_t y = 0; y < state->raw_height; ++y) {
        std::memcpy(canvas + static_cast<size_t>(y + b.rows) * canvasWidth + b.columns,
                    raw + static_cast<size_t>(y) * state->raw_width,
                    static_cast<size_t>(state->raw_width));
    }
    // Resampled straight to the map size; a null result makes spd_working_frame return null, which
    // is reported as 2.
    uint8_t** resampled =
        resample_image(canvas, canvasWidth, canvasHeight, state->map_width, state->map_height);
    KSFree(canvas);
    uint8_t* work = spd_working_frame(resampled, state->width, state->height, state->margin_x,
                                      state->margin_y, option->boundary_extension != 0);
    G3FreeImage(resampled);
    if (work == nullptr) {
        return 2;
    }
    if (state->count < SPD_MAX_COUNT) {
        ++state->count;
    }
    // The first frame seeds the background; later ones wait in capture for the finder and
    // spd_mask_end.
    if (state->background == nullptr) {
        state->background = work;
    } else {
        state->capture = work;
    }
    return 0;
}

int spd_mask_finder(spd_mask_info* state, const g3_option* option) {
    return spd_mask_finder_v1(state, option, nullptr);
}

int spd_mask_finder_v1(spd_mask_info* state, const g3_option* option, uint8_t** background) {
    if (state == nullptr || option == nullptr || state->initialised == 0 ||
        state->background == nullptr) {
        return 1;
    }
    // With only a background there is nothing to compare yet.
    if (state->capture == nullptr) {
        return 0;
    }
    const int32_t w = state->width;
    const int32_t h = state->height;
    uint8_t** a = G3AllocByteImage(w, h);
    uint8_t** b = G3AllocByteImage(w, h);
    uint8_t** captureRows = G3AllocByteImage(w, h);
    uint16_t** edges = G3CAllocUShortImage(w, h);
    uint8_t* copy = background != nullptr ? static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(w) * h))
                                          : nullptr;
    int result = 0;
    if (a == nullptr || b == nullptr || captureRows == nullptr || edges == nullptr ||
        (background != nullptr && copy == nullptr)) {
        result = 2;
    } else {
        const size_t pixels = static_cast<size_t>(w) * h;
        // a holds the blend weighted by the current count.
        blend(state->background, state->capture, w * h, state->count, a[0]);
        // The blend is handed out before the edge pass overwrites a; ownership passes to the
        // caller, and clearing copy keeps the final KSFree from releasing it.
        if (copy != nullptr) {
            std::memcpy(copy, a[0], pixels);
            *background = copy;
            copy = nullptr;
        }
        std::memcpy(captureRows[0], state->capture, pixels);
        // A non-zero result means the capture has structure; a bright flat capture only fades the
        // counters and leaves the mask as it was.
        if (process_empty(captureRows, w, h, state) != 0) {
            spd_edge_mask(a, w, h, edges, nullptr, option->spd_mask_threshold);
            // b receives the edges of the background alone, read as a flat image.
            spd_edge_mask(b, w, h, edges, state->background, option->spd_mask_threshold);
            for (size_t i = 0; i < pixels; ++i) {
                // Only edges present in both the blend and the background survive.
                a[0][i] &= b[0][i];
            }
            blob_img_filter(a[0], w, h, kBlobMinimum, 0);
            // Two dilations in a row, ping-ponging so the result ends back in a.
            dilated_3x3(a[0], b[0], w, h, kDilateThreshold);
            dilated_3x3(b[0], a[0], w, h, kDilateThreshold);
            for (int32_t y = 0; y < h; ++y) {
                // The working frame sits inside the map at the margins, so margin counters never
                // rise here.
                uint8_t* counters = state->count_map +
                                    static_cast<size_t>(y + state->margin_y) * state->map_width +
                                    state->margin_x;
                for (int32_t x = 0; x < w; ++x) {
                    if (a[y][x] != 0) {
                        if (counters[x] < SPD_MAX_COUNT) {
                            ++counters[x];
                        }
                    } else if (counters[x] > 0) {
                        --counters[x];
                    }
                }
            }
            const size_t cells = static_cast<size_t>(state->map_width) * state->map_height;
            for (size_t i = 0; i < cells; ++i) {
                // The mask is rebuilt over the whole map, margins included.
                state->mask[0][i] = state->count_map[i] != 0 ? 255 : 0;
            }
        }
    }
    G3FreeImage(a);
    G3FreeImage(b);
    G3FreeImage(captureRows);
    G3FreeImage(edges);
    KSFree(copy);
    return result;
}

void spd_mask_end(spd_mask_info* state) {
    if (state == nullptr || state->initialised == 0 || state->capture == nullptr) {
        return;
    }
    const int32_t cells = state->map_width * state->map_height;
    int32_t live = 0;
    // Counts map cells with a non-zero counter.
    for (int32_t i = 0; i < cells; ++i) {
        live += state->count_map[i] != 0 ? 1 : 0;
    }
    // With more than 64 such cells the capture is blended in and the count kept, e.g. count 5
    // gives (3c + 2b) / 5; otherwise the capture replaces the background and the count restarts at
    // 1.
    if (live > kMergeCounters && state->background != nullptr) {
        blend(state->background, state->capture, state->width * state->height, state->count,
              state->background);
        KSFree(state->capture);
    } else {
        KSFree(state->background);
        state->background = state->capture;
        state->count = 1;
    }
    state->capture = nullptr;
}

int calc_block_data_range(const uint8_t* image, int width, int height) {
    if (image == nullptr) {
        return 0;
    }
    // (width - 5) / 11 blocks fit: width 16 gives 1, width 15 gives 0.
    const int across = (width - 5) / kBlock;
    const int down = (height - 5) / kBlock;
    if (across < 1 || down < 1) {
        return 0;
    }
    // The block grid is centred: width 120 gives 10 blocks and ox = 5.
    const int ox = (width - kBlock * across) >> 1;
    const int oy = (height - kBlock * down) >> 1;
    int counted = 0;
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            const uint8_t* origin = image + static_cast<size_t>(oy + by * kBlock) * width + ox + bx * kBlock;
            int sum = 0;
            for (int y = 0; y < kBlock; ++y) {
                for (int x = 0; x < kBlock; ++x) {
                    sum += origin[static_cast<size_t>(y) * width + x];
                }
            }
            const int mean = sum / (kBlock * kBlock);
            int deviation = 0;
            for (int y = 0; y < kBlock; ++y) {
                for (int x = 0; x < kBlock; ++x) {
                    const int d = origin[static_cast<size_t>(y) * width + x] - mean;
                    deviation += d < 0 ? -d : d;
                }
            }
            if (mean > kBrightMean && deviation < kFlatDeviation) {
                ++counted;
            }
        }
    }
    // A whole percentage, rounded down.
    return counted * 100 / (across * down);
}

int process_empty(const uint8_t* const* image, int width, int height, spd_mask_info* state) {
    if (image == nullptr || state == nullptr) {
        return 1;
    }
    // Under 96 per cent bright flat blocks counts as a real capture, so the caller goes on to find
    // edges.
    if (calc_block_data_range(image[0], width, height) < kEmptyPercent) {
        return 1;
    }
    if (state->count_map != nullptr) {
        fade_counters(state);
    }
    return 0;
}

int g3_revoke_features_by_spd_mask(const uint8_t* const* mask, int width, int height,
                                   g3_features* set) {
    if (mask == nullptr || set == nullptr || set->count <= 0) {
        return 0;
    }
    int revoked = 0;
    for (int i = 0; i < set->count; ++i) {
        g3_feature& f = set->records[i];
        // Bounds are checked before the mask is indexed as [y][x].
        if (f.x >= 0 && f.y >= 0 && f.x < width && f.y < height && mask[f.y][f.x] != 0) {
            f.angle = -1;
            ++revoked;
        }
    }
    // The set is non-empty here, so the division is defined.
    return revoked * 100 / set->count;
}

int pack_spd_mask_info(const spd_mask_info* state, uint8_t** out, int* length) {
    if (state == nullptr || out == nullptr || length == nullptr || state->initialised == 0) {
        return 3;
    }
    if (state->background == nullptr) {
        uint8_t* none = static_cast<uint8_t*>(KSAlloc(1));
        if (none == nullptr) {
            return 2;
        }
        *out = none;
        *length = 1;
        return 0;
    }
    // l background bytes plus the counters two to a byte: m = 15 needs 7 + 1 = 8 bytes, then 6
    // header bytes.
    const int32_t l = working_width(state) * working_height(state);
    const int32_t m = state->map_width * state->map_height;
    const int32_t total = m / 2 + m % 2 + l + kPackHeader;
    uint8_t* packed = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(total)));
    if (packed == nullptr) {
        return 2;
    }
    packed[0] = 1;
    packed[1] = static_cast<uint8_t>(state->count);
    const uint32_t ul = static_cast<uint32_t>(l);
    for (int i = 0; i < 4; ++i) {
        packed[2 + i] = static_cast<uint8_t>(ul >> (8 * i));
    }
    std::memcpy(packed + kPackHeader, state->background, static_cast<size_t>(l));
    uint8_t* counters = packed + kPackHeader + l;
    // Even cells go to the high nibble, odd cells to the low one; an odd last cell is paired with
    // 0. Counters of at most 5 fit in 4 bits.
    for (int32_t k = 0; k < m; k += 2) {
        const uint8_t high = state->count_map[k];
        const uint8_t low = k + 1 < m ? state->count_map[k + 1] : 0;
        counters[k / 2] = static_cast<uint8_t>(high << 4 | low);
    }
    *out = packed;
    *length = total;
    return 0;
}

int unpack_spd_mask_info(const uint8_t* buffer, int length, spd_mask_info* state) {
    if (buffer == nullptr || state == nullptr || state->initialised == 0 || length < 1) {
        return 3;
    }
    // A first byte of 0 marks a state packed without a background.
    if (buffer[0] == 0) {
        return 0;
    }
    if (length < kPackHeader) {
        return 3;
    }
    // Reassembled little-endian through int32, so a length of 2^31 or more turns negative and
    // fails the check below.
    const int64_t l = static_cast<int32_t>(buffer[2] | buffer[3] << 8 | buffer[4] << 16 |
                                           static_cast<uint32_t>(buffer[5]) << 24);
    const int64_t m = static_cast<int64_t>(state->map_width) * state->map_height;
    // A state from another sensor geometry, or a cut record, is refused.
    if (l != static_cast<int64_t>(working_width(state)) * working_height(state) ||
        kPackHeader + l + m / 2 + m % 2 > length || buffer[1] > SPD_MAX_COUNT) {
        return 3;
    }
    const uint8_t* counters = buffer + kPackHeader + l;
    // Every counter is checked before anything is written, so a refused record leaves the state
    // unchanged.
    for (int64_t k = 0; k < m; ++k) {
        const uint8_t v = k % 2 == 0 ? counters[k / 2] >> 4 : counters[k / 2] & 0x0f;
        if (v > SPD_MAX_COUNT) {
            return 3;
        }
    }
    // An existing background is reused; l equals the working size, the size every background has.
    if (state->background == nullptr) {
        state->background = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(l)));
        if (state->background == nullptr) {
            return 2;
        }
    }
    state->count = buffer[1];
    std::memcpy(state->background, buffer + kPackHeader, static_cast<size_t>(l));
    for (int64_t k = 0; k < m; ++k) {
        state->count_map[k] = k % 2 == 0 ? counters[k / 2] >> 4 : counters[k / 2] & 0x0f;
    }
    return 0;
}

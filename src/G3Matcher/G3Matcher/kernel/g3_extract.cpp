/*
 * Turns one 8-bit grey frame into a feature set. g3_extract first checks the sizes. It can then
 * rate 16-pixel blocks, take a dark or wet measure, preprocess the caller's image in place, add a
 * learned border through dl_predict_boundary_extend, resample, build partial-touch and coverage
 * maps, normalise, convert to an intensity matrix, blur and detect features. It then fills the
 * header, trims border features and revokes features on bad blocks. Every intermediate lives in a
 * Build record whose destructor releases it on any early return; a result leaves that record only
 * by being nulled in it.
 */
#include "g3_extract.h"

#include <algorithm>
#include <cstring>

#include "KernelSysLib.h"
#include "g3_dl_interface.h"
#include "g3_extract_filters.h"
#include "g3_match_descriptor.h"
#include "img_util.h"
#include "img_util_wet.h"
#include "ml_extract_front.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";

// Sensor types whose rating, measures, maps and trims differ.
constexpr uint32_t kTypeDU616 = 23;
constexpr uint32_t kTypeRU528 = 29;
constexpr uint32_t kTypeVU617 = 35;
constexpr uint32_t kTypeVU617G6 = 36;

// Feature sets store their size in 16 bits.
constexpr int64_t kMaxSide = 65535;

// Map sampling of the partial-touch map: every 4 pixels from pixel 8.
constexpr int kMapBorder = 8;
constexpr int kMapStep = 4;

// Side in pixels of one rated block: set_mlqty_map paints each block over 16 x 16 pixels, and the
// DU616 rating is asked for W / 16 + 1 by H / 16 + 1 blocks.
constexpr int kBlockSide = 16;

// Work area the learned border generators are documented to take.
constexpr size_t kEdgeWorkBytes = 245760;
constexpr size_t kEdgeWorkBytes11to5 = 491520;

// Border counts of an extension code, each added on both sides: columns to the left and right,
// rows above and below.
struct Extension {
    int columns;
    int rows;
};

// Example: code 53 gives 5 columns and 3 rows per side, and code 5 gives 0 columns and 5 rows.
Extension split(int code) { return {code / 10, code % 10}; }

// Everything one extraction builds; released in any case.
struct Build {
    uint8_t** extended = nullptr;
    uint8_t** resampled = nullptr;
    uint8_t** partial = nullptr;
    uint8_t** coverage = nullptr;
    uint8_t** badMap = nullptr;
    g3_block_rect* badRects = nullptr;
    g3_extract_work* work = nullptr;
    g3_features* set = nullptr;

    // Releases every field unconditionally, so a result handed to the work record or the caller
    // must be set to null here first or it would be released twice.
    ~Build() {
        G3FreeImage(extended);
        G3FreeImage(resampled);
        G3FreeImage(partial);
        G3FreeImage(coverage);
        G3FreeImage(badMap);
        KSFree(badRects);
        free_extract(work);
        g3_free_features(set);
    }
};

// The types that get a partial-touch map in step 6; VU617G6 is not among them.
bool has_partial_map(uint32_t type) {
    return type == kTypeDU616 || type == kTypeRU528 || type == kTypeVU617;
}

// The block rating the extraction stores as the quality byte.
int block_quality(const uint8_t* image, int W, int H) {
    // Asks the rating for W >> 4 by H >> 4 blocks and passes no output record, so only the
    // returned rating is kept; a 96 x 80 image is rated as 6 x 5 blocks.
    return MLfinger_detect_three_type_16(image, W, H, W >> 4, H >> 4, VGG_WEIGHT_BLOCK_QTY_RU528,
                                         nullptr);
}

// Blurs in place. For methods 1 and 2 the strength picks Gaussian table entry strength - 10: the
// 2-D path refuses values outside 10..20, the 1-D path clamps them. Method 3 takes no strength and
// cannot fail; any other method leaves the matrix unchanged.
int blur(g3_matrix* intensity, const g3_option* option) {
    switch (option->blur_method) {
        case 1: return gaussian_2D_convolution(intensity, intensity, option->blur_strength);
        case 2: return gaussian_1D_convolution(intensity, intensity, option->blur_strength);
        case 3: matrix_quick_blur(intensity, intensity); return G3_OK;
        default: return G3_OK;
    }
}

// Zero response for features whose descriptor patch reaches into the
// generated border.
void trim_border(g3_features* set, int Wr, int Hr, int code, const g3_option* option) {
    // The margin is edge_margin plus the border counts scaled by scale / 1024. Example: scale
    // 1024, edge margin 8, code 53 give mx = 13 and my = 11; on a 120-wide set a feature at x 12
    // or x 108 is zeroed, one at x 13 or x 107 is kept.
    const Extension ext = split(code);
    const int64_t s = option->resample_scale;
    const int64_t mx = option->edge_margin + s * ext.columns / 1024;
    const int64_t my = option->edge_margin + s * ext.rows / 1024;
    for (int i = 0; i < set->count; ++i) {
        g3_feature& f = set->records[i];
        // Only the quality is cleared; the feature stays in the set.
        if (f.y < my || f.y > Hr - my || f.x < mx || f.x > Wr - mx) {
            f.quality = 0;
        }
    }
}

// Revokes the features on blocks of class 0 and removes the revoked ones.
void revoke_bad_blocks(g3_features* set, const Build& b, const block_quality_map& blocks,
                       int mapW, int mapH, int code, const g3_option* option) {
    // Uses whichever data count_bad_block built. With the pixel map, each feature is mapped back
    // from resampled coordinates to the frame before extension. With the rectangles, which already
    // sit in resampled coordinates, it is tested against each class-0 rectangle. A feature outside
    // the map or outside every such rectangle is kept.
    const Extension ext = split(code);
    const int64_t s = option->resample_scale;
    for (int i = 0; i < set->count; ++i) {
        g3_feature& f = set->records[i];
        bool bad = false;
        // The scale test keeps the division away from zero. Example: scale 2048, x 30 and 5 border
        // columns give map column 30 * 1024 / 2048 - 5 = 10.
        if (b.badMap != nullptr && s > 0) {
            const int64_t ox = static_cast<int64_t>(f.x) * 1024 / s - ext.columns;
            const int64_t oy = static_cast<int64_t>(f.y) * 1024 / s - ext.rows;
            bad = ox >= 0 && ox < mapW && oy >= 0 && oy < mapH && b.badMap[oy][ox] == 0;
        } else if (b.badRects != nullptr) {
            // The rectangles were allocated one per block of this same record, so its block count
            // bounds the index.
            for (int k = 0; k < blocks.blocks && !bad; ++k) {
                const g3_block_rect& r = b.badRects[k];
                bad = r.block_class == 0 && f.x >= r.x0 && f.x <= r.x1 && f.y >= r.y0 && f.y <= r.y1;
            }
        }
        if (bad) {
            // An angle of -1 marks the feature as revoked; the call below then removes every
            // marked feature from the set.
            f.angle = -1;
        }
    }
    g3_remove_revoked_feature(set);
}

}  // namespace

// Code 0 means no border and is always served. Otherwise the counts choose a generator, and the
// code is served only when that generator produces exactly those counts: 11to5 adds 0 or 5 per
// side, 7to3 adds 0 or 3, and 5to1 adds up to 4.
bool g3_boundary_extension_supported(int code) {
    if (code == 0) {
        return true;
    }
    if (code < 0 || code > 99) {
        return false;
    }
    const Extension ext = split(code);
    switch (ml_edge_generator_for(ext.rows, ext.columns)) {
        case ml_edge_generator::edge_11to5:
            return (ext.rows == 0 || ext.rows == 5) && (ext.columns == 0 || ext.columns == 5);
        case ml_edge_generator::edge_7to3:
            return (ext.rows == 0 || ext.rows == 3) && (ext.columns == 0 || ext.columns == 3);
        case ml_edge_generator::edge_5to1:
            return ext.rows <= 4 && ext.columns <= 4;
    }
    return false;
}

// A direction that is not extended needs no minimum size. Example: if the generator reads 7 lines,
// code 30 needs a width of at least 7 and places no bound on the height.
bool g3_boundary_extension_fits(int code, int width, int height) {
    if (!g3_boundary_extension_supported(code)) {
        return false;
    }
    const Extension ext = split(code);
    const int lines = ml_edge_generator_input_lines(ml_edge_generator_for(ext.rows, ext.columns));
    return (ext.rows == 0 || height >= lines) && (ext.columns == 0 || width >= lines);
}

// Example: a 100 x 200 image with code 53 yields a 110 x 206 image. The generator writes through
// the first row pointer, so the new image's rows are used as one block. Sizes pass through local
// copies and reach the caller only on success, and the work area is released on every path.
uint8_t** dl_predict_boundary_extend(const uint8_t* image, int* width, int* height, int code) {
    if (image == nullptr || width == nullptr || height == nullptr || code <= 0 ||
        !g3_boundary_extension_fits(code, *width, *height)) {
        return nullptr;
    }
    const Extension ext = split(code);
    const ml_edge_generator generator = ml_edge_generator_for(ext.rows, ext.columns);
    // The documented work area, or more when a wide image needs it.
    const size_t documented =
        generator == ml_edge_generator::edge_11to5 ? kEdgeWorkBytes11to5 : kEdgeWorkBytes;
    const size_t bytes = std::max(
        documented, ml_generate_edge_work_bytes(generator, *width, *height, ext.rows, ext.columns));
    uint8_t** enlarged = G3AllocByteImage(*width + 2 * ext.columns, *height + 2 * ext.rows);
    void* work = KSAlloc(bytes);
    // Starting at the memory error lets a failed allocation fall through to the common cleanup
    // below.
    int result = G3_ERR_NO_MEMORY;
    int w = *width;
    int h = *height;
    if (enlarged != nullptr && work != nullptr) {
        const int32_t* weights = nullptr;
        int (*front)(const uint8_t*, uint8_t*, int*, int*, int, int, const int32_t*, void*) = nullptr;
        switch (generator) {
            case ml_edge_generator::edge_11to5:
                front = MLgenerate_edge_11to5;
                weights = VGG_WEIGHT_VU617_PREDICT_BOUNDARY_11to5;
                break;
            case ml_edge_generator::edge_7to3:
                front = MLgenerate_edge_7to3;
                weights = VGG_WEIGHT_RU528_PREDICT_BOUNDARY_7to3;
                break;
            case ml_edge_generator::edge_5to1:
                front = MLgenerate_edge;
                weights = VGG_WEIGHT_RU528_PREDICT_BOUNDARY;
                break;
        }
        result = front(image, enlarged[0], &w, &h, ext.rows, ext.columns, weights, work);
    }
    KSFree(work);
    if (result != G3_OK) {
        G3FreeImage(enlarged);
        return nullptr;
    }
    *width = w;
    *height = h;
    return enlarged;
}

uint8_t** GetPartialMap(const uint8_t* const* image, int width, int height, int mapWidth,
                        int mapHeight) {
    // The last sample, at 8 + 4 * (count - 1), must lie inside the image; the sum is taken in 64
    // bits. Example: width 100 accepts a map width of 23 (last sample at 96) and refuses 24 (last
    // sample at 100).
    if (image == nullptr || mapWidth < 1 || mapHeight < 1 ||
        kMapBorder + kMapStep * (static_cast<int64_t>(mapWidth) - 1) >= width ||
        kMapBorder + kMapStep * (static_cast<int64_t>(mapHeight) - 1) >= height) {
        return nullptr;
    }
    uint8_t** mask = G3CAllocByteImage(width, height);
    uint8_t** map = G3CAllocByteImage(mapWidth, mapHeight);
    if (mask == nullptr || map == nullptr ||
        get_partial_mask(mask, image, width, height, 4, 128, 14) != G3_OK) {
        G3FreeImage(mask);
        G3FreeImage(map);
        return nullptr;
    }
    for (int i = 0; i < mapHeight; ++i) {
        for (int k = 0; k < mapWidth; ++k) {
            // Any nonzero mask value becomes 1.
            map[i][k] = mask[kMapBorder + kMapStep * i][kMapBorder + kMapStep * k] != 0 ? 1 : 0;
        }
    }
    G3FreeImage(mask);
    return map;
}

// Each block's offset is a pixel index into the width x height frame in row order. Example: width
// 64 and offset 1040 give a block starting at column 16, row 16. Overlapping blocks add their
// classes, wrapping in 8 bits, and blocks at the right or bottom edge are cut to the image.
uint8_t** set_mlqty_map(const block_quality_map* blocks, int width, int height) {
    if (blocks == nullptr || width < 1 || height < 1) {
        return nullptr;
    }
    uint8_t** map = G3CAllocByteImage(width, height);
    if (map == nullptr) {
        return nullptr;
    }
    for (int k = 0; k < blocks->blocks; ++k) {
        const int x0 = blocks->offsets[k] % width;
        const int y0 = blocks->offsets[k] / width;
        for (int y = y0; y < std::min(y0 + kBlockSide, height); ++y) {
            for (int x = x0; x < std::min(x0 + kBlockSide, width); ++x) {
                map[y][x] = static_cast<uint8_t>(map[y][x] + blocks->classes[k]);
            }
        }
    }
    return map;
}

// The mode decides what is built. Mode 1 with a map pointer builds the pixel map, and mode 2 with
// a rectangle pointer builds the rectangles. Any other combination returns 0 with nothing written.
int count_bad_block(const block_quality_map* blocks, int width, int height, uint8_t*** map,
                    g3_block_rect** rects, const g3_option* option) {
    if (blocks == nullptr || option == nullptr || width < 1 || height < 1) {
        return G3_ERR_ARGUMENT;
    }
    if (option->block_quality_mode == 1 && map != nullptr) {
        *map = set_mlqty_map(blocks, width, height);
        return *map != nullptr ? G3_OK : G3_ERR_NO_MEMORY;
    }
    if (option->block_quality_mode == 2 && rects != nullptr) {
        auto* list = static_cast<g3_block_rect*>(
            KSCAlloc(static_cast<size_t>(std::max<int>(blocks->blocks, 1)), sizeof(g3_block_rect)));
        if (list == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
        const int64_t s = option->resample_scale;
        const int64_t R = option->edge_margin;
        const Extension ext = split(option->boundary_extension);
        for (int k = 0; k < blocks->blocks; ++k) {
            const int64_t bx = blocks->offsets[k] % width;
            const int64_t by = blocks->offsets[k] / width;
            g3_block_rect& r = list[k];
            r.block_class = blocks->classes[k];
            // A block covers frame pixels bx..bx+15; they are shifted by the border, scaled, then
            // widened by the edge margin on both sides. Example: scale 1024, margin 8, 5 border
            // columns and bx 16 give x0 = 21 - 8 = 13 and x1 = 8 + (15 * 1024 + 21 * 1024) / 1024
            // = 44.
            r.x0 = static_cast<int32_t>(s * (ext.columns + bx) / 1024 - R);
            r.x1 = static_cast<int32_t>(R + (15 * s + s * (ext.columns + bx)) / 1024);
            r.y0 = static_cast<int32_t>(s * (ext.rows + by) / 1024 - R);
            r.y1 = static_cast<int32_t>(R + (15 * s + s * (ext.rows + by)) / 1024);
        }
        *rects = list;
    }
    return G3_OK;
}

g3_extract_work* alloc_extract(const g3_option*) {
    // The option is not read. The record is zeroed so that free_extract can release one that was
    // only partly filled.
    return static_cast<g3_extract_work*>(KSCAlloc(1, sizeof(g3_extract_work)));
}

void free_extract(g3_extract_work* work) {
    if (work == nullptr) {
        return;
    }
    for (g3_matrix* m : {work->intensity, work->dx, work->dy, work->dxx, work->dxy, work->dyy,
                         work->response}) {
        matrix_free(m);
    }
    G3FreeImage(work->coverage);
    G3FreeImage(work->image);
    KSFree(work->position_x);
    KSFree(work->position_y);
    KSFree(work);
}

namespace {

// With the release option the caller's image is gone after the call,
// whatever the result: released here unless the extraction already did.
struct InputRelease {
    // Bound to g3_extract's own image parameter, so the null written there after step 5 releases
    // the image also reaches this destructor.
    uint8_t**& image;
    bool owned;
    ~InputRelease() {
        if (owned) {
            G3FreeImage(image);
            image = nullptr;
        }
    }
};

}  // namespace

int g3_extract(uint8_t** image, long width, long height, g3_features** out,
               const g3_option* option) {
    // Ownership is decided before the argument checks, so with the release option even a refused
    // call releases the input.
    InputRelease release{image, option != nullptr && option->free_input_image != 0};
    if (out == nullptr || option == nullptr || image == nullptr || width < 1 || height < 1 ||
        width > kMaxSide || height > kMaxSide) {
        return G3_ERR_ARGUMENT;
    }
    const uint32_t type = option->sensor_type;
    // A negative code is treated as no border.
    const int code = option->boundary_extension > 0 ? option->boundary_extension : 0;
    if (!g3_boundary_extension_fits(code, static_cast<int>(width), static_cast<int>(height))) {
        output_log(G3_LOG_ERROR, kTag, "g3_extract.cpp", __func__, __LINE__,
                   "border extension %d cannot be served for %ldx%ld", code, width, height);
        return G3_ERR_ARGUMENT;
    }
    // The set takes the size of the frame with its learned border, resampled;
    // its feature positions travel in 12 bits, so a larger set could never be
    // stored or read back as a probe or a sub-template.
    const Extension border = split(code);
    const int64_t s = option->resample_scale;
    // Sizes round to nearest, halves up. Example: scale 1280, width 100 and 5 border columns give
    // 1280 * 110 = 140800, plus 512, shifted by 10: 138.
    const int64_t wr = (s * (width + 2 * border.columns) + 512) >> 10;
    const int64_t hr = (s * (height + 2 * border.rows) + 512) >> 10;
    if (wr > G3_MAX_FEATURE_SIDE || hr > G3_MAX_FEATURE_SIDE) {
        output_log(G3_LOG_ERROR, kTag, "g3_extract.cpp", __func__, __LINE__,
                   "a %ldx%ld frame resamples to %ldx%ld, beyond %d a side", width, height,
                   static_cast<long>(wr), static_cast<long>(hr), G3_MAX_FEATURE_SIDE);
        return G3_ERR_ARGUMENT;
    }
    int W = static_cast<int>(width);
    int H = static_cast<int>(height);
    int coverage = 128;
    int quality = 0;
    Build b;

    // Step 1: the block rating of the sensor that revokes features by block.
    block_quality_map blocks{};
    // The block rating and its map are in the caller's frame, before border and resampling.
    const int blockMapW = W;
    const int blockMapH = H;
    // Only DU616 is rated here; its block counts are one more than the full blocks in each
    // direction.
    if (option->block_quality_mode != 0 && type == kTypeDU616) {
        MLfinger_detect_three_type_616_16(image[0], W, H, W / kBlockSide + 1, H / kBlockSide + 1,
                                          VGG_WEIGHT_BLOCK_QTY_RU528_DU616, &blocks);
        // With no rated block, no bad-block data is built and step 14 is skipped.
        if (blocks.blocks > 0) {
            const int rc = count_bad_block(&blocks, W, H, &b.badMap, &b.badRects, option);
            if (rc != G3_OK) {
                return rc;
            }
        }
    }

    // Step 2: dark or wet measure.
    if (type == kTypeDU616 || type == kTypeRU528) {
        int rc = G3_OK;
        switch (option->coverage_measure) {
            case 0:
                // Quality is the complement of the measured percentage: 30 percent dark gives 70.
                // Other types keep coverage 128 and quality 0 until later steps set them.
                rc = count_dark_percentage_bias(nullptr, image, W, H, 3, 128, 10, 2, &coverage);
                quality = 100 - coverage;
                break;
            case 1:
                rc = get_wet_percentage(image, W, H, &coverage);
                quality = 100 - coverage;
                break;
            default: quality = 0; break;
        }
        if (rc != G3_OK) {
            return rc;
        }
    }

    // Step 3: preprocessing of the caller's image.
    if (option->intensity_normalization == 1 || option->intensity_normalization == 2) {
        const int rc = option->intensity_normalization == 1 ? intensity_normalize(image, W, H, 5)
                                                            : background_subtraction(image, W, H, 7);
        if (rc != G3_OK) {
            return rc;
        }
    }

    // Step 4: learned border and the block-quality score.
    const uint8_t* source = image[0];
    // W and H become the extended sizes. With a border, the rating replaces the quality for every
    // type except DU616, RU528 and VU617. Without one, VU617 is rated too, and only DU616 and
    // RU528 keep the dark or wet quality.
    if (code > 0) {
        b.extended = dl_predict_boundary_extend(image[0], &W, &H, code);
        if (b.extended == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
        source = b.extended[0];
        if (type != kTypeDU616 && type != kTypeRU528 && type != kTypeVU617) {
            quality = block_quality(source, W, H);
        }
    } else if (type != kTypeDU616 && type != kTypeRU528) {
        quality = block_quality(source, W, H);
    }

    // Step 5: resampling (to the size worked out above).
    const int Wr = static_cast<int>(wr);
    const int Hr = static_cast<int>(hr);
    // The target sizes from the earlier check already include the border, so they match the
    // extended W and H. A scale small enough to round a side to 0 leaves no image and ends with
    // the memory error.
    b.resampled = wr > 0 && hr > 0 ? resample_image(source, W, H, Wr, Hr) : nullptr;
    // Neither the extended image nor the caller's image is read after resampling, so both are
    // released now.
    G3FreeImage(b.extended);
    b.extended = nullptr;
    if (option->free_input_image != 0) {
        G3FreeImage(image);
        image = nullptr;
    }
    if (b.resampled == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // Samples every 4 pixels with an 8-pixel margin at each end: a 100-pixel side gives (100 - 16)
    // / 4 = 21 samples.
    const int mapW = std::max((Wr - 2 * kMapBorder) / kMapStep, 0);
    const int mapH = std::max((Hr - 2 * kMapBorder) / kMapStep, 0);

    // Step 6: partial-touch and coverage maps.
    if (has_partial_map(type)) {
        // A type that needs the partial map must have at least one sample each way, which takes a
        // side of at least 20 pixels.
        if (mapW < 1 || mapH < 1) {
            return G3_ERR_ARGUMENT;
        }
        b.partial = GetPartialMap(b.resampled, Wr, Hr, mapW, mapH);
        if (b.partial == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
    }
    b.coverage = G3CAllocByteImage(Wr, Hr);
    if (b.coverage == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // Methods 1 and 2 fill the zeroed coverage map and replace the coverage value. Otherwise the
    // map stays zero and coverage keeps its value from step 2, or 128.
    if (option->coverage_method == 1 || option->coverage_method == 2) {
        const int rc = option->coverage_method == 1
                           ? count_percentage(b.resampled, Wr, Hr, b.coverage, &coverage)
                           : count_percentage_bsd(b.resampled, Wr, Hr, b.coverage, &coverage);
        if (rc != G3_OK) {
            return rc;
        }
    }

    // Step 7: normalisation.
    if (option->normalize_method == 1) {
        max_min_normalize(b.resampled, Wr, Hr);
    } else if (option->normalize_method == 2) {
        const int rc = moving_normalize(b.resampled, Wr, Hr, option->normalize_mean_radius,
                                        option->normalize_var_radius, option->normalize_var_bias);
        if (rc != G3_OK) {
            return rc;
        }
    }

    // Step 8: the work record.
    b.work = alloc_extract(option);
    if (b.work == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    g3_extract_work& work = *b.work;
    work.width = Wr;
    work.height = Hr;
    // The map now belongs to the work record, and free_extract releases it with the record.
    work.coverage = b.coverage;
    b.coverage = nullptr;
    work.intensity = convert_to(b.resampled, Wr, Hr);
    if (work.intensity == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // The learned descriptor reads the resampled bytes, so they move into the work record;
    // otherwise they are released after detection.
    if (option->learned_descriptor == 1) {
        work.image = b.resampled;
        b.resampled = nullptr;
    }

    // Steps 9 and 10: blur, then keypoints, orientations and descriptors.
    const int rc = blur(work.intensity, option);
    if (rc != G3_OK) {
        return rc;
    }
    // Detection reads the work record filled above: size, intensity, coverage and, with the
    // learned descriptor, the image.
    b.set = feature_detection(&work, option);
    G3FreeImage(b.resampled);
    b.resampled = nullptr;

    // Step 11: no feature, no set.
    if (b.set == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // A set with no feature is released by the Build record and reported as invalid.
    if (b.set->count == 0) {
        return G3_ERR_INVALID;
    }

    // Step 12: header, raw image and maps.
    g3_features* set = b.set;
    set->width = static_cast<uint16_t>(Wr);
    set->height = static_cast<uint16_t>(Hr);
    set->descriptor_type = static_cast<uint8_t>(option->descriptor_type);
    set->coverage = static_cast<uint8_t>(coverage);
    // Only the low byte of the quality is kept.
    set->finger_value = static_cast<uint8_t>(quality & 0xFF);
    if (option->keep_raw_image != 0) {
        // The raw image is rebuilt from the blurred intensity matrix, not from the bytes before
        // the blur.
        set->raw_image = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(Wr) * Hr));
        if (set->raw_image == nullptr) {
            return G3_ERR_NO_MEMORY;
        }
        reverse_to(work.intensity, set->raw_image);
    }
    // Types without a partial map store a null map, yet the map sizes are still set.
    set->bit_map = b.partial;
    b.partial = nullptr;
    set->map_width = mapW;
    set->map_height = mapH;
    if (option->uniqueness_mode == 2) {
        create_uniqueness_map(set);
    }

    // Step 13: features whose patch reaches into the generated border.
    if (code > 0 && (type == kTypeDU616 || type == kTypeVU617 || type == kTypeVU617G6)) {
        trim_border(set, Wr, Hr, code, option);
    }

    // Step 14: features on rejected blocks.
    if (option->block_quality_mode != 0 && (b.badMap != nullptr || b.badRects != nullptr)) {
        revoke_bad_blocks(set, b, blocks, blockMapW, blockMapH, code, option);
    }

    *out = set;
    b.set = nullptr;
    return G3_OK;
}

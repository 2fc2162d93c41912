// Image reconstruction (an even, contrast-normalised image from a raw
// capture) and the repair of defective pixels along the ridge direction.
#include <algorithm>
#include <cstring>

#include "ImageDetectLib_images.h"
#include "idlib_work.h"
#include "idsys_badarea.h"
#include "idsys_checked.h"
#include "idsys_window.h"

// Blur weights in 1/1024 units for separableFilter with radius 3: kernel[3] is the centre tap and
// kernel[3 - d] weighs the two pixels at distance d, so the weights add up to 2 x (72 + 134 + 195)
// + 221 = 1023.
const int32_t gaussian_filter_r3[4] = {72, 134, 195, 221};

// A bimodal target: dark ridges and pale valleys in about equal shares.
const int32_t default_hist_cdf[256] = {
    5, 10, 15, 20, 25, 30, 35, 41, 47, 53, 59, 65, 71, 77, 83, 89,  // 0..15
    95, 101, 107, 113, 119, 125, 131, 137, 143, 149, 155, 162, 169, 176, 183, 190,  // 16..31
    197, 204, 210, 216, 222, 228, 234, 240, 246, 252, 258, 264, 270, 276, 282, 288,  // 32..47
    294, 300, 306, 312, 318, 324, 329, 334, 339, 344, 349, 354, 359, 364, 369, 374,  // 48..63
    379, 383, 387, 391, 395, 399, 403, 407, 411, 415, 419, 422, 425, 428, 431, 434,  // 64..79
    437, 440, 443, 446, 449, 452, 454, 456, 458, 460, 462, 464, 466, 468, 470, 472,  // 80..95
    474, 476, 478, 479, 480, 481, 482, 483, 484, 485, 486, 487, 488, 489, 490, 491,  // 96..111
    492, 493, 494, 495, 496, 497, 498, 499, 500, 500, 500, 500, 500, 500, 500, 500,  // 112..127
    500, 500, 501, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511, 512, 513, 514,  // 128..143
    515, 516, 517, 518, 519, 520, 521, 522, 524, 526, 528, 530, 532, 534, 536, 538,  // 144..159
    540, 542, 544, 546, 548, 551, 554, 557, 560, 563, 566, 569, 572, 575, 578, 581,  // 160..175
    585, 589, 593, 597, 601, 605, 609, 613, 617, 621, 626, 631, 636, 641, 646, 651,  // 176..191
    656, 661, 666, 671, 676, 682, 688, 694, 700, 706, 712, 718, 724, 730, 736, 742,  // 192..207
    748, 754, 760, 766, 772, 778, 784, 790, 796, 803, 810, 817, 824, 831, 838, 845,  // 208..223
    851, 857, 863, 869, 875, 881, 887, 893, 899, 905, 911, 917, 923, 929, 935, 941,  // 224..239
    947, 953, 959, 965, 970, 975, 980, 985, 990, 995, 1000, 1005, 1010, 1015, 1020, 1024,  // 240..255
};

namespace {

// Full scale of the normalised int32 values: IPnormalize_to maps into 0..65535 and IPreverse_to
// maps that range back onto 0..255.
constexpr int kFull = 65535;

// One blur pass over `lines` lines of `length` bytes (line l at src + l *
// length), written transposed: value i of line l goes to dst[i * lines + l].
void blurLinesTransposed(const uint8_t* src, uint8_t* dst, int lines, int length, const int32_t* kernel,
                         int radius) {
    for (int l = 0; l < lines; ++l) {
        const uint8_t* line = src + static_cast<size_t>(l) * length;
        for (int i = 0; i < length; ++i) {
            int32_t acc = 0;
            for (int d = radius; d >= 1; --d) {
                // Pixels beyond either end are taken from idsys::reflect, so every line keeps its
                // full length. Each term is divided by 1024 on its own, so truncation happens once
                // per tap.
                acc += (line[idsys::reflect(i - d, length)] + line[idsys::reflect(i + d, length)]) * kernel[radius - d] / 1024;
            }
            acc += line[i] * kernel[radius] / 1024;
            // With gaussian_filter_r3 the weights add up to 1023, so acc stays below 255 and the
            // cast cannot wrap.
            dst[static_cast<size_t>(i) * lines + l] = static_cast<uint8_t>(acc);
        }
    }
}

// The steps of the reconstruction, each false (image unchanged) when its
// work memory cannot be had.
bool maxMinNormalize8(uint8_t* destination, const uint8_t* source, int w, int h, int percent) {
    // Null or empty input counts as nothing to do and returns true, so false means only that the
    // work buffer could not be allocated.
    if (destination == nullptr || source == nullptr || w < 1 || h < 1) {
        return true;
    }
    const int n = w * h;
    uint8_t high = 255;
    uint8_t low = 0;
    // With percent 0 the robust levels are just the darkest and brightest levels present, so the
    // whole range is stretched to 0..255.
    IPcount_max_min8(source, n, &high, &low, percent);
    // The caller owns the returned buffer, which is released below with KSFree once it has been
    // written back as bytes.
    int32_t* values = IPconvert_to(source, n, high, low);
    if (values == nullptr) {
        return false;
    }
    IPreverse_to(destination, values, n);
    KSFree(values);
    return true;
}

// Takes h before w. It stretches the image to its full range, subtracts a background smoothed by
// `passes` passes of radius 2, and writes the residual back in place as 0..255.
bool phase1(uint8_t* image, int h, int w, int passes) {
    if (image == nullptr || w < 1 || h < 1) {
        return true;
    }
    const int n = w * h;
    idlib::Block<uint8_t> stretched(static_cast<size_t>(n));
    if (!stretched || !maxMinNormalize8(stretched.get(), image, w, h, 0)) {
        return false;
    }
    // Takes h before w, like phase1.
    int32_t* rest = IPbackground_subtract(stretched.get(), h, w, 2, passes);
    if (rest == nullptr) {
        return false;
    }
    IPreverse_to(image, rest, n);
    KSFree(rest);
    return true;
}

// Takes h before w. It blurs rows and then columns in place; transposing twice puts the pixels
// back in row-major order.
bool separableFilter(uint8_t* image, int h, int w, const int32_t* kernel, int radius) {
    if (image == nullptr || kernel == nullptr || w < 1 || h < 1 || radius < 0) {
        return true;
    }
    idlib::Block<uint8_t> transposed(static_cast<size_t>(w) * h);
    if (!transposed) {
        return false;
    }
    // Rows into the transposed buffer, whose rows are the image's columns;
    // then those back, transposed again, into the image.
    blurLinesTransposed(image, transposed.get(), h, w, kernel, radius);
    // Here lines = w and length = h, so value i of column l lands at i * w + l, which is row i,
    // column l of the image.
    blurLinesTransposed(transposed.get(), image, w, h, kernel, radius);
    return true;
}

}  // namespace

// Finds the levels that clip `percent` % of the pixels from each tail. The outputs default to 255
// (high) and 0 (low) when there is no data.
void IPcount_max_min8(const uint8_t* data, int count, uint8_t* high_out, uint8_t* low_out, int percent) {
    if (high_out != nullptr) {
        *high_out = 255;
    }
    if (low_out != nullptr) {
        *low_out = 0;
    }
    if (data == nullptr || count < 1) {
        return;
    }
    // 32-bit counters: a level may hold more than 65535 pixels.
    int64_t histogram[256] = {};
    for (int k = 0; k < count; ++k) {
        ++histogram[data[k]];
    }
    // Example: with count 1000 and percent 1, t = 10, and low is the first level with more than 10
    // pixels at or below it. If percent is 100 or more, no level passes, so low stays 255 and high
    // stays 0.
    const int64_t t = static_cast<int64_t>(percent) * count / 100;
    int low = 255;
    int64_t running = 0;
    for (int i = 0; i < 256; ++i) {
        running += histogram[i];
        if (running > t) {
            low = i;
            break;
        }
    }
    int high = 0;
    running = 0;
    // The same search from the bright end: high is the first level, counting down, with more than
    // t pixels at or above it.
    for (int i = 255; i >= 0; --i) {
        running += histogram[i];
        if (running > t) {
            high = i;
            break;
        }
    }
    if (high_out != nullptr) {
        *high_out = static_cast<uint8_t>(high);
    }
    if (low_out != nullptr) {
        *low_out = static_cast<uint8_t>(low);
    }
}

void IPcast_to(int32_t* destination, const uint8_t* bytes, int count) {
    for (int k = 0; k < count; ++k) {
        destination[k] = bytes[k];
    }
}

// The integer step loses a little at the top. Example: high 200 and low 50 give k = 65535 / 150 =
// 436, so v = 200 becomes 65400, while anything above 200 becomes 65535. The values are left
// unchanged when high is not above low.
void IPnormalize_to(int32_t* values, int count, int high, int low) {
    if (values == nullptr || high - low < 1 || count < 1) {
        return;
    }
    const int32_t k = kFull / (high - low);
    for (int i = 0; i < count; ++i) {
        const int32_t v = values[i];
        values[i] = v < low ? 0 : (v > high ? kFull : (v - low) * k);
    }
}

// Returns a new buffer owned by the caller, with the bytes scaled between low and high to
// 0..65535, or null on empty input or allocation failure.
int32_t* IPconvert_to(const uint8_t* bytes, int count, int high, int low) {
    if (bytes == nullptr || count < 1) {
        return nullptr;
    }
    idlib::Block<int32_t> values(static_cast<size_t>(count));
    if (!values) {
        return nullptr;
    }
    IPcast_to(values.get(), bytes, count);
    IPnormalize_to(values.get(), count, high, low);
    return values.release();
}

// Scales 0..65535 to 0..255 with rounding, for example 65535 becomes 255 and 32768 becomes 128.
// The uint32 product cannot overflow for values in that range.
void IPreverse_to(uint8_t* destination, const int32_t* values, int count) {
    for (int k = 0; k < count; ++k) {
        destination[k] = static_cast<uint8_t>((static_cast<uint32_t>(values[k]) * 255u + 32768u) >> 16);
    }
}

void IPmax_min_normalize8(uint8_t* destination, const uint8_t* source, int w, int h, int percent) {
    maxMinNormalize8(destination, source, w, h, percent);
}

// Takes h before w. The returned residual (image minus its smoothed copy) is stretched so that its
// smallest value becomes 0 and its largest becomes about 65535. With passes 0 the residual is all
// zero and is returned as zeros.
int32_t* IPbackground_subtract(const uint8_t* image, int h, int w, int radius, int passes) {
    if (image == nullptr || w < 1 || h < 1) {
        return nullptr;
    }
    const int n = w * h;
    const idlib::RowImage smooth(w, h);
    idlib::Block<int32_t> rest(static_cast<size_t>(n));
    if (!smooth || !rest) {
        return nullptr;
    }
    std::memcpy(smooth.flat(), image, static_cast<size_t>(n));
    for (int p = 0; p < passes; ++p) {
        // A failed smoothing pass abandons the whole result with null.
        if (!idsys::smoothImage(w, h, smooth.rows(), radius)) {
            return nullptr;
        }
    }
    // Residuals lie in -255..255. Starting high at 0 means an all-negative residual is still
    // stretched up to 0.
    int low = 255;
    int high = 0;
    for (int k = 0; k < n; ++k) {
        const int32_t r = image[k] - smooth.flat()[k];
        rest[k] = r;
        low = std::min(low, r);
        high = std::max(high, r);
    }
    IPnormalize_to(rest.get(), n, high, low);
    return rest.release();
}

void phase_1_process_c(uint8_t* image, int h, int w, int passes) { phase1(image, h, w, passes); }

// Looks at no more than the first 8 bytes. It returns 2 when their spread is above 10 and 0
// otherwise.
int is_avail_block_byte(const uint8_t* bytes, int count) {
    const int n = std::min(count, 8);
    if (bytes == nullptr || n < 1) {
        return 0;
    }
    const auto span = std::minmax_element(bytes, bytes + n);
    // Example: bytes 100, 105, 112 spread by 12, so the result is 2.
    return *span.second - *span.first > 10 ? 2 : 0;
}

// Adds to the histogram without clearing it, so the caller must zero it first. The counts are
// added even when the check fails and -1 is returned. Otherwise it returns the mean level, capped
// at 255.
int fill_hist_table_byte(const uint8_t* bytes, int count, int32_t* histogram) {
    if (bytes == nullptr || histogram == nullptr || count < 1) {
        return -1;
    }
    int64_t sum = 0;
    for (int k = 0; k < count; ++k) {
        ++histogram[bytes[k]];
        sum += bytes[k];
    }
    if (is_avail_block_byte(bytes, count) == 0) {
        return -1;
    }
    return static_cast<int>(std::min<int64_t>(sum / count, 255));
}

// Returns the max - min spread of the bytes, or -255 for null or empty input.
int check_line_byte(const uint8_t* bytes, int count) {
    if (bytes == nullptr || count < 1) {
        return -255;
    }
    const auto span = std::minmax_element(bytes, bytes + count);
    return *span.second - *span.first;
}

// For each source level, finds the smallest target level, not below the previous match, whose
// target CDF reaches the source CDF scaled to `scale`. The map therefore never decreases, and
// levels with no match keep their old entry.
void hist_match_int(const int32_t* histogram, int scale, int total, const int32_t* target,
                    int32_t map_out[256]) {
    if (histogram == nullptr || target == nullptr || map_out == nullptr || total < 1) {
        return;
    }
    int64_t running = 0;
    int k = 0;
    for (int i = 0; i < 256; ++i) {
        running += histogram[i];
        // Example with scale 1024: a level where half the pixels have been counted gives cdf 512,
        // and the first entry of default_hist_cdf that is at least 512 is index 141.
        const int64_t cdf = static_cast<int64_t>(scale) * running / total;
        for (int j = k; j < 256; ++j) {
            if (target[j] >= cdf) {
                map_out[i] = j;
                k = j;
                break;
            }
        }
    }
}

void separable_filter_int(uint8_t* image, int h, int w, const int32_t* kernel, int radius) {
    separableFilter(image, h, w, kernel, radius);
}

// Takes w before h, unlike phase1. The pipeline is: a copy, background flattening, matching the
// histogram to default_hist_cdf, then a radius-3 blur. The caller owns the result, and null means
// bad input or a failed allocation.
uint8_t* IPreconstruct_image_int(const uint8_t* image, int w, int h, int passes) {
    if (image == nullptr || w < 1 || h < 1) {
        return nullptr;
    }
    const int n = w * h;
    idlib::Block<uint8_t> out(static_cast<size_t>(n));
    if (!out) {
        return nullptr;
    }
    std::memcpy(out.get(), image, static_cast<size_t>(n));
    if (!phase1(out.get(), h, w, passes)) {
        return nullptr;
    }
    int32_t histogram[256] = {};
    // The return value is ignored, because the histogram is filled whether or not the block check
    // passes.
    fill_hist_table_byte(out.get(), n, histogram);
    int32_t map[256];
    // Starts from the identity, so a level that hist_match_int leaves unmapped keeps its own
    // value.
    for (int i = 0; i < 256; ++i) {
        map[i] = i;
    }
    hist_match_int(histogram, 1024, n, default_hist_cdf, map);
    for (int k = 0; k < n; ++k) {
        out[k] = static_cast<uint8_t>(map[out[k]]);
    }
    if (!separableFilter(out.get(), h, w, gaussian_filter_r3, 3)) {
        return nullptr;
    }
    return out.release();
}

// Pixels with bit 0 set in bad_map are repaired along the local ridge direction. Returns 0 when
// none remain, -1 for bad input or allocation failure, or the number still unrepaired after the
// last pass.
int IPbadpointfix(uint8_t* image, int w, int h, uint8_t* bad_map, int passes) {
    if (image == nullptr || bad_map == nullptr || passes < 0 || w < 1 || h < 1) {
        return -1;
    }
    if (passes == 0) {
        return 0;
    }
    // A single allocation holds both row tables: the first h entries point at image rows, the next
    // h at bad_map rows.
    idlib::Block<uint8_t*> rows(2 * static_cast<size_t>(h));
    if (!rows) {
        return -1;
    }
    uint8_t** pixels = rows.get();
    uint8_t** map = pixels + h;
    for (int y = 0; y < h; ++y) {
        pixels[y] = image + static_cast<size_t>(y) * w;
        map[y] = bad_map + static_cast<size_t>(y) * w;
    }
    int unrepaired = 0;
    for (int pass = 0; pass < passes; ++pass) {
        unrepaired = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if ((map[y][x] & 1) == 0) {
                    continue;
                }
                // A result of 255 is treated as no usable direction, and the pixel counts as
                // unrepaired.
                const int o = IDComputeBadPointOrientImage(pixels, map, x, y, w, h, 16);
                int v = -1;
                // Example of the bucket formula: o = 0 gives 1918 / 4096 = 0, o = 60 gives 18358 /
                // 4096 = 4, and o = 119 gives 8, which wraps to 0.
                if (o != 255) {
                    // Ridge direction 0..119 to one of the eight weight rows.
                    v = IDFixByDir(pixels, map, w, h, x, y, ((o * 274 + 1918) / 4096) % 8);
                }
                if (v >= 0) {
                    pixels[y][x] = static_cast<uint8_t>(v);
                    // The value 2 clears bit 0, so later passes skip this pixel.
                    map[y][x] = 2;
                } else {
                    ++unrepaired;
                }
            }
        }
        // Stops early once a pass leaves no pixel unrepaired; otherwise the last pass's count is
        // returned.
        if (unrepaired == 0) {
            return 0;
        }
    }
    return unrepaired;
}

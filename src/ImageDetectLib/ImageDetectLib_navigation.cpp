// Quick finger measures for navigation-style use, where no enrolment or
// matching follows: dark-area share, ridge crossings along fixed lines, and
// the ragged edge of the texture coverage.
#include <algorithm>
#include <cstring>

#include "ImageDetectLib_measures.h"
#include "idlib_work.h"
#include "idsys_check.h"
#include "idsys_coverage.h"

namespace {

// Class means closer than this say the capture has no contrast worth a
// percentage.
constexpr int kMinGap = 9;

// 3 x 3 median of the interior in place. Filtered rows wait in a ring of
// three and go back once no later median reads the row they replace, so
// every median sees unfiltered values. False (image unchanged) when the
// ring cannot be had.
bool median3x3(uint8_t* image, int w, int h) {
    if (image == nullptr || w < 3 || h < 3) {
        return true;
    }
    // The ring holds three filtered rows. Row y's result lives in slot y % 3.
    idlib::Block<uint8_t> ring(3 * static_cast<size_t>(w));
    if (!ring) {
        return false;
    }
    auto row = [image, w](int y) { return image + static_cast<size_t>(y) * w; };
    auto slot = [&ring, w](int y) { return ring.get() + static_cast<size_t>(y % 3) * w; };
    for (int y = 1; y < h - 1; ++y) {
        // Before row y is filtered, row y - 2 is written back. Row y's medians read only rows y -
        // 1..y + 1, so row y - 2 is no longer needed. Example: at y = 3, row 1 goes back while
        // rows 2..4 are read. Slot y % 3 was emptied one step earlier.
        if (y >= 3) {
            std::memcpy(row(y - 2) + 1, slot(y - 2) + 1, static_cast<size_t>(w) - 2);
        }
        uint8_t* out = slot(y);
        // Only interior columns are filtered, so the first and last column, like the first and
        // last row, keep their pixels.
        for (int x = 1; x < w - 1; ++x) {
            uint8_t nine[9];
            for (int k = 0; k < 9; ++k) {
                nine[k] = row(y - 1 + k / 3)[x - 1 + k % 3];
            }
            // nth_element places the 5th smallest of the nine at index 4: the median, without a
            // full sort.
            std::nth_element(nine, nine + 4, nine + 9);
            out[x] = nine[4];
        }
    }
    // The loop has written back rows up to h - 4; the last one or two filtered rows are flushed
    // here. Example: h = 5 flushes rows 2 and 3; h = 3 flushes row 1 only, thanks to max(1, ...).
    for (int y = std::max(1, h - 3); y < h - 1; ++y) {
        std::memcpy(row(y) + 1, slot(y) + 1, static_cast<size_t>(w) - 2);
    }
    return true;
}

}  // namespace

int IPimage_medium_filter(uint8_t* image, int w, int h) {
    // A failed ring allocation leaves the image unfiltered and is not reported: the result is 0
    // either way.
    median3x3(image, w, h);
    return 0;
}

void fill_gray_part(uint8_t* image, int w, int h, int limit, int step) {
    const int64_t n = static_cast<int64_t>(w) * h;
    for (int64_t k = 0; k < n; ++k) {
        // The pixel drops by step, floored at 0. Pixels at or above limit are left alone.
        if (image[k] < limit) {
            image[k] = static_cast<uint8_t>(std::max(0, image[k] - step));
        }
    }
}

int dilate_image(uint8_t* image, int w, int h, int limit, int step) {
    if (image == nullptr || w < 1 || h < 1) {
        return 0;
    }
    idlib::Block<uint8_t> counters(static_cast<size_t>(w) * h);
    if (!counters) {
        return -1;
    }
    auto grow = [&](size_t from, size_t to) {
        // Only pixels strictly above limit are lowered. A pixel equal to limit is neither a source
        // nor a target.
        if (image[to] > limit) {
            image[to] = static_cast<uint8_t>(std::max(0, image[to] - step));
            // A target of an untouched source gets counter 1 and can still spread later in the
            // pass. Its own targets get counter 2 and cannot. Growth in one pass therefore reaches
            // at most two steps from a pixel that was dark before the pass.
            counters[to] = static_cast<uint8_t>(counters[to] + (counters[from] != 0 ? 2 : 1));
        }
    };
    // The last row and column are never sources, so k + w and k + 1 stay inside the image.
    for (int y = 0; y < h - 1; ++y) {
        for (int x = 0; x < w - 1; ++x) {
            const size_t k = static_cast<size_t>(y) * w + x;
            if (image[k] < limit && counters[k] <= 1) {
                grow(k, k + w);
                grow(k, k + 1);
            }
        }
    }
    return 0;
}

int navi_count_percentage(const uint8_t* image, int w, int h, int* gap_out) {
    if (image == nullptr || w < 1 || h < 1) {
        return -1;
    }
    const size_t n = static_cast<size_t>(w) * h;
    // The median, fill and growth all work on this copy, so the caller's capture is not changed.
    idlib::Block<uint8_t> copy(n);
    if (!copy) {
        return -3;
    }
    std::memcpy(copy.get(), image, n);
    if (!median3x3(copy.get(), w, h)) {
        return -3;
    }
    if (gap_out != nullptr) {
        uint8_t high = 0;
        uint8_t low = 0;
        IPotsu_info(copy.get(), w, h, &high, &low);
        *gap_out = high - low;
    }
    uint8_t bright = 0;
    const int thr = IPotsu_info_w(copy.get(), w, h, &bright, nullptr);
    // A zero threshold means no split was found. The dark count below would be meaningless, so -2
    // is returned.
    if (thr == 0) {
        return -2;
    }
    // Everything darker than the bright class becomes black, and the black
    // regions grow into their neighbours twice.
    fill_gray_part(copy.get(), w, h, bright, bright);
    // Each pass lowers pixels above bright that neighbour black ones by bright, e.g. 200 becomes
    // 110 with bright 90. The second pass runs only when the first succeeded.
    if (dilate_image(copy.get(), w, h, bright, bright) != 0 || dilate_image(copy.get(), w, h, bright, bright) != 0) {
        return -3;
    }
    const auto dark = std::count_if(copy.get(), copy.get() + n, [thr](uint8_t v) { return v < thr; });
    // The product is formed in 64 bits and truncated. Example: 1234 dark pixels of 2520 give 48.
    return static_cast<int>(static_cast<int64_t>(dark) * 100 / static_cast<int64_t>(n));
}

void IPnavi_is_fp_image_percentage(const uint8_t* image, int w, int h, int* percent_out) {
    if (percent_out == nullptr) {
        return;
    }
    int gap = 0;
    // gap starts at 0. When navi_count_percentage returns before it writes the gap, the result is
    // 0 twice over.
    const int percent = navi_count_percentage(image, w, h, &gap);
    *percent_out = percent < 0 || gap < kMinGap ? 0 : percent;
}

int IPis_fp_image_raw(const uint8_t* image, int w, int h, int c) {
    if (image == nullptr || w < 1 || h < 1) {
        return 0;
    }
    const int g = IPotsu_gap_w(image, w, h);
    int e = 18;
    int f = 27;
    // g / 2 > 17 means a gap of at least 36. Example: g = 50 gives levels 25 and 37; smaller gaps
    // keep 18 and 27.
    if (g != 0 && g / 2 > 17) {
        e = g / 2;
        f = e * 3 / 2;
    }
    const int rows[3] = {5, h / 2, h - 5};
    const int columns[3] = {w / 4, w / 2, 3 * w / 4};
    int found = 0;
    // Two levels times three rows and three columns give at most 12 hits.
    for (int level : {e, f}) {
        for (int k = 0; k < 3; ++k) {
            found += IDCheckRowRidge(image, w, h, rows[k], c, level) != 0 ? 1 : 0;
            found += IDCheckColumnRidge(image, w, h, columns[k], c, level) != 0 ? 1 : 0;
        }
    }
    return found;
}

int IPis_fp_image_raw_info(const uint8_t* image, int w, int h, int* percent_out) {
    const int found = IPis_fp_image_raw(image, w, h, 5);
    if (percent_out != nullptr) {
        *percent_out = navi_count_percentage(image, w, h, nullptr);
    }
    return found;
}

int _IPcount_percentage_bsd2(const uint8_t* image, int w, int h, uint8_t* map_out) {
    if (image == nullptr || w < 1 || h < 1) {
        return ID_ERR_NULL;
    }
    const size_t n = static_cast<size_t>(w) * h;
    const idlib::RowImage copy(w, h);
    const idlib::RowImage map(w, h);
    if (!copy || !map) {
        return ID_ERR_NO_MEMORY;
    }
    // The measure reads row pointers, so the flat capture is first copied into a row image.
    std::memcpy(copy.flat(), image, n);
    const int coverage = IDcount_percentage_bsd_opt(copy.rows(), w, h, map.flat(), 2, 128);
    if (map_out != nullptr) {
        std::memcpy(map_out, map.flat(), n);
    }
    const int edge = IDcheck_edge_length(map.flat(), w, h) * 100;
    // With no positive coverage the edge length x 100 is returned undivided. Example: edge 30 and
    // coverage 60 give 3000 / 60 = 50.
    return coverage > 0 ? edge / coverage : edge;
}

int IPcount_percentageBSD2(const uint8_t* image, int w, int h) {
    return _IPcount_percentage_bsd2(image, w, h, nullptr);
}

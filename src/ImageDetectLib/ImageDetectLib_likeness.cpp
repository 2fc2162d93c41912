// Fingerprint-likeness score: the share of 16 x 16 blocks with a clear ridge
// direction, and dark probe blocks at the corners and edges that tell a
// finger overhanging the sensor from one that sits inside it.
#include <algorithm>
#include <cstring>

#include "ImageDetectLib_measures.h"
#include "idlib_work.h"
#include "idsys_badarea.h"
#include "idsys_check.h"
#include "idsys_checked.h"
#include "idsys_image.h"
#include "idsys_orient.h"

namespace {

// Side of each probe square, and the smallest capture side accepted.
constexpr int kProbe = 16;
// An average grey level at or above this ends the score early with 0; it is also the lowest limit
// a probe must fall below to count as dark.
constexpr uint32_t kBlank = 245;
constexpr uint8_t kOrientThreshold = 50;
constexpr uint8_t kBadThreshold = 80;
// A probe block whose quality is at most this shows ridges.
constexpr uint8_t kRidgeQuality = 79;

// A probe square's top-left pixel and the block whose quality later decides whether its darkness
// counts.
struct Probe {
    int x;  // top-left pixel
    int y;
    int bx;  // its block
    int by;
    int mean = 0;
    bool dark = false;
};

}  // namespace

// With a nonzero floor, one byte below it makes the whole sum 0, so 0 also means rejected.
uint32_t IPcount_intensity(const uint8_t* data, int stride, int rows, int columns, int floor) {
    uint32_t sum = 0;
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = data + static_cast<int64_t>(y) * stride;
        for (int x = 0; x < columns; ++x) {
            if (floor != 0 && row[x] < floor) {
                return 0;
            }
            sum += row[x];
        }
    }
    return sum;
}

// Truncating mean; 0 for an empty region.
uint32_t IPcount_average_intensity(const uint8_t* data, int stride, int rows, int columns, int floor) {
    if (rows < 1 || columns < 1) {
        return 0;
    }
    return IPcount_intensity(data, stride, rows, columns, floor) /
           (static_cast<uint32_t>(rows) * static_cast<uint32_t>(columns));
}

// Every byte at or above 255 - c ends at 255, since adding c already reaches at least 255 before
// the clip.
void IPvrb2(uint8_t* image, int w, int h, int c) {
    const int64_t n = static_cast<int64_t>(w) * h;
    for (int64_t k = 0; k < n; ++k) {
        if (image[k] >= 255 - c) {
            image[k] = static_cast<uint8_t>(std::min(255, image[k] + c));
        }
    }
}

void IPvrb_foot3(uint8_t* image, int w, int h, int c) {
    if (image == nullptr || w < 1 || h < 1 || c < 1) {
        return;
    }
    const int64_t n = static_cast<int64_t>(w) * h;
    int64_t histogram[256] = {};
    for (int64_t k = 0; k < n; ++k) {
        ++histogram[image[k]];
    }
    // Walks down from 255 to the brightest level at which the bytes at or above it reach n / c,
    // then saturates all of them. With n 2000 and c 8 the budget is 250: if levels 255 down to 240
    // first hold 250 bytes, c is 15 and every byte >= 240 becomes 255.
    int64_t budget = n / c;
    for (int level = 255; level >= 0; --level) {
        budget -= histogram[level];
        if (budget < 1) {
            IPvrb2(image, w, h, 255 - level);
            return;
        }
    }
    IPvrb2(image, w, h, 256);
}

// Returns the share of blocks not counted bad, in 1/256 units: 40 blocks with 10 bad give 256 - 64
// = 192. A blank capture returns 0 early. Mode 1 writes the normalised capture back into image,
// and modes 2 and 3 write the block orientation or quality map into its first bw x bh bytes. On
// any error, image is left as it was.
int IPis_fp_image_lite_core(uint8_t* image, int w, int h, int* corner_count, int* edge_count, int mode) {
    if (image == nullptr || w < kProbe || h < kProbe) {
        return ID_ERR_NULL;
    }
    const idlib::RowImage a(w, h);
    const idlib::RowImage b(w, h);
    if (!a || !b) {
        return ID_ERR_NO_MEMORY;
    }
    // Counts are cleared only once the working images exist, so the earlier errors leave them
    // untouched.
    if (corner_count != nullptr) {
        *corner_count = 0;
    }
    if (edge_count != nullptr) {
        *edge_count = 0;
    }
    int bw = 0;
    int bh = 0;
    IDComputeBlockedImageSize(w, h, &bw, &bh);
    const uint32_t avg = IPcount_average_intensity(image, w, h, w, 0);
    if (avg >= kBlank) {
        return 0;
    }
    const size_t n = static_cast<size_t>(w) * h;

    // Probes: the four corners, then the four along the top and bottom edges.
    Probe probes[8];
    int probeCount = 0;
    const bool wantEdges = edge_count != nullptr && bw > 3;
    if ((corner_count != nullptr || edge_count != nullptr) && w > kProbe && h > kProbe) {
        std::memcpy(a.flat(), image, n);
        IPvrb_foot3(a.flat(), w, h, 8);
        uint8_t high = 0;
        const int t = IPotsu_info(a.flat(), w, h, &high, nullptr);
        // The limit never drops below 245: with an Otsu split of 120 and high 250 it is 250 - 16 =
        // 234, which is raised to 245.
        const int limit = std::max(static_cast<int>(kBlank), high - (high - t) / 8);
        const int right = w - kProbe - 1;
        const int bottom = h - kProbe - 1;
        probes[0] = {0, 0, 0, 0};
        probes[1] = {right, 0, bw - 1, 0};
        probes[2] = {right, bottom, bw - 1, bh - 1};
        probes[3] = {0, bottom, 0, bh - 1};
        probeCount = 4;
        if (wantEdges) {
            // Edge probes sit about a third of the way in from each side. For bw 10, u is 2, the
            // near probe starts at x 47 (block 3) and the far one at x w - 65 (block 6).
            const int u = (bw - 4) / 3;
            const int nearX = 16 * u + 15;
            const int farX = w - 16 * u - 33;
            probes[4] = {nearX, 0, u + 1, 0};
            probes[5] = {farX, 0, bw - u - 2, 0};
            probes[6] = {farX, bottom, bw - u - 2, bh - 1};
            probes[7] = {nearX, bottom, u + 1, bh - 1};
            probeCount = 8;
        }
        for (int k = 0; k < probeCount; ++k) {
            Probe& p = probes[k];
            p.mean = IDCountCornerIntensity(image + static_cast<size_t>(p.y) * w + p.x, w, kProbe);
            p.dark = p.mean < limit;
            // When edges are wanted, edge_count counts every dark probe, corners included;
            // corner_count counts only the first four.
            if (p.dark && k < 4 && corner_count != nullptr) {
                ++*corner_count;
            }
            if (p.dark && wantEdges) {
                ++*edge_count;
            }
        }
    }

    // The capture normalised by its local mean and deviation.
    std::memcpy(a.flat(), image, n);
    if (!idsys::puttyImage(w, h, a.rows())) {
        return ID_ERR_NO_MEMORY;
    }
    IDCopyByteImage(b.rows(), a.rows(), w, h);
    if (!idsys::smoothImage(w, h, b.rows(), 4) || !idsys::normalizeImage(w, h, a.rows(), b.rows(), 64)) {
        return ID_ERR_NO_MEMORY;
    }
    const idlib::RowImage orientation(bw, bh);
    const idlib::RowImage quality(bw, bh);
    if (!orientation || !quality) {
        return ID_ERR_NO_MEMORY;
    }
    // A keeps the normalised capture for mode 1, written only once nothing
    // can fail any more.
    std::memcpy(a.flat(), b.flat(), n);
    if (!idsys::puttyImage(w, h, b.rows()) ||
        !idsys::blockedOrientImage(w, h, b.rows(), bw, bh, orientation.rows(), quality.rows(), kOrientThreshold)) {
        return ID_ERR_NO_MEMORY;
    }
    if (mode == 1) {
        std::memcpy(image, a.flat(), n);
    }
    const int bad = IDComputeBlockedBadArea(bw, bh, orientation.rows(), quality.rows(), kBadThreshold);
    if (mode == 2 || mode == 3) {
        std::memcpy(image, (mode == 2 ? orientation : quality).flat(), static_cast<size_t>(bw) * bh);
    }

    // A probe no darker than the capture's mean that lies in a ridge block
    // is dark from its ridges, not from an overhanging finger.
    for (int k = 0; k < probeCount; ++k) {
        const Probe& p = probes[k];
        // A dark probe is taken back when its mean is not below the capture average and its block
        // quality is at most kRidgeQuality. Corners leave both counts, edge probes only
        // edge_count.
        if (!p.dark || p.mean < static_cast<int>(avg) || quality.rows()[p.by][p.bx] > kRidgeQuality) {
            continue;
        }
        if (k < 4 && corner_count != nullptr) {
            --*corner_count;
        }
        if (wantEdges) {
            --*edge_count;
        }
    }
    return 256 - bad * 256 / (bw * bh);
}

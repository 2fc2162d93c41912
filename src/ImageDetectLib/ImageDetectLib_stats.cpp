// Statistics, thresholds and grey-level filters of the image-detection library.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ImageDetectLib.h"
#include "KernelSysLib.h"
#include "idsys_checked.h"
#include "idsys_window.h"
#include "plat_log_linux.h"

namespace {

constexpr const char* kTag = "RIR-ALGOAPI";
constexpr const char* kFile = "ImageDetectLib_stats.cpp";

// The inner part of an image (a border of `border` pixels dropped) and its
// robust levels: lo is the first level relative to the minimum at which more
// than 1 % of the pixels lie at or below it, hi the last level above which
// more than 1 % lie.
struct RobustRange {
    uint8_t* inner = nullptr;  // KSAlloc'd copy, null on allocation failure
    int64_t count = 0;
    // The smallest inner level. lo and hi are offsets from it, and the histogram is indexed by
    // level - minimum.
    int minimum = 0;
    // These defaults (255 and 0) stay when no level passes the threshold.
    int lo = 255;
    int hi = 0;
};

// Needs w and h greater than 2 * border, which the callers check. The caller frees r.inner with
// KSFree.
RobustRange robustRange(const uint8_t* image, int w, int h, int border) {
    RobustRange r;
    const int iw = w - 2 * border;
    const int ih = h - 2 * border;
    r.count = static_cast<int64_t>(iw) * ih;
    r.inner = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(r.count)));
    if (r.inner == nullptr) {
        return r;
    }
    for (int y = 0; y < ih; ++y) {
        std::memcpy(r.inner + static_cast<int64_t>(y) * iw,
                    image + static_cast<int64_t>(y + border) * w + border, static_cast<size_t>(iw));
    }
    r.minimum = *std::min_element(r.inner, r.inner + r.count);
    int64_t histogram[256] = {};
    for (int64_t i = 0; i < r.count; ++i) {
        ++histogram[r.inner[i] - r.minimum];
    }
    // 1 % of the pixels, for example t = 100 for 10000 inner pixels.
    const int64_t t = r.count * 10 / 1000;
    int64_t running = 0;
    for (int i = 0; i < 256; ++i) {
        running += histogram[i];
        if (running > t) {
            r.lo = i;
            break;
        }
    }
    running = r.count;
    for (int g = 255; g >= 0; --g) {
        // running = pixels at or below level g
        if (g < 255) {
            running -= histogram[g + 1];
        }
        // count - running is the number of pixels above g. Example: with t = 100, hi is the
        // highest level that still has more than 100 pixels above it.
        if (r.count - running > t) {
            r.hi = g;
            break;
        }
    }
    return r;
}

// One pass of grey-level erosion (takeMin) or dilation along columns
// (vertical) or rows, over the window of k/2 pixels each side clipped to the
// image.
void rankPass(uint8_t** destination, uint8_t** source, int w, int h, int k, bool vertical,
              bool takeMin) {
    // Negative or zero k gives reach 0, which copies the source unchanged.
    const int reach = std::max(k, 0) / 2;
    const int lines = vertical ? w : h;
    const int length = vertical ? h : w;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> uint8_t { return vertical ? source[i][l] : source[l][i]; };
        for (int i = 0; i < length; ++i) {
            uint8_t best = at(i);
            // The window is clipped at the ends instead of padded, so edge pixels look at fewer
            // neighbours.
            for (int j = std::max(0, i - reach); j <= std::min(length - 1, i + reach); ++j) {
                best = takeMin ? std::min(best, at(j)) : std::max(best, at(j));
            }
            (vertical ? destination[i][l] : destination[l][i]) = best;
        }
    }
}

int rankFilter(uint8_t** destination, uint8_t** source, int w, int h, int k, bool takeMin) {
    uint8_t** work = IDAllocByteImage(w, h);
    if (work == nullptr) {
        return ID_ERR_NULL;
    }
    // The Row helpers scan along columns and the Col helpers along rows, so the two passes
    // together give the min or max over a k x k square.
    int rc = takeMin ? IDMinimumRowImage(work, source, w, h, k) : IDMaximumRowImage(work, source, w, h, k);
    if (rc != 0) {
        output_log(G3_LOG_TRACE, kTag, kFile, takeMin ? "IDMinimumImage" : "IDMaximumImage", __LINE__,
                   takeMin ? "IDMinimumRowImage fail\n" : "IDMaximumRowImage fail\n");
    }
    rc = takeMin ? IDMinimumColImage(destination, work, w, h, k)
                 : IDMaximumColImage(destination, work, w, h, k);
    if (rc != 0) {
        output_log(G3_LOG_TRACE, kTag, kFile, takeMin ? "IDMinimumImage" : "IDMaximumImage", __LINE__,
                   takeMin ? "IDMinimumColImage fail\n" : "IDMaximumColImage fail\n");
    }
    IDFreeImage(work, h);
    // Only the second pass's code is returned; a failure of the first pass is only logged.
    return rc;
}

}  // namespace

// Returns the spread hi - lo of the robust range of the image with a 1-pixel border removed.
// Returns 0 for images smaller than 3 x 3 and -1 if allocation fails.
int image_data_range_roi(const uint8_t* image, int w, int h) {
    if (w < 3 || h < 3) {
        return 0;
    }
    RobustRange r = robustRange(image, w, h, 1);
    if (r.inner == nullptr) {
        return -1;
    }
    KSFree(r.inner);
    return r.hi - r.lo;
}

// Returns the mean absolute distance from the robust midrange, counting only pixels between lo and
// hi, over the image with a 2-pixel border removed. *midrange is written only on that path, so the
// call returns 0 or -1 first without touching it.
int image_data_variant_mean(const uint8_t* image, int w, int h, int* midrange) {
    if (w < 5 || h < 5) {
        return 0;
    }
    RobustRange r = robustRange(image, w, h, 2);
    if (r.inner == nullptr) {
        return -1;
    }
    // Converts the offsets back to absolute grey levels.
    const int lo = r.lo + r.minimum;
    const int hi = r.hi + r.minimum;
    const int mid = (lo + hi) >> 1;
    int64_t sum = 0;
    int64_t n = 0;
    for (int64_t i = 0; i < r.count; ++i) {
        const int v = r.inner[i];
        if (v >= lo && v <= hi) {
            sum += std::abs(v - mid);
            ++n;
        }
    }
    KSFree(r.inner);
    *midrange = mid;
    return n == 0 ? 0 : static_cast<int>(sum / n);
}

void IDMaxMinNorImage(uint8_t* destination, const uint8_t* source, int w, int h) {
    if (w < 1 || h < 1) {
        return;
    }
    // memmove allows destination and source to be the same buffer.
    std::memmove(destination, source, static_cast<size_t>(w) * h);
    max_min_normalize(&destination, w, h);
}

// Between-class variance w0 * w1 * (mean0 - mean1)^2 is tried for thresholds 1..254. Because of
// >=, ties go to the higher threshold, and 0 is returned when no split has two non-empty classes.
int otsu_threshold(const int32_t* histogram, int total) {
    int64_t c = 0;
    for (int i = 0; i < 256; ++i) {
        c += static_cast<int64_t>(i) * histogram[i];
    }
    float w0 = static_cast<float>(histogram[0]);
    int64_t s = 0;
    float best = 0.0f;
    int threshold = 0;
    for (int i = 1; i < 255; ++i) {
        w0 += static_cast<float>(histogram[i]);
        const float w1 = static_cast<float>(total) - w0;
        if (w0 == 0.0f || w1 == 0.0f) {
            continue;
        }
        s += static_cast<int64_t>(i) * histogram[i];
        const float u = static_cast<float>(s) / w0 - static_cast<float>(c - s) / w1;
        const float value = u * (w1 * w0 * u);
        if (value >= best) {
            best = value;
            threshold = i;
        }
    }
    return threshold;
}

int IPotsu_info_all(const uint8_t* image, int w, int h, uint8_t* highMean, uint8_t* lowMean,
                    int skipWhite) {
    // Non-positive dimensions are passed on as a pixel count of 0.
    const int n = w > 0 && h > 0 ? w * h : 0;
    return otsu_info_all(image, n, highMean, lowMean, skipWhite);
}

int IPotsu_info(const uint8_t* image, int w, int h, uint8_t* highMean, uint8_t* lowMean) {
    return IPotsu_info_all(image, w, h, highMean, lowMean, 0);
}

int IPotsu_info_w(const uint8_t* image, int w, int h, uint8_t* highMean, uint8_t* lowMean) {
    return IPotsu_info_all(image, w, h, highMean, lowMean, 1);
}

// The gap between the two class means from the skipWhite variant.
uint8_t IPotsu_gap_w(const uint8_t* image, int w, int h) {
    uint8_t high = 0;
    uint8_t low = 0;
    IPotsu_info_w(image, w, h, &high, &low);
    return static_cast<uint8_t>(high - low);
}

// vertical = true: "Row" here means a window that runs along each column.
int IDMinimumRowImage(uint8_t** destination, uint8_t** source, int w, int h, int k) {
    rankPass(destination, source, w, h, k, true, true);
    return 0;
}

int IDMaximumRowImage(uint8_t** destination, uint8_t** source, int w, int h, int k) {
    rankPass(destination, source, w, h, k, true, false);
    return 0;
}

int IDMinimumColImage(uint8_t** destination, uint8_t** source, int w, int h, int k) {
    rankPass(destination, source, w, h, k, false, true);
    return 0;
}

int IDMaximumColImage(uint8_t** destination, uint8_t** source, int w, int h, int k) {
    rankPass(destination, source, w, h, k, false, false);
    return 0;
}

int IDMinimumImage(uint8_t** destination, uint8_t** source, int w, int h, int k) {
    return rankFilter(destination, source, w, h, k, true);
}

int IDMaximumImage(uint8_t** destination, uint8_t** source, int w, int h, int k) {
    return rankFilter(destination, source, w, h, k, false);
}

// The destination must hold ch rows of at least cw bytes. Nothing is copied when the border leaves
// no pixels.
void idCrop(uint8_t** destination, uint8_t** source, int w, int h, int n) {
    const int cw = w - 2 * n;
    const int ch = h - 2 * n;
    if (n < 0 || cw < 1 || ch < 1) {
        return;
    }
    for (int y = 0; y < ch; ++y) {
        std::memcpy(destination[y], source[y + n] + n, static_cast<size_t>(cw));
    }
}

// The destination must be (w + 2a) x (h + 2a). Coordinates outside the source are mapped back in
// by idsys::reflect.
void IDMirrorCopy(uint8_t** destination, uint8_t** source, int w, int h, int a) {
    if (w < 1 || h < 1 || a < 0) {
        return;
    }
    for (int y = -a; y < h + a; ++y) {
        const uint8_t* row = source[idsys::reflect(y, h)];
        uint8_t* out = destination[y + a];
        for (int x = -a; x < w + a; ++x) {
            out[x + a] = row[idsys::reflect(x, w)];
        }
    }
}

// Pads the image by mirroring, smooths it with radius a, then crops back to w x h. It returns
// false, leaving the destination untouched, when allocation or smoothing fails.
bool idsys::boxFilterMirrored(uint8_t** destination, uint8_t** source, int w, int h, int a) {
    if (w < 1 || h < 1 || a < 0) {
        return true;
    }
    const int mw = w + 2 * a;
    const int mh = h + 2 * a;
    uint8_t** work = IDAllocByteImage(mw, mh);
    if (work == nullptr) {
        return false;
    }
    IDMirrorCopy(work, source, w, h, a);
    const bool smoothed = idsys::smoothImage(mw, mh, work, a);
    if (smoothed) {
        idCrop(destination, work, mw, mh, a);
    }
    IDFreeImage(work, mh);
    return smoothed;
}

// The success flag is dropped here.
void IDBoxfilterboard101(uint8_t** destination, uint8_t** source, int w, int h, int a) {
    idsys::boxFilterMirrored(destination, source, w, h, a);
}

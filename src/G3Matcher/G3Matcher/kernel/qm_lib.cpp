/*
 * Extracts a small set of corners from an 8-bit frame and compares two such sets by translation.
 * Extraction takes a centred window and passes it through a gated preprocessing step into a 16-bit
 * work image. Chained Sobel passes then give second derivatives, and the Hessian determinant is
 * stored in the gyy buffer. Strict local maxima of that determinant become corners, kept in row
 * order. Each corner gets a 126-bit descriptor built from box sums over integral images of the
 * work image and both gradients. Matching stores Hamming distances in a per-thread table, keeps up
 * to three distinctive seed pairs, and scores each seed's translation by the nearby corner pairs
 * it brings together.
 */
#include "qm_lib.h"

#include <cstdlib>
#include <cstring>

#include "KernelSysLib.h"
#include "g3_extract_keypoints.h"
#include "g3_lib_matrix.h"

namespace {

constexpr int kDefaultCornerThreshold = 50;
constexpr int kDefaultContrastThreshold = 16;
constexpr int kStretchScale = 261120;  // 255 x 1024

int16_t* row16(const matrix16* m, int y) { return m->data[y]; }

// Every value below min becomes 0, the rest are stretched to 0..255. A flat
// range (max not above min) has no contrast to stretch: the image is cleared.
void stretch(matrix16* m, int min, int max) {
    const int w = m->width, h = m->height;
    if (max <= min) {
        for (int y = 0; y < h; ++y) std::memset(m->data[y], 0, sizeof(int16_t) * w);
        return;
    }
    // Example: min 10 and max 60 give k = 5222. v = 60 becomes (50 x 5222 + 512) >> 10 = 255 and v
    // = 35 becomes 127. Values above max are not clamped: v = 70 becomes 306.
    const int k = kStretchScale / (max - min);
    for (int y = 0; y < h; ++y) {
        int16_t* r = m->data[y];
        for (int x = 0; x < w; ++x) {
            const int v = r[x];
            r[x] = static_cast<int16_t>(v < min ? 0 : ((v - min) * k + 512) >> 10);
        }
    }
}

// Divides by 8, rounding to nearest with halves away from zero and the same way for negatives: 12
// gives 2, -12 gives -2 and 11 gives 1.
int16_t round_div8(int v) {
    return static_cast<int16_t>(v >= 0 ? (v + 4) / 8 : -((-v + 4) / 8));
}

// Returns non-zero when the frame's histogram spread between its 1/16 quantiles is at or below the
// threshold. Callers then return that measure without writing their output. A null opt uses the
// default threshold.
int gate(const uint8_t* img, int w, int h, const qm_option* opt, int* measure) {
    *measure = hist_diff(img, w, h, 16);
    const int threshold = opt ? opt->contrast_threshold : kDefaultContrastThreshold;
    return *measure <= threshold;
}

// Integral image of a 16-bit matrix: cell (x, y) sums every cell up to it.
g3_matrix* integral(const matrix16* m) {
    g3_matrix* s = matrix_create(m->width, m->height);
    if (!s) return nullptr;
    for (int y = 0; y < m->height; ++y) {
        int32_t run = 0;
        for (int x = 0; x < m->width; ++x) {
            run += m->data[y][x];
            s->data[y][x] = run + (y > 0 ? s->data[y - 1][x] : 0);
        }
    }
    return s;
}

// Sum of the n x n block whose bottom-right cell is row r, column c, that is rows r-n+1..r and
// columns c-n+1..c. Indices below zero read as zero, so blocks that hang over the top or left edge
// are cut short. Callers keep r and c inside the matrix.
int32_t box(const g3_matrix* s, int r, int c, int n) {
    auto at = [s](int y, int x) -> int32_t { return (y < 0 || x < 0) ? 0 : s->data[y][x]; };
    return at(r, c) - at(r - n, c) - at(r, c - n) + at(r - n, c - n);
}

// Adds one bit for each pair i < j of the n values, set when the later value is smaller: n = 4
// gives 6 bits and n = 9 gives 36. *p is the running bit position shared across calls; bit k goes
// to byte k / 8, bit k % 8. desc must be zeroed first, because bits are only ever set.
void binary_comparison(const int32_t* v, int n, uint8_t* desc, int* p) {
    for (int i = 0; i + 1 < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            if (v[j] < v[i]) desc[*p >> 3] |= static_cast<uint8_t>(1u << (*p & 7));
            ++*p;
        }
}

// Each of the three integrals (work image, gx, gy, as passed in) adds 6 bits from the four 5 x 5
// quadrants that meet at the corner and share its row and column. It adds 36 more bits from the
// nine 3 x 3 tiles covering the 9 x 9 square around the corner, for 3 x 6 + 3 x 36 = 126 bits.
// Corners lie at least 7 pixels inside every edge, so every block fits.
void describe(qm_features* out, const g3_matrix* const channels[3]) {
    for (int i = 0; i < out->count; ++i) {
        qm_corner& c = out->corners[i];
        std::memset(c.desc, 0, sizeof c.desc);
        const int x = c.x, y = c.y;
        int p = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int32_t v[4] = {box(channels[ch], y, x, 5), box(channels[ch], y, x + 4, 5),
                                  box(channels[ch], y + 4, x, 5),
                                  box(channels[ch], y + 4, x + 4, 5)};
            binary_comparison(v, 4, c.desc, &p);
        }
        // The tiles are addressed by their bottom-right cells at -2 + 3a, so a = 0, 1, 2 covers
        // rows y-4..y-2, y-1..y+1 and y+2..y+4.
        for (int ch = 0; ch < 3; ++ch) {
            int32_t v[9];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    v[a * 3 + b] = box(channels[ch], y - 2 + 3 * a, x - 2 + 3 * b, 3);
            binary_comparison(v, 9, c.desc, &p);
        }
    }
}

// The scan runs row by row, so corners come out sorted by y, which qm_feat_is_near relies on. A
// point is kept when its response exceeds threshold and all 8 neighbours are strictly smaller.
// kept[] holds the response stored for each slot. Frames of 14 pixels or less in either dimension
// give no corners.
void find_corners(const matrix16* det, const matrix16* gxx, int threshold, qm_features* out) {
    const int w = det->width, h = det->height;
    int16_t kept[kQmMaxCorners];
    out->count = 0;
    if (w <= 14 || h <= 14) return;
    for (int y = 7; y <= h - 8; ++y) {
        for (int x = 7; x <= w - 8; ++x) {
            const int16_t d = det->data[y][x];
            if (d <= threshold) continue;
            bool peak = true;
            for (int j = -1; j <= 1 && peak; ++j)
                for (int i = -1; i <= 1; ++i)
                    if ((i || j) && det->data[y + j][x + i] >= d) {
                        peak = false;
                        break;
                    }
            if (!peak) continue;
            // A candidate within 4 pixels in both axes of a stored corner is skipped unless its
            // response is larger. A larger one is written into the last slot instead of being
            // appended, so the count does not grow.
            int near = -1;
            for (int k = 0; k < out->count; ++k)
                if (std::abs(x - out->corners[k].x) <= 4 && std::abs(y - out->corners[k].y) <= 4) {
                    near = k;
                    break;
                }
            int slot;
            if (near >= 0) {
                if (static_cast<uint16_t>(d) <= static_cast<uint16_t>(kept[near])) continue;
                slot = out->count - 1;
            } else {
                slot = out->count++;
            }
            qm_corner& c = out->corners[slot];
            std::memset(&c, 0, sizeof c);
            c.x = static_cast<int16_t>(x);
            c.y = static_cast<int16_t>(y);
            c.sign = gxx->data[y][x] < 0 ? 1 : 0;
            kept[slot] = d;
            // Stops at kQmMaxCorners, so points in later rows are not considered once the list is
            // full.
            if (out->count >= kQmMaxCorners) return;
        }
    }
}

// Splits the frame into 5 x 5 cells starting at pixel 1. Each cell gets 12 bins of 15 degrees,
// with angles above 180 folded back, weighted by squared gradient magnitude / 32. A cell counts
// when its largest raw bin exceeds 49 and two neighbouring bins together hold over 49 percent; bin
// 11 neighbours bin 0. The first such pair gives the cell's dominant bin.
uint8_t hog_quality(const matrix16* gx, const matrix16* gy) {
    const int w = gx->width, h = gx->height;
    // Example: a width of 32 gives (32 - 2) / 5 = 6 cells across.
    const int across = w >= 2 ? (w - 2) / 5 : 0, down = h >= 2 ? (h - 2) / 5 : 0;
    const int cells = across * down;
    if (cells <= 0) return 0;
    int score = 0, d = 0, c = 0;
    bool flag = true;
    for (int cj = 0; cj < down; ++cj) {
        for (int ci = 0; ci < across; ++ci) {
            int bins[13] = {};
            for (int y = 1 + 5 * cj; y < 6 + 5 * cj; ++y)
                for (int x = 1 + 5 * ci; x < 6 + 5 * ci; ++x) {
                    const int vx = gx->data[y][x], vy = gy->data[y][x];
                    const int16_t m = static_cast<int16_t>((vx * vx + vy * vy) >> 5);
                    int a = g3_atan2(vy, vx);
                    if (a > 180) a -= 180;
                    bins[static_cast<int16_t>(a) / 15] += m;
                }
            int s = 0, mx = 0;
            for (int b = 0; b < 12; ++b) {
                s += bins[b];
                if (bins[b] > mx) mx = bins[b];
            }
            if (s != 0) {
                for (int b = 0; b < 12; ++b) bins[b] = bins[b] * 100 / s;
                // bins[12] holds the raw maximum, not a percentage, and the 49 test below reads
                // it.
                bins[12] = mx;
            }
            const int index = cj * across + ci;
            if (bins[12] <= 49) continue;
            int l = -1;
            for (int b = 0; b < 12; ++b)
                if (bins[b] + bins[(b + 1) % 12] > 49) {
                    l = b;
                    break;
                }
            if (l < 0) continue;
            // Dominant bins that differ by 0, 1 or 11 (neighbours across the wrap) count as the
            // same orientation and earn a point; a larger jump clears flag. A consistent cell
            // right after a jump earns a bonus point when it lies fewer than 3 cells after the
            // last counted cell in scan order. d starts at bin 0.
            const int gap = std::abs(l - d);
            if (gap > 1 && gap < 11) {
                flag = false;
            } else {
                score += 1;
                if (!flag && index - c < 3) score += 1;
                flag = true;
            }
            d = l;
            c = index;
        }
    }
    // Example: 20 points over 30 cells give 20 x 255 / 30 = 170.
    return static_cast<uint8_t>(score * 255 / cells);
}

// Percentage of usable blocks among overlapping 5 x 5 blocks stepped by 2. The thresholds map the
// contrast through the same stretch as the work image: contrast 100 gives k = 2611, t_hi = 229,
// t_lo = 168 and e = 625. A block is unusable when its mean exceeds t_hi, when its summed absolute
// response is under 250, or when that sum is under e while the mean reaches t_lo.
uint8_t coverage(const matrix16* work, const matrix16* det, int contrast) {
    if (contrast == 0) return 0;
    const int w = work->width, h = work->height;
    const int k = kStretchScale / contrast;
    const int t_hi = ((contrast - 10) * k + 512) >> 10;
    const int t_lo = contrast <= 30 ? t_hi : (((2 * contrast) / 3) * k + 512) >> 10;
    const int e = contrast <= 100 ? 625 : contrast <= 200 ? 500 : contrast <= 230 ? 375 : 250;
    int blocks = 0, unusable = 0;
    for (int top = 0; top + 4 <= h - 1; top += 2)
        for (int left = 0; left + 4 <= w - 1; left += 2) {
            int sum = 0, s = 0;
            for (int y = top; y < top + 5; ++y)
                for (int x = left; x < left + 5; ++x) {
                    sum += work->data[y][x];
                    s += std::abs(static_cast<int>(det->data[y][x]));
                }
            const int mean = sum / 25;
            ++blocks;
            if (mean > t_hi || s < 250 || (s < e && mean >= t_lo)) ++unusable;
        }
    // A frame smaller than 5 pixels in either dimension has no blocks and gives 0.
    return blocks ? static_cast<uint8_t>((blocks - unusable) * 100 / blocks) : 0;
}

}  // namespace

// One allocation holds the header, then h row pointers, then w x h cells, so a single KSFree
// releases everything. Sizes above 65535 are refused because width and height are 16-bit. Example:
// 10 x 4 on a 64-bit build takes 16 + 4 x 8 + 40 x 2 = 128 bytes.
matrix16* matrix16_create(int w, int h) {
    if (w < 0 || h < 0 || w > 0xFFFF || h > 0xFFFF) return nullptr;
    const size_t bytes = sizeof(matrix16) + sizeof(int16_t*) * size_t(h) +
                         sizeof(int16_t) * size_t(w) * size_t(h);
    auto* m = static_cast<matrix16*>(KSAlloc(bytes));
    if (!m) return nullptr;
    m->width = static_cast<uint16_t>(w);
    m->height = static_cast<uint16_t>(h);
    m->data = reinterpret_cast<int16_t**>(m + 1);
    auto* cells = reinterpret_cast<int16_t*>(m->data + h);
    for (int y = 0; y < h; ++y) m->data[y] = cells + size_t(y) * w;
    return m;
}

void matrix16_free(matrix16* m) { KSFree(m); }

qm_option qm_default_option() {
    // Fields in declaration order: write-back, coverage and orientation quality are off, and the
    // quick blur is selected.
    return qm_option{kDefaultCornerThreshold, kDefaultContrastThreshold, 0, 0, 0, 7, 22, 120, 0};
}

qm_option* qm_alloc_option() {
    auto* o = static_cast<qm_option*>(KSAlloc(sizeof(qm_option)));
    if (o) *o = qm_default_option();
    return o;
}

void qm_free_option(qm_option* option) { KSFree(option); }

// Spread between the grey level where the darkest n / parts pixels are reached and the level where
// the brightest n / parts are reached. Example: a 64 x 64 image with parts 16 gives q = 256. If
// the 256th darkest pixel is 40 and the 256th brightest is 200, the result is 160. When n is below
// parts, q is 0 and the result is always 255.
int hist_diff(const uint8_t* img, int w, int h, int parts) {
    int hist[256] = {};
    const size_t n = size_t(w) * size_t(h);
    for (size_t i = 0; i < n; ++i) ++hist[img[i]];
    const long q = static_cast<long>(n) / (parts > 0 ? parts : 1);
    int lo = 256, hi = 0;
    long cum = 0;
    for (int i = 0; i < 256; ++i) {
        cum += hist[i];
        if (cum >= q) {
            lo = i;
            break;
        }
    }
    cum = 0;
    for (int i = 255; i >= 0; --i) {
        cum += hist[i];
        if (cum >= q) {
            hi = i;
            break;
        }
    }
    return hi - lo;
}

// Smooths with a 3 x 3 kernel. Inside the frame the centre weighs 8/16 and each neighbour 1/16; on
// the border, with fewer than 9 pixels present, it takes their plain mean. max and min skip
// saturated results, then the image is stretched over that range and the range is returned.
int qm_quick_blur(const uint8_t* img, int w, int h, matrix16* out, const qm_option* opt) {
    int measure;
    if (gate(img, w, h, opt, &measure)) return measure;
    int max = 0, min = 255;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0, n = 0;
            for (int j = y - 1; j <= y + 1; ++j)
                for (int i = x - 1; i <= x + 1; ++i)
                    if (j >= 0 && j < h && i >= 0 && i < w) {
                        sum += img[size_t(j) * w + i];
                        ++n;
                    }
            // Example: eight neighbours of 100 and a centre of 180 give (980 + 1260 + 8) / 16 =
            // 140.
            const int v = n == 9 ? (sum + 7 * img[size_t(y) * w + x] + 8) / 16 : sum / n;
            out->data[y][x] = static_cast<int16_t>(v);
            if (v <= 254 && v > max) max = v;
            if (v > 0 && v < min) min = v;
        }
    stretch(out, min, max);
    return max - min;
}

// Separable 3-tap smoothing with weights 5533, 21702 and 5533 out of 32768, so a flat area keeps
// its value. It runs along rows into a temporary matrix, then along columns, repeating the outer
// pixel at the frame edge. Unlike qm_quick_blur, it returns the histogram measure rather than the
// stretched range.
int qm_gaussian_normalize_image(const uint8_t* img, int w, int h, matrix16* out,
                                const qm_option* opt) {
    int measure;
    if (gate(img, w, h, opt, &measure)) return measure;
    matrix16* rows = matrix16_create(w, h);
    if (!rows) return -1;
    auto tap = [](int a, int b, int c) { return (a * 5533 + b * 21702 + c * 5533 + 16384) >> 15; };
    for (int y = 0; y < h; ++y) {
        const uint8_t* r = img + size_t(y) * w;
        for (int x = 0; x < w; ++x)
            rows->data[y][x] = static_cast<int16_t>(
                tap(r[x > 0 ? x - 1 : x], r[x], r[x + 1 < w ? x + 1 : x]));
    }
    // The extremes skip exactly 255 and 0. A frame that holds only those values leaves max at or
    // below min, and stretch clears the image.
    int max = 1, min = 32767;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = tap(rows->data[y > 0 ? y - 1 : y][x], rows->data[y][x],
                              rows->data[y + 1 < h ? y + 1 : y][x]);
            out->data[y][x] = static_cast<int16_t>(v);
            if (v != 255 && v > max) max = v;
            if (v != 0 && v < min) min = v;
        }
    matrix16_free(rows);
    stretch(out, min, max);
    return measure;
}

// 3 x 3 Sobel with weights 1, 2, 1, with edge pixels repeated and the result divided by 8 with
// rounding. gx is the right column minus the left, gy the lower row minus the upper. Either output
// may be null to skip it.
void matrix16_sobel(const matrix16* src, matrix16* gx, matrix16* gy) {
    const int w = src->width, h = src->height;
    for (int y = 0; y < h; ++y) {
        const int16_t* r = row16(src, y > 0 ? y - 1 : y);
        const int16_t* c = row16(src, y);
        const int16_t* n = row16(src, y + 1 < h ? y + 1 : y);
        for (int x = 0; x < w; ++x) {
            const int p = x > 0 ? x - 1 : x, q = x + 1 < w ? x + 1 : x;
            if (gx) gx->data[y][x] = round_div8((r[q] + n[q] + 2 * c[q]) - (r[p] + n[p] + 2 * c[p]));
            if (gy) gy->data[y][x] = round_div8((n[p] + n[q] + 2 * n[x]) - (r[p] + r[q] + 2 * r[x]));
        }
    }
}

int qm_extract_partial(uint8_t* img, int w, int h, int W, int H, qm_features* out,
                       const qm_option* opt) {
    out->count = 0;
    const int ww = W < w ? W : w, wh = H < h ? H : h;
    if (ww <= 0 || wh <= 0) return 0;
    // The window is addressed inside the frame with the frame's own stride;
    // a copy gives the steps below a packed image.
    const int ox = (w - ww) / 2, oy = (h - wh) / 2;
    uint8_t* win = img;
    if (ww != w || wh != h) {
        win = static_cast<uint8_t*>(KSAlloc(size_t(ww) * wh));
        if (!win) return -1;
        for (int y = 0; y < wh; ++y) std::memcpy(win + size_t(y) * ww, img + size_t(y + oy) * w + ox, ww);
    }
    matrix16* m[6] = {};
    g3_matrix* s[3] = {};
    int result = -1;
    for (auto& p : m)
        if (!(p = matrix16_create(ww, wh))) goto done;
    {
        matrix16 *work = m[0], *gx = m[1], *gy = m[2], *gxx = m[3], *gxy = m[4], *gyy = m[5];
        // Selectors other than 0 and 1 skip preprocessing and leave out->contrast as it was.
        const int selector = opt ? opt->preprocess : 0;
        if (selector == 0 || selector == 1) {
            const int r = selector == 0 ? qm_quick_blur(win, ww, wh, work, opt)
                                        : qm_gaussian_normalize_image(win, ww, wh, work, opt);
            if (r < 0) goto done;  // no work buffer: no corners to find
            // Only the low 8 bits of the measure are kept, and coverage reads this byte.
            out->contrast = static_cast<uint8_t>(r);
        }
        // With write_back, the work image, capped at 255, replaces the window's pixels in the
        // caller's frame.
        if (opt && opt->write_back)
            for (int y = 0; y < wh; ++y)
                for (int x = 0; x < ww; ++x)
                    img[size_t(y + oy) * w + ox + x] =
                        static_cast<uint8_t>(work->data[y][x] > 255 ? 255 : work->data[y][x]);
        matrix16_sobel(work, gx, gy);
        // The second pass on gx yields both gxx and gxy; from gy only the y-derivative is needed.
        matrix16_sobel(gx, gxx, gxy);
        matrix16_sobel(gy, nullptr, gyy);
        // The response reuses gyy's cells once gxx, gyy and gxy are read.
        for (int y = 0; y < wh; ++y)
            for (int x = 0; x < ww; ++x) {
                // Hessian determinant. Only its low 16 bits are kept, so find_corners and coverage
                // see the truncated value.
                const int d = gxx->data[y][x] * gyy->data[y][x] - gxy->data[y][x] * gxy->data[y][x];
                gyy->data[y][x] = static_cast<int16_t>(static_cast<uint16_t>(d));
            }
        if (opt && opt->want_hog) out->hog_quality = hog_quality(gx, gy);
        out->coverage = (opt && opt->want_coverage) ? coverage(work, gyy, out->contrast) : 0;
        find_corners(gyy, gxx, opt ? opt->corner_threshold : kDefaultCornerThreshold, out);
        if (out->count > 0) {
            // Integrals are built only when corners exist. If one cannot be had, the corners are
            // dropped and -1 is returned after the buffers are freed at done.
            if (!(s[0] = integral(work)) || !(s[1] = integral(gx)) || !(s[2] = integral(gy))) {
                out->count = 0;
                goto done;
            }
            describe(out, s);
        }
        result = out->count;
    }
done:
    for (auto* p : s) matrix_free(p);
    for (auto* p : m) matrix16_free(p);
    if (win != img) KSFree(win);
    return result;
}

int qm_extract(uint8_t* img, int w, int h, qm_features* out, const qm_option* opt) {
    return qm_extract_partial(img, w, h, w, h, out, opt);
}

int qm_extract_partial_perc(uint8_t* img, int w, int h, int W, int H, qm_features* out,
                            const qm_option* opt) {
    return qm_extract_partial(img, w, h, W, H, out, opt) < 0 ? -1 : out->coverage;
}

int qm_extract_perc(uint8_t* img, int w, int h, qm_features* out, const qm_option* opt) {
    return qm_extract_partial_perc(img, w, h, w, h, out, opt);
}

uint8_t* clone_raw_image(const uint8_t* image, int w, int h) {
    if (!image || w <= 0 || h <= 0) return nullptr;
    auto* copy = static_cast<uint8_t*>(KSAlloc(size_t(w) * h));
    if (copy) std::memcpy(copy, image, size_t(w) * h);
    return copy;
}

// ---- matcher ----

namespace {

// Returns 255 when the signs differ, otherwise the Hamming distance over the 16 descriptor bytes,
// at most 126 since describe never sets the last two bits. The bytes are copied into 64-bit words
// because the packed record gives desc no alignment.
int distance(const qm_corner& a, const qm_corner& b) {
    if (a.sign != b.sign) return 255;
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.desc, 8);
    std::memcpy(&a1, a.desc + 8, 8);
    std::memcpy(&b0, b.desc, 8);
    std::memcpy(&b1, b.desc + 8, 8);
    return __builtin_popcountll(a0 ^ b0) + __builtin_popcountll(a1 ^ b1);
}

// A candidate translation: corner i of the first set paired with corner j of the second at
// distance d.
struct Seed {
    int i, j, d;
};

}  // namespace

void qm_shift_feature(qm_features* f, int dx, int dy) {
    for (int i = 0; i < f->count && i < kQmMaxCorners; ++i) {
        f->corners[i].x = static_cast<int16_t>(f->corners[i].x - dx);
        f->corners[i].y = static_cast<int16_t>(f->corners[i].y - dy);
    }
}

// Stops once a corner lies more than 4 rows below p, so f must be in ascending y, as find_corners
// leaves it; shifting every corner by the same dy keeps that order. A match needs |dx| <= 4 and
// dx^2 + dy^2 < 10: (3, 0) and (2, 2) pass, (3, 1) does not.
int qm_feat_is_near(const qm_features* f, const qm_corner& p) {
    const int16_t lo = static_cast<int16_t>(p.y - 4), hi = static_cast<int16_t>(p.y + 4);
    for (int k = 0; k < f->count && k < kQmMaxCorners; ++k) {
        const qm_corner& c = f->corners[k];
        if (c.y < lo) continue;
        if (c.y > hi) return -1;
        const int ddx = c.x - p.x, ddy = c.y - p.y;
        if (std::abs(ddx) <= 4 && ddx * ddx + ddy * ddy < 10) return k;
    }
    return -1;
}

// Pass one fills the distance table and picks seeds; pass two tries each seed's translation. A
// corner of a becomes a seed only when its best distance in b is below max_distance and beats the
// second best by at least min_gap. With the defaults, best 10 and second 18 qualify, but best 10
// and second 16 do not.
int qm_match(const qm_features* a, qm_features* b, qm_match_detail* out, const qm_option* opt) {
    const qm_option defaults = qm_default_option();
    if (!opt) opt = &defaults;
    const int min_gap = static_cast<uint8_t>(opt->min_gap);
    const int max_distance = static_cast<uint8_t>(opt->max_distance);
    const int na = a->count < kQmMaxCorners ? (a->count > 0 ? a->count : 0) : kQmMaxCorners;
    const int nb = b->count < kQmMaxCorners ? (b->count > 0 ? b->count : 0) : kQmMaxCorners;

    // thread_local keeps concurrent calls apart. Only the na x nb part written by this call is
    // read later.
    static thread_local uint8_t table[kQmMaxCorners][kQmMaxCorners];
    Seed seeds[3];
    int seed_count = 0;
    for (int i = 0; i < na; ++i) {
        int best = 255, second = 255, bj = -1;
        for (int j = 0; j < nb; ++j) {
            const int d = distance(a->corners[i], b->corners[j]);
            table[i][j] = static_cast<uint8_t>(d);
            if (d < best) {
                second = best;
                best = d;
                bj = j;
            } else if (d < second) {
                second = d;
            }
        }
        if (bj < 0 || best >= max_distance || second - best < min_gap) continue;
        // Inserts into the three seeds, kept sorted by ascending distance. A tie goes after the
        // existing seed, and a seed that would come fourth is dropped. Example: seeds at 5, 9 and
        // 12 plus a new 7 become 5, 7, 9.
        int pos = seed_count;
        while (pos > 0 && best < seeds[pos - 1].d) --pos;
        if (pos >= 3) continue;
        for (int s = (seed_count < 3 ? seed_count : 2); s > pos; --s) seeds[s] = seeds[s - 1];
        seeds[pos] = Seed{i, bj, best};
        if (seed_count < 3) ++seed_count;
    }

    qm_match_detail trial;
    qm_match_detail kept{};
    int best_score = 0;
    for (int s = 0; s < seed_count; ++s) {
        const int dx = b->corners[seeds[s].j].x - a->corners[seeds[s].i].x;
        const int dy = b->corners[seeds[s].j].y - a->corners[seeds[s].i].y;
        // Shifting b by the seed's offset puts its corners in a's coordinates, so a plain
        // proximity search finds partners. The seed corner itself is not scored.
        qm_shift_feature(b, dx, dy);
        trial.pair_count = 0;
        trial.dx = static_cast<int16_t>(dx);
        trial.dy = static_cast<int16_t>(dy);
        int score = 0;
        for (int i = 0; i < na; ++i) {
            if (i == seeds[s].i) continue;
            const int k = qm_feat_is_near(b, a->corners[i]);
            if (k < 0 || table[i][k] >= max_distance || trial.pair_count >= kQmMaxCorners) continue;
            trial.pairs[trial.pair_count++] = qm_pair{static_cast<uint8_t>(i), static_cast<uint8_t>(k),
                                                      table[i][k], 0};
            // Each pair adds 40 minus its distance. With the default limit of 22 a pair is worth
            // 19 to 40, and three pairs at distance 0 reach the default cap of 120.
            score += 40 - table[i][k];
        }
        // b is shifted back before either return path, so the caller gets it back unchanged.
        qm_shift_feature(b, -dx, -dy);
        if (score >= opt->score_cap) {
            if (out) qm_copy_match_detail(out, &trial);
            return score;
        }
        // The test is strictly greater, so on equal scores the earlier, lower-distance seed is
        // kept.
        if (score > best_score) {
            best_score = score;
            qm_copy_match_detail(&kept, &trial);
        }
    }
    if (out) {
        if (best_score > 0) {
            qm_copy_match_detail(out, &kept);
        } else {
            out->pair_count = 0;
            out->dx = 0;
            out->dy = 0;
        }
    }
    return best_score;
}

// Copies only the used pairs, clamping the count to 0..100 for the copy size; pair_count itself is
// copied as it stands.
void qm_copy_match_detail(qm_match_detail* dst, const qm_match_detail* src) {
    dst->pair_count = src->pair_count;
    dst->dx = src->dx;
    dst->dy = src->dy;
    const int n = src->pair_count < 0 ? 0 : src->pair_count > kQmMaxCorners ? kQmMaxCorners : src->pair_count;
    std::memcpy(dst->pairs, src->pairs, sizeof(qm_pair) * n);
}

// Returns the position in detail->pairs of the first pair whose first-set index is i, or -1.
// qm_find_matched_featv does the same on the second-set index.
int qm_find_matched_feat(int i, const qm_match_detail* detail) {
    for (int k = 0; k < detail->pair_count && k < kQmMaxCorners; ++k)
        if (detail->pairs[k].a == i) return k;
    return -1;
}

int qm_find_matched_featv(int k, const qm_match_detail* detail) {
    for (int n = 0; n < detail->pair_count && n < kQmMaxCorners; ++n)
        if (detail->pairs[n].b == k) return n;
    return -1;
}

// Copies count and the four status bytes plus the first count corners, clamped to 0..100. Corners
// past that in dst keep their old contents.
size_t qm_copy_features(qm_features* dst, const qm_features* src) {
    const int n = src->count < 0 ? 0 : src->count > kQmMaxCorners ? kQmMaxCorners : src->count;
    const size_t bytes = offsetof(qm_features, corners) + sizeof(qm_corner) * n;
    std::memcpy(dst, src, bytes);
    return bytes;
}

// Allocates a full record but fills only the part that qm_copy_features copies.
qm_features* qm_clone_features(const qm_features* src) {
    auto* f = static_cast<qm_features*>(KSAlloc(sizeof(qm_features)));
    if (f) qm_copy_features(f, src);
    return f;
}

/*
 * Quality checks on a grey row image. Corner tests count how many of the four 16 x 16 corner
 * windows are dark on average or hold too many extreme pixels. Ridge tests ask whether enough
 * lines in a band around a row or column show repeated sharp min-to-max swings, each measured by
 * IDFindMinMaxInWindow. A flood fill labels connected groups of dark pixels, and block helpers
 * average pixels over 16 x 16 or 8 x 8 blocks. countCorners and checkRidge let one routine serve
 * both variants of each test. IDVisitMap expects a labels image filled with 255, as
 * IDFindBlackGroupCount prepares.
 */
#include "idsys_check.h"

#include <algorithm>
#include <cstring>

#include "KernelSysLib.h"
#include "g3_sys.h"
#include "idsys_image.h"

namespace {

constexpr int kCorner = 16;

// The four corner windows: the last row and column lie outside them.
template <typename Test>
int countCorners(uint8_t** image, int w, int h, Test test) {
    // At least 17 pixels on each side are needed, so the right and bottom windows start at w-17
    // and h-17, both 0 or more.
    if (w < kCorner + 1 || h < kCorner + 1) {
        return 0;
    }
    const int right = w - kCorner - 1;
    const int bottom = h - kCorner - 1;
    const int corners[4][2] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};
    int n = 0;
    for (const auto& c : corners) {
        if (test(image[c[1]] + c[0], w)) {
            ++n;
        }
    }
    return n;
}

// Counts runs of 8 samples along `count` lines; a line with more than four
// runs swinging by more than threshold is a ridge line.
int ridgeLines(const uint8_t* pixels, int first, int lines, int length, int lineStep,
               int sampleStep, int threshold) {
    int ridge = 0;
    for (int l = first; l < first + lines; ++l) {
        const uint8_t* line = pixels + static_cast<int64_t>(l) * lineStep;
        int hits = 0;
        // Windows start at sample 2 and must begin before length - 8, e.g. length 20 tries starts
        // 2 to 11. After a hit, the next window starts 9 samples on, past the end of the 8-sample
        // hit window, so hit windows never overlap.
        if (length - 8 > 2) {
            int start = 2;
            while (start < length - 8) {
                int lo;
                int hi;
                if (IDFindMinMaxInWindow(line + static_cast<int64_t>(start) * sampleStep, 8, &lo, &hi,
                                         sampleStep) > threshold) {
                    ++hits;
                    start += 9;
                } else {
                    ++start;
                }
            }
        }
        if (hits > 4) {
            ++ridge;
        }
    }
    return ridge;
}

int checkRidge(const uint8_t* pixels, int centre, int c, int extent, int length, int lineStep,
               int sampleStep, int threshold) {
    // The band is 2 * half + 1 lines centred on centre. For c = 5 that is centre-2..centre+2; an
    // even c = 6 also gives 5 lines. It yields 0 when the band leaves 0..extent-1.
    const int half = (c - 1) / 2;
    if (centre - half < 0 || centre + half > extent - 1) {
        return 0;
    }
    const int ridge =
        ridgeLines(pixels, centre - half, 2 * half + 1, length, lineStep, sampleStep, threshold);
    // At least c / 2 ridge lines are needed, e.g. 2 of the 5 lines when c = 5.
    return ridge >= c / 2 ? 1 : 0;
}

}  // namespace

int IDCountCornerIntensity(const uint8_t* first, int stride, int n) {
    if (n < 1) {
        return 0;
    }
    int32_t sum = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            sum += first[static_cast<int64_t>(y) * stride + x];
        }
    }
    // The truncated mean of the n x n window. A 16 x 16 sum is at most 65280, which fits the int32
    // accumulator.
    return sum / (n * n);
}

int IDCountCorner(const uint8_t* first, int stride, int n) {
    int count = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const uint8_t v = first[static_cast<int64_t>(y) * stride + x];
            // Only pixels below 64 or above 191 count.
            if (v < 64 || v > 191) {
                ++count;
            }
        }
    }
    return count;
}

int IDCheckImageCornerByIntensity(uint8_t** image, int w, int h, int threshold) {
    return countCorners(image, w, h, [threshold](const uint8_t* p, int stride) {
        return IDCountCornerIntensity(p, stride, kCorner) < threshold;
    });
}

int IDCheckImageCorner(uint8_t** image, int w, int h, int threshold) {
    return countCorners(image, w, h, [threshold](const uint8_t* p, int stride) {
        return IDCountCorner(p, stride, kCorner) > threshold;
    });
}

int IDFindMinMaxInWindow(const uint8_t* first, int n, int* minimum, int* maximum, int step) {
    int lo = 255;
    int hi = 0;
    int iLo = 0;
    int iHi = 0;
    for (int i = 0; i < n; ++i) {
        const int v = first[static_cast<int64_t>(i) * step];
        if (v < lo) {
            lo = v;
            iLo = i;
        }
        if (v > hi) {
            hi = v;
            iHi = i;
        }
    }
    *minimum = lo;
    *maximum = hi;
    // *minimum and *maximum are set even here; with n < 1 they stay at 255 and 0.
    if (n < 1 || lo >= hi) {
        return 0;
    }
    const int apart = iHi > iLo ? iHi - iLo : iLo - iHi;
    // The swing counts only when the extremes lie 2 to 5 samples apart, e.g. min at 1 and max at 4
    // gives hi - lo. Because the comparisons are strict, ties keep the first index.
    return apart >= 2 && apart <= 5 ? hi - lo : 0;
}

int IDCheckRowRidge(const uint8_t* pixels, int w, int h, int y, int c, int threshold) {
    // Rows are lines w bytes apart, sampled 1 byte apart over length w, with the band bounded by
    // h.
    return checkRidge(pixels, y, c, h, w, w, 1, threshold);
}

int IDCheckColumnRidge(const uint8_t* pixels, int w, int h, int x, int c, int threshold) {
    return checkRidge(pixels, x, c, w, h, 1, w, threshold);
}

// Labels hold 255 for unvisited, 254 for a bright pixel seen, and otherwise a group label. It
// returns -1 when the start is out of range or not 255, or when the group passes the limit at its
// first pixel. It returns 0 when the start is bright, 1 after flooding, and G3_ERR_ARGUMENT when
// the stack cannot be had.
int IDVisitMap(uint8_t** image, int w, int h, uint8_t** labels, int x, int y, int threshold,
               int label, int* size) {
    if (x < 0 || x >= w || y < 0 || y >= h || labels[y][x] != 255) {
        return -1;
    }
    if (image[y][x] > threshold) {
        labels[y][x] = 254;
        return 0;
    }
    // The flood is depth first with the neighbours taken below, above, left,
    // right, as a recursion would; an explicit stack keeps deep groups off
    // the call stack. Each frame is a labelled pixel and its next neighbour.
    struct Frame {
        int x;
        int y;
        int next;
    };
    // The limit is a quarter of the image area, e.g. 1024 for 64 x 64. A pixel is pushed only
    // while size stays within the limit, so at most limit frames are ever pushed and the stack of
    // limit + 1 frames suffices.
    const int64_t limit = static_cast<int64_t>(w) * h / 4;
    labels[y][x] = static_cast<uint8_t>(label);
    if (++*size > limit) {
        return -1;
    }
    auto* stack = static_cast<Frame*>(KSCAlloc(static_cast<size_t>(limit) + 1, sizeof(Frame)));
    if (stack == nullptr) {
        return G3_ERR_ARGUMENT;  // the group cannot be measured
    }
    static const int kStep[4][2] = {{0, 1}, {0, -1}, {-1, 0}, {1, 0}};
    int64_t depth = 0;
    stack[depth++] = {x, y, 0};
    while (depth > 0) {
        Frame& f = stack[depth - 1];
        // A frame pops once all four of its neighbours have been tried.
        if (f.next == 4) {
            --depth;
            continue;
        }
        const int nx = f.x + kStep[f.next][0];
        const int ny = f.y + kStep[f.next][1];
        ++f.next;
        if (nx < 0 || nx >= w || ny < 0 || ny >= h || labels[ny][nx] != 255) {
            continue;
        }
        if (image[ny][nx] > threshold) {
            labels[ny][nx] = 254;
            continue;
        }
        labels[ny][nx] = static_cast<uint8_t>(label);
        if (++*size > limit) {
            // Pixels past the limit are still labelled and counted in size; they just are not
            // pushed.
            continue;  // too large: this pixel does not spread
        }
        stack[depth++] = {nx, ny, 0};
    }
    KSFree(stack);
    return 1;
}

int IDFindBlackGroupCount(uint8_t** image, int w, int h, int* flag, int* largest) {
    uint8_t** labels = IDAllocByteImage(w, h);
    if (labels == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (w > 0 && h > 0) {
        // Every label starts as 255, unvisited, as IDVisitMap requires.
        std::memset(labels[0], 255, static_cast<size_t>(w) * h);
    }
    int label = 1;
    int small = 0;
    int biggest = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int size = 0;
            // Pixels of 128 or less are dark and join groups.
            const int visited = IDVisitMap(image, w, h, labels, x, y, 128, label, &size);
            if (visited == G3_ERR_ARGUMENT) {
                IDFreeImage(labels, h);
                return G3_ERR_ARGUMENT;
            }
            // Once label reaches 254, groups are still flooded but no longer counted.
            if (visited != 1 || label >= 254) {
                continue;
            }
            // Groups of six pixels or fewer leave their label to the next group.
            if (size > 6) {
                // Only groups over six pixels take a new label, add to the largest size, and count
                // as small when under 120 pixels.
                ++label;
                biggest = std::max(biggest, size);
                if (size < 120) {
                    ++small;
                }
            }
        }
    }
    IDFreeImage(labels, h);
    // The flag is set when small groups make at least half of label, e.g. 6 small of 10 counted
    // groups (label 11) gives 12 >= 11.
    if (flag != nullptr) {
        *flag = 2 * small >= label ? 1 : 0;
    }
    if (largest != nullptr) {
        *largest = biggest;
    }
    // Labels start at 1, so the result is one more than the groups counted.
    return label;
}

int IDcount_avg_delta(uint8_t** image, int w, int h, uint8_t** blockMap) {
    // Only whole 16 x 16 blocks are used; trailing rows and columns are ignored, and blocks marked
    // 255 in blockMap are skipped.
    const int bw = w / 16;
    const int bh = h / 16;
    int64_t sum = 0;
    int64_t blocks = 0;
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            if (blockMap[by][bx] == 255) {
                continue;
            }
            for (int y = 16 * by; y < 16 * by + 16; ++y) {
                for (int x = 16 * bx; x < 16 * bx + 16; ++x) {
                    sum += image[y][x];
                }
            }
            ++blocks;
        }
    }
    // Every pixel of a counted block is summed, so the count is in pixels.
    return blocks == 0 ? 0 : static_cast<int>(sum / (blocks * 256));
}

// The third argument is unused. v picks the accumulator: below 60 feeds sum0 and count0, 121 and
// above feeds sum1 and count1, and anything between adds nothing.
void IDsum_block(const uint8_t* first, int stride, int, int v, int* sum0, int* sum1, int* count0,
                 int* count1) {
    int* sum;
    int* count;
    if (v < 60) {
        sum = sum0;
        count = count0;
    } else if (v >= 121) {
        sum = sum1;
        count = count1;
    } else {
        return;
    }
    // The 8 x 8 block is summed, and its 64 pixels are added to the chosen count.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            *sum += first[static_cast<int64_t>(y) * stride + x];
        }
    }
    *count += 64;
}

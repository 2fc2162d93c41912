/*
 * Integer image-processing kernel for 8-bit greyscale images: buffer allocation, sorting and
 * selection, resampling and cropping, box, deviation and median filters, contrast normalisations,
 * edges and thresholds, region labelling, and coverage and dark-area measures. Images allocated
 * here are single blocks holding a table of row pointers followed by the pixel rows back to back,
 * so image[0] is also the start of all w * h pixels; many routines take that flat view of their
 * row-table arguments, and the flat-buffer routines take it directly. The measures chain the
 * filters: window means from slidingWindowSums feed the mean-deviation image, and the two feed
 * normalisation or dark-pixel counts. Intermediate images are held in WorkImage objects that are
 * freed when they leave scope. Formulas that need two's-complement wraparound go through add32,
 * sub32, mul32 and div32.
 */
#include "img_util.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "KernelSysLib.h"

namespace {

// The algorithm's integer formulas are defined in 32-bit two's-complement
// arithmetic; these give that result without signed overflow.
int32_t add32(int32_t a, int32_t b) {
    // Converting to uint32_t wraps modulo 2^32, and the cast back gives the two's-complement
    // value, so add32(2147483647, 1) is -2147483648 and not undefined behaviour.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t mul32(int32_t a, int32_t b) {
    // Example of the wrap: mul32(65536, 65536) is 0, because 2^32 reduces to 0 modulo 2^32.
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Pixel count of a w x h image as the 32-bit product the measures divide by.
int32_t pixelCount(int w, int h) { return mul32(w, h); }

// Truncating division that answers 0 instead of dividing by zero, and does
// not trap on INT32_MIN / -1.
int32_t div32(int32_t a, int32_t b) {
    // Callers such as the coverage measures divide by a pixel count; a zero count then yields 0
    // instead of a trap.
    if (b == 0) {
        return 0;
    }
    // Negating through sub32 turns INT32_MIN / -1 into INT32_MIN, the wrapped result, where the
    // plain division would overflow.
    if (b == -1) {
        return sub32(0, a);
    }
    // C++ division truncates toward zero, so div32(-7, 2) is -3, not -4.
    return a / b;
}

// Saturates to the byte range: 300 gives 255 and -5 gives 0.
uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

// One image block: row table, then the rows.
void** allocBlock(int width, int height, int elementSize, bool zeroAll) {
    // Negative sizes give no block at all, so callers see the same null as for an allocation
    // failure.
    if (width < 0 || height < 0 || elementSize < 0) {
        return nullptr;
    }
    // Row size and total are computed in 64 bits so that a product such as 70000 * 70000 is seen
    // as too large instead of wrapping to a small size.
    const int64_t rowBytes = static_cast<int64_t>(width) * elementSize;
    const int64_t total =
        static_cast<int64_t>(height) * static_cast<int64_t>(sizeof(void*)) + rowBytes * height;
    // The block size is a 32-bit int; a size that does not fit would hand
    // back a block smaller than its row table claims.
    if (total > INT32_MAX) {
        return nullptr;
    }
    // Only G3CAllocTypeImage passes zeroAll; the other cleared variants go through
    // allocClearedPixels and memset.
    void* raw = zeroAll ? KSCAlloc(1, static_cast<size_t>(total)) : KSAlloc(static_cast<uint64_t>(total));
    if (raw == nullptr) {
        return nullptr;
    }
    auto** rows = static_cast<void**>(raw);
    // Pixels begin right after the height row pointers. Example with 8-byte pointers, width 4,
    // height 3, element size 1: 24 bytes of table, rows at offsets 24, 28 and 32, 36 bytes in all,
    // released by one G3FreeImage of the returned pointer.
    auto* pixel = reinterpret_cast<uint8_t*>(rows + height);
    for (int i = 0; i < height; ++i) {
        // Rows are rowBytes apart with no padding, which is what lets the copy and flat-view
        // routines treat block[0] as w * h contiguous elements.
        rows[i] = pixel + static_cast<int64_t>(i) * rowBytes;
    }
    return rows;
}

void** allocClearedPixels(int width, int height, int elementSize) {
    void** block = allocBlock(width, height, elementSize, false);
    if (block != nullptr && height > 0) {
        // Only the pixel area is cleared; the row table was just written. With height 0 there is
        // no block[0] to clear from.
        std::memset(block[0], 0, static_cast<size_t>(width) * height * elementSize);
    }
    return block;
}

void copyPixels(void* destination, const void* source, int width, int height, int elementSize) {
    if (width > 0 && height > 0) {
        // One copy of the whole area relies on both images having contiguous pixels starting at
        // row 0, as blocks from allocBlock do.
        std::memcpy(destination, source, static_cast<size_t>(width) * height * elementSize);
    }
}

template <typename T>
T minOf(const T* values, int count) {
    // A count of 0 or 1 answers values[0], so the array must hold at least one element.
    if (count <= 1) {
        return values[0];
    }
    return *std::min_element(values, values + count);
}

template <typename T>
T maxOf(const T* values, int count) {
    if (count <= 1) {
        return values[0];
    }
    return *std::max_element(values, values + count);
}

// ---------------------------------------------------------------------------
// Sort

void swapElements(uint8_t* a, uint8_t* b, uint32_t size) {
    // Exchanging an element with itself is skipped; the quicksort and selection pass do ask for
    // that.
    if (a == b) {
        return;
    }
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Selection pass of a short range [lo, hi] (byte offsets from base): the
// largest element goes to the end, the first of equal maxima winning.
void selectionSort(uint8_t* base, int64_t lo, int64_t hi, uint32_t size, G3CompareFn compare) {
    // lo and hi are inclusive byte offsets of the first and last element. Each pass moves the
    // current maximum to hi and shrinks the range by one element, so the largest values settle
    // from the end backwards.
    while (hi > lo) {
        int64_t max = lo;
        for (int64_t p = lo + size; p <= hi; p += size) {
            // The strict comparison keeps the first of equal maxima, as the comment above states.
            if (compare(base + p, base + max) > 0) {
                max = p;
            }
        }
        swapElements(base + max, base + hi, size);
        hi -= size;
    }
}

// Ranges of eight elements or fewer are finished by the selection pass instead of being
// partitioned further.
constexpr int64_t kSelectionSortLimit = 8;

// The fifth smallest of nine bytes by a fixed network of 19 exchanges.
uint8_t medianOfNine(uint8_t* p) {
    // Each exchange leaves p[a] <= p[b]; the nine bytes are reordered in place, and only position
    // 4 is used afterwards.
    auto order = [p](int a, int b) {
        if (p[a] > p[b]) {
            std::swap(p[a], p[b]);
        }
    };
    order(1, 2); order(4, 5); order(7, 8);
    order(0, 1); order(3, 4); order(6, 7);
    order(1, 2); order(4, 5); order(7, 8);
    order(0, 3); order(5, 8); order(4, 7);
    order(3, 6); order(1, 4); order(2, 5);
    order(4, 7); order(4, 2); order(6, 4);
    order(4, 2);
    return p[4];
}

// ---------------------------------------------------------------------------
// Sliding window sums

// Runs a (2r + 1) x (2r + 1) window, clipped to the image, over every pixel
// with running column sums and a running row sum, so that the cost per pixel
// does not depend on the radius. enterRow(j) is called before row j joins
// the window, value(row, x) gives a pixel's value whenever its row joins or
// leaves, and emit(y, x, sum, count) receives each window.
template <typename EnterRow, typename Value, typename Emit>
int slidingWindowSums(int w, int h, int r, EnterRow enterRow, Value value, Emit emit) {
    // A negative radius is refused before any allocation.
    if (r < 0) {
        return G3_ERR_ARGUMENT;
    }
    // An empty image succeeds without calling enterRow, value or emit.
    if (w < 1 || h < 1) {
        return G3_OK;
    }
    // A window reaching past every side already holds the whole image: a
    // larger radius gives the same sums, at a cost that grows with it.
    r = std::min(r, std::max(w, h));
    // columnSums[x] holds the sum of value(row, x) over the rows now in the window, so a window
    // sum is a sum of at most 2r + 1 column entries.
    auto* columnSums = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(w), sizeof(int32_t)));
    if (columnSums == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // Rows now in the window; a window's pixel count is this times the number of its columns,
    // because every column holds the same rows.
    int32_t rowsInWindow = 0;
    // Output row y is complete once row y + r has entered, or the image has ended, so the loop
    // runs r steps past the last row.
    const int64_t steps = static_cast<int64_t>(h) + r;
    for (int64_t j = 0; j < steps; ++j) {
        // The window of output y = j - r spans rows j - 2r to j, so row j - 2r - 1 leaves now.
        // With r = 1, at j = 3 row 0 leaves and row 2's window holds rows 1 to 3.
        const int64_t leaving = j - 2 * static_cast<int64_t>(r) - 1;
        if (leaving >= 0) {
            for (int x = 0; x < w; ++x) {
                columnSums[x] -= value(static_cast<int>(leaving), x);
            }
            --rowsInWindow;
        }
        // Rows past the bottom never enter, so windows near the bottom hold fewer rows and their
        // count shrinks to match.
        if (j < h) {
            enterRow(static_cast<int>(j));
            for (int x = 0; x < w; ++x) {
                columnSums[x] += value(static_cast<int>(j), x);
            }
            ++rowsInWindow;
        }
        const int64_t y = j - r;
        if (y < 0) {
            continue;
        }
        int32_t sum = 0;
        int32_t count = 0;
        // The horizontal pass starts at x = -r so that the running sum already holds columns 0 to
        // r when x = 0. Example r = 1, w = 4: x = -1 adds column 0, x = 0 adds column 1 and emits
        // columns 0-1, x = 2 drops column 0 and adds column 3, x = 3 drops column 1 and emits
        // columns 2-3.
        for (int64_t x = -static_cast<int64_t>(r); x < w; ++x) {
            if (x > r) {
                sum -= columnSums[x - r - 1];
                // Each column contributes rowsInWindow pixels, so the count moves in those steps.
                count -= rowsInWindow;
            }
            if (x + r < w) {
                sum += columnSums[x + r];
                count += rowsInWindow;
            }
            if (x >= 0) {
                // The window always includes the pixel itself, so count is at least 1 here and the
                // callers' divisions by count cannot be by zero.
                emit(static_cast<int>(y), static_cast<int>(x), sum, count);
            }
        }
    }
    KSFree(columnSums);
    return G3_OK;
}

// Row hook for sums that read the source directly and need no per-row preparation.
void noRowHook(int) {}

// ---------------------------------------------------------------------------
// Otsu

struct OtsuSplit {
    int threshold;
    // Mean value of the pixels at or below the threshold, truncated.
    uint64_t lowerMean;
    // Mean value of the pixels above the threshold, truncated.
    uint64_t upperMean;
};

// The value that splits the histogram with the largest between-class
// variance (times the two class sizes), in wrapping unsigned 64-bit
// arithmetic; the first of equal scores wins. No split: all zero.
OtsuSplit otsuSplit(const uint32_t* histogram) {
    // Pixel count and value sum of the whole histogram; each lower-class tally is subtracted from
    // these to get the upper class.
    uint64_t total = 0;
    uint64_t totalSum = 0;
    for (uint64_t i = 0; i < 256; ++i) {
        total += histogram[i];
        totalSum += i * histogram[i];
    }
    OtsuSplit best{0, 0, 0};
    uint64_t bestScore = 0;
    uint64_t a = 0;
    uint64_t b = 0;
    // a and b are the pixel count and value sum of bins 0..i; empty bins are skipped, since they
    // cannot change a split.
    for (uint64_t i = 0; i < 256; ++i) {
        if (histogram[i] == 0) {
            continue;
        }
        a += histogram[i];
        b += i * histogram[i];
        const uint64_t l = total - a;
        const uint64_t r = totalSum - b;
        // l is 0 at the last occupied bin, where nothing is left above; that split is skipped.
        if (a == 0 || l == 0) {
            continue;
        }
        // With lower mean b/a and upper mean r/l this expands a * l * (b/a - r/l)^2, using
        // truncated divisions. Example: two pixels at 10 and two at 50; at i = 10, 400 * 2 / 2 +
        // 10000 * 2 / 2 - 2 * 20 * 100 = 6400 = 2 * 2 * 40^2.
        const uint64_t score = b * b * l / a + r * r * a / l - 2 * b * r;
        // Strict comparison keeps the first of equal scores, and a score of 0 never replaces the
        // all-zero result, so a histogram with one occupied bin answers threshold 0. In the
        // example above the split is threshold 10 with means 10 and 50; the threshold is the last
        // value of the lower class.
        if (score > bestScore) {
            bestScore = score;
            best = {static_cast<int>(i), b / a, r / l};
        }
    }
    return best;
}

void histogramOf(const uint8_t* bytes, int n, uint32_t* histogram) {
    // The histogram is cleared first; get_image_histo below adds into the caller's counts instead.
    std::memset(histogram, 0, 256 * sizeof(uint32_t));
    for (int i = 0; i < n; ++i) {
        ++histogram[bytes[i]];
    }
}

bool rectIsEmpty(const G3Rect* rect) {
    // Bounds are inclusive, so right == left is one column wide; null also counts as empty.
    return rect == nullptr || rect->right < rect->left || rect->bottom < rect->top;
}

// ---------------------------------------------------------------------------
// Edges

// |Gx| + |Gy| with side weights (side, centre, side) at every interior
// pixel; rowAt(y) gives the start of input row y.
template <typename RowAt>
void edgeMagnitude(int w, int h, int side, int centre, RowAt rowAt, uint16_t** edges) {
    // Border rows and columns are never written, and images smaller than 3 x 3 leave edges
    // untouched.
    if (h < 3 || w < 3) {
        return;
    }
    for (int y = 1; y < h - 1; ++y) {
        const uint8_t* up = rowAt(y - 1);
        const uint8_t* mid = rowAt(y);
        const uint8_t* down = rowAt(y + 1);
        for (int x = 1; x < w - 1; ++x) {
            // gx is the weighted right column minus the left column, gy the bottom row minus the
            // top. With Sobel weights (1, 2, 1) the sum of both magnitudes is at most 2040, and
            // with Scharr weights (3, 10, 3) at most 8160, so both fit in 16 bits.
            const int gx = side * up[x + 1] + centre * mid[x + 1] + side * down[x + 1] -
                           side * up[x - 1] - centre * mid[x - 1] - side * down[x - 1];
            const int gy = side * down[x - 1] + centre * down[x] + side * down[x + 1] -
                           side * up[x - 1] - centre * up[x] - side * up[x + 1];
            edges[y][x] = static_cast<uint16_t>(std::abs(gx) + std::abs(gy));
        }
    }
}

// ---------------------------------------------------------------------------
// 3 x 3 neighbourhoods

// Clears the destination and sets to 255 the 3 x 3 neighbourhood of every
// interior pixel the predicate picks.
template <typename Pick>
void markNeighbourhoods(const uint8_t* source, uint8_t* destination, int w, int h, Pick pick) {
    if (w < 1 || h < 1) {
        return;
    }
    // The whole destination is cleared first; border pixels can only become 255 as neighbours of a
    // picked interior pixel.
    std::memset(destination, 0, static_cast<size_t>(w) * h);
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            if (!pick(source[static_cast<int64_t>(y) * w + x])) {
                continue;
            }
            for (int dy = -1; dy <= 1; ++dy) {
                // Sets columns x - 1 to x + 1 of rows y - 1 to y + 1; the pixel is interior, so
                // these stay inside the image.
                std::memset(destination + static_cast<int64_t>(y + dy) * w + x - 1, 255, 3);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Region labelling

// Union-find entry: own index, parent, final label.
struct RegionEntry {
    int32_t index;
    // Parent in the union-find forest; an entry is a root when parent equals its own index.
    int32_t parent;
    // Consecutive region number, valid only after numberRoots.
    int32_t label;
};

class RegionTable {
public:
    // Capacity is at least 1 so that grow always has a size to enlarge.
    explicit RegionTable(int capacity) : capacity_(std::max(1, capacity)) {
        entries_ = static_cast<RegionEntry*>(KSCAlloc(static_cast<size_t>(capacity_), sizeof(RegionEntry)));
    }
    ~RegionTable() { KSFree(entries_); }
    RegionTable(const RegionTable&) = delete;
    RegionTable& operator=(const RegionTable&) = delete;

    // False when the first allocation failed; the table must not be used then.
    bool ok() const { return entries_ != nullptr; }
    int size() const { return size_; }

    // Index of a new entry, or -1 when the table cannot grow.
    int32_t add() {
        // When the table is full it is enlarged before the new entry is written; a failed
        // enlargement leaves the existing entries intact.
        if (size_ == capacity_ && !grow()) {
            return -1;
        }
        // A new entry is its own root, with label 0 until numbering.
        entries_[size_] = {size_, size_, 0};
        return size_++;
    }

    int32_t find(int32_t e) {
        int32_t root = e;
        // First pass walks up to the root; the second points every entry on the path directly at
        // it, so later finds on that path take one step.
        while (entries_[root].parent != root) {
            root = entries_[root].parent;
        }
        while (entries_[e].parent != root) {
            const int32_t next = entries_[e].parent;
            entries_[e].parent = root;
            e = next;
        }
        return root;
    }

    // The candidate's root goes under the other's root.
    void join(int32_t candidate, int32_t other) {
        const int32_t a = find(candidate);
        const int32_t b = find(other);
        // Only distinct roots are linked, so no entry becomes its own ancestor through a cycle.
        if (a != b) {
            entries_[a].parent = b;
        }
    }

    // Numbers the roots in creation order; returns their count.
    int32_t numberRoots() {
        // Labels follow root index order, giving regions the numbers 0 to count - 1.
        int32_t next = 0;
        for (int32_t i = 0; i < size_; ++i) {
            if (entries_[i].parent == i) {
                entries_[i].label = next++;
            }
        }
        return next;
    }

    // Only meaningful after numberRoots; a later join would leave the new root's label stale.
    int32_t labelOf(int32_t e) { return entries_[find(e)].label; }

private:
    bool grow() {
        // Growth by half, at least one: 1000 becomes 1500, 1 becomes 2.
        const int64_t bigger = static_cast<int64_t>(capacity_) + std::max(1, capacity_ / 2);
        if (bigger > INT32_MAX) {
            return false;
        }
        auto* grown = static_cast<RegionEntry*>(KSCAlloc(static_cast<size_t>(bigger), sizeof(RegionEntry)));
        if (grown == nullptr) {
            return false;
        }
        // Only the size_ used entries are copied across.
        std::memcpy(grown, entries_, static_cast<size_t>(size_) * sizeof(RegionEntry));
        KSFree(entries_);
        entries_ = grown;
        capacity_ = static_cast<int32_t>(bigger);
        return true;
    }

    int32_t capacity_;
    int32_t size_ = 0;
    RegionEntry* entries_ = nullptr;
};

// ---------------------------------------------------------------------------
// Block measures

// Sum and variance of a size x size window (variance around the truncated
// mean, truncated).
struct BlockStats {
    // Sum of the window's pixels; for 6 x 6 at most 36 * 255 = 9180.
    int32_t sum;
    // Mean squared deviation from the truncated mean, truncated again.
    int32_t variance;
};

// Two passes, the second needing the mean of the first. Example: 35 pixels of 10 and one of 16
// give sum 366, mean 10, squares 36, variance 1.
BlockStats windowStats(const uint8_t* image, int stride, int top, int left, int size) {
    int32_t sum = 0;
    for (int y = 0; y < size; ++y) {
        const uint8_t* row = image + static_cast<int64_t>(top + y) * stride + left;
        for (int x = 0; x < size; ++x) {
            sum += row[x];
        }
    }
    const int32_t area = size * size;
    const int32_t mean = sum / area;
    int32_t squares = 0;
    for (int y = 0; y < size; ++y) {
        const uint8_t* row = image + static_cast<int64_t>(top + y) * stride + left;
        for (int x = 0; x < size; ++x) {
            const int32_t d = row[x] - mean;
            squares += d * d;
        }
    }
    return {sum, squares / area};
}

// Side of the blocks and windows used by the deviation measures.
constexpr int kDeviationBlock = 6;

// Variance of n flat bytes in 32-bit arithmetic.
int32_t flatVariance(const uint8_t* pixels, int32_t n) {
    if (n <= 0) {
        return 0;
    }
    // Sum and squares are accumulated unsigned so that they wrap instead of overflowing.
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        sum += pixels[i];
    }
    const int32_t mean = div32(static_cast<int32_t>(sum), n);
    uint32_t squares = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t d = sub32(pixels[i], mean);
        squares += static_cast<uint32_t>(mul32(d, d));
    }
    return div32(static_cast<int32_t>(squares), n);
}

// Visits the 6 x 6 blocks of the deviation measures in raster order: tops
// 0, 6, ... below h - 6 and lefts 0, 6, ... below w - 6.
template <typename Visit>
void forEachDeviationBlock(int w, int h, Visit visit) {
    // The block top stays below h - 6, so for h = 12 only y = 0 is visited and rows 6 to 11 are
    // never covered.
    for (int y = 0; y < h - kDeviationBlock; y += kDeviationBlock) {
        for (int x = 0; x < w - kDeviationBlock; x += kDeviationBlock) {
            visit(y, x);
        }
    }
}

// Calls visit(y, x) for every pixel of a rectangle, row by row.
template <typename Visit>
void forEachInRect(const G3Rect* rect, Visit visit) {
    if (rectIsEmpty(rect)) {
        return;
    }
    // Inclusive bounds, matching rectIsEmpty.
    for (int y = rect->top; y <= rect->bottom; ++y) {
        for (int x = rect->left; x <= rect->right; ++x) {
            visit(y, x);
        }
    }
}

// Pixels whose level is below threshold and whose deviation is below the
// limit; they are marked in the mask when one is given.
int32_t countDark(uint8_t** mask, const uint8_t* level, const uint8_t* deviation, int32_t n,
                  int threshold, int deviationLimit) {
    int32_t dark = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Both comparisons are strict: a level equal to the threshold is not dark.
        if (level[i] < threshold && deviation[i] < deviationLimit) {
            ++dark;
            if (mask != nullptr) {
                // Marks through mask[0] with a flat index, so the mask must have contiguous rows.
                mask[0][i] = 255;
            }
        }
    }
    return dark;
}

// Work images of the measures, released on every path.
class WorkImage {
public:
    // Allocated without clearing; users must fill every pixel before reading it.
    WorkImage(int w, int h) : rows_(G3AllocByteImage(w, h)) {}
    ~WorkImage() { G3FreeImage(rows_); }
    WorkImage(const WorkImage&) = delete;
    WorkImage& operator=(const WorkImage&) = delete;
    // False when allocation failed; get and pixels must not be used then.
    explicit operator bool() const { return rows_ != nullptr; }
    uint8_t** get() const { return rows_; }
    // Flat view of the whole image, valid because its rows come from one allocBlock.
    uint8_t* pixels() const { return rows_[0]; }

private:
    uint8_t** rows_;
};

}  // namespace

// ===========================================================================
// Integer helpers and image buffers

int32_t G3IntMin(const int32_t* values, int count) { return minOf(values, count); }
// All four answer the first element for counts of 0 or 1, so the array must hold one value at
// least.
int32_t G3IntMax(const int32_t* values, int count) { return maxOf(values, count); }
uint8_t G3ByteMin(const uint8_t* bytes, int length) { return minOf(bytes, length); }
uint8_t G3ByteMax(const uint8_t* bytes, int length) { return maxOf(bytes, length); }

// Wraps: 46341 squared exceeds INT32_MAX and comes back as -2147479015.
int32_t G3SqrInt(int32_t a) { return mul32(a, a); }

// G3AbsInt(INT32_MIN) wraps back to INT32_MIN.
int32_t G3AbsInt(int32_t a) { return a < 0 ? sub32(0, a) : a; }

uint8_t** G3AllocByteImage(int width, int height) {
    return reinterpret_cast<uint8_t**>(allocBlock(width, height, 1, false));
}

// The C variants return images with every pixel 0; the plain variants leave pixels as allocated.
uint8_t** G3CAllocByteImage(int width, int height) {
    return reinterpret_cast<uint8_t**>(allocClearedPixels(width, height, 1));
}

int32_t** G3AllocIntImage(int width, int height) {
    return reinterpret_cast<int32_t**>(allocBlock(width, height, 4, false));
}

int32_t** G3CAllocIntImage(int width, int height) {
    return reinterpret_cast<int32_t**>(allocClearedPixels(width, height, 4));
}

void** G3AllocTypeImage(int width, int height, int elementSize) {
    return allocBlock(width, height, elementSize, false);
}

void** G3CAllocTypeImage(int width, int height, int elementSize) {
    return allocBlock(width, height, elementSize, true);
}

uint16_t** G3CAllocUShortImage(int width, int height) {
    return reinterpret_cast<uint16_t**>(G3CAllocTypeImage(width, height, 2));
}

// The three copies move w * h elements in one block and require both images to have contiguous
// pixels from row 0.
void G3CopyByteImage(uint8_t** destination, const uint8_t* const* source, int width, int height) {
    copyPixels(destination[0], source[0], width, height, 1);
}

void G3CopyUShortImage(uint16_t** destination, const uint16_t* const* source, int width,
                       int height) {
    copyPixels(destination[0], source[0], width, height, 2);
}

void G3CopyIntImage(int32_t** destination, const int32_t* const* source, int width, int height) {
    copyPixels(destination[0], source[0], width, height, 4);
}

// Row table and pixels are one allocation, so one free releases a whole image.
void G3FreeImage(void* image) { KSFree(image); }

void G3Qsort(void* base, uint32_t count, uint32_t elementSize, G3CompareFn compare) {
    // Fewer than two elements, or zero-sized ones, need no sorting.
    if (count < 2 || elementSize == 0) {
        return;
    }
    auto* bytes = static_cast<uint8_t*>(base);
    const int64_t size = elementSize;
    // Pending ranges as byte offsets. The larger part is always the one
    // pushed, so the depth stays below the bit count of the element count.
    int64_t pendingLo[64];
    int64_t pendingHi[64];
    int depth = 0;
    int64_t lo = 0;
    // hi is the inclusive byte offset of the last element; lo and hi are byte offsets throughout.
    int64_t hi = static_cast<int64_t>(count - 1) * size;
    for (;;) {
        const int64_t n = (hi - lo) / size + 1;
        bool more = false;
        if (n <= kSelectionSortLimit) {
            selectionSort(bytes, lo, hi, elementSize, compare);
        } else {
            // The middle element is moved to lo and serves as pivot; with n = 9 it is element 4.
            swapElements(bytes + lo + (n / 2) * size, bytes + lo, elementSize);
            int64_t low = lo;
            // high starts one element past hi because the scan below pre-decrements.
            int64_t high = hi + size;
            for (;;) {
                // low skips elements not above the pivot, stopping at hi + size at most.
                do {
                    low += size;
                } while (low <= hi && compare(bytes + low, bytes + lo) <= 0);
                // high skips elements not below the pivot and stops at lo at the latest, where the
                // pivot sits.
                do {
                    high -= size;
                } while (high > lo && compare(bytes + high, bytes + lo) >= 0);
                // Once the scans cross, everything before low is not above the pivot and
                // everything after high is not below it; elements strictly between high and low
                // equal the pivot.
                if (high < low) {
                    break;
                }
                swapElements(bytes + low, bytes + high, elementSize);
            }
            // The pivot lands at high, its final place. Ranges lo..high - size and low..hi remain,
            // and the elements between them, all equal to the pivot, are already placed.
            swapElements(bytes + lo, bytes + high, elementSize);
            // Compares the byte extents of the left part (lo to high - size) and the right part
            // (low to hi) to decide which one to push.
            if (high - 1 - lo >= hi - low) {
                // A part is kept only when it holds two or more elements; a single element is
                // already in place.
                if (lo + size < high) {
                    pendingLo[depth] = lo;
                    pendingHi[depth] = high - size;
                    ++depth;
                }
                if (low < hi) {
                    lo = low;
                    more = true;
                }
            } else {
                if (low < hi) {
                    pendingLo[depth] = low;
                    pendingHi[depth] = hi;
                    ++depth;
                }
                if (lo + size < high) {
                    hi = high - size;
                    more = true;
                }
            }
        }
        if (more) {
            continue;
        }
        // An empty stack with no part to continue means every range is sorted.
        if (depth == 0) {
            return;
        }
        --depth;
        lo = pendingLo[depth];
        hi = pendingHi[depth];
    }
}

// ===========================================================================
// Image geometry and resampling

uint8_t** resample_image(const uint8_t* source, int w, int h, int newWidth, int newHeight) {
    // Any null or non-positive size yields null without allocating.
    if (source == nullptr || w < 1 || h < 1 || newWidth < 1 || newHeight < 1) {
        return nullptr;
    }
    // Positions are in units of 1/2^20 pixel; steps are in units of 1/1024 pixel.
    constexpr int64_t kOne = int64_t(1) << 20;  // one pixel in position units
    // Step in 1/1024 pixel per output pixel: w = 100 to newWidth = 200 gives 512, half a pixel;
    // shrinking 100 to 50 gives 2048 and is refused below.
    const int64_t sx = static_cast<int64_t>(w) * 1024 / newWidth;
    const int64_t sy = static_cast<int64_t>(h) * 1024 / newHeight;
    // At a step of two pixels or more the first output row or column would
    // sit a whole pixel before the source.
    if (sx >= 2048 || sy >= 2048) {
        return nullptr;
    }
    // Positions are 32-bit; larger images would wrap them.
    const int64_t lastX = static_cast<int64_t>(newWidth - 1) * sx * 1024;
    const int64_t lastY = static_cast<int64_t>(newHeight - 1) * sy * 1024;
    if (lastX > INT32_MAX || lastY > INT32_MAX) {
        return nullptr;
    }
    uint8_t** out = G3AllocByteImage(newWidth, newHeight);
    if (out == nullptr) {
        return nullptr;
    }
    // Integer part and fraction (1/1024) of output position k along an axis
    // of the given step; fraction 0 means no interpolation, as at negative
    // positions and in the last source row or column.
    struct Sample {
        int32_t index;
        int32_t fraction;
    };
    // Output k samples source position (k + 0.5) * step - 0.5 in pixels, so pixel centres line up.
    // For step 512 (double size): k = 0 gives -262144, index 0 and fraction -256 turned into 0; k
    // = 1 gives 262144, index 0 and fraction 256, a quarter of the way to the next pixel.
    auto sampleAt = [](int64_t step, int k, int last) {
        const auto position = static_cast<int32_t>(-(step * 512) + k * (step * 1024));
        const auto index = static_cast<int32_t>(position / kOne);
        // The fraction is the 1/1024 part of the position; division truncates toward zero, so
        // small negative positions give index 0 and a negative fraction.
        const int32_t fraction = (position / 1024) % 1024;
        // A zero fraction in the last row or column keeps the interpolation from reading the pixel
        // one beyond it.
        return Sample{index, fraction < 0 || index == last ? 0 : fraction};
    };
    // Column samples are the same for every output row, so they are computed once.
    auto* columns = static_cast<Sample*>(KSCAlloc(static_cast<size_t>(newWidth), sizeof(Sample)));
    if (columns == nullptr) {
        G3FreeImage(out);
        return nullptr;
    }
    for (int j = 0; j < newWidth; ++j) {
        columns[j] = sampleAt(sx, j, w - 1);
    }
    for (int i = 0; i < newHeight; ++i) {
        const Sample row = sampleAt(sy, i, h - 1);
        const int32_t r = row.index;
        const int32_t fy = row.fraction;
        const uint8_t* above = source + static_cast<int64_t>(r) * w;
        // Inside the last source row fy is 0, so this pointer is formed but never read.
        const uint8_t* below = above + w;  // read only when fy > 0
        uint8_t* dst = out[i];
        for (int j = 0; j < newWidth; ++j) {
            const int32_t c = columns[j].index;
            const int32_t fx = columns[j].fraction;
            const int32_t a = above[c];
            int32_t v;
            // Both fractions zero: the source pixel is copied unchanged.
            if (fx == 0 && fy == 0) {
                v = a;
            } else if (fx == 0) {
                // Linear blend in 1/1024 with +512 rounding: between 0 and 255 at fraction 256, (0
                // * 768 + 255 * 256 + 512) >> 10 = 64.
                v = (a * (1024 - fy) + below[c] * fy + 512) >> 10;
            } else if (fy == 0) {
                v = (a * (1024 - fx) + above[c + 1] * fx + 512) >> 10;
            } else {
                const int32_t top = a * (1024 - fx) + above[c + 1] * fx;
                const int32_t bottom = below[c] * (1024 - fx) + below[c + 1] * fx;
                // Bilinear case: both weights multiply to 1/2^20, so 2^19 is the half used for
                // rounding.
                v = (top * (1024 - fy) + bottom * fy + (1 << 19)) >> 20;
            }
            dst[j] = static_cast<uint8_t>(v);
        }
    }
    KSFree(columns);
    return out;
}

uint8_t** crop_image(uint8_t** image, int w, int h, int newWidth, int newHeight) {
    uint8_t** out = nullptr;
    // A crop larger than the image in either dimension, or one smaller than 1, gives null.
    if (image != nullptr && newWidth >= 1 && newHeight >= 1 && newWidth <= w && newHeight <= h) {
        out = G3AllocByteImage(newWidth, newHeight);
        if (out != nullptr) {
            // Centred crop; an odd margin puts the extra pixel on the bottom or right. Example w =
            // 10, newWidth = 7: left = 1, leaving 2 columns on the right.
            const int top = (h - newHeight) / 2;
            const int left = (w - newWidth) / 2;
            for (int y = 0; y < newHeight; ++y) {
                std::memcpy(out[y], image[top + y] + left, static_cast<size_t>(newWidth));
            }
        }
    }
    // The input is freed on every path, including the null result, so the caller must not use it
    // afterwards.
    G3FreeImage(image);
    return out;
}

uint8_t** clip_image(uint8_t** image, int w, int h, int left, int top, int right, int bottom) {
    // Unlike crop_image, the input is handed back unfreed when the margins are invalid or
    // allocation fails; callers keep whichever pointer is returned.
    if (image == nullptr || left < 0 || top < 0 || right < 0 || bottom < 0) {
        return image;
    }
    const int64_t newWidth = static_cast<int64_t>(w) - left - right;
    const int64_t newHeight = static_cast<int64_t>(h) - top - bottom;
    // Margins that leave nothing also return the input unchanged.
    if (newWidth <= 0 || newHeight <= 0) {
        return image;
    }
    uint8_t** out = G3AllocByteImage(static_cast<int>(newWidth), static_cast<int>(newHeight));
    if (out == nullptr) {
        return image;
    }
    for (int y = 0; y < newHeight; ++y) {
        std::memcpy(out[y], image[top + y] + left, static_cast<size_t>(newWidth));
    }
    // Only on success is the input freed and replaced by the smaller image.
    G3FreeImage(image);
    return out;
}

void crop_central_image8_g3(uint8_t* image, int w, int h, int newWidth, int newHeight) {
    if (image == nullptr || newWidth < 1 || newHeight < 1 || newWidth > w || newHeight > h) {
        return;
    }
    // Same centring as crop_image; the result is packed at the start of the same buffer with rows
    // newWidth apart.
    const int top = (h - newHeight) / 2;
    const int left = (w - newWidth) / 2;
    // Each packed row starts at or before its source row, so moving from the
    // top never overwrites a row still to be moved.
    for (int y = 0; y < newHeight; ++y) {
        std::memmove(image + static_cast<int64_t>(y) * newWidth,
                     image + static_cast<int64_t>(top + y) * w + left, static_cast<size_t>(newWidth));
    }
}

void FlipImage(uint8_t** destination, const uint8_t* const* source, int w, int h, int mode) {
    // Modes: 1 mirrors each row, 2 swaps rows top to bottom, 3 does both; other modes, and empty
    // sizes, leave the destination untouched.
    if (mode < 1 || mode > 3 || w < 1 || h < 1) {
        return;
    }
    // Copy first, then turn the destination in place: the same steps serve
    // a separate destination and an in-place flip.
    if (destination[0] != source[0]) {
        // Both images are treated as contiguous w * h bytes; a shared first row means an in-place
        // flip and needs no copy.
        std::memmove(destination[0], source[0], static_cast<size_t>(w) * h);
    }
    if (mode == 1) {
        for (int y = 0; y < h; ++y) {
            std::reverse(destination[y], destination[y] + w);
        }
    } else if (mode == 2) {
        // With odd h the middle row stays put.
        for (int y = 0; y < h / 2; ++y) {
            std::swap_ranges(destination[y], destination[y] + w, destination[h - 1 - y]);
        }
    } else {
        // Reversing the flat buffer mirrors both the rows and their order, the same as modes 1 and
        // 2 together.
        std::reverse(destination[0], destination[0] + static_cast<int64_t>(w) * h);
    }
}

// ===========================================================================
// Smoothing and rank filters

int G3SmoothImage(uint8_t** destination, const uint8_t* const* source, int w, int h, int radius) {
    // Box mean over a (2r + 1)-square window clipped to the image, truncated; at a corner with
    // radius 1 the window holds 4 pixels.
    return slidingWindowSums(
        w, h, radius, noRowHook, [source](int row, int x) -> int32_t { return source[row][x]; },
        [destination](int y, int x, int32_t sum, int32_t count) {
            destination[y][x] = static_cast<uint8_t>(sum / count);
        });
}

int G3GetVarImage(uint8_t** destination, const uint8_t* const* image,
                  const uint8_t* const* mean, int w, int h, int radius, int floor) {
    // Window mean of |mean - pixel|, a mean absolute deviation from the given mean image, raised
    // to at least floor and clamped to 0..255.
    return slidingWindowSums(
        w, h, radius, noRowHook,
        [image, mean](int row, int x) -> int32_t { return std::abs(mean[row][x] - image[row][x]); },
        [destination, floor](int y, int x, int32_t sum, int32_t count) {
            destination[y][x] = clampByte(std::max(floor, sum / count));
        });
}

int G3MedianImage(uint8_t** destination, const uint8_t* const* source, int w, int h, int radius) {
    if (radius < 0) {
        return G3_ERR_ARGUMENT;
    }
    if (w < 1 || h < 1) {
        return G3_OK;
    }
    // Window height b and the most columns a window can span, which size the two buffers.
    const int64_t b = 2 * static_cast<int64_t>(radius) + 1;
    const int64_t widest = std::min<int64_t>(w, b);
    // One ring of b slots per image column, holding the column's values of
    // the last b source rows; slots without a row hold 0 and are left out
    // by count.
    auto* ring = static_cast<uint8_t*>(KSCAlloc(static_cast<size_t>(w), static_cast<size_t>(b)));
    // Scratch for one window's b * widest values, which the sort and selection reorder.
    auto* values = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(b * widest)));
    if (ring == nullptr || values == nullptr) {
        KSFree(ring);
        KSFree(values);
        return G3_ERR_NO_MEMORY;
    }
    // Number of ring slots that hold real rows.
    int64_t filled = 0;
    for (int64_t j = 0; j < h + static_cast<int64_t>(radius); ++j) {
        // Row j replaces row j - b, which is exactly the row leaving the window of output y = j -
        // radius.
        const int64_t slot = j % b;
        if (j < h) {
            for (int x = 0; x < w; ++x) {
                ring[x * b + slot] = source[j][x];
            }
            // While fewer than b rows have been seen the ring is still filling; after that each
            // entering row replaces a leaving one and the count stays.
            if (j < b) {
                ++filled;
            }
        } else if (j >= b) {
            for (int x = 0; x < w; ++x) {
                ring[x * b + slot] = 0;
            }
            --filled;
        }
        const int64_t y = j - radius;
        if (y < 0) {
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const int64_t first = std::max(0, x - radius);
            const int64_t last = std::min<int64_t>(w - 1, static_cast<int64_t>(x) + radius);
            const int64_t d = last - first + 1;
            const int64_t n = b * d;
            std::memcpy(values, ring + first * b, static_cast<size_t>(n));
            // Empty slots hold 0, the smallest byte, so they sort first; skipping them selects
            // among the real values only.
            const int64_t empty = (b - filled) * d;  // zeros of empty slots sort first
            const int64_t m = n - empty;
            // Upper and lower middle among the m real values; with empty = 2 and m = 4, positions
            // 4 and 3, and for odd m both are the same.
            const int64_t upper = empty + m / 2;
            const int64_t lower = empty + (m - 1) / 2;
            int32_t hi;
            int32_t lo;
            // Small windows are sorted outright; larger ones use selection, which keeps the same
            // multiset of values, so a second selection on the reordered buffer is still correct.
            if (n < 7) {
                G3Qsort(values, static_cast<uint32_t>(n), 1, PixelCmp);
                hi = values[upper];
                lo = values[lower];
            } else {
                hi = QuickSelect(values, static_cast<int>(n), static_cast<int>(upper));
                lo = (m % 2 == 1) ? hi : QuickSelect(values, static_cast<int>(n), static_cast<int>(lower));
            }
            // Mean of the two middles, truncated: 10 and 13 give 11.
            destination[y][x] = static_cast<uint8_t>((hi + lo) / 2);
        }
    }
    KSFree(ring);
    KSFree(values);
    return G3_OK;
}

int medium_filter(uint8_t* image, int w, int h) {
    // Images narrower or shorter than 3 are left as they are; border pixels are never changed.
    if (image == nullptr || w < 3 || h < 3) {
        return G3_OK;
    }
    // Filtered rows wait two rows before they are written back, so every
    // median is taken over unfiltered pixels.
    auto* pending = static_cast<uint8_t*>(KSCAlloc(3, static_cast<size_t>(w)));
    if (pending == nullptr) {
        return G3_OK;
    }
    auto rowAt = [image, w](int y) { return image + static_cast<int64_t>(y) * w; };
    // Only interior columns go back; the border columns of the pending rows are never written.
    auto writeBack = [&](int y) {
        std::memcpy(rowAt(y) + 1, pending + static_cast<int64_t>(y % 3) * w + 1, static_cast<size_t>(w - 2));
    };
    uint8_t nine[9];
    for (int y = 1; y < h - 1; ++y) {
        const uint8_t* up = rowAt(y - 1);
        const uint8_t* mid = rowAt(y);
        const uint8_t* down = rowAt(y + 1);
        uint8_t* out = pending + static_cast<int64_t>(y % 3) * w;
        for (int x = 1; x < w - 1; ++x) {
            for (int k = 0; k < 3; ++k) {
                nine[k] = up[x - 1 + k];
                nine[3 + k] = mid[x - 1 + k];
                nine[6 + k] = down[x - 1 + k];
            }
            out[x] = medianOfNine(nine);
        }
        // After row y is filtered, the next median reads rows y to y + 2, so row y - 2 is no
        // longer needed, and its slot (y - 2) % 3 is the one the next row reuses.
        if (y >= 3) {
            writeBack(y - 2);
        }
    }
    // The last two filtered rows are still pending. For h = 4 no row was written in the loop, and
    // this writes rows 1 and 2.
    for (int y = std::max(1, h - 3); y < h - 1; ++y) {
        writeBack(y);
    }
    KSFree(pending);
    return G3_OK;
}

int PixelCmp(const void* a, const void* b) {
    // Byte difference, from -255 to 255, negative when a sorts first.
    return *static_cast<const uint8_t*>(a) - *static_cast<const uint8_t*>(b);
}

// Returns the k-th smallest byte (0-based) and reorders the array around it; an out-of-range k or
// null array gives 0.
uint8_t QuickSelect(uint8_t* bytes, int n, int k) {
    if (bytes == nullptr || k < 0 || k >= n) {
        return 0;
    }
    int lo = 0;
    int hi = n - 1;
    while (lo < hi) {
        // Partitions the active range around the value at k: after the inner loop, bytes lo..j are
        // at most the pivot and i..hi at least it.
        const uint8_t pivot = bytes[k];
        int i = lo;
        int j = hi;
        do {
            while (bytes[i] < pivot) {
                ++i;
            }
            while (pivot < bytes[j]) {
                --j;
            }
            if (i <= j) {
                std::swap(bytes[i], bytes[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Only the part holding k is kept; when k lies between j and i, both bounds move and the
        // loop ends with bytes[k] equal to the pivot.
        if (j < k) {
            lo = i;
        }
        if (k < i) {
            hi = j;
        }
    }
    return bytes[k];
}

// ===========================================================================
// Intensity normalisation

void max_min_normalize(uint8_t** image, int w, int h) {
    // Null or empty images are left unchanged, and an image of one grey level is left unchanged
    // below.
    if (image == nullptr || w < 1 || h < 1) {
        return;
    }
    uint8_t* pixels = image[0];
    const int64_t n = static_cast<int64_t>(w) * h;
    const int32_t low = *std::min_element(pixels, pixels + n);
    const int32_t high = *std::max_element(pixels, pixels + n);
    if (high == low) {
        return;
    }
    // Gain per grey level in 1/1024; low 50 and high 150 give 2611.
    const int32_t k = 261120 / (high - low);  // 255 * 1024 per grey level
    for (int64_t i = 0; i < n; ++i) {
        // Rounded scaling; with the numbers above, 150 maps to (100 * 2611 + 512) / 1024 = 255 and
        // 100 to 127. The product never passes 261120, so results stay within 0..255.
        pixels[i] = static_cast<uint8_t>(((pixels[i] - low) * k + 512) / 1024);
    }
}

void G3MaxMinNorImage(uint8_t** destination, const uint8_t* const* source, int w, int h) {
    // Both images must have contiguous pixels from row 0.
    G3CopyByteImage(destination, source, w, h);
    max_min_normalize(destination, w, h);
}

void normalize(const uint16_t* const* image, int w, int h, uint8_t** destination) {
    if (w < 1 || h < 1) {
        return;
    }
    // A rectangle over the whole image.
    const G3Rect whole{0, w - 1, 0, h - 1};
    normalize_roi(image, w, h, destination, &whole);
}

void normalize_roi(const uint16_t* const* image, int, int, uint8_t** destination,
                   const G3Rect* rect) {
    int32_t low = 65535;
    int32_t high = 0;
    forEachInRect(rect, [&](int y, int x) {
        // Each 16-bit value is read as signed, so values above 32767 count as negative.
        const int32_t v = static_cast<int16_t>(image[y][x]);
        low = std::min(low, v);
        high = std::max(high, v);
    });
    if (high <= low) {
        return;  // flat (or empty): no stretch is defined
    }
    forEachInRect(rect, [&](int y, int x) {
        const int32_t v = static_cast<int16_t>(image[y][x]);
        // Only pixels inside the rectangle are written. Example low 100, high 300, value 200: 100
        // * 255 / 200 = 127.
        destination[y][x] = static_cast<uint8_t>((v - low) * 255 / (high - low));
    });
}

void image_subtract(const uint8_t* const* a, const uint8_t* const* b, int w, int h,
                    uint8_t** destination, const G3Rect* rect) {
    if (w < 1 || h < 1 || rectIsEmpty(rect)) {
        return;
    }
    // Holds the signed differences, from -255 to 255, for the second pass.
    auto** difference = reinterpret_cast<int16_t**>(G3CAllocTypeImage(w, h, 2));
    if (difference == nullptr) {
        return;
    }
    // With high starting at 0 and low at 10000, the stretch range includes 0 unless the
    // differences pass it in both directions. Example differences -20..40: a difference of 10 maps
    // to 30 * 255 / 60 = 127.
    int32_t low = 10000;
    int32_t high = 0;
    forEachInRect(rect, [&](int y, int x) {
        const int16_t d = static_cast<int16_t>(a[y][x] - b[y][x]);
        difference[y][x] = d;
        low = std::min<int32_t>(low, d);
        high = std::max<int32_t>(high, d);
    });
    if (high > low) {
        forEachInRect(rect, [&](int y, int x) {
            // Pixels outside the rectangle, and the whole destination when every difference is
            // equal, are left as they were.
            destination[y][x] = static_cast<uint8_t>((difference[y][x] - low) * 255 / (high - low));
        });
    }
    G3FreeImage(difference);
}

// Local contrast stretch: window mean, then window mean deviation with a floor, then each pixel
// mapped over [mean - deviation, mean + deviation].
int moving_normalize(uint8_t** image, int w, int h, int meanRadius, int deviationRadius,
                     int deviationFloor) {
    if (image == nullptr || w < 1 || h < 1) {
        return G3_ERR_ARGUMENT;
    }
    WorkImage mean(w, h);
    WorkImage deviation(w, h);
    // Both work images are freed by their destructors on every return path.
    if (!mean || !deviation) {
        return G3_ERR_NO_MEMORY;
    }
    int rc = G3SmoothImage(mean.get(), image, w, h, meanRadius);
    if (rc == G3_OK) {
        rc = G3GetVarImage(deviation.get(), image, mean.get(), w, h, deviationRadius, deviationFloor);
    }
    if (rc == G3_OK) {
        G3NormalizeImage(image, mean.get(), deviation.get(), w, h);
    }
    return rc;
}

// Example: mean 100 and deviation 20 give the range 80..120, so 110 maps to 30 * 255 / 40 = 191,
// anything at or below 80 to 0 and anything at or above 120 to 255.
void G3NormalizeImage(uint8_t** image, const uint8_t* const* mean, const uint8_t* const* deviation,
                      int w, int h) {
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int32_t m = mean[y][x];
            const int32_t s = deviation[y][x];
            const int32_t low = std::max(m - s, 0);
            const int32_t high = std::min(m + s, 255);
            // A zero deviation leaves an empty range; the pixel is kept as it is.
            if (high == low) {
                continue;
            }
            const int32_t v = image[y][x];
            if (v <= low) {
                image[y][x] = 0;
            } else if (v >= high) {
                image[y][x] = 255;
            } else {
                image[y][x] = static_cast<uint8_t>((v - low) * 255 / (high - low));
            }
        }
    }
}

int intensity_normalize(uint8_t** image, int w, int h, int blockSize) {
    if (image == nullptr || w < 1 || h < 1) {
        return G3_OK;
    }
    const int32_t n = pixelCount(w, h);
    uint32_t histogram[256];
    histogramOf(image[0], n, histogram);
    // The level: the brightest value at which the brightest eighth of the
    // pixels is reached, counting down from 255.
    int32_t level = 255;
    int64_t running = 0;
    for (int v = 255; v >= 0; --v) {
        running += histogram[v];
        // With n = 800, level is the first value, counting down from 255, at which more than 100
        // pixels are at or above it.
        if (running > n / 8) {
            level = v;
            break;
        }
    }
    WorkImage darkness(w, h);
    if (!darkness) {
        return G3_ERR_NO_MEMORY;
    }
    G3CopyByteImage(darkness.get(), image, w, h);
    // Each pixel of the copy becomes the window mean of (level - v) over pixels darker than level.
    const int rc = block_avg(w, h, darkness.get(), level, blockSize / 2);
    if (rc != G3_OK) {
        return rc;
    }
    const uint8_t* local = darkness.pixels();
    // The largest local mean darkness, the reference every region is scaled to.
    const int32_t darkest = *std::max_element(local, local + n);
    uint8_t* pixels = image[0];
    for (int32_t i = 0; i < n; ++i) {
        const int32_t a = local[i];
        const int32_t v = pixels[i];
        // Pixels at or above the level, and those in windows with no darkness, all become level.
        if (a == 0 || v >= level) {
            pixels[i] = static_cast<uint8_t>(level);
        } else {
            // Darkness is rescaled so that each region's mean darkness matches the darkest
            // region's. Example level 200, darkest 80, local 40, value 160: 200 - 80 * 40 / 40 =
            // 120.
            pixels[i] = static_cast<uint8_t>(std::max(0, level - darkest * (level - v) / a));
        }
    }
    return G3_OK;
}

int background_subtraction(uint8_t** image, int w, int h, int windowSize) {
    if (image == nullptr || w < 1 || h < 1) {
        return G3_OK;
    }
    WorkImage mean(w, h);
    if (!mean) {
        return G3_ERR_NO_MEMORY;
    }
    // Window radius is half the window size, truncated: size 15 gives radius 7.
    const int rc = G3SmoothImage(mean.get(), image, w, h, windowSize / 2);
    if (rc != G3_OK) {
        return rc;
    }
    const int32_t n = pixelCount(w, h);
    uint8_t* pixels = image[0];
    const uint8_t* local = mean.pixels();
    for (int32_t i = 0; i < n; ++i) {
        // The difference from the local mean is centred on 128 and clamped; a pixel of 90 in a
        // mean of 100 becomes 118.
        pixels[i] = clampByte(pixels[i] - local[i] + 128);
    }
    return G3_OK;
}

// Replaces each pixel with the window mean of its darkness below level (level - v, or 0 at or
// above level).
int block_avg(int w, int h, uint8_t** image, int level, int radius) {
    if (radius < 0) {
        return G3_ERR_ARGUMENT;
    }
    if (image == nullptr || w < 1 || h < 1) {
        return G3_OK;
    }
    // Darkness of the rows in the window, kept aside because the image rows
    // are overwritten by their results while the window still needs them.
    const int64_t slots = std::min<int64_t>(2 * static_cast<int64_t>(radius) + 1, h);
    auto* ring = static_cast<int32_t*>(
        KSCAlloc(static_cast<size_t>(slots) * static_cast<size_t>(w), sizeof(int32_t)));
    if (ring == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    auto slotOf = [ring, slots, w](int row) { return ring + (row % slots) * w; };
    const int rc = slidingWindowSums(
        w, h, radius,
        [&](int row) {
            int32_t* slot = slotOf(row);
            for (int x = 0; x < w; ++x) {
                const int32_t v = image[row][x];
                slot[x] = v < level ? level - v : 0;
            }
        },
        [&](int row, int x) { return slotOf(row)[x]; },
        [image](int y, int x, int32_t sum, int32_t count) {
            // Overwriting image row y is allowed because enterRow already read it r steps earlier
            // and no image row is read twice.
            image[y][x] = static_cast<uint8_t>(sum / count);
        });
    KSFree(ring);
    return rc;
}

// Means are narrowed to a byte, and the threshold is the last value of the lower class; with no
// split everything is 0.
uint8_t otsu_info_all(const uint8_t* bytes, int n, uint8_t* upperMean, uint8_t* lowerMean,
                      int exclude) {
    uint32_t histogram[256];
    histogramOf(bytes, n, histogram);
    if (exclude >= 1) {
        // Saturated pixels would pull the upper class toward white.
        std::fill(histogram + 240, histogram + 256, 0u);
    }
    const OtsuSplit split = otsuSplit(histogram);
    if (upperMean != nullptr) {
        *upperMean = static_cast<uint8_t>(split.upperMean);
    }
    if (lowerMean != nullptr) {
        *lowerMean = static_cast<uint8_t>(split.lowerMean);
    }
    return static_cast<uint8_t>(split.threshold);
}

// Piecewise-linear map taking the lower mean to low, the threshold to an interpolated o, and the
// upper mean to low + span. Example low 20, span 200, means 50 and 200, threshold 100: o = 86,
// slopes 21/16 and 21/16, so 50 maps to 21 and 200 to 217.
int auto_gap(uint8_t* bytes, int n, int span, int low, int exclude) {
    // span + low must stay within a byte and both must be non-zero.
    if (span == 0 || low == 0 || span + low > 255) {
        return 0;
    }
    uint8_t upper = 0;
    uint8_t lower = 0;
    const int32_t t = otsu_info_all(bytes, n, &upper, &lower, exclude);
    // A zero mean or a threshold equal to a mean would leave a slope with a zero divisor; the
    // image is then left unchanged and 0 returned.
    if (lower == 0 || upper == 0 || t == lower || t == upper) {
        return 0;
    }
    if (n <= 0) {
        return 1;
    }
    // Slopes are kept in 1/16 and truncated, so the ends land near, not exactly on, low and low +
    // span.
    const int32_t o = (low + span * (t - lower) / (upper - lower)) & 0xFF;
    const int32_t lowerSlope = ((o - low) * 16) / (t - lower);            // 1/16
    const int32_t upperSlope = ((low + span - o) * 16) / (upper - t);     // 1/16
    for (int i = 0; i < n; ++i) {
        const int32_t v = bytes[i];
        const int32_t mapped = v < t ? o - ((t - v) * lowerSlope) / 16 : o + ((v - t) * upperSlope) / 16;
        bytes[i] = clampByte(mapped);
    }
    return 1;
}

int auto_gap_by_otsu(uint8_t* image, int w, int h, int span, int low) {
    // Span and low are narrowed to bytes first, and saturated pixels are not excluded.
    return auto_gap(image, pixelCount(w, h), static_cast<uint8_t>(span), static_cast<uint8_t>(low), 0);
}

// ===========================================================================
// Edges, thresholds and binary masks

void sobel_edge_detection(const uint8_t* const* image, int w, int h, uint16_t** edges) {
    // Sobel weights (1, 2, 1); the image rows come from the row table.
    edgeMagnitude(w, h, 1, 2, [image](int y) { return image[y]; }, edges);
}

void scharr_edge_detection(const uint8_t* const* image, int w, int h, uint16_t** edges) {
    edgeMagnitude(w, h, 3, 10, [image](int y) { return image[y]; }, edges);
}

// Same Scharr weights (3, 10, 3) on a flat buffer whose rows are w apart.
void scharr_edge_detection_1d(const uint8_t* image, int w, int h, uint16_t** edges) {
    edgeMagnitude(w, h, 3, 10, [image, w](int y) { return image + static_cast<int64_t>(y) * w; },
                  edges);
}

// Adds to the caller's counts without clearing them, so several images can be accumulated.
void get_image_histo(const uint8_t* image, int w, int h, int32_t* histogram) {
    const int32_t n = pixelCount(w, h);
    for (int32_t i = 0; i < n; ++i) {
        ++histogram[image[i]];
    }
}

// Also accumulates; rows are stride bytes apart and only rectangle pixels are counted.
void get_image_histo_roi(const uint8_t* image, int stride, int, int32_t* histogram,
                         const G3Rect* rect) {
    forEachInRect(rect, [&](int y, int x) { ++histogram[image[static_cast<int64_t>(y) * stride + x]]; });
}

// First bin at which the running count reaches percentage of the pixels. Example 100 x 100 at 10%:
// the target is 100000, so the running count must reach 1000; binCount if it never does. The
// products wrap in 32 bits.
int get_threshold_value_histo(int width, int height, const int32_t* histogram, int binCount,
                              int percentage) {
    const int32_t target = mul32(mul32(width, height), percentage);
    int32_t running = 0;
    for (int i = 0; i < binCount; ++i) {
        running = add32(running, histogram[i]);
        if (mul32(running, 100) >= target) {
            return i;
        }
    }
    return binCount;
}

int get_threshold_value_Otsu(const uint8_t* bytes, int n) {
    return otsu_info_all(bytes, n, nullptr, nullptr, 0);
}

// The histogram starts cleared and counts only rectangle pixels.
int get_threshold_value_ROI_Otsu(const uint8_t* const* image, int, int, const G3Rect* rect) {
    uint32_t histogram[256] = {};
    forEachInRect(rect, [&](int y, int x) { ++histogram[image[y][x]]; });
    return otsuSplit(histogram).threshold;
}

// Values below the threshold become low, all others high.
void binarize_image_th(uint8_t* image, int w, int h, int threshold, uint8_t low, uint8_t high) {
    const int32_t n = pixelCount(w, h);
    for (int32_t i = 0; i < n; ++i) {
        image[i] = image[i] < threshold ? low : high;
    }
}

void binarize_image_th_roi(uint8_t* image, int stride, int, int threshold, uint8_t low,
                           uint8_t high, const G3Rect* rect) {
    forEachInRect(rect, [&](int y, int x) {
        uint8_t& p = image[static_cast<int64_t>(y) * stride + x];
        p = p < threshold ? low : high;
    });
}

void dilated_3x3(const uint8_t* source, uint8_t* destination, int w, int h, int threshold) {
    // Any interior pixel at or above the threshold marks its 3 x 3 neighbourhood with 255.
    markNeighbourhoods(source, destination, w, h, [threshold](uint8_t v) { return v >= threshold; });
}

void erode_3x3(const uint8_t* source, uint8_t* destination, int w, int h, int threshold) {
    // The complement of the dilation of the pixels below the threshold.
    markNeighbourhoods(source, destination, w, h, [threshold](uint8_t v) { return v < threshold; });
    // Inverting the dilated dark pixels: a pixel stays 255 only when no interior pixel below the
    // threshold touches it, border pixels included.
    const int32_t n = pixelCount(w, h);
    for (int32_t i = 0; i < n; ++i) {
        destination[i] = destination[i] == 255 ? 0 : 255;
    }
}

// Two-pass labelling of regions of equal value, every value alike; on success returns the region
// count, labels being 0 to count - 1.
int connected(const uint8_t* image, int32_t* labels, int w, int h, int eightConnected,
              int initialCapacity) {
    if (image == nullptr || labels == nullptr || w < 1 || h < 1) {
        return 0;
    }
    // initialCapacity is a starting size only; the table grows as entries are added.
    RegionTable table(initialCapacity);
    if (!table.ok()) {
        return G3_ERR_NO_MEMORY;
    }
    // Only exactly 1 selects 8-connectivity; any other value gives 4-connectivity.
    const bool eight = eightConnected == 1;
    // First pass: each pixel gets a table entry; entries of one region are
    // joined as their connection shows.
    for (int y = 0; y < h; ++y) {
        const int64_t row = static_cast<int64_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int64_t i = row + x;
            const uint8_t v = image[i];
            int32_t entry = -1;
            // The left neighbour of equal value gives the entry first; upper neighbours then join
            // it or provide one.
            if (x > 0 && image[i - 1] == v) {
                entry = labels[i - 1];
            }
            if (y > 0) {
                auto meet = [&](int64_t neighbour) {
                    if (image[neighbour] != v) {
                        return;
                    }
                    if (entry < 0) {
                        entry = labels[neighbour];
                    } else {
                        table.join(entry, labels[neighbour]);
                    }
                };
                // The upper-left neighbour is checked only for 8-connectivity.
                if (eight && x > 0) {
                    meet(i - w - 1);
                }
                meet(i - w);
            }
            // No equal neighbour seen yet, so the pixel starts a new entry.
            if (entry < 0) {
                entry = table.add();
                if (entry < 0) {
                    return G3_ERR_NO_MEMORY;
                }
            }
            labels[i] = entry;
            // The left and upper neighbours touch diagonally: this is how an
            // upper-right neighbour reaches the pixel before it.
            if (eight && x > 0 && y > 0 && image[i - 1] == image[i - w]) {
                table.join(labels[i - 1], labels[i - w]);
            }
        }
    }
    // Every entry is resolved to its root's number; regions are numbered in root index order.
    const int32_t regions = table.numberRoots();
    const int64_t n = static_cast<int64_t>(w) * h;
    for (int64_t i = 0; i < n; ++i) {
        labels[i] = table.labelOf(labels[i]);
    }
    return regions;
}

// Pixels of 8-connected equal-valued regions smaller than minSize are set to fill; regions already
// of value fill are left.
void blob_img_filter(uint8_t* image, int w, int h, int minSize, uint8_t fill) {
    if (image == nullptr || w < 1 || h < 1) {
        return;
    }
    const int64_t n = static_cast<int64_t>(w) * h;
    auto* labels = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(n), sizeof(int32_t)));
    if (labels == nullptr) {
        return;
    }
    const int regions = connected(image, labels, w, h, 1, 1000);
    // Sizes are allocated only when labelling found regions; otherwise the image is unchanged.
    auto* sizes = regions > 0 ? static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(regions), sizeof(int32_t)))
                              : nullptr;
    if (sizes != nullptr) {
        for (int64_t i = 0; i < n; ++i) {
            ++sizes[labels[i]];
        }
        for (int64_t i = 0; i < n; ++i) {
            if (image[i] != fill && sizes[labels[i]] < minSize) {
                image[i] = fill;
            }
        }
    }
    KSFree(sizes);
    KSFree(labels);
}

// ===========================================================================
// Finger coverage and dark-area measures

int variations(const uint8_t* const* image, int w, int h) {
    if (image == nullptr || w < 1 || h < 1) {
        return 0;
    }
    // Variance of all pixels, with the 32-bit wrapping of flatVariance.
    return flatVariance(image[0], pixelCount(w, h));
}

int count_percentage(const uint8_t* const* image, int w, int h, uint8_t** mask, int* coverage) {
    if (image == nullptr || mask == nullptr || coverage == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (w < 1 || h < 1) {
        *coverage = 0;
        return G3_OK;
    }
    const int32_t n = pixelCount(w, h);
    // The mask is cleared before anything else, so pixels not marked later stay 0.
    std::memset(mask[0], 0, static_cast<size_t>(w) * h);

    // Energy a block needs before its ridge coherence counts.
    const int32_t v = variations(image, w, h);
    // 66 times the variance plus 2617, kept within 4900..7056; a variance of 40 gives 5257.
    const int32_t energyFloor = std::min(std::max(add32(mul32(v, 66), 2617), 4900), 7056);

    // Blocks by class (0 flat or incoherent, 1 ridged, 2 strongly ridged):
    // how many, and the sum of their means.
    int32_t blocks[3] = {0, 0, 0};
    int32_t meanSums[3] = {0, 0, 0};
    constexpr int kBlock = 12;
    // Blocks start at 1 and stop while 12 rows fit below h - 1, so the gradient's reads of rows y
    // - 1 and y + 1 stay inside the image.
    for (int by = 1; by < h - kBlock; by += kBlock) {
        for (int bx = 1; bx < w - kBlock; bx += kBlock) {
            int32_t sxx = 0;
            int32_t syy = 0;
            int32_t sxy = 0;
            int32_t sum = 0;
            for (int y = by; y < by + kBlock; ++y) {
                const uint8_t* up = image[y - 1];
                const uint8_t* mid = image[y];
                const uint8_t* down = image[y + 1];
                for (int x = bx; x < bx + kBlock; ++x) {
                    // Gradients with weights (1, 4, 1) across the neighbouring columns and rows.
                    const int32_t gx = (up[x + 1] + 4 * mid[x + 1] + down[x + 1]) -
                                       (up[x - 1] + 4 * mid[x - 1] + down[x - 1]);
                    const int32_t gy = (down[x - 1] + 4 * down[x] + down[x + 1]) -
                                       (up[x - 1] + 4 * up[x] + up[x + 1]);
                    sxx += gx * gx;
                    syy += gy * gy;
                    sxy += gx * gy;
                    sum += mid[x];
                }
            }
            // Gradient energy in 1/128, compared with the floor above.
            const int32_t energy = sxx / 128 + syy / 128;
            const uint32_t e8 = static_cast<uint32_t>(energy / 8);
            const uint32_t u = e8 * e8 / 65025;  // square modulo 2^32
            int cls = 0;
            if (u != 0 && energy > energyFloor) {
                // c1^2 + c2^2 equals ((sxx - syy)^2 + 4 sxy^2) / 2^20, and u is (sxx + syy)^2 /
                // (2^20 * 65025). The tests below thus ask, apart from truncation, whether the
                // ratio of the structure tensor eigenvalue difference to its sum reaches 160/255
                // (class 2) or 80/255 (class 1).
                const uint32_t c1 = static_cast<uint32_t>(std::abs(sxy)) >> 9;
                const uint32_t c2 = static_cast<uint32_t>(std::abs(sxx - syy)) >> 10;
                const uint32_t coherence = c1 * c1 + c2 * c2;
                if (coherence >= u * 25600) {
                    cls = 2;
                } else if (coherence >= u * 6400) {
                    cls = 1;
                }
            }
            ++blocks[cls];
            // Sums of block means, later averaged for the reference class.
            meanSums[cls] += sum / (kBlock * kBlock);
        }
    }
    // The strongest ridge class present sets the reference level; class 0 is used only when no
    // block is ridged.
    const int reference = blocks[2] > 0 ? 2 : (blocks[1] > 0 ? 1 : 0);
    // Even class 0 is empty here only when no 12 x 12 block fits.
    if (blocks[reference] == 0) {
        *coverage = 0;  // too small for a single block
        return G3_OK;
    }
    const int32_t level = meanSums[reference] / blocks[reference];

    WorkImage smooth(w, h);
    if (!smooth) {
        return G3_ERR_NO_MEMORY;
    }
    // A radius of 12 removes the ridge pattern so that only the broad brightness stays.
    const int rc = G3SmoothImage(smooth.get(), image, w, h, 12);
    if (rc != G3_OK) {
        return rc;
    }
    // Background is what stays well above the finger's level after heavy
    // smoothing.
    const int32_t bright = level + (255 - level) / 2;
    const uint8_t* local = smooth.pixels();
    int32_t background = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (local[i] >= bright) {
            mask[0][i] = 255;
            ++background;
        }
    }
    *coverage = blocks[1] + blocks[2] == 0 ? 0 : div32(mul32(sub32(n, background), 128), n);
    return G3_OK;
}

int count_percentage_bsd_opt2(const uint8_t* const* image, int w, int h, uint8_t** mask, int mode,
                              int scale, int flag, int* coverage) {
    if (image == nullptr || coverage == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    *coverage = 0;
    // The mask is cleared whenever there is one, even when the image is then refused as too small.
    if (mask != nullptr && w > 0 && h > 0) {
        std::memset(mask[0], 0, static_cast<size_t>(w) * h);
    }
    if (w < kDeviationBlock || h < kDeviationBlock) {
        return G3_ERR_ARGUMENT;
    }
    const uint8_t* pixels = image[0];
    // Sum and variance of the 6 x 6 window at every top-left position.
    const int windowsAcross = w - kDeviationBlock + 1;
    const int windowsDown = h - kDeviationBlock + 1;
    auto* windows = static_cast<BlockStats*>(
        KSCAlloc(static_cast<size_t>(windowsAcross) * static_cast<size_t>(windowsDown), sizeof(BlockStats)));
    if (windows == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    for (int y = 0; y < windowsDown; ++y) {
        for (int x = 0; x < windowsAcross; ++x) {
            windows[static_cast<int64_t>(y) * windowsAcross + x] =
                windowStats(pixels, w, y, x, kDeviationBlock);
        }
    }
    auto windowAt = [&](int y, int x) -> const BlockStats& {
        return windows[static_cast<int64_t>(y) * windowsAcross + x];
    };

    int32_t largest = 0;
    // The largest variance among the grid blocks sets the texture limit.
    forEachDeviationBlock(w, h, [&](int y, int x) { largest = std::max(largest, windowAt(y, x).variance); });
    // 15/128 of the largest variance, at least 20; a largest of 400 gives 46.
    const int32_t limit = std::max(20, (15 * largest) >> 7);

    // Level of the textured blocks: their mean sum, raised by one eighth and
    // scaled by scale / 128.
    int64_t texturedSum = 0;
    int32_t textured = 0;
    forEachDeviationBlock(w, h, [&](int y, int x) {
        const BlockStats& b = windowAt(y, x);
        if (b.variance > limit) {
            texturedSum += b.sum;
            ++textured;
        }
    });
    int32_t level = 0;
    if (textured > 0) {
        // Mean sum of the textured windows, raised by one eighth, compared below with 36-pixel
        // window sums.
        const int32_t raised = static_cast<int32_t>(texturedSum / textured) * 9 / 8;
        // Scaled by scale / 128 with rounding; scale 128 keeps the raised mean.
        level = add32(mul32(scale, raised), 64) / 128;
    }

    const int32_t n = pixelCount(w, h);
    uint32_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        total += pixels[i];
    }
    // 27 times the mean pixel value, so a window sum above it means the window's mean exceeds
    // three quarters of the image mean.
    const int32_t global = mul32(div32(static_cast<int32_t>(total), n), 27);

    int32_t background = 0;
    for (int y = 0; y < h; ++y) {
        // Each pixel uses the window starting two rows up and two columns left, clamped to the
        // image, so the pixel sits near the window's middle.
        const int wy = std::min(std::max(y - 2, 0), h - kDeviationBlock);
        for (int x = 0; x < w; ++x) {
            const int wx = std::min(std::max(x - 2, 0), w - kDeviationBlock);
            const BlockStats& b = windowAt(wy, wx);
            // Mode 0 excludes windows darker than the level and mode 1 brighter ones; other modes
            // exclude none.
            const bool excluded = (mode == 0 && b.sum < level) || (mode == 1 && b.sum > level);
            // Background when nearly flat (variance at most 14) and, if flag is set, brighter than
            // three quarters of the image mean, or when not textured and not excluded by mode.
            if (((flag == 0 || b.sum > global) && b.variance <= 14) || (b.variance <= limit && !excluded)) {
                ++background;
                if (mask != nullptr) {
                    mask[y][x] = 255;
                }
            }
        }
    }
    KSFree(windows);
    *coverage = div32(mul32(sub32(n, background), 128), n);
    return G3_OK;
}

int count_percentage_bsd_opt(const uint8_t* const* image, int w, int h, uint8_t** mask, int mode,
                             int scale, int* coverage) {
    // flag 0: flatness alone suffices for background.
    return count_percentage_bsd_opt2(image, w, h, mask, mode, scale, 0, coverage);
}

int count_percentage_bsd(const uint8_t* const* image, int w, int h, uint8_t** mask, int* coverage) {
    // Mode 0 and scale 128: dark untextured windows stay foreground, against the unscaled raised
    // level.
    return count_percentage_bsd_opt2(image, w, h, mask, 0, 128, 0, coverage);
}

namespace {

enum class LocalLevel { BoxMean, Median };

// The local level of an image (window mean or window median) and the window
// mean of each pixel's distance from it, both over the same radius.
int levelAndDeviation(LocalLevel kind, const uint8_t* const* image, int w, int h, int radius,
                      const WorkImage& level, const WorkImage& deviation) {
    if (!level || !deviation) {
        return G3_ERR_NO_MEMORY;
    }
    const int rc = kind == LocalLevel::Median ? G3MedianImage(level.get(), image, w, h, radius)
                                              : G3SmoothImage(level.get(), image, w, h, radius);
    if (rc != G3_OK) {
        return rc;
    }
    return G3GetVarImage(deviation.get(), image, level.get(), w, h, radius, 0);
}

// Pixels whose level is below min(threshold, Otsu threshold of the level
// image) and whose deviation is below the limit; marked in the mask if any.
int32_t countDarkPixels(uint8_t** mask, const WorkImage& level, const WorkImage& deviation,
                        int32_t n, int threshold, int deviationLimit) {
    // The Otsu threshold of the level image caps the caller's threshold, so at most the lower Otsu
    // class counts as dark.
    const int effective = std::min(threshold, get_threshold_value_Otsu(level.pixels(), n));
    return countDark(mask, level.pixels(), deviation.pixels(), n, effective, deviationLimit);
}

}  // namespace

int get_partial_mask(uint8_t** mask, const uint8_t* const* image, int w, int h, int radius,
                     int lowerBound, int deviationLimit) {
    // Only pixels passing both tests are set to 255; the rest of the mask is left as given.
    if (mask == nullptr || image == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (w < 1 || h < 1) {
        return G3_OK;
    }
    WorkImage mean(w, h);
    WorkImage deviation(w, h);
    const int rc = levelAndDeviation(LocalLevel::BoxMean, image, w, h, radius, mean, deviation);
    if (rc != G3_OK) {
        return rc;
    }
    const int32_t n = pixelCount(w, h);
    const uint8_t* m = mean.pixels();
    const uint8_t* s = deviation.pixels();
    for (int32_t i = 0; i < n; ++i) {
        // Local mean at least lowerBound and mean deviation strictly below the limit.
        if (m[i] >= lowerBound && s[i] < deviationLimit) {
            mask[0][i] = 255;
        }
    }
    return G3_OK;
}

int count_dark_percentage_bias(uint8_t** mask, const uint8_t* const* image, int w, int h,
                               int radius, int threshold, int deviationLimit, int bias,
                               int* percentage) {
    if (image == nullptr || percentage == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (w < 1 || h < 1) {
        *percentage = 0;
        return G3_OK;
    }
    WorkImage stretched(w, h);
    if (!stretched) {
        return G3_ERR_NO_MEMORY;
    }
    // The image is stretched to the full range before the local measures, so the threshold applies
    // to stretched values.
    G3MaxMinNorImage(stretched.get(), image, w, h);
    WorkImage mean(w, h);
    WorkImage deviation(w, h);
    const int rc = levelAndDeviation(LocalLevel::BoxMean, stretched.get(), w, h, radius, mean, deviation);
    if (rc != G3_OK) {
        return rc;
    }
    const int32_t n = pixelCount(w, h);
    const int32_t dark = countDarkPixels(mask, mean, deviation, n, threshold, deviationLimit);
    *percentage = std::min(100, add32(div32(mul32(dark, 100), n), bias));
    return G3_OK;
}

int count_dark_percentage(uint8_t** mask, const uint8_t* const* image, int w, int h, int radius,
                          int threshold, int deviationLimit, uint8_t* percentage) {
    if (image == nullptr || percentage == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (w < 1 || h < 1) {
        *percentage = 0;
        return G3_OK;
    }
    WorkImage median(w, h);
    WorkImage deviation(w, h);
    // The median is used as the local level here, and the image is not stretched.
    const int rc = levelAndDeviation(LocalLevel::Median, image, w, h, radius, median, deviation);
    if (rc != G3_OK) {
        return rc;
    }
    const int32_t n = pixelCount(w, h);
    const int32_t dark = countDarkPixels(mask, median, deviation, n, threshold, deviationLimit);
    *percentage = static_cast<uint8_t>(div32(mul32(dark, 100), n));
    return G3_OK;
}

uint8_t* count_stddev_map(const uint8_t* image, int w, int h, int* globalVariance, int* columns,
                          int* rows) {
    if (image == nullptr) {
        return nullptr;
    }
    // Map size in blocks; the caller receives these as columns and rows.
    const int across = std::max(0, w / kDeviationBlock);
    const int down = std::max(0, h / kDeviationBlock);
    const int64_t entries = static_cast<int64_t>(across) * down;
    // At least one byte, so that null always means no memory.
    auto* map = static_cast<uint8_t*>(KSAlloc(static_cast<uint64_t>(std::max<int64_t>(entries, 1))));
    if (map == nullptr) {
        return nullptr;
    }
    // Variance of the whole image, optional, 0 for empty sizes.
    if (globalVariance != nullptr) {
        *globalVariance = w > 0 && h > 0 ? flatVariance(image, pixelCount(w, h)) : 0;
    }
    // Blocks are visited while they start 6 or more pixels before the edge,
    // so a row of a width divisible by 6 fills one entry fewer than w / 6;
    // the unwritten tail of the map stays 0.
    int64_t k = 0;
    forEachDeviationBlock(w, h, [&](int y, int x) {
        // Block variances above 255 are capped so each fits a byte.
        map[k++] = static_cast<uint8_t>(std::min(255, windowStats(image, w, y, x, kDeviationBlock).variance));
    });
    if (columns != nullptr) {
        *columns = across;
    }
    if (rows != nullptr) {
        *rows = down;
    }
    return map;
}

void mark_square(uint8_t* image, int w, int h, int x, int y, int size, uint8_t value) {
    if (image == nullptr || x < 0 || y < 0 || size <= 0) {
        return;
    }
    // The square must end strictly inside the image: for w = 12 and size 6, x at most 5.
    if (static_cast<int64_t>(x) + size >= w || static_cast<int64_t>(y) + size >= h) {
        return;
    }
    for (int row = y; row < y + size; ++row) {
        std::memset(image + static_cast<int64_t>(row) * w + x, value, static_cast<size_t>(size));
    }
}

void draw_map_mask(uint8_t* image, int w, int h, const uint8_t* map, int columns, int rows) {
    // Only a map whose sizes match this image is drawn, and the image must be taller than one
    // block.
    if (image == nullptr || map == nullptr || columns != w / kDeviationBlock ||
        rows != h / kDeviationBlock || h <= kDeviationBlock) {
        return;
    }
    int64_t k = 0;
    forEachDeviationBlock(w, h, [&](int y, int x) {
        // Blocks are visited in the same order the map was filled, so k walks the map in step.
        mark_square(image, w, h, x, y, kDeviationBlock, map[k++]);
    });
}

int check_vdm_sbsd(const uint8_t* image, int w, int h, uint8_t* mask, int* measure) {
    if (image == nullptr || measure == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    if (w < 1 || h < 1) {
        *measure = 0;
        return G3_OK;
    }
    WorkImage copy(w, h);
    WorkImage smooth(w, h);
    if (!copy || !smooth) {
        return G3_ERR_NO_MEMORY;
    }
    // The flat input is copied into a row-table image because G3SmoothImage takes row pointers.
    std::memcpy(copy.pixels(), image, static_cast<size_t>(w) * h);
    const int rc = G3SmoothImage(smooth.get(), copy.get(), w, h, 1);
    if (rc != G3_OK) {
        return rc;
    }
    const int32_t n = pixelCount(w, h);
    uint8_t* brightened = smooth.pixels();
    for (int32_t i = 0; i < n; ++i) {
        // Smoothed values of 64 and above wrap past 255.
        brightened[i] = static_cast<uint8_t>(brightened[i] * 4);  // modulo 256
    }
    int columns = 0;
    int rows = 0;
    // Block variance map of the brightened image; the global variance is not requested.
    uint8_t* map = count_stddev_map(brightened, w, h, nullptr, &columns, &rows);
    if (map == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    // Variance of the block variances measures how uneven the texture is across the image.
    const int32_t entries = columns * rows;
    int32_t spread = 0;
    if (entries > 0) {
        int32_t sum = 0;
        for (int32_t i = 0; i < entries; ++i) {
            sum += map[i];
        }
        const int32_t mean = sum / entries;
        int32_t squares = 0;
        for (int32_t i = 0; i < entries; ++i) {
            squares += (map[i] - mean) * (map[i] - mean);
        }
        spread = squares / entries;
    }
    if (mask != nullptr) {
        // When a mask is given, each block of it is painted with its variance.
        draw_map_mask(mask, w, h, map, columns, rows);
    }
    KSFree(map);
    *measure = spread;
    return G3_OK;
}

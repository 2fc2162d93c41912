/*
 * Measures how wet a finger looks in two independent ways. get_wet_percentage counts dark pixels
 * per row and per column with FindStrength, turns each list of counts into a histogram with
 * get_non_zero_hist, and maps the sum of the two entropies from get_entropy100 to a percentage.
 * wet_finger_detector cuts the image into 8 x 8 blocks. fill_block_data gives each usable block
 * its lower and upper means and adds its histogram to a joint one; the joint histogram's means
 * form the global range that count_correlation scores each block against.
 */
#include "img_util_wet.h"

#include <algorithm>
#include <cstdlib>

#include "KernelSysLib.h"
#include "dl_fixed.h"
#include "g3_sys.h"

// Indexed by a sample count from 1 to 128; get_entropy100 subtracts two entries to get the
// logarithm of a ratio c / n in the table's scale.
const int32_t LOG_2e16[129] = {
    0, 0, 19728, 31269, 39457, 45808, 50997, 55384, 59185, 62537,
    65536, 68249, 70725, 73003, 75113, 77076, 78913, 80639, 82266, 83804,
    85264, 86653, 87977, 89242, 90454, 91615, 92732, 93806, 94841, 95840,
    96805, 97738, 98642, 99517, 100367, 101192, 101994, 102774, 103533, 104272,
    104993, 105695, 106381, 107051, 107705, 108345, 108970, 109583, 110182, 110769,
    111344, 111907, 112460, 113002, 113534, 114056, 114569, 115073, 115568, 116055,
    116533, 117003, 117466, 117922, 118370, 118811, 119246, 119674, 120095, 120511,
    120920, 121324, 121722, 122115, 122502, 122884, 123261, 123633, 124000, 124363,
    124721, 125074, 125424, 125769, 126110, 126446, 126779, 127108, 127434, 127755,
    128073, 128388, 128699, 129006, 129311, 129612, 129910, 130205, 130497, 130786,
    131072, 131355, 131636, 131913, 132188, 132461, 132730, 132998, 133262, 133525,
    133785, 134042, 134298, 134551, 134801, 135050, 135296, 135541, 135783, 136023,
    136261, 136497, 136732, 136964, 137194, 137423, 137650, 137875, 138098,
};

namespace {

// FindStrength counts a pixel as dark when its grey level is at or below this.
constexpr uint8_t kDark = 39;
constexpr int32_t kLog2 = 19728;  // log10(2) in the table's scale
// Bounds both the sample count n and every histogram bin that get_entropy100 may look up in
// LOG_2e16.
constexpr int kMaxSamples = 128;

// Releases its array when the scope ends, so every early error return of get_wet_percentage frees
// what was already allocated.
struct ArrayFree {
    int32_t* p;
    ~ArrayFree() { KSFree(p); }
};

}  // namespace

int32_t* FindStrength(const uint8_t* image, int w, int h, int direction) {
    const int lines = direction == 1 ? h : w;
    // std::max keeps the request at one element when lines is 0.
    auto* counts = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(std::max(lines, 1)), sizeof(int32_t)));
    if (counts == nullptr) {
        return nullptr;
    }
    for (int line = 0; line < lines; ++line) {
        const int length = direction == 1 ? w : h;
        int n = 0;
        // Starting at 1 and stopping before length - 1 leaves out the first and last pixel; a line
        // of 2 pixels or fewer counts 0.
        for (int k = 1; k < length - 1; ++k) {
            const size_t at = direction == 1 ? static_cast<size_t>(line) * w + k
                                             : static_cast<size_t>(k) * w + line;
            n += image[at] <= kDark ? 1 : 0;
        }
        counts[line] = n;
    }
    return counts;
}

int32_t* get_non_zero_hist(const int32_t* counts, int* distinct, int direction, int w, int h) {
    // Always w bins, whatever the direction; a count outside 0..w-1 is dropped. The caller's h <=
    // w keeps column counts (at most h - 2) inside.
    auto* histogram = static_cast<int32_t*>(KSCAlloc(static_cast<size_t>(std::max(w, 1)), sizeof(int32_t)));
    if (histogram == nullptr) {
        return nullptr;
    }
    const int e = direction == 1 ? h : w;
    int kinds = 0;
    // Entries 0 and e - 1 (the outer lines) are skipped, which matches the e - 2 samples
    // get_entropy100 divides by.
    for (int i = 1; i < e - 1; ++i) {
        const int32_t c = counts[i];
        if (c >= 0 && c < w) {
            kinds += histogram[c] == 0 ? 1 : 0;
            ++histogram[c];
        }
    }
    if (distinct != nullptr) {
        *distinct = kinds;
    }
    return histogram;
}

int get_entropy100(const int32_t* histogram, int nonZeroBins, int direction, int w, int h) {
    // Direction 0 reads h bins of a w-bin histogram, which stays in bounds only because the caller
    // requires h <= w.
    const int bins = direction == 1 ? w : h;
    const int n = direction == 1 ? h - 2 : w - 2;
    if (histogram == nullptr || n < 1 || n > kMaxSamples) {
        return 0;
    }
    int32_t d = 0;
    int taken = 0;
    for (int b = 0; b < bins && taken < nonZeroBins; ++b) {
        const int32_t c = histogram[b];
        if (c <= 0 || c > kMaxSamples) {
            continue;
        }
        ++taken;
        // p is c / n in 1/65536 and g is log10(c / n) in the table's scale; dividing by kLog2
        // turns log10 into log2, so each term is p * log2 p (zero or negative). Example: two bins
        // of 1 over n = 2 give p = 32768, g = -19728, two terms of -32768 and d = -65536.
        const int64_t p = static_cast<int64_t>(c) * 65536 / n;
        const int64_t g = LOG_2e16[c] - LOG_2e16[n];
        d += static_cast<int32_t>(p * g / kLog2);
    }
    // With d = -65536 (1 bit): (32768 + 6553600) >> 16 = 100, that is 1.00 bit in 1/100.
    const int64_t scaled = static_cast<int64_t>(d) * 100;
    // Rounded: -d is about the entropy in bits times 65536.
    return static_cast<int>(dlfix::asr64((d < 0 ? 32768 : 32767) - scaled, 16));
}

int get_wet_percentage(const uint8_t* const* image, int w, int h, int* percentage) {
    if (percentage == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    *percentage = 0;
    // h >= 3 gives at least one sample; w <= 130 keeps w - 2 within the 128-entry log table; h <=
    // w keeps column counts and the h bins read for direction 0 inside the w-bin histograms.
    if (image == nullptr || h < 3 || h > w || w > kMaxSamples + 2) {
        return G3_ERR_ARGUMENT;
    }
    // image[0] is read as one flat w x h buffer, so the rows must follow one another in memory.
    ArrayFree rows{FindStrength(image[0], w, h, 1)};
    ArrayFree columns{FindStrength(image[0], w, h, 0)};
    if (rows.p == nullptr || columns.p == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    int kinds = 0;
    ArrayFree rowHist{get_non_zero_hist(rows.p, &kinds, 1, w, h)};
    // Saved because the column call overwrites kinds.
    const int rowKinds = kinds;
    ArrayFree columnHist{get_non_zero_hist(columns.p, &kinds, 0, w, h)};
    if (rowHist.p == nullptr || columnHist.p == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    const int e = get_entropy100(rowHist.p, rowKinds, 1, w, h) +
                  get_entropy100(columnHist.p, kinds, 0, w, h);
    *percentage = e < 575 ? 0 : std::min(100, (e - 575) / 5);
    return G3_OK;
}

// ---------------------------------------------------------------------------
// Wet blocks

namespace {

constexpr int kBlock = 8;
constexpr int kBins = 256;
// A block whose first row spans 10 grey levels or fewer is not usable.
constexpr int kUsableRange = 10;
// Overlap below which, with a range far from the global one, a block is wet.
constexpr int32_t kWetOverlap = 86;
// Full scale of overlap: the block spans the whole global range.
constexpr int32_t kFullOverlap = 128;
// Mean given to unusable blocks, and the wet result when nothing can be decided.
constexpr int kUndecided = 255;

}  // namespace

int check_line(const uint8_t* bytes, int length) {
    if (length < 1) {
        return -255;
    }
    const auto range = std::minmax_element(bytes, bytes + length);
    return *range.second - *range.first;
}

int is_avail_block(const uint8_t* block) {
    return check_line(block, kBlock) > kUsableRange ? 1 : 0;
}

int fill_hist_table(const uint8_t* bytes, int length, int32_t* histogram) {
    int64_t sum = 0;
    for (int i = 0; i < length; ++i) {
        ++histogram[bytes[i]];
        sum += bytes[i];
    }
    // The histogram is filled even for an unusable block; its -1 becomes mean 255 in
    // fill_block_data, above kWetBlockMeanLimit, so that histogram never joins the total.
    if (length < kBlock || is_avail_block(bytes) == 0) {
        return -1;
    }
    return static_cast<int>(std::min<int64_t>(255, sum / length));
}

void joint_histogram(const int32_t* block, int32_t* total) {
    for (int i = 0; i < kBins; ++i) {
        total[i] += block[i];
    }
}

int find_hist_avg(const int32_t* histogram, int first, int last) {
    first = std::max(first, 0);
    last = std::min(last, kBins - 1);
    int64_t weighted = 0;
    int64_t count = 0;
    for (int i = first; i <= last; ++i) {
        weighted += static_cast<int64_t>(i) * histogram[i];
        count += histogram[i];
    }
    return count > 0 ? static_cast<int>(weighted / count) : 0;
}

void get_hist_mlr(const int32_t* histogram, int32_t* upper, int32_t* lower) {
    const int a = find_hist_avg(histogram, 0, kBins - 1);
    // a is 0 when the histogram is empty or all counts lie in bin 0; bin a counts in both halves,
    // so lower <= a <= upper.
    if (a == 0) {
        *upper = 0;
        *lower = 0;
        return;
    }
    *lower = find_hist_avg(histogram, 0, a);
    *upper = find_hist_avg(histogram, a, kBins - 1);
}

void fill_block_data(const uint8_t* const* image, int, int, int column, int row,
                     wet_block_info* block, int32_t* total) {
    uint8_t bytes[kBlock * kBlock];
    for (int y = 0; y < kBlock; ++y) {
        // Packs the block's 8 rows into 64 contiguous bytes, so the first 8 bytes are its top row,
        // which is all that is_avail_block inspects.
        std::copy(image[row + y] + column, image[row + y] + column + kBlock, bytes + y * kBlock);
    }
    int32_t histogram[kBins] = {};
    const int mean = fill_hist_table(bytes, kBlock * kBlock, histogram);
    *block = wet_block_info{};
    block->mean = mean < 0 ? kUndecided : mean;
    if (block->mean <= kWetBlockMeanLimit) {
        get_hist_mlr(histogram, &block->upper, &block->lower);
        joint_histogram(histogram, total);
    }
}

void count_correlation(wet_block_info* block, int32_t globalUpper, int32_t globalLower) {
    const int32_t l = block->lower;
    const int32_t u = block->upper;
    int32_t d = 0;
    // Example with global 60..160: a block 80..120 lies inside, so d = 40 and overlap = 41 * 128 /
    // 101 = 51. A block 100..200 gives d = 60 and overlap 77; a block 50..170 gets 128.
    if (l > globalLower && u < globalUpper) {
        d = u - l;
    } else if (l <= globalLower && u >= globalUpper) {
        block->overlap = kFullOverlap;
        return;
    } else if (l <= globalLower) {
        d = u - globalLower;
    } else if (l > globalUpper) {
        block->overlap = 0;
        return;
    } else {
        d = globalUpper - l;
    }
    // A block lying wholly below the global lower mean gives a negative
    // share; it overlaps nothing.
    const int32_t overlap = (d + 1) * kFullOverlap / (globalUpper - globalLower + 1);
    block->overlap = std::max<int32_t>(0, overlap);
}

int wet_finger_detector(const uint8_t* const* image, int w, int h, int* wet) {
    if (wet == nullptr) {
        return G3_ERR_ARGUMENT;
    }
    *wet = 0;
    if (image == nullptr || w < 0 || h < 0) {
        return G3_ERR_ARGUMENT;
    }
    // Pixels right of or below the last whole block are left out of every block, though not out of
    // the global mean.
    const int columns = w / kBlock;
    const int rows = h / kBlock;
    const size_t blocks = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    auto* records = static_cast<wet_block_info*>(KSCAlloc(std::max<size_t>(blocks, 1), sizeof(wet_block_info)));
    if (records == nullptr) {
        return G3_ERR_NO_MEMORY;
    }
    struct Release {
        wet_block_info* p;
        ~Release() { KSFree(p); }
    } release{records};

    int64_t sum = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            sum += image[y][x];
        }
    }
    const int64_t pixels = static_cast<int64_t>(w) * h;
    // The mean of all pixels, including those outside whole blocks; blocks whose lower mean
    // reaches it are not examined.
    const int64_t globalMean = pixels > 0 ? sum / pixels : 0;

    int32_t total[kBins] = {};
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            fill_block_data(image, w, h, bx * kBlock, by * kBlock,
                            &records[static_cast<size_t>(by) * columns + bx], total);
        }
    }
    int32_t upper = 0;
    int32_t lower = 0;
    get_hist_mlr(total, &upper, &lower);
    // Also covers images without any usable block: an empty total gives 0 for both means.
    if (upper == lower) {
        *wet = kUndecided;
        return G3_OK;
    }
    int examined = 0;
    int wetBlocks = 0;
    const int32_t range = upper - lower;
    for (size_t i = 0; i < blocks; ++i) {
        wet_block_info& b = records[i];
        count_correlation(&b, upper, lower);
        // count_correlation runs on every record, but only usable blocks no brighter than 210
        // whose lower mean is below the image mean are examined.
        if (b.mean > kWetBlockMeanLimit || b.lower >= globalMean) {
            continue;
        }
        ++examined;
        // Wet means the block spans under 86/128 of the global range and its own range differs
        // from the global one by more than half. Example: global range 100, block range 30: |100 -
        // 30| = 70 > 50.
        if (b.overlap < kWetOverlap && std::abs(range - (b.upper - b.lower)) > range / 2) {
            ++wetBlocks;
        }
    }
    *wet = examined > 0 ? wetBlocks * 100 / examined : kUndecided;
    return G3_OK;
}

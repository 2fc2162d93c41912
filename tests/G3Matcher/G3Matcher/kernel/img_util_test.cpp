// The image primitives on hand-made images whose results follow directly
// from the rules: border cases, refusals and the worked numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "KernelSysLib.h"
#include "img_util.h"
#include "img_util_fixtures.h"

namespace {

using namespace imgfix;

// Builds n bytes holding start + i * step, truncated to eight bits so values wrap modulo 256; for
// example ramp(4, 250, 3) gives 250, 253, 0, 3. With the defaults it gives 0, 1, 2, ..., which
// makes every pixel's index readable from its value in the crop and copy checks.
Bytes ramp(int n, int start = 0, int step = 1) {
    Bytes out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(start + i * step);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Integer helpers and image buffers

TEST(ImgUtilHelpers, MinimaAndMaxima) {
    // -7 appears twice, so the minimum must be found even when it is not unique.
    const int32_t ints[] = {5, -7, 12, -7, 3};
    EXPECT_EQ(-7, G3IntMin(ints, 5));
    EXPECT_EQ(12, G3IntMax(ints, 5));
    // With a count of 1 only the first element is looked at, so both minimum and maximum are 5.
    EXPECT_EQ(5, G3IntMin(ints, 1));
    EXPECT_EQ(5, G3IntMax(ints, 0));  // a count of 1 or less gives the first element
    const int32_t equal[] = {4, 4, 4};
    EXPECT_EQ(4, G3IntMin(equal, 3));

    // Read as signed bytes, 0xFF would be -1 and 0x80 the smallest value; the expectations require
    // unsigned order.
    const uint8_t bytes[] = {0x7F, 0xFF, 0x00, 0x80};
    EXPECT_EQ(0x00, G3ByteMin(bytes, 4));
    EXPECT_EQ(0xFF, G3ByteMax(bytes, 4));  // unsigned: 0xFF is the largest
    EXPECT_EQ(0xFF, G3ByteMax(bytes + 1, 1));
    EXPECT_EQ(0x7F, G3ByteMin(bytes, 0));
}

// The expected values follow 32-bit wraparound: 46340 squared is 2147395600, just under INT32_MAX
// (2147483647), while 46341 squared is 2147488281 and wraps. 65536 squared is 2^32, which wraps to
// 0; INT32_MAX squared is 2^62 - 2^32 + 1, which wraps to 1.
TEST(ImgUtilHelpers, SquareAndAbsoluteValueWrapLikeTwosComplement) {
    struct Case {
        int32_t a, square, abs;
    };
    const Case cases[] = {
        {0, 0, 0},
        {-5, 25, 5},
        {46340, 2147395600, 46340},
        {46341, static_cast<int32_t>(uint32_t(46341) * 46341u), 46341},  // wraps negative
        {65536, 0, 65536},
        {INT32_MIN, 0, INT32_MIN},  // -INT32_MIN wraps to itself
        {INT32_MAX, 1, INT32_MAX},
    };
    for (const Case& c : cases) {
        // Streaming the input into each expectation names the failing case in the test output.
        EXPECT_EQ(c.square, G3SqrInt(c.a)) << c.a;
        EXPECT_EQ(c.abs, G3AbsInt(c.a)) << c.a;
    }
}

// Every allocator must return a block whose first h entries are row pointers, followed directly by
// the w * h pixels with no padding between rows.
TEST(ImgUtilHelpers, ImageBlocksHoldContiguousRowsBehindTheRowTable) {
    struct Case {
        int elementSize;
        void** block;
    };
    const int w = 7;
    const int h = 5;
    // Element sizes 1, 4, 3 and 2 cover byte, int, a custom three-byte type and unsigned short
    // blocks.
    const Case cases[] = {
        {1, reinterpret_cast<void**>(G3AllocByteImage(w, h))},
        {1, reinterpret_cast<void**>(G3CAllocByteImage(w, h))},
        {4, reinterpret_cast<void**>(G3AllocIntImage(w, h))},
        {4, reinterpret_cast<void**>(G3CAllocIntImage(w, h))},
        {3, G3AllocTypeImage(w, h, 3)},
        {3, G3CAllocTypeImage(w, h, 3)},
        {2, reinterpret_cast<void**>(G3CAllocUShortImage(w, h))},
    };
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, c.block);
        auto* first = static_cast<uint8_t*>(c.block[0]);
        // The pixels begin exactly h pointers past the start of the block, right after the row
        // table.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(c.block + h), first);
        for (int y = 0; y < h; ++y) {
            // Rows are w * elementSize bytes apart; for the int block row 3 starts 3 * 7 * 4 = 84
            // bytes after row 0.
            EXPECT_EQ(first + y * w * c.elementSize, c.block[y]);
        }
        // The zero check runs for every entry, so the plain Alloc variants are held to the same
        // zeroed-pixel rule as the CAlloc ones.
        EXPECT_TRUE(std::all_of(first, first + w * h * c.elementSize, [](uint8_t b) { return b == 0; }));
        // Writing the full w * h * elementSize bytes lets a memory checker catch a pixel area
        // smaller than the row table promises.
        std::memset(first, 0xA5, static_cast<size_t>(w) * h * c.elementSize);  // whole area is ours
        G3FreeImage(c.block);
    }
    // Freeing a null block must be accepted without effect.
    G3FreeImage(nullptr);
}

TEST(ImgUtilHelpers, BlocksThatCannotBeSizedAreRefused) {
    // A negative width, height or element size yields null instead of a block.
    EXPECT_EQ(nullptr, G3AllocByteImage(-1, 4));
    EXPECT_EQ(nullptr, G3AllocByteImage(4, -1));
    EXPECT_EQ(nullptr, G3AllocTypeImage(4, 4, -2));
    // 50000 x 50000 bytes do not fit the 32-bit block size.
    EXPECT_EQ(nullptr, G3AllocByteImage(50000, 50000));
    // 30000 * 30000 ints is 3.6e9 bytes; the pixel count alone, 9e8, would fit, so the refusal
    // comes from multiplying by the element size of 4.
    EXPECT_EQ(nullptr, G3CAllocIntImage(30000, 30000));
}

// The copies treat both blocks as one flat run of pixels starting at row 0, so the destinations
// only need the same pixel count, not the same shape.
TEST(ImgUtilHelpers, CopiesGoThroughTheFirstRowPointer) {
    // Equal pixel counts, different row tables.
    Image source(6, 4, ramp(24, 1));
    Image destination(4, 6);
    // The width and height passed are the source's 6 x 4; the destination's 4 x 6 row table still
    // receives the same 24 values in order.
    G3CopyByteImage(destination, source.get(), 6, 4);
    EXPECT_EQ(source.pixels(), destination.pixels());

    Block<uint16_t> s16(3, 2);
    Block<uint16_t> d16(2, 3);
    for (int i = 0; i < 6; ++i) {
        // Values 7, 1007, ..., 5007 do not fit in a byte, so a copy that moved only one byte per
        // pixel would fail.
        s16.flat()[i] = static_cast<uint16_t>(1000 * i + 7);
    }
    G3CopyUShortImage(d16, s16.get(), 3, 2);
    EXPECT_EQ(s16.pixels(), d16.pixels());

    Block<int32_t> s32(3, 2);
    Block<int32_t> d32(6, 1);
    for (int i = 0; i < 6; ++i) {
        // Values 0 down to -500000 need all four bytes of each element to survive the copy.
        s32.flat()[i] = -100000 * i;
    }
    G3CopyIntImage(d32, s32.get(), 3, 2);
    EXPECT_EQ(s32.pixels(), d32.pixels());
}

TEST(ImgUtilSort, SortsBytesLikeTheStandardLibrary) {
    // Sizes 8 and 9 sit on either side of the small-array cutoff checked in the next test, and
    // 5000 forces several partition levels.
    for (uint32_t n : {0u, 1u, 2u, 7u, 8u, 9u, 100u, 5000u}) {
        for (uint32_t seed : {1u, 2u}) {
            // Adding n to the seed gives each size its own noise.
            Bytes data = noise(static_cast<int>(n), 1, seed + n);
            Bytes expected = data;
            std::sort(expected.begin(), expected.end());
            G3Qsort(data.data(), n, 1, PixelCmp);
            EXPECT_EQ(expected, data) << n;
        }
    }
    // Sorted, reversed and nearly constant inputs of many elements.
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<int32_t> v(20000);
        for (size_t i = 0; i < v.size(); ++i) {
            v[i] = kind == 0 ? static_cast<int32_t>(i) : kind == 1 ? -static_cast<int32_t>(i) : static_cast<int32_t>(i % 3);
        }
        std::vector<int32_t> expected = v;
        std::sort(expected.begin(), expected.end());
        G3Qsort(v.data(), static_cast<uint32_t>(v.size()), sizeof(int32_t), [](const void* a, const void* b) {
            const int32_t x = *static_cast<const int32_t*>(a);
            const int32_t y = *static_cast<const int32_t*>(b);
            // The (x > y) - (x < y) form yields -1, 0 or 1 without the overflow that x - y could
            // hit for values of opposite sign near the int32 limits.
            return (x > y) - (x < y);
        });
        EXPECT_EQ(expected, v) << kind;
    }
}

// State shared between recordingCompare and the tests; each test resets g_calls before it sorts.
const uint8_t* g_firstPivot = nullptr;
uint8_t g_firstPivotValue = 0;
int g_calls = 0;

// Counts every comparison and, on the first one only, records where the second argument points and
// its value, then defers to PixelCmp for the result.
int recordingCompare(const void* a, const void* b) {
    // The post-increment makes the first call see 0, so only that call records a pivot.
    if (g_calls++ == 0) {
        g_firstPivot = static_cast<const uint8_t*>(b);
        g_firstPivotValue = *g_firstPivot;
    }
    return PixelCmp(a, b);
}

TEST(ImgUtilSort, EightElementsAreSelectionSortedAndNinePartitionAroundTheMiddle) {
    // Eight: selection only, so the first comparison is of elements 1 and 0.
    Bytes eight = {9, 3, 7, 1, 8, 2, 6, 4};
    g_calls = 0;
    G3Qsort(eight.data(), 8, 1, recordingCompare);
    EXPECT_EQ((Bytes{1, 2, 3, 4, 6, 7, 8, 9}), eight);
    // The count is 8 * 7 / 2, the number of pairs a selection pass over eight elements compares.
    EXPECT_EQ(28, g_calls);  // 7 + 6 + ... + 1 comparisons

    // Nine: the element at index 4 (value 50) moves to the front as pivot.
    Bytes nine = {90, 30, 70, 10, 50, 20, 60, 40, 80};
    g_calls = 0;
    G3Qsort(nine.data(), 9, 1, recordingCompare);
    EXPECT_EQ((Bytes{10, 20, 30, 40, 50, 60, 70, 80, 90}), nine);
    // The first comparison's second argument is index 0, so the pivot was moved to the front
    // before partitioning; index 4 is 9 / 2, the middle of nine.
    EXPECT_EQ(nine.data(), g_firstPivot);
    EXPECT_EQ(50, g_firstPivotValue);
}

// A count of 0 or 1, or an element size of 0, must leave the data as it was and make no comparison
// at all.
TEST(ImgUtilSort, NothingHappensWithoutTwoElementsOrASize) {
    Bytes data = {3, 1, 2};
    g_calls = 0;
    G3Qsort(data.data(), 0, 1, recordingCompare);
    G3Qsort(data.data(), 1, 1, recordingCompare);
    G3Qsort(data.data(), 3, 0, recordingCompare);
    EXPECT_EQ((Bytes{3, 1, 2}), data);
    EXPECT_EQ(0, g_calls);
}

// ---------------------------------------------------------------------------
// Geometry and resampling

TEST(ImgUtilResample, SensorType29SizeInterpolatesTheSecondColumnAt281) {
    const Bytes src = noise(120, 31, 3);
    uint8_t** out = resample_image(src.data(), 120, 31, 218, 56);
    ASSERT_NE(nullptr, out);
    // Row 0 sits before the first source row: no vertical interpolation.
    EXPECT_EQ(src[0], out[0][0]);
    // 743 and 281 are the two weights out of 1024, and 512 rounds to nearest before the shift; for
    // example src[0] = 100 and src[1] = 200 give (74300 + 56200 + 512) >> 10 = 131012 >> 10 = 127.
    EXPECT_EQ((src[0] * (1024 - 281) + src[1] * 281 + 512) >> 10, out[0][1]);
    G3FreeImage(out);
}

// At equal size every output pixel lands halfway between source pixels, so interior values are
// means of neighbours rather than copies.
TEST(ImgUtilResample, TheSameSizeShiftsByHalfAPixel) {
    const int w = 9;
    const int h = 6;
    const Bytes src = noise(w, h, 4);
    auto p = [&](int y, int x) { return static_cast<int>(src[static_cast<size_t>(y) * w + x]); };
    uint8_t** out = resample_image(src.data(), w, h, w, h);
    ASSERT_NE(nullptr, out);
    // The top-left pixel has no earlier neighbour on either axis and is copied as it is.
    EXPECT_EQ(p(0, 0), out[0][0]);
    for (int j = 1; j < w; ++j) {
        // Along the first row only horizontal interpolation happens: pixels 3 and 4 give (3 + 4 +
        // 1) >> 1 = 4, rounding halves up.
        EXPECT_EQ((p(0, j - 1) + p(0, j) + 1) >> 1, out[0][j]) << j;
    }
    for (int i = 1; i < h; ++i) {
        // Down the first column only vertical interpolation happens, with the same rounding.
        EXPECT_EQ((p(i - 1, 0) + p(i, 0) + 1) >> 1, out[i][0]) << i;
        for (int j = 1; j < w; ++j) {
            // both fractions 512: the rounded mean of four pixels
            EXPECT_EQ((p(i - 1, j - 1) + p(i - 1, j) + p(i, j - 1) + p(i, j) + 2) >> 2, out[i][j]);
        }
    }
    G3FreeImage(out);
}

TEST(ImgUtilResample, RefusesSizesItCannotServe) {
    const Bytes src = noise(20, 10, 1);
    // A null source, a zero or negative target size, and a shrink to half of either dimension are
    // each refused.
    EXPECT_EQ(nullptr, resample_image(nullptr, 20, 10, 30, 15));
    EXPECT_EQ(nullptr, resample_image(src.data(), 20, 10, 0, 15));
    EXPECT_EQ(nullptr, resample_image(src.data(), 20, 10, 30, -1));
    EXPECT_EQ(nullptr, resample_image(src.data(), 20, 10, 10, 10));  // half the width
    EXPECT_EQ(nullptr, resample_image(src.data(), 20, 10, 20, 5));   // half the height
    uint8_t** ok = resample_image(src.data(), 20, 10, 11, 6);        // a step just below two
    EXPECT_NE(nullptr, ok);
    G3FreeImage(ok);
    // Positions of a 3000-pixel-wide image no longer fit in 32 bits.
    const Bytes wide(3000, 7);
    // One 3000-pixel row is enough to cause the refusal, even though the same-size resample worked
    // for the 9 x 6 image above.
    EXPECT_EQ(nullptr, resample_image(wide.data(), 3000, 1, 3000, 1));
}

// Cropping in place packs the kept central pixels to the front of the same buffer, with the new
// width as the row stride.
TEST(ImgUtilGeometry, CentralCropInPlace) {
    Bytes image = ramp(30);  // 6 x 5
    // Asking for the full 6 x 5 size leaves the buffer untouched.
    crop_central_image8_g3(image.data(), 6, 5, 6, 5);
    EXPECT_EQ(ramp(30), image);
    crop_central_image8_g3(image.data(), 6, 5, 3, 2);
    // rows (5 - 2) / 2 = 1.., columns (6 - 3) / 2 = 1..
    EXPECT_EQ((Bytes{7, 8, 9, 13, 14, 15}), Bytes(image.begin(), image.begin() + 6));
    Bytes untouched = ramp(30);
    // A target width of 7, larger than the source width 6, is refused and nothing moves.
    crop_central_image8_g3(untouched.data(), 6, 5, 7, 5);
    EXPECT_EQ(ramp(30), untouched);
}

// crop_image and clip_image take ownership of their input: a successful call frees it and returns
// a new block.
TEST(ImgUtilGeometry, CropAndClipMakeNewBlocks) {
    uint8_t** image = G3AllocByteImage(6, 5);
    std::memcpy(image[0], ramp(30).data(), 30);
    uint8_t** cropped = crop_image(image, 6, 5, 2, 3);  // frees image
    ASSERT_NE(nullptr, cropped);
    // For a 2 x 3 crop of 6 x 5 the offsets are (6 - 2) / 2 = 2 columns and (5 - 3) / 2 = 1 row,
    // so rows 1..3, columns 2..3 give 8, 9, 14, 15, 20, 21.
    EXPECT_EQ((Bytes{8, 9, 14, 15, 20, 21}), Bytes(cropped[0], cropped[0] + 6));
    EXPECT_EQ(nullptr, crop_image(cropped, 2, 3, 3, 3));  // too big: freed, null

    uint8_t** whole = G3AllocByteImage(6, 5);
    std::memcpy(whole[0], ramp(30).data(), 30);
    // A refused clip returns the very block it was given, which stays valid and owned by the
    // caller.
    EXPECT_EQ(whole, clip_image(whole, 6, 5, 3, 0, 3, 0));   // left + right = w
    EXPECT_EQ(whole, clip_image(whole, 6, 5, -1, 0, 0, 0));  // negative margin
    // Read as left 1, top 2, right 2, bottom 1, the result is 6 - 1 - 2 = 3 wide and 5 - 2 - 1 = 2
    // high: rows 2..3, columns 1..3.
    uint8_t** clipped = clip_image(whole, 6, 5, 1, 2, 2, 1);  // frees whole
    ASSERT_NE(nullptr, clipped);
    EXPECT_EQ((Bytes{13, 14, 15, 19, 20, 21}), Bytes(clipped[0], clipped[0] + 6));
    G3FreeImage(clipped);
}

TEST(ImgUtilGeometry, Flips) {
    const Image source(3, 2, Bytes{1, 2, 3, 4, 5, 6});
    struct Case {
        int mode;
        Bytes expected;
    };
    // Mode 1 mirrors each row, mode 2 swaps the rows, mode 3 does both; modes 0 and 4 write
    // nothing, so the destination keeps its 9s.
    const Case cases[] = {{1, {3, 2, 1, 6, 5, 4}},
                          {2, {4, 5, 6, 1, 2, 3}},
                          {3, {6, 5, 4, 3, 2, 1}},
                          {0, {9, 9, 9, 9, 9, 9}},
                          {4, {9, 9, 9, 9, 9, 9}}};
    for (const Case& c : cases) {
        Image destination(3, 2, Bytes(6, 9));
        FlipImage(destination, source.get(), 3, 2, c.mode);
        EXPECT_EQ(c.expected, destination.pixels()) << c.mode;
        // For the three valid modes the source and destination may be the same block.
        if (c.mode >= 1 && c.mode <= 3) {
            Image inPlace(3, 2, source.pixels());
            FlipImage(inPlace, inPlace.get(), 3, 2, c.mode);
            EXPECT_EQ(c.expected, inPlace.pixels()) << c.mode;
        }
    }
}

// ---------------------------------------------------------------------------
// Smoothing and rank filters

TEST(ImgUtilFilters, RadiusZeroCopiesAndGivesThePlainDifference) {
    const Image src(7, 4, noise(7, 4, 1));
    const Image mean(7, 4, noise(7, 4, 2));
    Image smooth(7, 4);
    Image dev(7, 4);
    // Radius 0 smooths over a one-pixel window, so the output equals the input.
    ASSERT_EQ(0, G3SmoothImage(smooth, src.get(), 7, 4, 0));
    EXPECT_EQ(src.pixels(), smooth.pixels());
    // With radius 0 the deviation is the absolute difference from the mean image, raised to the
    // floor given last; for example mean 100 and pixel 90 give max(30, 10) = 30.
    ASSERT_EQ(0, G3GetVarImage(dev, src.get(), mean.get(), 7, 4, 0, 30));
    for (size_t i = 0; i < 28; ++i) {
        EXPECT_EQ(std::max(30, std::abs(mean.flat()[i] - src.flat()[i])), dev.flat()[i]);
    }
}

// Windows are clipped at the image edge and divided by the number of pixels inside, not by the
// full window area.
TEST(ImgUtilFilters, CornerWindowsAverageOnlyThePixelsInside) {
    const Bytes pixels = noise(30, 30, 9);
    const Image src(30, 30, pixels);
    Image smooth(30, 30);
    ASSERT_EQ(0, G3SmoothImage(smooth, src.get(), 30, 30, 12));
    int sum = 0;
    for (int y = 0; y <= 12; ++y) {
        for (int x = 0; x <= 12; ++x) {
            sum += pixels[static_cast<size_t>(y) * 30 + x];
        }
    }
    // At (0, 0) with radius 12 the window covers rows and columns 0..12, 13 * 13 = 169 pixels, and
    // the mean is truncated by integer division.
    EXPECT_EQ(sum / 169, smooth.at(0, 0));
}

TEST(ImgUtilFilters, MedianOverValidPixelsOnly) {
    Image two(2, 2, Bytes{10, 20, 30, 40});
    Image out(2, 2);
    ASSERT_EQ(0, G3MedianImage(out, two.get(), 2, 2, 1));
    // Every radius-1 window of a 2 x 2 image covers all four pixels; the middle two are 20 and 30,
    // whose mean is 25.
    EXPECT_EQ(Bytes(4, 25), out.pixels());  // even count: mean of the middle two

    Image row(3, 1, Bytes{10, 20, 30});
    Image rowOut(3, 1);
    ASSERT_EQ(0, G3MedianImage(rowOut, row.get(), 3, 1, 1));
    // The windows are {10, 20}, {10, 20, 30} and {20, 30}, giving 15, 20 and 25.
    EXPECT_EQ((Bytes{15, 20, 25}), rowOut.pixels());

    // Zero-valued pixels count like any other value; empty slots do not.
    Image zeros(3, 1, Bytes{0, 0, 200});
    ASSERT_EQ(0, G3MedianImage(rowOut, zeros.get(), 3, 1, 1));
    // The windows are {0, 0}, {0, 0, 200} and {0, 200}, so zeros win the first two and the last is
    // (0 + 200) / 2 = 100.
    EXPECT_EQ((Bytes{0, 0, 100}), rowOut.pixels());
}

// A negative radius returns G3_ERR_ARGUMENT from all three filters, and the output keeps its 7s.
TEST(ImgUtilFilters, NegativeRadiusIsRefused) {
    const Image src(4, 4, noise(4, 4, 1));
    Image out(4, 4, Bytes(16, 7));
    EXPECT_EQ(G3_ERR_ARGUMENT, G3SmoothImage(out, src.get(), 4, 4, -1));
    EXPECT_EQ(G3_ERR_ARGUMENT, G3GetVarImage(out, src.get(), src.get(), 4, 4, -1, 0));
    EXPECT_EQ(G3_ERR_ARGUMENT, G3MedianImage(out, src.get(), 4, 4, -1));
    EXPECT_EQ(Bytes(16, 7), out.pixels());
}

TEST(ImgUtilFilters, ThreeByThreeMedianKeepsTheBorder) {
    Image image(3, 3, Bytes{9, 1, 8, 2, 7, 3, 6, 4, 5});
    EXPECT_EQ(0, medium_filter(image.flat(), 3, 3));
    // Only the centre has a full 3 x 3 neighbourhood; the sorted values are 1..9, so it becomes
    // the fifth smallest, 5, and the border is kept.
    EXPECT_EQ((Bytes{9, 1, 8, 2, 5, 3, 6, 4, 5}), image.pixels());
    // Every arrangement class of nine values: the centre is the fifth smallest.
    Lcg g(17);
    for (int trial = 0; trial < 20000; ++trial) {
        Bytes nine(9);
        for (auto& v : nine) {
            // Odd trials draw from 0..3, giving many ties; even trials draw from 0..255, giving
            // mostly distinct values.
            v = static_cast<uint8_t>(g.next() % (trial % 2 ? 4 : 256));
        }
        Bytes sorted = nine;
        std::sort(sorted.begin(), sorted.end());
        medium_filter(nine.data(), 3, 3);
        // ASSERT stops at the first bad trial, so one failure does not flood the output.
        ASSERT_EQ(sorted[4], nine[4]) << trial;
    }
    Bytes narrow = noise(2, 5, 1);
    const Bytes before = narrow;
    // With width 2 no pixel has a full neighbourhood: the call returns 0 and changes nothing.
    EXPECT_EQ(0, medium_filter(narrow.data(), 2, 5));
    EXPECT_EQ(before, narrow);
}

TEST(ImgUtilFilters, QuickSelectGivesEveryOrderStatistic) {
    const Bytes data = noise(37, 1, 5);
    Bytes sorted = data;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k < 37; ++k) {
        // Each k gets an unmodified copy, so no result depends on how an earlier call left the
        // array.
        Bytes work = data;
        EXPECT_EQ(sorted[static_cast<size_t>(k)], QuickSelect(work.data(), 37, k)) << k;
    }
    Bytes work = data;
    // k = 0 and k = n - 1 must match the byte minimum and maximum.
    EXPECT_EQ(G3ByteMin(data.data(), 37), QuickSelect(work.data(), 37, 0));
    EXPECT_EQ(G3ByteMax(data.data(), 37), QuickSelect(work.data(), 37, 36));
    // k equal to the count, one past the last valid index, returns 0.
    EXPECT_EQ(0, QuickSelect(work.data(), 37, 37));
    const uint8_t a = 200;
    const uint8_t b = 3;
    // PixelCmp orders bytes as unsigned: 200 ranks above 3.
    EXPECT_GT(PixelCmp(&a, &b), 0);
    EXPECT_LT(PixelCmp(&b, &a), 0);
}

// ---------------------------------------------------------------------------
// Intensity normalisation

TEST(ImgUtilNormalise, MinMaxStretch) {
    Image twoValues(2, 2, Bytes{10, 20, 20, 10});
    // The factor is 255 * 1024 / (20 - 10) = 26112, so 20 maps to (10 * 26112) >> 10 = 255 and 10
    // maps to 0.
    max_min_normalize(twoValues, 2, 2);  // k = 26112
    EXPECT_EQ((Bytes{0, 255, 255, 0}), twoValues.pixels());
    Image flat(3, 2, Bytes(6, 77));
    // A range of zero leaves the image as it was.
    max_min_normalize(flat, 3, 2);
    EXPECT_EQ(Bytes(6, 77), flat.pixels());
    Image full(16, 16, ramp(256));
    // A full 0..255 ramp gives 255 * 1024 / 255 = 1024, the identity scale.
    max_min_normalize(full, 16, 16);  // k = 1024
    EXPECT_EQ(ramp(256), full.pixels());

    Image copy(2, 2);
    // The copying variant writes into a separate destination; the input is already stretched, so
    // the copy matches it.
    G3MaxMinNorImage(copy, twoValues.get(), 2, 2);
    EXPECT_EQ(twoValues.pixels(), copy.pixels());
}

TEST(ImgUtilNormalise, LocalStretchBetweenMeanMinusAndPlusDeviation) {
    const Bytes values = {70, 80, 81, 100, 119, 120, 130};
    Image image(7, 1, values);
    const Image mean(7, 1, Bytes(7, 100));
    const Image dev(7, 1, Bytes(7, 20));
    G3NormalizeImage(image, mean.get(), dev.get(), 7, 1);
    // Pixels map from [mean - dev, mean + dev] = [80, 120] onto 0..255 and are truncated: 81 gives
    // 255 / 40 = 6.375, so 6; 100 gives 127.5, so 127; 119 gives 248.6, so 248. Values outside are
    // clamped.
    EXPECT_EQ((Bytes{0, 0, 6, 127, 248, 255, 255}), image.pixels());

    // A flat neighbourhood (deviation 0) keeps its pixels.
    Image flat(9, 9, Bytes(81, 60));
    EXPECT_EQ(0, moving_normalize(flat, 9, 9, 5, 8, 0));
    EXPECT_EQ(Bytes(81, 60), flat.pixels());
    // A zero width and a negative fourth argument are each refused, and the pixels stay 60.
    EXPECT_EQ(G3_ERR_ARGUMENT, moving_normalize(flat, 0, 9, 5, 8, 0));
    EXPECT_EQ(G3_ERR_ARGUMENT, moving_normalize(flat, 9, 9, -1, 8, 0));
    EXPECT_EQ(Bytes(81, 60), flat.pixels());
}

// The brightest eighth of 64 pixels is 8 pixels.
TEST(ImgUtilNormalise, IntensityLevelIsWhereTheBrightestEighthBegins) {
    // A quarter of the pixels at 255: the level is 255 and they stay.
    Bytes pixels(64, 100);
    std::fill(pixels.begin(), pixels.begin() + 16, 255);
    Image quarter(8, 8, pixels);
    // 16 pixels at 255 fill more than those 8, so the level is 255 and none of them change.
    ASSERT_EQ(0, intensity_normalize(quarter, 8, 8, 5));
    EXPECT_TRUE(std::all_of(quarter.flat(), quarter.flat() + 16, [](uint8_t v) { return v == 255; }));

    // Only four bright pixels: the level drops to 100 and everything at or
    // above it becomes 100.
    std::fill(pixels.begin(), pixels.end(), 100);
    // With only 4 bright pixels the brightest 8 reach into the 100s, so the level drops to 100.
    std::fill(pixels.begin(), pixels.begin() + 4, 255);
    Image few(8, 8, pixels);
    ASSERT_EQ(0, intensity_normalize(few, 8, 8, 5));
    EXPECT_EQ(Bytes(64, 100), few.pixels());
}

// Any flat input becomes 128 at every pixel, whatever its original value.
TEST(ImgUtilNormalise, BackgroundSubtractionOfAFlatImageIs128) {
    Image flat(10, 6, Bytes(60, 201));
    ASSERT_EQ(0, background_subtraction(flat, 10, 6, 7));
    EXPECT_EQ(Bytes(60, 128), flat.pixels());
}

TEST(ImgUtilNormalise, FlatInputsLeaveTheDestinationUnchanged) {
    Block<uint16_t> flat16(4, 3);
    std::fill(flat16.flat(), flat16.flat() + 12, uint16_t(500));
    Image out(4, 3, Bytes(12, 9));
    normalize(flat16.get(), 4, 3, out);
    EXPECT_EQ(Bytes(12, 9), out.pixels());
    // Rect bounds are inclusive: the first pair spans columns 0..3, the second rows 0..2, so this
    // covers the whole 4 x 3 image.
    const G3Rect all{0, 3, 0, 2};
    normalize_roi(flat16.get(), 4, 3, out, &all);
    EXPECT_EQ(Bytes(12, 9), out.pixels());
    const Image same(4, 3, Bytes(12, 50));
    // An image minus itself has no range to stretch, so out is left untouched.
    image_subtract(same.get(), same.get(), 4, 3, out, &all);
    EXPECT_EQ(Bytes(12, 9), out.pixels());

    // Negative 16-bit values stretch from their minimum; the maximum is at
    // least 0.
    flat16.flat()[0] = static_cast<uint16_t>(-100);
    normalize(flat16.get(), 4, 3, out);
    // The first pixel is read as a signed -100, the new minimum, and maps to 0, while 500 is the
    // maximum and maps to 255.
    EXPECT_EQ(0, out.flat()[0]);
    EXPECT_EQ(255, out.flat()[1]);
}

TEST(ImgUtilNormalise, OtsuOfTwoValues) {
    Bytes two(100, 50);
    std::fill(two.begin() + 30, two.end(), 200);
    uint8_t upper = 0;
    uint8_t lower = 0;
    // 30 pixels of 50 and 70 of 200 split at 50, and the two class means are 200 and 50.
    EXPECT_EQ(50, otsu_info_all(two.data(), 100, &upper, &lower, 0));
    EXPECT_EQ(200, upper);
    EXPECT_EQ(50, lower);
    EXPECT_EQ(50, get_threshold_value_Otsu(two.data(), 100));
    // Excluding values of 240 and above leaves one class: no split.
    std::fill(two.begin() + 30, two.end(), 250);
    EXPECT_EQ(0, otsu_info_all(two.data(), 100, &upper, &lower, 1));
    EXPECT_EQ(0, upper);
    EXPECT_EQ(0, lower);
    // A count of zero returns 0, and null outputs are accepted.
    EXPECT_EQ(0, otsu_info_all(two.data(), 0, nullptr, nullptr, 0));
}

TEST(ImgUtilNormalise, ContrastStretchRefusals) {
    const Bytes fing = finger(60, 20, 1);
    struct Case {
        int span, low;
    };
    // Each refused case (span 0, low 0, or low + span = 256 past a byte) returns 0 and leaves the
    // image unchanged.
    for (const Case& c : {Case{0, 80}, Case{150, 0}, Case{200, 56}}) {
        Bytes image = fing;
        EXPECT_EQ(0, auto_gap(image.data(), static_cast<int>(image.size()), c.span, c.low, 0));
        EXPECT_EQ(fing, image);
    }
    Bytes one(50, 120);  // no split: lower mean 0
    EXPECT_EQ(0, auto_gap(one.data(), 50, 150, 80, 0));
    EXPECT_EQ(Bytes(50, 120), one);

    // Two values map exactly onto low and low + span.
    Bytes two(100, 50);
    std::fill(two.begin() + 30, two.end(), 200);
    std::fill(two.begin(), two.begin() + 10, 60);
    // 10 pixels of 60, 20 of 50 and 70 of 200; a return of 1 marks a stretch that was applied.
    EXPECT_EQ(1, auto_gap(two.data(), 100, 150, 80, 0));
}

// ---------------------------------------------------------------------------
// Edges, thresholds and binary masks

TEST(ImgUtilEdges, FlatImagesAndSteps) {
    const Image flat(6, 5, Bytes(30, 90));
    Block<uint16_t> edges(6, 5);
    std::fill(edges.flat(), edges.flat() + 30, uint16_t(0xBEEF));
    // Every interior gradient of a flat image is 0; the border is never written and keeps the fill
    // value.
    scharr_edge_detection(flat.get(), 6, 5, edges);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool border = y == 0 || y == 4 || x == 0 || x == 5;
            EXPECT_EQ(border ? 0xBEEF : 0, edges.at(y, x)) << y << "," << x;
        }
    }
    // A vertical step from 0 to 255 between columns 2 and 3.
    Bytes step(30, 0);
    for (int y = 0; y < 5; ++y) {
        std::fill(step.begin() + y * 6 + 3, step.begin() + y * 6 + 6, 255);
    }
    const Image stepImage(6, 5, step);
    scharr_edge_detection(stepImage.get(), 6, 5, edges);
    // Both columns next to the step see 0 on one side and 255 on the other, so the result is (3 +
    // 10 + 3) * 255 = 4080, the Scharr weights summed.
    EXPECT_EQ(4080, edges.at(2, 2));
    EXPECT_EQ(4080, edges.at(2, 3));
    // Column 1 has 0 on both sides, so its gradient is 0.
    EXPECT_EQ(0, edges.at(2, 1));
    sobel_edge_detection(stepImage.get(), 6, 5, edges);
    // The Sobel weights 1 + 2 + 1 give 4 * 255 across the same step.
    EXPECT_EQ(4 * 255, edges.at(2, 2));
    scharr_edge_detection_1d(step.data(), 6, 5, edges);
    // The 1-D variant reads the plain buffer instead of a row table and gives the same 4080 inside
    // the step.
    EXPECT_EQ(4080, edges.at(3, 3));

    // Fewer than three rows: nothing written.
    Block<uint16_t> two(6, 2);
    std::fill(two.flat(), two.flat() + 12, uint16_t(7));
    // With height 2 no row has both a row above and a row below, so the 7s stay.
    scharr_edge_detection(stepImage.get(), 6, 2, two);
    EXPECT_EQ(std::vector<uint16_t>(12, 7), two.pixels());
}

TEST(ImgUtilThresholds, PercentileOfAHistogram) {
    int32_t histogram[256] = {};
    histogram[0] = 10;
    histogram[3] = 30;
    histogram[9] = 60;
    struct Case {
        int width, height, q, expected;
    };
    // The 100 counts match 10 * 10 pixels; the result is the first bin where the cumulative count
    // reaches q percent: q = 10 needs 10 and bin 0 has them, q = 11 needs 11 and bin 3 brings the
    // total to 40. At 20 * 10 pixels, 51% is 102, above the total of 100, so the bin count 256
    // comes back.
    const Case cases[] = {
        {10, 10, 0, 0},    {10, 10, 10, 0},  {10, 10, 11, 3},  {10, 10, 40, 3},
        {10, 10, 41, 9},   {10, 10, 100, 9}, {20, 10, 51, 256},  // never reached
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, get_threshold_value_histo(c.width, c.height, histogram, 256, c.q)) << c.q;
    }
    int32_t added[256] = {};
    added[5] = 3;
    const Bytes bytes = {5, 5, 7};
    // 5 is counted twice more on top of the earlier 3, giving 5.
    get_image_histo(bytes.data(), 3, 1, added);  // added to, not cleared
    EXPECT_EQ(5, added[5]);
    EXPECT_EQ(1, added[7]);
}

TEST(ImgUtilThresholds, Binarise) {
    Bytes image = {0, 9, 10, 11, 255};
    // Pixels below 10 become 1 and pixels at or above 10 become 200, so 10 itself goes high.
    binarize_image_th(image.data(), 5, 1, 10, 1, 200);
    EXPECT_EQ((Bytes{1, 1, 200, 200, 200}), image);
    // With threshold 0 every byte is at or above it, so all become 77.
    binarize_image_th(image.data(), 5, 1, 0, 1, 77);
    EXPECT_EQ(Bytes(5, 77), image);

    Bytes grid = ramp(12);  // 4 x 3
    const G3Rect rect{1, 2, 1, 2};
    // Only rows 1..2, columns 1..2 change: 5 and 6 fall below 7 and become 0, while 9 and 10
    // become 255.
    binarize_image_th_roi(grid.data(), 4, 0, 7, 0, 255, &rect);
    EXPECT_EQ((Bytes{0, 1, 2, 3, 4, 0, 0, 7, 8, 255, 255, 11}), grid);
    const G3Rect empty{3, 2, 0, 2};
    // A rect whose first pair runs 3..2 is empty, so nothing changes.
    binarize_image_th_roi(grid.data(), 4, 0, 7, 0, 255, &empty);
    EXPECT_EQ(7, grid[7]);
}

TEST(ImgUtilMasks, DilationStartsOnlyFromInteriorPixels) {
    Bytes border(25, 0);  // 5 x 5 with only border pixels set
    for (int i = 0; i < 5; ++i) {
        border[static_cast<size_t>(i)] = border[static_cast<size_t>(20 + i)] = 255;
        border[static_cast<size_t>(i * 5)] = border[static_cast<size_t>(i * 5 + 4)] = 255;
    }
    Bytes out(25, 9);
    // Set pixels on the border do not spread, and every output byte is written, so the 9s become
    // 0.
    dilated_3x3(border.data(), out.data(), 5, 5, 128);
    EXPECT_EQ(Bytes(25, 0), out);

    Bytes one(25, 0);
    one[6] = 200;  // (1, 1): its neighbourhood reaches the border
    // The interior pixel at (1, 1) is above 128 and sets its 3 x 3 neighbourhood, rows 0..2 and
    // columns 0..2, including border pixels.
    dilated_3x3(one.data(), out.data(), 5, 5, 128);
    const Bytes expected = {255, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255, 255, 255,
                            0,   0,   0,   0, 0, 0,   0,   0,   0, 0, 0,   0};
    EXPECT_EQ(expected, out);

    Bytes shortImage(10, 255);
    Bytes shortOut(10, 9);
    // With height 2 there is no interior pixel, so the output is all 0.
    dilated_3x3(shortImage.data(), shortOut.data(), 5, 2, 1);
    EXPECT_EQ(Bytes(10, 0), shortOut);
}

TEST(ImgUtilMasks, ErosionIsTheComplementOfTheDarkNeighbourhoods) {
    Bytes image(25, 200);
    image[12] = 10;  // centre below the threshold
    Bytes out(25, 9);
    // The one pixel below 128 clears its 3 x 3 neighbourhood to 0, and every other output becomes
    // 255.
    erode_3x3(image.data(), out.data(), 5, 5, 128);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool near = std::abs(y - 2) <= 1 && std::abs(x - 2) <= 1;
            EXPECT_EQ(near ? 0 : 255, out[static_cast<size_t>(y * 5 + x)]);
        }
    }
    // No pixel is below 0: every pixel stays.
    erode_3x3(image.data(), out.data(), 5, 5, 0);
    EXPECT_EQ(Bytes(25, 255), out);
}

TEST(ImgUtilMasks, RegionCounts) {
    const Bytes flat(20, 4);
    // Filling with -1 shows that every label is written; the whole flat image becomes region 0.
    std::vector<int32_t> labels(20, -1);
    EXPECT_EQ(1, connected(flat.data(), labels.data(), 5, 4, 1, 1000));
    EXPECT_EQ(std::vector<int32_t>(20, 0), labels);

    Bytes checker(35);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            checker[static_cast<size_t>(y * 7 + x)] = static_cast<uint8_t>((x + y) % 2 ? 255 : 0);
        }
    }
    std::vector<int32_t> checkerLabels(35);
    // With 1 the checkerboard joins diagonally into two colour classes; with 0 each of the 35
    // pixels stands alone.
    EXPECT_EQ(2, connected(checker.data(), checkerLabels.data(), 7, 5, 1, 1000));
    EXPECT_EQ(35, connected(checker.data(), checkerLabels.data(), 7, 5, 0, 1));

    // An upper-right neighbour joins through the pixel to its left:
    //   0 1      the two 1s touch diagonally only.
    //   1 0
    const Bytes diagonal = {0, 1, 1, 0};
    std::vector<int32_t> d(4);
    // The two 1s share a label only when diagonal joining is on; with 0 all four pixels are
    // separate regions.
    EXPECT_EQ(2, connected(diagonal.data(), d.data(), 2, 2, 1, 1000));
    EXPECT_EQ(d[1], d[2]);
    EXPECT_EQ(4, connected(diagonal.data(), d.data(), 2, 2, 0, 1000));
}

TEST(ImgUtilMasks, SmallRegionRemoval) {
    Bytes image = binary(30, 20, 3, 40);
    const Bytes before = image;
    // With a size argument of 1 the binary test image comes back unchanged.
    blob_img_filter(image.data(), 30, 20, 1, 0);
    EXPECT_EQ(before, image);

    // A white spot of 4 pixels goes, a black hole of 4 pixels stays.
    Bytes spots(100, 0);
    for (int i : {11, 12, 21, 22}) {
        spots[static_cast<size_t>(i)] = 255;
    }
    Bytes holes(100, 255);
    for (int i : {55, 56, 65, 66}) {
        holes[static_cast<size_t>(i)] = 0;
    }
    blob_img_filter(spots.data(), 10, 10, 5, 0);
    blob_img_filter(holes.data(), 10, 10, 5, 0);
    // The 2 x 2 white spot at rows 1..2, columns 1..2 is removed entirely, while the black hole of
    // the same size keeps its 0s and the white around it stays.
    EXPECT_EQ(Bytes(100, 0), spots);
    EXPECT_EQ(0, holes[55]);
    EXPECT_EQ(255, holes[0]);
}

// ---------------------------------------------------------------------------
// Coverage and dark-area measures

TEST(ImgUtilCoverage, FlatImagesCoverNothing) {
    const Image flat(218, 56, Bytes(218 * 56, 120));
    Image mask(218, 56, Bytes(218 * 56, 7));
    int coverage = -1;
    ASSERT_EQ(0, count_percentage(flat.get(), 218, 56, mask, &coverage));
    EXPECT_EQ(0, coverage);
    // Every block is of class 0 at level 120; the smoothed image stays below
    // 120 + 135 / 2, so the mask is cleared and nothing marked.
    EXPECT_EQ(Bytes(218 * 56, 0), mask.pixels());

    // The bsd variant marks the whole flat image as 255 in the mask and still reports 0 coverage.
    ASSERT_EQ(0, count_percentage_bsd(flat.get(), 218, 56, mask, &coverage));
    EXPECT_EQ(0, coverage);
    EXPECT_EQ(Bytes(218 * 56, 255), mask.pixels());
    // The bsd variant accepts a null mask.
    ASSERT_EQ(0, count_percentage_bsd(flat.get(), 218, 56, nullptr, &coverage));
    EXPECT_EQ(0, coverage);
    // A flat image has zero variation.
    EXPECT_EQ(0, variations(flat.get(), 218, 56));
}

TEST(ImgUtilCoverage, ImagesWithoutABlockReportNothing) {
    const Image small(13, 13, finger(13, 13, 1));
    Image mask(13, 13, Bytes(169, 7));
    int coverage = -1;
    EXPECT_EQ(0, count_percentage(small.get(), 13, 13, mask, &coverage));
    EXPECT_EQ(0, coverage);
    // Even without a block the mask is cleared to 0 before the return.
    EXPECT_EQ(Bytes(169, 0), mask.pixels());
    // count_percentage refuses a null mask.
    EXPECT_EQ(G3_ERR_ARGUMENT, count_percentage(small.get(), 13, 13, nullptr, &coverage));

    coverage = -1;
    // The bsd variant refuses a height of 5 but still sets coverage to 0 first.
    EXPECT_EQ(G3_ERR_ARGUMENT, count_percentage_bsd(small.get(), 13, 5, mask, &coverage));
    EXPECT_EQ(0, coverage);
}

TEST(ImgUtilCoverage, DarkPercentageBiasAndCap) {
    const Image flat(40, 20, Bytes(800, 90));
    int percentage = -1;
    // A constant image has no Otsu split: threshold 0, no dark pixel.
    ASSERT_EQ(0, count_dark_percentage_bias(nullptr, flat.get(), 40, 20, 3, 128, 10, 2, &percentage));
    // With no dark pixel the percentage is just the bias argument, 2.
    EXPECT_EQ(2, percentage);

    const Image wetImage(218, 56, wet(218, 56, 11));
    ASSERT_EQ(0, count_dark_percentage_bias(nullptr, wetImage.get(), 218, 56, 3, 128, 10, 0, &percentage));
    const int share = percentage;
    EXPECT_GT(share, 0);
    // A bias of 100 - share + 3 would push the total to 103; the result is capped at 100.
    ASSERT_EQ(0, count_dark_percentage_bias(nullptr, wetImage.get(), 218, 56, 3, 128, 10, 100 - share + 3,
                                            &percentage));
    EXPECT_EQ(100, percentage);

    // The mask is only marked, never cleared.
    Image mask(40, 20, Bytes(800, 7));
    // The flat image has no dark pixel, so the 7s remain.
    ASSERT_EQ(0, count_dark_percentage_bias(mask, flat.get(), 40, 20, 3, 128, 10, 2, &percentage));
    EXPECT_EQ(Bytes(800, 7), mask.pixels());
}

TEST(ImgUtilCoverage, PartialMaskLeavesUnmarkedPixelsAlone) {
    Bytes pixels(400, 200);
    std::fill(pixels.begin(), pixels.begin() + 200, 40);  // dark upper half
    const Image image(20, 20, pixels);
    Image mask(20, 20, Bytes(400, 9));
    // Pixels are marked 255 only where the block mean reaches the bound and the deviation stays
    // within the limit.
    ASSERT_EQ(0, get_partial_mask(mask, image.get(), 20, 20, 4, 128, 14));
    EXPECT_EQ(9, mask.at(0, 0));     // mean below the bound
    EXPECT_EQ(255, mask.at(19, 19)); // bright and flat
    EXPECT_EQ(9, mask.at(10, 10));   // bright mean but on the edge: deviation too high
}

TEST(ImgUtilCoverage, DeviationMapLayout) {
    const Bytes pixels = noise(120, 31, 2);
    int global = -1;
    int columns = -1;
    int rows = -1;
    uint8_t* map = count_stddev_map(pixels.data(), 120, 31, &global, &columns, &rows);
    ASSERT_NE(nullptr, map);
    // Blocks are 6 x 6: 120 / 6 = 20 columns and 31 / 6 = 5 rows.
    EXPECT_EQ(20, columns);
    EXPECT_EQ(5, rows);
    const Image image(120, 31, pixels);
    EXPECT_EQ(variations(image.get(), 120, 31), global);
    // 19 entries per block row: the second block row starts at entry 19.
    uint8_t** block = G3AllocByteImage(6, 6);
    for (int y = 0; y < 6; ++y) {
        // This copies the block at rows 6..11, columns 0..5, the first block of the second block
        // row.
        std::memcpy(block[y], pixels.data() + (6 + y) * 120, 6);
    }
    int sum = 0;
    for (int i = 0; i < 36; ++i) {
        sum += block[0][i];
    }
    int squares = 0;
    for (int i = 0; i < 36; ++i) {
        // The deviation uses the integer mean sum / 36; the variance is divided by 36 and capped
        // at 255.
        squares += (block[0][i] - sum / 36) * (block[0][i] - sum / 36);
    }
    EXPECT_EQ(std::min(255, squares / 36), map[19]);
    G3FreeImage(block);
    // 5 block rows of 19 entries write 95 entries, and 20 * 5 = 100 are reported, so entries
    // 95..99 stay 0.
    for (int k = 95; k < 100; ++k) {
        EXPECT_EQ(0, map[k]) << k;  // the unwritten tail
    }

    Bytes canvas(120 * 31, 1);
    // A column count that differs from the one reported means nothing is drawn.
    draw_map_mask(canvas.data(), 120, 31, map, 19, 5);  // wrong column count: nothing
    EXPECT_EQ(Bytes(120 * 31, 1), canvas);
    draw_map_mask(canvas.data(), 120, 31, map, 20, 5);
    // Pixel (6, 0) takes the value of map entry 19.
    EXPECT_EQ(map[19], canvas[6 * 120]);
    // Row 30 lies past five block rows of 6, which end at row 29.
    EXPECT_EQ(1, canvas[120 * 31 - 1]);  // last row and column: no block there
    // The map is one flat buffer, so it is released with KSFree rather than G3FreeImage.
    KSFree(map);
}

TEST(ImgUtilCoverage, SquaresMustEndInsideTheImage) {
    Bytes image(100, 0);
    // 4 + 6 = 10 equals the width, which is refused, as is a negative x.
    mark_square(image.data(), 10, 10, 4, 0, 6, 255);  // x + size = w
    EXPECT_EQ(Bytes(100, 0), image);
    mark_square(image.data(), 10, 10, -1, 0, 3, 255);
    EXPECT_EQ(Bytes(100, 0), image);
    // A 6 x 6 square at x 3, y 2 marks 36 pixels from (2, 3) to (7, 8).
    mark_square(image.data(), 10, 10, 3, 2, 6, 255);
    EXPECT_EQ(36, std::count(image.begin(), image.end(), 255));
    EXPECT_EQ(255, image[2 * 10 + 3]);
    EXPECT_EQ(255, image[7 * 10 + 8]);
}

TEST(ImgUtilCoverage, DeviationMapCheckOfAFlatImage) {
    const Bytes flat(60 * 30, 100);
    Bytes mask(60 * 30, 9);
    int measure = -1;
    // A flat image gives a measure of 0.
    ASSERT_EQ(0, check_vdm_sbsd(flat.data(), 60, 30, mask.data(), &measure));
    EXPECT_EQ(0, measure);
    EXPECT_EQ(0, mask[0]);  // painted with the map's zero entries
    // The last pixel is outside every 6 x 6 block, so it keeps its 9.
    EXPECT_EQ(9, mask[60 * 30 - 1]);
    // A null mask with a null measure is refused.
    EXPECT_EQ(G3_ERR_ARGUMENT, check_vdm_sbsd(flat.data(), 60, 30, nullptr, nullptr));
}

}  // namespace

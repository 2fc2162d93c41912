// Every allocation of the image primitives is made to fail in turn: each
// must report it as its contract says, leave its outputs as they were and
// leak nothing (LeakSanitizer checks the last point at exit).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "KernelSysLib.h"
#include "img_util.h"
#include "img_util_wet.h"
#include "img_util_fixtures.h"
#include "alloc_failure.h"

// The same counters for the extraction's allocation tests.
namespace nomem_extract {
// The extraction, match, quick-match and record tests reach this wrapper's counters through these
// accessors, declared in nomem_runner.h, so every file arms the same failure point.
int& failAt() { return g_failAt; }
int& allocations() { return g_allocations; }
}  // namespace nomem_extract

namespace {

using namespace imgfix;

// An image in the library's form (row table, contiguous rows) whose storage
// comes from the C++ heap, so that making one never meets an armed failure.
class VecImage {
public:
    // Each row pointer is aimed into pixels_'s own buffer, so pixels_ must never be resized or
    // reassigned after construction, or rows_ would point at freed storage.
    VecImage(int w, int h, const Bytes& pixels) : pixels_(pixels), rows_(static_cast<size_t>(h)) {
        for (int y = 0; y < h; ++y) {
            rows_[static_cast<size_t>(y)] = pixels_.data() + static_cast<size_t>(y) * w;
        }
    }
    // The destination form: W*H zero bytes, laid out the same way.
    VecImage(int w, int h) : VecImage(w, h, Bytes(static_cast<size_t>(w) * h)) {}
    // The implicit conversion lets a VecImage be passed straight to routines taking a row table,
    // as filter(out) and step(image) do below.
    operator uint8_t**() { return rows_.data(); }
    uint8_t** get() { return rows_.data(); }
    // Tests compare this after a failed call to prove that nothing was written.
    const Bytes& pixels() const { return pixels_; }

private:
    Bytes pixels_;
    std::vector<uint8_t*> rows_;
};

// Runs call with its 1st, 2nd, ... allocation failing until a run makes no
// more allocations than the one chosen to fail; returns how many failures
// were tried.
int eachAllocationFailing(const std::function<void(int)>& call) {
    // The counter is reset before each run and failAt is cleared right after it, so checks made
    // after the call never meet the armed failure. Example: a call making 3 allocations runs with
    // k = 1, 2 and 3 (each reached), then with k = 4 it makes only 3, so the loop stops and
    // returns 3.
    int tried = 0;
    for (int k = 1;; ++k) {
        g_allocations = 0;
        g_failAt = k;
        call(k);
        // A run that never reached allocation k completed with no failure at all, which ends the
        // search.
        const bool reached = g_allocations >= k;
        g_failAt = 0;
        if (!reached) {
            return tried;
        }
        ++tried;
    }
}

constexpr int W = 40;
constexpr int H = 20;

const Bytes& source() {
    // Built once and shared, so every run starts from identical pixels and tests can compare
    // against it.
    static const Bytes pixels = wet(W, H, 3);
    return pixels;
}

TEST(ImgUtilNoMemory, WindowFiltersLeaveTheDestinationUntouched) {
    VecImage src(W, H, source());
    using Filter = std::function<int(uint8_t**)>;
    const Filter filters[] = {
        [&](uint8_t** d) { return G3SmoothImage(d, src.get(), W, H, 4); },
        [&](uint8_t** d) { return G3GetVarImage(d, src.get(), src.get(), W, H, 4, 0); },
        [&](uint8_t** d) { return G3MedianImage(d, src.get(), W, H, 2); },
    };
    for (const Filter& filter : filters) {
        // Inside the lambda g_failAt is still armed, so g_allocations >= g_failAt tells whether
        // this run's armed allocation was actually hit.
        const int tried = eachAllocationFailing([&](int) {
            // The destination is prefilled with 9 so that any partial write before the failure
            // shows up in the comparison.
            VecImage out(W, H, Bytes(W * H, 9));
            const int rc = filter(out);
            if (g_allocations >= g_failAt) {
                EXPECT_EQ(G3_ERR_NO_MEMORY, rc);
                EXPECT_EQ(Bytes(W * H, 9), out.pixels());
            } else {
                EXPECT_EQ(0, rc);
            }
        });
        // Each filter must make at least one allocation, or this test would check nothing.
        EXPECT_GE(tried, 1);
    }
}

TEST(ImgUtilNoMemory, InPlaceNormalisationsLeaveTheImageUnchanged) {
    using Step = std::function<int(uint8_t**)>;
    const Step steps[] = {
        [](uint8_t** i) { return moving_normalize(i, W, H, 5, 8, 0); },
        [](uint8_t** i) { return intensity_normalize(i, W, H, 5); },
        [](uint8_t** i) { return background_subtraction(i, W, H, 7); },
        [](uint8_t** i) { return block_avg(W, H, i, 180, 2); },
    };
    for (const Step& step : steps) {
        const int tried = eachAllocationFailing([&](int) {
            // A fresh copy each run, since these steps work in place and a successful run would
            // otherwise alter the next run's input.
            VecImage image(W, H, source());
            const int rc = step(image);
            if (g_allocations >= g_failAt) {
                EXPECT_EQ(G3_ERR_NO_MEMORY, rc);
                EXPECT_EQ(source(), image.pixels());
            } else {
                EXPECT_EQ(0, rc);
            }
        });
        EXPECT_GE(tried, 1);
    }
}

// Each measure (output starting at -77) with each of its allocations
// failing reports G3_ERR_NO_MEMORY and leaves failedOut in its output.
template <size_t N>
void expectMeasuresFail(const std::function<int(int*)> (&measures)[N], int failedOut) {
    for (const auto& measure : measures) {
        const int tried = eachAllocationFailing([&](int) {
            int out = -77;
            const int rc = measure(&out);
            if (g_allocations >= g_failAt) {
                EXPECT_EQ(G3_ERR_NO_MEMORY, rc);
                EXPECT_EQ(failedOut, out);
            } else {
                EXPECT_EQ(0, rc);
            }
        });
        EXPECT_GE(tried, 1);
    }
}

TEST(ImgUtilNoMemory, MeasuresKeepTheirOutputs) {
    VecImage src(W, H, source());
    using Measure = std::function<int(int*)>;
    // Every measure writes through out; the sentinel -77 is expected to survive any failure.
    const Measure measures[] = {
        [&](int* out) {
            VecImage mask(W, H);
            return count_percentage(src.get(), W, H, mask, out);
        },
        [&](int* out) { return count_dark_percentage_bias(nullptr, src.get(), W, H, 3, 128, 10, 2, out); },
        [&](int* out) {
            uint8_t byte = 77;
            // This routine reports through a byte, so 77 is used as its own sentinel: if the byte
            // was left alone, out keeps -77; otherwise the written byte is copied into out and
            // must then equal -77 to pass on failure.
            const int rc = count_dark_percentage(nullptr, src.get(), W, H, 2, 128, 30, &byte);
            *out = byte == 77 ? *out : byte;
            return rc;
        },
        [&](int* out) { return check_vdm_sbsd(source().data(), W, H, nullptr, out); },
    };
    expectMeasuresFail(measures, -77);
}

TEST(ImgUtilNoMemory, WetMeasuresReportZero) {
    VecImage src(W, H, source());
    using Measure = std::function<int(int*)>;
    const Measure measures[] = {
        [&](int* out) { return get_wet_percentage(src.get(), W, H, out); },
        [&](int* out) { return wet_finger_detector(src.get(), W, H, out); },
    };
    // Unlike the measures above, these two set their output to 0 when an allocation fails.
    expectMeasuresFail(measures, 0);
}

TEST(ImgUtilNoMemory, BlockDeviationCoverageReportsZero) {
    VecImage src(W, H, source());
    eachAllocationFailing([&](int) {
        VecImage mask(W, H, Bytes(W * H, 9));
        int coverage = -77;
        // Only the failure path is checked here; the number of tried allocations is not asserted.
        const int rc = count_percentage_bsd_opt2(src.get(), W, H, mask, 0, 128, 1, &coverage);
        if (g_allocations >= g_failAt) {
            EXPECT_EQ(G3_ERR_NO_MEMORY, rc);
            EXPECT_EQ(0, coverage);
            EXPECT_EQ(Bytes(W * H, 0), mask.pixels());  // cleared before allocating
        }
    });
}

TEST(ImgUtilNoMemory, PartialMaskLeavesTheMaskAlone) {
    VecImage src(W, H, source());
    eachAllocationFailing([&](int) {
        VecImage mask(W, H, Bytes(W * H, 9));
        // The prefilled mask of 9s must come back byte for byte unchanged after a failure.
        const int rc = get_partial_mask(mask, src.get(), W, H, 4, 128, 14);
        if (g_allocations >= g_failAt) {
            EXPECT_EQ(G3_ERR_NO_MEMORY, rc);
            EXPECT_EQ(Bytes(W * H, 9), mask.pixels());
        }
    });
}

TEST(ImgUtilNoMemory, RoutinesWithoutAnErrorResultChangeNothing) {
    eachAllocationFailing([&](int) {
        Bytes image = source();
        // medium_filter returns 0 even when its working memory cannot be had, so only the
        // unchanged image shows that the failure was handled.
        EXPECT_EQ(0, medium_filter(image.data(), W, H));
        if (g_allocations >= g_failAt) {
            EXPECT_EQ(source(), image);
        }
    });
    const Bytes spots = binary(W, H, 4, 40);
    eachAllocationFailing([&](int) {
        Bytes image = spots;
        // No result is checked; a failed run must leave the binary spot image exactly as it was.
        blob_img_filter(image.data(), W, H, 64, 0);
        if (g_allocations >= g_failAt) {
            EXPECT_EQ(spots, image);
        }
    });
    VecImage a(W, H, source());
    VecImage b(W, H, finger(W, H, 8));
    const G3Rect rect{2, 30, 3, 15};
    eachAllocationFailing([&](int) {
        VecImage out(W, H, Bytes(W * H, 9));
        // The output prefilled with 9 must stay untouched whenever the subtraction could not get
        // its memory.
        image_subtract(a.get(), b.get(), W, H, out, &rect);
        if (g_allocations >= g_failAt) {
            EXPECT_EQ(Bytes(W * H, 9), out.pixels());
        }
    });
}

TEST(ImgUtilNoMemory, AllocatingRoutinesReturnNullOrTheirInput) {
    const int tried = eachAllocationFailing([&](int) {
        // Resamples the 40x20 source to 73x37; on failure the result is null, and G3FreeImage is
        // then called on null too.
        uint8_t** out = resample_image(source().data(), W, H, 73, 37);
        if (g_allocations >= g_failAt) {
            EXPECT_EQ(nullptr, out);
        }
        G3FreeImage(out);
    });
    EXPECT_EQ(2, tried);  // the block and its column table
    eachAllocationFailing([&](int) {
        int columns = 0;
        int rows = 0;
        uint8_t* map = count_stddev_map(source().data(), W, H, nullptr, &columns, &rows);
        if (g_allocations >= g_failAt) {
            EXPECT_EQ(nullptr, map);
        }
        // The map is null on failure and is released with KSFree in both cases.
        KSFree(map);
    });
    eachAllocationFailing([&](int k) {
        // The input block is made before the failure is armed for it.
        const int armed = g_failAt;
        g_failAt = 0;
        uint8_t** input = G3AllocByteImage(W, H);
        g_failAt = armed;
        g_allocations = 0;
        uint8_t** cropped = crop_image(input, W, H, 20, 10);  // frees input in every case
        if (g_allocations >= g_failAt) {
            EXPECT_EQ(nullptr, cropped);
        }
        G3FreeImage(cropped);
        (void)k;
    });
    eachAllocationFailing([&](int) {
        const int armed = g_failAt;
        g_failAt = 0;
        uint8_t** input = G3AllocByteImage(W, H);
        g_failAt = armed;
        g_allocations = 0;
        uint8_t** clipped = clip_image(input, W, H, 1, 2, 3, 4);
        if (g_allocations >= g_failAt) {
            // On failure clip_image hands back its input, so freeing clipped releases the one
            // image in either outcome.
            EXPECT_EQ(input, clipped);
        }
        G3FreeImage(clipped);
    });
}

TEST(ImgUtilNoMemory, LabellingReportsATableThatCannotGrow) {
    const Bytes image = levels(W, H, 5, 2);
    const int tried = eachAllocationFailing([&](int) {
        std::vector<int32_t> labels(W * H);
        // connected returns the region count, or G3_ERR_NO_MEMORY when its label table cannot be
        // allocated or grown; with enough memory the levels image yields more than one region.
        const int regions = connected(image.data(), labels.data(), W, H, 0, 1);
        if (g_allocations >= g_failAt) {
            EXPECT_EQ(G3_ERR_NO_MEMORY, regions);
        } else {
            EXPECT_GT(regions, 1);
        }
    });
    EXPECT_GT(tried, 3);  // the first table and several growths
}

}  // namespace

// Every allocation of the image-detection routines is made to fail in turn:
// each must report it as its contract says, leave its outputs as they were
// and leak nothing (LeakSanitizer checks the last point at exit).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "ImageDetectLib.h"
#include "idsys_check.h"
#include "idsys_image.h"
#include "idsys_orient.h"
#include "img_util_fixtures.h"
#include "nomem/alloc_failure.h"

namespace {

using namespace imgfix;

// An image in the library's form whose storage comes from the C++ heap, so
// that making one never meets an armed failure.
template <typename T>
class VecImage {
public:
    VecImage(int w, int h, const std::vector<T>& pixels) : pixels_(pixels), rows_(static_cast<size_t>(h)) {
        for (int y = 0; y < h; ++y) {
            rows_[static_cast<size_t>(y)] = pixels_.data() + static_cast<size_t>(y) * w;
        }
    }
    operator T**() { return rows_.data(); }
    const std::vector<T>& pixels() const { return pixels_; }

private:
    std::vector<T> pixels_;
    std::vector<T*> rows_;
};

constexpr int W = 40;
constexpr int H = 34;

const Bytes& source() {
    static const Bytes pixels = wet(W, H, 3);
    return pixels;
}

// Runs op with each allocation failing in turn; check receives whether the
// failure was met during that run.
void forEachFailure(const std::function<void()>& op, const std::function<void(bool)>& check) {
    for (int k = 1;; ++k) {
        g_allocations = 0;
        g_failAt = k;
        op();
        const bool met = g_allocations >= k;
        g_failAt = 0;
        check(met);
        if (!met) {
            return;
        }
    }
}

TEST(ImageDetectNoMemory, FiltersLeaveTheImageAsItWas) {
    using Filter = std::function<void(uint8_t**)>;
    VecImage<uint8_t> dir(W, H, Bytes(W * H, 60));
    const Filter filters[] = {
        [](uint8_t** p) { IDPuttyImage(W, H, p); },
        [](uint8_t** p) { IDSmoothImage(W, H, p, 3); },
        [&dir](uint8_t** p) { IDOrientSmoothImage(W, H, p, dir); },
        [](uint8_t** p) { IPremove_vertical_line_byte(p[0], W, H); },
        [](uint8_t** p) {
            VecImage<uint8_t> src(W, H, source());
            IDNormalizeImage(W, H, src, p, 2);
        },
        [](uint8_t** p) {
            VecImage<uint8_t> src(W, H, source());
            VecImage<uint8_t> range(W, H, Bytes(W * H, 0));
            IDNormalizeImage2(W, H, src, p, 4, 3, range);
        },
    };
    int tried = 0;
    for (const Filter& filter : filters) {
        Bytes before;
        Bytes after;
        forEachFailure(
            [&] {
                VecImage<uint8_t> image(W, H, Bytes(W * H, 90));
                image.operator uint8_t**()[3][5] = 10;
                before = image.pixels();
                filter(image);
                after = image.pixels();
            },
            [&](bool met) {
                if (met) {
                    ++tried;
                    EXPECT_EQ(before, after);
                }
            });
    }
    EXPECT_GE(tried, 8);
}

TEST(ImageDetectNoMemory, OrientationMapsAreNotWritten) {
    int tried = 0;
    forEachFailure(
        [&] {
            VecImage<uint8_t> image(W, H, source());
            VecImage<uint8_t> dir(2, 2, Bytes(4, 200));
            VecImage<uint8_t> coh(2, 2, Bytes(4, 200));
            IDComputeBlockedOrientImage(W, H, image, 2, 2, dir, coh, 0);
            VecImage<uint8_t> pixelDir(W, H, Bytes(W * H, 200));
            VecImage<int32_t> pixelCoh(W, H, std::vector<int32_t>(W * H, 7));
            IDComputeOrientImage(W, H, image, pixelDir, pixelCoh, 2, 0);
            if (g_allocations >= g_failAt) {
                const bool blockedFailed = dir.pixels() == Bytes(4, 200);
                const bool pixelFailed = pixelDir.pixels() == Bytes(W * H, 200) &&
                                         pixelCoh.pixels() == std::vector<int32_t>(W * H, 7);
                EXPECT_TRUE(blockedFailed != pixelFailed) << "exactly the failed one is untouched";
                EXPECT_EQ(blockedFailed, coh.pixels() == Bytes(4, 200));
            }
        },
        [&](bool met) { tried += met ? 1 : 0; });
    EXPECT_EQ(3, tried) << "one work area for the blocks, two for the window sums";
}

TEST(ImageDetectNoMemory, ReportedFailures) {
    int mid = -5;
    forEachFailure(
        [&] {
            const int rc = image_data_range_roi(source().data(), W, H);
            EXPECT_EQ(g_allocations >= g_failAt, rc == -1);
        },
        [](bool) {});
    forEachFailure(
        [&] {
            const int rc = image_data_variant_mean(source().data(), W, H, &mid);
            if (g_allocations >= g_failAt) {
                EXPECT_EQ(-1, rc);
                EXPECT_EQ(-5, mid);
            }
        },
        [](bool) {});
    for (auto filter : {IDMinimumImage, IDMaximumImage}) {
        forEachFailure(
            [&] {
                VecImage<uint8_t> src(W, H, source());
                VecImage<uint8_t> dst(W, H, Bytes(W * H, 9));
                const int rc = filter(dst, src, W, H, 7);
                if (g_allocations >= g_failAt) {
                    EXPECT_EQ(-1001, rc);
                    EXPECT_EQ(Bytes(W * H, 9), dst.pixels());
                } else {
                    EXPECT_EQ(0, rc);
                }
            },
            [](bool) {});
    }
    int groupRuns = 0;
    forEachFailure(
        [&] {
            VecImage<uint8_t> image(20, 14, wet(20, 14, 5));
            int flag = -3;
            int largest = -3;
            const int rc = IDFindBlackGroupCount(image, 20, 14, &flag, &largest);
            if (g_failAt == 1) {
                EXPECT_EQ(-1002, rc);
                EXPECT_EQ(-3, flag);
                EXPECT_EQ(-3, largest);
            } else {
                EXPECT_GE(rc, 1) << "a flood without its stack still counts its group";
            }
        },
        [&](bool met) { groupRuns += met ? 1 : 0; });
    EXPECT_GE(groupRuns, 2);
    forEachFailure(
        [&] {
            const std::vector<int32_t> weights(1777, 0);
            const Bytes image(120 * 25, 30);
            int coverage = -9;
            const int rc = IPml_vdm_RU528(image.data(), 120, 25, weights.data(), &coverage);
            if (g_failAt <= 2 && g_allocations >= g_failAt) {
                EXPECT_EQ(-1001, rc);
                EXPECT_EQ(-9, coverage);
            } else {
                EXPECT_EQ(0, rc);  // the network's own work area answers 0
                EXPECT_EQ(0, coverage);
            }
        },
        [](bool) {});
}

}  // namespace

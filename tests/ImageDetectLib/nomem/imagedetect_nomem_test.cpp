// Every allocation of the image-detection routines is made to fail in turn:
// each must report it as its contract says, leave its outputs as they were
// and leak nothing (LeakSanitizer checks the last point at exit).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "ImageDetectLib.h"
#include "ImageDetectLib_detect.h"
#include "ImageDetectLib_images.h"
#include "ImageDetectLib_measures.h"
#include "ImageDetectLib_models.h"
#include "KernelSysLib.h"
#include "g3_dl_interface.h"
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
    // The row table points into pixels_, with row y starting at element y*w (row 3 of a 40-wide
    // image starts at element 120). A copy of a VecImage would keep pointing at the original's
    // pixels, so each instance is used where it was built; pixels must hold at least w*h values,
    // which is not checked.
    VecImage(int w, int h, const std::vector<T>& pixels) : pixels_(pixels), rows_(static_cast<size_t>(h)) {
        for (int y = 0; y < h; ++y) {
            rows_[static_cast<size_t>(y)] = pixels_.data() + static_cast<size_t>(y) * w;
        }
    }
    // Lets a VecImage be passed wherever the library takes a row-pointer image; the pointer stays
    // valid only while this object lives.
    operator T**() { return rows_.data(); }
    // Returns the buffer the row pointers alias, so it shows every write the library made through
    // them.
    const std::vector<T>& pixels() const { return pixels_; }

private:
    std::vector<T> pixels_;
    std::vector<T*> rows_;
};

constexpr int W = 40;
constexpr int H = 34;

// Built once on the first call and then shared read-only by every test that asks for it.
const Bytes& source() {
    static const Bytes pixels = wet(W, H, 3);
    return pixels;
}

// Runs op with each allocation failing in turn; check receives whether the
// failure was met during that run.
void forEachFailure(const std::function<void()>& op, const std::function<void(bool)>& check) {
    // k names the allocation to fail, counting from 1; 0 in g_failAt is used as the disarmed
    // state. For an op making three allocations, runs k=1..3 meet the failure and k=4 does not, so
    // check is called four times and the last call sees false.
    for (int k = 1;; ++k) {
        // Reset before each run because met compares against the count of this run alone.
        g_allocations = 0;
        g_failAt = k;
        op();
        // The code takes a count of at least k as proof that the k-th allocation was reached and
        // made to fail.
        const bool met = g_allocations >= k;
        // Disarmed before check runs, so nothing check does can hit the armed failure.
        g_failAt = 0;
        check(met);
        // The first run that never reached allocation k made no failure at all, which ends the
        // walk.
        if (!met) {
            return;
        }
    }
}

TEST(ImageDetectNoMemory, FiltersLeaveTheImageAsItWas) {
    using Filter = std::function<void(uint8_t**)>;
    // The direction map for the orientation smoothing is made once, outside every armed run, and
    // shared by all runs of that filter.
    VecImage<uint8_t> dir(W, H, Bytes(W * H, 60));
    const Filter filters[] = {
        [](uint8_t** p) { IDPuttyImage(W, H, p); },
        [](uint8_t** p) { IDSmoothImage(W, H, p, 3); },
        [&dir](uint8_t** p) { IDOrientSmoothImage(W, H, p, dir); },
        [](uint8_t** p) { IPremove_vertical_line_byte(p[0], W, H); },
        [](uint8_t** p) {
            // Source images come from the C++ heap, so only the filter's own allocations can be
            // failed.
            VecImage<uint8_t> src(W, H, source());
            IDNormalizeImage(W, H, src, p, 2);
        },
        [](uint8_t** p) {
            VecImage<uint8_t> src(W, H, source());
            VecImage<uint8_t> range(W, H, Bytes(W * H, 0));
            IDNormalizeImage2(W, H, src, p, 4, 3, range);
        },
    };
    // Counted over all six filters together: at least eight failing allocations must be met in
    // total.
    int tried = 0;
    for (const Filter& filter : filters) {
        Bytes before;
        Bytes after;
        forEachFailure(
            [&] {
                // Every run starts from a fresh image of 90 with one pixel of 10 at row 3, column
                // 5 (element 125), so the image is not uniform.
                VecImage<uint8_t> image(W, H, Bytes(W * H, 90));
                image.operator uint8_t**()[3][5] = 10;
                // Captured before the call, since the filter works on the same buffer in place.
                before = image.pixels();
                filter(image);
                after = image.pixels();
            },
            [&](bool met) {
                // Only runs that met a failure are compared; the last run has no failure and may
                // change the image.
                if (met) {
                    ++tried;
                    EXPECT_EQ(before, after);
                }
            });
    }
    EXPECT_GE(tried, 8);
}

// Both orientation computations run in one op, so allocation k fails in exactly one of them while
// the other runs to completion.
TEST(ImageDetectNoMemory, OrientationMapsAreNotWritten) {
    int tried = 0;
    forEachFailure(
        [&] {
            // Every output map is prefilled with a sentinel (200, or 7 for the per-pixel
            // coherence), so a call that bailed out can be told apart from one that wrote its
            // maps.
            VecImage<uint8_t> image(W, H, source());
            VecImage<uint8_t> dir(2, 2, Bytes(4, 200));
            VecImage<uint8_t> coh(2, 2, Bytes(4, 200));
            IDComputeBlockedOrientImage(W, H, image, 2, 2, dir, coh, 0);
            VecImage<uint8_t> pixelDir(W, H, Bytes(W * H, 200));
            VecImage<int32_t> pixelCoh(W, H, std::vector<int32_t>(W * H, 7));
            IDComputeOrientImage(W, H, image, pixelDir, pixelCoh, 2, 0);
            // True only in a run where the armed failure was reached; the final run without a
            // failure skips these checks.
            if (g_allocations >= g_failAt) {
                const bool blockedFailed = dir.pixels() == Bytes(4, 200);
                const bool pixelFailed = pixelDir.pixels() == Bytes(W * H, 200) &&
                                         pixelCoh.pixels() == std::vector<int32_t>(W * H, 7);
                // This relies on a completed call changing its output away from the sentinel.
                EXPECT_TRUE(blockedFailed != pixelFailed) << "exactly the failed one is untouched";
                // The blocked coherence map must stay untouched exactly when the blocked direction
                // map does.
                EXPECT_EQ(blockedFailed, coh.pixels() == Bytes(4, 200));
            }
        },
        [&](bool met) { tried += met ? 1 : 0; });
    EXPECT_EQ(3, tried) << "one work area for the blocks, two for the window sums";
}

TEST(ImageDetectNoMemory, ReportedFailures) {
    // Declared outside the op, yet every failing run comes before the single run without a
    // failure, so -5 is still in place whenever the failure branch checks it.
    int mid = -5;
    forEachFailure(
        [&] {
            const int rc = image_data_range_roi(source().data(), W, H);
            // rc must be -1 exactly in the runs that met the failure and never otherwise.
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
    // Both filters share one signature, so the same loop checks each: -1001 with dst still all 9
    // on failure, 0 otherwise.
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
            // A smaller 20x14 image, with flag and largest preset to -3 so a failure that writes
            // them is caught.
            VecImage<uint8_t> image(20, 14, wet(20, 14, 5));
            int flag = -3;
            int largest = -3;
            const int rc = IDFindBlackGroupCount(image, 20, 14, &flag, &largest);
            if (g_allocations >= g_failAt) {
                // The label image or a group's stack: no count is made up.
                EXPECT_EQ(-1002, rc);
                EXPECT_EQ(-3, flag);
                EXPECT_EQ(-3, largest);
            } else {
                EXPECT_GE(rc, 1);
            }
        },
        [&](bool met) { groupRuns += met ? 1 : 0; });
    // At least two distinct failing allocations must be met inside the group count.
    EXPECT_GE(groupRuns, 2);
    forEachFailure(
        [&] {
            // With 1777 zero weights only the first two allocations report -1001; a failure at any
            // later allocation, like the run without failures, must still end with rc 0 and
            // coverage 0.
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

// ---------------------------------------------------------------------------
// Detectors and measures: a run whose allocation failed either reports the
// failure with its outputs untouched, or gives exactly the answer of a run
// without failures.

using Outcome = std::vector<int64_t>;
// Sentinel preset into outputs; withHash also returns it for a buffer still holding only its fill
// byte.
constexpr int64_t kUntouched = -77;

// The outcome of op without failures, then op with each allocation failing
// in turn; `clean` tells whether a differing outcome is a proper failure.
// Returns the number of allocations tried.
int eachFailureFailsCleanly(const std::function<Outcome()>& op, const std::function<bool(const Outcome&)>& clean,
                            const char* name) {
    // The reference outcome comes from a run with failures disarmed.
    g_failAt = 0;
    const Outcome good = op();
    int tried = 0;
    for (int k = 1;; ++k) {
        g_allocations = 0;
        g_failAt = k;
        const Outcome got = op();
        const bool met = g_allocations >= k;
        g_failAt = 0;
        if (!met) {
            // The count excludes this last run, which had no failure.
            return tried;
        }
        ++tried;
        // An outcome equal to the reference passes without clean, so a failure the function
        // absorbs and recovers from is accepted; only a differing outcome must look like a proper
        // failure.
        if (got != good) {
            EXPECT_TRUE(clean(got)) << name << ": allocation " << k << " changed the answer without failing";
        }
    }
}

// rc first, then outputs that must keep kUntouched when rc is the error.
std::function<bool(const Outcome&)> failsWith(std::vector<int64_t> codes) {
    // Example: {ID_ERR_NO_MEMORY, -77, -77} passes when ID_ERR_NO_MEMORY is listed, while
    // {ID_ERR_NO_MEMORY, 3, -77} fails because an output was written.
    return [codes](const Outcome& o) {
        if (std::find(codes.begin(), codes.end(), o[0]) == codes.end()) {
            return false;
        }
        return std::all_of(o.begin() + 1, o.end(), [](int64_t v) { return v == kUntouched; });
    };
}

Outcome withHash(Outcome o, const Bytes& bytes, uint8_t untouched) {
    // Shifting the unsigned hash right by one keeps it below 2^63, so it is never negative and
    // cannot collide with kUntouched (-77).
    o.push_back(bytes == Bytes(bytes.size(), untouched) ? kUntouched : static_cast<int64_t>(fnv1a64(bytes) >> 1));
    return o;
}

const Bytes& capture120() {
    static const Bytes pixels = finger(120, 25, 11);
    return pixels;
}

TEST(ImageDetectNoMemory, DetectorsFailCleanly) {
    // One zero weight table serves every detector in this test.
    const std::vector<int32_t> water(17702, 0);
    int tried = 0;
    // Each detector run is repeated on two sensor sizes.
    for (const auto& shape : {std::pair<int, int>{120, 25}, {108, 21}}) {
        const Bytes image = wet(shape.first, shape.second, 12);
        const IDDetectParam p{image.data(), shape.first, shape.second, 85, 45, 50, 50, water.data()};
        tried += eachFailureFailsCleanly(
            [&] {
                // Both outputs start at the sentinel, so a failure that wrote either of them is
                // caught.
                int score = kUntouched;
                int cls = kUntouched;
                const int rc = IDEmptyDetection(&score, &cls, p);
                // A failed detection says class -1.
                return Outcome{rc, score, cls == -1 && rc != ID_OK ? kUntouched : cls};
            },
            failsWith({ID_ERR_NULL, ID_ERR_NO_MEMORY}), "IDEmptyDetection");
    }
    // This parameter set, built on capture120, serves the remaining detectors.
    const IDDetectParam p{capture120().data(), 120, 25, 85, 45, 50, 50, water.data()};
    tried += eachFailureFailsCleanly(
        [&] {
            // coverage is compared only when rc is ID_OK and is otherwise recorded as untouched,
            // so on failure only cls and the 0x5A mask must stay as they were.
            int coverage = 0;
            int cls = kUntouched;
            Bytes mask(120 * 25, 0x5A);
            const int rc = IDCoveragePercentage(mask.data(), &coverage, &cls, p);
            return withHash(Outcome{rc, rc == ID_OK ? coverage : kUntouched, cls}, mask, 0x5A);
        },
        failsWith({ID_ERR_FAILED, ID_ERR_NO_MEMORY}), "IDCoveragePercentage");
    tried += eachFailureFailsCleanly(
        [&] {
            Bytes pixels = capture120();
            VecImage<uint8_t> image(120, 25, pixels);
            int coverage = 0;
            // Called with a null first argument; any failure must come back as ID_ERR_NULL or
            // ID_ERR_FAILED with coverage ignored.
            const int rc = IDPartialDetection(nullptr, image, 120, 25, &coverage);
            return Outcome{rc, rc == ID_OK ? coverage : kUntouched};
        },
        failsWith({ID_ERR_NULL, ID_ERR_FAILED}), "IDPartialDetection");
    tried += eachFailureFailsCleanly(
        [&] {
            int probability = kUntouched;
            int cls = kUntouched;
            const int rc = IDWaterDetect(&probability, &cls, p);
            return Outcome{rc, probability, cls};
        },
        failsWith({ID_ERR_FAILED, ID_ERR_NO_MEMORY}), "IDWaterDetect");
    tried += eachFailureFailsCleanly(
        [&] { return Outcome{IDres_water_identifier_filter(capture120().data(), 120, 25, water.data(), 80)}; },
        [](const Outcome& o) { return o[0] == -1; }, "IDres_water_identifier_filter");
    tried += eachFailureFailsCleanly(
        [&] {
            IDImageTypeScore score{kUntouched, kUntouched, kUntouched};
            int type = kUntouched;
            Bytes mask(120 * 25, 0x5A);
            const int rc = IDImageType_mask(mask.data(), &score, &type, p);
            // Such an outcome is rewritten as ID_ERR_NO_MEMORY with kUntouched only when the mask
            // is all 0; otherwise the 1 makes failsWith reject it.
            if (rc != ID_OK && rc != ID_ERR_NO_MEMORY && type == ID_TYPE_NONE) {
                // A detector failed: the chain stops, the mask is all 0.
                return Outcome{ID_ERR_NO_MEMORY, mask == Bytes(120 * 25, 0) ? kUntouched : 1};
            }
            // Every score field, the type and the mask hash must keep their sentinels when rc is
            // ID_ERR_NO_MEMORY.
            return withHash(Outcome{rc, score.empty_score, score.water_score, score.coverage, type}, mask, 0x5A);
        },
        failsWith({ID_ERR_NO_MEMORY}), "IDImageType_mask");
    EXPECT_GE(tried, 30);
}

TEST(ImageDetectNoMemory, ClassifierCallersFailCleanly) {
    // Each classifier gets a zero weight table of its own size.
    const std::vector<int32_t> six(67294, 0);
    const std::vector<int32_t> five(128061, 0);
    const std::vector<int32_t> palm(37274, 0);
    int tried = 0;
    tried += eachFailureFailsCleanly(
        [&] { return Outcome{IPres_image_type_identifier_filter_typical_616(capture120().data(), 120, 25, six.data())}; },
        [](const Outcome& o) { return o[0] == -1; }, "typical_616");
    tried += eachFailureFailsCleanly(
        [&] { return Outcome{IPres_image_type_identifier_filter_528(capture120().data(), 120, 25, five.data())}; },
        [](const Outcome& o) { return o[0] == -1; }, "filter_528");
    tried += eachFailureFailsCleanly(
        [&] {
            int score = kUntouched;
            int range = kUntouched;
            const int rc = IPpalm_touch_1Cgeneral(capture120().data(), 120, 25, palm.data(), &score, 50, &range);
            // range is left out of the check on ID_ERR_NO_MEMORY; clean accepts ID_ERR_NO_MEMORY
            // or -1 and looks only at score, never at range.
            return Outcome{rc, score, rc == ID_ERR_NO_MEMORY ? kUntouched : range};
        },
        [](const Outcome& o) {
            return (o[0] == ID_ERR_NO_MEMORY || o[0] == -1) && o[1] == kUntouched;
        },
        "IPpalm_touch_1Cgeneral");
    // The two 617 functions work on a wider 132x32 image.
    const Bytes wide = finger(132, 32, 13);
    tried += eachFailureFailsCleanly(
        [&] {
            int score = kUntouched;
            return Outcome{IPpalm_touch_VU617(wide.data(), 132, 32, palm.data(), &score, 50), score};
        },
        [](const Outcome& o) { return (o[0] == ID_ERR_NO_MEMORY || o[0] == -1) && o[1] == kUntouched; },
        "IPpalm_touch_VU617");
    tried += eachFailureFailsCleanly(
        [&] {
            int usable = kUntouched;
            int score = kUntouched;
            const int rc = IDapi_get_img_qty617(wide.data(), 132, 32, &usable, &score);
            // Any failure must come back as ID_ERR_NULL with both usable and score at the
            // sentinel.
            return Outcome{rc, usable, score};
        },
        failsWith({ID_ERR_NULL}), "IDapi_get_img_qty617");
    tried += eachFailureFailsCleanly(
        [&] {
            int usable = kUntouched;
            int score = kUntouched;
            const int rc = IDapi_get_img_qty616(capture120().data(), 120, 25, &usable, &score);
            return Outcome{rc, usable, score};
        },
        failsWith({ID_ERR_NULL}), "IDapi_get_img_qty616");
    const Bytes grid(160 * 96, 100);
    // All 292 entries are zero except element 290, which is 5*256 = 1280.
    std::vector<int32_t> finger292(292, 0);
    finger292[290] = 5 * 256;
    tried += eachFailureFailsCleanly(
        [&] {
            // The record starts filled with 0x5A, so withHash gives kUntouched only when the call
            // left the record alone.
            uint8_t record[ID_FINGER_BLOCK_RECORD_BYTES];
            std::memset(record, 0x5A, sizeof(record));
            const int answer = vgg_finger_detect(grid.data(), 160, 96, 5, 3, 0, finger292.data(), 0, record);
            const Bytes r(record, record + sizeof(record));
            // No error result: a failure answers 0 and leaves the record.
            return withHash(Outcome{answer}, r, 0x5A);
        },
        [](const Outcome& o) { return o[0] == 0 && o[1] == kUntouched; }, "vgg_finger_detect");
    EXPECT_GE(tried, 10);
}

TEST(ImageDetectNoMemory, MeasuresFailCleanly) {
    const Bytes image = wet(50, 30, 14);
    int tried = 0;
    tried += eachFailureFailsCleanly(
        [&] {
            int percent = kUntouched;
            Bytes mask(image.size(), 0x5A);
            // A failure must return ID_ERR_NULL with percent and the 0x5A mask unchanged.
            const int rc = IDcount_dark_percentage_bias(mask.data(), image.data(), 50, 30, 3, 128, 10, 2, &percent);
            return withHash(Outcome{rc, percent}, mask, 0x5A);
        },
        failsWith({ID_ERR_NULL}), "IDcount_dark_percentage_bias");
    const Bytes sensor = wet(108, 21, 15);
    tried += eachFailureFailsCleanly(
        [&] {
            int percent = kUntouched;
            const int rc = IDget_wet_percentage(sensor.data(), 108, 21, &percent);
            // percent counts only on ID_OK, so any failure is judged by rc alone.
            return Outcome{rc, rc == ID_OK ? percent : kUntouched};
        },
        failsWith({ID_ERR_NULL}), "IDget_wet_percentage");
    const Bytes print = finger(96, 64, 16);
    // The lite core runs in modes 0, 1 and 3, each walked through its own failures.
    for (int mode : {0, 1, 3}) {
        tried += eachFailureFailsCleanly(
            [&] {
                Bytes copy = print;
                int corners = kUntouched;
                int edges = kUntouched;
                const int score = IPis_fp_image_lite_core(copy.data(), 96, 64, &corners, &edges, mode);
                // An unchanged copy is replaced by the single byte 0x5A so withHash reports
                // kUntouched; any change to the image is hashed instead and fails a failure run.
                return withHash(Outcome{score, score < 0 ? kUntouched : corners, score < 0 ? kUntouched : edges},
                                copy == print ? Bytes(1, 0x5A) : copy, 0x5A);
            },
            failsWith({ID_ERR_NO_MEMORY}), "IPis_fp_image_lite_core");
    }
    const Bytes nav = finger(60, 40, 17);
    tried += eachFailureFailsCleanly(
        [&] {
            int gap = kUntouched;
            const int percent = navi_count_percentage(nav.data(), 60, 40, &gap);
            // -3 marks the failure, and gap is not compared in that case.
            return Outcome{percent, percent == -3 ? kUntouched : gap};
        },
        [](const Outcome& o) { return o[0] == -3; }, "navi_count_percentage");
    tried += eachFailureFailsCleanly(
        [&] {
            Bytes map(nav.size(), 0x5A);
            const int r = _IPcount_percentage_bsd2(nav.data(), 60, 40, map.data());
            return withHash(Outcome{r}, map, 0x5A);
        },
        failsWith({ID_ERR_NO_MEMORY}), "_IPcount_percentage_bsd2");
    EXPECT_GE(tried, 15);
}

TEST(ImageDetectNoMemory, ImageOperationsFailCleanly) {
    const Bytes image = finger(40, 30, 18);
    int tried = 0;
    // A null result gives {-1, kUntouched}; otherwise the image is hashed over the n bytes the
    // caller names and freed with KSFree, so no run leaks it.
    auto newImage = [](uint8_t* out, size_t n) {
        Outcome o{out == nullptr ? -1 : 0};
        if (out != nullptr) {
            o.push_back(static_cast<int64_t>(fnv1a64(out, n) >> 1));
            KSFree(out);
        } else {
            o.push_back(kUntouched);
        }
        return o;
    };
    tried += eachFailureFailsCleanly([&] { return newImage(IPreconstruct_image_int(image.data(), 40, 30, 2), image.size()); },
                                     failsWith({-1}), "IPreconstruct_image_int");
    tried += eachFailureFailsCleanly([&] { return newImage(IPresample(image.data(), 40, 30, 23, 17), 23 * 17); },
                                     failsWith({-1}), "IPresample");
    tried += eachFailureFailsCleanly(
        [&] {
            Bytes copy = image;
            Bytes map(image.size(), 0);
            // Two marked points, at row 5, column 7 (element 207) and at row 20, column 30
            // (element 830).
            map[5 * 40 + 7] = 1;
            map[20 * 40 + 30] = 1;
            const int rc = IPbadpointfix(copy.data(), 40, 30, map.data(), 2);
            // Same single-byte trick as the lite core: an image left untouched reads as
            // kUntouched.
            return withHash(Outcome{rc}, copy == image ? Bytes(1, 0x5A) : copy, 0x5A);
        },
        failsWith({-1}), "IPbadpointfix");
    const Bytes sensor = finger(120, 25, 19);
    tried += eachFailureFailsCleanly(
        [&] {
            Bytes out(168 * 43, 0x5A);
            // The 168x43 output starts at 0x5A; any failure must return ID_ERR_NULL with it
            // unchanged.
            const int rc = IDgenerate_SuperResolution(sensor.data(), out.data(), 120, 25, 168, 43, Mar22_srz_e200_SRZ_table);
            return withHash(Outcome{rc}, out, 0x5A);
        },
        failsWith({ID_ERR_NULL}), "IDgenerate_SuperResolution");
    tried += eachFailureFailsCleanly(
        [&] {
            Bytes out(image.size(), 0x5A);
            const int rc = IDgenerate_WettoNormal(image.data(), out.data(), 40, 30, Sep14_w2n_4031_W2N_table);
            return withHash(Outcome{rc}, out, 0x5A);
        },
        failsWith({ID_ERR_NULL}), "IDgenerate_WettoNormal");
    EXPECT_GE(tried, 10);
}

}  // namespace

// Every allocation of the extraction filters, the keypoint detection and the
// uniqueness measure is made to fail in turn: each must report it as its
// contract says, leave its outputs as they were and leak nothing
// (LeakSanitizer checks the last point at exit).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "extract_fixtures.h"
#include "g3_match_descriptor.h"
#include "nomem_runner.h"

// Wrapped in img_util_nomem_test.cpp.
extern "C" void* __real__Z9sys_allocmm(size_t count, size_t size);

namespace {

using namespace extractfix;
using nomem_extract::allocations;
using nomem_extract::eachAllocationFailing;
using nomem_extract::failAt;
using nomem_extract::failed;

// Each filter runs on a fresh clone of the source, once for each allocation it makes, with that
// allocation failing. Failing must give G3_ERR_NO_MEMORY and leave the destination cells
// unchanged. The last two filters work in place on d.
TEST(ExtractNoMemory, FiltersReportAndKeepTheirOutputs) {
    const Matrix source = intensityOf(imgfix::finger(23, 17, 5), 23, 17);
    const Matrix kernel = signedMatrix(5, 3, 9, 4000);
    using Filter = std::function<int(g3_matrix*)>;
    const Filter filters[] = {
        [&](g3_matrix* d) { return matrix_convolution_2e14(source.get(), kernel.get(), d, G3_BORDER_MIRROR); },
        [&](g3_matrix* d) { return compute_scharr_derivatives(source.get(), d, 1, 0, 2); },
        [&](g3_matrix* d) { return gaussian_2D_convolution(source.get(), d, 13); },
        [&](g3_matrix* d) { return gaussian_1D_convolution(d, nullptr, 15); },
        [&](g3_matrix* d) { return matrix_convolution_2e14(d, kernel.get(), d, G3_BORDER_NONE); },
    };
    for (const Filter& filter : filters) {
        const int tried = eachAllocationFailing([&] {
            const int armed = failAt();
            // Failures are disarmed while the clone and its snapshot are made, so only the
            // filter's own allocations are counted once the counter is reset.
            failAt() = 0;
            Matrix out(matrix_clone(source.get()));
            const std::vector<int32_t> before = cellsOf(out.get());
            failAt() = armed;
            allocations() = 0;
            const int rc = filter(out.get());
            if (failed()) {
                EXPECT_EQ(G3_ERR_NO_MEMORY, rc);
                EXPECT_EQ(before, cellsOf(out.get()));
            } else {
                EXPECT_EQ(G3_OK, rc);
            }
        });
        EXPECT_GE(tried, 1);
    }
}

TEST(ExtractNoMemory, NewMatricesAreNullWithoutMemory) {
    const Matrix source = intensityOf(imgfix::finger(23, 17, 5), 23, 17);
    imgfix::Image image(23, 17, imgfix::finger(23, 17, 5));
    const std::function<g3_matrix*()> makers[] = {
        [&] { return convert_to(image.get(), 23, 17); },
        [&] { return matrix_copy_make_border(source.get(), 2, 2, G3_BORDER_MIRROR); },
        [&] { return matrix_clone(source.get()); },
        [&] { return matrix_create(4, 4); },
    };
    for (const auto& make : makers) {
        // Each maker must return null exactly when its allocation failed, and is expected to reach
        // a single try.
        const int tried = eachAllocationFailing([&] {
            Matrix m(make());
            EXPECT_EQ(failed(), m == nullptr);
        });
        EXPECT_EQ(1, tried);
    }
}

TEST(ExtractNoMemory, MatrixBlursKeepTheMatrix) {
    const Matrix source = signedMatrix(13, 9, 11, 30000);
    using Step = std::function<void(g3_matrix*)>;
    // All three steps write into their input matrix, so a failed allocation must leave it equal to
    // the source.
    const Step steps[] = {
        [](g3_matrix* m) { matrix_quick_blur(m, m); },
        [](g3_matrix* m) { matrix_average(m, m, 2); },
        [](g3_matrix* m) { matrix_vertical_flip(m); },
    };
    for (const Step& step : steps) {
        const int tried = eachAllocationFailing([&] {
            const int armed = failAt();
            failAt() = 0;
            Matrix m(matrix_clone(source.get()));
            failAt() = armed;
            allocations() = 0;
            step(m.get());
            if (failed()) {
                EXPECT_EQ(cellsOf(source.get()), cellsOf(m.get()));
            }
        });
        EXPECT_GE(tried, 1);
    }
}

void copyPatch(const uint8_t*, int, const int32_t*, uint8_t* descriptor, void*) { descriptor[0] = 1; }

TEST(ExtractNoMemory, DetectionGivesNoSetAndReleasesItsScratch) {
    const Matrix blurred = blurredSpots();
    using Setting = std::function<void(g3_option*)>;
    const Setting settings[] = {
        [](g3_option* o) { o->keypoint_threshold = 250; },
        [](g3_option* o) {
            o->gradient_operator = 0;
            o->keypoint_threshold = 250;
        },
        [](g3_option* o) {
            o->keypoint_threshold = 250;
            o->extra_orientation_ratio = 900;
            o->reserved_b = 400;
        },
        [](g3_option* o) {
            o->keypoint_threshold = 250;
            o->learned_descriptor = 1;
            o->descriptor_callback = copyPatch;
        },
    };
    for (const Setting& setting : settings) {
        const int tried = eachAllocationFailing([&] {
            const int armed = failAt();
            failAt() = 0;
            Option option = detectionOption();
            setting(option.get());
            Work work(blurred.get());
            // The image is allocated before re-arming, so its allocation is not among those made
            // to fail.
            work->image = G3AllocByteImage(107, 86);
            failAt() = armed;
            allocations() = 0;
            Features set(feature_detection(work.get(), option.get()));
            if (failed()) {
                EXPECT_EQ(nullptr, set);
            } else {
                ASSERT_NE(nullptr, set);
                EXPECT_GT(set->count, 0);
            }
            // Whether detection succeeded or failed, every scratch matrix and both position arrays
            // must be released and set to null.
            for (g3_matrix* m : {work->dxx, work->dxy, work->dyy, work->response}) {
                EXPECT_EQ(nullptr, m);
            }
            EXPECT_EQ(nullptr, work->position_x);
            EXPECT_EQ(nullptr, work->position_y);
        });
        EXPECT_GE(tried, 5);
    }
}

TEST(ExtractNoMemory, UniquenessIsNotComputedWithoutMemory) {
    const int tried = eachAllocationFailing([&] {
        const int armed = failAt();
        failAt() = 0;
        // The set and its records are built while disarmed, so the counted allocations are only
        // those of create_uniqueness_map.
        Features set(g3_alloc_features(3));
        set->count = 3;
        set->descriptor_type = 3;
        for (int i = 0; i < 3; ++i) {
            set->records[i].x = 10 * i;
            set->records[i].y = 12;
        }
        set->map_width = 4;
        set->map_height = 2;
        failAt() = armed;
        allocations() = 0;
        create_uniqueness_map(set.get());
        // The uniqueness rows come first, the map second.
        EXPECT_EQ(armed == 1, set->records[0].uniqueness == 0);
        EXPECT_EQ(armed == 2, set->byte_map == nullptr);
    });
    // The measure is expected to make exactly two allocations.
    EXPECT_EQ(2, tried);
}

}  // namespace

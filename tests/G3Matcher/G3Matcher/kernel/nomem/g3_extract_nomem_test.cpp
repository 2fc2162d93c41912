// Every allocation of a whole extraction is made to fail in turn, for both
// sensor types of the driver: the call reports no memory (or, where a step
// degrades without its working memory, still succeeds), sets its output
// only on success and leaks nothing (LeakSanitizer checks at exit).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Fvc2002Gtest.h"
#include "g3_extract.h"
#include "g3_sensor_config.h"
#include "sensor_images.h"

namespace nomem_extract {
int& failAt();
int& allocations();
}  // namespace nomem_extract

namespace {

using nomem_extract::allocations;
using nomem_extract::failAt;

TEST(ExtractNoMemory, WholeExtractionReleasesEverything) {
    for (const auto& c : {std::pair<const char*, uint32_t>{"type19_db1_101_1", 19}, {"type29_db1_104_4", 29}}) {
        SCOPED_TRACE(c.first);
        const fvc2002::Loaded window = sensorimg::window(c.first);
        VT_FVC2002_REQUIRE(window);
        const fvc2002::Image& img = window.image;
        g3_option o{};
        ASSERT_EQ(0, g3api_set_opt(c.second, &o));
        int failures = 0;
        int successes = 0;
        for (int k = 1;; ++k) {
            sensorimg::RowImage image = sensorimg::rowImage(img.pixels, img.width, img.height);
            g3_features* out = reinterpret_cast<g3_features*>(0x1);
            testing::internal::CaptureStdout();
            allocations() = 0;
            failAt() = k;
            const int rc = g3_extract(image.get(), img.width, img.height, &out, &o);
            const bool reached = allocations() >= k;
            failAt() = 0;
            testing::internal::GetCapturedStdout();
            if (!reached) {
                ASSERT_EQ(0, rc);
                g3_free_features(out);
                break;
            }
            if (rc == 0) {
                ++successes;
                ASSERT_NE(nullptr, out);
                g3_free_features(out);
            } else {
                ++failures;
                EXPECT_EQ(G3_ERR_NO_MEMORY, rc) << "allocation " << k;
                EXPECT_EQ(reinterpret_cast<g3_features*>(0x1), out) << "allocation " << k;
            }
        }
        EXPECT_GT(failures, 10);
        // The block rating and the uniqueness map go on without their
        // working memory.
        EXPECT_GT(successes, 0);
    }
}

}  // namespace

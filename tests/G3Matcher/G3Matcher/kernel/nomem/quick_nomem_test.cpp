// Quick-match extraction and the probe cache with each of their allocations
// failing in turn: a failed extraction leaves no corners, the cache stays a
// consistent list, and nothing leaks.
#include <gtest/gtest.h>

#include <vector>

#include "../enroll_fixtures.h"
#include "g3_cache.h"
#include "nomem_runner.h"
#include "qm_lib.h"

namespace {

using namespace enrollfix;
using nomem_extract::eachAllocationFailing;
using nomem_extract::failed;

TEST(QuickNoMemory, ExtractionFailsWithNoCorners) {
    // A checkerboard of 4x5 cells at 0 or 200, textured with (x*y)%37, so the extractor finds
    // corners on both preprocessings.
    std::vector<uint8_t> img(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) img[y * 64 + x] = static_cast<uint8_t>(((x / 4 + y / 5) % 2) * 200 + (x * y) % 37);
    // Both preprocessings: the blur and the Gaussian normalisation.
    for (int preprocess : {0, 1}) {
        SCOPED_TRACE(preprocess);
        qm_option opt = qm_default_option();
        opt.preprocess = preprocess;
        qm_features whole{};
        // This unarmed run gives the corner count that every armed run avoiding the failure must
        // reproduce.
        const int corners = qm_extract(img.data(), 64, 64, &whole, &opt);
        ASSERT_GT(corners, 0);
        const int tried = eachAllocationFailing([&] {
            qm_features f{};
            // Preset to 55 so the test can see that a failed extraction resets the count to 0.
            f.count = 55;
            const int r = qm_extract(img.data(), 64, 64, &f, &opt);
            if (failed()) {
                EXPECT_EQ(-1, r);
                EXPECT_EQ(0, f.count);
            } else {
                EXPECT_EQ(corners, r);
            }
        });
        EXPECT_GE(tried, 9);
    }
}

TEST(QuickNoMemory, CacheStaysAList) {
    g3_option opt = enrolOption(19);
    Set fa = finger(11), fb = finger(22);
    Set a = touch(fa.get(), 40, 40, 120, 120);
    Set a2 = touch(fa.get(), 70, 60, 120, 120);
    Set b = touch(fb.get(), 40, 40, 120, 120);
    const Enroll base = enrollOf({a.get()});
    const int tried = eachAllocationFailing([&] {
        // The cache block itself may be the allocation that fails; the run then ends with nothing
        // to check.
        Enroll cache(g3_alloc_enroll_feature(G3_CACHE_ENTRIES));
        if (!cache) return;
        // Add results are ignored; whatever was refused, the cache must afterwards hold at most 3
        // entries, none of them null.
        for (const Set* s : {&a, &b, &a2}) g3_cache_add(cache.get(), 4, s->get(), &opt);
        EXPECT_LE(cache->count, 3);
        for (int i = 0; i < cache->count; ++i) EXPECT_NE(nullptr, cache->features[i]) << i;
        Enroll tpl(g3_clone_enroll_feature(base.get()));
        // Learning runs on a clone, which may itself fail to allocate, so base stays the same for
        // every run.
        if (tpl) g3_cache_learning(tpl.get(), cache.get(), &opt);
    });
    EXPECT_GT(tried, 3);
}

}  // namespace

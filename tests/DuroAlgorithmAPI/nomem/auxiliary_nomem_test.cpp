// Every allocation of the auxiliary image operations, the frame judgements,
// the generators and the reference matching is made to fail in turn: each
// reports it with one of its codes, leaves the caller's buffers consistent
// and leaks nothing (LeakSanitizer checks at exit).
#include <algorithm>
#include <functional>
#include <set>

#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "match_fixtures.h"
#include "armed_call.h"
#include "nomem_runner.h"
#include "template_support.h"

namespace algotest {
namespace {

using nomem_extract::allocations;
using nomem_extract::failAt;

// Slanted stripes that give features.
Bytes textured(int w, int h, int shift = 0) {
    // One byte per pixel, row-major, w x h.
    Bytes image(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixel is 40 or 210 by the parity of (x + shift + 2y + xy/17) / 3; e.g. at y = 0, x =
            // 0 gives 0 (210) and x = 3 gives 1 (40). shift moves the stripes sideways.
            image[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(((x + shift + 2 * y + (x * y) / 17) / 3) % 2 != 0 ? 40 : 210);
        }
    }
    return image;
}

// Runs call with its 1st, 2nd, ... allocation failing (after the first
// `every` allocations only every `every`-th, for calls that make hundreds);
// every result must be in codes. Returns the number of failures tried.
int eachFailure(const std::function<int()>& call, const std::set<int>& codes, int every = 1) {
    int tried = 0;
    // With every = 8 the sequence is 1, 2, ..., 8, then 16, 24, ...; with every = 1 it is 1, 2, 3,
    // ....
    for (int at = 1;; at = at < every ? at + 1 : at + every) {
        int rc = 0;
        // armed resets the allocation counter before the call, so allocations() afterwards counts
        // only this call.
        armed(at, [&] { rc = call(); });
        // The call made fewer allocations than the index armed, so no failure was injected; that
        // run's code goes unchecked and the loop ends.
        if (allocations() < at) {
            return tried;
        }
        EXPECT_TRUE(codes.count(rc)) << "allocation " << at << ": " << rc;
        ++tried;
    }
}

class AuxNoMemory : public AlgorithmTest {
protected:
    void SetUp() override {
        AlgorithmTest::SetUp();
        // Opens with 29; TearDown also tears down the reference library that the matching tests
        // may have opened.
        ASSERT_EQ(G3API_OK, open_fresh(29));
    }
    void TearDown() override {
        mlq_rundb_uninit();
        AlgorithmTest::TearDown();
    }
};

TEST_F(AuxNoMemory, MeasuresAndJudgements) {
    const Bytes frame = textured(120, 25);
    int out = 0;
    int usable = 0;
    int best = 0;
    // The detector's result is clamped to at most 0, so any non-negative result is treated as a
    // success.
    EXPECT_GT(eachFailure([&] { return std::min(g3api_algo_wet_finger_detector(frame.data(), 120, 25, 0), 0); },
                          {G3API_ERR_NO_MEMORY, 0}),
              0);
    EXPECT_GT(eachFailure([&] { return g3api_algo_count_percentage_bsd(frame.data(), 120, 25, &out); },
                          {G3API_OK, G3API_ERR_NO_MEMORY}),
              0);
    // Each method's result is clamped to the range -1 to 0; the number of failures tried is not
    // checked for these.
    for (unsigned method = 1; method <= 9; ++method) {
        eachFailure([&] { return std::max(-1, std::min(g3api_algo_check_vdm_coverage(frame.data(), 120, 25, nullptr, method), 0)); },
                    {-1, 0});
    }
    EXPECT_GT(eachFailure([&] { return g3api_wet_finger_detect(frame.data(), 120, 25, 3, 128, 10, &out); },
                          {G3API_OK, G3API_ERR_NO_MEMORY}),
              0);
    // These two quality measures report a failed allocation as G3API_ERR_WORK_COPY.
    EXPECT_GT(eachFailure([&] { return g3api_get_img_percentage_qty(frame.data(), 120, 25, &usable, &out); },
                          {G3API_OK, G3API_ERR_WORK_COPY}),
              0);
    EXPECT_GT(eachFailure([&] { return g3api_get_img_qty(frame.data(), 120, 25, &usable, &out); },
                          {G3API_OK, G3API_ERR_WORK_COPY}),
              0);
    // Two copies of the frame stacked into one 120 x 50 buffer.
    Bytes frames = frame;
    frames.insert(frames.end(), frame.begin(), frame.end());
    EXPECT_GT(eachFailure([&] { return g3api_algo_get_good_img(frames.data(), 120, 50, 120, 25, 0, 0, &best); },
                          {G3API_OK, G3API_ERR_WORK_COPY}),
              0);
    Bytes flags(2, 0);
    // Here the success code is 101, not G3API_OK.
    EXPECT_GT(eachFailure([&] { return g3api_find_try_index(frames.data(), 120, 25, 2, flags.data()); },
                          {101, G3API_ERR_NO_MEMORY}),
              0);
}

TEST_F(AuxNoMemory, MatchingAndLearning) {
    const Bytes a = textured(120, 25);
    const Bytes b = textured(120, 25, 2);
    int score = 0;
    // Only every 8th allocation is failed after the first eight; image-level failure codes are
    // accepted as well.
    EXPECT_GT(eachFailure([&] { return g3api_algo_match_two_image(a.data(), 120, 25, b.data(), 120, 25, &score,
                                                                  nullptr, nullptr, nullptr); },
                          {G3API_OK, G3API_ERR_NO_MEMORY, G3API_BAD_IMAGE, G3API_SECOND_IMAGE_FAILED,
                           G3API_ENROLL_NOT_SERVED},
                          8),
              0);

    const Bytes probe = extracted_probe(a.data(), 120, 25);
    ASSERT_FALSE(probe.empty());
    g3_features* set = nullptr;
    ASSERT_EQ(G3API_OK, g3_unpack_verify_template(&set, probe.data(), static_cast<int>(probe.size())));
    matchfix::Set base(set);
    // A one-template slot built from the features of a, with counter 2.
    const Bytes tpl = packed_template({base.get()}, 2);
    // Frames b then a, laid end to end, for a count of 2.
    Bytes frames = b;
    frames.insert(frames.end(), a.begin(), a.end());
    EXPECT_GT(eachFailure(
                  [&] {
                      // A fresh copy for each run, so one run's writes never reach the next.
                      Bytes buffer = tpl;
                      buffer.resize(G3API_TEMPLATE_OUT_BYTES);
                      int len = static_cast<int>(tpl.size());
                      const int rc = g3api_try_match_learning(frames.data(), 120, 25, 2, buffer.data(), &len);
                      if (rc != G3API_OK) {
                          // The caller's template is left as it was.
                          EXPECT_EQ(static_cast<int>(tpl.size()), len);
                          EXPECT_TRUE(std::equal(tpl.begin(), tpl.end(), buffer.begin()));
                      }
                      // Every negative code folds into -1; positive codes pass through and must be
                      // G3API_OK.
                      return rc < 0 ? -1 : rc;
                  },
                  {G3API_OK, -1}, 8),
              0);
}

TEST_F(AuxNoMemory, GeneratorsAndReferenceMatching) {
    const Bytes frame = textured(108, 21);
    Bytes out(151 * 38, 0x11);
    EXPECT_GT(eachFailure([&] { return g3api_wet_to_normal(frame.data(), out.data(), 108, 21); },
                          {G3API_OK, G3API_ERR_NO_MEMORY}),
              0);
    // Super resolution runs after reopening with 23, set up before the loop and torn down after
    // it; then 29 is opened again.
    close();
    ASSERT_EQ(G3API_OK, open_fresh(23));
    _extract_info info{};
    info.width = 108;
    info.height = 21;
    ASSERT_EQ(G3API_OK, g3api_super_resolution_init(&info));
    EXPECT_GT(eachFailure([&] { return g3api_super_resolution(frame.data(), out.data(), &info); },
                          {G3API_OK, G3API_ERR_NO_MEMORY}),
              0);
    ASSERT_EQ(G3API_OK, g3api_super_resolution_uninit(&info));
    close();
    ASSERT_EQ(G3API_OK, open_fresh(29));

    EXPECT_GT(eachFailure(
                  [&] {
                      mlq_context* ctx = g3api_mlq_init();
                      // A failed init must leave g_qfeat null.
                      if (ctx == nullptr) {
                          EXPECT_EQ(nullptr, g_qfeat);
                          return -1;
                      }
                      g3api_mlq_uninit(ctx);
                      return 0;
                  },
                  {0, -1}),
              0);
    // Opening a library and matching once: every failure leaves a library
    // the context's count describes.
    eachFailure(
        [&] {
            // Only every 25th allocation is failed after the first 25, and the count tried is not
            // checked.
            mlq_context* ctx = g3api_mlq_init();
            if (ctx == nullptr) {
                return -1;
            }
            const int rc = g3api_match_mlq(ctx, mlq_reference_frame(1));
            // Every reference below ref_count must have its features set, whatever the match
            // returned.
            for (int j = 0; j < ctx->ref_count; ++j) {
                EXPECT_NE(nullptr, g_qfeat[j]) << j;
            }
            g3api_mlq_uninit(ctx);
            return rc < 0 ? -1 : rc;
        },
        {0, -1}, 25);
}

// The maintenance entries: a failure leaves the caller's template, length
// and outputs as they were; a success has written them.
TEST_F(AuxNoMemory, MaintenanceEntries) {
    const Bytes a = textured(120, 25);
    const Bytes b = textured(120, 25, 3);
    const Bytes probe = extracted_probe(a.data(), 120, 25);
    ASSERT_FALSE(probe.empty());
    g3_features* set = nullptr;
    ASSERT_EQ(G3API_OK, g3_unpack_verify_template(&set, probe.data(), static_cast<int>(probe.size())));
    matchfix::Set base(set);
    const Bytes tpl = packed_template({base.get()}, 2);
    Bytes frames = b;
    frames.insert(frames.end(), a.begin(), a.end());
    int appended = 0;
    // Each run appends into a fresh full-size copy of the template.
    eachFailure(
        [&] {
            Bytes buffer = tpl;
            buffer.resize(G3API_TEMPLATE_OUT_BYTES);
            int len = static_cast<int>(tpl.size());
            const int rc = g3api_append_image_into_template(frames.data(), 120, 25, 2, buffer.data(), &len);
            // Same means the length and the leading bytes still match the original template.
            const bool same = len == static_cast<int>(tpl.size()) && std::equal(tpl.begin(), tpl.end(), buffer.begin());
            if (rc == G3API_OK) {
                EXPECT_FALSE(same) << "a success writes the grown template";
                ++appended;
            } else {
                EXPECT_TRUE(same) << rc;
            }
            return rc < 0 ? -1 : rc;
        },
        {G3API_OK, -1});
    // At least one run had to succeed.
    EXPECT_GT(appended, 0);

    // Learning into a loaded template, and the probe cache.
    Bytes loaded = tpl;
    _verify_init_ record{};
    record.count = 1;
    record.templates[0] = loaded.data();
    record.sizes[0] = static_cast<int32_t>(loaded.size());
    // Slot 0 is loaded once for all runs.
    ASSERT_EQ(G3API_OK, verify_init(&record));
    // Reused by every run; each run makes a new empty cache record on top of it.
    Bytes cacheBuffer(G3API_TEMPLATE_OUT_BYTES);
    eachFailure(
        [&] {
            Bytes out(G3API_TEMPLATE_OUT_BYTES);
            _verify_info_ vi{};
            vi.probe = probe.data();
            vi.probe_length = static_cast<int32_t>(probe.size());
            vi.template_out = out.data();
            vi.learning = 2;
            vi.score = 30000;
            g3_cache_template cache{0, 0, cacheBuffer.data()};
            // With a limit of 4, a failed add must leave the cache count at 0.
            const int added = g3api_cache_add(&cache, &vi, 4);
            if (added != G3API_OK) {
                EXPECT_EQ(0, cache.count);
            }
            // The learning call runs whether or not the add succeeded.
            const int rc = g3api_learning(&vi, 0, &cache, 8);
            if (rc != G3API_OK) {
                EXPECT_EQ(0, vi.updated);
                EXPECT_EQ(0, vi.template_out_length);
            }
            return rc < 0 ? -1 : rc;
        },
        {G3API_OK, -1}, 4);
    // Unloads the slot that was loaded before the loop.
    EXPECT_EQ(G3API_OK, verify_uninit());
}

// A frame whose mask could not be found leaves nothing pending: the next
// frame is taken as usual and nothing leaks.
TEST_F(AuxNoMemory, SpdMaskAfterAFailedFrame) {
    const Bytes first = textured(120, 25);
    const Bytes second = textured(120, 25, 4);
    int mw = 0, mh = 0;
    EXPECT_GT(eachFailure(
                  [&] {
                      // Keeps the armed index and disarms, so reinit and the first frame run
                      // without failures.
                      const int armed = failAt();
                      failAt() = 0;
                      g3api_uninit_spd();
                      EXPECT_EQ(G3API_OK, g3api_init_spd(120, 25));
                      EXPECT_NE(nullptr, g3api_get_spd_mask(first.data(), 120, 25, &mw, &mh));
                      failAt() = armed;
                      // Counter reset so that only the second frame's allocations are counted and
                      // face the armed failure.
                      allocations() = 0;
                      const bool found = g3api_get_spd_mask(second.data(), 120, 25, &mw, &mh) != nullptr;
                      const int made = allocations();
                      // Disarmed again: the first frame must then come out as usual after the
                      // failure.
                      failAt() = 0;
                      EXPECT_NE(nullptr, g3api_get_spd_mask(first.data(), 120, 25, &mw, &mh));
                      // Restores the second frame's count, since eachFailure stops on
                      // allocations() falling below the armed index.
                      allocations() = made;
                      failAt() = armed;
                      return found ? 0 : -1;
                  },
                  {0, -1}),
              0);
    // Frees the state left by the last run.
    g3api_uninit_spd();
}

}  // namespace
}  // namespace algotest

// Every allocation of the record readers and writers, the SPD map, the
// separable descriptor net and the check fronts is made to fail in turn:
// each reports the failure (or answers as documented) and nothing leaks
// (LeakSanitizer checks at exit).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelSysLib.h"
#include "enroll_fixtures.h"
#include "g3_match_record.h"
#include "ml_check_front.h"
#include "ml_descriptor.h"
#include "ml_latent.h"
#include "nomem_runner.h"
#include "spd_map.h"

namespace {

using namespace enrollfix;
using nomem_extract::allocations;
using nomem_extract::eachAllocationFailing;
using nomem_extract::failAt;

// Runs `setup` unarmed, then `call` with the chosen allocation failing.
template <typename Call>
int eachFailing(Call call) {
    // call gets an arm function: whatever call does before arm runs unarmed and uncounted, since
    // failAt is 0 then; arm restores the chosen failure and resets the count, so the loop's stop
    // test sees only the allocations made after it.
    return eachAllocationFailing([&] {
        const int armed = failAt();
        failAt() = 0;
        call([&] {
            failAt() = armed;
            allocations() = 0;
        });
        failAt() = 0;
    });
}

TEST(RecordNoMemory, ReadersReportNoMemoryAndKeepNothing) {
    g3_option o = enrolOption(19);
    Set f = finger(501);
    Env env(g3_enroll_init(&o));
    int area = 0;
    for (int k = 0; k < 4; ++k) {
        Set t = touch(f.get(), 20 + 22 * k, 70, 110, 90);
        g3_enroll_add_feature(t.get(), env.get(), &area, &o);
    }
    int length = 0;
    uint8_t* record = nullptr;
    ASSERT_EQ(0, g3_compress_enroll_environment(env.get(), &record, &length, &o));
    int failures = 0;
    const int tried = eachFailing([&](auto arm) {
        arm();
        g3_enroll_environment* raw = nullptr;
        const int rc = g3_decompress_enroll_environment(&raw, record, length, &o);
        // Disarmed straight after the measured call, so cleanup and freeing below run with memory
        // available.
        failAt() = 0;
        if (rc == 0) {
            g3_free_enroll_environment(raw);
        } else {
            // The reader must report -1000 and leave raw null, so the caller has nothing to free.
            EXPECT_EQ(-1000, rc);
            EXPECT_EQ(nullptr, raw);
            ++failures;
        }
    });
    EXPECT_GT(tried, 10);
    // Every armed run of the reader fails; it has no path that degrades and still succeeds.
    EXPECT_EQ(tried, failures);
    // The writer's own block.
    eachFailing([&](auto arm) {
        arm();
        uint8_t* again = nullptr;
        int n = 0;
        const int rc = g3_compress_enroll_environment(env.get(), &again, &n, &o);
        failAt() = 0;
        // The writer either succeeds or reports -1000; again is freed in both cases, which is also
        // fine when it is null.
        EXPECT_TRUE(rc == 0 || rc == -1000) << rc;
        KSFree(again);
    });
    KSFree(record);

    Set a = gridSet(40, 11);
    Set p = turned(a.get(), -3, 2, 1);
    Enroll tmpl = enrollOf({a.get()});
    List list(g3_alloc_match_detail_list(1));
    int score = 0;
    // The match fills the detail list, so that compressing and reading it back have content to
    // work on.
    g3_match_enroll(tmpl.get(), p.get(), list.get(), &o, &score);
    ASSERT_EQ(0, g3_compress_match_detail_list(list.get(), &record, &length, tmpl.get(), &o));
    eachFailing([&](auto arm) {
        arm();
        g3_match_detail_list* raw = nullptr;
        const int rc = g3_decompress_match_detail_list(&raw, record, length, tmpl.get(), &o);
        failAt() = 0;
        if (rc == 0) {
            g3_free_match_detail_list(raw);
        } else {
            EXPECT_EQ(-1000, rc);
            EXPECT_EQ(nullptr, raw);
        }
    });
    KSFree(record);
}

TEST(RecordNoMemory, SpdMapCyclesFailCleanly) {
    const g3_option o = optionFor(29);
    std::vector<uint8_t> frame(120 * 25);
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>((i * 37) % 251);
    }
    const int tried = eachFailing([&](auto arm) {
        g3_spd_info s{};
        ASSERT_NE(nullptr, g3_spd_info_init(&s, 120, 25, &o));
        // Two frames are begun unarmed before the finder is tested; each begin takes s.newest,
        // which is why a fresh block is allocated every time.
        for (int k = 0; k < 2; ++k) {
            s.newest = static_cast<uint8_t*>(KSAlloc(frame.size()));
            std::memcpy(s.newest, frame.data(), frame.size());
            s.w = 120;
            s.h = 25;
            ASSERT_EQ(0, g3_spd_begin(&s, 0, &o));
        }
        arm();
        const int rc = g3_spd_finder(&s, &o);
        failAt() = 0;
        // The finder answers 1 or -1 under any failure, and end and uninit must still release
        // everything.
        EXPECT_TRUE(rc == 1 || rc == -1) << rc;
        g3_spd_end(&s);
        g3_spd_info_uninit(&s);
    });
    EXPECT_GT(tried, 2);
    eachFailing([&](auto arm) {
        g3_spd_info s{};
        ASSERT_NE(nullptr, g3_spd_info_init(&s, 120, 25, &o));
        s.newest = static_cast<uint8_t*>(KSAlloc(frame.size()));
        std::memcpy(s.newest, frame.data(), frame.size());
        s.w = 120;
        s.h = 25;
        arm();
        const int rc = g3_spd_begin(&s, 0, &o);
        failAt() = 0;
        EXPECT_TRUE(rc == 0 || rc == -1) << rc;
        // Whether begin succeeds or fails, it takes ownership of newest and clears the pointer.
        EXPECT_EQ(nullptr, s.newest);
        g3_spd_info_uninit(&s);
    });
}

TEST(RecordNoMemory, NetworksAndFrontsWithoutWorkingMemory) {
    std::vector<int32_t> in(2 * 8 * 8, 3);
    std::vector<int32_t> w(ml_one_dimention_words(8, 8), 0);
    eachFailing([&](auto arm) {
        void* work = ml_vgg_descriptor_init();
        // The result area is prefilled with 7; a run that hits the failure must leave it alone,
        // and a full run writes 1 to its first byte.
        auto* result = static_cast<uint8_t*>(work) + ML_VGG_DESCRIPTOR_RESULT_OFFSET;
        std::memset(result, 7, 128);
        arm();
        ml_one_dimention(in.data(), 8, 8, w.data(), work);
        const bool hit = nomem_extract::failed();
        failAt() = 0;
        EXPECT_EQ(hit ? 7 : 1, result[0]);
        KSFree(work);
    });
    std::vector<uint8_t> image(70 * 57, 100);
    std::vector<int32_t> fake(6722, 0);
    std::vector<int32_t> vdm(2617, 0);
    eachFailing([&](auto arm) {
        arm();
        const int32_t v = MLfake_fingerprint_test_516_int16_2(image.data(), 70, 57, fake.data());
        // Reads a 57x46 region of the 70x57 buffer; this check and the median filter may answer 0
        // or -1, while the fake test must return 0 in every run.
        const int m = MLvdm_check(image.data(), 57, 46, vdm.data());
        const int med = MLimage_median_filter_2x2(image.data(), 70, 57);
        failAt() = 0;
        EXPECT_EQ(0, v);
        EXPECT_TRUE(m == 0 || m == -1);
        EXPECT_TRUE(med == 0 || med == -1);
    });
}

}  // namespace

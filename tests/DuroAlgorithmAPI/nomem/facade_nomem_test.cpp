// Every allocation of packing, unpacking, loading, verifying and extracting
// is made to fail in turn: each call reports the failure with one of its
// codes, leaves its outputs consistent, and nothing leaks (LeakSanitizer
// checks at exit).
#include <algorithm>
#include <set>

#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "alloc_failure.h"
#include "match_fixtures.h"
#include "armed_call.h"
#include "nomem_runner.h"
#include "template_support.h"

namespace nomem_extract {
// Returns references to the globals, so tests can both read and set the failing index and the
// count.
int& failAt() { return g_failAt; }
int& allocations() { return g_allocations; }
}  // namespace nomem_extract

namespace algotest {
namespace {

using matchfix::Enroll;
using matchfix::Set;
using nomem_extract::allocations;
using nomem_extract::eachAllocationFailing;
using nomem_extract::failAt;

class NoMemory : public AlgorithmTest {
protected:
    void SetUp() override {
        AlgorithmTest::SetUp();
        ASSERT_EQ(G3API_OK, open_fresh(19));
    }
};

TEST_F(NoMemory, PackingAndUnpacking) {
    const Set a = matchfix::gridSet(30, 1);
    Enroll e = matchfix::enrollOf({a.get()});
    const Bytes good = packed_template({a.get()});
    const std::set<int> packCodes = {G3API_OK, G3API_ERR_NO_MEMORY, G3API_ERR_WORK_COPY};
    int failures = 0;
    // Each run reads its index from failAt() and passes it to armed, so pack and unpack each face
    // the same failing allocation.
    const int tried = eachAllocationFailing([&] {
        const int at = failAt();
        uint8_t counter = 3;
        uint8_t* out = nullptr;
        int length = 0;
        int rc = 0;
        // The counter is 3 and the template comes from matchfix::enrollOf; only a nonzero rc
        // counts as a failure.
        armed(at, [&] { rc = g3_pack_enroll_template(e.get(), &out, &length, &counter); });
        EXPECT_TRUE(packCodes.count(rc)) << rc;
        failures += rc != G3API_OK;
        // The packed buffer is freed after every pack, whatever rc was.
        KSFree(out);

        g3_enroll_feature* back = nullptr;
        armed(at, [&] {
            rc = g3_unpack_enroll_template(&back, good.data(), static_cast<int>(good.size()),
                                           &counter);
        });
        EXPECT_TRUE(rc == G3API_OK || rc == G3API_ERR_NO_MEMORY || rc == G3API_ERR_WORK_COPY)
            << rc;
        // Freed after each unpack, whatever rc was.
        g3_free_enroll_feature(back);
    });
    EXPECT_GT(tried, 3);
    EXPECT_GT(failures, 0);
}

TEST_F(NoMemory, LoadingAbortsOnlyWhenAWorkingCopyFails) {
    const Set a = matchfix::gridSet(30, 2);
    const Set b = matchfix::gridSet(30, 3);
    Bytes ta = packed_template({a.get()});
    Bytes tb = packed_template({b.get()});
    _verify_init_ record = {};
    record.count = 2;
    record.templates[0] = ta.data();
    record.templates[1] = tb.data();
    record.sizes[0] = static_cast<int32_t>(ta.size());
    record.sizes[1] = static_cast<int32_t>(tb.size());
    int aborted = 0;
    eachAllocationFailing([&] {
        int rc = 0;
        armed(failAt(), [&] { rc = verify_init(&record); });
        // Only a failed working copy aborts the load: the state stays open and every slot stays
        // empty.
        if (rc == G3API_ERR_WORK_COPY) {
            ++aborted;
            EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
            for (const g3_enroll_db_slot& slot : g_g3_enroll_db.slots) {
                EXPECT_EQ(nullptr, slot.feature);
            }
        } else {
            // Any other failure is absorbed; the load must succeed and be undone for the next run.
            EXPECT_EQ(G3API_OK, rc);
            EXPECT_EQ(G3API_STATE_VERIFYING, g_g3_algo_api_state);
            verify_uninit();
        }
    });
    EXPECT_GT(aborted, 0);
}

TEST_F(NoMemory, VerificationWithLearningReportsAndKeepsItsOutputsConsistent) {
    const Set a = matchfix::gridSet(45, 4);
    // The same probe partial() builds: 15 shared features, then turned.
    Set p = matchfix::gridSet(45, 77, 300, 200, 160, 50);
    for (int i = 0; i < 15; ++i) {
        p->records[i] = a->records[i];
    }
    p = matchfix::turned(p.get(), 3, 4, -2);
    Bytes t = packed_template({a.get()});
    const Bytes probe = packed_probe(p.get());
    _verify_init_ record = {};
    record.count = 1;
    record.templates[0] = t.data();
    record.sizes[0] = static_cast<int32_t>(t.size());
    Bytes out(G3API_TEMPLATE_OUT_BYTES);
    int failed = 0;
    int packFailures = 0;
    const int tried = eachAllocationFailing([&] {
        const int at = failAt();
        // Disarmed for the load, so the failing allocation falls inside verify alone; the ASSERT
        // leaves only this run's lambda.
        failAt() = 0;
        ASSERT_EQ(G3API_OK, verify_init(&record));
        _verify_info_ info = {};
        info.probe = probe.data();
        info.probe_length = static_cast<int32_t>(probe.size());
        info.template_out = out.data();
        // Selector -1 and learning 1 for this verify call.
        info.selector = -1;
        info.learning = 1;
        int rc = 0;
        armed(at, [&] { rc = verify(&info); });
        if (rc == G3API_OK) {
            // Also when the learned template could not be packed: the match
            // keeps its slot, only nothing is handed back.
            EXPECT_EQ(0, info.matched_index);
            EXPECT_GT(info.score, 0);
            // A template is handed back exactly when an update is reported.
            EXPECT_EQ(info.updated != 0, info.template_out_length > 0);
            packFailures += info.updated == 0;
        } else {
            ++failed;
            EXPECT_TRUE(rc == G3API_NO_MATCH || rc == G3API_ERR_WORK_COPY ||
                        rc == G3API_ERR_PROBE_DECODE)
                << rc;
            // A failed verify reports no match index and no template length.
            EXPECT_EQ(-1, info.matched_index);
            EXPECT_EQ(0, info.template_out_length);
        }
        verify_uninit();
    });
    EXPECT_GT(tried, 10);
    EXPECT_GT(failed, 0);
    EXPECT_GT(packFailures, 0);
}

TEST_F(NoMemory, ExtractionReportsEveryFailureWithItsCode) {
    // A textured image that gives features.
    Bytes image(57 * 46);
    for (int y = 0; y < 46; ++y) {
        for (int x = 0; x < 57; ++x) {
            // Pixel is 40 or 210 by the parity of (x + 2y) / 3.
            image[y * 57 + x] = static_cast<uint8_t>(((x + 2 * y) / 3) % 2 != 0 ? 40 : 210);
        }
    }
    // Both outputs are 5 bytes larger than the largest probe, and capacity says so.
    Bytes feature(G3API_MAX_PROBE_BYTES + 5);
    Bytes stacked(G3API_MAX_PROBE_BYTES + 5);
    const std::set<int> codes = {G3API_OK, G3API_ERR_NO_MEMORY, G3API_ERR_EXTRACTION,
                                 G3API_ERR_BAD_DATA, G3API_ERR_WORK_COPY};
    int failed = 0;
    eachAllocationFailing([&] {
        const int at = failAt();
        for (int index : {0, 1}) {
            _extract_info info = {};
            info.image = image.data();
            info.feature = feature.data();
            info.width = 57;
            info.height = 46;
            info.capacity = static_cast<int32_t>(feature.size());
            info.stack_mode = 1;
            info.stack_index = index;
            info.want_stacked_feature = 1;
            info.stacked_feature = stacked.data();
            int rc = 0;
            // Index 0 runs unarmed; only the stacked call with index 1 faces the failing
            // allocation, so failures are counted for it alone.
            armed(index == 1 ? at : 0, [&] { rc = extract_feature(&info); });
            EXPECT_TRUE(codes.count(rc)) << rc;
            if (rc != G3API_OK && index == 1) {
                ++failed;
            }
        }
    });
    EXPECT_GT(failed, 0);
}

TEST_F(NoMemory, FixedPatternReference) {
    const Set a = matchfix::gridSet(30, 5);
    const Bytes envelope = packed_probe(a.get());
    eachAllocationFailing([&] {
        const int at = failAt();
        // Fields in order: size, then data.
        g3_fix_pattern_data record = {static_cast<int32_t>(envelope.size()),
                                      const_cast<uint8_t*>(envelope.data())};
        int rc = 0;
        armed(at, [&] { rc = set_fix_pattern_ref(&record); });
        // The global reference is set exactly when the call returns OK.
        EXPECT_EQ(rc == G3API_OK, g_fix_pattern_ref != nullptr);
        if (rc == G3API_OK) {
            g3_fix_pattern_data out = {};
            // Reading the reference back faces the same failing index.
            armed(at, [&] { rc = get_fix_pattern_ref(&out); });
            if (rc == G3API_OK) {
                KSFree(out.data);
            } else {
                EXPECT_NE(nullptr, g_fix_pattern_ref);  // kept for another try
            }
        }
        // Freed and cleared after every run, so each run starts with no reference.
        g3_free_features(g_fix_pattern_ref);
        g_fix_pattern_ref = nullptr;
    });
}

}  // namespace
}  // namespace algotest

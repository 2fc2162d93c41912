// Loading templates, verifying probes against them in most-recent-match
// order, learning, the policy threshold and the fixed-pattern reference, on
// hand-built feature sets.
#include <memory>

#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "match_fixtures.h"
#include "template_support.h"

namespace algotest {
namespace {

using matchfix::Enroll;
using matchfix::Set;

// A finger: a grid of features with its own descriptors.
Set finger(uint32_t seed, int n = 45) { return matchfix::gridSet(n, seed); }

class Verify : public AlgorithmTest {
protected:
    void SetUp() override {
        AlgorithmTest::SetUp();
        ASSERT_EQ(G3API_OK, open_fresh(19));
    }
    void TearDown() override {
        if (g_g3_algo_api_state == G3API_STATE_VERIFYING) {
            verify_uninit();
        }
        g3_free_features(g_fix_pattern_ref);
        g_fix_pattern_ref = nullptr;
        g3_free_features(g_max_img_feat);
        g_max_img_feat = nullptr;
        g_g3_enroll_db.requested = 0;
        g_g3_enroll_db.count = 0;
        g_learning = 2;
        g_nbl = 1;
        AlgorithmTest::TearDown();
    }

    static Bytes template_of(const std::vector<const g3_features*>& subs, uint8_t counter = 0) {
        Enroll enroll = matchfix::enrollOf(subs);
        uint8_t* out = nullptr;
        int length = 0;
        EXPECT_EQ(G3API_OK, g3_pack_enroll_template(enroll.get(), &out, &length, &counter));
        Bytes bytes(out, out + length);
        KSFree(out);
        return bytes;
    }

    static Bytes probe_of(const g3_features* set) {
        uint8_t* out = nullptr;
        int length = 0;
        EXPECT_EQ(G3API_OK, g3_pack_verify_template(set, &out, &length));
        Bytes bytes(out, out + length);
        KSFree(out);
        return bytes;
    }

    // Loads the templates (an empty entry is a null slot).
    static int load(std::vector<Bytes>& templates) {
        _verify_init_ record = {};
        record.count = static_cast<int32_t>(templates.size());
        for (size_t i = 0; i < templates.size(); ++i) {
            record.templates[i] = templates[i].empty() ? nullptr : templates[i].data();
            record.sizes[i] = static_cast<int32_t>(templates[i].size());
        }
        return verify_init(&record);
    }

    struct Result {
        int code;
        _verify_info_ info;
        Bytes template_out;
    };

    static Result run(const Bytes& probe, int selector = -1, int learning = 1,
                      int secondRound = 0) {
        Result r{};
        r.template_out.assign(G3API_TEMPLATE_OUT_BYTES, 0);
        r.info.probe = probe.data();
        r.info.probe_length = static_cast<int32_t>(probe.size());
        r.info.template_out = r.template_out.data();
        r.info.selector = selector;
        r.info.learning = learning;
        r.info.second_round = secondRound;
        r.code = verify(&r.info);
        r.template_out.resize(static_cast<size_t>(r.info.template_out_length));
        return r;
    }
};

TEST_F(Verify, GenuineMatchesItsSlotAndAnImpostorMatchesNone) {
    const Set a = finger(1), b = finger(2), c = finger(3), stranger = finger(9);
    std::vector<Bytes> templates = {template_of({a.get()}), template_of({b.get()}),
                                    template_of({c.get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    EXPECT_EQ(G3API_STATE_VERIFYING, g_g3_algo_api_state);

    const Result genuine = run(probe_of(b.get()), -1, 0);
    EXPECT_EQ(G3API_OK, genuine.code);
    EXPECT_EQ(1, genuine.info.matched_index);
    EXPECT_GE(genuine.info.score, 620);
    EXPECT_EQ(0, genuine.info.updated);
    EXPECT_EQ(0, genuine.info.template_out_length);
    EXPECT_EQ(-1, genuine.info.queue_index);

    const Result impostor = run(probe_of(stranger.get()));
    EXPECT_EQ(G3API_NO_MATCH, impostor.code);
    EXPECT_EQ(-1, impostor.info.matched_index);
    EXPECT_LT(impostor.info.score, 620);
}

}  // namespace
}  // namespace algotest

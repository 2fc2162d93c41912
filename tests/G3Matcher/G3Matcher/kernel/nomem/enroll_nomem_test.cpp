// Every allocation of an enrolment is made to fail in turn: touches report
// no memory or are taken, the final template is whole or missing, the chain
// and an enrolment context are never left half made, and nothing leaks
// (LeakSanitizer checks at exit).
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "DuroAlgorithmAPI.h"
#include "DuroG3AlgorithmAPI_state.h"
#include "enroll_fixtures.h"
#include "g3_swipe_chain.h"
#include "nomem_runner.h"

namespace {

using namespace enrollfix;
using nomem_extract::allocations;
using nomem_extract::eachAllocationFailing;
using nomem_extract::failAt;

bool acceptable(int rc) {
    return rc == 0 || rc == G3_ENROLL_REDUNDANT || rc == G3_ERR_NO_MEMORY || rc == G3_ERR_ARGUMENT;
}

TEST(EnrollNoMemory, TouchesAndTheFinalTemplateLeakNothing) {
    struct Case {
        uint32_t type;
        int stage;  // touches stored before the template stage
        int w, h;
    } cases[] = {{19, 1, 110, 90}, {29, 1, 220, 60},
                 // Every touch stored: the merge runs inside the final step.
                 {19, 8, 110, 90}, {29, 8, 220, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        g3_option o = enrolOption(c.type, 8);
        o.fusion_count = c.stage;
        o.predictor_mode = 0;
        Set f = finger(501, 20, 14);
        std::vector<Set> touches;
        for (int k = 0; k < 3; ++k) {
            touches.push_back(touch(f.get(), 40 + 25 * k, 60 + 10 * (k % 2), c.w, c.h));
        }
        int completed = 0;
        const int tried = eachAllocationFailing([&] {
            g3_enroll_environment* env = g3_enroll_init(&o);
            if (env == nullptr) {
                return;
            }
            for (const Set& t : touches) {
                int area = 0;
                EXPECT_TRUE(acceptable(g3_enroll_add_feature(t.get(), env, &area, &o)));
            }
            Enroll done(g3_enroll_final(env, &o));
            if (done != nullptr) {
                EXPECT_GE(done->count, 1);
                ++completed;
            }
        });
        EXPECT_GT(tried, 20);
        EXPECT_GT(completed, 0);
    }
}

// Record by record.
bool sameSet(const g3_features* a, const g3_features* b) {
    return a != nullptr && b != nullptr && a->count == b->count &&
           (a->count == 0 ||
            std::memcmp(a->records, b->records, sizeof(g3_feature) * static_cast<size_t>(a->count)) == 0);
}

bool sameTemplate(const g3_enroll_feature* a, const g3_enroll_feature* b) {
    if (a == nullptr || b == nullptr || a->count != b->count) {
        return false;
    }
    for (int i = 0; i < a->count; ++i) {
        if (!sameSet(a->features[i], b->features[i])) {
            return false;
        }
    }
    return true;
}

// Fourteen touches of one finger: eleven along a row, each overlapping its
// neighbours (the type-19 stage stores them all), then three more.
std::vector<Set> fourteenTouches(const g3_features* f) {
    std::vector<Set> touches;
    for (int k = 0; k < 11; ++k) {
        touches.push_back(touch(f, 20 + 20 * k, 80 + (k % 2) * 15, 110, 90));
    }
    for (const auto& origin : {std::pair{100, 85}, std::pair{60, 170}, std::pair{200, 160}}) {
        touches.push_back(touch(f, origin.first, origin.second, 110, 90));
    }
    return touches;
}

// An environment (room for 80 touches, as the interface makes it) that took
// the first n touches.
Env taken(const g3_option& o, const std::vector<Set>& touches, int n) {
    Env env(g3_enroll_init(&o));
    int area = 0;
    for (int k = 0; k < n; ++k) {
        g3_enroll_add_feature(touches[k].get(), env.get(), &area, &o);
    }
    return env;
}

// A merge that fails leaves no template behind and every stored touch as it
// was, so that the next try builds the very template a merge with memory to
// spare builds.
TEST(EnrollNoMemory, AFailedMergeLeavesNoTemplateAndEveryStoredTouch) {
    g3_option o = enrolOption(19, 80);
    o.predictor_mode = 0;
    Set f = finger(531);
    const std::vector<Set> touches = fourteenTouches(f.get());
    Env clean = taken(o, touches, 11);
    ASSERT_EQ(11, clean->touch_count);
    const g3_enroll_feature* whole = g3_enroll_result(clean.get(), &o);
    ASSERT_NE(nullptr, whole);
    ASSERT_LT(whole->count, 11) << "touches fold into bases";
    int failures = 0;
    const int tried = eachAllocationFailing([&] {
        const int armed = failAt();
        failAt() = 0;
        Env env = taken(o, touches, 11);
        std::vector<Set> before;
        for (int i = 0; i < 11; ++i) {
            before.push_back(clone(env->touches[i]));
        }
        failAt() = armed;
        allocations() = 0;
        const g3_enroll_feature* T = g3_enroll_result(env.get(), &o);
        failAt() = 0;
        if (T == nullptr) {
            ++failures;
            EXPECT_EQ(nullptr, env->result) << "allocation " << armed;
            for (int i = 0; i < 11; ++i) {
                EXPECT_TRUE(sameSet(before[i].get(), env->touches[i])) << "allocation " << armed << " touch " << i;
            }
            T = g3_enroll_result(env.get(), &o);
            ASSERT_NE(nullptr, T);
        }
        EXPECT_TRUE(sameTemplate(whole, T)) << "allocation " << armed;
    });
    EXPECT_GT(tried, 10);
    EXPECT_GT(failures, 3);
}

// The touch that meets a failed merge is stored with the others (it is
// taken all the same), and the next touch merges them all: the enrolment
// ends as one whose stage held one touch more, with no touch lost.
TEST(EnrollNoMemory, TheTouchOfAFailedMergeIsMergedWithTheNextOne) {
    g3_option o = enrolOption(19, 80);
    o.predictor_mode = 0;
    Set f = finger(541);
    const std::vector<Set> touches = fourteenTouches(f.get());
    g3_option wider = o;
    wider.fusion_count = 11;
    Env widerEnv = taken(wider, touches, 11);
    int area = 0;
    const int widerRc = g3_enroll_add_feature(touches[11].get(), widerEnv.get(), &area, &wider);
    for (int k = 12; k < 14; ++k) {
        g3_enroll_add_feature(touches[k].get(), widerEnv.get(), &area, &wider);
    }
    Enroll expected(g3_enroll_final(widerEnv.release(), &wider));
    ASSERT_NE(nullptr, expected);
    int stored = 0;
    eachAllocationFailing([&] {
        const int armed = failAt();
        failAt() = 0;
        Env env = taken(o, touches, 11);
        failAt() = armed;
        allocations() = 0;
        const int rc = g3_enroll_add_feature(touches[11].get(), env.get(), &area, &o);
        failAt() = 0;
        EXPECT_TRUE(acceptable(rc)) << rc;
        const bool mergeFailed = env->result == nullptr && env->touch_count == 12;
        for (int k = 12; k < 14; ++k) {
            g3_enroll_add_feature(touches[k].get(), env.get(), &area, &o);
        }
        Enroll done(g3_enroll_final(env.release(), &o));
        ASSERT_NE(nullptr, done) << "allocation " << armed;
        if (mergeFailed) {
            ++stored;
            EXPECT_EQ(widerRc, rc) << "allocation " << armed;
            EXPECT_TRUE(sameTemplate(expected.get(), done.get())) << "allocation " << armed;
        }
    });
    EXPECT_GT(stored, 3);
}

// Total features of the sub-templates.
int totalFeatures(const g3_enroll_feature* e) {
    int n = 0;
    for (int i = 0; i < e->count; ++i) {
        n += e->features[i] != nullptr ? e->features[i]->count : 0;
    }
    return n;
}

// A fusion or learning step that reports success has lost no sub-template to
// a union that could not grow its target: the template holds at least the
// features the step gives with memory to spare.
TEST(EnrollNoMemory, AFailedUnionIsNotTakenForAFold) {
    g3_option o = enrolOption(19, 8);
    o.predictor_mode = 0;
    Set f = finger(521, 24, 18);
    std::vector<Set> subs;
    for (int k = 0; k < 3; ++k) {
        subs.push_back(touch(f.get(), 40 + 18 * k, 50 + 8 * k, 110, 90));
    }
    auto build = [&]() {
        g3_enroll_feature* e = g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES);
        for (const Set& s : subs) {
            if (e != nullptr && g3_append_feature_plus(&e, s.get()) != G3_OK) {
                g3_free_enroll_feature(e);
                return static_cast<g3_enroll_feature*>(nullptr);
            }
        }
        return e;
    };
    using Step = int (*)(g3_enroll_feature*, const g3_option*);
    const Step steps[] = {g3_enroll_fusion, g3_enroll_fusion_v2};
    for (Step step : steps) {
        Enroll clean(build());
        ASSERT_NE(nullptr, clean);
        ASSERT_EQ(G3_OK, step(clean.get(), &o));
        ASSERT_LT(clean->count, 3) << "the sub-templates fold";
        const int whole = totalFeatures(clean.get());
        int failures = 0;
        eachAllocationFailing([&] {
            const int armed = failAt();
            failAt() = 0;
            Enroll e(build());
            failAt() = armed;
            allocations() = 0;
            if (e == nullptr) return;
            const int rc = step(e.get(), &o);
            EXPECT_TRUE(rc == G3_OK || rc == G3_ERR_NO_MEMORY) << rc;
            if (rc == G3_OK) {
                EXPECT_GE(totalFeatures(e.get()), whole) << "allocation " << armed;
            } else {
                ++failures;
            }
        });
        EXPECT_GT(failures, 0);
    }
}

TEST(EnrollNoMemory, ChainAndNewerFusionLeakNothing) {
    const g3_option o = enrolOption(19);
    Set f = finger(511);
    std::vector<Set> frames;
    for (int k = 0; k < 4; ++k) {
        frames.push_back(touch(f.get(), 80, 40 + 20 * k, 110, 40));
    }
    const int tried = eachAllocationFailing([&] {
        g3_enroll_environment* env = g3_enroll_init2();
        if (env == nullptr) {
            return;
        }
        for (const Set& frame : frames) {
            Set copy = clone(frame.get());
            if (copy == nullptr) {
                continue;
            }
            const int rc = g3_enroll_chain(copy.get(), env, &o);
            EXPECT_TRUE(rc == 0 || rc == G3_CHAIN_NOT_JOINED || rc == G3_ERR_NO_MEMORY) << rc;
        }
        if (env->result != nullptr) {
            const int rc = g3_enroll_fusion_v2(env->result, &o);
            EXPECT_TRUE(rc == 0 || rc == G3_ERR_NO_MEMORY) << rc;
        }
        g3_free_enroll_environment(env);
    });
    EXPECT_GT(tried, 10);
}

TEST(EnrollNoMemory, AContextIsHandedOutWholeOrNotAtAll) {
    uint8_t data[64] = {};
    ASSERT_EQ(G3API_OK, algorithm_initialization_by_sensor(data, 64, 19, 0));
    int refused = 0;
    const int tried = eachAllocationFailing([&] {
        testing::internal::CaptureStdout();
        g3_enroll_context* c = enroll_init();
        const int armed = failAt();
        failAt() = 0;
        testing::internal::GetCapturedStdout();
        if (c == nullptr) {
            EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
            ++refused;
        } else {
            EXPECT_NE(nullptr, c->environment);
            EXPECT_NE(nullptr, c->swipe_param);
            EXPECT_NE(nullptr, c->paint_state);
            EXPECT_EQ(G3API_OK, enroll_uninit(c));
        }
        failAt() = armed;
    });
    EXPECT_GE(refused, 6);  // the context, its four blocks and the environment
    EXPECT_GT(tried, refused);
    uint8_t out[64];
    algorithm_uninitialization(out, 64);
}

}  // namespace

// Closing leaves nothing for the next opening: the stacked capture, the
// built enrolment template and an enrolment context kept past closing all
// belong to the opening that made them. Touches are sensor windows of
// FVC2002 impressions read at test time (skipped without them).
#include "Fvc2002Gtest.h"
#include "Fvc2002Touches.h"
#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "match_fixtures.h"
#include "template_support.h"

namespace algotest {
namespace {

constexpr fvc2002::TouchSensor kType19 = fvc2002::kSensorType19;

class Closing : public AlgorithmTest {
protected:
    // Enrols one touch of a finger into the context: the enrolment is then
    // complete and its template is built. The template's bytes, or empty.
    static Bytes enrolOneTouch(g3_enroll_context* c, int finger) {
        const fvc2002::Loaded w = fvc2002::touchWindow(1, finger, 0, kType19.width, kType19.height);
        if (!w.ok()) {
            return {};
        }
        EXPECT_EQ(G3API_OK, set_enroll_context(c, 1215, 1));
        int progress = -1, matched = -1;
        EXPECT_EQ(G3API_ENROLL_DONE, enroll(w.image.pixels.data(), kType19.width,
                                                kType19.height, c, &progress, &matched));
        int length = 0;
        const uint8_t* built = get_enroll_template(c, &length);
        EXPECT_NE(nullptr, built);
        return built != nullptr ? Bytes(built, built + length) : Bytes();
    }
};

// A capture stacked in one opening is not the second round of the next: a
// finger that matches nothing stays unmatched.
TEST_F(Closing, TheStackedCaptureEndsWithItsOpening) {
    const fvc2002::Loaded a = fvc2002::sensorWindow(1, 101, 1, kType19.width, kType19.height);
    VT_FVC2002_REQUIRE(a);
    ASSERT_EQ(G3API_OK, open_fresh(19));
    Bytes feature(G3API_MAX_PROBE_BYTES + G3API_ENVELOPE_BYTES);
    Bytes stacked(G3API_MAX_PROBE_BYTES + G3API_ENVELOPE_BYTES);
    for (int index = 0; index < 2; ++index) {
        _extract_info info = {};
        info.image = a.image.pixels.data();
        info.feature = feature.data();
        info.width = info.caller_width = kType19.width;
        info.height = info.caller_height = kType19.height;
        info.capacity = static_cast<int32_t>(feature.size());
        info.stack_mode = 1;
        info.stack_index = index;
        info.want_stacked_feature = 1;
        info.stacked_feature = stacked.data();
        ASSERT_EQ(G3API_OK, extract_feature(&info));
    }
    ASSERT_NE(nullptr, g_max_img_feat);
    // The template of finger A, from its own probe.
    const Bytes probeA = extracted_probe(a.image.pixels.data(), kType19.width, kType19.height);
    g3_features* setA = nullptr;
    ASSERT_EQ(G3API_OK, g3_unpack_verify_template(&setA, probeA.data(), static_cast<int>(probeA.size())));
    Bytes tplA = packed_template({setA});
    g3_free_features(setA);
    ASSERT_FALSE(tplA.empty());
    close();
    EXPECT_EQ(nullptr, g_max_img);
    EXPECT_EQ(nullptr, g_max_img_feat);

    ASSERT_EQ(G3API_OK, open_fresh(19));
    _verify_init_ load = {};
    load.count = 1;
    load.templates[0] = tplA.data();
    load.sizes[0] = static_cast<int32_t>(tplA.size());
    ASSERT_EQ(G3API_OK, verify_init(&load));
    const Bytes stranger = packed_probe(matchfix::gridSet(45, 9).get());
    Bytes out(G3API_TEMPLATE_OUT_BYTES);
    _verify_info_ info = {};
    info.probe = stranger.data();
    info.probe_length = static_cast<int32_t>(stranger.size());
    info.template_out = out.data();
    info.selector = -1;
    info.second_round = 1;
    EXPECT_EQ(G3API_NO_MATCH, verify(&info));
    EXPECT_EQ(0, info.second_round_match);
    EXPECT_EQ(0, info.second_round_score);
    EXPECT_EQ(-1, info.matched_index);
}

// The template an enrolment built is released at closing: the next
// opening's enrolment of another finger gets its own template.
TEST_F(Closing, TheBuiltTemplateEndsWithItsOpening) {
    VT_FVC2002_REQUIRE(fvc2002::touchWindow(1, 101, 0, kType19.width, kType19.height));
    ASSERT_EQ(G3API_OK, open_fresh(19));
    g3_enroll_context* first = enroll_init();
    ASSERT_NE(nullptr, first);
    const Bytes firstTemplate = enrolOneTouch(first, 101);
    ASSERT_FALSE(firstTemplate.empty());
    close();  // no enroll_uninit
    EXPECT_EQ(nullptr, g_enroll_template);

    ASSERT_EQ(G3API_OK, open_fresh(19));
    g3_enroll_context* second = enroll_init();
    ASSERT_NE(nullptr, second);
    const Bytes secondTemplate = enrolOneTouch(second, 102);
    ASSERT_FALSE(secondTemplate.empty());
    EXPECT_NE(firstTemplate, secondTemplate);
    // Within one enrolment a second call still hands back the same buffer.
    int length = -5;
    const uint8_t* again = get_enroll_template(second, &length);
    EXPECT_EQ(g_enroll_template, again);
    EXPECT_EQ(-5, length);
    EXPECT_EQ(G3API_OK, enroll_uninit(second));
    // The first opening's context is released alone.
    EXPECT_EQ(G3API_OK, enroll_uninit(first));
    EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
}

// A context kept past closing cannot reach the next opening: it is refused
// where a context of this opening is taken, and releasing it frees only what
// it holds itself, never the new enrolment's template or state.
TEST_F(Closing, AContextOfAnEarlierOpeningIsRefusedAndReleasedAlone) {
    VT_FVC2002_REQUIRE(fvc2002::touchWindow(1, 103, 0, kType19.width, kType19.height));
    ASSERT_EQ(G3API_OK, open_fresh(19));
    g3_enroll_context* stale = enroll_init();
    ASSERT_NE(nullptr, stale);
    close();
    // Closed, then open without an enrolment: the release still takes it.
    ASSERT_EQ(G3API_OK, open_fresh(19));
    g3_enroll_context* live = enroll_init();
    ASSERT_NE(nullptr, live);
    int out = 0;
    EXPECT_EQ(G3API_ERR_BAD_DATA, set_enroll_context(stale, 1215, 3));
    EXPECT_EQ(G3API_ERR_BAD_DATA, get_enroll_context(stale, 1215, &out));
    const Bytes built = enrolOneTouch(live, 103);
    ASSERT_FALSE(built.empty());
    ASSERT_EQ(G3API_STATE_ENROLLED, g_g3_algo_api_state);
    int length = 0;  // a second call leaves it alone
    const uint8_t* kept = get_enroll_template(live, &length);
    ASSERT_NE(nullptr, kept);

    EXPECT_EQ(G3API_OK, enroll_uninit(stale));
    EXPECT_EQ(G3API_STATE_ENROLLED, g_g3_algo_api_state);
    // The live template is whole (a freed one would be caught here).
    EXPECT_EQ(built, Bytes(kept, kept + built.size()));
    EXPECT_EQ(G3API_OK, enroll_uninit(live));
    EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
    EXPECT_EQ(nullptr, g_enroll_template);
}

// A context kept past closing and released while the algorithm is closed
// or merely open.
TEST_F(Closing, AStaleContextIsReleasedInAnyState) {
    ASSERT_EQ(G3API_OK, open_fresh(19));
    g3_enroll_context* whileClosed = enroll_init();
    ASSERT_NE(nullptr, whileClosed);
    close();
    EXPECT_EQ(G3API_OK, enroll_uninit(whileClosed));
    EXPECT_EQ(G3API_STATE_CLOSED, g_g3_algo_api_state);

    ASSERT_EQ(G3API_OK, open_fresh(19));
    g3_enroll_context* whileOpen = enroll_init();
    ASSERT_NE(nullptr, whileOpen);
    close();
    ASSERT_EQ(G3API_OK, open_fresh(19));
    EXPECT_EQ(G3API_OK, enroll_uninit(whileOpen));
    EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
    // The next enrolment starts as usual.
    g3_enroll_context* next = enroll_init();
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(G3API_OK, enroll_uninit(next));
}

// Templates loaded in one opening are not there to learn into in the next,
// whether or not the caller unloaded them.
TEST_F(Closing, LoadedTemplatesEndWithTheirOpening) {
    ASSERT_EQ(G3API_OK, open_fresh(19));
    const matchfix::Set a = matchfix::gridSet(45, 21);
    Bytes tpl = packed_template({a.get()});
    _verify_init_ load = {};
    load.count = 1;
    load.templates[0] = tpl.data();
    load.sizes[0] = static_cast<int32_t>(tpl.size());
    ASSERT_EQ(G3API_OK, verify_init(&load));
    ASSERT_NE(nullptr, g_g3_enroll_db.slots[0].feature);
    close();  // no verify_uninit
    EXPECT_EQ(nullptr, g_g3_enroll_db.slots[0].feature);
    EXPECT_EQ(0, g_g3_enroll_db.count);

    ASSERT_EQ(G3API_OK, open_fresh(19));
    const Bytes probe = packed_probe(a.get());
    Bytes out(G3API_TEMPLATE_OUT_BYTES);
    _verify_info_ info = {};
    info.probe = probe.data();
    info.probe_length = static_cast<int32_t>(probe.size());
    info.template_out = out.data();
    info.learning = 2;
    info.score = 5000;
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_learning(&info, 0, nullptr, 255));
    EXPECT_EQ(0, info.template_out_length);
}

}  // namespace
}  // namespace algotest

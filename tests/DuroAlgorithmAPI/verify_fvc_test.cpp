// Enrolment templates and verification through the interface on sensor
// windows of real fingerprints (FVC2002, read at test time; skipped without
// them): a finger enrolled touch by touch gives a template that opens, loads
// and matches later touches of the same finger and not of other fingers.
#include <algorithm>

#include "Fvc2002Gtest.h"
#include "Fvc2002Touches.h"
#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "g3_enroll.h"
#include "template_support.h"

namespace algotest {
namespace {

using Sensor = fvc2002::TouchSensor;
// Sensor descriptions, each giving the type to open with, the window width and height, and the
// number of enrolment touches.
constexpr Sensor kType19 = fvc2002::kSensorType19;
constexpr Sensor kType29 = fvc2002::kSensorType29;

class VerifyFvc : public AlgorithmTest {
protected:
    void TearDown() override {
        // Releases any template the library kept from a build, so the next test starts without one
        // even when this one stopped midway.
        g3_release_enroll_template();
        AlgorithmTest::TearDown();
    }

    // Enrols one finger through an enrolment context and returns its
    // template (empty when the images are not here).
    static Bytes enrol(const Sensor& s, int db, int finger, fvc2002::Status* status) {
        // enroll_count and predictor_mode are global options, swapped for the sensor's touch count
        // and 0 while images are added and put back before the template is built.
        g3_option* o = g_g3_option;
        const int32_t touches = o->enroll_count;
        const int32_t predictor = o->predictor_mode;
        o->enroll_count = s.touches;
        o->predictor_mode = 0;
        g3_enroll_context context = {};
        context.magic = G3_ENROLL_CONTEXT_MAGIC;
        context.environment = g3_enroll_init(o);
        *status = fvc2002::Status::Ok;
        // Stops at the first window that cannot be loaded and passes on its status; the
        // environment is then freed and nothing is built.
        for (int k = 0; k < s.touches; ++k) {
            const fvc2002::Loaded w = fvc2002::touchWindow(db, finger, k, s.width, s.height);
            if (!w.ok()) {
                *status = w.status;
                break;
            }
            int area = 0;
            g3_enroll_add_image(w.image.pixels.data(), s.width, s.height, context.environment,
                                &area, o);
        }
        o->enroll_count = touches;
        o->predictor_mode = predictor;
        if (*status != fvc2002::Status::Ok) {
            g3_free_enroll_environment(context.environment);
            return {};
        }
        // The state is set to enrolled before building, as the Templates tests also do; -5 shows
        // whether the length gets written.
        g_g3_algo_api_state = G3API_STATE_ENROLLED;
        int length = -5;
        const uint8_t* built = get_enroll_template(&context, &length);
        EXPECT_NE(nullptr, built);
        EXPECT_EQ(nullptr, context.environment);  // consumed
        EXPECT_EQ(1, context.built);
        Bytes out;
        if (built != nullptr) {
            out.assign(built, built + length);
            // Asked again: the same buffer, the length left alone.
            int again = -5;
            EXPECT_EQ(built, get_enroll_template(&context, &again));
            EXPECT_EQ(-5, again);
        }
        // The kept template is released and the state put back to open, so the next enrolment or
        // verify_init starts as after opening.
        g3_release_enroll_template();
        g_g3_algo_api_state = G3API_STATE_OPEN;
        return out;
    }

    // The probe of a sensor window through extract_feature.
    static Bytes probe(const Sensor& s, int db, int finger, int impression,
                       fvc2002::Point offset = {}) {
        // A window of the sensor's size shifted by offset; empty when the image is missing or
        // extraction fails.
        const fvc2002::Loaded w =
            fvc2002::sensorWindow(db, finger, impression, s.width, s.height, offset);
        return w.ok() ? extracted_probe(w.image.pixels.data(), s.width, s.height) : Bytes();
    }
};

// What verify reports: its code, the slot matched (-1 for none), the score, whether the template
// was updated, and the updated template bytes.
struct Outcome {
    int code;
    int index;
    int score;
    int updated;
    Bytes learned;
};

Outcome verifyProbe(const Bytes& probe, int learning) {
    // The output buffer starts at G3API_TEMPLATE_OUT_BYTES and is cut to the length verify writes
    // back; selector is -1 and learning is passed through.
    Bytes out(G3API_TEMPLATE_OUT_BYTES);
    _verify_info_ info = {};
    info.probe = probe.data();
    info.probe_length = static_cast<int32_t>(probe.size());
    info.template_out = out.data();
    info.selector = -1;
    info.learning = learning;
    const int code = verify(&info);
    out.resize(static_cast<size_t>(info.template_out_length));
    return {code, info.matched_index, info.score, info.updated, out};
}

int loadAll(const std::vector<Bytes>& templates) {
    // Points the record at each template's bytes, in order; the record's fields are non-const,
    // hence the cast.
    _verify_init_ record = {};
    record.count = static_cast<int32_t>(templates.size());
    for (size_t i = 0; i < templates.size(); ++i) {
        record.templates[i] = const_cast<uint8_t*>(templates[i].data());
        record.sizes[i] = static_cast<int32_t>(templates[i].size());
    }
    return verify_init(&record);
}

TEST_F(VerifyFvc, EnrolledFingersMatchTheirOwnSlotAndNoOtherFinger) {
    const Sensor& s = kType19;
    // Fingers 101 to 103 fill slots 0 to 2; a missing image database skips the test.
    ASSERT_EQ(G3API_OK, open_fresh(s.type));
    std::vector<Bytes> templates;
    for (int finger = 101; finger <= 103; ++finger) {
        fvc2002::Status st{};
        templates.push_back(enrol(s, 1, finger, &st));
        if (st == fvc2002::Status::NotAvailable) {
            GTEST_SKIP() << "FVC2002 images not on this machine";
        }
        ASSERT_FALSE(templates.back().empty()) << finger;
        EXPECT_EQ(G3API_OK, algo_check_enroll_template(templates.back().data(),
                                                       static_cast<unsigned>(templates.back().size())));
    }
    ASSERT_EQ(G3API_OK, loadAll(templates));
    // Fresh crops of the enrolled impressions: the finger's own slot.
    for (int slot = 0; slot < 3; ++slot) {
        for (int impression = 1; impression <= 3; ++impression) {
            SCOPED_TRACE(testing::Message() << 101 + slot << "/" << impression);
            const Bytes p = probe(s, 1, 101 + slot, impression, {3, -3});
            ASSERT_FALSE(p.empty());
            const Outcome o = verifyProbe(p, 0);
            EXPECT_EQ(G3API_OK, o.code);
            EXPECT_EQ(slot, o.index);
            EXPECT_GE(o.score, 620);
        }
    }
    // Any impression of other fingers: no match.
    for (int finger = 104; finger <= 106; ++finger) {
        for (int impression = 1; impression <= 8; impression += 2) {
            SCOPED_TRACE(testing::Message() << finger << "/" << impression);
            const Bytes p = probe(s, 1, finger, impression);
            ASSERT_FALSE(p.empty());
            const Outcome o = verifyProbe(p, 1);
            EXPECT_EQ(G3API_NO_MATCH, o.code);
            EXPECT_EQ(-1, o.index);
            EXPECT_LT(o.score, 620);
            EXPECT_EQ(0, o.updated);
        }
    }
}

TEST_F(VerifyFvc, LearningFromAGenuineTouchGivesATemplateThatStillMatches) {
    const Sensor& s = kType19;
    ASSERT_EQ(G3API_OK, open_fresh(s.type));
    fvc2002::Status st{};
    const Bytes enrolled = enrol(s, 1, 101, &st);
    if (st == fvc2002::Status::NotAvailable) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    ASSERT_FALSE(enrolled.empty());
    ASSERT_EQ(G3API_OK, loadAll({enrolled}));
    Outcome learned{};
    // The same impression is tried at three offsets until one leads to an update; every try must
    // still match.
    for (fvc2002::Point offset : {fvc2002::Point{6, 5}, fvc2002::Point{-7, 4}, fvc2002::Point{5, -9}}) {
        learned = verifyProbe(probe(s, 1, 101, 2, offset), 1);
        ASSERT_EQ(G3API_OK, learned.code);
        if (learned.updated != 0) {
            break;
        }
    }
    ASSERT_EQ(1, learned.updated);
    ASSERT_FALSE(learned.learned.empty());
    EXPECT_EQ(G3API_OK, algo_check_enroll_template(learned.learned.data(),
                                                   static_cast<unsigned>(learned.learned.size())));
    // The learned template alone replaces the original and still tells finger 101 from finger 105.
    ASSERT_EQ(G3API_OK, verify_uninit());
    ASSERT_EQ(G3API_OK, loadAll({learned.learned}));
    EXPECT_EQ(G3API_OK, verifyProbe(probe(s, 1, 101, 3, {-3, 3}), 0).code);
    EXPECT_EQ(G3API_NO_MATCH, verifyProbe(probe(s, 1, 105, 3), 0).code);
}

TEST_F(VerifyFvc, Type29MatchesAtItsHigherFloor) {
    const Sensor& s = kType29;
    ASSERT_EQ(G3API_OK, open_fresh(s.type));
    // Opening type 29 puts 1000 in the first learning-policy entry, the score the genuine touch
    // must reach and the impostors must stay under.
    ASSERT_EQ(1000, g_learning_policy[0]);
    fvc2002::Status st{};
    const Bytes enrolled = enrol(s, 1, 102, &st);
    if (st == fvc2002::Status::NotAvailable) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    ASSERT_FALSE(enrolled.empty());
    ASSERT_EQ(G3API_OK, loadAll({enrolled}));
    const Outcome genuine = verifyProbe(probe(s, 1, 102, 1, {2, -2}), 0);
    EXPECT_EQ(G3API_OK, genuine.code);
    EXPECT_GE(genuine.score, 1000);
    for (int finger : {104, 105}) {
        const Outcome impostor = verifyProbe(probe(s, 1, finger, 1), 0);
        EXPECT_EQ(G3API_NO_MATCH, impostor.code) << finger;
        EXPECT_LT(impostor.score, 1000);
    }
}

}  // namespace
}  // namespace algotest

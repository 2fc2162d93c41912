// The match-on-host road through the flat interface, as the fingerprint
// module drives it: open for the sensor, enrol touch by touch through the
// extended entry, take the template, close the enrolment; then load the
// template, extract probes and verify them. Touches and probes are sensor
// windows of FVC2002 impressions (skipped without them).
#include <algorithm>
#include <vector>

#include "Fvc2002Gtest.h"
#include "Fvc2002Touches.h"
#include "algorithm_fixture.h"

namespace algotest {
namespace {

using Sensor = fvc2002::TouchSensor;
constexpr Sensor kType19 = fvc2002::kSensorType19;
constexpr Sensor kType29 = fvc2002::kSensorType29;


using EndToEnd = AlgorithmTest;

// Enrols the finger's touches and hands back a copy of the template; empty
// when an image is missing (*available false, the caller skips) or the
// enrolment failed.
Bytes enrolFinger(const Sensor& s, int finger, bool* available, _verify_init_* duplicates = nullptr,
                  std::vector<int>* results = nullptr) {
    *available = true;
    Bytes out;
    g3_enroll_context* c = enroll_init();
    EXPECT_NE(nullptr, c);
    if (c == nullptr) {
        return out;
    }
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1215, static_cast<unsigned long>(s.touches)));
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1229, 1));
    if (duplicates != nullptr) {
        EXPECT_EQ(G3API_OK, algo_enroll_setDB(c, duplicates));
    }
    int result = 0;
    for (int k = 0; k < s.touches && result != G3API_ENROLL_DONE; ++k) {
        const fvc2002::Loaded img = fvc2002::touchWindow(1, finger, k, s.width, s.height);
        if (img.status == fvc2002::Status::NotAvailable) {
            *available = false;  // the caller skips
            break;
        }
        EXPECT_TRUE(img.ok()) << img.message;
        if (!img.ok()) {
            break;
        }
        int progress = 0, dx = 0, dy = 0, q = 0, dir = 0, matched = 0;
        result = enroll_ex(img.image.pixels.data(), s.width, s.height, c, &progress, 0, 0, &dx, &dy, &q,
                           &dir, &matched);
        if (results != nullptr) {
            results->push_back(result);
        }
        if (result < 0) {
            break;
        }
    }
    if (result == G3API_ENROLL_DONE) {
        int length = 0;
        const uint8_t* t = get_enroll_template(c, &length);
        EXPECT_NE(nullptr, t);
        if (t != nullptr) {
            out.assign(t, t + length);
        }
    }
    EXPECT_EQ(G3API_OK, enroll_uninit(c));
    return out;
}

// The enveloped probe of an image, or empty.
Bytes probeOf(const fvc2002::Image& image) {
    Bytes feature(G3API_MAX_PROBE_BYTES + G3API_ENVELOPE_BYTES);
    _extract_info info{};
    info.image = image.pixels.data();
    info.feature = feature.data();
    info.width = info.caller_width = image.width;
    info.height = info.caller_height = image.height;
    info.capacity = static_cast<int32_t>(feature.size());
    if (extract_feature(&info) != G3API_OK || info.length <= 0) {
        return {};
    }
    feature.resize(static_cast<size_t>(info.length));
    return feature;
}

struct Verdict {
    int result = -1;
    int score = 0;
};

// Verifies one probe image against the template.
Verdict verifyAgainst(Bytes& templ, const fvc2002::Image& image) {
    Verdict v;
    _verify_init_ load{};
    load.templates[0] = templ.data();
    load.sizes[0] = static_cast<int32_t>(templ.size());
    load.count = 1;
    EXPECT_EQ(G3API_OK, verify_init(&load));
    const Bytes probe = probeOf(image);
    EXPECT_FALSE(probe.empty());
    Bytes updated(G3API_TEMPLATE_OUT_BYTES);
    _verify_info_ info{};
    info.probe = probe.data();
    info.probe_length = static_cast<int32_t>(probe.size());
    info.template_out = updated.data();
    info.selector = -1;
    info.learning = 1;
    v.result = verify(&info);
    v.score = info.score;
    if (info.updated == 1 && info.template_out_length > 0) {
        templ.assign(updated.begin(), updated.begin() + info.template_out_length);  // as the caller stores it
    }
    EXPECT_EQ(G3API_OK, verify_uninit());
    return v;
}

// Best verdict over impressions first..last (centred windows) of a finger.
Verdict bestOf(Bytes& templ, const Sensor& s, int finger, int first, int last) {
    Verdict best;
    best.result = G3API_NO_MATCH;
    for (int impression = first; impression <= last; ++impression) {
        const fvc2002::Loaded img = fvc2002::sensorWindow(1, finger, impression, s.width, s.height);
        EXPECT_TRUE(img.ok()) << img.message;
        if (!img.ok()) {
            continue;
        }
        const Verdict v = verifyAgainst(templ, img.image);
        if (v.result == G3API_OK) {
            best.result = G3API_OK;
        }
        best.score = std::max(best.score, v.score);
    }
    return best;
}

void enrolAndVerify(const Sensor& s, int finger, int other) {
    VT_FVC2002_REQUIRE(fvc2002::touchWindow(1, finger, 0, s.width, s.height));
    ASSERT_EQ(G3API_OK, algorithm_initialization_by_sensor(Bytes(64, 0).data(), 64, s.type, 0));
    bool available = false;
    Bytes templ = enrolFinger(s, finger, &available);
    if (!available) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    ASSERT_FALSE(templ.empty());
    EXPECT_EQ(G3API_OK, algo_check_enroll_template(templ.data(), static_cast<unsigned>(templ.size())));
    EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);

    const Verdict genuine = bestOf(templ, s, finger, 4, 8);
    const Verdict impostor = bestOf(templ, s, other, 1, 8);
    EXPECT_EQ(G3API_OK, genuine.result) << genuine.score;
    EXPECT_EQ(G3API_NO_MATCH, impostor.result) << impostor.score;
    EXPECT_GT(genuine.score, impostor.score);
}

// Later impressions of a finger often show another part of it than the
// enrolled touches; finger 108 has later impressions that overlap its
// enrolment for both windows. How often a genuine finger is missed is the
// evaluation tool's measure, not these tests'.
TEST_F(EndToEnd, SixteenType19TouchesEnrolAFingerThatVerifies) { enrolAndVerify(kType19, 108, 103); }

TEST_F(EndToEnd, TwentyType29TouchesEnrolAFingerThatVerifies) { enrolAndVerify(kType29, 108, 103); }

TEST_F(EndToEnd, AFingerAlreadyEnrolledIsRefusedDuringEnrolment) {
    VT_FVC2002_REQUIRE(fvc2002::touchWindow(1, 101, 0, kType19.width, kType19.height));
    ASSERT_EQ(G3API_OK, open_fresh(19));
    bool available = false;
    Bytes first = enrolFinger(kType19, 101, &available);
    if (!available) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    ASSERT_FALSE(first.empty());
    _verify_init_ loaded{};
    loaded.templates[0] = first.data();
    loaded.sizes[0] = static_cast<int32_t>(first.size());
    loaded.count = 1;
    // The same finger again: its first touch is refused.
    std::vector<int> results;
    const Bytes again = enrolFinger(kType19, 101, &available, &loaded, &results);
    EXPECT_TRUE(again.empty());
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(G3API_ERR_DUPLICATE, results.back());
    EXPECT_EQ(nullptr, g_g3_enroll_db.slots[0].feature);  // released with the context
    // Another finger enrols in full with the same templates loaded.
    results.clear();
    const Bytes second = enrolFinger(kType19, 102, &available, &loaded, &results);
    EXPECT_FALSE(second.empty());
    EXPECT_EQ(G3API_ENROLL_DONE, results.back());
    int threshold = 620;
    EXPECT_EQ(G3API_NO_MATCH, algo_enroll_duplicate_check(first.data(), second.data(),
                                                          static_cast<int>(first.size()),
                                                          static_cast<int>(second.size()), &threshold));
    EXPECT_EQ(G3API_SAME_FINGER, algo_enroll_duplicate_check(first.data(), first.data(),
                                                             static_cast<int>(first.size()),
                                                             static_cast<int>(first.size()), nullptr));
}

}  // namespace
}  // namespace algotest

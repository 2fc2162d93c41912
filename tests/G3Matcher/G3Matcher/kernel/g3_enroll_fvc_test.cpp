// Touch enrolment on real fingerprints: sensor windows of three FVC2002
// impressions of a finger, moved about as a finger moves between touches,
// enrol into a template that another impression of the same finger matches
// better than impressions of other fingers (images read at test time;
// skipped without them).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Fvc2002Gtest.h"
#include "Fvc2002Touches.h"
#include "enroll_fixtures.h"
#include "g3_extract.h"
#include "KernelSysLib.h"

namespace {

using namespace enrollfix;

using Sensor = fvc2002::TouchSensor;
constexpr Sensor kType19 = fvc2002::kSensorType19;
constexpr Sensor kType29 = fvc2002::kSensorType29;

// The option record the enrolment runs with: the sensor's, for the number of
// touches, without the learned predictor (as the enrolment context runs it).
g3_option enrolmentOption(const Sensor& s) {
    g3_option o = enrolOption(s.type, 80);
    o.predictor_mode = 0;
    return o;
}

Set extractWindow(const Sensor& s, int db, int finger, int impression, fvc2002::Point offset,
                  const g3_option& o, fvc2002::Status* status) {
    const fvc2002::Loaded img = fvc2002::sensorWindow(db, finger, impression, s.width, s.height, offset);
    *status = img.status;
    if (!img.ok()) {
        return nullptr;
    }
    g3_features* out = nullptr;
    if (g3_extract_flat(img.image.pixels.data(), s.width, s.height, &out, &o) != 0) {
        return nullptr;
    }
    return Set(out);
}

struct Enrolled {
    bool available = true;
    Enroll enroll;
    int stored_after_eleven = -1;
    bool template_after_eleven = false;
    bool template_after_twelve = false;
    std::vector<int> results;
};

Enrolled enrolFinger(const Sensor& s, int db, int finger) {
    Enrolled out;
    const g3_option o = enrolmentOption(s);
    Env env(g3_enroll_init(&o));
    for (int k = 0; k < s.touches; ++k) {
        fvc2002::Status st{};
        Set t = extractWindow(s, db, finger, fvc2002::touchImpression(k), fvc2002::touchOffset(k), o, &st);
        if (st == fvc2002::Status::NotAvailable) {
            out.available = false;
            return out;
        }
        EXPECT_NE(nullptr, t) << finger << " touch " << k;
        if (t == nullptr) {
            continue;
        }
        int area = 0;
        out.results.push_back(g3_enroll_add_feature(t.get(), env.get(), &area, &o));
        if (k == 10) {
            out.stored_after_eleven = env->touch_count;
            out.template_after_eleven = env->result != nullptr;
        } else if (k == 11) {
            out.template_after_twelve = env->result != nullptr;
        }
    }
    out.enroll.reset(g3_enroll_final(env.release(), &o));
    return out;
}

int scoreAgainst(const Sensor& s, const g3_enroll_feature* e, int db, int finger, int impression,
                 fvc2002::Point offset = {}) {
    g3_option o = optionFor(s.type);
    fvc2002::Status st{};
    Set probe = extractWindow(s, db, finger, impression, offset, o, &st);
    if (probe == nullptr) {
        return -1;
    }
    int score = 0;
    EXPECT_EQ(0, g3_match_enroll(e, probe.get(), nullptr, &o, &score));
    return score;
}

void expectValidTemplate(const Sensor& s, const Enrolled& e) {
    ASSERT_NE(nullptr, e.enroll);
    EXPECT_GE(e.enroll->count, 1);
    EXPECT_LE(e.enroll->count, G3_MAX_SUBTEMPLATES);
    const g3_option o = optionFor(s.type);
    int length = 0;
    uint8_t* record = nullptr;
    ASSERT_EQ(0, g3_compress_enroll_feature(e.enroll.get(), &record, &length, &o));
    EXPECT_LE(length, o.max_template_size);
    Enroll back(g3_alloc_enroll_feature(G3_MAX_SUBTEMPLATES));
    EXPECT_EQ(0, g3_decompress_enroll_feature(back.get(), record, static_cast<uint32_t>(length), &o));
    EXPECT_GE(back->count, 1);
    KSFree(record);
    for (int i = 0; i < e.enroll->count; ++i) {
        for (int k = 0; k < e.enroll->features[i]->count; ++k) {
            const int c = e.enroll->features[i]->records[k].match_counter;
            EXPECT_TRUE(c == 127 || c % 4 == 0) << c;  // rescaled
        }
    }
}

TEST(EnrolmentOnRealFingers, Type19ElevenStoredThenMergedIntoAMatchingTemplate) {
    const Enrolled e = enrolFinger(kType19, 1, 101);
    if (!e.available) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    EXPECT_EQ(11, e.stored_after_eleven);
    EXPECT_FALSE(e.template_after_eleven);
    EXPECT_TRUE(e.template_after_twelve);
    expectValidTemplate(kType19, e);
    // Later impressions of the finger lie partly elsewhere on it: the best of
    // them must still beat every impression of four other fingers.
    int genuine = 0;
    int impostor = 0;
    for (int impression = 4; impression <= 8; ++impression) {
        genuine = std::max(genuine, scoreAgainst(kType19, e.enroll.get(), 1, 101, impression));
        for (int other = 102; other <= 105; ++other) {
            impostor = std::max(impostor, scoreAgainst(kType19, e.enroll.get(), 1, other, impression));
        }
    }
    EXPECT_GT(genuine, impostor);
    // A fresh crop of an enrolled impression passes the match floor.
    EXPECT_GE(scoreAgainst(kType19, e.enroll.get(), 1, 101, 2, {3, -3}), optionFor(19).match_threshold);
}

TEST(EnrolmentOnRealFingers, Type29FusesTouchesAndRepeatsAreRedundant) {
    const Enrolled e = enrolFinger(kType29, 1, 102);
    if (!e.available) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    expectValidTemplate(kType29, e);
    // The first touch has nothing to match; some later ones repeat what the
    // template holds by at least 80% of their area.
    ASSERT_FALSE(e.results.empty());
    EXPECT_EQ(0, e.results[0]);
    EXPECT_NE(e.results.end(), std::find(e.results.begin(), e.results.end(), G3_ENROLL_REDUNDANT));
    for (int r : e.results) {
        EXPECT_TRUE(r == 0 || r == G3_ENROLL_REDUNDANT) << r;
    }
    // Fusion leaves far fewer sub-templates than touches.
    EXPECT_LT(e.enroll->count, kType29.touches / 2);

    // The same window twice: the second matches all of its area.
    const g3_option o = enrolmentOption(kType29);
    Env env(g3_enroll_init(&o));
    fvc2002::Status st{};
    Set a = extractWindow(kType29, 1, 102, 1, {}, o, &st);
    Set b = extractWindow(kType29, 1, 102, 1, {}, o, &st);
    ASSERT_NE(nullptr, a);
    int area = 0;
    EXPECT_EQ(0, g3_enroll_add_feature(a.get(), env.get(), &area, &o));
    EXPECT_EQ(G3_ENROLL_REDUNDANT, g3_enroll_add_feature(b.get(), env.get(), &area, &o));
    EXPECT_GE(area, 80);
}

}  // namespace

// The enrolment context: its parameter ids, the modes' defaults, the touch
// steps with their progress, redundancy and refusals, the practice step, the
// template-database hook and the release; the extended entry's hand-over.
// Touches are sensor windows of FVC2002 impressions read at test time
// (skipped without them).
#include <algorithm>
#include <tuple>
#include <vector>

#include "DuroG3AlgorithmAPI_enroll.h"
#include "Fvc2002Gtest.h"
#include "Fvc2002Touches.h"
#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "g3_enroll.h"

namespace algotest {
namespace {

using Sensor = fvc2002::TouchSensor;
// Type 19 touches are 57 by 46 windows, the size the direct enroll calls in this file pass.
constexpr Sensor kType19 = fvc2002::kSensorType19;
constexpr Sensor kType29 = fvc2002::kSensorType29;


// A fixture that remembers the context opened by start() and releases it in TearDown unless the
// test has already done so. Tests that call enroll_uninit themselves set context_ to null.
class Enrolment : public AlgorithmTest {
protected:
    // Release only while an enrolment is live. After a test's own enroll_uninit the state is OPEN,
    // and uninit on a stale context answers G3API_ERR_STATE, which would fail the expectation
    // here.
    void TearDown() override {
        if (context_ != nullptr &&
            (g_g3_algo_api_state == G3API_STATE_ENROLLING || g_g3_algo_api_state == G3API_STATE_ENROLLED)) {
            EXPECT_EQ(G3API_OK, enroll_uninit(context_));
        }
        context_ = nullptr;
        AlgorithmTest::TearDown();
    }

    // Opens a fresh algorithm of the type with zero decision data, then enters enrolment. The
    // context is kept for TearDown.
    g3_enroll_context* start(unsigned type) {
        EXPECT_EQ(G3API_OK, open_fresh(type));
        context_ = enroll_init();
        EXPECT_NE(nullptr, context_);
        return context_;
    }

    int get(unsigned long id) {
        // The -12345 sentinel shows an output that the call left unwritten.
        int out = -12345;
        EXPECT_EQ(G3API_OK, get_enroll_context(context_, id, &out)) << id;
        return out;
    }

    // Byte i of the swipe settings. The tests map parameter ids onto these slots.
    uint8_t byte(int i) const { return context_->swipe_param->bytes[i]; }

    g3_enroll_context* context_ = nullptr;
};

// Touch k of a finger, or an empty image when the data are missing.
fvc2002::Loaded touchImage(const Sensor& s, int finger, int k) {
    return fvc2002::touchWindow(1, finger, k, s.width, s.height);
}

// Enrolment needs an opened algorithm: before opening, init gives null. Only one context may exist
// at a time. Verification is refused while enrolling.
TEST_F(Enrolment, InitTakesTheOpenedAlgorithmIntoEnrolling) {
    EXPECT_EQ(nullptr, enroll_init());  // not opened
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(G3API_STATE_ENROLLING, g_g3_algo_api_state);
    EXPECT_EQ(G3_ENROLL_CONTEXT_MAGIC, c->magic);
    // By default 80 touches are allowed and none is taken. 1254 reads the touches taken: the touch
    // count minus the remaining count.
    EXPECT_EQ(80, get(1215));  // the maximum touch count
    EXPECT_EQ(0, get(1254));
    EXPECT_EQ(100, c->count_redundant);
    EXPECT_EQ(1, c->paint_state->draw_pending);
    EXPECT_EQ(-1, c->paint_state->status);
    ASSERT_NE(nullptr, c->environment);
    EXPECT_EQ(80, c->environment->capacity);
    EXPECT_EQ(nullptr, enroll_init());  // one enrolment at a time
    _verify_init_ none{};
    EXPECT_EQ(G3API_ERR_STATE, verify_init(&none));  // enrolment and verification never overlap

    EXPECT_EQ(G3API_OK, enroll_uninit(c));
    context_ = nullptr;
    EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
    // A context with the right magic is still refused once the algorithm has left the enrolling
    // state.
    g3_enroll_context stale{};
    stale.magic = G3_ENROLL_CONTEXT_MAGIC;
    EXPECT_EQ(G3API_ERR_STATE, enroll_uninit(&stale));
}

// The rows run in order and each read depends on earlier rows. 1212, 1213 and 1215 set the touch
// count and refill the remaining count. 1251 adds to the remaining count, which is capped at the
// touch count. Trace with 16 touches: +5 is capped at 16, so 0 are taken; -3 leaves 13, so 3 are
// taken; +2 gives 15, so 1 is taken.
TEST_F(Enrolment, ParametersAreSetAndReadBackByTheirIds) {
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    struct Case {
        unsigned long id;
        long value;
        int result;
        unsigned long readId;  // 0: nothing to read back
        int read;
    } cases[] = {
        {1215, 80, G3API_OK, 1215, 80},
        {1215, 81, G3API_ERR_PARAMETER, 1215, 80},  // above the maximum: refused, nothing changes
        {1213, 16, G3API_OK, 1215, 16},
        {1212, 12, G3API_OK, 1215, 12},
        {1215, 16, G3API_OK, 1254, 0},
        {1214, 6, G3API_OK, 1214, 6},
        {1231, 2, G3API_OK, 1231, 2},
        {1232, 55, G3API_OK, 1232, 55},
        {1251, 5, G3API_OK, 1254, 0},  // remaining never above the touch count
        {1251, -3, G3API_OK, 1254, 3},
        {1251, 2, G3API_OK, 1254, 1},
        {1201, 0, G3API_ERR_PARAMETER, 0, 0},
        {1211, 0, G3API_ERR_PARAMETER, 0, 0},
        {1253, 0, G3API_ERR_PARAMETER, 0, 0},
        {1266, 0, G3API_ERR_PARAMETER, 0, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.result, set_enroll_context(c, k.id, static_cast<unsigned long>(k.value)))
            << k.id << " " << k.value;
        if (k.readId != 0) {
            EXPECT_EQ(k.read, get(k.readId)) << k.id << " " << k.value;
        }
    }
    int out = 0;
    // Ids refused on reading. 1200 and 1229 are among them, although they are accepted on setting.
    for (unsigned long id : {1200ul, 1216ul, 1229ul, 1253ul, 1255ul, 1262ul}) {
        EXPECT_EQ(G3API_ERR_PARAMETER, get_enroll_context(c, id, &out)) << id;
    }

    // Values kept in the context, the option record and the swipe settings.
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1229, 1));
    EXPECT_EQ(1, c->count_redundant);
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1230, 7));
    // 1230 writes to the option record, not the context.
    EXPECT_EQ(7, g_g3_option->redundant_offset_unit);
    // The redundancy unit is bounded: beyond 16384 every shift and turn is
    // redundant already, and four units must not wrap.
    for (const auto& [value, result, stored] :
         {std::tuple{16384L, G3API_OK, 16384}, std::tuple{-16384L, G3API_OK, -16384},
          std::tuple{16385L, G3API_ERR_PARAMETER, -16384},
          std::tuple{0x40000000L, G3API_ERR_PARAMETER, -16384},
          std::tuple{-16385L, G3API_ERR_PARAMETER, -16384}, std::tuple{7L, G3API_OK, 7}}) {
        // Values pass through unsigned long, so a negative one must be read back as signed. A
        // refused value leaves the last accepted one (-16384) in place.
        EXPECT_EQ(result, set_enroll_context(c, 1230, static_cast<unsigned long>(value))) << value;
        EXPECT_EQ(stored, g_g3_option->redundant_offset_unit) << value;
    }
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1233, 0x1A5));
    // Only the low byte is kept: 0x1A5 stores 0xA5.
    EXPECT_EQ(0xA5, g_easy_mode_counter);
    // Ids 1239 to 1241 fill bytes 0 to 2, and 1243 to 1249 fill bytes 10 to 16. For example, 1245
    // puts 45 into byte 12.
    for (unsigned long id = 1239; id <= 1241; ++id) {
        EXPECT_EQ(G3API_OK, set_enroll_context(c, id, id - 1200));
        EXPECT_EQ(id - 1200, byte(static_cast<int>(id - 1239))) << id;
    }
    for (unsigned long id = 1243; id <= 1249; ++id) {
        EXPECT_EQ(G3API_OK, set_enroll_context(c, id, id - 1200));
        EXPECT_EQ(id - 1200, byte(static_cast<int>(10 + id - 1243))) << id;
    }
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1236, 9));
    EXPECT_EQ(9, byte(7));
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1237, 4));
    EXPECT_EQ(4, byte(8));
    // 1238 and 1242 are flags that take only 0 or 1. A refused 2 leaves byte 3 at 0.
    EXPECT_EQ(G3API_ERR_PARAMETER, set_enroll_context(c, 1238, 2));
    EXPECT_EQ(0, byte(3));
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1238, 1));
    EXPECT_EQ(1, byte(3));
    EXPECT_EQ(G3API_ERR_PARAMETER, set_enroll_context(c, 1242, 2));
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1242, 1));
    EXPECT_EQ(1, byte(9));
    // 1250 writes both byte 17 and the follow-up switch, while 1252 sets only the switch.
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1250, 40));
    EXPECT_EQ(40, byte(17));
    EXPECT_EQ(40, c->follow_up_switch);
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1252, 0));
    EXPECT_EQ(0, c->follow_up_switch);
    // Block counts must be 0 outside the swipe modes; a refused value stays stored.
    EXPECT_EQ(G3API_ERR_PARAMETER, set_enroll_context(c, 1234, 3));
    // Mode 0 is not a swipe mode, so the count is refused, but byte 5 already holds the 3.
    EXPECT_EQ(3, byte(5));
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1235, 0));
    // Ids 1262 to 1265 land in phase slots 3, 4, 0 and 1, in that order.
    const long phase[] = {1262, 1263, 1264, 1265};
    const int slot[] = {3, 4, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(G3API_OK, set_enroll_context(c, phase[i], 100 + i));
        EXPECT_EQ(100 + i, c->swipe_phase_param->values[slot[i]]);
    }
    // The phase state is written directly so the read ids can be checked: 1258 to 1261 read slots
    // 6, 0, 1 and 7.
    c->swipe_phase_state->values[6] = 61;
    c->swipe_phase_state->values[0] = 60;
    c->swipe_phase_state->values[1] = 62;
    c->swipe_phase_state->values[7] = 67;
    EXPECT_EQ(61, get(1258));
    EXPECT_EQ(60, get(1259));
    EXPECT_EQ(62, get(1260));
    EXPECT_EQ(67, get(1261));
    EXPECT_EQ(0, get(1257));
    // 1256 reads the same taken count as 1254.
    EXPECT_EQ(get(1254), get(1256));

    // Refusals in their order: pointer, state, magic.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, set_enroll_context(nullptr, 1215, 1));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, get_enroll_context(c, 1215, nullptr));
    // A zeroed context with the wrong magic is refused as bad data on both setting and reading.
    g3_enroll_context bad{};
    bad.magic = 0x1234;
    EXPECT_EQ(G3API_ERR_BAD_DATA, set_enroll_context(&bad, 1215, 1));
    EXPECT_EQ(G3API_ERR_BAD_DATA, get_enroll_context(&bad, 1215, &out));
}

TEST_F(Enrolment, ModesSetTheirDefaults) {
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    // Mode 2 gives type 19 30 touches, no cross tests, a progress step of 18 and a width threshold
    // of 156. Cross tests cannot be turned on in this mode.
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1200, 2));
    EXPECT_EQ(30, get(1215));
    EXPECT_EQ(0, get(1214));
    EXPECT_EQ(0, get(1254));
    EXPECT_EQ(18, c->progress_step);
    EXPECT_EQ(156, c->width_threshold);
    EXPECT_EQ(1, g_g3_option->keep_ambiguous_pairs);
    EXPECT_EQ(1, g_g3_option->enroll_method);
    EXPECT_EQ(G3API_ERR_PARAMETER, set_enroll_context(c, 1214, 3));  // no cross tests here

    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1200, 3));
    EXPECT_EQ(50, get(1215));
    EXPECT_EQ(1, g_g3_option->quick_enroll);
    EXPECT_EQ(2, g_g3_option->enroll_method);
    // Mode 3's defaults for swipe bytes 5 to 8, and 50 in byte 17, the same as its touch count.
    const uint8_t mode3[] = {1, 1, 5, 5, 0};
    EXPECT_EQ(mode3[0], byte(5));
    EXPECT_EQ(mode3[1], byte(6));
    EXPECT_EQ(mode3[2], byte(7));
    EXPECT_EQ(mode3[3], byte(8));
    EXPECT_EQ(50, byte(17));
    // In mode 3, a negative block count is refused and a positive one accepted.
    EXPECT_EQ(G3API_ERR_PARAMETER, set_enroll_context(c, 1234, static_cast<unsigned long>(-1L)));
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1234, 5));
    EXPECT_EQ(G3API_ERR_PARAMETER, set_enroll_context(c, 1214, 3));

    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1200, 4));
    // Mode 4 allows 80 touches and clears byte 5. It accepts a negative count for 1235.
    EXPECT_EQ(80, get(1215));
    EXPECT_EQ(0, byte(5));
    EXPECT_EQ(100, byte(8));
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1235, static_cast<unsigned long>(-7L)));

    // Switching mode resets the touch count but not the remaining count: 20 set here, so 50 - 20 =
    // 30 read as taken.
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1215, 20));
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1200, 5));
    EXPECT_EQ(50, get(1215));
    EXPECT_EQ(30, get(1254));  // the remaining count stays 20
    EXPECT_EQ(G3_ENROLL_METHOD_SWIPE, g_g3_option->enroll_method);
    const int32_t phase[] = {130, 2, 50, 100, 10};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(phase[i], c->swipe_phase_param->values[i]);
    }
    // Mode 1 clears quick enrolment and allows cross tests again.
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1200, 1));
    EXPECT_EQ(0, g_g3_option->quick_enroll);
    EXPECT_EQ(G3API_OK, set_enroll_context(c, 1214, 3));
}

TEST_F(Enrolment, PaintedModeTouchCountsBySensorType) {
    struct Case {
        unsigned type;
        int touches, step, width;
    } cases[] = {{29, 12, 13, 156}, {9, 15, 17, 156}, {21, 15, 17, 156}, {18, 13, 8, 200}, {7, 30, 18, 156}};
    // Each type opens afresh and is released and closed before the next, since only one enrolment
    // and one opening exist at a time.
    for (const Case& k : cases) {
        g3_enroll_context* c = start(k.type);
        ASSERT_NE(nullptr, c) << k.type;
        ASSERT_EQ(G3API_OK, set_enroll_context(c, 1200, 2));
        EXPECT_EQ(k.touches, get(1215)) << k.type;
        EXPECT_EQ(k.step, c->progress_step) << k.type;
        EXPECT_EQ(k.width, c->width_threshold) << k.type;
        EXPECT_EQ(G3API_OK, enroll_uninit(c));
        context_ = nullptr;
        close();
    }
}

TEST_F(Enrolment, RefusedImagesAndTouchesLeaveTheCountAlone) {
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1215, 16));
    int progress = -1;
    int matched = -1;
    // An all-white window has no ridges, so extraction fails.
    std::vector<uint8_t> white(57 * 46, 255);
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, enroll(nullptr, 57, 46, c, &progress, &matched));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, enroll(white.data(), 57, 46, c, &progress, nullptr));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, enroll(white.data(), 57, 46, c, nullptr, &matched));
    EXPECT_EQ(G3API_ERR_EXTRACTION, enroll(white.data(), 57, 46, c, &progress, &matched));
    // A zero width and a 70000 by 1 image are also extraction failures. None of these refusals
    // counts a touch.
    EXPECT_EQ(G3API_ERR_EXTRACTION, enroll(white.data(), 0, 46, c, &progress, &matched));
    EXPECT_EQ(G3API_ERR_EXTRACTION, enroll(white.data(), 70000, 1, c, &progress, &matched));
    EXPECT_EQ(0, get(1254));

    // A finger in a corner of the window only: a handful of features (8).
    const fvc2002::Loaded img = touchImage(kType19, 101, 0);
    VT_FVC2002_REQUIRE(img);
    // A 20 by 20 patch from offset (18, 13) of a real touch, pasted into a white window.
    std::vector<uint8_t> corner(57 * 46, 255);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            corner[y * 57 + x] = img.image.at(x + 18, y + 13);
        }
    }
    progress = -1;
    EXPECT_EQ(G3API_BAD_IMAGE, enroll(corner.data(), 57, 46, c, &progress, &matched));
    EXPECT_EQ(0, progress);  // the last progress, 0 in mode 0
    EXPECT_EQ(0, get(1254));

    // The same touch twice: the repeat is redundant and, by default, not counted.
    ASSERT_EQ(G3API_ENROLL_MORE, enroll(img.image.pixels.data(), 57, 46, c, &progress, &matched));
    EXPECT_EQ(6, progress);  // 1 x 100 / 16
    EXPECT_EQ(0, matched);
    // The repeat is reported but not counted: progress stays 6 and the taken count rises only for
    // the first touch.
    EXPECT_EQ(G3API_ENROLL_REDUNDANT, enroll(img.image.pixels.data(), 57, 46, c, &progress, &matched));
    EXPECT_EQ(6, progress);
    EXPECT_EQ(1, get(1254));

    // Counted when the parameter says so.
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1229, 1));
    EXPECT_EQ(G3API_ENROLL_REDUNDANT_COUNTED,
              enroll(img.image.pixels.data(), 57, 46, c, &progress, &matched));
    // The counted repeat is the second taken touch: 2 × 100 / 16 = 12.
    EXPECT_EQ(12, progress);
    EXPECT_EQ(2, get(1254));

    // No touch left: -3 before anything is looked at.
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1251, static_cast<unsigned long>(-20L)));
    EXPECT_EQ(16, get(1254));
    EXPECT_EQ(G3API_ENROLL_NOT_SERVED, enroll(white.data(), 57, 46, c, &progress, &matched));
    EXPECT_EQ(G3API_STATE_ENROLLING, g_g3_algo_api_state);
}

// With the follow-up switch on, a counted repeat raises the flag. The next touch, a different
// impression, is then taken as redundant and the flag is cleared. Only the first touch and the
// counted repeat are taken.
TEST_F(Enrolment, FollowUpMakesTheTouchAfterACountedRepeatRedundant) {
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    const fvc2002::Loaded a = touchImage(kType19, 103, 0);
    VT_FVC2002_REQUIRE(a);
    const fvc2002::Loaded b = touchImage(kType19, 103, 10);
    VT_FVC2002_REQUIRE(b);
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1215, 10));
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1229, 1));
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1252, 1));
    int progress = 0;
    int matched = 0;
    ASSERT_EQ(G3API_ENROLL_MORE, enroll(a.image.pixels.data(), 57, 46, c, &progress, &matched));
    EXPECT_EQ(G3API_ENROLL_REDUNDANT_COUNTED, enroll(a.image.pixels.data(), 57, 46, c, &progress, &matched));
    EXPECT_EQ(1, c->follow_up_flag);
    // With redundant touches no longer counted, the next touch is taken as redundant.
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1229, 0));
    EXPECT_EQ(G3API_ENROLL_REDUNDANT, enroll(b.image.pixels.data(), 57, 46, c, &progress, &matched));
    EXPECT_EQ(0, c->follow_up_flag);
    EXPECT_EQ(2, get(1254));
}

// Feeds touches until the enrolment completes; the results in order.
std::vector<int> enrolTouches(g3_enroll_context* c, const Sensor& s, int finger, int touches,
                              std::vector<int>* progress, bool* available) {
    // Any failed load, not only a missing image, marks the data unavailable, and the results so
    // far are returned.
    std::vector<int> results;
    *available = true;
    for (int k = 0; k < touches; ++k) {
        const fvc2002::Loaded img = touchImage(s, finger, k);
        if (!img.ok()) {
            *available = false;
            return results;
        }
        int p = -1;
        int matched = 0;
        int dx = 0, dy = 0, q = 0, dir = 0;
        results.push_back(enroll_ex(img.image.pixels.data(), s.width, s.height, c, &p, 0, 0, &dx, &dy,
                                    &q, &dir, &matched));
        progress->push_back(p);
        // Stop at completion, so later touches are not fed to an enrolment that is already done.
        if (results.back() == G3API_ENROLL_DONE) {
            break;
        }
    }
    return results;
}

TEST_F(Enrolment, SixteenTouchesCompleteATouchEnrolment) {
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1215, 16));
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1229, 1));
    std::vector<int> progress;
    bool available = false;
    const std::vector<int> results = enrolTouches(c, kType19, 104, 16, &progress, &available);
    if (!available) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    ASSERT_EQ(16u, results.size());
    // Touch k reports (k + 1) × 100 / 16. For example, the eighth touch (k = 7) reports 50, and
    // the last one 100.
    EXPECT_EQ(6, progress[0]);
    for (size_t k = 0; k + 1 < results.size(); ++k) {
        EXPECT_TRUE(results[k] == G3API_ENROLL_MORE || results[k] == G3API_ENROLL_REDUNDANT_COUNTED)
            << k << " " << results[k];
        EXPECT_EQ(static_cast<int>((k + 1) * 100 / 16), progress[k]) << k;
    }
    EXPECT_EQ(G3API_ENROLL_DONE, results.back());
    EXPECT_EQ(100, progress.back());
    EXPECT_EQ(G3API_STATE_ENROLLED, g_g3_algo_api_state);
    EXPECT_EQ(16, get(1254));
    int p = 0;
    int matched = 0;
    const fvc2002::Loaded img = touchImage(kType19, 104, 0);
    // Once enrolled, the touch step and parameter changes are refused.
    EXPECT_EQ(G3API_ERR_STATE, enroll(img.image.pixels.data(), 57, 46, c, &p, &matched));
    EXPECT_EQ(G3API_ERR_STATE, set_enroll_context(c, 1215, 16));

    // Practice touches go on growing the enrolment.
    EXPECT_EQ(G3API_OK, enroll_practice(img.image.pixels.data(), 57, 46, c, 0, &matched));
    EXPECT_EQ(17, get(1215));
    std::vector<uint8_t> white(57 * 46, 255);
    EXPECT_EQ(G3API_ERR_EXTRACTION, enroll_practice(white.data(), 57, 46, c, 0, &matched));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, enroll_practice(nullptr, 57, 46, c, 0, &matched));
}

TEST_F(Enrolment, TwentyType29TouchesFuseAndReportTheMatchedArea) {
    g3_enroll_context* c = start(29);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1215, 20));
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1229, 1));
    std::vector<int> progress;
    bool available = false;
    const std::vector<int> results = enrolTouches(c, kType29, 105, 20, &progress, &available);
    if (!available) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    ASSERT_EQ(20u, results.size());
    EXPECT_EQ(G3API_ENROLL_DONE, results.back());
    EXPECT_NE(results.end(), std::find(results.begin(), results.end(), G3API_ENROLL_REDUNDANT_COUNTED));
    // 1 × 100 / 20 = 5 for the first of twenty touches.
    EXPECT_EQ(5, progress[0]);
    EXPECT_EQ(G3API_STATE_ENROLLED, g_g3_algo_api_state);
}

TEST_F(Enrolment, PaintedProgressMovesInBoundedSteps) {
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1200, 2));
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1229, 1));
    std::vector<int> progress;
    bool available = false;
    const std::vector<int> results = enrolTouches(c, kType19, 106, 30, &progress, &available);
    if (!available) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(G3API_ENROLL_DONE, results.back());
    EXPECT_EQ(100, progress.back());
    // The first touch: no fused template yet, the touch share is reported.
    EXPECT_EQ(3, progress[0]);  // 1 x 100 / 30
    // Each new touch must raise progress by 1 to 25. A counted repeat leaves progress where it
    // was.
    int last = progress[0];
    for (size_t k = 1; k + 1 < results.size(); ++k) {
        if (results[k] == G3API_ENROLL_MORE) {
            EXPECT_GT(progress[k], last) << k;
            EXPECT_LE(progress[k] - last, 25) << k;
            last = progress[k];
        } else {
            EXPECT_EQ(G3API_ENROLL_REDUNDANT_COUNTED, results[k]) << k;
            EXPECT_EQ(last, progress[k]) << k;
        }
    }
}

TEST_F(Enrolment, ModesTheTouchStepDoesNotServeAnswerMinusThree) {
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    const fvc2002::Loaded img = touchImage(kType19, 101, 0);
    VT_FVC2002_REQUIRE(img);
    int progress = 0;
    int matched = 0;
    // Mode 1 is not served by the touch step. The state stays enrolling, so another mode can
    // follow.
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1200, 1));
    EXPECT_EQ(G3API_ENROLL_NOT_SERVED, enroll(img.image.pixels.data(), 57, 46, c, &progress, &matched));
    EXPECT_EQ(G3API_STATE_ENROLLING, g_g3_algo_api_state);
}

TEST_F(Enrolment, ExtendedEntryHandsTouchModesOverAndChecksTheSwipeState) {
    int progress = 7;
    int out = 0;
    // Null arguments are refused before any context or state is looked at.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, enroll_ex(nullptr, 57, 46, nullptr, &progress, 0, 0, &out, &out,
                                                 &out, &out, &out));
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    const uint8_t pixel[1] = {0};
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, enroll_ex(pixel, 1, 1, c, nullptr, 0, 0, &out, &out, &out, &out, &out));
    // Mode 0: the touch step's own answers (a null image is its -1007).
    std::vector<uint8_t> white(57 * 46, 255);
    EXPECT_EQ(G3API_ERR_EXTRACTION,
              enroll_ex(white.data(), 57, 46, c, &progress, 0, 0, &out, &out, &out, &out, &out));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT,
              enroll_ex(nullptr, 57, 46, c, &progress, 0, 0, &out, &out, &out, &out, &out));
    // Mode 3 without a usable block count for either direction is refused.
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1200, 3));
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1234, 0));
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1235, 0));
    progress = 55;
    const int32_t remaining = c->remaining;
    EXPECT_EQ(G3API_ENROLL_NOT_SERVED,
              enroll_ex(white.data(), 57, 46, c, &progress, 100, 40, &out, &out, &out, &out, &out));
    EXPECT_EQ(0, progress);  // the last progress
    EXPECT_EQ(remaining, c->remaining);
    // The state is forced open to show the state check, then restored so that TearDown can release
    // the context.
    g_g3_algo_api_state = G3API_STATE_OPEN;
    EXPECT_EQ(G3API_ERR_STATE, enroll_ex(white.data(), 57, 46, c, &progress, 0, 0, &out, &out, &out, &out, &out));
    g_g3_algo_api_state = G3API_STATE_ENROLLING;
}

TEST_F(Enrolment, UninitReleasesAnUnfinishedEnrolmentAndTheLoadedTemplates) {
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    // The unfinished enrolment is given a map block and one loaded template, so that uninit has
    // both to release.
    c->paint_state->map_parm = alloc_enroll_map_parm(40, 20);
    ASSERT_NE(nullptr, c->paint_state->map_parm);
    c->duplicate_check = 1;
    g_g3_enroll_db.count = 1;
    g_g3_enroll_db.slots[0].feature = g3_alloc_enroll_feature(4);
    EXPECT_EQ(G3API_OK, enroll_uninit(c));
    context_ = nullptr;
    EXPECT_EQ(nullptr, g_g3_enroll_db.slots[0].feature);
    EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
    // Uninit frees the loaded feature, but the test resets the slot count itself.
    g_g3_enroll_db.count = 0;
    // A new enrolment starts from scratch.
    c = enroll_init();
    ASSERT_NE(nullptr, c);
    context_ = c;
    // The duplicate check flag and the last percentage start again from 0.
    EXPECT_EQ(0, c->duplicate_check);
    EXPECT_EQ(0, g_last_percentage);
}

TEST_F(Enrolment, SetDbLoadsTemplatesForTheDuplicateCheckAndStaysEnrolling) {
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, algo_enroll_setDB(c, nullptr));
    _verify_init_ six{};
    // Six templates are refused as too many, and the duplicate check stays off.
    six.count = 6;
    EXPECT_EQ(G3API_ERR_TOO_MANY, algo_enroll_setDB(c, &six));
    EXPECT_EQ(0, c->duplicate_check);
    EXPECT_EQ(G3API_STATE_ENROLLING, g_g3_algo_api_state);
}

// A template of the finger's first sixteen touches, built by the enrolment
// kernel with the opened algorithm's options; null without the images.
g3_enroll_feature* kernelTemplate(const Sensor& s, int finger) {
    // The option record is copied, so the sixteen-touch and no-predictor settings do not touch the
    // opened algorithm's options.
    g3_option o = *g_g3_option;
    o.enroll_count = 16;
    o.predictor_mode = 0;
    g3_enroll_environment* env = g3_enroll_init(&o);
    for (int k = 0; k < 16; ++k) {
        const fvc2002::Loaded img = touchImage(s, finger, k);
        g3_features* set = nullptr;
        // On any failed load or extraction, the environment is freed and null is returned.
        if (!img.ok() || g3_extract_flat(img.image.pixels.data(), s.width, s.height, &set, &o) != 0) {
            g3_free_enroll_environment(env);
            return nullptr;
        }
        int area = 0;
        // The area from each step is not used.
        g3_enroll_add_feature(set, env, &area, &o);
        g3_free_features(set);
    }
    return g3_enroll_final(env, &o);
}

TEST_F(Enrolment, DuplicateCheckRefusesAFingerAlreadyLoaded) {
    ASSERT_EQ(G3API_OK, open_fresh(19));
    g3_enroll_feature* loaded = kernelTemplate(kType19, 101);
    if (loaded == nullptr) {
        GTEST_SKIP() << "FVC2002 images not on this machine";
    }
    close();
    g3_enroll_context* c = start(19);
    ASSERT_NE(nullptr, c);
    // Slot 0 empty (skipped), the template in slot 1.
    g_g3_enroll_db.count = 2;
    g_g3_enroll_db.slots[1].feature = loaded;
    c->duplicate_check = 1;
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1215, 10));
    int progress = 0;
    int matched = 0;
    // Impression 2 of the same finger, with the window offset by (3, -3).
    const fvc2002::Loaded same = fvc2002::sensorWindow(1, 101, 2, 57, 46, {3, -3});
    ASSERT_TRUE(same.ok());
    const std::string trace = stdout_of([&] {
        EXPECT_EQ(G3API_ERR_DUPLICATE, enroll(same.image.pixels.data(), 57, 46, c, &progress, &matched));
    });
    // The empty slot is expected to leave this marker in the trace.
    EXPECT_NE(std::string::npos, trace.find("991206==>Fail")) << trace;  // the empty slot
    EXPECT_EQ(0, get(1254));
    const fvc2002::Loaded other = touchImage(kType19, 102, 0);
    ASSERT_TRUE(other.ok());
    // A different finger passes the check and becomes the first taken touch.
    EXPECT_EQ(G3API_ENROLL_MORE, enroll(other.image.pixels.data(), 57, 46, c, &progress, &matched));
    EXPECT_EQ(1, get(1254));
    // Released with the context.
    EXPECT_EQ(G3API_OK, enroll_uninit(c));
    context_ = nullptr;
    // The loaded template is freed by uninit, so the test does not free it.
    EXPECT_EQ(nullptr, g_g3_enroll_db.slots[1].feature);
    g_g3_enroll_db.count = 0;
}

TEST_F(Enrolment, MapBlockHoldsBothMapsBehindItsHeader) {
    enroll_map_parm* p = alloc_enroll_map_parm(10, 4);
    ASSERT_NE(nullptr, p);
    // A 32-byte header comes first, then the paint map of 10 × 4 = 40 bytes, then the backup map.
    // All 80 bytes start at zero.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(p) + 32, p->paint_map);
    EXPECT_EQ(p->paint_map + 40, p->backup_map);
    for (int i = 0; i < 80; ++i) {
        EXPECT_EQ(0, p->paint_map[i]);
    }
    EXPECT_EQ(0, p->paint_x);
    // A single KSFree releases the header and both maps, since they share one block.
    KSFree(p);
}

}  // namespace
}  // namespace algotest

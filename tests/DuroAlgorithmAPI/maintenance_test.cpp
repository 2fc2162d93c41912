// Template maintenance entries: easy-mode reset, quality of a template,
// post-verification learning with the probe cache, adding to the cache,
// folding images into a template and area-driven enrolment learning.
#include <memory>

#include "DuroG3AlgorithmAPI_enroll.h"
#include "Fvc2002Gtest.h"
#include "KernelSysLib.h"
#include "algorithm_fixture.h"
#include "Fvc2002Touches.h"
#include "g3_cache.h"
#include "g3_enroll.h"
#include "match_fixtures.h"
#include "template_support.h"

namespace algotest {
namespace {

using matchfix::Enroll;
using matchfix::Set;

// Builds an n-feature grid set from matchfix::gridSet with the given seed; the tests pass
// different seeds wherever two sets must differ.
Set finger(uint32_t seed, int n = 45) { return matchfix::gridSet(n, seed); }

// Shares `keep` features with the finger and shows new ones beside it.
Set partial(const g3_features* of, int keep, uint32_t seed = 77) {
    // A second 45-feature grid from its own seed and its own placement arguments, so that at first
    // it shares nothing with the finger.
    Set p = matchfix::gridSet(45, seed, 300, 200, 160, 50);
    // Copies the finger's first `keep` records over the grid's, so `keep` must not exceed 45 or
    // the finger's record count.
    for (int i = 0; i < keep; ++i) {
        p->records[i] = of->records[i];
    }
    // Returns the matchfix::turned copy rather than p itself, so the shared records and the new
    // ones are all moved together.
    return matchfix::turned(p.get(), 3, 4, -2);
}

// Unpacks with a non-fatal EXPECT: if unpacking fails, e stays nullptr and the returned Enroll
// holds null, which features() reads as 0 features.
Enroll unpacked(const uint8_t* data, int length, uint8_t* counter = nullptr) {
    g3_enroll_feature* e = nullptr;
    EXPECT_EQ(G3API_OK, g3_unpack_enroll_template(&e, data, length, counter));
    return Enroll(e);
}

// Adds up the feature counts of every sub-template; a null template gives 0 and an empty one gives
// 0.
int features(const g3_enroll_feature* e) {
    int n = 0;
    for (int i = 0; e != nullptr && i < e->count; ++i) {
        n += e->features[i]->count;
    }
    return n;
}

// Each test starts from a library opened fresh with 19; the ASSERT in SetUp stops the test if
// opening fails.
class Maintenance : public AlgorithmTest {
protected:
    void SetUp() override {
        AlgorithmTest::SetUp();
        ASSERT_EQ(G3API_OK, open_fresh(19));
    }
};

TEST_F(Maintenance, DisableEasyModeRewritesEveryTemplateAndSkipsANullOne) {
    const Set a = finger(5), b = finger(6);
    // The second argument of packed_template is the easy-mode counter written into the template (9
    // here, 7 below); the call must reset it to 0.
    Bytes first = packed_template({a.get()}, 9);
    Bytes third = packed_template({b.get()}, 7);
    _verify_init_ list = {};
    list.count = 3;
    list.templates[0] = first.data();
    list.sizes[0] = static_cast<int32_t>(first.size());
    // A null template with a nonzero size: the call must pass over entry 1 rather than fail on it.
    list.templates[1] = nullptr;
    list.sizes[1] = 100;
    list.templates[2] = third.data();
    list.sizes[2] = static_cast<int32_t>(third.size());
    ASSERT_EQ(G3API_OK, g3api_disable_easy_mode(&list));
    // Only the non-null entries 0 and 2 are unpacked; the list's pointers and sizes are read back
    // after the call.
    for (int i : {0, 2}) {
        // Starts at 99 so that reading 0 proves the unpack wrote the counter.
        uint8_t counter = 99;
        Enroll e = unpacked(list.templates[i], list.sizes[i], &counter);
        EXPECT_EQ(0, counter) << i;
        // The rewrite clears the counter but keeps all 45 features of each finger.
        EXPECT_EQ(45, features(e.get())) << i;
    }
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_disable_easy_mode(nullptr));
    // A corrupt template is the first failure and is returned.
    first[10] ^= 0xFF;
    // With byte 10 of the first buffer flipped, the same list now has to yield a failure code
    // instead of OK.
    EXPECT_NE(G3API_OK, g3api_disable_easy_mode(&list));
}

TEST_F(Maintenance, QualityCountsValidFeaturesAgainstAFullTemplate) {
    // 2463 valid features and 37 revoked ones (angle -1) in one sub-template.
    Set big = matchfix::gridSet(2500, 3, 700, 700, 10, 10, 12, 50);
    // Records 2463 to 2499 (37 of them) are marked revoked, so 2463 stay valid.
    for (int i = 2463; i < 2500; ++i) big->records[i].angle = -1;
    const Bytes one = packed_template({big.get()});
    ASSERT_FALSE(one.empty());
    int total = -1, largest = -1, area = -1;
    ASSERT_EQ(G3API_OK, g3api_evaluate_enroll_quality(one.data(), static_cast<int>(one.size()), &total,
                                                      &largest, &area));
    // Integer percentage of the full count: 2463 x 100 / 2463 = 100; with one sub-template the
    // largest share is also 100.
    EXPECT_EQ(100, total);
    EXPECT_EQ(100, largest);
    EXPECT_GT(area, 0);
    // Two sub-templates of 45: 90 x 100 / 2463 = 3, the largest half of it.
    const Set a = finger(1), b = finger(2);
    const Bytes two = packed_template({a.get(), b.get()});
    ASSERT_EQ(G3API_OK, g3api_evaluate_enroll_quality(two.data(), static_cast<int>(two.size()), &total,
                                                      &largest, &area));
    // Integer division truncates: 90 x 100 / 2463 = 3.65, so 3.
    EXPECT_EQ(3, total);
    EXPECT_EQ(50, largest);
    // A null template fails before its length of 10 is looked at; a null `largest` output fails
    // the same way.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT,
              g3api_evaluate_enroll_quality(nullptr, 10, &total, &largest, &area));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT,
              g3api_evaluate_enroll_quality(two.data(), 10, &total, nullptr, &area));
}

TEST_F(Maintenance, CacheAddCreatesGrowsAndRefusesBadRecords) {
    Bytes buffer(G3API_TEMPLATE_OUT_BYTES, 0);
    // Fields in order: length, count, buffer; the cache starts empty and writes into a buffer of
    // full template size.
    g3_cache_template cache{0, 0, buffer.data()};
    const Set a = finger(21), b = finger(22);
    const Bytes pa = packed_probe(a.get()), pb = packed_probe(b.get());
    _verify_info_ vi = {};
    vi.probe = pa.data();
    vi.probe_length = static_cast<int32_t>(pa.size());
    // The limit here is 8 probes; the first add makes a one-probe cache with a nonzero packed
    // length.
    ASSERT_EQ(G3API_OK, g3api_cache_add(&cache, &vi, 8));
    EXPECT_EQ(1, cache.count);
    EXPECT_GT(cache.len, 0);
    vi.probe = pb.data();
    vi.probe_length = static_cast<int32_t>(pb.size());
    ASSERT_EQ(G3API_OK, g3api_cache_add(&cache, &vi, 8));
    EXPECT_EQ(2, cache.count);
    // The cache buffer unpacks as an enroll template with one sub-template per cached probe.
    Enroll back = unpacked(buffer.data(), cache.len);
    ASSERT_EQ(2, back->count);
    // Compares the first 16 descriptor bytes of sub-template 0's first record against probe b, the
    // one added last.
    EXPECT_EQ(0, std::memcmp(back->features[0]->records[0].descriptor, b->records[0].descriptor, 16))
        << "the newest probe first";

    // Each case builds its own cache record, so the table leaves the cache above untouched; note
    // that a null buffer or probe gives G3API_ERR_EXTRACTION, not G3API_ERR_NULL_ARGUMENT.
    struct Case {
        const char* what;
        int len, count, limit;
        bool nullBuf, nullProbe;
        int want;
    } cases[] = {
        {"null buffer", 0, 0, 8, true, false, G3API_ERR_EXTRACTION},
        {"null probe", 0, 0, 8, false, true, G3API_ERR_EXTRACTION},
        {"length above a template", G3API_TEMPLATE_OUT_BYTES + 1, 1, 8, false, false, G3API_ERR_PROBE_CACHE},
        {"negative count", 10, -1, 8, false, false, G3API_ERR_PROBE_CACHE},
        {"limit above 64", 0, 0, 65, false, false, G3API_ERR_INTERNAL},
    };
    for (const Case& c : cases) {
        // len and count come from the case; only the buffer pointer is swapped for null where the
        // case asks.
        g3_cache_template t{c.len, c.count, c.nullBuf ? nullptr : buffer.data()};
        _verify_info_ v = {};
        v.probe = c.nullProbe ? nullptr : pa.data();
        v.probe_length = static_cast<int32_t>(pa.size());
        EXPECT_EQ(c.want, g3api_cache_add(&t, &v, c.limit)) << c.what;
    }
    // Only a null cache record or a null info pointer gives G3API_ERR_NULL_ARGUMENT.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_cache_add(nullptr, &vi, 8));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_cache_add(&cache, nullptr, 8));
}

TEST_F(Maintenance, LearningGrowsTheSlotAndEmptiesACacheWhoseProbeIsLearned) {
    const Set a = finger(61);
    // The slot's easy-mode counter is 9, which the learned template must carry over.
    const Bytes original = packed_template({a.get()}, 9);
    _verify_init_ init = {};
    init.count = 1;
    init.templates[0] = const_cast<uint8_t*>(original.data());
    init.sizes[0] = static_cast<int32_t>(original.size());
    // Loads the template into slot 0, which the learning calls below name by index.
    ASSERT_EQ(G3API_OK, verify_init(&init));

    // The probe shares 15 of the finger's 45 features.
    const Bytes probe = packed_probe(partial(a.get(), 15).get());
    Bytes out(G3API_TEMPLATE_OUT_BYTES, 0);
    _verify_info_ vi = {};
    vi.probe = probe.data();
    vi.probe_length = static_cast<int32_t>(probe.size());
    vi.template_out = out.data();
    vi.score = 5000;
    vi.learning = 1;
    // Even with a high score, a learning flag of 1 is refused; only 2 is accepted.
    EXPECT_EQ(G3API_ERR_INTERNAL, g3api_learning(&vi, 0, nullptr, 255)) << "learning flag not 2";
    vi.learning = 2;
    // Slot 3 was never loaded, so learning into it reports a null argument.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_learning(&vi, 3, nullptr, 255)) << "empty slot";
    vi.score = 0;
    // A zero score returns OK but leaves updated at 0.
    EXPECT_EQ(G3API_OK, g3api_learning(&vi, 0, nullptr, 255));
    EXPECT_EQ(0, vi.updated) << "a score at or below the learning score learns nothing";

    // A cached probe of the same finger (other features around the shared ones).
    Bytes cacheBuffer(G3API_TEMPLATE_OUT_BYTES, 0);
    g3_cache_template cache{0, 0, cacheBuffer.data()};
    // Seed 91 differs from the probe's default 77, so the cached probe's new features differ from
    // the probe's.
    const Bytes cached = packed_probe(partial(a.get(), 15, 91).get());
    _verify_info_ add = {};
    add.probe = cached.data();
    add.probe_length = static_cast<int32_t>(cached.size());
    ASSERT_EQ(G3API_OK, g3api_cache_add(&cache, &add, 8));
    ASSERT_EQ(1, cache.count);

    vi.score = 5000;
    // The same probe, now with a high score and the one-probe cache: the slot must learn from
    // both.
    ASSERT_EQ(G3API_OK, g3api_learning(&vi, 0, &cache, 255));
    ASSERT_EQ(1, vi.updated);
    uint8_t counter = 0;
    Enroll grown = unpacked(out.data(), vi.template_out_length, &counter);
    EXPECT_EQ(9, counter) << "the slot's easy-mode counter is kept";
    // The grown template has more than the finger's 45 features.
    EXPECT_GT(features(grown.get()), a->count);
    EXPECT_EQ(1, grown->flag) << "one cache learning";
    // A probe that has been learned is taken out of the cache, which leaves it empty in both count
    // and length.
    EXPECT_EQ(0, cache.count);
    EXPECT_EQ(0, cache.len);
}

TEST_F(Maintenance, EnrollLearningArguments) {
    uint8_t image[16] = {};
    int progress = 0, added = 0;
    g3_enroll_context fake = {};
    // Each of the four pointers is nulled in turn; the order of the null checks is not tested.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_enroll_learning(nullptr, 4, 4, &fake, &progress, &added));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_enroll_learning(image, 4, 4, nullptr, &progress, &added));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_enroll_learning(image, 4, 4, &fake, nullptr, &added));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_enroll_learning(image, 4, 4, &fake, &progress, nullptr));
    // With valid pointers, a zeroed context is refused as bad data.
    EXPECT_EQ(G3API_ERR_BAD_DATA, g3api_enroll_learning(image, 4, 4, &fake, &progress, &added));
}

// Touches of a running type-29 enrolment (its template grows as touches
// fuse), then images offered for learning: only one that matches the
// template with a small area adds to it.
TEST_F(Maintenance, EnrollLearningAddsOnlyAnImageThatBringsNewArea) {
    reset();
    // Reopens with 29 after reset(), replacing the 19 that SetUp opened.
    ASSERT_EQ(G3API_OK, open_fresh(29));
    g3_enroll_context* c = enroll_init();
    ASSERT_NE(nullptr, c);
    // The destructor uninits the context on every exit from the test, including a failed ASSERT.
    struct Close {
        g3_enroll_context* c;
        ~Close() { enroll_uninit(c); }
    } close{c};
    ASSERT_EQ(G3API_OK, set_enroll_context(c, 1215, 20));
    // Six touches of finger 103; each must either ask for more or be judged redundant, never end
    // the enrolment.
    for (int k = 0; k < 6; ++k) {
        const fvc2002::Loaded touch = fvc2002::touchWindow(1, 103, k, 120, 25);
        VT_FVC2002_REQUIRE(touch);
        int progress = 0, matched = 0;
        const int r = enroll(touch.image.pixels.data(), 120, 25, c, &progress, &matched);
        ASSERT_TRUE(r == G3API_ENROLL_MORE || r == G3API_ENROLL_REDUNDANT) << k << ": " << r;
    }
    // The template is read straight from the context's environment; it is read again after each
    // case, as learning may replace it.
    const g3_enroll_feature* tpl = c->environment->result;
    ASSERT_NE(nullptr, tpl);
    // Learning must not count as a touch; checked after each case.
    const int touches = c->environment->touch_count;

    struct Case {
        const char* what;
        int finger;
        fvc2002::Point offset;
        bool adds;
    };
    const Case cases[] = {
        {"the enrolled area again", 103, {0, 0}, false},
        {"another finger", 104, {0, 0}, false},
        {"mostly new area", 103, {-30, 20}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Impression 1 of the chosen finger, shifted by the case's offset.
        const fvc2002::Loaded img = fvc2002::sensorWindow(1, k.finger, 1, 120, 25, k.offset);
        VT_FVC2002_REQUIRE(img);
        const int before = features(tpl);
        // Sentinel values that show whether the call wrote its outputs.
        int progress = -5, added = -7;
        EXPECT_EQ(G3API_ENROLL_MORE, g3api_enroll_learning(img.image.pixels.data(), 120, 25, c, &progress, &added));
        if (k.adds) {
            EXPECT_GT(added, 0) << "the matched area of the added image";
            // The added area must lie below the option's redundant_area.
            EXPECT_LT(added, g_g3_option->redundant_area);
            EXPECT_GT(features(c->environment->result), before);
        } else {
            EXPECT_EQ(-7, added) << "nothing added";
            EXPECT_EQ(features(c->environment->result), before);
        }
        EXPECT_EQ(touches, c->environment->touch_count);
        tpl = c->environment->result;
    }

    // A sliver of the finger: a few features, too few to learn from; the
    // last progress reported, -1. No finger at all: the extraction fails.
    std::vector<uint8_t> sliver = fvc2002::sensorWindow(1, 103, 1, 120, 25).image.pixels;
    for (int y = 0; y < 25; ++y) {
        for (int x = 6; x < 120; ++x) sliver[static_cast<size_t>(y) * 120 + x] = 200;
    }
    // Planted so the test can check that progress echoes the last reported percentage.
    g_last_percentage = 37;
    int progress = -5, added = -7;
    EXPECT_EQ(G3API_BAD_IMAGE, g3api_enroll_learning(sliver.data(), 120, 25, c, &progress, &added));
    EXPECT_EQ(37, progress);
    EXPECT_EQ(-7, added);
    const std::vector<uint8_t> blank(120 * 25, 200);
    // A uniform image of 200 gives no finger, so extraction fails.
    EXPECT_EQ(G3API_ERR_EXTRACTION, g3api_enroll_learning(blank.data(), 120, 25, c, &progress, &added));
}

TEST_F(Maintenance, AppendImagesGrowTheTemplateAndBlankFramesGiveNoBase) {
    const int w = 96, h = 96;
    auto first = fvc2002::sensorWindow(1, 103, 1, w, h);
    VT_FVC2002_REQUIRE(first);
    Bytes frames;
    for (int k = 0; k < 3; ++k) {
        // Impressions 2, 3 and 4, shifted by (-10, 12), (0, 12) and (10, 12).
        auto f = fvc2002::sensorWindow(1, 103, 2 + k, w, h, {10 * k - 10, 12});
        VT_FVC2002_REQUIRE(f);
        // Frames are laid end to end, w x h bytes each, as the append call expects for a count of
        // 3.
        frames.insert(frames.end(), f.image.pixels.begin(), f.image.pixels.end());
    }
    // The base template is made from the first image's own extracted features, unpacked and
    // repacked with counter 4.
    const Bytes probe = extracted_probe(first.image.pixels.data(), w, h);
    ASSERT_FALSE(probe.empty());
    g3_features* set = nullptr;
    ASSERT_EQ(G3API_OK, g3_unpack_verify_template(&set, probe.data(), static_cast<int>(probe.size())));
    Set base(set);
    Bytes tpl = packed_template({base.get()}, 4);
    const int before = static_cast<int>(tpl.size());
    // The buffer grows to full capacity so the call can write a larger template in place; len
    // carries the current length in and the new one out.
    tpl.resize(G3API_TEMPLATE_OUT_BYTES);
    int len = before;
    ASSERT_EQ(G3API_OK, g3api_append_image_into_template(frames.data(), w, h, 3, tpl.data(), &len));
    uint8_t counter = 0;
    Enroll grown = unpacked(tpl.data(), len, &counter);
    EXPECT_EQ(4, counter);
    EXPECT_GT(features(grown.get()), base->count);
    // The appended images add at least one sub-template beside the base.
    EXPECT_GE(grown->count, 2);

    // Two uniform frames of 128 give nothing to build on, so the call is rejected and len2 is not
    // touched.
    Bytes blank(static_cast<size_t>(w) * h * 2, 128);
    int len2 = len;
    EXPECT_EQ(G3API_ERR_INVALID, g3api_append_image_into_template(blank.data(), w, h, 2, tpl.data(), &len2));
    EXPECT_EQ(len, len2) << "the template is left alone";
}

}  // namespace
}  // namespace algotest

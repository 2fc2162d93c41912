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

// A touch that shares `keep` features with the finger and shows new ones
// beside it, turned and shifted a little: it matches and it can teach.
Set partial(const g3_features* of, int keep, uint32_t seed = 77) {
    // Builds a 45-feature grid from its own seed and layout numbers, then overwrites its first
    // `keep` records with the finger's. Only those records are shared with the finger; the
    // remaining 45 - keep records are the new ones. `of` must hold at least `keep` records.
    Set p = matchfix::gridSet(45, seed, 300, 200, 160, 50);
    for (int i = 0; i < keep; ++i) {
        p->records[i] = of->records[i];
    }
    // The shared and new records are turned and shifted together, so a match has to find the
    // alignment rather than compare raw positions.
    return matchfix::turned(p.get(), 3, 4, -2);
}

// Every test starts from an algorithm opened fresh with type 19. The helpers fill the records that
// verify_init and verify read, and hand back what verify wrote.
class Verify : public AlgorithmTest {
protected:
    void SetUp() override {
        AlgorithmTest::SetUp();
        // An ASSERT here ends the test when open fails, so no body runs against an unopened API.
        ASSERT_EQ(G3API_OK, open_fresh(19));
    }
    // Loads the templates (an empty entry is a null slot).
    static int load(std::vector<Bytes>& templates) {
        // Zero-initialised, so array entries past `count` stay null with size 0.
        _verify_init_ record = {};
        record.count = static_cast<int32_t>(templates.size());
        for (size_t i = 0; i < templates.size(); ++i) {
            // An empty Bytes becomes a null pointer with size 0, which is how a test asks for an
            // empty slot.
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

    // Defaults: selector -1 tries every slot, learning 1 lets verify learn, and secondRound 0
    // skips the second round. The output buffer is sized to G3API_TEMPLATE_OUT_BYTES beforehand
    // and cut back to template_out_length afterwards.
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
        // `r` is value-initialised, so a length verify never sets stays 0 and template_out comes
        // back empty.
        r.template_out.resize(static_cast<size_t>(r.info.template_out_length));
        return r;
    }
};

// Three distinct fingers sit in slots 0..2. A probe from b must hit slot 1 with at least 620. An
// unrelated finger must stay under 620 and report index -1.
TEST_F(Verify, GenuineMatchesItsSlotAndAnImpostorMatchesNone) {
    const Set a = finger(1), b = finger(2), c = finger(3), stranger = finger(9);
    std::vector<Bytes> templates = {packed_template({a.get()}), packed_template({b.get()}),
                                    packed_template({c.get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    EXPECT_EQ(G3API_STATE_VERIFYING, g_g3_algo_api_state);

    // Learning is off for this run, so nothing grows: updated is 0, no template is returned, and
    // queue_index stays -1.
    const Result genuine = run(packed_probe(b.get()), -1, 0);
    EXPECT_EQ(G3API_OK, genuine.code);
    EXPECT_EQ(1, genuine.info.matched_index);
    EXPECT_GE(genuine.info.score, 620);
    EXPECT_EQ(0, genuine.info.updated);
    EXPECT_EQ(0, genuine.info.template_out_length);
    EXPECT_EQ(-1, genuine.info.queue_index);

    const Result impostor = run(packed_probe(stranger.get()));
    EXPECT_EQ(G3API_NO_MATCH, impostor.code);
    EXPECT_EQ(-1, impostor.info.matched_index);
    EXPECT_LT(impostor.info.score, 620);
}

// Slot 1 is empty, slot 2 has its first byte overwritten, and slot 3 is one byte longer than the
// output size. All three load as null slots, yet init returns OK and the count stays 5.
TEST_F(Verify, FiveSlotsWithEmptyOnesLeftEmpty) {
    const Set f[5] = {finger(11), finger(12), finger(13), finger(14), finger(15)};
    Bytes damaged = packed_template({f[2].get()});
    damaged[0] = 'Q';
    Bytes oversize(G3API_TEMPLATE_OUT_BYTES + 1, 0);
    std::vector<Bytes> templates = {packed_template({f[0].get()}), Bytes(), damaged, oversize,
                                    packed_template({f[4].get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    EXPECT_EQ(5, g_g3_enroll_db.count);
    EXPECT_NE(nullptr, g_g3_enroll_db.slots[0].feature);
    for (int empty : {1, 2, 3}) {
        EXPECT_EQ(nullptr, g_g3_enroll_db.slots[empty].feature) << empty;
    }
    EXPECT_NE(nullptr, g_g3_enroll_db.slots[4].feature);

    // Probes from the rejected fingers match nothing, so none of the refused templates was loaded
    // in any form.
    EXPECT_EQ(4, run(packed_probe(f[4].get()), -1, 0).info.matched_index);
    for (int empty : {1, 2, 3}) {
        const Result r = run(packed_probe(f[empty].get()), -1, 0);
        EXPECT_EQ(G3API_NO_MATCH, r.code) << empty;
        EXPECT_EQ(-1, r.info.matched_index);
    }
    ASSERT_EQ(G3API_OK, verify_uninit());

    // A sixth template is refused before anything is loaded.
    _verify_init_ six = {};
    // Six exceeds the five slots. The call fails before any state changes, so the API stays OPEN
    // instead of moving to VERIFYING.
    six.count = 6;
    EXPECT_EQ(G3API_ERR_TOO_MANY, verify_init(&six));
    EXPECT_EQ(G3API_STATE_OPEN, g_g3_algo_api_state);
}

TEST_F(Verify, AMatchMovesItsSlotToTheFrontOfTheOrder) {
    const Set f[3] = {finger(21), finger(22), finger(23)};
    std::vector<Bytes> templates = {packed_template({f[0].get()}), packed_template({f[1].get()}),
                                    packed_template({f[2].get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    // The match order is written straight into g_match_index_array. With three templates, only its
    // first three entries take part in reordering.
    const int32_t order[5] = {2, 0, 1, 3, 4};
    std::memcpy(g_match_index_array, order, sizeof(order));
    ASSERT_EQ(G3API_OK, run(packed_probe(f[1].get()), -1, 0).code);
    // Slot 1 stood third in {2,0,1}. It moves to the front and 2 and 0 shift back one place, while
    // 3 and 4 stay where they are.
    EXPECT_EQ((Order{1, 2, 0, 3, 4}), current_order());
    // No match: the order stays.
    ASSERT_EQ(G3API_NO_MATCH, run(packed_probe(finger(29).get()), -1, 0).code);
    EXPECT_EQ((Order{1, 2, 0, 3, 4}), current_order());

    // Loading the same number keeps the learned order, another number resets it.
    ASSERT_EQ(G3API_OK, verify_uninit());
    // A reload with the same count of 3 keeps {1,2,0,3,4}. Loading a single template afterwards
    // resets the order to identity.
    ASSERT_EQ(G3API_OK, load(templates));
    EXPECT_EQ((Order{1, 2, 0, 3, 4}), current_order());
    ASSERT_EQ(G3API_OK, verify_uninit());
    std::vector<Bytes> one = {templates[0]};
    ASSERT_EQ(G3API_OK, load(one));
    EXPECT_EQ((Order{0, 1, 2, 3, 4}), current_order());
}

// SortMatchingIndex(order, count, slot) moves `slot` to the front when it appears among the first
// `count` entries, shifting those before it back by one. In the last case, slot 2 sits fourth in
// {3,1,0,2,4} with count 4, so the result is {2,3,1,0,4}. A slot beyond `count` leaves the array
// as it was.
TEST_F(Verify, MoveToFrontTable) {
    const struct {
        Order before;
        int count;
        int slot;
        Order after;
    } cases[] = {
        {{2, 0, 1, 3, 4}, 3, 1, {1, 2, 0, 3, 4}},
        {{0, 1, 2, 3, 4}, 5, 0, {0, 1, 2, 3, 4}},
        {{0, 1, 2, 3, 4}, 5, 4, {4, 0, 1, 2, 3}},
        {{0, 1, 2, 3, 4}, 3, 4, {0, 1, 2, 3, 4}},  // not among the first three
        {{3, 1, 0, 2, 4}, 4, 2, {2, 3, 1, 0, 4}},
    };
    for (const auto& c : cases) {
        Order order = c.before;
        SortMatchingIndex(order.data(), c.count, c.slot);
        EXPECT_EQ(c.after, order) << c.slot;
    }
}

// With selector 1, only slot 1 is compared, so f[0]'s probe finds nothing. The trace marker must
// appear exactly twice, once for each of the two slots other than 1.
TEST_F(Verify, SelectorTriesOnlyItsSlot) {
    const Set f[3] = {finger(31), finger(32), finger(33)};
    std::vector<Bytes> templates = {packed_template({f[0].get()}), packed_template({f[1].get()}),
                                    packed_template({f[2].get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    // TRACE is switched on only around the captured run and set back to INFO right after.
    g_log_level = G3_LOG_TRACE;
    Result r;
    const std::string trace = stdout_of([&] { r = run(packed_probe(f[0].get()), 1, 0); });
    g_log_level = G3_LOG_INFO;
    EXPECT_EQ(G3API_NO_MATCH, r.code);
    size_t skipped = 0;
    for (size_t at = trace.find("992011==>"); at != std::string::npos;
         at = trace.find("992011==>", at + 1)) {
        ++skipped;
    }
    EXPECT_EQ(2u, skipped) << trace;
    EXPECT_EQ(1, run(packed_probe(f[1].get()), 1, 0).info.matched_index);
    // Selectors -2 and 5 fall outside -1 and 0..2. No slot is scored: the result is NO_MATCH,
    // index -1 and score 0.
    for (int selector : {-2, 5}) {
        const Result bad = run(packed_probe(f[1].get()), selector, 0);
        EXPECT_EQ(G3API_NO_MATCH, bad.code);
        EXPECT_EQ(-1, bad.info.matched_index);
        EXPECT_EQ(0, bad.info.score);
    }
}

TEST_F(Verify, ProbeFaultsAndAnEmptyDatabase) {
    const Set a = finger(41);
    std::vector<Bytes> templates = {packed_template({a.get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    // A zeroed info has a null probe of length 0. verify answers NO_MATCH rather than an error
    // code.
    _verify_info_ info = {};
    info.selector = -1;
    EXPECT_EQ(G3API_NO_MATCH, verify(&info));  // no probe
    EXPECT_EQ(-1, info.matched_index);

    Bytes corrupt = packed_probe(a.get());
    // One flipped bit in byte 1 makes the probe unreadable, which gives BAD_DATA rather than
    // NO_MATCH. A packed template given as the probe is refused the same way.
    corrupt[1] ^= 1;
    EXPECT_EQ(G3API_ERR_BAD_DATA, run(corrupt).code);
    // A template is no probe.
    EXPECT_EQ(G3API_ERR_BAD_DATA, run(templates[0]).code);
    ASSERT_EQ(G3API_OK, verify_uninit());

    std::vector<Bytes> none;
    // Loading zero templates succeeds. A probe then scores 0 and matches nothing.
    ASSERT_EQ(G3API_OK, load(none));
    const Result r = run(packed_probe(a.get()));
    EXPECT_EQ(G3API_NO_MATCH, r.code);
    EXPECT_EQ(0, r.info.score);
}

TEST_F(Verify, TheThresholdIsThePolicyEntryAndAScoreAtItMatches) {
    const Set a = finger(51);
    std::vector<Bytes> templates = {packed_template({a.get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    // Twelve shared features give a score above 620. That measured score is then used as the
    // threshold itself.
    const Bytes probe = packed_probe(partial(a.get(), 12).get());
    const int score = run(probe, -1, 0).info.score;
    ASSERT_GT(score, 620);

    // g_learning_policy[0] is the threshold. With threshold s, a score of s matches; with s+1, it
    // does not, yet s is still reported.
    g_learning_policy[0] = static_cast<uint16_t>(score);
    EXPECT_EQ(G3API_OK, run(probe, -1, 0).code);
    g_learning_policy[0] = static_cast<uint16_t>(score + 1);
    const Result above = run(probe, -1, 0);
    EXPECT_EQ(G3API_NO_MATCH, above.code);
    EXPECT_EQ(score, above.info.score);  // the best score is reported all the same
}

// open raises the stored threshold to the type's floor and never lowers it. For type 19, 500
// becomes 620 and 900 stays. For type 29, 620 becomes 1000 and 1200 stays.
TEST_F(Verify, PolicyThresholdIsTheStoredOneButNeverBelowTheFloor) {
    const struct {
        unsigned type;
        uint16_t stored;
        uint16_t expected;
    } cases[] = {{19, 500, 620}, {19, 900, 900}, {29, 620, 1000}, {29, 1200, 1200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.stored);
        close();
        // The first entry of the sealed record carries the stored threshold that open reads into
        // g_learning_policy[0].
        ASSERT_EQ(G3API_OK, open(c.type, seal(make_record({c.stored, 2, 0, 0, 0, 0, 0},
                                                           {0, 1, 2, 3, 4}))));
        EXPECT_EQ(c.expected, g_learning_policy[0]);
    }
}

TEST_F(Verify, SecurityLevelsMoveTheThreshold) {
    const Set a = finger(56);
    std::vector<Bytes> templates = {packed_template({a.get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    // Six shared features put the score strictly between 620 and 1020, so levels 0..5 must produce
    // both outcomes.
    const Bytes probe = packed_probe(partial(a.get(), 6).get());
    const int score = run(probe, -1, 0).info.score;
    ASSERT_GT(score, 620);  // both outcomes are seen below
    ASSERT_LT(score, 1020);
    // Type 19 levels: 420, 520, 620, 720, 820, 1020.
    const int thresholds[6] = {420, 520, 620, 720, 820, 1020};
    for (int level = 0; level <= 5; ++level) {
        SCOPED_TRACE(level);
        // Each level sets g_learning_policy[0] from the table. For example, a score of 700 matches
        // at levels 0..2 (420, 520, 620) and fails at levels 3..5 (720, 820, 1020).
        ASSERT_EQ(G3API_OK, set_algo_config(2005, static_cast<unsigned long>(level)));
        EXPECT_EQ(thresholds[level], g_learning_policy[0]);
        // Scores are told apart on the type's own scale: above the level's
        // threshold, a match.
        EXPECT_EQ(score > thresholds[level] ? G3API_OK : G3API_NO_MATCH, run(probe, -1, 0).code)
            << score;
    }
}

TEST_F(Verify, LearningHandsBackTheGrownTemplate) {
    const Set a = finger(61);
    // The second argument, 9, must come back at byte 12 of the learned body.
    const Bytes original = packed_template({a.get()}, 9);
    std::vector<Bytes> templates = {original};
    ASSERT_EQ(G3API_OK, load(templates));
    const Bytes probe = packed_probe(partial(a.get(), 15).get());

    // The caller's learning flag of 0 blocks learning even though the probe matches.
    const Result none = run(probe, -1, 0);  // learning not allowed by the caller
    EXPECT_EQ(0, none.info.updated);
    EXPECT_EQ(0, none.info.template_out_length);

    const Result learned = run(probe);
    ASSERT_EQ(G3API_OK, learned.code);
    EXPECT_EQ(1, learned.info.updated);
    ASSERT_GT(learned.info.template_out_length, 0);
    EXPECT_LE(learned.info.template_out_length, G3API_TEMPLATE_OUT_BYTES);
    // A template envelope under the template key, with a check value, the
    // slot's easy-mode counter and more features than before.
    const Bytes body = ref_open(learned.template_out, template_key());
    // Body layout checked here: byte 0 is 'E', bytes 4..11 equal ref_check_value(body), and byte
    // 12 is the counter.
    EXPECT_EQ('E', body[0]);
    EXPECT_EQ(ref_check_value(body), Bytes(body.begin() + 4, body.begin() + 12));
    EXPECT_EQ(9, body[12]);
    Enroll back;
    {
        // Unpacking allocates `e`; the Enroll guard takes it over and frees it when the test ends.
        g3_enroll_feature* e = nullptr;
        ASSERT_EQ(G3API_OK, g3_unpack_enroll_template(&e, learned.template_out.data(),
                                                      learned.info.template_out_length, nullptr));
        back.reset(e);
    }
    int features = 0;
    // The learned template's features are summed over all its entries. The total must exceed the
    // 45 of the original, so the touch's new records were added.
    for (int i = 0; i < back->count; ++i) {
        features += back->features[i]->count;
    }
    EXPECT_GT(features, a->count);

    // The learned template loads again and matches.
    ASSERT_EQ(G3API_OK, verify_uninit());
    // The returned template must load and match like any enrolled one.
    std::vector<Bytes> again = {learned.template_out};
    ASSERT_EQ(G3API_OK, load(again));
    EXPECT_EQ(G3API_OK, run(probe, -1, 0).code);
}

// Each case packs and loads a fresh template, sets g_learning and g_nbl, and runs with learning
// allowed. Only level 2 with mode 1 or 3 updates. Level 0 and modes 0 and 2 still match but return
// no template, and a template is returned exactly when updated is 1.
TEST_F(Verify, LearningSwitchesOfThePolicy) {
    const Set a = finger(62);
    const Bytes probe = packed_probe(partial(a.get(), 15).get());
    const struct {
        int32_t level;
        int32_t mode;
        int updated;
    } cases[] = {{2, 1, 1}, {2, 3, 1}, {0, 1, 0}, {2, 2, 0}, {2, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.mode);
        std::vector<Bytes> templates = {packed_template({a.get()})};
        ASSERT_EQ(G3API_OK, load(templates));
        g_learning = c.level;
        g_nbl = c.mode;
        const Result r = run(probe);
        EXPECT_EQ(G3API_OK, r.code);
        EXPECT_EQ(c.updated, r.info.updated);
        EXPECT_EQ(c.updated != 0, r.info.template_out_length > 0);
        // Unloading at the end of each case keeps one case's template out of the next.
        ASSERT_EQ(G3API_OK, verify_uninit());
    }
}

// The stranger probe misses a's template, so the first round fails. A second round succeeds only
// once g_max_img_feat holds a's features, and the reported score stays the first round's best.
TEST_F(Verify, SecondRoundTriesTheStackedFeature) {
    const Set a = finger(71);
    std::vector<Bytes> templates = {packed_template({a.get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    const Bytes stranger = packed_probe(finger(72).get());

    // Without a stacked feature the second round finds nothing.
    const Result alone = run(stranger, -1, 0, 1);
    EXPECT_EQ(G3API_NO_MATCH, alone.code);
    EXPECT_EQ(0, alone.info.second_round_match);

    // The stacked feature is a clone of a, so the second round compares a's own features against
    // slot 0.
    g_max_img_feat = g3_clone_features(a.get());
    const Result first = run(stranger, -1, 0, 0);
    EXPECT_EQ(G3API_NO_MATCH, first.code);  // no second round asked for
    const Result second = run(stranger, -1, 0, 1);
    EXPECT_EQ(G3API_OK, second.code);
    EXPECT_EQ(1, second.info.second_round_match);
    EXPECT_EQ(0, second.info.matched_index);
    EXPECT_EQ(first.info.score, second.info.score);  // the first round's best
    EXPECT_GE(second.info.second_round_score, 620);
}

TEST_F(Verify, ACertainMatchEndsTheSearch) {
    const Set a = finger(81);
    std::vector<Bytes> templates = {packed_template({a.get()}), packed_template({a.get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    g_log_level = G3_LOG_TRACE;
    // Runs one verify with stdout captured and counts the trace marker, giving the number of slots
    // compared.
    const auto tried = [&](const Bytes& probe) {
        const std::string trace = stdout_of([&] { run(probe, -1, 0); });
        size_t n = 0;
        for (size_t at = trace.find("991901==>"); at != std::string::npos;
             at = trace.find("991901==>", at + 1)) {
            ++n;
        }
        return n;
    };
    // 45 shared features score far above three times the floor of 620.
    EXPECT_EQ(1u, tried(packed_probe(a.get())));
    // Six shared features score between the floor and three times it.
    EXPECT_EQ(2u, tried(packed_probe(partial(a.get(), 6).get())));
    g_log_level = G3_LOG_INFO;
}

TEST_F(Verify, FixedPatternReferenceRoundTrip) {
    const Set a = finger(91);
    const Bytes envelope = packed_probe(a.get());
    g3_fix_pattern_data record = {static_cast<int32_t>(envelope.size()),
                                  const_cast<uint8_t*>(envelope.data())};
    // get before any set returns ERR_EXTRACTION. set loads the probe's features and raises the
    // flag. A second set returns ERR_DUPLICATE instead of replacing the reference.
    EXPECT_EQ(G3API_ERR_EXTRACTION, get_fix_pattern_ref(&record));
    ASSERT_EQ(G3API_OK, set_fix_pattern_ref(&record));
    EXPECT_EQ(1, g_fix_pattern_flag);
    ASSERT_NE(nullptr, g_fix_pattern_ref);
    EXPECT_EQ(a->count, g_fix_pattern_ref->count);
    EXPECT_EQ(G3API_ERR_DUPLICATE, set_fix_pattern_ref(&record));

    g3_fix_pattern_data out = {};
    ASSERT_EQ(G3API_OK, get_fix_pattern_ref(&out));
    ASSERT_NE(nullptr, out.data);
    const Bytes got(out.data, out.data + out.length);
    // The caller owns the returned buffer and frees it with KSFree. get also clears the reference
    // and drops the flag.
    KSFree(out.data);
    EXPECT_EQ(nullptr, g_fix_pattern_ref);
    EXPECT_EQ(0, g_fix_pattern_flag);
    const Bytes body = ref_open(got, probe_key());
    EXPECT_EQ('G', body[0]);
    // Bytes 2 and 3 hold the feature count low byte first, so 45 features read as 45 and 0.
    EXPECT_EQ(a->count, body[2] | body[3] << 8);

    // A damaged reference is refused but the flag is raised all the same.
    Bytes damaged = envelope;
    // A damaged first byte makes set fail with BAD_DATA. The flag goes to 1 all the same and the
    // reference stays null. A null record gives ERR_NULL_ARGUMENT.
    damaged[0] = 'Q';
    g3_fix_pattern_data bad = {static_cast<int32_t>(damaged.size()), damaged.data()};
    EXPECT_EQ(G3API_ERR_BAD_DATA, set_fix_pattern_ref(&bad));
    EXPECT_EQ(1, g_fix_pattern_flag);
    EXPECT_EQ(nullptr, g_fix_pattern_ref);
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, set_fix_pattern_ref(nullptr));
}

TEST_F(Verify, WithTheFixedPatternFlagEachProbeBecomesTheNextReference) {
    const Set a = finger(92);
    std::vector<Bytes> templates = {packed_template({a.get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    // The flag is set by hand, so the matching probe's features are stored as g_fix_pattern_ref.
    // The same probe the next time is refused.
    g_fix_pattern_flag = 1;
    ASSERT_EQ(G3API_OK, run(packed_probe(a.get()), -1, 0).code);
    ASSERT_NE(nullptr, g_fix_pattern_ref);
    EXPECT_EQ(a->count, g_fix_pattern_ref->count);
    // The same features again are the sensor's own pattern: revoked.
    const Result again = run(packed_probe(a.get()), -1, 0);
    EXPECT_EQ(G3API_NO_MATCH, again.code);
}

TEST_F(Verify, VerifyQueueRemembersMatchedProbes) {
    // The allocation switch has to be set before open, hence the close and reopen, for
    // g_verify_queues to exist. Enabling the queue then makes a matched touch enter it.
    g_verify_queue_alloc = 1;
    close();
    ASSERT_EQ(G3API_OK, open_fresh(19));
    ASSERT_NE(nullptr, g_verify_queues);
    g_verify_queue_enable = 1;
    const Set a = finger(93);
    std::vector<Bytes> templates = {packed_template({a.get()})};
    ASSERT_EQ(G3API_OK, load(templates));
    const Set touch = partial(a.get(), 15, 94);
    ASSERT_EQ(G3API_OK, run(packed_probe(touch.get()), -1, 0).code);

    // A probe the template misses but the queued touch knows: found in the
    // queue when a second round is asked for.
    Set other = matchfix::gridSet(45, 94, 300, 200, 160, 50);
    other = matchfix::turned(other.get(), 3, 4, -2);
    // The template misses this probe. With a second round, the queue finds it at entry 0 of slot 0
    // with a positive score, yet the code stays NO_MATCH.
    const Result r = run(packed_probe(other.get()), -1, 0, 1);
    EXPECT_EQ(G3API_NO_MATCH, r.code);
    EXPECT_EQ(0, r.info.queue_index);
    EXPECT_EQ(0, r.info.matched_index);
    EXPECT_GT(r.info.score, 0);
    g_verify_queue_enable = 0;
}

// Ten sets of 6..15 features go in, and the queue holds G3API_QUEUE_ENTRIES of them. Entry i must
// be set i+2, so the two oldest are gone and the order stays oldest first.
TEST_F(Verify, QueueKeepsTheEightNewestEntries) {
    g3_verify_queue* queues = alloc_queue_list();
    ASSERT_NE(nullptr, queues);
    std::vector<Set> sets;
    for (int i = 0; i < 10; ++i) {
        // Each set has a different size (6+i), so entries can be told apart by their count.
        sets.push_back(finger(100 + i, 6 + i));
        ASSERT_EQ(G3API_OK, add_queue(queues, sets.back().get()));
    }
    // 10 added: the first two dropped, oldest first.
    ASSERT_EQ(G3API_QUEUE_ENTRIES, queues[0].count);
    for (int i = 0; i < G3API_QUEUE_ENTRIES; ++i) {
        EXPECT_EQ(sets[i + 2]->count, queues[0].entries[i]->count) << i;
    }
    // A null queue list or null feature set gives ERR_INTERNAL, as does cleaning a null list.
    // Cleaning a valid list sets its count to 0.
    EXPECT_EQ(G3API_ERR_INTERNAL, add_queue(nullptr, sets[0].get()));
    EXPECT_EQ(G3API_ERR_INTERNAL, add_queue(queues, nullptr));
    EXPECT_EQ(G3API_OK, clean_queue(queues));
    EXPECT_EQ(0, queues[0].count);
    EXPECT_EQ(G3API_ERR_INTERNAL, clean_queue(nullptr));
    free_queue_list(queues);
}

}  // namespace
}  // namespace algotest

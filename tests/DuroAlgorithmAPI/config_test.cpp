// Configuration keys, security levels per sensor type and the weight table
// of the learned match predictor.
#include <functional>
#include <tuple>

#include "algorithm_fixture.h"
#include "g3_dl_interface.h"

namespace algotest {
namespace {

using Config = AlgorithmTest;

// Each case sets a key, then checks both the field it lands in and what g3api_get_algo_config
// reads back. The -5 and -1 values pass through unsigned long yet come back as the same signed
// numbers.
TEST_F(Config, PlainKeysWriteAndReadTheirValue) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    struct Case {
        int key;
        int value;
        // Read only after the set call, so the lambda sees the value just stored.
        std::function<int()> stored;
    };
    const Case cases[] = {
        {2000, 1, [] { return g_g3_option->keep_raw_image; }},
        {2000, 0, [] { return g_g3_option->keep_raw_image; }},
        {2001, 30, [] { return g_init_max_enroll; }},
        {2001, -5, [] { return g_init_max_enroll; }},
        {2003, 12345, [] { return g_g3_option->algo_config_2003; }},
        {2004, 480, [] { return g_g3_option->redundant_score; }},
        {2004, -1, [] { return g_g3_option->redundant_score; }},
    };
    for (const Case& c : cases) {
        // Tags any failure with the key, since a key appears in several cases.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(G3API_OK, set_algo_config(static_cast<unsigned long>(c.key),
                                            static_cast<unsigned long>(c.value)));
        EXPECT_EQ(c.value, c.stored());
        int out = 0;
        EXPECT_EQ(G3API_OK, g3api_get_algo_config(c.key, &out));
        EXPECT_EQ(c.value, out);
    }
}

// The most touches is bounded by what an enrolment holds: its cross tests
// take the square of it. A refused value leaves the stored one.
TEST_F(Config, MostTouchesIsBounded) {
    ASSERT_EQ(G3API_OK, open_fresh(19));
    // 255 is accepted, while 256, a million and INT32_MAX are refused and leave 255 stored; the
    // final 80 shows that accepted values still replace it.
    for (const auto& [value, result, stored] :
         {std::tuple{255, G3API_OK, 255}, std::tuple{256, G3API_ERR_PARAMETER, 255},
          std::tuple{1000000, G3API_ERR_PARAMETER, 255}, std::tuple{INT32_MAX, G3API_ERR_PARAMETER, 255},
          std::tuple{80, G3API_OK, 80}}) {
        EXPECT_EQ(result, g3api_set_algo_config(2001, value)) << value;
        int out = -1;
        ASSERT_EQ(G3API_OK, g3api_get_algo_config(2001, &out));
        EXPECT_EQ(stored, out) << value;
    }
    // An enrolment of the largest count opens and closes.
    ASSERT_EQ(G3API_OK, g3api_set_algo_config(2001, 255));
    g3_enroll_context* c = enroll_init();
    ASSERT_NE(nullptr, c);
    int touches = 0;
    ASSERT_EQ(G3API_OK, get_enroll_context(c, 1215, &touches));
    EXPECT_EQ(255, touches);
    EXPECT_EQ(G3API_OK, enroll_uninit(c));
    // A count below zero is stored, and an enrolment under it has no touch.
    ASSERT_EQ(G3API_OK, g3api_set_algo_config(2001, INT32_MIN));
    c = enroll_init();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0, c->remaining);
    // A flat 64x64 grey image; its content does not matter because the call is turned away before
    // any touch is taken.
    const Bytes image(64 * 64, 0x80);
    int progress = -1, matched = -1;
    EXPECT_EQ(G3API_ENROLL_NOT_SERVED, enroll(image.data(), 64, 64, c, &progress, &matched));
    EXPECT_EQ(G3API_OK, enroll_uninit(c));
}

TEST_F(Config, ThresholdKeySetsBothThresholdsModulo65536) {
    ASSERT_EQ(G3API_OK, open_fresh(19));
    // The value is kept modulo 65536: 70000 - 65536 = 4464, -1 wraps to 65535 and 65536 to 0. It
    // is written to policy entries 0 and 4 and to both option thresholds.
    for (const auto& [value, expected] :
         {std::pair{70000, 4464}, std::pair{800, 800}, std::pair{-1, 65535}, std::pair{65536, 0}}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(G3API_OK, g3api_set_algo_config(2002, value));
        EXPECT_EQ(expected, g_learning_policy[0]);
        EXPECT_EQ(expected, g_learning_policy[4]);
        EXPECT_EQ(expected, g_g3_option->match_threshold);
        EXPECT_EQ(expected, g_g3_option->learning_score);
        int out = -7;
        ASSERT_EQ(G3API_OK, g3api_get_algo_config(2002, &out));
        // 2002 reads back the wrapped value, not the value that was passed.
        EXPECT_EQ(expected, out);
    }
    // The closing record carries the thresholds.
    EXPECT_EQ(0, record_policy(unseal(close()))[0]);
}

TEST_F(Config, SecurityLevelsByTypeSetThresholdAndPredictorMode) {
    struct Case {
        unsigned type;
        int level;
        int threshold;
        int predictorMode;
    };
    // For types 29 and 23 each level has its own threshold and predictor mode. For type 0 (base
    // 660) and type 19 (base 620) the levels move the base by -200, -100, 0, +100, +200 and +400;
    // for example, type 19 at level 3 gives 620 + 100 = 720.
    const Case cases[] = {
        {29, 0, 800, 4},
        {29, 1, 900, 4},
        {29, 2, 1000, 3},
        {29, 3, 1100, 5},
        {29, 4, 1300, 5},
        {29, 5, 1800, 5},
        {23, 0, 500, 4},
        {23, 1, 600, 4},
        {23, 2, 700, 3},
        {23, 3, 800, 5},
        {23, 4, 1000, 5},
        {23, 5, 1500, 5},
        // Other types move their own threshold (660 base, 620 for type 19);
        // the predictor mode stays the type's.
        {0, 0, 460, 1},
        {0, 5, 1060, 1},
        {19, 0, 420, 1},
        {19, 1, 520, 1},
        {19, 2, 620, 1},
        {19, 3, 720, 1},
        {19, 4, 820, 1},
        {19, 5, 1020, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " level " + std::to_string(c.level));
        // Each case opens fresh and closes at the end of the loop, so no level carries over to the
        // next type.
        ASSERT_EQ(G3API_OK, open_fresh(c.type));
        ASSERT_EQ(G3API_OK, g3api_set_algo_config(2005, c.level));
        EXPECT_EQ(c.threshold, g_learning_policy[0]);
        EXPECT_EQ(c.threshold, g_learning_policy[4]);
        EXPECT_EQ(c.threshold, g_g3_option->match_threshold);
        EXPECT_EQ(c.threshold, g_g3_option->learning_score);
        EXPECT_EQ(c.predictorMode, g_g3_option->predictor_mode);
        // Setting any accepted level also switches score normalisation on.
        EXPECT_EQ(1, g_g3_option->score_normalize);
        int out = -7;
        ASSERT_EQ(G3API_OK, g3api_get_algo_config(2005, &out));
        EXPECT_EQ(c.level, out);
        close();
    }
}

TEST_F(Config, ARefusedSecurityLevelIsStillRead) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    // A refused level is still what 2005 reads back, only its low 16 bits (0x10006 reads as 6).
    // The thresholds keep 1000 and mode 3, the type-29 level-2 values from the table above.
    for (const auto& [value, readBack] :
         {std::pair{6, 6}, std::pair{-1, -1}, std::pair{0x10006, 6}}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(G3API_ERR_PARAMETER, g3api_set_algo_config(2005, value));
        int out = 0;
        ASSERT_EQ(G3API_OK, g3api_get_algo_config(2005, &out));
        EXPECT_EQ(readBack, out);
        EXPECT_EQ(1000, g_g3_option->match_threshold);  // unchanged
        EXPECT_EQ(3, g_g3_option->predictor_mode);
        EXPECT_EQ(1, g_g3_option->score_normalize);
    }
    // Low 16 bits: 0x10002 is level 2.
    EXPECT_EQ(G3API_OK, g3api_set_algo_config(2005, 0x10001));
    // 900 is the type-29 level-1 threshold, so 0x10001 was taken as level 1.
    EXPECT_EQ(900, g_g3_option->match_threshold);
}

TEST_F(Config, SecurityLevelSwitchesAnAllocatedVerifyQueue) {
    ASSERT_EQ(G3API_OK, open_fresh(29));
    ASSERT_EQ(G3API_OK, g3api_set_algo_config(2005, 1));
    EXPECT_EQ(0, g_verify_queue_enable);  // no queue: left alone

    // Marks the queue as allocated so that level changes act on it: levels 0 and 2 enable it,
    // levels 3 and 5 disable it.
    g_verify_queue_alloc = 1;
    for (const auto& [level, enabled] :
         {std::pair{0, 1}, std::pair{3, 0}, std::pair{2, 1}, std::pair{5, 0}}) {
        ASSERT_EQ(G3API_OK, g3api_set_algo_config(2005, level));
        EXPECT_EQ(enabled, g_verify_queue_enable) << level;
    }
    close();
    // A type-19 opening keeps a queue that was already enabled through a level change.
    ASSERT_EQ(G3API_OK, open_fresh(19));  // other types leave the queue alone
    g_verify_queue_enable = 1;
    ASSERT_EQ(G3API_OK, g3api_set_algo_config(2005, 4));
    EXPECT_EQ(1, g_verify_queue_enable);
}

TEST_F(Config, UnknownKeysAndAClosedAlgorithmAreRefused) {
    int out = 0;
    // A null output is refused before the key is looked at.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, g3api_get_algo_config(2000, nullptr));
    for (int key : {1999, 2006, 0, -2000}) {
        EXPECT_EQ(G3API_ERR_PARAMETER, g3api_set_algo_config(key, 1)) << key;
        EXPECT_EQ(G3API_ERR_PARAMETER, g3api_get_algo_config(key, &out)) << key;
    }
    // Keys of the option record need an opened algorithm; the enrolment
    // limit and the policy entries do not.
    for (int key : {2000, 2002, 2003, 2004, 2005}) {
        // With nothing opened, every key of the option record gives G3API_ERR_STATE.
        EXPECT_EQ(G3API_ERR_STATE, g3api_set_algo_config(key, 1)) << key;
    }
    for (int key : {2000, 2003, 2004}) {
        EXPECT_EQ(G3API_ERR_STATE, g3api_get_algo_config(key, &out)) << key;
    }
    // The enrolment limit is a plain global, so it is set and read while closed.
    EXPECT_EQ(G3API_OK, g3api_set_algo_config(2001, 40));
    EXPECT_EQ(G3API_OK, g3api_get_algo_config(2001, &out));
    EXPECT_EQ(40, out);
    g_learning_policy[1] = 3;
    // While closed, 2005 reads policy entry 1, which is why writing 3 there is read back as level
    // 3.
    EXPECT_EQ(G3API_OK, g3api_get_algo_config(2005, &out));
    EXPECT_EQ(3, out);
}

TEST_F(Config, PredictorTableIsInstalledByItsId) {
    static const int32_t table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Installing a table needs an opened algorithm.
    EXPECT_EQ(G3API_ERR_STATE, g3api_load_table(2101, table));  // nothing opened
    ASSERT_EQ(G3API_OK, open_fresh(29));
    EXPECT_EQ(G3API_ERR_INTERNAL, g3api_load_table(2101, nullptr));
    EXPECT_EQ(nullptr, g_g3_option->match_predictor_weights);
    // Id 2100 is accepted but installs no predictor weights; only 2101 does, and a null table
    // under 2101 is an internal error.
    EXPECT_EQ(G3API_OK, g3api_load_table(2100, table));
    EXPECT_EQ(nullptr, g_g3_option->match_predictor_weights);
    const std::string trace =
        stdout_of([] { EXPECT_EQ(G3API_OK, g3api_load_table(2101, WGT_IMAGE_MATCH_PREDICT)); });
    EXPECT_EQ(WGT_IMAGE_MATCH_PREDICT, g_g3_option->match_predictor_weights);
    // The log line printed during installation names table id 2101.
    EXPECT_NE(std::string::npos, trace.find("995401==>2101 ")) << trace;
    // A table belongs to one opening.
    close();
    ASSERT_EQ(G3API_OK, open_fresh(29));
    // A new opening starts with no table installed.
    EXPECT_EQ(nullptr, g_g3_option->match_predictor_weights);
}

TEST_F(Config, TheFirstOpeningSaysWhichWeightTablesAreNeutral) {
    // Clearing the loaded flag makes the next opening report on the tables again.
    g_g3_weight_tables_loaded = false;
    const std::string first = stdout_of([] { EXPECT_EQ(G3API_OK, open_fresh(29)); });
    close();
    const std::string second = stdout_of([] { EXPECT_EQ(G3API_OK, open_fresh(29)); });
    // Every table is named once, as loaded or as neutral (this machine may
    // hold trained tables).
    EXPECT_NE(std::string::npos, first.find("WGT_IMAGE_MATCH_PREDICT")) << first;
    // The first opening set the flag, so the second prints no weight-table line.
    EXPECT_EQ(std::string::npos, second.find("weight table")) << second;
    if (!g3_dl_weight_table_is_neutral(WGT_IMAGE_MATCH_PREDICT)) {
        GTEST_SKIP() << "trained predictor table present";
    }
    EXPECT_NE(std::string::npos,
              first.find("neutral weight table in use: WGT_IMAGE_MATCH_PREDICT"));
}

}  // namespace
}  // namespace algotest

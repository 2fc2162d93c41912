// The facade's own logic: opening lines, threshold helpers and the switch
// operation with its version report.
#include <climits>

#include "algorithm_fixture.h"

namespace algotest {
namespace {

// Drives the facade's helpers on opened algorithm state: opening with a sensor type and reading
// its stdout trace, switching types after opening, the dyth threshold step, accuracy levels, the
// learning check, and the operation codes 900 to 904 of algorithm_do_other. The fixture sets
// accuracy level 1 before and after each test. The case tables assume that level, with lower
// threshold 46 and upper threshold 79, and the reset keeps a level chosen by one test from
// reaching the next. Each loop closes what it opened so the next open_fresh starts unopened.
class FacadeHelpers : public AlgorithmTest {
protected:
    void SetUp() override {
        AlgorithmTest::SetUp();
        set_accuracy_level(1);
    }
    void TearDown() override {
        set_accuracy_level(1);
        AlgorithmTest::TearDown();
    }
};

TEST_F(FacadeHelpers, OpeningLinesNameTheSensorAndItsGeometry) {
    struct Case {
        unsigned type;
        const char* geometry;
        const char* name;
    };
    for (const Case& c : {Case{29, "131001 ==> 29 25 53", "990701==>RU528 non-neon"},
                          Case{19, "131001 ==> 19 46 86", "990701==>ZE520 non-neon"},
                          Case{21, "131001 ==> 21 28 49", "990701==>DO523 non-neon"},
                          Case{23, "131001 ==> 23 -1 -1", "990701==>DU616 non-neon"},
                          Case{37, "131001 ==> 37 -1 -1", "990701==>Unknow non-neon"}}) {
        // stdout_of keeps what opening prints. Types 23 and 37 print -1 -1 for their geometry, and
        // type 37 is named Unknow.
        const std::string trace = stdout_of([&] { EXPECT_EQ(G3API_OK, open_fresh(c.type)); });
        EXPECT_NE(std::string::npos, trace.find(c.geometry)) << trace;
        EXPECT_NE(std::string::npos, trace.find(c.name)) << trace;
        close();
    }
    const std::string trace =
        stdout_of([] { EXPECT_EQ(G3API_OK, algorithm_initialization(Bytes(64).data(), 64, 0)); });
    EXPECT_NE(std::string::npos, trace.find("131001 ==> 0 -1 -1")) << trace;
    EXPECT_EQ(0u, g_g3_sensor_type);
}

TEST_F(FacadeHelpers, SensorTypeChangeRefillsTheOpenedOptions) {
    EXPECT_EQ(G3API_ERR_STATE, algoAPI_set_sensor_type(19));  // nothing opened
    ASSERT_EQ(G3API_OK, open_fresh(29));
    // A switch from 29 to 19 replaces the options already opened, so the match threshold becomes
    // 620. Type 33 is refused with a template-size error.
    EXPECT_EQ(G3API_OK, algoAPI_set_sensor_type(19));
    EXPECT_EQ(19u, g_g3_sensor_type);
    EXPECT_EQ(620, g_g3_option->match_threshold);
    EXPECT_EQ(G3API_ERR_TEMPLATE_SIZE, algoAPI_set_sensor_type(33));
}

TEST_F(FacadeHelpers, DythStepsTheThresholdTowardsTheScore) {
    // Level 1: lower threshold 46, upper threshold 79.
    struct Case {
        int current;
        int score;
        int stateIn;
        int expected;
        int stateOut;
    };
    // Read each row as: the threshold moves away from the score by (score - current) / 16 on a
    // first rise, or / 8 otherwise. The step is limited to 6 downwards and 12 upwards. The result
    // is kept between the thresholds, and state becomes 1 after a rise. For example, 60 and -100
    // give -160 / 8 = -20, limited to -12, so 60 + 12 = 72.
    const Case cases[] = {
        {50, 70, 0, 49, 1},                        // first rise: 20 / 16 = 1
        {50, 30, 0, 52, 0},                        // below the lower threshold: -20 / 8 = -2
        {50, 30, 1, 52, 0},   {50, 70, 1, 48, 1},  // steady rise: 20 / 8 = 2
        {50, 50, 0, 49, 1},    // equal counts as reached; the step is at least 1
        {50, 48, 1, 49, 1},    // below but above the lower threshold: at least 1
        {50, 200, 1, 46, 1},   // 150 / 8 = 18, limited to 6: 44, raised to the lower threshold
        {78, 0, 1, 79, 0},     // -78 / 8 = -9: 87, limited to the upper threshold
        {60, -100, 0, 72, 0},  // -160 / 8 = -20, limited to -12
        // Extremes: the differences do not fit an int.
        {INT_MIN, INT_MAX, 0, 46, 1},  // a rise of 3 from far below: the lower threshold
        {INT_MAX, INT_MIN, 1, 79, 0},  // a fall of 12 from far above: the upper threshold
        {INT_MAX, INT_MAX, 1, 79, 1},
        {-5, INT_MIN, 0, 46, 0},
    };
    for (const Case& c : cases) {
        int state = c.stateIn;
        EXPECT_EQ(c.expected, dyth(c.current, c.score, &state)) << c.current << " " << c.score;
        EXPECT_EQ(c.stateOut, state) << c.current << " " << c.score;
    }
    // A null state pointer is accepted. The result 49 equals the state-0 row for 50 and 70.
    EXPECT_EQ(49, dyth(50, 70, nullptr));
}

TEST_F(FacadeHelpers, AccuracyLevelsSetTheThresholdsOfTheHelpers) {
    // At level 1, 46 is not an attack but 47 is. The other levels move that edge to 56 (level 2),
    // 86 (level 3) and 40 (level 0), and both 7 and -1 keep the edge at 46.
    EXPECT_EQ(0, IsUnderAttack(46));
    EXPECT_EQ(1, IsUnderAttack(47));
    EXPECT_EQ(0, set_accuracy_level(2));
    EXPECT_EQ(0, IsUnderAttack(56));
    int state = 0;
    EXPECT_EQ(56, dyth(57, 100, &state));  // lower threshold 56
    EXPECT_EQ(86, dyth(90, 0, &state));    // upper threshold 86
    EXPECT_EQ(0, set_accuracy_level(3));
    EXPECT_EQ(0, IsUnderAttack(86));
    EXPECT_EQ(0, set_accuracy_level(0));
    EXPECT_EQ(0, IsUnderAttack(40));
    EXPECT_EQ(0, set_accuracy_level(7));  // unknown: level 1
    EXPECT_EQ(0, IsUnderAttack(46));
    EXPECT_EQ(0, set_accuracy_level(-1));
    EXPECT_EQ(0, IsUnderAttack(46));
    EXPECT_EQ(G3API_OK, g3api_set_accuracy_level());
}

TEST_F(FacadeHelpers, LearningNeedsAModerateScoreAndNoAttack) {
    struct Case {
        int score;
        int threshold;
        int expected;
    };
    // Learning needs a score from 65 to 150 inclusive and a threshold that IsUnderAttack does not
    // flag; at level 1, 47 is flagged, so 100 with 47 gives 0.
    for (const Case& c : {Case{65, 46, 1}, Case{150, 46, 1}, Case{100, 46, 1}, Case{64, 46, 0},
                          Case{151, 46, 0}, Case{100, 47, 0}}) {
        EXPECT_EQ(c.expected, can_learning(c.score, c.threshold)) << c.score << " " << c.threshold;
    }
    EXPECT_EQ(0, cleanup_enrolltemp());
    EXPECT_EQ(0, clear_verify_data());
}

// Takes the index-th 30-byte slot of the report and stops at its first NUL, or after 30 bytes if
// there is none.
std::string field(const uint8_t* out, int index) {
    const char* text = reinterpret_cast<const char*>(out + 30 * index);
    return std::string(text, strnlen(text, 30));
}

TEST_F(FacadeHelpers, VersionReportNamesTheSensorType) {
    struct Case {
        unsigned type;
        const char* name;
    };
    for (const Case& c : {Case{29, "RU528_1.7.21_R15.2"}, Case{19, "ZE520_1.7.21_R15.2"},
                          Case{30, "RU528_G6_1.7.21_R15.2"}, Case{14, "DA538_1.7.21_R15.2"},
                          Case{13, "Unknow_1.7.21_R15.2"}, Case{31, "Unknow_1.7.21_R15.2"},
                          Case{0, "Unknow_1.7.21_R15.2"}, Case{99, "Unknow_1.7.21_R15.2"}}) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(G3API_OK, open_fresh(c.type));
        uint8_t out[100];
        // Filling with 0xcc shows which bytes the report writes. Its three fields cover bytes 0 to
        // 89, so byte 90 must keep 0xcc.
        std::memset(out, 0xcc, sizeof(out));
        EXPECT_EQ(G3API_OK, algorithm_do_other(901, nullptr, out));
        EXPECT_EQ(c.name, field(out, 0));
        EXPECT_EQ("1.6.2.29", field(out, 1));
        EXPECT_EQ("1.0.2.31", field(out, 2));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(0, out[30 * i + 29]);  // every field ends in a NUL
        }
        EXPECT_EQ(0xcc, out[90]);
        close();
    }
    EXPECT_EQ(18u, std::strlen("RU528_1.7.21_R15.2"));
}

TEST_F(FacadeHelpers, SwitchOperationsSetTheirFlags) {
    const uint8_t on = 1;
    const uint8_t off = 0;
    // Operations 902 and 903 copy their one input byte into g_fix_pattern_flag and
    // g_verify_queue_alloc. After 900, operation 904 with 0 leaves g_verify_queue_alloc at 1.
    EXPECT_EQ(G3API_OK, algorithm_do_other(902, &on, nullptr));
    EXPECT_EQ(1, g_fix_pattern_flag);
    EXPECT_EQ(G3API_OK, algorithm_do_other(902, &off, nullptr));
    EXPECT_EQ(0, g_fix_pattern_flag);
    EXPECT_EQ(G3API_OK, algorithm_do_other(903, &on, nullptr));
    EXPECT_EQ(1, g_verify_queue_alloc);
    EXPECT_EQ(G3API_OK, algorithm_do_other(900, nullptr, nullptr));
    EXPECT_EQ(G3API_OK, algorithm_do_other(904, &off, nullptr));
    EXPECT_EQ(1, g_verify_queue_alloc);
    // Operation 901 needs an output buffer, while 902 and 903 need an input byte; a null there is
    // refused.
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, algorithm_do_other(901, &on, nullptr));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, algorithm_do_other(902, nullptr, nullptr));
    EXPECT_EQ(G3API_ERR_NULL_ARGUMENT, algorithm_do_other(903, nullptr, nullptr));
}

}  // namespace
}  // namespace algotest

/*
 * Checks the Linux log output: messages below g_log_level are dropped, kept ones print as "[file]
 * [function:line] text \n", level 6 gains an "ERROR !! " prefix, a null format prints nothing,
 * set_debug_level logs its own change and long texts are cut to 1023 characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "plat_log_linux.h"

namespace {

class PlatLog : public ::testing::Test {
protected:
    // g_log_level is a global; restoring it keeps each test's level from reaching the next one.
    void SetUp() override { saved_ = g_log_level; }
    void TearDown() override { g_log_level = saved_; }

    template <typename F>
    static std::string captured(F&& emit) {
        testing::internal::CaptureStdout();
        emit();
        return testing::internal::GetCapturedStdout();
    }

private:
    uint32_t saved_ = 0;
};

TEST_F(PlatLog, InitialLevelSilencesTraceAndMarksErrors) {
    g_log_level = G3_LOG_INFO;
    // Level 3 is below G3_LOG_INFO (4, as the change message below shows), so nothing is printed.
    EXPECT_EQ("", captured([] { output_log(3, "RIR-ALGOAPI", "g3_api.cpp", "enroll", 10, "991901==>"); }));
    EXPECT_EQ("[g3_api.cpp] [enroll:11] info 7 \n",
              captured([] { output_log(4, "RIR-ALGOAPI", "g3_api.cpp", "enroll", 11, "info %d", 7); }));
    EXPECT_EQ("ERROR !! [g3_api.cpp] [enroll:12] bad \n",
              captured([] { output_log(6, "RIR-ALGOAPI", "g3_api.cpp", "enroll", 12, "bad"); }));
    EXPECT_EQ("", captured([] { output_log(6, "RIR-ALGOAPI", "a", "b", 1, nullptr); }));
}

TEST_F(PlatLog, SetDebugLevelLogsTheChangeThenOpensTraces) {
    g_log_level = G3_LOG_INFO;
    EXPECT_EQ("ERROR !! [] [:0] set_debug_level 4 -> 3 \n", captured([] { set_debug_level(3); }));
    EXPECT_EQ(3u, g_log_level);
    EXPECT_EQ("[f.cpp] [fn:1] 9919FF==>5 \n",
              captured([] { output_log(3, "RIR-ALGOAPI", "f.cpp", "fn", 1, "9919FF==>%d", 5); }));
}

TEST_F(PlatLog, LongMessagesAreCut) {
    g_log_level = G3_LOG_INFO;
    const std::string text(2000, 'x');
    const std::string out =
        captured([&] { output_log(4, "RIR-ALGOAPI", "f", "g", 2, "%s", text.c_str()); });
    // A 2000-character text keeps its first 1023 characters, followed by the usual " \n".
    EXPECT_EQ("[f] [g:2] " + std::string(1023, 'x') + " \n", out);
}

}  // namespace

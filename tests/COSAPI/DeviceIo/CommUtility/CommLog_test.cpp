// The logger is checked through the syslog calls themselves: this executable
// defines openlog, syslog and closelog, which take precedence over the C
// library's, and records what the logger hands them.
#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "CommLog.h"
#include "CommTime.h"
#include "SyslogStandIn.h"

namespace {

// One captured log call: the identity, option and facility of the latest openlog, the message's
// priority and final text, and whether closelog followed it.
struct Record {
    std::string ident;
    int option;
    int facility;
    int priority;
    std::string text;
    bool closed;
};

// Records in call order, cleared by the fixture before each CommLogTest test.
std::vector<Record> g_records;
// Set by the latest openlog and copied into every record made until the next openlog.
std::string g_ident;
int g_option = 0;
int g_facility = 0;

}  // namespace

// Each record starts with closed false; only a following closelog sets it.
void vt_syslog_record(int priority, const std::string& text) {
    g_records.push_back({g_ident, g_option, g_facility, priority, text, false});
}

extern "C" {
void openlog(const char* ident, int option, int facility) {
    // A null identity is stored as the string "(null)" so comparisons never read a null pointer.
    g_ident = ident ? ident : "(null)";
    g_option = option;
    g_facility = facility;
}
void closelog(void) {
    // Marks only the newest record, so a true closed flag shows closelog came after that message.
    // With no records it does nothing.
    if (!g_records.empty()) g_records.back().closed = true;
}
}

namespace {

class CommLogTest : public ::testing::Test {
protected:
    void SetUp() override { g_records.clear(); }
};

TEST_F(CommLogTest, RecordTextIdentityAndPriority) {
    // Level 4 is expected to become LOG_DEBUG. The text is "file:line:function: " followed by the
    // printf-formatted message, and %x prints 0x8000000c in lowercase.
    ASSERT_EQ(CommRet::OK, CommUtil_RecLog("vtbio", 4, "src/x.cpp", "doThing", 42,
                                           "leave function %s, return code 0x%x", "f", 0x8000000cu));
    ASSERT_EQ(1u, g_records.size());
    const Record& r = g_records[0];
    EXPECT_EQ("vtbio", r.ident);
    EXPECT_EQ(LOG_CONS | LOG_PID, r.option);
    EXPECT_EQ(LOG_SYSLOG, r.facility);
    EXPECT_EQ(LOG_DEBUG, r.priority);
    EXPECT_EQ("src/x.cpp:42:doThing: leave function f, return code 0x8000000c", r.text);
    EXPECT_TRUE(r.closed);
}

TEST_F(CommLogTest, LevelsMapToPriorities) {
    // Indexed by level: 0 maps to LOG_CRIT, 1 to LOG_ERR, 2 to LOG_WARNING, 3 to LOG_INFO, and 4
    // and above to LOG_DEBUG. A far larger level such as 1000 also gives LOG_DEBUG.
    const int expect[] = {LOG_CRIT, LOG_ERR, LOG_WARNING, LOG_INFO, LOG_DEBUG, LOG_DEBUG, LOG_DEBUG, LOG_DEBUG};
    for (unsigned level = 0; level < 8; ++level) {
        CommUtil_RecLog("t", level, "f", "fn", 1, "m");
        EXPECT_EQ(expect[level], g_records.back().priority) << level;
    }
    CommUtil_RecLog("t", 1000, "f", "fn", 1, "m");
    EXPECT_EQ(LOG_DEBUG, g_records.back().priority);
}

TEST_F(CommLogTest, NullTagUsesDefaultIdentity) {
    // With no tag the logger opens with its own default identity, and level 7 still maps to
    // LOG_DEBUG.
    CommUtil_RecLog(nullptr, 7, "f", "fn", 1, "m");
    EXPECT_EQ("veltrane", g_records.back().ident);
    EXPECT_EQ(LOG_DEBUG, g_records.back().priority);
}

// A level the process's log mask hides makes no record at all; the others
// still go out.
TEST_F(CommLogTest, LevelsTheLogMaskHidesMakeNoRecord) {
    // LOG_UPTO(LOG_INFO) passes only priorities up to LOG_INFO, so levels that map to LOG_DEBUG
    // are hidden but still return OK.
    const int previous = setlogmask(LOG_UPTO(LOG_INFO));
    const unsigned char data[] = {0x01};
    EXPECT_EQ(CommRet::OK, CommUtil_RecLog("t", 4, "f", "fn", 1, "debug"));
    EXPECT_EQ(CommRet::OK, CommUtil_RecData("t", 9, "f", "fn", 1, "debug", data, 1));
    EXPECT_TRUE(g_records.empty());
    EXPECT_EQ(CommRet::OK, CommUtil_RecLog("t", 3, "f", "fn", 1, "info"));
    EXPECT_EQ(CommRet::OK, CommUtil_RecData("t", 1, "f", "fn", 1, "error", data, 1));
    // Restored before the ASSERT, because a failing ASSERT returns from the test and would leave
    // later tests masked.
    setlogmask(previous);
    ASSERT_EQ(2u, g_records.size());
    EXPECT_EQ(LOG_INFO, g_records[0].priority);
    EXPECT_EQ(LOG_ERR, g_records[1].priority);
}

TEST_F(CommLogTest, DataDumpHeaderAndLowerCaseHex) {
    const unsigned char data[] = {0x00, 0xAB, 0x7F, 0x10};
    ASSERT_EQ(CommRet::OK, CommUtil_RecData("vtbio", 4, "a.cpp", "fn", 9, "serial", data, 4));
    // The dump shows two lowercase hex digits per byte, so 0xAB shows as "ab".
    EXPECT_EQ("a.cpp:9:fn: DATA[ serial ] length [ 4 ]: 00ab7f10", g_records.back().text);
    CommUtil_RecData("vtbio", 4, "a.cpp", "fn", 9, "empty", data, 0);
    // Zero length still writes the header and leaves the hex part empty.
    EXPECT_EQ("a.cpp:9:fn: DATA[ empty ] length [ 0 ]: ", g_records.back().text);
}

TEST_F(CommLogTest, OversizedMessagesAreCutAtTheBuffer) {
    std::string big(COMMLOG_MESSAGE_MAX + 100, 'x');
    ASSERT_EQ(CommRet::OK, CommUtil_RecLog("t", 4, "f", "fn", 1, "%s", big.c_str()));
    const std::string prefix = "f:1:fn: ";
    // The 8-character prefix "f:1:fn: " comes first, then the message cut to COMMLOG_MESSAGE_MAX -
    // 1 characters.
    EXPECT_EQ(prefix.size() + COMMLOG_MESSAGE_MAX - 1, g_records.back().text.size());

    // COMMLOG_MESSAGE_MAX bytes need twice as many hex digits, so the dump must be cut. The test
    // checks only the upper bound and that the text still ends in whole byte pairs.
    std::vector<unsigned char> data(COMMLOG_MESSAGE_MAX, 0x5A);
    ASSERT_EQ(CommRet::OK, CommUtil_RecData("t", 4, "f", "fn", 1, "big", data.data(), data.size()));
    const std::string& text = g_records.back().text;
    EXPECT_LE(text.size(), prefix.size() + COMMLOG_MESSAGE_MAX - 1);
    EXPECT_EQ("5a5a", text.substr(text.size() - 4));
}

TEST(CommLogIds, ThreadAndProcessIds) {
    EXPECT_GT(CommUtil_GetPID(), 0);
    EXPECT_GT(CommUtil_GetTID(), 0);
    int x = 0;
    // The entry stub accepts a null third argument but rejects a null second one. The exit stub
    // rejects a null first one.
    EXPECT_EQ(CommRet::OK, CommUtil_Inner_EntryStub(&x, &x, nullptr));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Inner_EntryStub(&x, nullptr, &x));
    EXPECT_EQ(CommRet::ARGUMENT_BAD, CommUtil_Inner_ExitStub(nullptr, &x, &x));
}

TEST(CommTime, TickCountMovesWithSleep) {
    uint64_t before = CommUtil_GetTickCount();
    EXPECT_EQ(CommRet::OK, CommUtil_Sleep(20));
    uint64_t after = CommUtil_GetTickCount();
    // 19 rather than 20 allows the tick count to round down by one unit.
    EXPECT_GE(after - before, 19u);
    EXPECT_EQ(CommRet::OK, CommUtil_Sleep(0));
    // Zero and negative durations return OK rather than an error.
    EXPECT_EQ(CommRet::OK, CommUtil_Sleep(-5));
}

}  // namespace

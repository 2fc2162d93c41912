// The counts and the start slot of a "support_cos_types" entry are sizes: a
// negative value refuses the document, and the log names the member. The log
// is read through the syslog calls themselves: this executable defines
// syslog, which takes precedence over the C library's and hands every record
// on to it.
#include <gtest/gtest.h>
#include <syslog.h>

#include <mutex>
#include <string>
#include <vector>

#include "DevConfigAll.h"
#include "SyslogStandIn.h"
#include "TestConfig.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_records;

}  // namespace

void vt_syslog_record(int priority, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_records.push_back(text);
    }
    vt_syslog_pass_on(priority, text);
}

namespace {

bool logged(const std::string& part) {
    std::lock_guard<std::mutex> lock(g_lock);
    for (const std::string& record : g_records)
        if (record.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(DevConfigSupportCOSType, NegativeCountsAreInvalid) {
    struct Case {
        const char* member;
        const char* value;
        bool valid;
    };
    const Case cases[] = {
        {"max_user_record_count", "-1", false},
        {"max_total_record_count", "-1", false},
        {"max_total_record_count", "-2147483648", false},
        {"start_enroll_id", "-1", false},
        {"max_user_record_count", "0", true},
        {"max_total_record_count", "0", true},
        {"start_enroll_id", "0", true},
        {"max_total_record_count", "2147483647", true},
    };
    for (const Case& c : cases) {
        vttest::Json doc = vttest::defaultDocument();
        vttest::setMember(vttest::firstElement(doc.get(), "support_cos_types"), c.member, c.value);
        {
            std::lock_guard<std::mutex> lock(g_lock);
            g_records.clear();
        }
        DevConfigAll config;
        EXPECT_EQ(config.parseJson(vttest::print(doc.get()).c_str()),
                  c.valid ? COSRet::OK : COSRet::IN_DATA_INVALID)
            << c.member << " = " << c.value;
        EXPECT_EQ(logged(std::string("\"") + c.member + "\""), !c.valid) << c.member << " = " << c.value;
    }
}

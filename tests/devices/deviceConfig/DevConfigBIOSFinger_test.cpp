// The "bios_fingers" table resolved against small firmware tables when the
// configuration is parsed.
#include <gtest/gtest.h>

#include "BiosTable.h"
#include "DevConfigAll.h"
#include "TestConfig.h"

namespace {

const DevConfigBIOSFinger& parseWith(DevConfigAll& config, const char* biosFingers) {
    vttest::Json doc = vttest::defaultDocument();
    vttest::setMember(doc.get(), "bios_fingers", biosFingers);
    const std::string text = vttest::print(doc.get());
    EXPECT_EQ(config.parseJson(text.c_str()), COSRet::OK);
    return *config.getBiosFingers();
}

}  // namespace

TEST(DevConfigBIOSFingerTable, ResolvesFingersThroughTheFirmwareTable) {
    vttest::ScratchBiosTable scratch;
    scratch.write(vttest::BiosTable().entry(0, "root", 5).entry(1, "alice", 6).entry(4, "bob", 9));
    DevConfigAll config;
    const DevConfigBIOSFinger& bios =
        parseWith(config, R"([{"finger_id": 261, "user_type": "root"},
                              {"finger_id": 7, "user_type": "common"},
                              {"finger_id": 9, "user_type": "auditadm"},
                              {"finger_id": 6, "user_type": "guest"}])");
    EXPECT_TRUE(bios.isEnabled());
    ASSERT_EQ(bios.getUserCount(), 3u);  // bio id 7 is in no entry
    EXPECT_EQ(bios.getUser(0).fingerId, 261);
    EXPECT_EQ(bios.getUser(0).userName, "root");
    EXPECT_EQ(bios.getUser(0).userType, 1);
    EXPECT_EQ(bios.getUser(0).serial.size(), 16u);
    EXPECT_EQ(bios.getUser(1).userName, "bob");
    EXPECT_EQ(bios.getUser(1).userType, 3);
    EXPECT_EQ(bios.getUser(2).userName, "alice");
    EXPECT_EQ(bios.getUser(2).userType, 0);
}

// One malformed element voids the table, even after resolved ones.
TEST(DevConfigBIOSFingerTable, MalformedElementLeavesTheModeOff) {
    vttest::ScratchBiosTable scratch;
    scratch.write(vttest::BiosTable().entry(0, "root", 5));
    DevConfigAll config;
    const DevConfigBIOSFinger& bios = parseWith(
        config, R"([{"finger_id": 5, "user_type": "root"}, {"finger_id": 6}])");
    EXPECT_FALSE(bios.isEnabled());
    EXPECT_EQ(bios.getUserCount(), 0u);
}

// Without the firmware table every finger is skipped, after the open has been
// retried, and the mode is on all the same.
TEST(DevConfigBIOSFingerTable, MissingFirmwareTable) {
    vttest::ScratchBiosTable scratch;
    DevConfigAll config;
    const DevConfigBIOSFinger& bios =
        parseWith(config, R"([{"finger_id": 5, "user_type": "root"}])");
    EXPECT_TRUE(bios.isEnabled());
    EXPECT_EQ(bios.getUserCount(), 0u);
}

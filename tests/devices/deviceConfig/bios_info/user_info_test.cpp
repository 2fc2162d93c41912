// The firmware user table read from small fixture tables: which entries are
// taken, what is copied of them, the bio-id lookup and the table failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "BiosTable.h"
#include "user_info.h"

namespace {

struct Slots {
    _USER_INFO slots[BIOS_INFO_ENTRY_COUNT];
    _USER_INFO* users[BIOS_INFO_ENTRY_COUNT];
    Slots() {
        std::memset(static_cast<void*>(slots), 0xA5, sizeof(slots));
        for (size_t i = 0; i < BIOS_INFO_ENTRY_COUNT; ++i) users[i] = &slots[i];
    }
};

}  // namespace

TEST(BiosUserInfo, FirstThreeEntriesAlwaysCountLaterOnlyWhenInUse) {
    vttest::ScratchBiosTable scratch;
    vttest::BiosTable table;
    table.entry(0, "root", 1, 0)
        .entry(1, "alice", 2, 0)
        .entry(2, "bob", 3, vttest::BiosTable::kInUse)
        .entry(3, "carol", 4, 0)
        .entry(4, "dave", 5, vttest::BiosTable::kInUse)
        .entry(9, "erin", 6, 0xFF);
    scratch.write(table);

    Slots s;
    size_t count = 0;
    ASSERT_EQ(get_bios_user_info(s.users, &count), 0);
    ASSERT_EQ(count, 5u);
    const char* names[] = {"root", "alice", "bob", "dave", "erin"};
    const uint8_t ids[] = {1, 2, 3, 5, 6};
    for (size_t i = 0; i < count; ++i) {
        EXPECT_STREQ(s.slots[i].userName, names[i]);
        EXPECT_EQ(s.slots[i].bioId, ids[i]);
    }
    // Only the two flag bits the table defines are kept.
    EXPECT_EQ(s.slots[4].flags, 0x30);
    EXPECT_EQ(s.slots[0].flags, 0);
}

TEST(BiosUserInfo, CopiesTheEntryFieldsAndEndsAFullLengthName) {
    vttest::ScratchBiosTable scratch;
    vttest::BiosTable table;
    const std::string longName(32, 'n');
    table.entry(0, longName, 9, 0x10);
    uint8_t* e = table.bytes().data() + 32;
    for (size_t i = 0; i < 128; ++i) e[32 + i] = static_cast<uint8_t>(i);
    e[196] = 0x34;
    e[197] = 0x12;
    e[198] = 0xAB;
    e[199] = 0xCD;
    e[228] = 0x78;
    e[229] = 0x56;
    e[230] = 0x34;
    e[231] = 0x12;
    scratch.write(table);

    Slots s;
    size_t count = 0;
    ASSERT_EQ(get_bios_user_info(s.users, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(s.slots[0].userName), longName);
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(s.slots[0].firmwareData[i], i);
    EXPECT_EQ(s.slots[0].word196, 0x1234);
    EXPECT_EQ(s.slots[0].byte198, 0xAB);
    EXPECT_EQ(s.slots[0].byte199, 0xCD);
    EXPECT_EQ(s.slots[0].word228, 0x12345678u);
    EXPECT_EQ(s.slots[0].flags, 0x10);
    EXPECT_EQ(s.slots[0].bioId, 9);
}

// A table shorter than the firmware's reads as zeros beyond its end.
TEST(BiosUserInfo, ShortTableReadsAsZeros) {
    vttest::ScratchBiosTable scratch;
    vttest::BiosTable table;
    table.entry(0, "root", 7);
    std::vector<uint8_t> bytes(table.bytes().begin(), table.bytes().begin() + 32 + 200);
    scratch.writeBytes(bytes);
    Slots s;
    size_t count = 0;
    ASSERT_EQ(get_bios_user_info(s.users, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(s.slots[0].userName, "root");
    EXPECT_EQ(s.slots[0].bioId, 0);  // offset 236 lies beyond the short table
    EXPECT_STREQ(s.slots[1].userName, "");
}

TEST(BiosUserInfo, LookupByBioId) {
    vttest::ScratchBiosTable scratch;
    vttest::BiosTable table;
    table.entry(0, "root", 1).entry(1, "alice", 5).entry(2, "alice2", 5).entry(3, "hidden", 8, 0);
    scratch.write(table);

    std::string name = "old";
    std::vector<uint8_t> serial = {1, 2, 3};
    ASSERT_EQ(get_user_name_and_sn_by_bio_id(5, name, serial), COSRet::OK);
    EXPECT_EQ(name, "alice");  // the first entry with the id wins
    std::vector<uint8_t> expected;
    for (uint8_t b = 0x30; b <= 0x3F; ++b) expected.push_back(b);
    EXPECT_EQ(serial, expected);

    // An entry that is not in use is never found.
    EXPECT_EQ(get_user_name_and_sn_by_bio_id(8, name, serial), COSRet::DEV_DATA_NOT_FOUND);
    EXPECT_EQ(get_user_name_and_sn_by_bio_id(200, name, serial), COSRet::DEV_DATA_NOT_FOUND);
}

TEST(BiosUserInfo, UnreadableTable) {
    vttest::ScratchBiosTable scratch;
    // A folder opens but does not read.
    ASSERT_EQ(mkdir(scratch.path().c_str(), 0700), 0);
    Slots s;
    size_t count = 0;
    EXPECT_EQ(get_bios_user_info(s.users, &count), 3);
    std::string name;
    std::vector<uint8_t> serial;
    EXPECT_EQ(get_user_name_and_sn_by_bio_id(1, name, serial), COSRet::FILE_NOT_FOUND);
    rmdir(scratch.path().c_str());
}

// The open is tried four times with a pause of a second between tries.
TEST(BiosUserInfo, MissingTable) {
    vttest::ScratchBiosTable scratch;
    Slots s;
    size_t count = 0;
    EXPECT_EQ(get_bios_user_info(s.users, &count), 2);
}

TEST(BiosUserInfo, DaysOfAFirmwareDate) {
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        uint16_t year;
        uint8_t month, day;
        uint32_t days;
    };
    const Case cases[] = {{1970, 1, 1, 2}, {1970, 1, 2, 3}, {2000, 1, 1, 10959}, {2024, 2, 29, 19784}};
    for (const Case& c : cases) {
        EFI_TIME time{};
        time.Year = c.year;
        time.Month = c.month;
        time.Day = c.day;
        time.Hour = 23;  // the time of day does not count
        EXPECT_EQ(get_days(time), c.days) << c.year << "-" << int(c.month) << "-" << int(c.day);
    }
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The configuration document: which members are required, their types and
// ranges, the defaults, and what a failing part does to the whole.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "DevConfigAll.h"
#include "TestConfig.h"

using vttest::Json;

namespace {

// Prints the cJSON tree to text and hands that text to parseJson, so each test goes through the
// same text path as a file read.
COSRet parse(DevConfigAll& config, const cJSON* document) {
    return config.parseJson(vttest::print(document).c_str());
}

// These helpers return the first element of an array member, or the driver_config object, so that
// a test can edit one nested member of a fresh default document.
cJSON* cosEntry(cJSON* document) { return vttest::firstElement(document, "support_cos_types"); }
cJSON* usbEntry(cJSON* document) { return vttest::firstElement(document, "usb_id_table"); }
cJSON* driverConfig(cJSON* document) {
    return cJSON_GetObjectItemCaseSensitive(document, "driver_config");
}

// "YYYY-MM-DD hh:mm:ss:mmm"
bool isTimestamp(const std::string& text) {
    // Each 'd' stands for any decimal digit and every other character must match exactly, so
    // "1234-56-78 90:12:34:567" passes while a 22-character text fails on length before any
    // character is looked at.
    const std::string shape = "dddd-dd-dd dd:dd:dd:ddd";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        // The cast to unsigned char keeps std::isdigit defined for bytes above 127.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                            : text[i] != shape[i])
            return false;
    }
    return true;
}

}  // namespace

// Parsing the unchanged default document fills every getter. getJSON() returns the same text the
// parser was given, and with a single USB entry, index 1 throws std::out_of_range instead of
// reading past the table.
TEST(DevConfigAll, DefaultDocumentReadsEveryMember) {
    Json doc = vttest::defaultDocument();
    DevConfigAll config;
    ASSERT_EQ(parse(config, doc.get()), COSRet::OK);
    EXPECT_TRUE(config.isParsed());
    EXPECT_EQ(config.getHardwareType(), DEV_CONFIG_HW_USB);
    ASSERT_EQ(config.getUSBIDTableCount(), 1u);
    EXPECT_EQ(config.getUSBID(0)->getVID(), 0x2c0f);
    EXPECT_EQ(config.getUSBID(0)->getPID(), 0x1234);
    EXPECT_EQ(config.getUSBID(0)->getDesc(), "VT209 fingerprint");
    const DevConfigDriverConfig* driver = config.getDriverConfig();
    EXPECT_EQ(driver->getDeviceName(), "vt209");
    EXPECT_EQ(driver->getFullName(), "Veltrane VT209");
    EXPECT_EQ(driver->getBioType(), 0);
    EXPECT_EQ(driver->getStoType(), 1);
    EXPECT_EQ(driver->getEigType(), 2);
    EXPECT_EQ(driver->getVerType(), 3);
    EXPECT_EQ(driver->getIdType(), 4);
    EXPECT_EQ(driver->getBusType(), 5);
    EXPECT_EQ(config.getSupportPIDCount(), 0u);
    ASSERT_EQ(config.getSupportCOSTypeCount(), 1u);
    EXPECT_EQ(config.getOpLogCount(), 0u);
    EXPECT_EQ(config.getUartBaudrate(), 115200u);
    EXPECT_EQ(config.getUartPathCount(), 0u);
    EXPECT_FALSE(config.getBiosFingers()->isEnabled());
    EXPECT_EQ(config.getJSON(), vttest::print(doc.get()));
    EXPECT_THROW(config.getUSBID(1), std::out_of_range);
}

// A null pointer is an argument error, while text that does not parse or whose top level is not an
// object is invalid data; either way nothing is kept.
TEST(DevConfigAll, NullTextIsArgumentBadAndGarbageIsInvalid) {
    DevConfigAll config;
    EXPECT_EQ(config.parseJson(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(config.parseJson("{ not json"), COSRet::IN_DATA_INVALID);
    EXPECT_EQ(config.parseJson("[]"), COSRet::IN_DATA_INVALID);
    EXPECT_FALSE(config.isParsed());
    EXPECT_EQ(config.getJSON(), "");
}

// Every required member, missing or of the wrong type, rejects the document.
TEST(DevConfigAll, TopLevelMembersRequiredWithTheirTypes) {
    struct Case {
        const char* member;
        const char* wrongValue;  // nullptr: remove the member
    };
    // The wrong values cover whole-member type errors (an object for an array) and element type
    // errors inside arrays, such as a string among support_pids, a bare number among
    // support_cos_types, or a number among uart_paths.
    const Case cases[] = {
        {"hw_type", nullptr},           {"hw_type", "1"},
        {"usb_id_table", nullptr},      {"usb_id_table", "{}"},
        {"usb_id_table", "[1]"},        {"driver_config", nullptr},
        {"driver_config", "[]"},        {"support_pids", nullptr},
        {"support_pids", "1"},          {"support_pids", "[1, \"2\"]"},
        {"support_cos_types", nullptr}, {"support_cos_types", "[194]"},
        {"operation_logs", nullptr},    {"operation_logs", "[\"x\"]"},
        {"uart_baudrate", nullptr},     {"uart_baudrate", "\"115200\""},
        {"uart_paths", nullptr},        {"uart_paths", "[\"/dev/ttyS0\", 1]"},
        {"uart_paths", "\"/dev/ttyS0\""},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh default document, so exactly one member is wrong and the
        // failure can be charged to it.
        Json doc = vttest::defaultDocument();
        if (c.wrongValue)
            vttest::setMember(doc.get(), c.member, c.wrongValue);
        else
            vttest::removeMember(doc.get(), c.member);
        DevConfigAll config;
        EXPECT_EQ(parse(config, doc.get()), COSRet::IN_DATA_INVALID)
            << c.member << " = " << (c.wrongValue ? c.wrongValue : "(absent)");
        EXPECT_FALSE(config.isParsed());
    }
}

// An unknown or differently cased hw_type does not fail the document; it parses OK with
// DEV_CONFIG_HW_INVALID. getHwTypeString maps each enum value back to its text.
TEST(DevConfigAll, HardwareTypeIsExactLowerCaseText) {
    const std::pair<const char*, _devConfigHardwareType> cases[] = {
        {"\"usb\"", DEV_CONFIG_HW_USB},      {"\"uart\"", DEV_CONFIG_HW_UART},
        {"\"USB\"", DEV_CONFIG_HW_INVALID},  {"\"serial\"", DEV_CONFIG_HW_INVALID},
        {"\"\"", DEV_CONFIG_HW_INVALID},
    };
    for (const auto& c : cases) {
        Json doc = vttest::defaultDocument();
        vttest::setMember(doc.get(), "hw_type", c.first);
        DevConfigAll config;
        ASSERT_EQ(parse(config, doc.get()), COSRet::OK) << c.first;
        EXPECT_EQ(config.getHardwareType(), c.second) << c.first;
    }
    EXPECT_STREQ(DevConfigAll::getHwTypeString(DEV_CONFIG_HW_USB), "usb");
    EXPECT_STREQ(DevConfigAll::getHwTypeString(DEV_CONFIG_HW_UART), "uart");
    EXPECT_STREQ(DevConfigAll::getHwTypeString(DEV_CONFIG_HW_INVALID), "invalid");
}

// Member names match regardless of letter case at every level: top level, USB entries,
// driver_config, COS entries and logs. Values are still compared exactly, as the "USB" case above
// shows.
TEST(DevConfigAll, MemberNamesIgnoreLetterCase) {
    const char* text = R"({
      "HW_TYPE": "uart", "Usb_Id_Table": [ { "VID": "0001", "Pid": "0002", "DESCRIPTION": "d" } ],
      "DRIVER_CONFIG": { "Device_Name": "n", "FULL_NAME": "f", "BIOTYPE": 1, "StoType": 2,
                         "EIGTYPE": 3, "VerType": 4, "IDTYPE": 5, "BusType": 6 },
      "SUPPORT_PIDS": [7], "Support_Cos_Types": [ { "COS_TYPE": 198, "SN_BINDING": 0,
        "MAX_USER_RECORD_COUNT": 1, "Max_Total_Record_Count": 2, "START_ENROLL_ID": 3 } ],
      "OPERATION_LOGS": [ { "DEVICE_SN": "s", "OPERATION": "o", "TIMESTAMP": "t" } ],
      "UART_BAUDRATE": 57600, "UART_PATHS": ["/dev/ttyS1"] })";
    DevConfigAll config;
    ASSERT_EQ(config.parseJson(text), COSRet::OK);
    EXPECT_EQ(config.getHardwareType(), DEV_CONFIG_HW_UART);
    EXPECT_EQ(config.getUSBID(0)->getPID(), 2);
    EXPECT_EQ(config.getDriverConfig()->getBusType(), 6);
    EXPECT_EQ(config.getSupportPID(0), 7u);
    EXPECT_EQ(config.getSupportCOSType(0)->get_start_enroll_id(), 3);
    EXPECT_EQ(config.getOpLog(0)->getOperation(), "o");
    EXPECT_EQ(config.getUartBaudrate(), 57600u);
    EXPECT_EQ(config.getUartPath(0), "/dev/ttyS1");
}

// A VID or PID is hex text of 2, 4, 6 or 8 digits in either case, and only the first four digits
// count. For example, "12" becomes 0x1200 (its digits fill the high byte) and "12345678" becomes
// 0x1234. Empty text, odd lengths, non-hex characters, spaces and ten digits are refused.
TEST(DevConfigAll, UsbIdTexts) {
    struct Case {
        const char* vid;
        bool valid;
        uint16_t value;
    };
    const Case cases[] = {
        {"2c0f", true, 0x2c0f},     {"ABCD", true, 0xabcd},     {"0000", true, 0},
        {"12", true, 0x1200},       {"123456", true, 0x1234},   {"12345678", true, 0x1234},
        {"", false, 0},             {"123", false, 0},          {"12g4", false, 0},
        {"1234567890", false, 0},   {"12 4", false, 0},
    };
    for (const Case& c : cases) {
        // Every case runs once for vid and once for pid, showing that both members follow the same
        // rule.
        for (const char* member : {"vid", "pid"}) {
            Json doc = vttest::defaultDocument();
            vttest::setMember(usbEntry(doc.get()), member,
                              ("\"" + std::string(c.vid) + "\"").c_str());
            DevConfigAll config;
            COSRet code = parse(config, doc.get());
            if (!c.valid) {
                EXPECT_EQ(code, COSRet::IN_DATA_INVALID) << member << " " << c.vid;
                continue;
            }
            ASSERT_EQ(code, COSRet::OK) << member << " " << c.vid;
            const DevConfigUSBID* id = config.getUSBID(0);
            EXPECT_EQ(std::string(member) == "vid" ? id->getVID() : id->getPID(), c.value)
                << member << " " << c.vid;
        }
    }
}

TEST(DevConfigAll, UsbIdAndDriverConfigMembersAreRequired) {
    for (const char* member : {"vid", "pid", "description"}) {
        // A null pointer here means remove the member. The number 12 in place of a text shows that
        // each USB entry member must be a string.
        for (const char* wrong : {(const char*)nullptr, "12"}) {
            Json doc = vttest::defaultDocument();
            if (wrong)
                vttest::setMember(usbEntry(doc.get()), member, wrong);
            else
                vttest::removeMember(usbEntry(doc.get()), member);
            DevConfigAll config;
            EXPECT_EQ(parse(config, doc.get()), COSRet::IN_DATA_INVALID) << member;
        }
    }
    for (const char* member : {"device_name", "full_name", "biotype", "stotype", "eigtype",
                               "vertype", "idtype", "bustype"}) {
        Json doc = vttest::defaultDocument();
        vttest::removeMember(driverConfig(doc.get()), member);
        DevConfigAll config;
        EXPECT_EQ(parse(config, doc.get()), COSRet::IN_DATA_INVALID) << member;
        Json wrong = vttest::defaultDocument();
        // Name members are given a number and type members a string, so each member is tested with
        // a value of the wrong kind.
        const bool isName = std::string(member).find("name") != std::string::npos;
        vttest::setMember(driverConfig(wrong.get()), member, isName ? "1" : "\"1\"");
        EXPECT_EQ(parse(config, wrong.get()), COSRet::IN_DATA_INVALID) << member;
    }
}

// Type numbers keep only their low eight bits: 260 is 0x104 and keeps 4, and -1 keeps 0xff.
TEST(DevConfigAll, TypeNumbersKeepTheirLowEightBits) {
    Json doc = vttest::defaultDocument();
    vttest::setMember(driverConfig(doc.get()), "biotype", "260");
    vttest::setMember(driverConfig(doc.get()), "idtype", "-1");
    DevConfigAll config;
    ASSERT_EQ(parse(config, doc.get()), COSRet::OK);
    EXPECT_EQ(config.getDriverConfig()->getBioType(), 4);
    EXPECT_EQ(config.getDriverConfig()->getIdType(), 0xff);
}

// support_pids are kept as unsigned 32-bit values: 65536 survives whole, and -1 becomes
// 0xffffffff.
TEST(DevConfigAll, SupportPidsAreThirtyTwoBit) {
    Json doc = vttest::defaultDocument();
    vttest::setMember(doc.get(), "support_pids", "[1, 65536, -1]");
    DevConfigAll config;
    ASSERT_EQ(parse(config, doc.get()), COSRet::OK);
    ASSERT_EQ(config.getSupportPIDCount(), 3u);
    EXPECT_EQ(config.getSupportPID(1), 65536u);
    EXPECT_EQ(config.getSupportPID(2), 0xffffffffu);
}

// debug_images is optional and reads 0 when absent. Any nonzero number turns it on as 1 (7 gives
// 1), while a string or a boolean refuses the whole document and leaves the getter at 0.
TEST(DevConfigAll, DebugImagesAreOffUnlessSwitchedOn) {
    const struct {
        const char* value;  // null: the member is absent
        COSRet code;
        uint8_t enabled;
    } cases[] = {
        {nullptr, COSRet::OK, 0}, {"0", COSRet::OK, 0},  {"1", COSRet::OK, 1},
        {"7", COSRet::OK, 1},     {"\"1\"", COSRet::IN_DATA_INVALID, 0}, {"true", COSRet::IN_DATA_INVALID, 0},
    };
    for (const auto& c : cases) {
        Json doc = vttest::defaultDocument();
        if (c.value) vttest::setMember(doc.get(), "debug_images", c.value);
        DevConfigAll config;
        EXPECT_EQ(parse(config, doc.get()), c.code) << (c.value ? c.value : "absent");
        EXPECT_EQ(config.getDebugImages(), c.enabled) << (c.value ? c.value : "absent");
    }
}

// These are the values the default document's COS entry yields. The *_valid flags, the start id
// and the loader lists stay zero or empty when their members are absent.
TEST(DevConfigSupportCOSType, DefaultsOfOptionalMembers) {
    Json doc = vttest::defaultDocument();
    DevConfigAll config;
    ASSERT_EQ(parse(config, doc.get()), COSRet::OK);
    const DevConfigSupportCOSType* entry = config.getSupportCOSType(0);
    EXPECT_EQ(entry->getCOSType(), 194);
    EXPECT_EQ(entry->getSnBinding(), 1);
    EXPECT_EQ(entry->get_max_user_record_count(), 10);
    EXPECT_EQ(entry->get_max_total_record_count(), 100);
    EXPECT_EQ(entry->get_start_enroll_id_valid(), 0);
    EXPECT_EQ(entry->get_start_enroll_id(), 0);
    EXPECT_EQ(entry->get_sync_device_records(), 1);
    EXPECT_EQ(entry->get_update_firmware_valid(), 0);
    EXPECT_TRUE(entry->get_loader_cos_types().empty());
    EXPECT_EQ(entry->get_download_firmware_valid(), 0);
    EXPECT_TRUE(entry->get_raw_loader_cos_types().empty());
    EXPECT_EQ(entry->get_record_is_vector(), 0);
    EXPECT_EQ(entry->get_support_usb_selective_suspend(), 0);
    EXPECT_EQ(entry->get_verify_before_enroll(), 0);
}

// cos_type, sn_binding and both record counts are required numbers. Optional members must be
// numbers when present. update_firmware_valid set to 1 also needs loader_cos_types, which the
// default entry lacks, and an unknown member is ignored.
TEST(DevConfigSupportCOSType, MembersPresenceAndType) {
    struct Case {
        const char* member;
        const char* value;  // nullptr: remove
        bool valid;
    };
    const Case cases[] = {
        {"cos_type", nullptr, false},
        {"cos_type", "\"194\"", false},
        {"sn_binding", nullptr, false},
        {"max_user_record_count", nullptr, false},
        {"max_total_record_count", nullptr, false},
        {"max_total_record_count", "[]", false},
        {"start_enroll_id", "\"1\"", false},
        {"sync_device_records", "true", false},
        {"update_firmware_valid", "\"1\"", false},
        {"update_firmware_valid", "1", false},  // no loader list
        {"download_firmware_valid", "1", false},
        {"record_is_vector", "null", false},
        {"support_usb_selective_suspend", "{}", false},
        {"verify_before_enroll", "\"yes\"", false},
        {"record_is_vector", "1", true},
        {"unknown_member", "\"ignored\"", true},
    };
    for (const Case& c : cases) {
        Json doc = vttest::defaultDocument();
        if (c.value)
            vttest::setMember(cosEntry(doc.get()), c.member, c.value);
        else
            vttest::removeMember(cosEntry(doc.get()), c.member);
        DevConfigAll config;
        EXPECT_EQ(parse(config, doc.get()), c.valid ? COSRet::OK : COSRet::IN_DATA_INVALID)
            << c.member << " = " << (c.value ? c.value : "(absent)");
    }
}

// sn_binding keeps its low eight bits (256 gives 0). Setting start_enroll_id to 0 still sets its
// valid flag to 1, so the flag records presence, not value. update_firmware_valid 5 is stored as
// 1, while support_usb_selective_suspend 2 stays 2.
TEST(DevConfigSupportCOSType, StoredWidthsAndFlags) {
    Json doc = vttest::defaultDocument();
    cJSON* entry = cosEntry(doc.get());
    vttest::setMember(entry, "sn_binding", "256");
    vttest::setMember(entry, "start_enroll_id", "0");
    vttest::setMember(entry, "sync_device_records", "0");
    vttest::setMember(entry, "update_firmware_valid", "5");
    vttest::setMember(entry, "loader_cos_types", "[185, 200]");
    vttest::setMember(entry, "download_firmware_valid", "1");
    vttest::setMember(entry, "raw_loader_cos_types", "[]");
    vttest::setMember(entry, "support_usb_selective_suspend", "2");
    vttest::setMember(entry, "verify_before_enroll", "1");
    DevConfigAll config;
    ASSERT_EQ(parse(config, doc.get()), COSRet::OK);
    const DevConfigSupportCOSType* cos = config.getSupportCOSType(0);
    EXPECT_EQ(cos->getSnBinding(), 0);
    EXPECT_EQ(cos->get_start_enroll_id_valid(), 1);
    EXPECT_EQ(cos->get_start_enroll_id(), 0);
    EXPECT_EQ(cos->get_sync_device_records(), 0);
    EXPECT_EQ(cos->get_update_firmware_valid(), 1);
    EXPECT_EQ(cos->get_loader_cos_types(), (std::vector<int32_t>{185, 200}));
    EXPECT_EQ(cos->get_download_firmware_valid(), 1);
    EXPECT_TRUE(cos->get_raw_loader_cos_types().empty());
    EXPECT_EQ(cos->get_support_usb_selective_suspend(), 2);
    EXPECT_EQ(cos->get_verify_before_enroll(), 1);
}

// Each firmware flag has its own list: update_firmware_valid with loader_cos_types and
// download_firmware_valid with raw_loader_cos_types. A list is checked only when its flag is
// nonzero, so garbage passes under flag 0. Under flag 1 an empty array passes, but a non-array or
// a non-number element fails.
TEST(DevConfigSupportCOSType, LoaderListsAreReadOnlyWhenSwitchedOn) {
    struct Case {
        const char* flag;
        const char* list;
        const char* listValue;
        bool valid;
    };
    const Case cases[] = {
        {"0", "loader_cos_types", "\"garbage\"", true},
        {"1", "loader_cos_types", "[]", true},
        {"1", "loader_cos_types", "[185, \"200\"]", false},
        {"1", "loader_cos_types", "185", false},
    };
    for (const Case& c : cases) {
        for (const char* flagName : {"update_firmware_valid", "download_firmware_valid"}) {
            const char* listName = std::string(flagName) == "update_firmware_valid"
                                       ? "loader_cos_types"
                                       : "raw_loader_cos_types";
            Json doc = vttest::defaultDocument();
            vttest::setMember(cosEntry(doc.get()), flagName, c.flag);
            vttest::setMember(cosEntry(doc.get()), listName, c.listValue);
            DevConfigAll config;
            EXPECT_EQ(parse(config, doc.get()), c.valid ? COSRet::OK : COSRet::IN_DATA_INVALID)
                << flagName << "=" << c.flag << " " << listName << "=" << c.listValue;
        }
    }
}

// Log entries keep the order they have in the document. Each entry needs all three members, and
// removing any one refuses the document.
TEST(DevConfigAll, OperationLogsInDocumentOrderAndRequired) {
    Json doc = vttest::defaultDocument();
    vttest::setMember(doc.get(), "operation_logs",
                      R"([{"device_sn":"A","operation":"calibrate","timestamp":"t1"},
                          {"device_sn":"B","operation":"update_firmware","timestamp":"t2"}])");
    DevConfigAll config;
    ASSERT_EQ(parse(config, doc.get()), COSRet::OK);
    ASSERT_EQ(config.getOpLogCount(), 2u);
    EXPECT_EQ(config.getOpLog(0)->getSN(), "A");
    EXPECT_EQ(config.getOpLog(1)->getOperation(), "update_firmware");
    EXPECT_EQ(config.getOpLog(1)->getTimeStamp(), "t2");
    for (const char* member : {"device_sn", "operation", "timestamp"}) {
        Json broken = vttest::defaultDocument();
        vttest::setMember(broken.get(), "operation_logs",
                          R"([{"device_sn":"A","operation":"o","timestamp":"t"}])");
        vttest::removeMember(vttest::firstElement(broken.get(), "operation_logs"), member);
        EXPECT_EQ(parse(config, broken.get()), COSRet::IN_DATA_INVALID) << member;
    }
}

// A failed parse clears everything the earlier successful parse held (text, tables and the driver
// config pointer) rather than keeping the old values.
TEST(DevConfigAll, FailedReparseLeavesNothingOfTheOldDocument) {
    Json doc = vttest::defaultDocument();
    DevConfigAll config;
    ASSERT_EQ(parse(config, doc.get()), COSRet::OK);
    vttest::removeMember(doc.get(), "uart_paths");
    EXPECT_EQ(parse(config, doc.get()), COSRet::IN_DATA_INVALID);
    EXPECT_FALSE(config.isParsed());
    EXPECT_EQ(config.getJSON(), "");
    EXPECT_EQ(config.getUSBIDTableCount(), 0u);
    EXPECT_EQ(config.getSupportCOSTypeCount(), 0u);
    EXPECT_EQ(config.getDriverConfig(), nullptr);
}

// The firmware-finger table never decides whether the document is valid.
TEST(DevConfigAll, BiosFingersNeverFailTheDocument) {
    struct Case {
        const char* value;  // nullptr: absent
        bool enabled;
    };
    // The table turns on only for an array whose elements all carry both members. An empty array
    // turns it on; an absent member, a non-array, or an element missing finger_id or user_type (or
    // not an object) leaves it off. The user count is zero in every case here.
    const Case cases[] = {
        {nullptr, false},
        {"{}", false},
        {"\"x\"", false},
        {"[{\"finger_id\": 1}]", false},                        // no user_type
        {"[{\"user_type\": \"root\"}]", false},                 // no finger_id
        {"[1]", false},
        {"[]", true},
    };
    for (const Case& c : cases) {
        Json doc = vttest::defaultDocument();
        if (c.value) vttest::setMember(doc.get(), "bios_fingers", c.value);
        DevConfigAll config;
        ASSERT_EQ(parse(config, doc.get()), COSRet::OK) << (c.value ? c.value : "(absent)");
        EXPECT_EQ(config.getBiosFingers()->isEnabled(), c.enabled ? 1 : 0)
            << (c.value ? c.value : "(absent)");
        EXPECT_EQ(config.getBiosFingers()->getUserCount(), 0u);
    }
}

// Only the four exact lower-case names map to codes 1 to 4; anything else, including "Root" and
// the empty text, gives 0.
TEST(DevConfigBIOSFinger, UserTypeCodes) {
    const std::pair<const char*, int32_t> cases[] = {
        {"root", 1}, {"secadm", 2}, {"auditadm", 3}, {"common", 4}, {"Root", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(DevConfigBIOSFinger::userTypeCode(c.first), c.second);
}

// Appending before any successful parse is refused as invalid data, and a null serial or operation
// as an argument error. Each append inserts at index 0, so the newest entry comes first and the
// parsed entries move back.
TEST(DevConfigAll, AppendOpLogPutsTheEntryFirst) {
    DevConfigAll config;
    EXPECT_EQ(config.appendOpLog("S", "calibrate"), COSRet::IN_DATA_INVALID);
    Json doc = vttest::defaultDocument();
    vttest::setMember(doc.get(), "operation_logs",
                      R"([{"device_sn":"OLD","operation":"o","timestamp":"t"}])");
    ASSERT_EQ(parse(config, doc.get()), COSRet::OK);
    EXPECT_EQ(config.appendOpLog(nullptr, "calibrate"), COSRet::ARGUMENTBAD);
    EXPECT_EQ(config.appendOpLog("S", nullptr), COSRet::ARGUMENTBAD);

    ASSERT_EQ(config.appendOpLog("FIRST", "calibrate"), COSRet::OK);
    ASSERT_EQ(config.appendOpLog("SECOND", "update_firmware"), COSRet::OK);
    ASSERT_EQ(config.getOpLogCount(), 3u);
    EXPECT_EQ(config.getOpLog(0)->getSN(), "SECOND");
    EXPECT_EQ(config.getOpLog(1)->getSN(), "FIRST");
    EXPECT_EQ(config.getOpLog(2)->getSN(), "OLD");
    EXPECT_TRUE(isTimestamp(config.getOpLog(0)->getTimeStamp()))
        << config.getOpLog(0)->getTimeStamp();

    // The document text is the tab-indented print with the new entries first,
    // members in the order device_sn, operation, timestamp.
    const std::string text = config.getJSON();
    // A newline followed by a tab before "hw_type" shows that the text is a formatted,
    // tab-indented print, not the compact form.
    EXPECT_NE(text.find("\n\t\"hw_type\""), std::string::npos);
    // The text is parsed again with cJSON so the member order inside the newest log entry can be
    // checked directly.
    Json reread(cJSON_Parse(text.c_str()));
    ASSERT_TRUE(reread);
    cJSON* first = vttest::firstElement(reread.get(), "operation_logs");
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->child->string, "device_sn");
    EXPECT_STREQ(first->child->valuestring, "SECOND");
    EXPECT_STREQ(first->child->next->string, "operation");
    EXPECT_STREQ(first->child->next->next->string, "timestamp");
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(reread.get(), "operation_logs")), 3);

    // The re-printed document reads back to the same entries.
    DevConfigAll again;
    ASSERT_EQ(again.parseJson(text.c_str()), COSRet::OK);
    EXPECT_EQ(again.getOpLog(0)->getSN(), "SECOND");
    EXPECT_EQ(again.getOpLog(2)->getSN(), "OLD");
}

// getTimeString returns false when the buffer cannot hold the stamp. With 32 bytes it writes 23
// characters, the same length as the shape isTimestamp checks.
TEST(DevConfigAll, TimeStringNeedsRoom) {
    char small[8];
    EXPECT_FALSE(DevConfigAll::getTimeString(small, sizeof(small)));
    char room[32];
    EXPECT_TRUE(DevConfigAll::getTimeString(room, sizeof(room)));
    EXPECT_EQ(std::strlen(room), 23u);
}

// What ops_configure writes into the service's device record, read through
// the service's own record definition, and the entry points' answers before a
// module is open.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <memory>

#include "ConfigManager.h"
#include "LocalStorage_BMP.h"
#include "TestConfig.h"
#include "vtbio_direv.h"

namespace {

// The byte offsets at which the driver addresses the record must be the
// service's own.
static_assert(offsetof(bio_dev, driver_id) == 0x000);
// Each assertion pins a field at the byte offset the service reads it from, so any change to the
// record layout fails the build here. For example, the 0x404-byte gap between serial_info.path and
// serial_info.driver_data holds the path buffer, which the serial test below expects to keep 1023
// characters plus a terminator.
static_assert(offsetof(bio_dev, device_name) == 0x008);
static_assert(offsetof(bio_dev, full_name) == 0x010);
static_assert(offsetof(bio_dev, drv_api_version) == 0x018);
static_assert(offsetof(bio_dev, enable) == 0x024);
static_assert(offsetof(bio_dev, bioinfo) == 0x030);
static_assert(offsetof(bio_dev, serial_info.path) == 0x054);
static_assert(offsetof(bio_dev, serial_info.driver_data) == 0x458);
static_assert(offsetof(bio_dev, usb_info.id_table) == 0x460);
static_assert(offsetof(bio_dev, usb_info.driver_data) == 0x470);
static_assert(offsetof(bio_dev, dev_priv) == 0x480);
static_assert(offsetof(bio_dev, bio_priv) == 0x488);
static_assert(offsetof(bio_dev, ops_configure) == 0x4b0);
static_assert(offsetof(bio_dev, ops_capture) == 0x4e0);
static_assert(offsetof(bio_dev, ops_feature_rename) == 0x518);
static_assert(offsetof(bio_dev, ops_status_changed_callback) == 0x528);
static_assert(offsetof(bio_dev, ops_detach) == 0x550);
// The total size and the 16-byte usb_id entry matter because the tests copy whole records and
// compare id table entries byte for byte with memcpy and memcmp.
static_assert(sizeof(bio_dev) == 0x558);
static_assert(sizeof(usb_id) == 16);

// Deleter that lets std::unique_ptr release a GLib key file with g_key_file_free.
struct KeyFileFree {
    void operator()(GKeyFile* conf) const { g_key_file_free(conf); }
};

// Does nothing; it only provides a distinct function address, so the tests can check that
// ops_configure keeps the status callback the service installed.
void sentinel(int, int) {}

// The service allocates the record zeroed, as plain memory.
struct RecordFree {
    void operator()(bio_dev* dev) const { std::free(dev); }
};
using Record = std::unique_ptr<bio_dev, RecordFree>;
// calloc gives a zeroed record, like the service's own, and RecordFree pairs it with free rather
// than delete.
Record newRecord() { return Record(static_cast<bio_dev*>(std::calloc(1, sizeof(bio_dev)))); }
// Clears the whole record as raw bytes so each loop pass starts from the same state the service
// would hand over.
void zero(bio_dev& dev) { std::memset(static_cast<void*>(&dev), 0, sizeof(dev)); }

class OpsConfigureTest : public ::testing::Test {
protected:
    // The key file stands in for the service's configuration: ops_configure reads the enable flag
    // from group "vt209", key "Enable". The callback is set before configure runs so the tests can
    // prove it survives.
    void SetUp() override {
        m_conf.reset(g_key_file_new());
        g_key_file_set_boolean(m_conf.get(), "vt209", "Enable", TRUE);
        m_dev.ops_status_changed_callback = sentinel;
    }
    // ops_free is called only if a successful configure installed it. The scratch document is then
    // emptied and reloaded so the singleton ConfigManager carries no document into the next test.
    void TearDown() override {
        if (m_dev.ops_free) m_dev.ops_free(&m_dev);
        m_scratch.write("");
        ConfigManager::getInstance()->loadConfig(true);
    }
    // Writes the document and makes the manager read it afresh.
    void useDocument(const cJSON* document) {
        // Writing the file alone is not enough; loadConfig(true) is what makes the singleton
        // manager read it again.
        m_scratch.write(vttest::print(document));
        ConfigManager::getInstance()->loadConfig(true);
    }

    vttest::ScratchConfig m_scratch;
    std::unique_ptr<GKeyFile, KeyFileFree> m_conf;
    // m_record is declared before m_dev, so it is built first and the reference binds to a live
    // record.
    Record m_record = newRecord();
    bio_dev& m_dev = *m_record;
};

}  // namespace

TEST_F(OpsConfigureTest, FillsIdentityTypesAndOperationTable) {
    vttest::Json doc = vttest::defaultDocument();
    cJSON* driver = cJSON_GetObjectItem(doc.get(), "driver_config");
    vttest::setMember(driver, "biotype", "4");
    vttest::setMember(driver, "stotype", "5");
    vttest::setMember(driver, "eigtype", "6");
    vttest::setMember(driver, "vertype", "7");
    vttest::setMember(driver, "idtype", "9");
    vttest::setMember(driver, "bustype", "257");
    useDocument(doc.get());
    // A non-null dev_priv lets the test prove that ops_configure clears it.
    m_dev.dev_priv = &m_dev;

    ASSERT_EQ(ops_configure(&m_dev, m_conf.get()), 0);
    EXPECT_GE(m_dev.driver_id, BIO_DRVID_DYNAMIC_START);
    EXPECT_STREQ(m_dev.device_name, "vt209");
    EXPECT_STREQ(m_dev.full_name, "Veltrane VT209");
    EXPECT_EQ(m_dev.drv_api_version.major, 0);
    EXPECT_EQ(m_dev.drv_api_version.minor, 10);
    EXPECT_EQ(m_dev.drv_api_version.function, 2);
    EXPECT_EQ(m_dev.enable, 1);
    // Six 32-bit fields from 0x030, in the order biotype .. bustype.
    int32_t types[6];
    // The six type fields are read straight from the record's memory, not through named members,
    // so the check follows the service's layout. bustype "257" is expected to read back as 1.
    std::memcpy(types, &m_dev.bioinfo, sizeof(types));
    EXPECT_EQ(types[0], 4);
    EXPECT_EQ(types[1], 5);
    EXPECT_EQ(types[2], 6);
    EXPECT_EQ(types[3], 7);
    EXPECT_EQ(types[4], 9);
    EXPECT_EQ(types[5], 1);
    EXPECT_EQ(m_dev.dev_priv, nullptr);
    EXPECT_EQ(m_dev.dev_status, 0);
    EXPECT_EQ(m_dev.ops_result, 0);
    EXPECT_EQ(m_dev.notify_mid, 0);

    // Every slot the service calls is filled; capture and rename stay empty,
    // and the status callback is the service's.
    EXPECT_EQ(m_dev.ops_configure, &ops_configure);
    EXPECT_NE(m_dev.ops_driver_init, nullptr);
    EXPECT_NE(m_dev.ops_free, nullptr);
    EXPECT_NE(m_dev.ops_discover, nullptr);
    EXPECT_NE(m_dev.ops_open, nullptr);
    EXPECT_NE(m_dev.ops_close, nullptr);
    EXPECT_EQ(m_dev.ops_capture, nullptr);
    EXPECT_NE(m_dev.ops_enroll, nullptr);
    EXPECT_NE(m_dev.ops_verify, nullptr);
    EXPECT_NE(m_dev.ops_identify, nullptr);
    EXPECT_NE(m_dev.ops_search, nullptr);
    EXPECT_NE(m_dev.ops_clean, nullptr);
    EXPECT_NE(m_dev.ops_get_feature_list, nullptr);
    EXPECT_EQ(m_dev.ops_feature_rename, nullptr);
    EXPECT_NE(m_dev.ops_stop_by_user, nullptr);
    EXPECT_EQ(m_dev.ops_status_changed_callback, &sentinel);
    EXPECT_NE(m_dev.ops_get_dev_status_mesg, nullptr);
    EXPECT_NE(m_dev.ops_get_ops_result_mesg, nullptr);
    EXPECT_NE(m_dev.ops_get_notify_mid_mesg, nullptr);
    EXPECT_NE(m_dev.ops_attach, nullptr);
    EXPECT_NE(m_dev.ops_detach, nullptr);
}

// The hex vid/pid strings are parsed whatever their letter case, so "ABCD" becomes 0xabcd. Entries
// keep their configuration order, and a third, all-zero entry ends the table.
TEST_F(OpsConfigureTest, UsbIdTableInConfigurationOrderWithZeroEnd) {
    vttest::Json doc = vttest::defaultDocument();
    vttest::setMember(doc.get(), "usb_id_table",
                      R"([{"vid":"2c0f","pid":"0101","description":"first"},
                          {"vid":"ABCD","pid":"00ef","description":"second"}])");
    useDocument(doc.get());
    ASSERT_EQ(ops_configure(&m_dev, m_conf.get()), 0);
    const usb_id* table = m_dev.usb_info.id_table;
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0].idVendor, 0x2c0f);
    EXPECT_EQ(table[0].idProduct, 0x0101);
    EXPECT_STREQ(table[0].description, "first");
    EXPECT_EQ(table[1].idVendor, 0xabcd);
    EXPECT_EQ(table[1].idProduct, 0x00ef);
    EXPECT_STREQ(table[1].description, "second");
    const usb_id zero{};
    EXPECT_EQ(std::memcmp(&table[2], &zero, sizeof(zero)), 0);
    EXPECT_EQ(m_dev.usb_info.driver_data, 0u);

    // ops_free must release the table and both names and null the pointers. TearDown then calls it
    // again on those nulled pointers.
    m_dev.ops_free(&m_dev);
    EXPECT_EQ(m_dev.usb_info.id_table, nullptr);
    EXPECT_EQ(m_dev.device_name, nullptr);
    EXPECT_EQ(m_dev.full_name, nullptr);
}

// The debug image copies follow the configuration, off unless it asks.
TEST_F(OpsConfigureTest, DebugImagesFollowTheConfiguration) {
    vttest::Json doc = vttest::defaultDocument();
    // Each pass frees what the previous configure allocated before configuring the same record
    // again.
    for (const char* value : {"1", "0"}) {
        vttest::setMember(doc.get(), "debug_images", value);
        useDocument(doc.get());
        ASSERT_EQ(ops_configure(&m_dev, m_conf.get()), 0);
        EXPECT_EQ(LocalStorage_BMP::debugImagesEnabled(), value[0] == '1') << value;
        m_dev.ops_free(&m_dev);
    }
    // The flag is forced on before loading a document without the member, so the check shows
    // configure turns it off rather than leaving the old value.
    LocalStorage_BMP::setDebugImagesEnabled(true);
    useDocument(vttest::defaultDocument().get());
    ASSERT_EQ(ops_configure(&m_dev, m_conf.get()), 0);
    EXPECT_FALSE(LocalStorage_BMP::debugImagesEnabled()) << "absent means off";
}

// Even an empty list yields a non-null table whose first entry is the zero terminator.
TEST_F(OpsConfigureTest, EmptyUsbIdTableIsOneZeroEntry) {
    vttest::Json doc = vttest::defaultDocument();
    vttest::setMember(doc.get(), "usb_id_table", "[]");
    useDocument(doc.get());
    ASSERT_EQ(ops_configure(&m_dev, m_conf.get()), 0);
    const usb_id zero{};
    ASSERT_NE(m_dev.usb_info.id_table, nullptr);
    EXPECT_EQ(std::memcmp(m_dev.usb_info.id_table, &zero, sizeof(zero)), 0);
}

TEST_F(OpsConfigureTest, SerialBusTakesTheFirstPathCutToTheField) {
    vttest::Json doc = vttest::defaultDocument();
    vttest::setMember(doc.get(), "hw_type", "\"uart\"");
    // The path is 1105 characters, longer than the path field. Only the first path is used, and
    // the second must be ignored.
    const std::string longPath = "/dev/" + std::string(1100, 'p');
    vttest::setMember(doc.get(), "uart_paths",
                      ("[\"" + longPath + "\", \"/dev/ttyS1\"]").c_str());
    useDocument(doc.get());
    // Filling the field with 'x' and setting driver_data to 7 proves that configure overwrites
    // both and terminates the path.
    std::memset(m_dev.serial_info.path, 'x', sizeof(m_dev.serial_info.path));
    m_dev.serial_info.driver_data = 7;
    ASSERT_EQ(ops_configure(&m_dev, m_conf.get()), 0);
    EXPECT_EQ(std::string(m_dev.serial_info.path), longPath.substr(0, 1023));
    EXPECT_EQ(m_dev.serial_info.driver_data, 0u);
    // A uart bus leaves the USB id table unset.
    EXPECT_EQ(m_dev.usb_info.id_table, nullptr);

    vttest::setMember(doc.get(), "uart_paths", "[\"/dev/ttyUSB0\"]");
    useDocument(doc.get());
    // The record is freed before reconfiguring, and the shorter path must fully replace the longer
    // one.
    m_dev.ops_free(&m_dev);
    ASSERT_EQ(ops_configure(&m_dev, m_conf.get()), 0);
    EXPECT_STREQ(m_dev.serial_info.path, "/dev/ttyUSB0");
}

// A bus the driver cannot serve fails with no name left pointing anywhere.
TEST_F(OpsConfigureTest, UnservableBusFailsWithNamesCleared) {
    // A uart bus with no paths and an upper-case "USB" are both expected to be refused.
    const std::pair<const char*, const char*> cases[] = {
        {"\"uart\"", "[]"},
        {"\"USB\"", "[]"},
    };
    for (const auto& c : cases) {
        vttest::Json doc = vttest::defaultDocument();
        vttest::setMember(doc.get(), "hw_type", c.first);
        vttest::setMember(doc.get(), "uart_paths", c.second);
        useDocument(doc.get());
        // Zeroing before each case keeps leftovers from the previous pass from passing the null
        // checks by accident.
        zero(m_dev);
        EXPECT_EQ(ops_configure(&m_dev, m_conf.get()), -1) << c.first;
        EXPECT_EQ(m_dev.device_name, nullptr);
        EXPECT_EQ(m_dev.full_name, nullptr);
        EXPECT_EQ(m_dev.usb_info.id_table, nullptr);
        EXPECT_EQ(m_dev.ops_open, nullptr);
    }
}

TEST_F(OpsConfigureTest, UnreadableConfigurationLeavesTheRecordUntouched) {
    m_scratch.write("{ not json");
    ConfigManager::getInstance()->loadConfig(true);
    // A byte copy taken before the call; the memcmp afterwards shows that a failed configure wrote
    // no field at all.
    Record before = newRecord();
    std::memcpy(static_cast<void*>(before.get()), &m_dev, sizeof(m_dev));
    EXPECT_EQ(ops_configure(&m_dev, m_conf.get()), -1);
    EXPECT_EQ(std::memcmp(before.get(), &m_dev, sizeof(m_dev)), 0);
    // With the scratch file removed from disk, the second call must fail the same way and still
    // leave the record as it was.
    unlink(m_scratch.path().c_str());
    EXPECT_EQ(ops_configure(&m_dev, m_conf.get()), -1);
    EXPECT_EQ(std::memcmp(before.get(), &m_dev, sizeof(m_dev)), 0);
}

// A negative count or start slot would wrap into a huge size: the
// configuration does not load and the driver does not configure.
TEST_F(OpsConfigureTest, NegativeCountsRefuseTheConfiguration) {
    // Each member is set to -1 in the first support_cos_types element. The manager rejects the
    // document with IN_DATA_INVALID, and configure then fails instead of using it.
    for (const char* member : {"max_user_record_count", "max_total_record_count", "start_enroll_id"}) {
        vttest::Json doc = vttest::defaultDocument();
        vttest::setMember(vttest::firstElement(doc.get(), "support_cos_types"), member, "-1");
        m_scratch.write(vttest::print(doc.get()));
        EXPECT_EQ(ConfigManager::getInstance()->loadConfig(true), COSRet::IN_DATA_INVALID) << member;
        EXPECT_EQ(ops_configure(&m_dev, m_conf.get()), -1) << member;
    }
}

TEST_F(OpsConfigureTest, DisabledInTheServiceConfiguration) {
    useDocument(vttest::defaultDocument().get());
    g_key_file_set_boolean(m_conf.get(), "vt209", "Enable", FALSE);
    // The enable flag comes only from the key file, so configure still succeeds and simply records
    // 0.
    ASSERT_EQ(ops_configure(&m_dev, m_conf.get()), 0);
    EXPECT_EQ(m_dev.enable, 0);
}

// Before a module is open every finger operation reports its own failure
// result; identify names nobody (-1) and stop has nothing to stop. The
// service's all-status setter reads a result against the device status it
// sets first (0, the common one), so the record holds the common code.
TEST_F(OpsConfigureTest, FingerOperationsFailCleanlyWithoutConnection) {
    useDocument(vttest::defaultDocument().get());
    ASSERT_EQ(ops_configure(&m_dev, m_conf.get()), 0);
    char name[] = "finger";
    // Each failure leaves the operation's own code modulo 100 in ops_result. For example, enroll
    // gives 202 % 100 = 2 and clean gives 701 % 100 = 1.
    EXPECT_EQ(m_dev.ops_enroll(&m_dev, ACTION_START, 1000, 0, name), -1);
    EXPECT_EQ(m_dev.ops_result, 202 % 100);
    EXPECT_EQ(m_dev.ops_verify(&m_dev, ACTION_START, 1000, 0), -1);
    EXPECT_EQ(m_dev.ops_result, 302 % 100);
    EXPECT_EQ(m_dev.ops_identify(&m_dev, ACTION_START, 1234, 0, -1), -1);
    EXPECT_EQ(m_dev.ops_result, 402 % 100);
    EXPECT_EQ(m_dev.ops_search(&m_dev, ACTION_START, 1000, 0, -1), nullptr);
    EXPECT_EQ(m_dev.ops_result, 602 % 100);
    EXPECT_EQ(m_dev.ops_clean(&m_dev, ACTION_START, 1000, 0, -1), -1);
    EXPECT_EQ(m_dev.ops_result, 701 % 100);
    // Stop succeeds with nothing running and leaves the device status at 0.
    EXPECT_EQ(m_dev.ops_stop_by_user(&m_dev, 3000), 0);
    EXPECT_EQ(m_dev.dev_status, 0);
    EXPECT_EQ(m_dev.ops_get_dev_status_mesg(&m_dev), nullptr);
    EXPECT_EQ(m_dev.ops_get_ops_result_mesg(&m_dev), nullptr);
    // Driver initialisation succeeds without an open module, and close leaves the status at 0.
    EXPECT_EQ(m_dev.ops_driver_init(&m_dev), 0);
    m_dev.ops_close(&m_dev);
    EXPECT_EQ(m_dev.dev_status, 0);
}

// The service asks for the text of the current notification; without an
// enrolment running no progress is shown.
TEST(OpsNotifyMessage, TextOfTheCurrentNotification) {
    // This test runs without the fixture, so the record is only calloc-zeroed and never
    // configured. A null record must give null text rather than a crash.
    Record dev = newRecord();
    EXPECT_EQ(ops_get_notify_mid_mesg(nullptr), nullptr);
    const std::pair<int, const char*> cases[] = {
        {1005, "成功"}, {1032, "请按压传感器"}, {1041, "请按压传感器"}, {1092, "请按压传感器"},
        {1037, "图像不全，请按压传感器中心区域"}, {1058, "BIO_DEV_DATA_NOT_FOUND"},
        {1095, "正在准备更新固件，请勿拔出设备"}, {1098, "固件更新成功"},
        {4, nullptr},   {6, nullptr},           {1100, nullptr},
    };
    for (const auto& c : cases) {
        // The message is looked up from the notify value just set. Several codes share one prompt,
        // and codes outside the table, such as 4, 6 and 1100, give null.
        bio_set_notify_abs_mid(dev.get(), c.first);
        const char* text = ops_get_notify_mid_mesg(dev.get());
        if (c.second)
            EXPECT_STREQ(text, c.second) << c.first;
        else
            EXPECT_EQ(text, nullptr) << c.first;
    }
}

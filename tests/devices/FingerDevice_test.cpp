// The connection's pure parts: the feature set and product-id rules taken
// from the configuration, the device context, and the record helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "COSAPI.h"
#include "ConfigManager.h"
#include "FingerDevice.h"
#include "TestConfig.h"
#include "vtbio_util.h"

namespace {

// Each test writes its configuration through the scratch file and forces a reload; TearDown
// empties that file and reloads again, so no test sees another test's settings.
class FingerDeviceConfigTest : public ::testing::Test {
protected:
    void TearDown() override {
        m_scratch.write("");
        ConfigManager::getInstance()->loadConfig(true);
    }
    // The ASSERT inside this helper returns only from use, not from the calling test, which then
    // keeps running on the old configuration.
    void use(const cJSON* document) {
        m_scratch.write(vttest::print(document));
        ASSERT_EQ(ConfigManager::getInstance()->loadConfig(true), COSRet::OK);
    }
    cJSON* cosEntry(cJSON* document) { return vttest::firstElement(document, "support_cos_types"); }

    vttest::ScratchConfig m_scratch;
};

// A zeroed device info with only capacity, first record index and product id set; productId
// defaults to 0.
_COSAPI_DevInfo info(uint32_t capacity, uint32_t first, uint32_t productId = 0) {
    _COSAPI_DevInfo i{};
    i.recordCapacity = capacity;
    i.firstRecordIndex = first;
    i.productId = productId;
    return i;
}

}  // namespace

TEST_F(FingerDeviceConfigTest, FeatureSlotRange) {
    struct Case {
        const char* total;
        const char* start;  // nullptr: absent
        uint32_t capacity, first;
        size_t expectStart, expectTotal;
    };
    // The cases expect: with total 0 and no start, start = first and total = capacity - first (20
    // and 100-20 = 80); a given start replaces first (10 gives 1000-10 = 990); a nonzero total is
    // kept as it is (50); a start past capacity gives total 0 (2000 > 1000).
    const Case cases[] = {
        {"0", nullptr, 1000, 0, 0, 1000},
        {"0", "10", 1000, 0, 10, 990},
        {"0", nullptr, 100, 20, 20, 80},
        {"50", nullptr, 1000, 3, 3, 50},
        {"50", "0", 1000, 3, 0, 50},
        {"0", "2000", 1000, 0, 2000, 0},
    };
    for (const Case& c : cases) {
        vttest::Json doc = vttest::defaultDocument();
        vttest::setMember(cosEntry(doc.get()), "max_total_record_count", c.total);
        if (c.start) vttest::setMember(cosEntry(doc.get()), "start_enroll_id", c.start);
        use(doc.get());
        _COSAPI_DevInfo devInfo = info(c.capacity, c.first, 77);
        fingerDevFeature feature{};
        // Type 194 is the one the default document supports; the later test shows 198 is not.
        ASSERT_EQ(FingerDevice::getFeature(194, &devInfo, &feature), COSRet::OK);
        EXPECT_EQ(feature.m_start_enroll_id, c.expectStart) << c.total << "/" << (c.start ? c.start : "-");
        EXPECT_EQ(feature.m_max_total_record_count, c.expectTotal)
            << c.total << "/" << (c.start ? c.start : "-");
        // These fields never change between cases: the product id comes from devInfo, the rest
        // stay at fixed values.
        EXPECT_EQ(feature.m_product_id, 77);
        EXPECT_EQ(feature.m_fpdata_type, 1);
        EXPECT_EQ(feature.m_sn_binding, 1);
        EXPECT_EQ(feature.m_max_user_record_count, 10u);
        EXPECT_EQ(feature.m_sync_device_records, 1);
    }
}

TEST_F(FingerDeviceConfigTest, FeatureFlagsAndUnknownCOSType) {
    vttest::Json doc = vttest::defaultDocument();
    // Flags are set as the strings "1" and "0".
    vttest::setMember(cosEntry(doc.get()), "record_is_vector", "1");
    vttest::setMember(cosEntry(doc.get()), "support_usb_selective_suspend", "1");
    vttest::setMember(cosEntry(doc.get()), "verify_before_enroll", "1");
    vttest::setMember(cosEntry(doc.get()), "sync_device_records", "0");
    use(doc.get());
    _COSAPI_DevInfo devInfo = info(100, 0, 5);
    fingerDevFeature feature{};
    ASSERT_EQ(FingerDevice::getFeature(194, &devInfo, &feature), COSRet::OK);
    // With record_is_vector set, the data type is 2 instead of the 1 seen in the previous test.
    EXPECT_EQ(feature.m_fpdata_type, 2);
    EXPECT_EQ(feature.m_support_usb_selective_suspend, 1);
    EXPECT_EQ(feature.m_verify_before_enroll, 1);
    EXPECT_EQ(feature.m_sync_device_records, 0);

    fingerDevFeature other{};
    // An unsupported type still fills in the product id, as the next line checks.
    EXPECT_EQ(FingerDevice::getFeature(198, &devInfo, &other), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(other.m_product_id, 5);
    EXPECT_EQ(FingerDevice::getFeature(194, nullptr, &other), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerDevice::getFeature(194, &devInfo, nullptr), COSRet::ARGUMENTBAD);
}

TEST_F(FingerDeviceConfigTest, ProductIdFilter) {
    vttest::Json doc = vttest::defaultDocument();
    use(doc.get());
    // The default document sets no product filter, so any id is accepted.
    _COSAPI_DevInfo any = info(0, 0, 0x1234);
    EXPECT_EQ(FingerDevice::checkDeviceSupported(&any), COSRet::OK);
    EXPECT_EQ(FingerDevice::checkDeviceSupported(nullptr), COSRet::ARGUMENTBAD);

    // 4660 is 0x1234, so `any` passes; 0x1235 (4661) is not listed.
    vttest::setMember(doc.get(), "support_pids", "[1, 4660]");
    use(doc.get());
    EXPECT_EQ(FingerDevice::checkDeviceSupported(&any), COSRet::OK);
    _COSAPI_DevInfo wrong = info(0, 0, 0x1235);
    EXPECT_EQ(FingerDevice::checkDeviceSupported(&wrong), COSRet::NOT_SUPPORTED);
}

TEST_F(FingerDeviceConfigTest, DeviceContextCarriesTheSerialSettings) {
    vttest::Json doc = vttest::defaultDocument();
    vttest::setMember(doc.get(), "uart_baudrate", "57600");
    use(doc.get());
    _cosDeviceContext context;
    // Prefilled with 0xAA, so every checked field, including the null parameter, must have been
    // written by getDeviceContext.
    std::memset(static_cast<void*>(&context), 0xAA, sizeof(context));
    ASSERT_EQ(FingerDevice::getDeviceContext(&context), COSRet::OK);
    EXPECT_EQ(context.serial.baudRate, 57600u);
    EXPECT_EQ(context.serial.flowControl, 0);
    // Only the baud rate was set; the remaining fields are expected at fixed values.
    EXPECT_EQ(context.serial.dataBits, 3);
    EXPECT_EQ(context.serial.parity, 0);
    EXPECT_EQ(context.serial.stopBits, 0);
    EXPECT_EQ(context.timeoutFlag, 1);
    EXPECT_EQ(context.timeoutMs, 128u);
    EXPECT_EQ(context.mode, 0u);
    EXPECT_EQ(context.parameter, nullptr);
    EXPECT_EQ(FingerDevice::getDeviceContext(nullptr), COSRet::ARGUMENTBAD);
}

// Without a reachable module a calibration fails, and a failed calibration
// is not remembered: the operation log stays empty.
TEST_F(FingerDeviceConfigTest, FailedCalibrationIsNotRecorded) {
    use(vttest::defaultDocument().get());
    _COSAPI_ENUM_ELEMENT element{};
    element.cosType = 194;
    // A device path with no module behind it, so the connection attempt fails.
    std::strcpy(element.devName, "/dev/null-module");
    FingerDevice device(&element);
    EXPECT_TRUE(device.isValid());
    EXPECT_FALSE(device.isConnected());
    EXPECT_TRUE(device.needSync());
    EXPECT_EQ(VTBio_Util_SmartCalibrate(nullptr), COSRet::ARGUMENTBAD);
    // The calibration call returns OK even though it failed; the proof is in the config: no
    // operation log entry and an unchanged scratch file.
    EXPECT_EQ(VTBio_Util_SmartCalibrate(&device), COSRet::OK);
    DevConfigAll* config = nullptr;
    ASSERT_EQ(ConfigManager::getInstance()->getCurConfig(&config), COSRet::OK);
    EXPECT_EQ(config->getOpLogCount(), 0u);
    EXPECT_EQ(m_scratch.read(), vttest::print(vttest::defaultDocument().get()));
}

// A serial already in the operation log is not calibrated again, whatever
// state the module is in.
TEST_F(FingerDeviceConfigTest, CalibratedSerialIsNotCalibratedAgain) {
    vttest::Json doc = vttest::defaultDocument();
    // The log entry names a serial of 64 '0' characters with the calibrate operation.
    const std::string zeroSerial(64, '0');
    vttest::setMember(doc.get(), "operation_logs",
                      ("[{\"device_sn\":\"" + zeroSerial +
                       "\",\"operation\":\"calibrate\",\"timestamp\":\"t\"}]")
                          .c_str());
    use(doc.get());
    FingerDevice device(nullptr);
    EXPECT_FALSE(device.isValid());
    // Even the invalid device returns OK here, and the configuration file must come out exactly as
    // it was written.
    EXPECT_EQ(VTBio_Util_SmartCalibrate(&device), COSRet::OK);
    EXPECT_EQ(m_scratch.read(), vttest::print(doc.get()));
}

TEST(FingerDeviceRecords, NewRecordFromStoredBytes) {
    const uint8_t bytes[] = {0x00, 0x00, 0x01, 0x02, 0xff};
    _COSAPI_FPRecord* record = nullptr;
    // The first four bytes are read as an index: 0x00,0x00,0x01,0x02 gives 0x102 = 258.
    ASSERT_EQ(FingerDevice::newFPRecord(COSAPI_FPDATA_INDEX, bytes, 4, &record), COSRet::OK);
    EXPECT_EQ(record->type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(record->index, 258u);
    FingerDevice::freeFPRecord(record);

    // A data record copies all five bytes and keeps their size.
    ASSERT_EQ(FingerDevice::newFPRecord(COSAPI_FPDATA_DATA, bytes, 5, &record), COSRet::OK);
    EXPECT_EQ(record->type, COSAPI_FPDATA_DATA);
    ASSERT_EQ(record->size, 5u);
    EXPECT_EQ(std::memcmp(record->data, bytes, 5), 0);
    FingerDevice::freeFPRecord(record);

    record = nullptr;
    // Three bytes are too few for an index, and each failed call here must leave record null.
    EXPECT_EQ(FingerDevice::newFPRecord(COSAPI_FPDATA_INDEX, bytes, 3, &record), COSRet::IN_DATA_INVALID);
    EXPECT_EQ(FingerDevice::newFPRecord(COSAPI_FPDATA_INDEX, nullptr, 4, &record), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerDevice::newFPRecord(COSAPI_FPDATA_INDEX, bytes, 4, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(record, nullptr);

    // This overload builds an index record directly from the number.
    ASSERT_EQ(FingerDevice::newFPRecord(size_t{42}, &record), COSRet::OK);
    EXPECT_EQ(record->index, 42u);
    _COSAPI_FPRecord* copy = nullptr;
    // A list of one record, filled by copyFPRecord and released with freeFPList using the same
    // count.
    ASSERT_EQ(FingerDevice::newFPList(1, &copy), COSRet::OK);
    EXPECT_EQ(FingerDevice::copyFPRecord(record, copy), COSRet::OK);
    EXPECT_EQ(FingerDevice::isFingerIdentical(record, copy), COSRet::OK);
    EXPECT_EQ(FingerDevice::copyFPRecord(nullptr, copy), COSRet::ARGUMENTBAD);
    FingerDevice::freeFPList(copy, 1);
    FingerDevice::freeFPRecord(record);
}

TEST(FingerDeviceRecords, Identity) {
    // The stack records borrow a and b without owning them, so nothing here is freed.
    auto index = [](size_t i) {
        _COSAPI_FPRecord r{};
        r.type = COSAPI_FPDATA_INDEX;
        r.index = i;
        return r;
    };
    uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    auto data = [](uint8_t* bytes, size_t n) {
        _COSAPI_FPRecord r{};
        r.type = COSAPI_FPDATA_DATA;
        r.data = bytes;
        r.size = n;
        return r;
    };
    _COSAPI_FPRecord empty{};
    struct Case {
        _COSAPI_FPRecord x, y;
        COSRet expected;
    };
    // Index records compare by index, and data records compare by both bytes and size; records of
    // different types never match, and two empty records are rejected as bad arguments.
    const Case cases[] = {
        {index(3), index(3), COSRet::OK},
        {index(3), index(4), COSRet::IN_DATA_INVALID},
        {data(a, 3), data(a, 3), COSRet::OK},
        {data(a, 3), data(b, 3), COSRet::IN_DATA_INVALID},
        {data(a, 3), data(a, 2), COSRet::IN_DATA_INVALID},
        {index(1), data(a, 3), COSRet::IN_DATA_INVALID},
        {empty, empty, COSRet::ARGUMENTBAD},
    };
    for (const Case& c : cases) EXPECT_EQ(FingerDevice::isFingerIdentical(&c.x, &c.y), c.expected);
    EXPECT_EQ(FingerDevice::isFingerIdentical(nullptr, &cases[0].y), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerDevice::printFPRecords(nullptr, 0), COSRet::ARGUMENTBAD);
    EXPECT_EQ(FingerDevice::printFPRecords(&cases[2].x, 1), COSRet::OK);
}

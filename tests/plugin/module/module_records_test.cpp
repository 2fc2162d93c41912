// The module's records through the entry points: the once-per-chip-id
// calibration, record lists and deletion, the reconciliation of the feature
// database with the module on a new connection, and an enrolment whose
// finger the database refuses.
#include "ModuleFixture.h"
#include "vtbio_callbacks.h"

using namespace vttest;

// The first open of a chip calibrates its sensor and remembers the chip id in
// the operation log; later opens of that chip do not calibrate again.
TEST_F(ModuleTest, CalibratesOncePerChipId) {
    const auto first = chipId(0x10);
    fpemu::FpModule& module = plug(first);
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(module.calibrations(), 1u);
    const std::string log = m_config.read();
    EXPECT_NE(log.find(upperHex(first)), std::string::npos);
    EXPECT_NE(log.find("\"calibrate\""), std::string::npos);

    // The module still answers: no second calibration.
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(module.calibrations(), 1u);

    // A new connection to the same chip is not calibrated again.
    DeviceManager::getInstance()->disconnect();
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(module.calibrations(), 1u);

    // Another chip is.
    DeviceManager::getInstance()->disconnect();
    const auto second = chipId(0x40);
    fpemu::FpModule& other = plug(second);
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(other.calibrations(), 1u);
    EXPECT_NE(m_config.read().find(upperHex(second)), std::string::npos);
}

// The driver's records are those from the start id on; a deletion reaches
// the module.
TEST_F(ModuleTest, RecordListsAndDeletion) {
    Json doc = defaultDocument();
    setCOSMember(doc, "start_enroll_id", "10");
    setCOSMember(doc, "sync_device_records", "0");
    configure(doc);
    plug(chipId(4), {{3, {1}}, {10, {2}}, {12, {3}}});
    ASSERT_EQ(ops_open(m_dev), 0);

    _COSAPI_FPRecord* list = nullptr;
    size_t count = 0;
    ASSERT_EQ(connection()->getFPList(&list, &count), COSRet::OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(list[0].index, 10u);
    EXPECT_EQ(list[1].index, 12u);
    FingerDevice::freeFPList(list, count);

    const _COSAPI_FPRecord doomed = indexRecord(10);
    EXPECT_EQ(connection()->deleteFPList(&doomed, 1), COSRet::OK);
    EXPECT_EQ(slots(), (std::set<uint16_t>{3, 12}));
}

TEST_F(ModuleTest, NewConnectionReconcilesDatabaseAndModule) {
    const auto id = chipId(0x20);
    const auto other = chipId(0x60);
    storeFeature(kUser, 0, 3, id);     // backed
    storeFeature(500, 0, 9, id);       // backed, a system account's finger
    storeFeature(kUser, 1, 7, id);     // its slot is empty
    storeFeature(kUser, 2, 5, other);  // enrolled on another module
    plug(id, {{3, {1}}, {5, {2}}, {9, {3}}});

    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(featureKeys(), (std::set<std::pair<int, int>>{{kUser, 0}, {500, 0}}));
    // Slot 5 belongs to no feature of this module: other software put it there.
    EXPECT_EQ(slots(), (std::set<uint16_t>{3, 9}));

    // The same connection is not reconciled again, even after a detach ...
    m_module->setTemplate(11, {4});
    ops_detach(m_dev);
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(slots(), (std::set<uint16_t>{3, 9, 11}));
    // ... a new one is.
    DeviceManager::getInstance()->disconnect();
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(slots(), (std::set<uint16_t>{3, 9}));
}

// The reconciliation deletes only in the driver's slots: a finger that
// another program or the firmware keeps beyond them stays, though the list
// from the start id on names it.
TEST_F(ModuleTest, ReconciliationKeepsFingersBeyondTheDriversSlots) {
    Json doc = defaultDocument();
    setCOSMember(doc, "max_total_record_count", "10");
    configure(doc);
    const auto id = chipId(0x31);
    storeFeature(kUser, 0, 3, id);
    plug(id, {{3, {1}}, {7, {2}}, {9, {3}}, {10, {4}}, {20, {5}}});
    ASSERT_EQ(ops_open(m_dev), 0);
    // 7 and 9 lie in slots 0 to 9 and no row backs them; 10 and 20 do not.
    EXPECT_EQ(slots(), (std::set<uint16_t>{3, 10, 20}));
    EXPECT_EQ(featureKeys(), (std::set<std::pair<int, int>>{{kUser, 0}}));
}

TEST_F(ModuleTest, ReconciliationSwitchedOff) {
    Json doc = defaultDocument();
    setCOSMember(doc, "sync_device_records", "0");
    configure(doc);
    const auto id = chipId(0x30);
    storeFeature(kUser, 1, 7, id);
    plug(id, {{5, {2}}});
    ASSERT_EQ(ops_open(m_dev), 0);
    EXPECT_EQ(featureKeys().size(), 1u);
    EXPECT_EQ(slots(), (std::set<uint16_t>{5}));
}

// The module enrolled a finger that the database would not take: the slot is
// freed again and the enrolment fails.
TEST_F(ModuleTest, RefusedStoreFreesTheModuleSlot) {
    plug(chipId(5));
    ASSERT_EQ(ops_open(m_dev), 0);
    m_module->setTemplate(9, {7});
    vtbio_enroll_ctx ctx{m_dev, kUser, 0, "thumb"};
    const _COSAPI_FPRecord enrolled = indexRecord(9);
    m_database.refuseWrites(true);
    EXPECT_NE(vtbio_enroll_callback(0, 100, &enrolled, &ctx), 0);
    m_database.refuseWrites(false);
    EXPECT_NE(ctx.storeResult, COSRet::OK);
    EXPECT_EQ(bio_get_ops_result(m_dev), 202);
    EXPECT_TRUE(slots().empty());
    EXPECT_TRUE(featureKeys().empty());
}

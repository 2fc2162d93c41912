// The feature database's rows as the finger operations read them: a damaged
// row of one user, stale rows that name a slot another finger now fills, and
// a match whose user the database cannot name.
#include <future>
#include <thread>

#include "ModuleFixture.h"

using namespace vttest;

namespace {

// Users without an account: the service writes no home file for them.
constexpr int kOther = 424243;
constexpr int kThird = 424244;

class RowsTest : public ModuleTest {
protected:
    std::vector<std::string> listedNames(feature_info* list) {
        std::vector<std::string> names;
        for (const feature_info* f = list; f; f = f->next)
            names.push_back(std::to_string(f->uid) + ":" + (f->index_name ? f->index_name : ""));
        bio_sto_free_feature_info_list(list);
        return names;
    }
    int identify() {
        m_module->presentFinger(fpemu::good(m_finger));
        return ops_identify(m_dev, ACTION_START, -1, 0, -1);
    }
    int verify(int uid, int index) {
        m_module->presentFinger(fpemu::good(m_finger));
        return ops_verify(m_dev, ACTION_START, uid, index);
    }
    std::vector<int> search() {
        m_module->presentFinger(fpemu::good(m_finger));
        std::vector<int> uids;
        feature_info* list = ops_search(m_dev, ACTION_START, -1, 0, -1);
        for (const feature_info* f = list; f; f = f->next) uids.push_back(f->uid);
        bio_sto_free_feature_info_list(list);
        return uids;
    }

    const std::array<uint8_t, 32> m_id = chipId(0x35);
    int m_finger = 7;
};

// A row whose record cannot be built backs nothing: the other users' fingers
// are found, listed and matched as before, and the damaged row is listed as
// an invalid finger.
TEST_F(RowsTest, ADamagedRowBlocksNoOneElse) {
    struct Damage {
        const char* name;
        uint8_t dataType;
        uint32_t length;
    };
    const Damage damages[] = {
        {"index record shorter than 4 bytes", COSAPI_FPDATA_INDEX, 3},
        {"template longer than the record holds", COSAPI_FPDATA_DATA, VTBIO_STORAGE_DATA_SIZE + 1},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        plug(m_id, {{3, {m_finger}}});
        storeFeature(kUser, 0, 3, m_id);
        ASSERT_EQ(ops_open(m_dev), 0);
        // Stored after the open, whose reconciliation would remove it.
        _vtbio_finger_storage storage;
        const _COSAPI_FPRecord slot = indexRecord(3);
        ASSERT_EQ(vtbio_record_2_storage(m_id.data(), 0, &slot, &storage), COSRet::OK);
        storage.dataType = damage.dataType;
        storage.length = damage.length;
        storeStorage(kOther, 0, storage);

        EXPECT_EQ(identify(), kUser);
        EXPECT_EQ(bio_get_ops_result(m_dev), 400);
        EXPECT_EQ(search(), std::vector<int>{kUser});
        EXPECT_EQ(bio_get_ops_result(m_dev), 600);
        EXPECT_EQ(verify(kUser, 0), 0);
        EXPECT_EQ(bio_get_ops_result(m_dev), 300);
        EXPECT_EQ(listedNames(ops_get_feature_list(m_dev, ACTION_START, -1, 0, -1)),
                  (std::vector<std::string>{std::to_string(kUser) + ":finger0",
                                            std::to_string(kOther) + ":finger0" VTBIO_INVALID_FINGER_SUFFIX}));
        EXPECT_EQ(bio_get_ops_result(m_dev), 800);
        // The damaged row's own user has nothing to verify against.
        EXPECT_EQ(verify(kOther, 0), -1);
        EXPECT_EQ(bio_get_ops_result(m_dev), 302);
        m_module->clearFingerEvents();

        ASSERT_TRUE(m_database.exec("DELETE FROM EIGEN_INFO;"));
        DeviceManager::getInstance()->disconnect();
    }
}

// A row whose slot was freed and filled again names the new finger: the
// enrolment that fills the slot removes every other row of this module that
// names it, so the new finger is never taken for the old row's user.
TEST_F(RowsTest, EnrolmentRemovesStaleRowsOfTheSlotItFills) {
    Json doc = defaultDocument();
    setCOSMember(doc, "sync_device_records", "0");
    configure(doc);
    const auto otherModule = chipId(0x36);
    fpemu::FpModule& module = plug(m_id);
    storeFeature(kOther, 0, 0, m_id);         // stale: slot 0 is empty
    storeFeature(kOther, 1, 0, otherModule);  // another module's slot 0
    storeFeature(kUser, 0, 5, m_id);          // another slot
    ASSERT_EQ(ops_open(m_dev), 0);

    m_finger = 9;
    module.presentFingers(std::vector<fpemu::FingerEvent>(module.config().pressCount, fpemu::good(m_finger)));
    char name[] = "thumb";
    ASSERT_EQ(ops_enroll(m_dev, ACTION_START, kThird, 0, name), 0);
    ASSERT_EQ(slots(), (std::set<uint16_t>{0}));
    EXPECT_EQ(featureKeys(), (std::set<std::pair<int, int>>{{kThird, 0}, {kOther, 1}, {kUser, 0}}));

    EXPECT_EQ(identify(), kThird);
    EXPECT_EQ(bio_get_ops_result(m_dev), 400);
    EXPECT_EQ(verify(kOther, 0), -1);
    m_module->clearFingerEvents();
    EXPECT_EQ(verify(kThird, 0), 0);
}

// A matched slot that rows of more than one user name belongs to none of
// them: identification, verification and search report no match. Rows of
// another module do not count while the serial binds them.
TEST_F(RowsTest, ASlotNamedByTwoUsersMatchesNoOne) {
    Json doc = defaultDocument();
    setCOSMember(doc, "sync_device_records", "0");
    configure(doc);
    plug(m_id, {{0, {m_finger}}});
    storeFeature(kOther, 0, 0, m_id);
    storeFeature(kThird, 0, 0, m_id);
    ASSERT_EQ(ops_open(m_dev), 0);

    EXPECT_EQ(identify(), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 401);
    EXPECT_EQ(verify(kOther, 0), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 301);
    EXPECT_EQ(verify(kThird, 0), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 301);
    EXPECT_EQ(search(), std::vector<int>{});
    EXPECT_EQ(bio_get_ops_result(m_dev), 601);

    // The other user's row is of another module: the slot is the third
    // user's alone.
    ASSERT_TRUE(m_database.exec("DELETE FROM EIGEN_INFO;"));
    storeFeature(kOther, 0, 0, chipId(0x36));
    storeFeature(kThird, 0, 0, m_id);
    EXPECT_EQ(identify(), kThird);
    EXPECT_EQ(bio_get_ops_result(m_dev), 400);
    EXPECT_EQ(verify(kThird, 0), 0);
    EXPECT_EQ(bio_get_ops_result(m_dev), 300);
}

// The module matched, but the database cannot name the matched finger's user
// at that moment: identification and search report a failure, not a match.
TEST_F(RowsTest, AMatchWithoutItsUserIsAFailure) {
    plug(m_id, {{3, {m_finger}}});
    storeFeature(kUser, 0, 3, m_id);
    ASSERT_EQ(ops_open(m_dev), 0);

    // The candidates are read, the module waits for the finger; then the
    // database goes away and the finger comes.
    auto whenCapturing = [&](auto operation) {
        auto running = std::async(std::launch::async, operation);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_module->captureState() != fpemu::CaptureState::Verifying &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(m_module->captureState(), fpemu::CaptureState::Verifying);
        m_database.refuseConnections(true);
        m_module->presentFinger(fpemu::good(m_finger));
        auto result = running.get();
        m_database.refuseConnections(false);
        return result;
    };
    EXPECT_EQ(whenCapturing([&] { return ops_identify(m_dev, ACTION_START, -1, 0, -1); }), -1);
    EXPECT_EQ(bio_get_ops_result(m_dev), 402);
    EXPECT_EQ(whenCapturing([&] { return ops_search(m_dev, ACTION_START, -1, 0, -1); }), nullptr);
    EXPECT_EQ(bio_get_ops_result(m_dev), 602);

    // With the database back the same finger is identified and found.
    EXPECT_EQ(identify(), kUser);
    EXPECT_EQ(search(), std::vector<int>{kUser});
}

}  // namespace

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
    // Stores a feature whose one sample is the given record.
    void storeStorage(int uid, int index, _vtbio_finger_storage storage) {
        std::vector<char> text(VTBIO_STORAGE_TEXT_BUFFER_SIZE);
        bio_base64_encode(reinterpret_cast<unsigned char*>(&storage), text.data(), sizeof(storage));
        std::string name = "finger" + std::to_string(index);
        feature_info* f = bio_sto_new_feature_info(uid, BioT_FingerPrint, m_name, index, &name[0]);
        f->sample = bio_sto_new_feature_sample(1, text.data());
        sqlite3* db = bio_sto_connect_db();
        ASSERT_EQ(bio_sto_set_feature_info(db, f), 0);
        bio_sto_disconnect_db(db);
        bio_sto_free_feature_info_list(f);
    }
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

}  // namespace

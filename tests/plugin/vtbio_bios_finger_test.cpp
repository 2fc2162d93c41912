// BIOS-finger mode against small firmware tables: the system user's one
// candidate, the refusals, and the feature lists made from records and
// verification results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BiosTable.h"
#include "ConfigManager.h"
#include "DeviceRecord.h"
#include "FingerDevice.h"
#include "TestConfig.h"
#include "vtbio_bios_finger.h"

namespace {

// Checks how BIOS-finger mode picks a user's one module slot from a firmware table and the
// bios_fingers configuration, and how records and verification results become feature lists. Each
// test writes a scratch table and a configuration through configure, which reloads ConfigManager,
// and only then reads. The read helper builds a module view from a record vector, checks the
// call's contract on both outcomes, and frees the list either way. The destructor writes an empty
// configuration and reloads it, so no later test inherits bios_fingers.
constexpr int kRoot = 0;
constexpr int kDaemon = 1;       // a system user the table does not name
constexpr int kNoUser = 424242;  // no system user at all

// Value-initialization zeroes every field, then only type and index are set, so the record names a
// module slot by its number alone.
_COSAPI_FPRecord indexRecord(size_t index) {
    _COSAPI_FPRecord r{};
    r.type = COSAPI_FPDATA_INDEX;
    r.index = index;
    return r;
}

class BiosFingerTest : public ::testing::Test {
protected:
    // m_dev is read from m_record in the initializer list; this works only because m_record is
    // declared before m_dev, since members are built in declaration order.
    BiosFingerTest() : m_dev(m_record.get()) {}
    ~BiosFingerTest() override {
        m_config.write("");
        ConfigManager::getInstance()->loadConfig(true);
    }
    // The configuration is parsed against the table as it stands.
    void configure(const vttest::BiosTable& table, const char* biosFingers) {
        m_table.write(table);
        vttest::Json doc = vttest::defaultDocument();
        // A null biosFingers leaves the member out of the document altogether, which is how a test
        // switches the mode off.
        if (biosFingers) vttest::setMember(doc.get(), "bios_fingers", biosFingers);
        m_config.write(vttest::print(doc.get()));
        // This assertion sits inside a void helper, so a failed load returns from configure only
        // and the calling test goes on.
        ASSERT_EQ(ConfigManager::getInstance()->loadConfig(true), COSRet::OK);
    }
    // The slot read for the user, or the failure.
    COSRet read(int uid, const std::vector<_COSAPI_FPRecord>& module, size_t* slot) {
        vtbio_module_view view;
        const uint8_t serial[32] = {};
        view.serial = serial;
        view.records = module.data();
        view.count = module.size();
        _COSAPI_FPRecord* list = nullptr;
        size_t count = 0;
        // The on-form takes the module's records from the view instead of asking the device, so
        // each test decides what the module holds.
        COSRet code = vtbio_bios_finger_read_on(m_dev, view, uid, &list, &count);
        if (code == COSRet::OK) {
            // These are expectations rather than assertions, so the list is still freed below when
            // one fails; on success exactly one index record comes back.
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(list[0].type, COSAPI_FPDATA_INDEX);
            *slot = list[0].index;
        } else {
            // A refusal must hand back nothing to free: a null list and a count of zero.
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(count, 0u);
        }
        FingerDevice::freeFPList(list, count);
        return code;
    }

    vttest::ScratchBiosTable m_table;
    vttest::ScratchConfig m_config;
    vttest::DeviceRecord m_record;
    bio_dev* const m_dev;
};

}  // namespace

// The firmware knows the finger by the low eight bits of its id; the module
// holds it under the whole id.
TEST_F(BiosFingerTest, FingerIdResolvesThroughItsLowByte) {
    // Worked: 261 is 256 + 5, so its low byte 5 matches root's table entry; the module is then
    // searched for 261 itself, which is why a module holding only slot 5 finds nothing below.
    configure(vttest::BiosTable().entry(0, "nobody", 1).entry(1, "root", 5),
              R"([{"finger_id": 261, "user_type": "root"}])");
    size_t slot = 0;
    ASSERT_EQ(read(kRoot, {indexRecord(3), indexRecord(261)}, &slot), COSRet::OK);
    EXPECT_EQ(slot, 261u);
    EXPECT_EQ(read(kRoot, {indexRecord(5)}, &slot), COSRet::DEV_DATA_NOT_FOUND);
    EXPECT_EQ(read(kRoot, {}, &slot), COSRet::DEV_DATA_NOT_FOUND);
    _COSAPI_FPRecord templ{};
    templ.type = COSAPI_FPDATA_DATA;
    // A template record on the module makes the read refuse outright, even with slot 261 after it.
    EXPECT_EQ(read(kRoot, {templ, indexRecord(261)}, &slot), COSRet::NOT_SUPPORTED);
}

TEST_F(BiosFingerTest, UsersWithoutAFirmwareFinger) {
    // The table names only root, so the daemon uid and a uid with no user get NOT_SUPPORTED,
    // although the configuration lists two fingers and both slots are on the module.
    configure(vttest::BiosTable().entry(0, "root", 5),
              R"([{"finger_id": 5, "user_type": "root"}, {"finger_id": 9, "user_type": "common"}])");
    size_t slot = 0;
    const std::vector<_COSAPI_FPRecord> module{indexRecord(5), indexRecord(9)};
    EXPECT_EQ(read(kDaemon, module, &slot), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(read(kNoUser, module, &slot), COSRet::NOT_SUPPORTED);
    ASSERT_EQ(read(kRoot, module, &slot), COSRet::OK);
    EXPECT_EQ(slot, 5u);
}

TEST_F(BiosFingerTest, ModeOffOrEmptyTableRefusesEveryUser) {
    size_t slot = 0;
    const std::vector<_COSAPI_FPRecord> module{indexRecord(5)};
    configure(vttest::BiosTable().entry(0, "root", 5), nullptr);
    EXPECT_EQ(read(kRoot, module, &slot), COSRet::NOT_SUPPORTED);
    configure(vttest::BiosTable().entry(0, "root", 5), "[]");
    DevConfigAll* config = nullptr;
    ASSERT_EQ(ConfigManager::getInstance()->getCurConfig(&config), COSRet::OK);
    // Proves that "[]" switches the mode on, so the refusal that follows comes from the empty list
    // and not from the mode being off.
    EXPECT_TRUE(config->getBiosFingers()->isEnabled());
    EXPECT_EQ(read(kRoot, module, &slot), COSRet::NOT_SUPPORTED);
}

TEST_F(BiosFingerTest, FirstEntryOfAUserWins) {
    // Root appears twice in the table, with 7 first.
    configure(vttest::BiosTable().entry(0, "root", 7).entry(1, "root", 8),
              R"([{"finger_id": 7, "user_type": "root"}, {"finger_id": 8, "user_type": "root"}])");
    size_t slot = 0;
    ASSERT_EQ(read(kRoot, {indexRecord(7), indexRecord(8)}, &slot), COSRet::OK);
    EXPECT_EQ(slot, 7u);
    // Only the first is looked for, even when the second is on the module.
    EXPECT_EQ(read(kRoot, {indexRecord(8)}, &slot), COSRet::DEV_DATA_NOT_FOUND);
}

TEST_F(BiosFingerTest, ReadArguments) {
    configure(vttest::BiosTable().entry(0, "root", 5), "[]");
    _COSAPI_FPRecord* list = nullptr;
    size_t count = 0;
    // Each null argument is refused with ARGUMENTBAD.
    EXPECT_EQ(vtbio_bios_finger_read(nullptr, kRoot, &list, &count), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_bios_finger_read(m_dev, kRoot, nullptr, &count), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_bios_finger_read(m_dev, kRoot, &list, nullptr), COSRet::ARGUMENTBAD);
    // The refusal comes before the module is asked.
    EXPECT_EQ(vtbio_bios_finger_read(m_dev, kRoot, &list, &count), COSRet::NOT_SUPPORTED);
    feature_info* out = nullptr;
    EXPECT_EQ(vtbio_bios_read_infolist(m_dev, kRoot, &out), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(out, nullptr);
    // After the connection is dropped, both calls return ARGUMENTBAD instead of NOT_SUPPORTED: the
    // connection is checked before the configuration.
    m_record.dropConnection();
    EXPECT_EQ(vtbio_bios_finger_read(m_dev, kRoot, &list, &count), COSRet::ARGUMENTBAD);
    EXPECT_EQ(vtbio_bios_read_infolist(m_dev, kRoot, &out), COSRet::ARGUMENTBAD);
}

TEST_F(BiosFingerTest, FeatureListsRunFromTheLastRecord) {
    const _COSAPI_FPRecord records[] = {indexRecord(3), indexRecord(9), indexRecord(12)};
    feature_info* out = nullptr;
    // Records 3, 9 and 12 for uid 1000. Entries are numbered by position, not by slot, and the
    // chain starts from the last record, so the expected order is 2, 1, 0 with names
    // finger_<uid>_<position>.
    ASSERT_EQ(vtbio_bios_records_2_infolist(m_dev, 1000, records, 3, &out), COSRet::OK);
    std::vector<std::pair<int, std::string>> features;
    for (const feature_info* f = out; f; f = f->next) {
        features.emplace_back(f->index, f->index_name);
        EXPECT_EQ(f->uid, 1000);
        ASSERT_NE(f->sample, nullptr);
        // Each sample holds 41020 characters, the length the database tests expect from one
        // encoded storage record.
        EXPECT_EQ(std::strlen(f->sample->data), 41020u);
    }
    bio_sto_free_feature_info_list(out);
    EXPECT_EQ(features, (std::vector<std::pair<int, std::string>>{
                            {2, "finger_1000_2"}, {1, "finger_1000_1"}, {0, "finger_1000_0"}}));

    _COSAPI_VerifyFPResult results[1] = {};
    results[0].record = indexRecord(4);
    ASSERT_EQ(vtbio_bios_verify_results_2_infolist(m_dev, 5, results, 1, &out), COSRet::OK);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->index_name, "finger_5_0");
    bio_sto_free_feature_info_list(out);

    // The out pointer is preset to a non-null value that is never dereferenced, so the null seen
    // afterwards proves the call wrote it.
    out = reinterpret_cast<feature_info*>(1);
    EXPECT_EQ(vtbio_bios_records_2_infolist(m_dev, 5, records, 0, &out), COSRet::OK);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<feature_info*>(1);
    EXPECT_EQ(vtbio_bios_records_2_infolist(m_dev, 5, nullptr, 1, &out), COSRet::ARGUMENTBAD);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(vtbio_bios_verify_results_2_infolist(m_dev, 5, results, 1, nullptr),
              COSRet::ARGUMENTBAD);
    // A record the feature cannot be made of frees what was made before it.
    m_record.dropConnection();
    out = reinterpret_cast<feature_info*>(1);
    EXPECT_EQ(vtbio_bios_records_2_infolist(m_dev, 5, records, 3, &out), COSRet::ARGUMENTBAD);
    EXPECT_EQ(out, nullptr);
}

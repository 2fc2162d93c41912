// The four progress callbacks: which module states become notifications, the
// final results of each outcome, the enrolment's store into the database and
// the search's list of matched features.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ConfigManager.h"
#include "DeviceRecord.h"
#include "FingerDevice.h"
#include "ScratchDatabase.h"
#include "TestConfig.h"
#include "vtbio_callbacks.h"
#include "vtbio_database.h"

namespace {

// Drives the enrolment, verify, identify and search callbacks with module status codes and checks
// the three device fields they may write. Before each call, sentinels sets the device status,
// result and notification to kSentinel, so any field still holding it was left untouched.
// Mid-operation states change at most the notification, while final outcomes set the status to
// zero and write both result and notification. A finished enrolment with a record writes a feature
// into the scratch database and leaves its outcome in the context's storeResult. A successful
// search leaves a feature list in the range context, which the test must free. The constructor
// loads the default configuration, so BIOS-finger mode is off unless a test turns it on.
constexpr int kUser = 424242;
// None of the expected codes equals 777, so a field still at this value after a call was not
// written by it.
constexpr int kSentinel = 777;

// The callbacks return int, so COSRet values are compared through their raw form; the same
// conversion feeds COSRet codes in as module statuses.
int raw(COSRet code) { return static_cast<int>(cosRaw(code)); }

class CallbackTest : public ::testing::Test {
protected:
    // m_dev comes from m_record, which is declared before it. The default document is loaded
    // before the sentinels are set, so each test starts from the same configuration and device
    // fields.
    CallbackTest() : m_dev(m_record.get()) {
        m_config.write(vttest::print(vttest::defaultDocument().get()));
        ConfigManager::getInstance()->loadConfig(true);
        sentinels();
    }
    // Writes an empty configuration and reloads it, so a test that turned on bios_fingers does not
    // leave it on for the next; the reload's result is not checked.
    ~CallbackTest() override {
        m_config.write("");
        ConfigManager::getInstance()->loadConfig(true);
    }
    void sentinels() {
        bio_set_dev_status(m_dev, kSentinel);
        bio_set_ops_abs_result(m_dev, kSentinel);
        bio_set_notify_abs_mid(m_dev, kSentinel);
    }
    // The label names which step failed, since one loop checks several callbacks.
    void expectStatus(int devStatus, int result, int notify, const char* what) {
        EXPECT_EQ(bio_get_dev_status(m_dev), devStatus) << what;
        EXPECT_EQ(bio_get_ops_result(m_dev), result) << what;
        EXPECT_EQ(bio_get_notify_mid(m_dev), notify) << what;
    }

    vttest::ScratchConfig m_config;
    vttest::ScratchDatabase m_database;
    vttest::DeviceRecord m_record;
    bio_dev* const m_dev;
};

_COSAPI_FPRecord indexRecord(size_t index) {
    _COSAPI_FPRecord r{};
    r.type = COSAPI_FPDATA_INDEX;
    r.index = index;
    return r;
}

}  // namespace

TEST_F(CallbackTest, EnrollmentStatesBecomeNotifications) {
    // The context carries the device, the user, the finger index and its name; the last two are
    // read back later as index and indexName.
    vtbio_enroll_ctx ctx{m_dev, kUser, 0, "n"};
    const std::pair<uint32_t, int> cases[] = {
        {0x8000001Bu, 1032},      {0x8000001Fu, kSentinel}, {0x80000020u, 1037},
        {0x80000022u, kSentinel}, {0x80000023u, 1040},      {0x80000024u, 1041},
        {0x80000055u, kSentinel}, {0x8000005Eu, 1093},      {0x8000005Fu, 1042},
    };
    // A pair whose second value is kSentinel is a state that notifies nothing; each of the others
    // sets only the notification. Status and result stay untouched in every case, with progress 40
    // and no record.
    for (const auto& c : cases) {
        sentinels();
        EXPECT_EQ(vtbio_enroll_callback(static_cast<int>(c.first), 40, nullptr, &ctx), 0);
        expectStatus(kSentinel, kSentinel, c.second, "state");
    }
}

TEST_F(CallbackTest, EnrollmentOutcomes) {
    vtbio_enroll_ctx ctx{m_dev, kUser, 0, "n"};
    const std::pair<uint32_t, int> cases[] = {
        {0x80000029u, 203}, {0x8000001Au, 204}, {0x80000021u, 202},
        {0x8000002Cu, 202}, {0x80000001u, 202}, {0x80000003u, 202},
    };
    for (const auto& c : cases) {
        sentinels();
        EXPECT_EQ(vtbio_enroll_callback(static_cast<int>(c.first), 40, nullptr, &ctx), 0);
        // Each outcome ends the operation: status 0, and the same code as both result and
        // notification.
        expectStatus(0, c.second, c.second, "outcome");
    }
    sentinels();
    // Without a context the callback has no device to write to, so all three fields keep their
    // sentinels.
    EXPECT_EQ(vtbio_enroll_callback(0, 100, nullptr, nullptr), raw(COSRet::ARGUMENTBAD));
    expectStatus(kSentinel, kSentinel, kSentinel, "no context");
}

// Storage full and a finger already enrolled are shown before the result.
TEST_F(CallbackTest, EnrollmentRefusalsKeepTheirNotification) {
    vtbio_enroll_ctx ctx{m_dev, kUser, 0, "n"};
    EXPECT_EQ(vtbio_enroll_callback(raw(COSRet::DEV_STORAGE_FULL), 0, nullptr, &ctx), 0);
    expectStatus(0, 202, 1043, "storage full");
    sentinels();
    EXPECT_EQ(vtbio_enroll_callback(0x80000044, 100, nullptr, &ctx), 0);
    expectStatus(0, 202, 1094, "duplicate");
}

TEST_F(CallbackTest, FinishedEnrollmentIsStored) {
    vtbio_enroll_ctx ctx{m_dev, kUser, 4, "left index"};
    _COSAPI_FPRecord slot = indexRecord(17);
    // Status 0 at progress 100 with a record finishes the enrolment, storing slot 17 under the
    // context's user, index 4 and name.
    EXPECT_EQ(vtbio_enroll_callback(0, 100, &slot, &ctx), 0);
    EXPECT_EQ(ctx.storeResult, COSRet::OK);
    // Success sets nothing: the service reports it.
    expectStatus(kSentinel, kSentinel, kSentinel, "stored");
    EXPECT_EQ(m_database.featureRowCount(), 1);
    // The database must still answer a query after the callback's store.
    EXPECT_TRUE(m_database.exec("SELECT 1"));

    vtbio_module_view view;
    const uint8_t zero[32] = {};
    view.serial = zero;
    // snBinding 1 counts only features stored with the view's serial, and the view's only record
    // is the stored slot, so a count of one shows the callback's row is backed on this module.
    view.snBinding = 1;
    view.records = &slot;
    view.count = 1;
    size_t count = 0;
    // A null list with a count asks for the number of backed records alone, here for index 4 only.
    ASSERT_EQ(vtbio_db_read_range_on(m_dev, view, kUser, 4, 4, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
}

// A finger the database refuses is a failed enrolment.
TEST_F(CallbackTest, RefusedStoreFailsTheEnrollment) {
    vtbio_enroll_ctx ctx{m_dev, kUser, 4, "left index"};
    _COSAPI_FPRecord slot = indexRecord(17);
    m_database.refuseWrites(true);
    // The callback returns the store's failure as its raw code and ends the enrolment as failed,
    // with the same 202 pair as other failed outcomes.
    EXPECT_EQ(vtbio_enroll_callback(0, 100, &slot, &ctx), raw(COSRet::DEV_STORAGE_ERROR));
    m_database.refuseWrites(false);
    EXPECT_EQ(ctx.storeResult, COSRet::DEV_STORAGE_ERROR);
    expectStatus(0, 202, 202, "refused");
    EXPECT_EQ(m_database.featureRowCount(), 0);

    // No record to store at all.
    sentinels();
    // The same failure pair is reported when status 0 arrives with no record to store.
    EXPECT_EQ(vtbio_enroll_callback(0, 100, nullptr, &ctx), raw(COSRet::ARGUMENTBAD));
    expectStatus(0, 202, 202, "no record");
}

TEST_F(CallbackTest, VerificationOutcomes) {
    struct Case {
        uint32_t status;
        int verify[2];    // result, notification
        int identify[2];
        int search[2];
    };
    // Each row gives the expected result and notification for each callback; only one row has a
    // notification that differs from its result, and only for verify.
    const Case cases[] = {
        {0x8000001Eu, {301, 301}, {401, 401}, {601, 601}},
        {0x80000003u, {302, 1008}, {402, 402}, {602, 602}},
        {0x80000029u, {303, 303}, {403, 403}, {603, 603}},
        {0x8000001Au, {304, 304}, {404, 404}, {604, 604}},
        {0x80000002u, {302, 302}, {402, 402}, {602, 602}},
        {0x8000002Cu, {302, 302}, {402, 402}, {602, 602}},
    };
    vtbio_verify_ctx verify{m_dev, kUser, 0};
    vtbio_range_ctx range{m_dev, kUser, 0, -1};
    for (const Case& c : cases) {
        const int status = static_cast<int>(c.status);
        sentinels();
        EXPECT_EQ(vtbio_verify_callback(status, 1, nullptr, 0, &verify), 0);
        expectStatus(0, c.verify[0], c.verify[1], "verify");
        sentinels();
        EXPECT_EQ(vtbio_identify_callback(status, 1, nullptr, 0, &range), 0);
        expectStatus(0, c.identify[0], c.identify[1], "identify");
        sentinels();
        EXPECT_EQ(vtbio_search_callback(status, 1, nullptr, 0, &range), 0);
        expectStatus(0, c.search[0], c.search[1], "search");
        // No failing outcome leaves a feature list behind in the range context.
        EXPECT_EQ(range.featureList, nullptr);
    }
    sentinels();
    EXPECT_EQ(vtbio_verify_callback(0, 1, nullptr, 0, &verify), 0);
    expectStatus(0, 300, 300, "verify match");
    // A match that no stored feature names has no user to report: a failure.
    sentinels();
    // Status 0 with no results finds no stored feature, so identify reports failure and leaves
    // matchedUid at -1.
    EXPECT_EQ(vtbio_identify_callback(0, 1, nullptr, 0, &range), 0);
    expectStatus(0, 402, 402, "identify match without a feature");
    EXPECT_EQ(range.matchedUid, -1);
    sentinels();
    EXPECT_EQ(vtbio_search_callback(0, 1, nullptr, 0, &range), 0);
    expectStatus(0, 602, 602, "search match without a feature");
    EXPECT_EQ(range.featureList, nullptr);
}

TEST_F(CallbackTest, VerificationStatesBecomeNotifications) {
    vtbio_verify_ctx verify{m_dev, kUser, 0};
    vtbio_range_ctx range{m_dev, kUser, 0, -1};
    const std::pair<uint32_t, int> cases[] = {
        {0x8000001Bu, 1032}, {0x8000001Fu, 1036}, {0x80000022u, 1039},
        {0x8000001Au, 4},    {0x80000055u, 1092}, {0x80000009u, 6},
    };
    for (const auto& c : cases) {
        // The same six states map to the same notification in all three callbacks, and none of
        // them touches status or result.
        for (auto* callback : {vtbio_verify_callback, vtbio_identify_callback, vtbio_search_callback}) {
            sentinels();
            // The callbacks take an untyped context: verify expects a vtbio_verify_ctx, while
            // identify and search expect a vtbio_range_ctx, and the compiler cannot catch a
            // mismatch.
            void* ctx = callback == vtbio_verify_callback ? static_cast<void*>(&verify)
                                                          : static_cast<void*>(&range);
            EXPECT_EQ(callback(static_cast<int>(c.first), 0, nullptr, 0, ctx), 0);
            expectStatus(kSentinel, kSentinel, c.second, "state");
        }
    }
    for (auto* callback : {vtbio_verify_callback, vtbio_identify_callback, vtbio_search_callback})
        EXPECT_EQ(callback(0, 1, nullptr, 0, nullptr), raw(COSRet::ARGUMENTBAD));
}

TEST_F(CallbackTest, SearchListsTheMatchedFeatures) {
    vtbio_enroll_ctx enroll{m_dev, kUser, 0, "a"};
    _COSAPI_FPRecord a = indexRecord(10), b = indexRecord(11);
    // Two fingers are enrolled through the callback itself: slot 10 as index 0 named "a", and slot
    // 11 as index 1 named "b".
    ASSERT_EQ(vtbio_enroll_callback(0, 100, &a, &enroll), 0);
    enroll.index = 1;
    enroll.indexName = "b";
    ASSERT_EQ(vtbio_enroll_callback(0, 100, &b, &enroll), 0);

    _COSAPI_VerifyFPResult result{};
    result.record = b;
    vtbio_range_ctx range{m_dev, kUser, 0, -1};
    // The one result names slot 11, so the list holds only the feature backed by it, index 1 "b",
    // with no second entry.
    EXPECT_EQ(vtbio_search_callback(0, 1, &result, 1, &range), 0);
    expectStatus(0, 600, 600, "found");
    ASSERT_NE(range.featureList, nullptr);
    EXPECT_EQ(range.featureList->index, 1);
    EXPECT_STREQ(range.featureList->index_name, "b");
    EXPECT_EQ(range.featureList->next, nullptr);
    bio_sto_free_feature_info_list(range.featureList);

    // Without a connection no list can be made.
    range.featureList = nullptr;
    m_record.dropConnection();
    sentinels();
    // Without a connection the callback cannot build the list, so it reports search failure 602.
    EXPECT_EQ(vtbio_search_callback(0, 1, &result, 1, &range), raw(COSRet::ARGUMENTBAD));
    expectStatus(0, 602, 602, "no connection");
}

TEST_F(CallbackTest, SearchInBiosFingerModeNamesResultsByPosition) {
    vttest::Json doc = vttest::defaultDocument();
    vttest::setMember(doc.get(), "bios_fingers", "[]");
    m_config.write(vttest::print(doc.get()));
    ASSERT_EQ(ConfigManager::getInstance()->loadConfig(true), COSRet::OK);

    _COSAPI_VerifyFPResult results[2] = {};
    results[0].record = indexRecord(7);
    results[1].record = indexRecord(8);
    // With BIOS-finger mode on, names come from each result's position and the context's user 0,
    // not from stored features. Two results give finger_0_1 first and finger_0_0 second, with
    // index 1 even though the context's range is 3 to 3. The empty feature table shows that no row
    // was written.
    vtbio_range_ctx range{m_dev, 0, 3, 3};
    EXPECT_EQ(vtbio_search_callback(0, 1, results, 2, &range), 0);
    expectStatus(0, 600, 600, "found");
    ASSERT_NE(range.featureList, nullptr);
    EXPECT_STREQ(range.featureList->index_name, "finger_0_1");
    EXPECT_EQ(range.featureList->index, 1);
    ASSERT_NE(range.featureList->next, nullptr);
    EXPECT_STREQ(range.featureList->next->index_name, "finger_0_0");
    bio_sto_free_feature_info_list(range.featureList);
    EXPECT_EQ(m_database.featureRowCount(), 0);
}

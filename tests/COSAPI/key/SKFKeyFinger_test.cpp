// The smart keys' fingerprint operations against the emulated key's sensor:
// the state table, enrolment by list difference, the user identifier, the
// list, verification results and deletion.
#include <gtest/gtest.h>

#include "COSAPIRecord.h"
#include "FPAPI_SKFUKey.h"
#include "FPAPI_SKFUartUKey.h"
#include "KeyRig.h"

using keytest::Bytes;
using keytest::WbfKeyRig;

namespace {

// Commands of one INS the sensor received.
std::vector<Bytes> sent(const skemu::FingerSensor& sensor, uint8_t ins) {
    // Keeps the sensor's commands whose second byte matches, in the order they arrived, so tests
    // can count them or take the first or last one.
    std::vector<Bytes> out;
    for (const Bytes& c : sensor.commands()) {
        if (c[1] == ins) out.push_back(c);
    }
    return out;
}

// Allocates n records with COSAPI_NewFPRecord and frees the same count with COSAPI_DeleteFPRecord
// when the holder leaves scope.
struct Records {
    explicit Records(size_t n) : count(n) { COSAPI_NewFPRecord(n, &records); }
    ~Records() { COSAPI_DeleteFPRecord(records, count); }
    _COSAPI_FPRecord* records = nullptr;
    size_t count;
};

}  // namespace

// Every state byte the key reports, as the state byte of a 9000 answer and
// as SW2 of a 6Fxx status word.
TEST(SKFKeyFinger, StateBytesMapToTheirCodes) {
    // Each row is tried twice below, once as a plain state byte and once as SW2 of a 6Fxx status
    // word. Both forms must map to the same code.
    struct Row {
        uint8_t state;
        COSRet code;
    };
    // Several bytes share one code; for example E0, D0 and F0 all give DEV_WAITING. Bytes outside
    // the table, such as 0x42 and 0xFF, give UNKOWN.
    const Row rows[] = {
        {0xE0, COSRet::DEV_WAITING},           {0xD0, COSRet::DEV_WAITING},
        {0xF0, COSRet::DEV_WAITING},           {0xD6, COSRet::DEV_FP_WAIT_FINGEROFF},
        {0xEB, COSRet::DEV_FP_WAIT_FINGEROFF}, {0xE2, COSRet::DEV_FP_COMMON_ERROR},
        {0xF2, COSRet::DEV_FP_COMMON_ERROR},   {0x09, COSRet::DEV_FP_COMMON_ERROR},
        {0xE3, COSRet::DEV_OP_CANCEL},         {0xF3, COSRet::DEV_OP_CANCEL},
        {0xE9, COSRet::DEV_STORAGE_ERROR},     {0xF6, COSRet::DEV_STORAGE_ERROR},
        {0x08, COSRet::DEV_STORAGE_ERROR},     {0xE4, COSRet::DEV_FP_GOOD_FINGER},
        {0xE5, COSRet::DEV_FP_REDUNDANT},      {0xE6, COSRet::DEV_FP_BAD_IMAGE},
        {0xD2, COSRet::DEV_FP_BAD_IMAGE},      {0xE7, COSRet::DEV_FP_NO_FINGER},
        {0xF4, COSRet::DEV_FP_NO_FINGER},      {0xE8, COSRet::DEV_FP_NOT_FULL_FINGER},
        {0xF5, COSRet::DEV_FP_NOT_FULL_FINGER}, {0xEA, COSRet::DEV_TIMEOUT},
        {0xF7, COSRet::DEV_TIMEOUT},           {0x00, COSRet::DEV_BUSY},
        {0x03, COSRet::DEV_STATE_INVALID},     {0x05, COSRet::DEV_DATA_NOT_FOUND},
        {0x42, COSRet::UNKOWN},                {0xFF, COSRet::UNKOWN},
    };
    WbfKeyRig rig(false);
    FPAPI_SKFUKey fp(&rig.transport);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(row.state));
        for (bool asStatusWord : {false, true}) {
            // In the status-word form, 0x6F00 | state turns state E6 into the status word 6FE6.
            rig.sensor->scriptEnrolment({asStatusWord ? uint16_t(0x6F00 | row.state) : uint16_t(row.state)});
            // Each round starts a new enrolment, so the single getEnrollFPState call reads exactly
            // the one scripted state.
            ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
            EXPECT_EQ(row.code, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, nullptr));
        }
    }
    // The completions: E1, D1, F1 end an enrolment with a new finger.
    for (uint8_t done : {0xE1, 0xD1, 0xF1}) {
        // Each completion stores one more finger on the sensor, which the count below checks.
        rig.sensor->scriptEnrolment({done});
        ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
        EXPECT_EQ(COSRet::OK, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, nullptr));
    }
    EXPECT_EQ(3u, rig.sensor->fingers().size());
}

// Fingers 0, 1 and 7 exist beforehand. The script reports no finger, then a good finger, then
// completion, and the sensor stores the new finger at index 5 with userId.
TEST(SKFKeyFinger, EnrolmentNamesTheNewFingerByListDifference) {
    WbfKeyRig rig(false);
    rig.sensor->addFinger(0, Bytes(32, 0x10));
    rig.sensor->addFinger(1, Bytes(32, 0x11));
    rig.sensor->addFinger(7, Bytes(32, 0x17));
    const Bytes userId(32, 0x55);
    rig.sensor->scriptEnrolment({0xE7, 0xE4, 0xE1}, 5, userId);
    FPAPI_SKFUKey fp(&rig.transport);
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
    _COSAPI_FPRecord record{};
    EXPECT_EQ(COSRet::DEV_FP_NO_FINGER, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, &record));
    EXPECT_EQ(COSRet::DEV_FP_GOOD_FINGER, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, &record));
    // At completion the list taken when the enrolment started is compared with a new list. Index 5
    // is the only added entry, so the record becomes an index record holding 5.
    ASSERT_EQ(COSRet::OK, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, &record));
    EXPECT_EQ(COSAPI_FPDATA_INDEX, record.type);
    EXPECT_EQ(5u, record.index);
    // Lists: one when the enrolment started, one at completion.
    EXPECT_EQ(2u, sent(*rig.sensor, 0xF6).size());

    // A caller asking for the data type receives the new finger's user id.
    rig.sensor->scriptEnrolment({0xE1}, 2, Bytes(32, 0x66));
    // The record asks for the data type, so it is filled with the new finger's 32-byte user id.
    // COSAPI_FreeFPRecord then releases that data.
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
    _COSAPI_FPRecord data{};
    data.type = COSAPI_FPDATA_DATA;
    ASSERT_EQ(COSRet::OK, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, &data));
    ASSERT_EQ(COSAPI_FPDATA_DATA, data.type);
    EXPECT_EQ(Bytes(32, 0x66), Bytes(data.data, data.data + data.size));
    COSAPI_FreeFPRecord(&data);
}

// A completion whose list gained no entry (the key stored the finger over
// one it held): no record asked for is success, an index record cannot be
// named, a data record receives what one user-identifier query answers.
TEST(SKFKeyFinger, CompletionWithoutANewFinger) {
    // Finger 4 exists beforehand and every round enrols over index 4, so the list at completion
    // equals the list at start.
    WbfKeyRig rig(false);
    rig.sensor->addFinger(4, Bytes(32, 0x44));
    FPAPI_SKFUKey fp(&rig.transport);
    struct Case {
        bool withRecord;
        _COSAPI_FPDataType type;
        COSRet expected;
        size_t userIdQueries;
    };
    // With no record the result is OK with no user-id query. An EMPTY or INDEX record gives
    // ARGUMENTBAD. A DATA record gives OK after exactly one 0x7F query.
    for (const Case& c : {Case{false, COSAPI_FPDATA_EMPTY, COSRet::OK, 0},
                          Case{true, COSAPI_FPDATA_EMPTY, COSRet::ARGUMENTBAD, 0},
                          Case{true, COSAPI_FPDATA_INDEX, COSRet::ARGUMENTBAD, 0},
                          Case{true, COSAPI_FPDATA_DATA, COSRet::OK, 1}}) {
        SCOPED_TRACE(testing::Message() << c.withRecord << " " << c.type);
        // The key stores the finger over the one it already holds.
        rig.sensor->scriptEnrolment({0xE1}, 4);
        ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
        // The sensor's log grows across rounds, so the queries are counted as a difference from
        // this value.
        const size_t queriesBefore = sent(*rig.sensor, 0x7F).size();
        _COSAPI_FPRecord record{};
        record.type = c.type;
        // Index 99 is a marker that shows a refused record was left untouched.
        if (c.type != COSAPI_FPDATA_DATA) record.index = 99;
        EXPECT_EQ(c.expected,
                  fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, c.withRecord ? &record : nullptr));
        EXPECT_EQ(c.userIdQueries, sent(*rig.sensor, 0x7F).size() - queriesBefore);
        if (c.type == COSAPI_FPDATA_DATA) {
            ASSERT_EQ(COSAPI_FPDATA_DATA, record.type);
            EXPECT_EQ(Bytes(32, 0xA4), Bytes(record.data, record.data + record.size));
            COSAPI_FreeFPRecord(&record);
        } else {
            EXPECT_EQ(c.type, record.type);  // not made to look like a result
            EXPECT_EQ(99u, record.index);
        }
    }

    // A completion with no enrolment started here has nothing to compare.
    FPAPI_SKFUKey fresh(&rig.transport);
    // Only other started an enrolment. fresh never did, so it has no start list to compare and
    // reports DEV_STATE_INVALID. The start list is held per object.
    rig.sensor->scriptEnrolment({0xE1});
    FPAPI_SKFUKey other(&rig.transport);
    ASSERT_EQ(COSRet::OK, other.enrollFP(rig.dev(), rig.ctx(), nullptr));
    EXPECT_EQ(COSRet::DEV_STATE_INVALID, fresh.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, nullptr));
}

TEST(SKFKeyFinger, ListsAndTheirCapacity) {
    WbfKeyRig rig(false);
    FPAPI_SKFUKey fp(&rig.transport);
    // With no fingers and room for 5, the call returns OK and sets count to 0.
    size_t count = 5;
    Records list(3);
    ASSERT_EQ(COSRet::OK, fp.getFPList(rig.dev(), rig.ctx(), list.records, &count));
    EXPECT_EQ(0u, count);
    rig.sensor->addFinger(2, Bytes(32, 2));
    rig.sensor->addFinger(9, Bytes(32, 9));
    rig.sensor->addFinger(11, Bytes(32, 11));
    // Three fingers but room for two: the call returns BUFFER_TOO_SMALL, sets count to the needed
    // 3 and leaves the records untouched.
    count = 2;
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fp.getFPList(rig.dev(), rig.ctx(), list.records, &count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(COSAPI_FPDATA_EMPTY, list.records[0].type);
    // A data-type entry becomes an index record on this key.
    list.records[1].type = COSAPI_FPDATA_DATA;
    // Entries come back in the sensor's order (2, 9, 11), and the list needs no user-id query.
    ASSERT_EQ(COSRet::OK, fp.getFPList(rig.dev(), rig.ctx(), list.records, &count));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(COSAPI_FPDATA_INDEX, list.records[i].type);
    EXPECT_EQ(2u, list.records[0].index);
    EXPECT_EQ(9u, list.records[1].index);
    EXPECT_EQ(11u, list.records[2].index);
    EXPECT_TRUE(sent(*rig.sensor, 0x7F).empty());
    // A null count pointer is refused with ARGUMENTBAD.
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.getFPList(rig.dev(), rig.ctx(), list.records, nullptr));
}

TEST(SKFKeyFinger, VerificationResults) {
    WbfKeyRig rig(false);
    rig.sensor->addFinger(3, Bytes(32, 0x33));
    rig.sensor->addFinger(6, Bytes(32, 0x36));
    FPAPI_SKFUKey fp(&rig.transport);
    // E1 and F8 both end a verification; F8 maps to DEV_FP_VERIFY_OK_WITHOUT_AUTH. Both rounds
    // script matches for fingers 6 and then 3.
    for (uint8_t state : {0xE1, 0xF8}) {
        SCOPED_TRACE(unsigned(state));
        const COSRet expected = state == 0xE1 ? COSRet::OK : COSRet::DEV_FP_VERIFY_OK_WITHOUT_AUTH;
        rig.sensor->scriptVerification({0xE0, state}, {6, 3});
        ASSERT_EQ(COSRet::OK, fp.verifyFP(rig.dev(), rig.ctx(), static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)));
        size_t count = 0;
        // The first scripted state, E0, reports DEV_WAITING. The second reports the result and
        // sets count to the 2 matches.
        EXPECT_EQ(COSRet::DEV_WAITING, fp.getVerifyFPState(rig.dev(), rig.ctx(), nullptr, nullptr, &count));
        EXPECT_EQ(expected, fp.getVerifyFPState(rig.dev(), rig.ctx(), nullptr, nullptr, &count));
        EXPECT_EQ(2u, count);
        _COSAPI_VerifyFPResult results[2] = {};
        // Room for one result when two exist gives BUFFER_TOO_SMALL with count set to 2.
        count = 1;
        EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, fp.getVerifyFPState(rig.dev(), rig.ctx(), nullptr, results, &count));
        EXPECT_EQ(2u, count);
        // Marking the second entry DATA makes it receive a 32-byte user id, while the first
        // becomes an index record for finger 6. The data is freed after the checks.
        results[1].record.type = COSAPI_FPDATA_DATA;
        ASSERT_EQ(expected, fp.getVerifyFPState(rig.dev(), rig.ctx(), nullptr, results, &count));
        EXPECT_EQ(COSAPI_FPDATA_INDEX, results[0].record.type);
        EXPECT_EQ(6u, results[0].record.index);
        ASSERT_EQ(COSAPI_FPDATA_DATA, results[1].record.type);
        // The key answers the identifier of the finger it has in mind.
        EXPECT_EQ(Bytes(32, 0x36), Bytes(results[1].record.data, results[1].record.data + 32));
        COSAPI_FreeFPRecord(&results[1].record);
    }
    // A null count pointer is refused with ARGUMENTBAD.
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.getVerifyFPState(rig.dev(), rig.ctx(), nullptr, nullptr, nullptr));

    // Verify one: the index travels high byte first (the key holds no
    // finger 0x0102 and says so).
    EXPECT_NE(COSRet::OK, fp.verifyFP(rig.dev(), rig.ctx(), uint16_t{0x0102}));
    // The verify of 0x0102 fails, but its command is still logged, so its bytes can be checked.
    const std::vector<Bytes> verifies = sent(*rig.sensor, 0xF2);
    EXPECT_EQ((Bytes{0x80, 0xF2, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02}), verifies.back());
}

// Fingers sit at 0, 5 and 254. The expected commands below show P1 as index plus one: 254 is sent
// as FF, 0 as 01 and delete-all as 00. By that rule 255 would wrap to 00.
TEST(SKFKeyFinger, DeletionRefusesWhatWouldReachTheKeyAsDeleteAll) {
    WbfKeyRig rig(false);
    for (uint8_t i : {0, 5, 254}) rig.sensor->addFinger(i, Bytes(32, i));
    FPAPI_SKFUKey fp(&rig.transport);
    _COSAPI_FPRecord record{};
    // Indices 255 and 256 are both refused with ARGUMENTBAD before any 0xF3 command is sent, and
    // all three fingers remain.
    ASSERT_EQ(COSRet::OK, COSAPI_InitFPRecord_Index(&record, 255));
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.deleteFP(rig.dev(), rig.ctx(), &record, 1));
    ASSERT_EQ(COSRet::OK, COSAPI_InitFPRecord_Index(&record, 256));
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.deleteFP(rig.dev(), rig.ctx(), &record, 1));
    EXPECT_TRUE(sent(*rig.sensor, 0xF3).empty());
    EXPECT_EQ(3u, rig.sensor->fingers().size());

    // Two records at once gives NOT_SUPPORTED. Neither call sends a delete.
    _COSAPI_FPRecord two[2] = {};
    EXPECT_EQ(COSRet::NOT_SUPPORTED, fp.deleteFP(rig.dev(), rig.ctx(), two, 2));
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.deleteFP(rig.dev(), rig.ctx(), two, 1));  // not an index record
    EXPECT_TRUE(sent(*rig.sensor, 0xF3).empty());

    ASSERT_EQ(COSRet::OK, COSAPI_InitFPRecord_Index(&record, 254));
    ASSERT_EQ(COSRet::OK, fp.deleteFP(rig.dev(), rig.ctx(), &record, 1));
    ASSERT_EQ(COSRet::OK, COSAPI_InitFPRecord_Index(&record, 0));
    ASSERT_EQ(COSRet::OK, fp.deleteFP(rig.dev(), rig.ctx(), &record, 1));
    EXPECT_EQ(1u, rig.sensor->fingers().count(5));
    EXPECT_EQ(1u, rig.sensor->fingers().size());
    // A null list with count 0 deletes every finger with a single command.
    ASSERT_EQ(COSRet::OK, fp.deleteFP(rig.dev(), rig.ctx(), nullptr, 0));
    EXPECT_TRUE(rig.sensor->fingers().empty());
    const std::vector<Bytes> deletes = sent(*rig.sensor, 0xF3);
    ASSERT_EQ(3u, deletes.size());
    EXPECT_EQ((Bytes{0x80, 0xF3, 0xFF, 0x00, 0x00, 0x00, 0x00}), deletes[0]);
    EXPECT_EQ((Bytes{0x80, 0xF3, 0x01, 0x00, 0x00, 0x00, 0x00}), deletes[1]);
    EXPECT_EQ((Bytes{0x80, 0xF3, 0x00, 0x00, 0x00, 0x00, 0x00}), deletes[2]);
}

TEST(SKFKeyFinger, UserIdentifierMustBeThirtyTwoBytes) {
    WbfKeyRig rig(false);
    FPAPI_SKFUKey fp(&rig.transport);
    struct Case {
        size_t length;
        COSRet result;
    };
    // The user id must be exactly 32 bytes: 31 or 0 bytes give RECEIVE_DATA_INVALID, and 33 gives
    // BUFFER_TOO_SMALL. Only the 32-byte case writes into out, so out[0] becomes 0x77 only then.
    for (const Case& c : {Case{31, COSRet::RECEIVE_DATA_INVALID}, Case{32, COSRet::OK},
                          Case{33, COSRet::BUFFER_TOO_SMALL}, Case{0, COSRet::RECEIVE_DATA_INVALID}}) {
        SCOPED_TRACE(c.length);
        rig.sensor->overrideUserId(Bytes(c.length, 0x77));
        uint8_t out[32] = {};
        EXPECT_EQ(c.result, fp.getUserID(rig.dev(), rig.ctx(), 1, out));
        EXPECT_EQ(c.result == COSRet::OK ? 0x77 : 0x00, out[0]);
    }
    uint8_t out[32];
    // A null output pointer is refused with ARGUMENTBAD. The next check looks at the first query
    // logged, which was made for index 1.
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.getUserID(rig.dev(), rig.ctx(), 0, nullptr));
    EXPECT_EQ((Bytes{0x80, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00}), sent(*rig.sensor, 0x7F).front());
    (void)out;
}

// A null transport gives BASEAPI_INVALID for enrolment, the list and abort.
TEST(SKFKeyFinger, GuardsAndCalibration) {
    WbfKeyRig rig(false);
    FPAPI_SKFUKey none(nullptr);
    size_t count = 0;
    EXPECT_EQ(COSRet::BASEAPI_INVALID, none.enrollFP(rig.dev(), rig.ctx(), nullptr));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, none.getFPList(rig.dev(), rig.ctx(), nullptr, &count));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, none.abortFP(rig.dev(), rig.ctx()));
    FPAPI_SKFUKey fp(&rig.transport);
    // Calibration returns NOT_SUPPORTED without sending anything, so after the abort the sensor
    // holds exactly one command, the F4.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, fp.calibrateFP(rig.dev(), rig.ctx()));
    ASSERT_EQ(COSRet::OK, fp.abortFP(rig.dev(), rig.ctx()));
    ASSERT_EQ(1u, rig.sensor->commands().size());
    EXPECT_EQ((Bytes{0x80, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00}), rig.sensor->commands()[0]);
}

// The bridged command set follows the same enrolment flow: finger 1 exists beforehand and the new
// finger is named 3 by list difference.
TEST(SKFKeyFinger, BridgedKeyWorksThroughItsOwnCommandSet) {
    WbfKeyRig rig(true);
    rig.sensor->addFinger(1, Bytes(32, 1));
    rig.sensor->scriptEnrolment({0xE4, 0xE1}, 3);
    FPAPI_SKFUartUKey fp(&rig.transport);
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
    _COSAPI_FPRecord record{};
    EXPECT_EQ(COSRet::DEV_FP_GOOD_FINGER, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, &record));
    ASSERT_EQ(COSRet::OK, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, &record));
    EXPECT_EQ(3u, record.index);
}

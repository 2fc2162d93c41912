// The USB WBF module without identity table: where it differs from the data
// module, byte for byte against a scripted module.
#include <gtest/gtest.h>

#include <vector>

#include "FPAPI_WBFMOCFPModule.h"
#include "moc_test_support.h"

namespace {

using namespace moctest;

class IndexModule : public ::testing::Test {
protected:
    ScriptedConnection c{178};
    _COSAPIContext* ctx() { return c.ctx; }
};

TEST_F(IndexModule, TheFactoryMakesTheIndexObject) {
    for (_COSAPI_COSTYPE cosType : {172, 178, 56, 132}) {
        ScriptedConnection other(cosType);
        auto* fp = dynamic_cast<FPAPI_WBFMOCFPModule*>(other.fp());
        ASSERT_NE(fp, nullptr) << cosType;
        EXPECT_EQ(fp->transport(), other.transport());
    }
}

// The same start command; completion gives the slot as an index record and
// writes nothing to the module, whatever form the caller preset.
TEST_F(IndexModule, EnrolmentCompletesWithAnIndexRecord) {
    _COSAPI_EnrollFPMessage m = enrolMessage(5, 10);
    ASSERT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::OK);
    c.script->queue(0xF1, reply(0xE0));
    Record record;
    record.presetData();
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, &record.r), COSRet::DEV_WAITING);
    ASSERT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, &record.r), COSRet::OK);
    EXPECT_EQ(record.r.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(record.r.index, 5u);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x31, hex("00 05 0A 00 00")}, {0xF1, {}}, {0xF1, {}}}));
    EXPECT_EQ(c.timeouts().back(), std::make_pair(uint8_t{1}, uint64_t{2000}));
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, nullptr), COSRet::OK);
}

TEST_F(IndexModule, OnlyIndexRecordsNameSlots) {
    c.features.verifyListSupported = true;
    auto index3 = Record::index(3);
    auto data3 = Record::data(concat({hex("00 03"), Bytes(32, 1)}));

    _COSAPI_VerifyFPMessage v;
    COSAPI_InitVerifyFPMessage(&v);
    v.mode = COSAPI_VERIFY_MODE_RANGE;
    v.range.start = data3->r;
    v.range.count = 1;
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::ARGUMENTBAD);
    v.range.start = index3->r;
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::OK);

    _COSAPI_FPRecord list[3] = {index3->r, data3->r, index3->r};
    v.mode = COSAPI_VERIFY_MODE_LIST;
    v.list.records = list;
    v.list.count = 3;
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::ARGUMENTBAD);
    v.list.count = 1;
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::OK);

    // Types 1, 2, 1: the data record refuses the whole list before the
    // first slot goes; so does a slot beyond the 16 bits of the command.
    list[0].index = 4;
    EXPECT_EQ(COSAPI_DeleteFP(ctx(), nullptr, list, 3), COSRet::ARGUMENTBAD);
    list[1] = index3->r;
    list[2].index = 0x10000;
    EXPECT_EQ(COSAPI_DeleteFP(ctx(), nullptr, list, 3), COSRet::ARGUMENTBAD);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x32, hex("00 03 00 01")}, {0x33, hex("03")}}));
}

// The list travels as one byte per slot, so it names at most 256 slots; a
// longer count is refused before anything is sized from it or sent.
TEST_F(IndexModule, ListVerificationTakesAtMost256Records) {
    c.features.verifyListSupported = true;
    std::vector<_COSAPI_FPRecord> list(256);
    for (size_t i = 0; i < list.size(); ++i) COSAPI_InitFPRecord_Index(&list[i], i);
    _COSAPI_VerifyFPMessage v;
    COSAPI_InitVerifyFPMessage(&v);
    v.mode = COSAPI_VERIFY_MODE_LIST;
    v.list.records = list.data();
    for (size_t count : {SIZE_MAX, size_t{257}}) {
        SCOPED_TRACE(count);
        v.list.count = count;
        EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::ARGUMENTBAD);
    }
    EXPECT_TRUE(c.sent().empty());
    v.list.count = 256;
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::OK);
    ASSERT_EQ(c.sent().size(), 1u);
    EXPECT_EQ(c.sent()[0].cmd, 0x33);
    EXPECT_EQ(c.sent()[0].data.size(), 256u);
}

// A preset data form is not honoured: the list is of index records.
TEST_F(IndexModule, ListsAreIndexRecords) {
    c.script->always(0x1F, reply(0x00, hex("06")));
    _COSAPI_FPRecord* records = nullptr;
    ASSERT_EQ(COSAPI_NewFPRecord(2, &records), COSRet::OK);
    for (size_t j = 0; j < 2; ++j) COSAPI_InitFPRecord_Data(&records[j], reinterpret_cast<const uint8_t*>("ab"), 2);
    size_t count = 2;
    ASSERT_EQ(COSAPI_GetFPList(ctx(), nullptr, records, &count), COSRet::OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(records[0].type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(records[0].index, 1u);
    EXPECT_EQ(records[1].type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(records[1].index, 2u);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x1F, {}}}));
    count = 1;
    EXPECT_EQ(cosRaw(COSAPI_GetFPList(ctx(), nullptr, records, &count)), 0xFFFFFFFFu);
    EXPECT_EQ(count, 2u);
    COSAPI_DeleteFPRecord(records, 2);
}

TEST_F(IndexModule, VerificationPollWritesTheMatchIntoTheResult) {
    c.script->always(0xF1, reply(0x00, hex("00 09 00 64 FF")));
    _COSAPI_VerifyFPResult result;
    COSAPI_InitVerifyFPResult(&result);
    COSAPI_InitFPRecord_Data(&result.record, reinterpret_cast<const uint8_t*>("ab"), 2);
    size_t count = 1;  // room for the one match
    ASSERT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, &result, &count), COSRet::OK);
    EXPECT_EQ(result.record.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(result.record.index, 9u);
    EXPECT_EQ(result.score, 100);
    EXPECT_EQ(count, 1u);
    count = 0;
    ASSERT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    // No identity row is read.
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xF1, {}}, {0xF1, {}}}));
    c.script->queue(0xF1, reply(0x00, hex("00 09 00")));
    EXPECT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, &result, &count), COSRet::RECEIVE_DATA_INVALID);
    COSAPI_FreeVerifyFPResult(&result);
}

// A results block without room for the match (as COSAPI_NewVerifyFPResult(0)
// makes) is neither read nor written: BUFFER_TOO_SMALL with the room needed,
// on the module with and without identity rows, for either preset form.
TEST(MatchResults, ABlockWithoutRoomLearnsTheCountNeeded) {
    struct Case {
        const char* name;
        _COSAPI_COSTYPE cosType;
    };
    for (const Case& k : {Case{"index module", 178}, Case{"data module", 194}}) {
        SCOPED_TRACE(k.name);
        ScriptedConnection c{k.cosType};
        c.script->always(0xF1, reply(0x00, hex("00 09 00 64")));
        _COSAPI_VerifyFPResult* none = nullptr;
        ASSERT_EQ(COSAPI_NewVerifyFPResult(0, &none), COSRet::OK);
        size_t count = 0;
        EXPECT_EQ(COSAPI_GetVerifyFPState(c.ctx, nullptr, none, &count), COSRet::BUFFER_TOO_SMALL);
        EXPECT_EQ(count, 1u);
        COSAPI_DeleteVerifyFPResult(none, 0);

        // Room for one: the match, with the count of 1.
        _COSAPI_VerifyFPResult result;
        COSAPI_InitVerifyFPResult(&result);
        count = 1;
        ASSERT_EQ(COSAPI_GetVerifyFPState(c.ctx, nullptr, &result, &count), COSRet::OK);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(result.record.index, 9u);
        COSAPI_FreeVerifyFPResult(&result);
        // No identity row was read for the block without room.
        for (const Sent& s : c.sent()) EXPECT_EQ(s.cmd, 0xF1);
    }
}

// The module compares two slots' templates itself.
TEST_F(IndexModule, RecordComparisonOnTheModule) {
    auto a = Record::index(3);
    auto b = Record::index(7);
    auto far = Record::index(260);
    auto data = Record::data(hex("00 03"));
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &a->r, &a->r), COSRet::OK);
    EXPECT_TRUE(c.sent().empty());
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &a->r, &b->r), COSRet::OK);
    c.script->queue(0xA3, reply(0xE2));
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &b->r, &a->r), COSRet::DEV_FP_COMMON_ERROR);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xA3, hex("03 07")}, {0xA3, hex("07 03")}}));

    // A slot a byte cannot carry is refused rather than cut to another one.
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &a->r, &far->r), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &a->r, &data->r), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &a->r, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(c.sent().size(), 2u);
}

TEST(IndexModuleChecks, NoTransport) {
    FPAPI_WBFMOCFPModule fp(nullptr);
    EXPECT_EQ(fp.isFPRecordsEqual(nullptr, nullptr, nullptr, nullptr), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.enrollFP(nullptr, nullptr, nullptr), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.getFPList(nullptr, nullptr, nullptr, nullptr), COSRet::BASEAPI_INVALID);
}

}  // namespace

// The match-on-chip operations of the HID modules, byte for byte against a
// module scripted behind the in-process test device type: the time-out each
// report transfer gets, the 32-byte index table, deletion, enrolment and
// verification payloads, the verification result, and the sensor images.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "COSAPIRecord.h"
#include "COSFeature_FPModule.h"
#include "FPAPI_HIDMOCFPModule.h"
#include "hid_module_support.h"

namespace {

using namespace hidmod;

constexpr _COSAPI_COSTYPE kHidMOC = 24;

class HidMOC : public ::testing::Test {
protected:
    // Yields null when the rig's object is not of this class.
    FPAPI_HIDMOCFPModule* fp() { return dynamic_cast<FPAPI_HIDMOCFPModule*>(rig.fp()); }
    // Goes through the public entry point with the rig's connection, so each list check runs the
    // dispatch and the module's command together.
    COSRet list(_COSAPI_FPRecord* records, size_t* count, _cosDeviceContext* ctx = nullptr) {
        return COSAPI_GetFPList(rig.connection, ctx, records, count);
    }
    // Hands the transport a feature set, as the device class's connect
    // set-up does.
    void announce(bool listVerification) {
        // The transport reads list-verification support through this pointer; until announce is
        // called, no feature set is handed over and list verification is refused.
        features.verifyListSupported = listVerification;
        rig.transport()->apiContext = &features;
    }

    ScriptedRig rig{kHidMOC};
    // Owned by the fixture; the transport holds only its address after announce.
    COSFeature_FPModule features;
};

// Only the verification's state poll and the abort carry a time-out of
// their own, in the report framing: it holds where the caller sets none and
// gives way to the caller's. The images get a copy of the caller's context
// bounded to a minute; everything else waits as the caller says (without
// limit when the caller says nothing).
TEST_F(HidMOC, EachOperationWaitsAsLongAsItsFramingOrTheCallerSays) {
    // Canned replies let every case succeed: a four-byte verification result, an empty 32-byte
    // table and a ten-byte image of kind 0.
    rig.script->always(0xF1, reply(0x00, {0x00, 0x05, 0x00, 0x40}));
    rig.script->always(0x1F, reply(0x00, Bytes(32, 0)));
    rig.script->always(0x43, reply(0x00, Bytes(10, 0x33)));
    using Call = std::function<COSRet(_cosDeviceContext*)>;
    // Each case gives the read time-out expected on both reports of the reply, once with no caller
    // context and once with a 5000 ms one.
    struct Case {
        const char* what;
        Call call;
        uint64_t withoutCallersTimeout;
        uint64_t withCallersTimeout;  // the caller asks for 5000 ms
    };
    _COSAPI_VerifyFPResult result;
    COSAPI_InitVerifyFPResult(&result);
    // A nonzero count gives the verification state somewhere to write its one result.
    size_t count = 1;
    const Case cases[] = {
        {"verification state", [&](_cosDeviceContext* c) { return COSAPI_GetVerifyFPState(rig.connection, c, &result, &count); }, 900, 5000},
        {"abort", [&](_cosDeviceContext* c) { return COSAPI_AbortFP(rig.connection, c); }, 1000, 5000},
        {"enrolment state", [&](_cosDeviceContext* c) { return COSAPI_GetEnrollFPState(rig.connection, c, nullptr); }, 0, 5000},
        {"list", [&](_cosDeviceContext* c) { size_t n = 0; return COSAPI_GetFPList(rig.connection, c, nullptr, &n); }, 0, 5000},
        {"calibration", [&](_cosDeviceContext* c) { return COSAPI_CalibrateFP(rig.connection, c); }, 0, 5000},
        {"image", [&](_cosDeviceContext* c) { size_t n = 0; return COSAPI_GetSensorImage(rig.connection, c, 0, nullptr, &n); }, 60000, 60000},
    };
    // Every case runs twice, so the pair of calls shows whether a framing time-out holds without
    // the caller's and gives way to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing before each call keeps readTimeouts to this call's two reports only.
        rig.testDevice->clearTransfers();
        ASSERT_EQ(c.call(nullptr), COSRet::OK);
        // The reply's report and the trailing report after it.
        EXPECT_EQ(rig.readTimeouts(), std::vector<uint64_t>(2, c.withoutCallersTimeout));
        rig.testDevice->clearTransfers();
        _cosDeviceContext caller = withTimeout(5000);
        ASSERT_EQ(c.call(&caller), COSRet::OK);
        EXPECT_EQ(rig.readTimeouts(), std::vector<uint64_t>(2, c.withCallersTimeout));
    }
    COSAPI_FreeVerifyFPResult(&result);
}

// A silent module: the poll ends with the transport's time-out.
TEST_F(HidMOC, ASilentModuleEndsThePollWithATimeout) {
    // Only the next 0xF1 stays silent; the abort after it still gets the default reply.
    rig.script->queue(0xF1, silence());
    size_t count = 1;
    EXPECT_EQ(COSAPI_GetVerifyFPState(rig.connection, nullptr, nullptr, &count), COSRet::DEV_TIMEOUT);
    // The abort after a timed-out poll is still sent as 0xF2 and succeeds.
    EXPECT_EQ(COSAPI_AbortFP(rig.connection, nullptr), COSRet::OK);
    EXPECT_EQ(rig.script->codes(), (std::vector<uint8_t>{0xF1, 0xF2}));
}

// The index table is 32 bytes, slots 0 to 255: a shorter one is refused,
// bytes beyond it are ignored.
TEST_F(HidMOC, TheIndexTableIsThirtyTwoBytes) {
    // Forty bytes rather than 32 show that byte 32 and on add no slot.
    Bytes table(40, 0);
    // Slot n is bit n%8 of byte n/8, lowest bit first: 0x05 sets bits 0 and 2, 0x10 in byte 12 is
    // 12*8+4 = 100, 0x80 in byte 31 is 31*8+7 = 255.
    table[0] = 0x05;   // slots 0 and 2
    table[12] = 0x10;  // slot 100
    table[31] = 0x80;  // slot 255
    table[32] = 0xFF;  // beyond slot 255: not a slot of this module
    rig.script->always(0x1F, reply(0x00, table));
    size_t count = 0;
    // Null records asks for the count only: four set bits give 4.
    ASSERT_EQ(list(nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 4u);
    _COSAPI_FPRecord* records = nullptr;
    ASSERT_EQ(COSAPI_NewFPRecord(4, &records), COSRet::OK);
    // Each filled record is an index record, in rising slot order.
    ASSERT_EQ(list(records, &count), COSRet::OK);
    ASSERT_EQ(count, 4u);
    const size_t expected[] = {0, 2, 100, 255};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].type, COSAPI_FPDATA_INDEX);
        EXPECT_EQ(records[i].index, expected[i]);
    }
    // Three places for four slots: cosRaw shows the raw code, and the count is raised to the 4
    // that is needed.
    count = 3;
    EXPECT_EQ(cosRaw(list(records, &count)), 0xFFFFFFFFu);
    EXPECT_EQ(count, 4u);
    COSAPI_DeleteFPRecord(records, 4);

    // Thirty-one bytes is one short of the table, so the list fails.
    rig.script->always(0x1F, reply(0x00, Bytes(31, 0xFF)));
    EXPECT_EQ(list(nullptr, &count), COSRet::RECEIVE_DATA_INVALID);
    // Null outputs are refused before the module is asked.
    EXPECT_EQ(fp()->readIndexTable(rig.handle, nullptr, nullptr, nullptr), COSRet::ARGUMENTBAD);
    // Every command these list calls sent was a bare 0x1F.
    for (const Sent& s : rig.script->sent()) EXPECT_EQ(s, (Sent{0x1F, {}, {}}));

    // A missing count is the transport's code; there is no BIOS list.
    rig.script->forget();
    // A null count gets the transport's code, and the BIOS form of the list is not offered at all.
    EXPECT_EQ(list(nullptr, nullptr), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(COSAPI_GetFPList_BIOS(rig.connection, nullptr, nullptr, &count), COSRet::NOT_SUPPORTED);
    EXPECT_TRUE(rig.script->sent().empty());
}

// A list with a record that names no slot is refused whole, before the
// first slot goes; a good list goes record by record.
TEST_F(HidMOC, DeletionGoesRecordByRecordOnceEveryOneIsAnIndex) {
    // Two index records and one data record; the data record makes the whole list bad.
    _COSAPI_FPRecord records[3];
    COSAPI_InitFPRecord_Index(&records[0], 3);
    COSAPI_InitFPRecord_Index(&records[1], 0x0102);
    const uint8_t bytes[] = {1, 2, 3};
    COSAPI_InitFPRecord(&records[2]);
    COSAPI_InitFPRecord_Data(&records[2], bytes, sizeof bytes);
    // Nothing is sent even for the two good records ahead of the bad one.
    EXPECT_EQ(COSAPI_DeleteFP(rig.connection, nullptr, records, 3), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(rig.script->sent().empty());
    COSAPI_FreeFPRecord(&records[2]);
    EXPECT_EQ(COSAPI_DeleteFP(rig.connection, nullptr, records, 2), COSRet::OK);
    // Each slot goes out high byte first (3 as 00 03, 0x0102 as 01 02), followed by 00 01, in its
    // own 0x0C command.
    EXPECT_EQ(rig.script->sent(),
              (std::vector<Sent>{{0x0C, {0x00, 0x03, 0x00, 0x01}, {}}, {0x0C, {0x01, 0x02, 0x00, 0x01}, {}}}));

    rig.script->forget();
    // A non-null list of zero records sends nothing and succeeds.
    EXPECT_EQ(COSAPI_DeleteFP(rig.connection, nullptr, records, 0), COSRet::OK);
    EXPECT_TRUE(rig.script->sent().empty());
    // No records: all of them; the module's refusal comes back.
    rig.script->queue(0x0D, reply(0xE9));
    // A null list with zero records becomes the single 0x0D command, and its 0xE9 refusal maps to
    // DEV_STORAGE_ERROR.
    EXPECT_EQ(COSAPI_DeleteFP(rig.connection, nullptr, nullptr, 0), COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(rig.script->sent(), (std::vector<Sent>{{0x0D, {}, {}}}));
}

TEST_F(HidMOC, EnrolmentTakesItsSlotOnceTheModuleAcceptedIt) {
    _COSAPI_EnrollFPMessage m;
    COSAPI_InitEnrollFPMessage(&m);
    COSAPI_InitFPRecord_Index(&m.record, 0x0107);
    m.pressCount = 6;
    m.option0 = 1;
    m.option2 = 1;
    ASSERT_EQ(COSAPI_EnrollFP(rig.connection, nullptr, &m), COSRet::OK);
    // The payload starts with slot 0x0107 high byte first and then the press count 6; runningSlot
    // records the slot only after the module's OK.
    EXPECT_EQ(rig.script->sent().back(), (Sent{0x31, {0x01, 0x07, 0x06, 0x00, 0x05}, {}}));
    EXPECT_EQ(fp()->runningSlot(), 0x0107u);

    // A refused enrolment leaves the slot of the accepted one.
    COSAPI_InitFPRecord_Index(&m.record, 9);
    // The refusal of slot 9 must leave 0x0107 as the running slot.
    rig.script->queue(0x31, reply(0xE9));
    EXPECT_EQ(COSAPI_EnrollFP(rig.connection, nullptr, &m), COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(fp()->runningSlot(), 0x0107u);

    // The polls: the module's state as it is, then the running slot.
    rig.script->queue(0xF1, reply(0xE0));
    rig.script->queue(0xF1, reply(0xE4));
    _COSAPI_FPRecord record;
    COSAPI_InitFPRecord(&record);
    EXPECT_EQ(COSAPI_GetEnrollFPState(rig.connection, nullptr, &record), COSRet::DEV_WAITING);
    EXPECT_EQ(COSAPI_GetEnrollFPState(rig.connection, nullptr, &record), COSRet::DEV_FP_GOOD_FINGER);
    EXPECT_EQ(record.type, COSAPI_FPDATA_EMPTY);
    // Once the queue is spent the default reply is OK, and the record is filled with the running
    // slot as an index.
    ASSERT_EQ(COSAPI_GetEnrollFPState(rig.connection, nullptr, &record), COSRet::OK);
    EXPECT_EQ(record.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(record.index, 0x0107u);

    // Only index records name a slot.
    rig.script->forget();
    const uint8_t bytes[] = {7};
    COSAPI_InitFPRecord_Data(&m.record, bytes, 1);
    // A data record or a null message is refused before anything is sent.
    EXPECT_EQ(COSAPI_EnrollFP(rig.connection, nullptr, &m), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_EnrollFP(rig.connection, nullptr, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(rig.script->sent().empty());
    COSAPI_FreeFPRecord(&m.record);
}

TEST_F(HidMOC, VerificationByRangeOrByListWhereTheModuleAnnouncesIt) {
    _COSAPI_VerifyFPMessage range;
    COSAPI_InitVerifyFPMessage(&range);
    range.mode = COSAPI_VERIFY_MODE_RANGE;
    COSAPI_InitFPRecord_Index(&range.range.start, 0x0203);
    range.range.count = 0x0100;
    ASSERT_EQ(COSAPI_VerifyFP(rig.connection, nullptr, &range), COSRet::OK);
    // Range payload: start 0x0203 and count 0x0100, both high byte first.
    EXPECT_EQ(rig.script->sent().back(), (Sent{0x32, {0x02, 0x03, 0x01, 0x00}, {}}));

    _COSAPI_FPRecord candidates[3];
    COSAPI_InitFPRecord_Index(&candidates[0], 4);
    COSAPI_InitFPRecord_Index(&candidates[1], 9);
    COSAPI_InitFPRecord_Index(&candidates[2], 200);
    _COSAPI_VerifyFPMessage byList;
    COSAPI_InitVerifyFPMessage(&byList);
    byList.mode = COSAPI_VERIFY_MODE_LIST;
    byList.list.records = candidates;
    byList.list.count = 3;
    rig.script->forget();
    // No feature set, or one without the list: not offered, nothing sent.
    EXPECT_EQ(COSAPI_VerifyFP(rig.connection, nullptr, &byList), COSRet::NOT_SUPPORTED);
    announce(false);
    EXPECT_EQ(COSAPI_VerifyFP(rig.connection, nullptr, &byList), COSRet::NOT_SUPPORTED);
    EXPECT_TRUE(rig.script->sent().empty());
    announce(true);
    ASSERT_EQ(COSAPI_VerifyFP(rig.connection, nullptr, &byList), COSRet::OK);
    // One byte per candidate slot: 4, 9 and 200.
    EXPECT_EQ(rig.script->sent().back(), (Sent{0x33, {4, 9, 200}, {}}));
    byList.list.count = 0;
    // An empty list is still sent, as a bare 0x33.
    ASSERT_EQ(COSAPI_VerifyFP(rig.connection, nullptr, &byList), COSRet::OK);
    EXPECT_EQ(rig.script->sent().back(), (Sent{0x33, {}, {}}));

    // A record that is no index, anywhere in the list: nothing sent.
    rig.script->forget();
    const uint8_t bytes[] = {1};
    COSAPI_InitFPRecord_Data(&candidates[1], bytes, 1);
    byList.list.count = 3;
    // The data record in the middle of the list fails the whole call.
    EXPECT_EQ(COSAPI_VerifyFP(rig.connection, nullptr, &byList), COSRet::ARGUMENTBAD);
    byList.list.records = nullptr;
    // A null record array with a nonzero count is refused.
    EXPECT_EQ(COSAPI_VerifyFP(rig.connection, nullptr, &byList), COSRet::ARGUMENTBAD);
    // Mode 3 is neither range nor list.
    byList.mode = 3;
    EXPECT_EQ(COSAPI_VerifyFP(rig.connection, nullptr, &byList), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(rig.script->sent().empty());
    COSAPI_FreeFPRecord(&candidates[1]);
    COSAPI_FreeFPRecord(&range.range.start);
}

TEST_F(HidMOC, TheVerificationResultIsCheckedBeforeItIsRead) {
    struct Case {
        const char* what;
        Reply poll;
        COSRet result;
        size_t count;
    };
    // A match reply carries the slot and the score high byte first: 00 2A is slot 42, 01 90 is
    // 400; extra bytes are ignored, while three bytes cannot hold both.
    const Case cases[] = {
        {"a match", reply(0x00, {0x00, 0x2A, 0x01, 0x90}), COSRet::OK, 1},
        {"a match with more bytes", reply(0x00, {0x00, 0x2A, 0x01, 0x90, 0xFF}), COSRet::OK, 1},
        {"a match of three bytes", reply(0x00, {0x00, 0x2A, 0x01}), COSRet::RECEIVE_DATA_INVALID, 7},
        {"no match", reply(0xE2), COSRet::DEV_FP_COMMON_ERROR, 7},
        {"still waiting", reply(0xE0), COSRet::DEV_WAITING, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.script->queue(0xF1, c.poll);
        _COSAPI_VerifyFPResult result;
        COSAPI_InitVerifyFPResult(&result);
        // The count starts at 7 so the cases show it set to 1 only on a match and untouched
        // otherwise.
        size_t count = 7;
        EXPECT_EQ(COSAPI_GetVerifyFPState(rig.connection, nullptr, &result, &count), c.result);
        EXPECT_EQ(count, c.count);
        if (c.result == COSRet::OK) {
            EXPECT_EQ(result.record.type, COSAPI_FPDATA_INDEX);
            EXPECT_EQ(result.record.index, 42u);
            EXPECT_EQ(result.score, 400);
        } else {
            EXPECT_EQ(result.record.type, COSAPI_FPDATA_EMPTY);
        }
        COSAPI_FreeVerifyFPResult(&result);
    }
    rig.script->forget();
    // Null result and count are refused with nothing sent.
    EXPECT_EQ(COSAPI_GetVerifyFPState(rig.connection, nullptr, nullptr, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(rig.script->sent().empty());
}

TEST_F(HidMOC, SensorImagesOfTheThreeKindsAndTheOutputRule) {
    // Kind n is read with command 0x43+n; each kind gets an image of a different length so a
    // mix-up would show.
    for (uint8_t type = 0; type < 3; ++type) {
        SCOPED_TRACE(int(type));
        const Bytes image(700 + type, static_cast<uint8_t>(0x60 + type));
        rig.script->always(static_cast<uint8_t>(0x43 + type), reply(0x00, image));
        size_t length = 0;
        // A null buffer asks only for the length.
        ASSERT_EQ(COSAPI_GetSensorImage(rig.connection, nullptr, type, nullptr, &length), COSRet::OK);
        EXPECT_EQ(length, image.size());
        Bytes out(image.size() - 1);
        length = out.size();
        // One byte short fails and leaves the length as given.
        EXPECT_EQ(COSAPI_GetSensorImage(rig.connection, nullptr, type, out.data(), &length), COSRet::BUFFER_TOO_SMALL);
        EXPECT_EQ(length, out.size());
        out.resize(image.size() + 5);
        length = out.size();
        // A larger buffer takes the image, and the length shrinks to the image's own.
        ASSERT_EQ(COSAPI_GetSensorImage(rig.connection, nullptr, type, out.data(), &length), COSRet::OK);
        EXPECT_EQ(length, image.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(length)), image);
    }
    // Each kind's three calls all go to the module, the length query included.
    EXPECT_EQ(rig.script->codes(), (std::vector<uint8_t>{0x43, 0x43, 0x43, 0x44, 0x44, 0x44, 0x45, 0x45, 0x45}));

    // A failed capture, and kinds this module does not have.
    rig.script->forget();
    // 0xE6 on the kind 1 capture maps to DEV_FP_BAD_IMAGE.
    rig.script->queue(0x44, reply(0xE6));
    size_t length = 0;
    EXPECT_EQ(COSAPI_GetSensorImage(rig.connection, nullptr, 1, nullptr, &length), COSRet::DEV_FP_BAD_IMAGE);
    // Kind 3 and a null length are refused before sending, so only the 0x44 goes out.
    EXPECT_EQ(COSAPI_GetSensorImage(rig.connection, nullptr, 3, nullptr, &length), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_GetSensorImage(rig.connection, nullptr, 0, nullptr, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(rig.script->codes(), (std::vector<uint8_t>{0x44}));
}

TEST_F(HidMOC, SystemParametersCalibrationAndTheComparisonOnTheHost) {
    // Four bytes, then capacity 40 and first slot 2, padded to 38 with serial bytes; the 37-byte
    // reply queued first is refused.
    Bytes params{0x01, 0x02, 0x03, 0x04, 40, 2};
    params.resize(38, 'S');
    rig.script->queue(0xA1, reply(0x00, Bytes(params.begin(), params.end() - 1)));
    rig.script->queue(0xA1, reply(0x00, params));
    _AutoModuleSysParam sys{};
    EXPECT_EQ(fp()->readSysPara(rig.handle, nullptr, &sys), COSRet::RECEIVE_DATA_INVALID);
    ASSERT_EQ(fp()->readSysPara(rig.handle, nullptr, &sys), COSRet::OK);
    EXPECT_EQ(sys.capacity, 40);
    EXPECT_EQ(sys.firstSlot, 2);
    // The last serial byte shows all 32 were copied.
    EXPECT_EQ(sys.serialNumber[31], 'S');
    EXPECT_EQ(fp()->readSysPara(rig.handle, nullptr, nullptr), COSRet::ARGUMENTBAD);

    // Calibration uses 0x40, and its 0xE3 reply maps to DEV_OP_CANCEL.
    rig.script->queue(0x40, reply(0xE3));
    EXPECT_EQ(COSAPI_CalibrateFP(rig.connection, nullptr), COSRet::DEV_OP_CANCEL);

    rig.script->forget();
    _COSAPI_FPRecord a, b, c;
    COSAPI_InitFPRecord_Index(&a, 4);
    COSAPI_InitFPRecord_Index(&b, 4);
    COSAPI_InitFPRecord_Index(&c, 5);
    // Two index records for the same slot compare equal on the host, with no command sent.
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(rig.connection, nullptr, &a, &b), COSRet::OK);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(rig.connection, nullptr, &a, &c), COSRet::DEV_FP_COMMON_ERROR);
    EXPECT_TRUE(rig.script->sent().empty());
}

// Without its transport every operation answers BASEAPI_INVALID, without
// sending anything.
TEST(HidMOCMembers, WithoutTransportEveryOperationRefuses) {
    // No transport is given, so each call below must stop at that check first, whatever its other
    // arguments.
    FPAPI_HIDMOCFPModule fp(nullptr);
    _COSAPI_EnrollFPMessage m;
    COSAPI_InitEnrollFPMessage(&m);
    COSAPI_InitFPRecord_Index(&m.record, 1);
    _COSAPI_VerifyFPMessage v;
    COSAPI_InitVerifyFPMessage(&v);
    v.mode = COSAPI_VERIFY_MODE_RANGE;
    size_t count = 0;
    _AutoModuleSysParam sys{};
    EXPECT_EQ(fp.enrollFP(nullptr, nullptr, &m), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.getEnrollFPState(nullptr, nullptr, nullptr, nullptr), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.verifyFP(nullptr, nullptr, &v), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.getVerifyFPState(nullptr, nullptr, nullptr, nullptr, &count), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.abortFP(nullptr, nullptr), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.calibrateFP(nullptr, nullptr), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.getFPList(nullptr, nullptr, nullptr, &count), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.deleteFP(nullptr, nullptr, nullptr, 0), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.getSensorImage(nullptr, nullptr, 0, nullptr, &count), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(fp.readSysPara(nullptr, nullptr, &sys), COSRet::BASEAPI_INVALID);
    COSAPI_FreeFPRecord(&m.record);
}

}  // namespace

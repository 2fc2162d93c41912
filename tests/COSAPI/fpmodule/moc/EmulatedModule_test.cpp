// Whole fingerprint operations through the facade against the emulated data
// module: enrolment to its end, verification in both modes, lists in both
// record forms, deletion, a module without identity table, cancellation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "FpModuleTestDevice.h"
#include "moc_test_support.h"

namespace {

using namespace moctest;

// A poll result that leaves an enrolment running.
bool enrolmentContinues(COSRet r) {
    // Any state listed here keeps an enrolment going. Every other result, including OK, an error
    // or DEV_OP_CANCEL, ends the polling in pollEnrolment.
    constexpr COSRet kContinue[] = {
        COSRet::DEV_WAITING,     COSRet::DEV_FP_NO_FINGER,       COSRet::DEV_FP_NOT_FULL_FINGER,
        COSRet::DEV_FP_BAD_IMAGE, COSRet::DEV_FP_REDUNDANT,      COSRet::DEV_FP_GOOD_FINGER,
        COSRet::DEV_FP_WAIT_FINGEROFF, COSRet::DEV_FP_NOT_FULL_FINGER_ACCEPT, COSRet::DEV_FP_SIMILAR,
        COSRet::DEV_FP_MULTI_FINGER,
    };
    for (COSRet c : kContinue) {
        if (c == r) return true;
    }
    return false;
}

// A facade connection to an emulated module of COS type 194.
class Emulated {
public:
    // Each test gets its own module and registered device. The facade's listing is then searched
    // for that device under COS type 194, and a connection is made to it.
    explicit Emulated(fpemu::FpModuleConfig cfg = {})
        : module(std::make_shared<fpemu::FpModule>(cfg)), device(module) {
        EXPECT_TRUE(device.registered());
        // Sized by the listing: the machine's own devices (a serial port,
        // say) are listed too.
        size_t count = 0;
        // The first call, with no buffer, only reports how many elements there are. The second
        // call fills a vector of that size.
        EXPECT_EQ(COSAPI_EnumDevice(nullptr, nullptr, &count), COSRet::OK);
        std::vector<_COSAPI_ENUM_ELEMENT> elements(count);
        EXPECT_EQ(COSAPI_EnumDevice(nullptr, elements.data(), &count), COSRet::OK);
        const DevEnumElement where = device.element();
        for (size_t i = 0; i < count; ++i) {
            // Both the COS type and the device name must match, so other devices on the machine
            // and other COS types of this device are skipped.
            if (elements[i].cosType == 194 && std::strcmp(elements[i].devName, where.devName) == 0) {
                EXPECT_EQ(COSAPI_Connect(&elements[i], nullptr, &ctx), COSRet::OK);
            }
        }
        // ctx stays null when nothing matched. Each test then stops at its ASSERT_NE on ctx.
        if (ctx == nullptr) {
            ADD_FAILURE() << "the emulated module was not found";
            return;
        }
        // The device class derives the feature set at connect; where it has
        // not, the module's version announces list verification.
        auto* transport = static_cast<BaseAPIEx_WBFKey*>(ctx->cosInstance->baseAPI());
        if (transport->moduleFeatures == nullptr) {
            features.verifyListSupported = true;
            // The transport keeps a pointer to the member features, so that object must outlive
            // the connection.
            transport->moduleFeatures = &features;
        }
    }
    // The destructor body runs before the members are destroyed, so the disconnect happens while
    // features is still alive.
    ~Emulated() {
        if (ctx != nullptr) COSAPI_DisConnect(ctx, nullptr);
    }

    // Polls as the driver does, while the enrolment continues.
    COSRet pollEnrolment(_COSAPI_FPRecord* record, std::vector<COSRet>* seen = nullptr) {
        // Polling is capped at 100 rounds. An enrolment that never ends then fails with UNKOWN
        // instead of hanging the test.
        for (int i = 0; i < 100; ++i) {
            const COSRet r = COSAPI_GetEnrollFPState(ctx, nullptr, record);
            if (seen != nullptr) seen->push_back(r);
            if (!enrolmentContinues(r)) return r;
        }
        return COSRet::UNKOWN;
    }
    COSRet pollVerification(_COSAPI_VerifyFPResult* result, size_t* count) {
        for (int i = 0; i < 100; ++i) {
            const COSRet r = COSAPI_GetVerifyFPState(ctx, nullptr, result, count);
            // Only DEV_WAITING and DEV_FP_WAIT_FINGEROFF keep a verification going. Any other
            // result is returned.
            if (r != COSRet::DEV_WAITING && r != COSRet::DEV_FP_WAIT_FINGEROFF) return r;
        }
        return COSRet::UNKOWN;
    }

    // The message comes from enrolMessage for the given slot and number of accepted presses.
    COSRet enrol(size_t slot, size_t presses) {
        _COSAPI_EnrollFPMessage m = enrolMessage(slot, presses);
        return COSAPI_EnrollFP(ctx, nullptr, &m);
    }

    // The codes are in the order the module received them, counted from its last clearCommands.
    std::vector<int> commandCodes() const {
        std::vector<int> codes;
        for (const fpemu::CommandRecord& c : module->commands()) codes.push_back(c.code);
        return codes;
    }

    std::shared_ptr<fpemu::FpModule> module;
    fpemu::FpModuleTestDevice device;
    COSFeature_FPModule features;
    _COSAPIContext* ctx = nullptr;
};

// The fixed 64-byte identity row is copied into Bytes so it compares directly with row(...) and
// hex(...) values.
Bytes rowBytes(const std::array<uint8_t, 64>& a) { return Bytes(a.begin(), a.end()); }

// Only the stored templates are preset. Everything else keeps the default configuration.
fpemu::FpModuleConfig withTemplates(std::map<uint16_t, fpemu::SlotTemplate> templates) {
    fpemu::FpModuleConfig cfg;
    cfg.templates = std::move(templates);
    return cfg;
}

TEST(EmulatedModule, EnrolmentToItsEndStoresTheIdentity) {
    Emulated e;
    ASSERT_NE(e.ctx, nullptr);
    // Five fingers are offered for three presses. The bad image and the redundant press are
    // reported but not counted, so the third good finger ends the enrolment.
    e.module->presentFingers({fpemu::good(7), fpemu::badImage(), fpemu::redundant(7), fpemu::good(7),
                              fpemu::good(7)});
    e.module->clearCommands();
    ASSERT_EQ(e.enrol(5, 3), COSRet::OK);

    Record record;
    record.presetData();
    std::vector<COSRet> seen;
    ASSERT_EQ(e.pollEnrolment(&record.r, &seen), COSRet::OK);
    // Each counted or rejected press is followed by WAIT_FINGEROFF, except the last good one,
    // which is followed directly by OK.
    const std::vector<COSRet> expected = {
        COSRet::DEV_FP_GOOD_FINGER, COSRet::DEV_FP_WAIT_FINGEROFF, COSRet::DEV_FP_BAD_IMAGE,
        COSRet::DEV_FP_WAIT_FINGEROFF, COSRet::DEV_FP_REDUNDANT, COSRet::DEV_FP_WAIT_FINGEROFF,
        COSRet::DEV_FP_GOOD_FINGER, COSRet::DEV_FP_WAIT_FINGEROFF, COSRet::DEV_FP_GOOD_FINGER, COSRet::OK};
    EXPECT_EQ(seen, expected);

    // The record carries the slot and the UUID now in the module's table.
    const Bytes got = record.bytes();
    // 34 bytes: the slot as two big-endian bytes, then a 32-byte UUID.
    ASSERT_EQ(got.size(), 34u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 2), hex("00 05"));
    const Bytes uuid(got.begin() + 2, got.end());
    EXPECT_EQ(rowBytes(e.module->identityRow(5)), row(5, uuid));
    EXPECT_EQ(e.module->templates().at(5).finger, 7);

    // The list in data form finds it again, and it compares equal to the
    // slot's index record.
    _COSAPI_FPRecord* records = nullptr;
    // Setting the first record to data form, with no bytes, asks the list for records in data
    // form.
    ASSERT_EQ(COSAPI_NewFPRecord(4, &records), COSRet::OK);
    COSAPI_InitFPRecord_Data(&records[0], got.data(), 0);
    // On input, count is the room in the array (4). On output, it is the number of records filled
    // (1).
    size_t count = 4;
    ASSERT_EQ(COSAPI_GetFPList(e.ctx, nullptr, records, &count), COSRet::OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Bytes(records[0].data, records[0].data + records[0].size), got);
    auto index5 = Record::index(5);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(e.ctx, nullptr, &index5->r, &records[0]), COSRet::OK);
    COSAPI_DeleteFPRecord(records, 4);

    // Deleted and enrolled again, the slot gets a new identity: the old
    // record no longer matches.
    ASSERT_EQ(COSAPI_DeleteFP(e.ctx, nullptr, &index5->r, 1), COSRet::OK);
    EXPECT_TRUE(e.module->templates().empty());
    e.module->presentFingers({fpemu::good(8), fpemu::good(8), fpemu::good(8)});
    ASSERT_EQ(e.enrol(5, 3), COSRet::OK);
    ASSERT_EQ(e.pollEnrolment(nullptr), COSRet::OK);
    // The old record's UUID no longer matches the one written by the new enrolment, so the
    // comparison reports invalid data.
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(e.ctx, nullptr, &index5->r, &record.r), COSRet::IN_DATA_INVALID);
}

TEST(EmulatedModule, VerificationInBothModes) {
    // Slot 3 holds finger 1 and slot 8 holds finger 2, so a good(2) finger can only match slot 8.
    Emulated e(withTemplates({{3, {1, false}}, {8, {2, false}}}));
    ASSERT_NE(e.ctx, nullptr);

    // A range of slots, the match as an index record.
    _COSAPI_VerifyFPMessage v = rangeMessage(0, 32);
    e.module->presentFinger(fpemu::good(2));
    ASSERT_EQ(COSAPI_VerifyFP(e.ctx, nullptr, &v), COSRet::OK);
    _COSAPI_VerifyFPResult result;
    COSAPI_InitVerifyFPResult(&result);
    size_t count = 1;  // room for the one match
    ASSERT_EQ(e.pollVerification(&result, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(result.record.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(result.record.index, 8u);
    EXPECT_EQ(result.score, 100);

    // A list of slots, the match as a data record with the slot's identity.
    auto slot3 = Record::index(3);
    auto slot8 = Record::index(8);
    _COSAPI_FPRecord list[2] = {slot3->r, slot8->r};
    v.mode = COSAPI_VERIFY_MODE_LIST;
    v.list.records = list;
    // With a count of 1, only slot 3 is searched. Finger 2 is not stored there, and the poll ends
    // in DEV_FP_COMMON_ERROR.
    v.list.count = 1;
    e.module->presentFinger(fpemu::good(2));
    ASSERT_EQ(COSAPI_VerifyFP(e.ctx, nullptr, &v), COSRet::OK);
    EXPECT_EQ(e.pollVerification(&result, &count), COSRet::DEV_FP_COMMON_ERROR);

    v.list.count = 2;
    e.module->presentFinger(fpemu::good(2));
    ASSERT_EQ(COSAPI_VerifyFP(e.ctx, nullptr, &v), COSRet::OK);
    // An empty data-form record asks for the match to come back as a data record.
    COSAPI_InitFPRecord_Data(&result.record, reinterpret_cast<const uint8_t*>(""), 0);
    count = 1;
    ASSERT_EQ(e.pollVerification(&result, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    const Bytes stored = rowBytes(e.module->identityRow(8));
    EXPECT_EQ(Bytes(result.record.data, result.record.data + result.record.size),
              concat({hex("00 08"), Bytes(stored.begin() + 4, stored.begin() + 36)}));
    // The result's data record was filled by the facade and is released here.
    COSAPI_FreeVerifyFPResult(&result);
}

TEST(EmulatedModule, ListsAndDeletion) {
    Emulated e(withTemplates({{1, {1, true}}, {4, {2, false}}, {9, {3, false}}}));
    ASSERT_NE(e.ctx, nullptr);
    // The first call sizes the list. The array then gets one spare record, and the second call
    // reports how many records it actually filled.
    auto list = [&](std::vector<size_t>* slots) {
        size_t count = 0;
        EXPECT_EQ(COSAPI_GetFPList(e.ctx, nullptr, nullptr, &count), COSRet::OK);
        std::vector<_COSAPI_FPRecord> records(count + 1);
        for (auto& r : records) COSAPI_InitFPRecord(&r);
        ++count;
        EXPECT_EQ(COSAPI_GetFPList(e.ctx, nullptr, records.data(), &count), COSRet::OK);
        slots->clear();
        for (size_t j = 0; j < count; ++j) slots->push_back(records[j].index);
    };
    std::vector<size_t> slots;
    list(&slots);
    EXPECT_EQ(slots, (std::vector<size_t>{1, 4, 9}));

    Record bios;
    size_t count = 1;
    // Of the three slots, only slot 1 has the second template field set, and the BIOS list returns
    // just that slot.
    ASSERT_EQ(COSAPI_GetFPList_BIOS(e.ctx, nullptr, &bios.r, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bios.r.index, 1u);

    // Deletion by a data record, then of all.
    const std::array<uint8_t, 64> row4 = e.module->identityRow(4);
    // A data record is built from slot 4 and the UUID in its identity row.
    auto data4 = Record::data(concat({hex("00 04"), Bytes(row4.begin() + 4, row4.begin() + 36)}));
    ASSERT_EQ(COSAPI_DeleteFP(e.ctx, nullptr, &data4->r, 1), COSRet::OK);
    list(&slots);
    EXPECT_EQ(slots, (std::vector<size_t>{1, 9}));
    // The identity row stays until the slot is enrolled again.
    EXPECT_EQ(e.module->identityRow(4), row4);
    // Null records with a count of 0 delete every template.
    ASSERT_EQ(COSAPI_DeleteFP(e.ctx, nullptr, nullptr, 0), COSRet::OK);
    list(&slots);
    EXPECT_TRUE(slots.empty());
}

TEST(EmulatedModule, AModuleWithoutIdentityTable) {
    fpemu::FpModuleConfig cfg = withTemplates({{2, {1, false}}});
    // Without the identity table, every slot reports defaultUuid. This holds both for the preset
    // slot 2 and for the newly enrolled slot 6.
    cfg.identityTable = false;
    Emulated e(cfg);
    ASSERT_NE(e.ctx, nullptr);
    e.module->presentFingers({fpemu::good(4), fpemu::good(4)});
    ASSERT_EQ(e.enrol(6, 2), COSRet::OK);
    Record record;
    record.presetData();
    ASSERT_EQ(e.pollEnrolment(&record.r), COSRet::OK);
    EXPECT_EQ(record.bytes(), concat({hex("00 06"), defaultUuid()}));

    _COSAPI_FPRecord records[2];
    COSAPI_InitFPRecord(&records[1]);
    COSAPI_InitFPRecord(&records[0]);
    // Only the first record is set to data form, yet both records come back as data records.
    COSAPI_InitFPRecord_Data(&records[0], reinterpret_cast<const uint8_t*>(""), 0);
    size_t count = 2;
    ASSERT_EQ(COSAPI_GetFPList(e.ctx, nullptr, records, &count), COSRet::OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(Bytes(records[0].data, records[0].data + records[0].size), concat({hex("00 02"), defaultUuid()}));
    EXPECT_EQ(Bytes(records[1].data, records[1].data + records[1].size), record.bytes());
    auto index6 = Record::index(6);
    // The index record of slot 6 still compares equal to the data record of the enrolment.
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(e.ctx, nullptr, &index6->r, &record.r), COSRet::OK);
    // Both records received data from the list, so each is freed.
    COSAPI_FreeFPRecord(&records[0]);
    COSAPI_FreeFPRecord(&records[1]);
}

TEST(EmulatedModule, CancellationDuringEnrolment) {
    Emulated e;
    ASSERT_NE(e.ctx, nullptr);
    // Only one finger is offered, so after its good press and WAIT_FINGEROFF, the enrolment waits.
    e.module->presentFinger(fpemu::good(3));
    ASSERT_EQ(e.enrol(4, 3), COSRet::OK);
    EXPECT_EQ(COSAPI_GetEnrollFPState(e.ctx, nullptr, nullptr), COSRet::DEV_FP_GOOD_FINGER);
    EXPECT_EQ(COSAPI_GetEnrollFPState(e.ctx, nullptr, nullptr), COSRet::DEV_FP_WAIT_FINGEROFF);
    EXPECT_EQ(COSAPI_GetEnrollFPState(e.ctx, nullptr, nullptr), COSRet::DEV_WAITING);
    // The command log is cleared so it holds only what the abort and the following poll send.
    e.module->clearCommands();
    ASSERT_EQ(COSAPI_AbortFP(e.ctx, nullptr), COSRet::OK);
    EXPECT_EQ(COSAPI_GetEnrollFPState(e.ctx, nullptr, nullptr), COSRet::DEV_OP_CANCEL);
    // Nothing enrolled, no identity row written.
    EXPECT_TRUE(e.module->templates().empty());
    // From the abort on, the module receives exactly these two commands, in this order.
    EXPECT_EQ(e.commandCodes(), (std::vector<int>{0xF2, 0xF1}));
    // The enrolment never finished, so slot 4's identity row is still all zeros.
    EXPECT_EQ(rowBytes(e.module->identityRow(4)), Bytes(64, 0));
}

TEST(EmulatedModule, CancellationDuringVerification) {
    Emulated e(withTemplates({{3, {1, false}}}));
    ASSERT_NE(e.ctx, nullptr);
    _COSAPI_VerifyFPMessage v = rangeMessage(0, 32);
    ASSERT_EQ(COSAPI_VerifyFP(e.ctx, nullptr, &v), COSRet::OK);
    // A count of 0 leaves no room for a match, and none is expected.
    size_t count = 0;
    EXPECT_EQ(COSAPI_GetVerifyFPState(e.ctx, nullptr, nullptr, &count), COSRet::DEV_WAITING);
    ASSERT_EQ(COSAPI_AbortFP(e.ctx, nullptr), COSRet::OK);
    // A finger that comes after the cancel is not matched.
    e.module->presentFinger(fpemu::good(1));
    EXPECT_EQ(COSAPI_GetVerifyFPState(e.ctx, nullptr, nullptr, &count), COSRet::DEV_OP_CANCEL);
    EXPECT_EQ(count, 0u);
}

TEST(EmulatedModule, CalibrationAndImages) {
    Emulated e;
    ASSERT_NE(e.ctx, nullptr);
    ASSERT_EQ(COSAPI_CalibrateFP(e.ctx, nullptr), COSRet::OK);
    EXPECT_EQ(e.module->calibrations(), 1u);
    const Bytes image = hex("01 02 03 04 05 06");
    e.module->setSensorImage(1, image);
    size_t length = 0;
    // A null buffer only asks for the length. The second call fills a buffer of that size with the
    // image set for sensor 1.
    ASSERT_EQ(COSAPI_GetSensorImage(e.ctx, nullptr, 1, nullptr, &length), COSRet::OK);
    Bytes out(length);
    ASSERT_EQ(COSAPI_GetSensorImage(e.ctx, nullptr, 1, out.data(), &length), COSRet::OK);
    EXPECT_EQ(out, image);
    // The generated image of the empty sensor, as large as a reply carries.
    ASSERT_EQ(COSAPI_GetSensorImage(e.ctx, nullptr, 0, nullptr, &length), COSRet::OK);
    EXPECT_GT(length, 20000u);
}

}  // namespace

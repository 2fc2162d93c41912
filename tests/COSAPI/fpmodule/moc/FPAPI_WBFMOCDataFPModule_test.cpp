// The operations of the USB WBF data module through the facade, byte for
// byte against a scripted module.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "FPAPI_WBFMOCDataFPModule.h"
#include "moc_test_support.h"

namespace {

using namespace moctest;

// Status byte a poll returns while the module is still working. The facade reports it as
// DEV_WAITING, as the enrolment and verification polls below show.
constexpr uint8_t RUNNING = 0xE0;

class DataModule : public ::testing::Test {
protected:
    // The connection records each command sent with the time-out it went with. It answers per
    // command code from its script: queued replies are used once each, in order, before an always
    // reply.
    ScriptedConnection c{194};
    _COSAPIContext* ctx() { return c.ctx; }
};

// The connection's own factory must give the WBF data module, bound to the same transport the
// connection holds.
TEST_F(DataModule, TheFactoryMakesTheDataObject) {
    auto* fp = dynamic_cast<FPAPI_WBFMOCDataFPModule*>(c.fp());
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fp->transport(), c.transport());
}

// The enrolment of slot 5 from its start to the identity row written on
// completion, and the data record that comes back.
TEST_F(DataModule, EnrolmentIntoSlot5StoresANewIdentityRow) {
    // The running reply and 0xE4 give two intermediate states. The third poll, with nothing
    // queued, completes the enrolment.
    c.script->queue(0xF1, reply(RUNNING));
    c.script->queue(0xF1, reply(0xE4));
    // Each 0xA6 row read answers with a zeroed 64-byte row, enough for the one-row range the
    // completion reads.
    c.script->always(0xA6, reply(0x00, Bytes(64, 0)));
    // Caller context with its own time-out of 777 ms. The checks at the end show which commands
    // keep it.
    _cosDeviceContext caller{};
    caller.timeoutFlag = 1;
    caller.timeoutMs = 777;

    _COSAPI_EnrollFPMessage m = enrolMessage(5, 10);
    ASSERT_EQ(COSAPI_EnrollFP(ctx(), &caller, &m), COSRet::OK);
    // Start payload for slot 5 and 10 presses: the slot as two big-endian bytes, the press count
    // as one, a zero byte, then the options byte. This gives 00 05 0A 00 00.
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x31, hex("00 05 0A 00 00")}}));

    Record record;
    record.presetData();
    // The running reply maps to DEV_WAITING and 0xE4 maps to DEV_FP_GOOD_FINGER. Neither fills the
    // record.
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), &caller, &record.r), COSRet::DEV_WAITING);
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), &caller, &record.r), COSRet::DEV_FP_GOOD_FINGER);
    // Nothing is written while the module enrols.
    EXPECT_EQ(c.sent().size(), 3u);
    // The preset data record stays empty until completion. The three commands so far are the start
    // and two polls, with no table command among them.
    EXPECT_EQ(record.bytes(), Bytes{});

    ASSERT_EQ(COSAPI_GetEnrollFPState(ctx(), &caller, &record.r), COSRet::OK);
    const std::vector<Sent> sent = c.sent();
    ASSERT_EQ(sent.size(), 6u);
    // The third poll completes. Only then is the identity table touched.
    EXPECT_EQ(sent[3], (Sent{0xF1, {}}));
    // Completion first reads slot 5's current row. The header 01 40 00 40 is a 16-bit big-endian
    // byte offset, 0x0140 = 5 × 64 = 320, and a length of 0x40, one row.
    EXPECT_EQ(sent[4], (Sent{0xA6, hex("01 40 00 40")}));
    ASSERT_EQ(sent[5].cmd, 0xA5);
    // The write repeats the same 4-byte offset and length header, then carries the whole 64-byte
    // row.
    ASSERT_EQ(sent[5].data.size(), 4u + 64u);
    EXPECT_EQ(Bytes(sent[5].data.begin(), sent[5].data.begin() + 4), hex("01 40 00 40"));
    // Within the row the 32-byte UUID starts at byte 4. After the header it sits at payload bytes
    // 8 to 39, and the whole row must equal what row() builds for slot 5.
    const Bytes uuid(sent[5].data.begin() + 8, sent[5].data.begin() + 40);
    EXPECT_EQ(Bytes(sent[5].data.begin() + 4, sent[5].data.end()), row(5, uuid));
    // The stored identity is a new one, not the zeros the read returned.
    EXPECT_NE(uuid, Bytes(32, 0));

    // The caller gets the slot and the identity that was stored.
    EXPECT_EQ(record.r.type, COSAPI_FPDATA_DATA);
    // The data record handed back is the slot as two big-endian bytes followed by the UUID the
    // write stored, 34 bytes in all.
    EXPECT_EQ(record.bytes(), concat({hex("00 05"), uuid}));

    // Polls wait at most 2 s whatever the caller asked; the start and the
    // table commands go with the caller's context.
    const auto t = c.timeouts();
    // Six commands went out: the start, three polls, the row read and the row write. The start and
    // both table commands keep the caller's flag and 777 ms. Each poll waits 2000 ms although the
    // caller asked for less.
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0], std::make_pair(uint8_t{1}, uint64_t{777}));
    for (size_t i : {1, 2, 3}) EXPECT_EQ(t[i], std::make_pair(uint8_t{1}, uint64_t{2000})) << i;
    EXPECT_EQ(t[4], std::make_pair(uint8_t{1}, uint64_t{777}));
    EXPECT_EQ(t[5], std::make_pair(uint8_t{1}, uint64_t{777}));
}

TEST_F(DataModule, EnrolmentMessageFields) {
    struct Case {
        size_t slot, presses;
        uint8_t o2, o1, o0;
        Bytes payload;
    };
    // The options byte takes one bit per nonzero option: o0 sets bit 0, o1 bit 1, o2 bit 2. So o1
    // = 9 gives 02, o0 = 0x80 gives 01, and all three give 07. Slot 0x1234 with 255 presses shows
    // the big-endian slot and the press byte.
    const Case cases[] = {
        {0, 0, 0, 0, 0, hex("00 00 00 00 00")},     {0x1234, 255, 1, 0, 0, hex("12 34 FF 00 04")},
        {7, 3, 0, 9, 0, hex("00 07 03 00 02")},     {7, 3, 0, 0, 0x80, hex("00 07 03 00 01")},
        {0xFFFF, 1, 1, 1, 1, hex("FF FF 01 00 07")},
    };
    for (const Case& k : cases) {
        // Clears what was recorded, so each case compares a single start command.
        c.forget();
        _COSAPI_EnrollFPMessage m = enrolMessage(k.slot, k.presses, k.o2, k.o1, k.o0);
        // The start accepts a null caller context.
        EXPECT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::OK);
        EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x31, k.payload}})) << k.slot;
    }
}

// What the enrolment start refuses, before anything is sent.
TEST_F(DataModule, EnrolmentStartRefusals) {
    EXPECT_EQ(COSAPI_EnrollFP(ctx(), nullptr, nullptr), COSRet::ARGUMENTBAD);
    _COSAPI_EnrollFPMessage m = enrolMessage(5, 10);
    // An empty record names no slot, so the start is refused.
    m.record.type = COSAPI_FPDATA_EMPTY;
    EXPECT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::ARGUMENTBAD);
    auto data = Record::data(hex("00 05"));
    m.record = data->r;
    // The start refuses the data record form too, even one whose first two bytes name slot 5.
    EXPECT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::ARGUMENTBAD);
    // Values the command cannot carry are refused rather than cut.
    m = enrolMessage(0x10000, 10);
    // Slot 0x10000 needs 17 bits and 256 presses need 9. These are more than the two slot bytes
    // and one press byte the payload holds.
    EXPECT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::ARGUMENTBAD);
    m = enrolMessage(5, 256);
    EXPECT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::ARGUMENTBAD);
    // None of the refusals reached the module.
    EXPECT_TRUE(c.sent().empty());

    // A start the module refuses keeps no slot: the next completion is
    // still the one before.
    c.script->queue(0x31, reply(0xE9));
    m = enrolMessage(9, 10);
    // Status 0xE9 from the module comes back as DEV_STORAGE_ERROR.
    EXPECT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::DEV_STORAGE_ERROR);
    // The refused start leaves the running slot at 0, the value of an object that has started no
    // enrolment.
    EXPECT_EQ(static_cast<FPAPI_WBFMOCDataFPModule*>(c.fp())->runningSlot(), 0u);
}

TEST_F(DataModule, TwoEnrolmentsGetDifferentIdentities) {
    // Row reads answer with 128 bytes, more than the one-row range asks for, and completion still
    // succeeds.
    c.script->always(0xA6, reply(0x00, Bytes(64 * 2, 0)));
    Bytes uuids[2];
    // Both rounds enrol slot 3 with the same arguments. Each completion returns the identity it
    // stored.
    for (int i = 0; i < 2; ++i) {
        _COSAPI_EnrollFPMessage m = enrolMessage(3, 4);
        ASSERT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::OK);
        Record record;
        record.presetData();
        ASSERT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, &record.r), COSRet::OK);
        const Bytes got = record.bytes();
        // Two slot bytes followed by a 32-byte UUID.
        ASSERT_EQ(got.size(), 34u);
        uuids[i] = Bytes(got.begin() + 2, got.end());
    }
    EXPECT_NE(uuids[0], uuids[1]);
}

// Polls that complete again store the same row again, and an index record
// asked for gets the slot.
TEST_F(DataModule, EveryCompletingPollStoresTheRowAgain) {
    c.script->always(0xA6, reply(0x00, Bytes(64, 0)));
    _COSAPI_EnrollFPMessage m = enrolMessage(2, 4);
    ASSERT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::OK);
    // Clears the start, so only what the polls send is counted.
    c.forget();
    Record record;
    // A default-constructed record is filled in the index form, carrying the enrolled slot 2.
    ASSERT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, &record.r), COSRet::OK);
    EXPECT_EQ(record.r.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(record.r.index, 2u);
    // With a null record the poll still completes and still writes the row.
    ASSERT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, nullptr), COSRet::OK);
    const std::vector<Sent> sent = c.sent();
    // Each completing poll sends the poll, the row read and the row write. Both writes carry an
    // identical payload, so the enrolment's identity is kept across polls.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[2], sent[5]);
    EXPECT_EQ(sent[2].cmd, 0xA5);
}

// With no enrolment of this object pending, a completing poll writes no row
// over slot 0.
TEST_F(DataModule, ACompletingPollWithoutEnrolmentWritesNoRow) {
    // This object started no enrolment, so the completing poll sends nothing after itself.
    Record record;
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, &record.r), COSRet::OK);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xF1, {}}}));
}

TEST_F(DataModule, AFailedRowWriteIsReturnedAndRetriedByTheNextPoll) {
    c.script->always(0xA6, reply(0x00, Bytes(64, 0)));
    // Only the first row write fails. The poll returns its status, the enrolment stays pending,
    // and the next completing poll writes again.
    c.script->queue(0xA5, reply(0xE9));
    _COSAPI_EnrollFPMessage m = enrolMessage(0, 4);
    ASSERT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::OK);
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, nullptr), COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, nullptr), COSRet::OK);
    size_t writes = 0;
    for (const Sent& s : c.sent()) writes += s.cmd == 0xA5;
    EXPECT_EQ(writes, 2u);
}

TEST_F(DataModule, AModuleWithoutIdentityTableStillCompletesEnrolment) {
    // Status 0xFC on a row read marks a module without an identity table. The record then carries
    // the default UUID, and no 0xA5 write is sent.
    c.script->always(0xA6, reply(0xFC));
    _COSAPI_EnrollFPMessage m = enrolMessage(5, 10);
    ASSERT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::OK);
    Record record;
    record.presetData();
    ASSERT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, &record.r), COSRet::OK);
    EXPECT_EQ(record.bytes(), concat({hex("00 05"), defaultUuid()}));
    for (const Sent& s : c.sent()) EXPECT_NE(s.cmd, 0xA5);
}

// Replies shorter than what is read from them are refused, never read past.
TEST_F(DataModule, ShortRepliesAreRefused) {
    // The identity range of the completing poll: a short 0xA6 reply is
    // invalid input data.
    c.script->queue(0xA6, reply(0x00, Bytes(63, 0)));
    // The row read for slot 5 gets 63 of its 64 bytes. The poll returns IN_DATA_INVALID and sends
    // no write.
    _COSAPI_EnrollFPMessage m = enrolMessage(5, 10);
    ASSERT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::OK);
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, nullptr), COSRet::IN_DATA_INVALID);
    for (const Sent& s : c.sent()) EXPECT_NE(s.cmd, 0xA5);

    // The verification state: slot and score take 4 bytes.
    size_t count = 7;
    // Three reply bytes cannot hold the two slot bytes and two score bytes of a verification
    // result.
    c.script->queue(0xF1, reply(0x00, hex("00 01 00")));
    EXPECT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, nullptr, &count), COSRet::RECEIVE_DATA_INVALID);
    // The caller's count keeps its value when the reply is refused.
    EXPECT_EQ(count, 7u);

    // The system parameters take 38 bytes.
    auto* fp = static_cast<FPAPI_WBFMOCDataFPModule*>(c.fp());
    _AutoModuleSysParam param{};
    // 37 bytes is one short of the 38 the structure takes.
    c.script->queue(0xA1, reply(0x00, Bytes(37, 1)));
    EXPECT_EQ(fp->readSysPara(c.handle, nullptr, &param), COSRet::RECEIVE_DATA_INVALID);
    // From a 39-byte reply the first 38 bytes are copied byte for byte and the last is ignored.
    // Bytes 4 and 5, 0x20 and 0x01, land in capacity and firstSlot.
    Bytes sys = concat({hex("01 02 03 04 20 01"), Bytes(32, 'S'), hex("EE")});
    c.script->queue(0xA1, reply(0x00, sys));
    ASSERT_EQ(fp->readSysPara(c.handle, nullptr, &param), COSRet::OK);
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(&param), reinterpret_cast<uint8_t*>(&param) + 38),
              Bytes(sys.begin(), sys.begin() + 38));
    EXPECT_EQ(param.capacity, 0x20);
    EXPECT_EQ(param.firstSlot, 1);
    EXPECT_EQ(fp->readSysPara(c.handle, nullptr, nullptr), COSRet::ARGUMENTBAD);
}

TEST_F(DataModule, ATransportFailureOfThePollWritesNothing) {
    c.script->always(0xA6, reply(0x00, Bytes(64, 0)));
    _COSAPI_EnrollFPMessage m = enrolMessage(1, 4);
    ASSERT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::OK);
    c.forget();
    // The next device read fails with a time-out. The poll returns DEV_TIMEOUT, and no table
    // command follows it.
    c.model->failReads({DevRet::TIMEOUT});
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, nullptr), COSRet::DEV_TIMEOUT);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xF1, {}}}));
}

// Range verification with either record form, then the polls.
TEST_F(DataModule, RangeVerification) {
    // The range payload is the start slot then the count, each 16-bit big-endian: slot 2 and count
    // 5 give 00 02 00 05.
    _COSAPI_VerifyFPMessage v = rangeMessage(2, 5);
    ASSERT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::OK);
    const Bytes data = concat({hex("01 03"), Bytes(32, 0xAB)});
    // A data record's first two bytes give the start slot, 0x0103. The count 0x100 then travels as
    // 01 00.
    COSAPI_InitFPRecord_Data(&v.range.start, data.data(), data.size());
    v.range.count = 0x100;
    ASSERT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::OK);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x32, hex("00 02 00 05")}, {0x32, hex("01 03 01 00")}}));

    // Empty and short data records name no slot.
    const Bytes one = hex("01");
    // A one-byte data record cannot hold the two slot bytes.
    COSAPI_InitFPRecord_Data(&v.range.start, one.data(), one.size());
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::ARGUMENTBAD);
    // Once freed, the record names no slot.
    COSAPI_FreeFPRecord(&v.range.start);
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::ARGUMENTBAD);
    v.mode = 3;
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, nullptr), COSRet::ARGUMENTBAD);
    // Only the two accepted starts were sent.
    EXPECT_EQ(c.sent().size(), 2u);
    COSAPI_FreeVerifyFPMessage(&v);
}

TEST_F(DataModule, ListVerification) {
    auto a = Record::index(1);
    auto b = Record::data(concat({hex("00 07"), Bytes(32, 1)}));
    auto d = Record::index(9);
    _COSAPI_FPRecord list[3] = {a->r, b->r, d->r};
    _COSAPI_VerifyFPMessage v;
    // The message is initialised before it is switched to list mode and pointed at the three
    // records.
    COSAPI_InitVerifyFPMessage(&v);
    v.mode = COSAPI_VERIFY_MODE_LIST;
    v.list.records = list;
    v.list.count = 3;

    // Only where the module verifies against a list.
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::NOT_SUPPORTED);
    c.transport()->moduleFeatures = nullptr;
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::NOT_SUPPORTED);
    c.transport()->moduleFeatures = &c.features;
    c.features.verifyListSupported = true;
    EXPECT_TRUE(c.sent().empty());

    // The list payload has one byte per record: index 1, the data record's slot 7 and index 9 give
    // 01 07 09. An empty list sends the command with no payload.
    ASSERT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::OK);
    v.list.count = 0;
    ASSERT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::OK);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x33, hex("01 07 09")}, {0x33, {}}}));

    // A record naming no slot, or a slot a byte cannot carry, stops the
    // call before anything is sent.
    c.forget();
    v.list.count = 3;
    // An empty record names no slot.
    list[1].type = COSAPI_FPDATA_EMPTY;
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::ARGUMENTBAD);
    list[1] = d->r;
    // Slot 256 does not fit the single byte each list entry takes.
    list[2].index = 256;
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::ARGUMENTBAD);
    // A null list with a count of 3 is refused as well.
    v.list.records = nullptr;
    EXPECT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(c.sent().empty());
}

TEST_F(DataModule, VerificationPolls) {
    const Bytes uuid(32, 0x5A);
    // Two queued poll states come first, then every later poll reports a completed match.
    c.script->queue(0xF1, reply(RUNNING));
    c.script->queue(0xF1, reply(0xE2));
    // A completed verification reply is the matched slot in two big-endian bytes, then the score:
    // 0x012C = 300.
    c.script->always(0xF1, reply(0x00, hex("00 07 01 2C")));
    // Each row read answers with slot 7's row carrying uuid.
    c.script->always(0xA6, reply(0x00, row(7, uuid)));

    _COSAPI_VerifyFPResult result;
    COSAPI_InitVerifyFPResult(&result);
    size_t count = 1;  // room for the one match
    EXPECT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, &result, &count), COSRet::DEV_WAITING);
    // Status 0xE2 maps to DEV_FP_COMMON_ERROR.
    EXPECT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, &result, &count), COSRet::DEV_FP_COMMON_ERROR);
    EXPECT_EQ(count, 1u);  // left alone

    // An index record of the matched slot and the score.
    ASSERT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, &result, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(result.record.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(result.record.index, 7u);
    EXPECT_EQ(result.score, 300);

    // Preset to the data form: the slot's identity row is read.
    c.forget();
    count = 1;
    // A data-form record, even of size 0, asks for the identity. The poll is followed by a read of
    // slot 7's row at offset 0x01C0 = 7 × 64.
    COSAPI_InitFPRecord_Data(&result.record, uuid.data(), 0);
    ASSERT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, &result, &count), COSRet::OK);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xF1, {}}, {0xA6, hex("01 C0 00 40")}}));
    EXPECT_EQ(Bytes(result.record.data, result.record.data + result.record.size), concat({hex("00 07"), uuid}));
    EXPECT_EQ(count, 1u);

    // No result: only the count.
    c.forget();
    count = 0;
    // With a null result only the count is set to the matches found, and only the poll is sent.
    ASSERT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(c.sent().size(), 1u);
    EXPECT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, &result, nullptr), COSRet::ARGUMENTBAD);

    // A failing row read leaves the count alone.
    c.script->queue(0xA6, reply(0xE9));
    count = 2;
    EXPECT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, &result, &count), COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(count, 2u);
    COSAPI_FreeVerifyFPResult(&result);

    // Polls wait at most 2 s; the row reads go with the caller's context.
    const auto t = c.timeouts();
    // The caller context is null here. So each non-poll command goes with a zero flag, while each
    // poll goes with the flag set and 2000 ms.
    const std::vector<Sent> sent = c.sent();
    ASSERT_EQ(t.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(t[i].first, sent[i].cmd == 0xF1 ? 1 : 0) << i;
        if (sent[i].cmd == 0xF1) {
            EXPECT_EQ(t[i].second, 2000u) << i;
        }
    }
}

// Cancelling: the abort goes out with the caller's context and the next
// poll reports the cancel; no row is written for a cancelled enrolment.
TEST_F(DataModule, CancellationDuringEnrolmentAndVerification) {
    // Two rounds of running followed by 0xE3, which maps to DEV_OP_CANCEL.
    c.script->queue(0xF1, reply(RUNNING));
    c.script->queue(0xF1, reply(0xE3));
    c.script->queue(0xF1, reply(RUNNING));
    c.script->queue(0xF1, reply(0xE3));
    _COSAPI_EnrollFPMessage m = enrolMessage(4, 6);
    ASSERT_EQ(COSAPI_EnrollFP(ctx(), nullptr, &m), COSRet::OK);
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, nullptr), COSRet::DEV_WAITING);
    // The abort goes out as 0xF2 while the enrolment is still running.
    EXPECT_EQ(COSAPI_AbortFP(ctx(), nullptr), COSRet::OK);
    EXPECT_EQ(COSAPI_GetEnrollFPState(ctx(), nullptr, nullptr), COSRet::DEV_OP_CANCEL);

    _COSAPI_VerifyFPMessage v = rangeMessage(0, 10);
    ASSERT_EQ(COSAPI_VerifyFP(ctx(), nullptr, &v), COSRet::OK);
    size_t count = 0;
    EXPECT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, nullptr, &count), COSRet::DEV_WAITING);
    EXPECT_EQ(COSAPI_AbortFP(ctx(), nullptr), COSRet::OK);
    EXPECT_EQ(COSAPI_GetVerifyFPState(ctx(), nullptr, nullptr, &count), COSRet::DEV_OP_CANCEL);
    // A cancelled verification leaves the count as it was.
    EXPECT_EQ(count, 0u);

    std::vector<uint8_t> codes;
    for (const Sent& s : c.sent()) codes.push_back(s.cmd);
    // No 0xA6 or 0xA5 appears, so the cancelled enrolment reads and writes no row.
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x31, 0xF1, 0xF2, 0xF1, 0x32, 0xF1, 0xF2, 0xF1}));
    const auto t = c.timeouts();
    EXPECT_EQ(t[2].first, 0);  // the abort: no time-out of its own
}

TEST_F(DataModule, CalibrationAndImages) {
    const Bytes image = hex("10 20 30 40 50");
    // Image indices 0, 1 and 2 map to commands 0x43, 0x44 and 0x45, each answering with a
    // different length.
    c.script->always(0x43, reply(0x00, image));
    c.script->always(0x44, reply(0x00, Bytes(7, 1)));
    c.script->always(0x45, reply(0x00, Bytes(9, 2)));
    // Calibration is command 0x40.
    ASSERT_EQ(COSAPI_CalibrateFP(ctx(), nullptr), COSRet::OK);

    size_t length = 0;
    // A null buffer asks only for the length. The image command is still sent.
    ASSERT_EQ(COSAPI_GetSensorImage(ctx(), nullptr, 0, nullptr, &length), COSRet::OK);
    EXPECT_EQ(length, image.size());
    Bytes out(length);
    length = out.size() - 1;
    // A buffer one byte short gives BUFFER_TOO_SMALL. The length stays at what the caller passed
    // instead of the size needed.
    EXPECT_EQ(COSAPI_GetSensorImage(ctx(), nullptr, 0, out.data(), &length), COSRet::BUFFER_TOO_SMALL);
    EXPECT_EQ(length, image.size() - 1);
    length = out.size();
    ASSERT_EQ(COSAPI_GetSensorImage(ctx(), nullptr, 0, out.data(), &length), COSRet::OK);
    EXPECT_EQ(out, image);
    ASSERT_EQ(COSAPI_GetSensorImage(ctx(), nullptr, 1, nullptr, &length), COSRet::OK);
    EXPECT_EQ(length, 7u);
    ASSERT_EQ(COSAPI_GetSensorImage(ctx(), nullptr, 2, nullptr, &length), COSRet::OK);
    EXPECT_EQ(length, 9u);

    const size_t sentBefore = c.sent().size();
    // Index 3 and a null length are both refused without sending anything.
    EXPECT_EQ(COSAPI_GetSensorImage(ctx(), nullptr, 3, nullptr, &length), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_GetSensorImage(ctx(), nullptr, 0, out.data(), nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(c.sent().size(), sentBefore);

    std::vector<uint8_t> codes;
    for (const Sent& s : c.sent()) codes.push_back(s.cmd);
    // Every image call sends its command, including the length query, so index 0 went out three
    // times.
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x40, 0x43, 0x43, 0x43, 0x44, 0x45}));
    const auto t = c.timeouts();
    // Calibration waits 5000 ms and each image read waits 60000 ms.
    EXPECT_EQ(t[0], std::make_pair(uint8_t{1}, uint64_t{5000}));
    for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i], std::make_pair(uint8_t{1}, uint64_t{60000}));

    // A module status is the answer.
    c.script->queue(0x40, reply(0xFA));
    // Status 0xFA maps to DEV_STATE_INVALID.
    EXPECT_EQ(COSAPI_CalibrateFP(ctx(), nullptr), COSRet::DEV_STATE_INVALID);
}

// The index table: slots 0, 3, 5 and 23 in both record forms.
TEST_F(DataModule, ListsInBothRecordForms) {
    // The index table reply is a bitmap, lowest bit first within each byte. 0x29 sets bits 0, 3
    // and 5, and 0x80 in the third byte sets the last of slots 16 to 23, which is slot 23.
    c.script->always(0x1F, reply(0x00, hex("29 00 80")));
    size_t count = 0;
    // A null count is refused. Null records with a count ask only for the number of slots.
    EXPECT_EQ(COSAPI_GetFPList(ctx(), nullptr, nullptr, nullptr), COSRet::BASEAPI_INVALID);
    ASSERT_EQ(COSAPI_GetFPList(ctx(), nullptr, nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 4u);

    _COSAPI_FPRecord* records = nullptr;
    ASSERT_EQ(COSAPI_NewFPRecord(4, &records), COSRet::OK);
    count = 2;
    // A capacity of 2 below the 4 slots gives the raw code 0xFFFFFFFF. It sets the count to 4 and
    // fills no record.
    EXPECT_EQ(cosRaw(COSAPI_GetFPList(ctx(), nullptr, records, &count)), 0xFFFFFFFFu);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(records[0].type, COSAPI_FPDATA_EMPTY);

    // A later record preset to the data form changes nothing.
    COSAPI_InitFPRecord_Data(&records[2], reinterpret_cast<const uint8_t*>("x"), 1);
    count = 4;
    ASSERT_EQ(COSAPI_GetFPList(ctx(), nullptr, records, &count), COSRet::OK);
    ASSERT_EQ(count, 4u);
    const size_t slots[] = {0, 3, 5, 23};
    for (size_t j = 0; j < 4; ++j) {
        EXPECT_EQ(records[j].type, COSAPI_FPDATA_INDEX);
        EXPECT_EQ(records[j].index, slots[j]);
    }

    // The first record preset to the data form: one read of the rows of
    // slots 0 to 23; the row kept for another slot reads as a default row.
    Bytes table(24 * 64, 0);
    const Bytes u0(32, 0xA0), u5(32, 0xA5), u23(32, 0xB7);
    std::memcpy(&table[0], row(0, u0).data(), 64);
    // The row in slot 3's place was written for slot 9, so slot 3 reads as the default row.
    std::memcpy(&table[3 * 64], row(9, u0).data(), 64);
    std::memcpy(&table[5 * 64], row(5, u5).data(), 64);
    std::memcpy(&table[23 * 64], row(23, u23).data(), 64);
    c.script->always(0xA6, reply(0x00, table));
    c.forget();
    COSAPI_InitFPRecord_Data(&records[0], reinterpret_cast<const uint8_t*>(""), 0);
    count = 4;
    ASSERT_EQ(COSAPI_GetFPList(ctx(), nullptr, records, &count), COSRet::OK);
    // One read covers slots 0 through 23, the highest listed: offset 0 and length 0x0600 = 24 × 64
    // = 1536 bytes.
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x1F, {}}, {0xA6, hex("00 00 06 00")}}));
    const Bytes expected[] = {concat({hex("00 00"), u0}), concat({hex("00 03"), defaultUuid()}),
                              concat({hex("00 05"), u5}), concat({hex("00 17"), u23})};
    for (size_t j = 0; j < 4; ++j) {
        ASSERT_EQ(records[j].type, COSAPI_FPDATA_DATA) << j;
        EXPECT_EQ(Bytes(records[j].data, records[j].data + records[j].size), expected[j]) << j;
    }

    // A failing row read leaves the records empty.
    c.script->queue(0xA6, reply(0xE9));
    count = 4;
    // A failing row read leaves every record empty, not only the first.
    EXPECT_EQ(COSAPI_GetFPList(ctx(), nullptr, records, &count), COSRet::DEV_STORAGE_ERROR);
    for (size_t j = 0; j < 4; ++j) EXPECT_EQ(records[j].type, COSAPI_FPDATA_EMPTY) << j;
    COSAPI_DeleteFPRecord(records, 4);
}

TEST_F(DataModule, AnEmptyTableListsNothingInEitherForm) {
    // A 0x1F reply with no bytes lists no slot.
    c.script->always(0x1F, reply(0x00));
    Record first;
    first.presetData();
    size_t count = 1;
    ASSERT_EQ(COSAPI_GetFPList(ctx(), nullptr, &first.r, &count), COSRet::OK);
    EXPECT_EQ(count, 0u);
    // A capacity of 0 is not looked into.
    count = 0;
    // With a capacity of 0 no row is read even though the record is in the data form. Only the
    // table command is sent each time.
    ASSERT_EQ(COSAPI_GetFPList(ctx(), nullptr, &first.r, &count), COSRet::OK);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x1F, {}}, {0x1F, {}}}));
}

TEST_F(DataModule, TheBiosList) {
    // The BIOS list uses the same bitmap layout: bit 1 of the second byte is slot 9.
    c.script->always(0x1E, reply(0x00, hex("00 02")));
    Record first;
    first.presetData();
    size_t count = 1;
    // Here the data-form preset is ignored, and the record comes back in the index form.
    ASSERT_EQ(COSAPI_GetFPList_BIOS(ctx(), nullptr, &first.r, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(first.r.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(first.r.index, 9u);
    // A null count is refused before anything is sent.
    EXPECT_EQ(COSAPI_GetFPList_BIOS(ctx(), nullptr, &first.r, nullptr), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x1E, {}}}));
}

TEST_F(DataModule, Deletion) {
    auto a = Record::index(4);
    auto b = Record::data(concat({hex("00 06"), Bytes(32, 7)}));
    _COSAPI_FPRecord list[2] = {a->r, b->r};
    // Each record deletes one slot with 0x0C: the slot in two big-endian bytes, then a count of 1.
    // A non-null list of 0 records sends nothing. A null list with 0 sends the delete-all command
    // 0x0D.
    ASSERT_EQ(COSAPI_DeleteFP(ctx(), nullptr, list, 2), COSRet::OK);
    ASSERT_EQ(COSAPI_DeleteFP(ctx(), nullptr, list, 0), COSRet::OK);
    ASSERT_EQ(COSAPI_DeleteFP(ctx(), nullptr, nullptr, 0), COSRet::OK);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x0C, hex("00 04 00 01")}, {0x0C, hex("00 06 00 01")}, {0x0D, {}}}));

    // The first failure ends the loop.
    c.forget();
    // The first 0x0C fails, so the second record's delete is never sent.
    c.script->queue(0x0C, reply(0xE9));
    EXPECT_EQ(COSAPI_DeleteFP(ctx(), nullptr, list, 2), COSRet::DEV_STORAGE_ERROR);
    list[0].type = COSAPI_FPDATA_EMPTY;
    EXPECT_EQ(COSAPI_DeleteFP(ctx(), nullptr, list, 2), COSRet::ARGUMENTBAD);
    // A data record too short to name a slot, after a good one: the list
    // is refused before the first slot goes.
    auto stub = Record::data(hex("00"));
    list[0] = a->r;
    list[1] = stub->r;
    // Every record is checked before the first delete, so the slot-4 delete above is the only
    // command recorded.
    EXPECT_EQ(COSAPI_DeleteFP(ctx(), nullptr, list, 2), COSRet::ARGUMENTBAD);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0x0C, hex("00 04 00 01")}}));
}

// Two records are equal when they name the same slot with the same UUID;
// index records take the UUID stored on the module.
TEST_F(DataModule, RecordComparison) {
    const Bytes stored(32, 0x42);
    // Every row read returns slot 5's row with the stored UUID.
    c.script->always(0xA6, reply(0x00, row(5, stored)));
    auto index5 = Record::index(5);
    auto same = Record::data(concat({hex("00 05"), stored}));
    auto other = Record::data(concat({hex("00 05"), Bytes(32, 0x43)}));
    auto shorter = Record::data(concat({hex("00 05"), Bytes(31, 0x42)}));
    // An index record takes its UUID from the module on each comparison: two comparisons, two
    // reads of slot 5's row.
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &index5->r, &same->r), COSRet::OK);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &index5->r, &other->r), COSRet::IN_DATA_INVALID);
    EXPECT_EQ(c.sent(), (std::vector<Sent>{{0xA6, hex("01 40 00 40")}, {0xA6, hex("01 40 00 40")}}));
    c.forget();
    // Two data records are compared without any command. A UUID one byte shorter makes them
    // unequal.
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &same->r, &shorter->r), COSRet::IN_DATA_INVALID);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &same->r, &same->r), COSRet::OK);
    EXPECT_TRUE(c.sent().empty());

    Record empty;
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &same->r, &empty.r), COSRet::ARGUMENTBAD);
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, nullptr, &same->r), COSRet::ARGUMENTBAD);
    // A module without table: index records carry the default identity.
    c.script->always(0xA6, reply(0xFC));
    auto defaults = Record::data(concat({hex("00 05"), defaultUuid()}));
    EXPECT_EQ(COSAPI_IsFPRecordsEqual(ctx(), nullptr, &index5->r, &defaults->r), COSRet::OK);
}

// Commands go with the connection's session key once one is in force.
TEST_F(DataModule, CommandsTravelUnderTheSessionKey) {
    // The transport's crypt parameters get the link key and become the active ones.
    framingtest::setLinkKey(c.transport()->cryptParam);
    c.transport()->activeCryptParam = &c.transport()->cryptParam;
    // The emulated device receives the same key and IV, so it can decipher the frame.
    c.model->withDevice([](vtrnemu::VtrnModuleDevice& d) {
        d.setLinkKey(framingtest::linkKey(), framingtest::linkIv());
        return 0;
    });
    ASSERT_EQ(COSAPI_AbortFP(ctx(), nullptr), COSRet::OK);
    // The first frame the device received must have arrived enciphered.
    const bool enciphered =
        c.model->withDevice([](vtrnemu::VtrnModuleDevice& d) { return d.received.at(0).enciphered; });
    EXPECT_TRUE(enciphered);
}

// The object's own checks come before the arguments': no transport, then no
// reply parser; only the list reads and deletion judge their arguments
// first.
class NoParser : public FPAPI_WBFMOCDataFPModule {
public:
    using FPAPI_WBFMOCDataFPModule::FPAPI_WBFMOCDataFPModule;
    // Exposes the protected dropReplyParser, so an object with a transport but no reply parser can
    // be built.
    void drop() { dropReplyParser(); }
};

TEST(DataModuleChecks, MembersBeforeArguments) {
    BaseAPIEx_WBFKey transport;
    // An object without a transport, and a typeless record for the deletion cases.
    FPAPI_WBFMOCDataFPModule noTransport(nullptr);
    NoParser noParser(&transport);
    noParser.drop();
    auto typeless = std::make_unique<Record>();

    struct Case {
        const char* what;
        std::function<COSRet(FPAPI_WBFMOCDataFPModule&)> call;
        COSRet withoutTransport;
        COSRet withoutParser;
    };
    const COSRet B = COSRet::BASEAPI_INVALID, P = COSRet::RECVPARSER_INVALID, A = COSRet::ARGUMENTBAD;
    std::vector<uint64_t> noSlots;
    std::vector<_UUIDRecord> noRows;
    // Each case runs against both objects. Most give BASEAPI_INVALID without a transport and
    // RECVPARSER_INVALID without a parser, whatever null arguments they receive.
    const Case cases[] = {
        {"enrol", [](auto& f) { return f.enrollFP(nullptr, nullptr, nullptr); }, B, P},
        {"enrol state", [](auto& f) { return f.getEnrollFPState(nullptr, nullptr, nullptr, nullptr); }, B, P},
        {"verify", [](auto& f) { return f.verifyFP(nullptr, nullptr, nullptr); }, B, P},
        {"verify state", [](auto& f) { return f.getVerifyFPState(nullptr, nullptr, nullptr, nullptr, nullptr); }, B, P},
        {"abort", [](auto& f) { return f.abortFP(nullptr, nullptr); }, B, P},
        {"calibrate", [](auto& f) { return f.calibrateFP(nullptr, nullptr); }, B, P},
        {"image", [](auto& f) { return f.getSensorImage(nullptr, nullptr, 9, nullptr, nullptr); }, B, P},
        {"compare", [](auto& f) { return f.isFPRecordsEqual(nullptr, nullptr, nullptr, nullptr); }, B, P},
        {"system", [](auto& f) { return f.readSysPara(nullptr, nullptr, nullptr); }, B, P},
        {"index table", [](auto& f) { return f.readIndexTable(nullptr, nullptr, 0, nullptr, nullptr); }, B, P},
        {"delete one", [](auto& f) { return f.deleteCharacter(nullptr, nullptr, 1, 1); }, B, P},
        {"delete all", [](auto& f) { return f.deleteAllCharacters(nullptr, nullptr); }, B, P},
        {"read rows", [&](auto& f) { return f.readUUIDRecords(nullptr, nullptr, noSlots, noRows); }, B, P},
        {"write rows", [&](auto& f) { return f.writeUUIDRecords(nullptr, nullptr, noRows); }, B, P},
        // Their own arguments first.
        {"list, no count", [](auto& f) { return f.getFPList(nullptr, nullptr, nullptr, nullptr); }, B, B},
        {"list", [](auto& f) {
             size_t n = 0;
             return f.getFPList(nullptr, nullptr, nullptr, &n);
         }, B, P},
        {"bios, no count", [](auto& f) { return f.getFPListBios(nullptr, nullptr, nullptr, nullptr); }, B, B},
        {"delete none", [](auto& f) { return f.deleteFP(nullptr, nullptr, reinterpret_cast<_COSAPI_FPRecord*>(8), 0); },
         COSRet::OK, COSRet::OK},
        {"delete typeless", [&](auto& f) { return f.deleteFP(nullptr, nullptr, &typeless->r, 1); }, A, A},
        {"delete all records", [](auto& f) { return f.deleteFP(nullptr, nullptr, nullptr, 0); }, B, P},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.call(noTransport), k.withoutTransport) << k.what;
        EXPECT_EQ(k.call(noParser), k.withoutParser) << k.what;
    }
    // The slot of a data record needs no module.
    _UUIDRecord r{};
    // fpRecord2UUID is static and judges its argument without any module object.
    EXPECT_EQ(FPAPI_MOCDataModule::fpRecord2UUID(nullptr, &r), A);
}

}  // namespace

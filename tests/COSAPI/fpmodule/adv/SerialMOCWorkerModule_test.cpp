// The serial match-on-chip modules whose state is polled by worker threads
// (COS 214 and 216 without, 211 with identity rows), against modules
// scripted on a pseudo-terminal that answer every state query at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FPAPI_SerialMOCAdvFPModule.h"
#include "FPAPI_SerialMOCDataAdvFPModule.h"
#include "serial_module_support.h"

namespace {

using namespace serialmod;
using std::chrono::milliseconds;

_COSAPI_EnrollFPMessage enrolMessage(size_t slot, size_t presses) {
    _COSAPI_EnrollFPMessage m;
    COSAPI_InitEnrollFPMessage(&m);
    COSAPI_InitFPRecord_Index(&m.record, slot);
    m.pressCount = presses;
    return m;
}

// Polls until the worker posts the end (or something outside the
// enrolment's statuses).
COSRet pollToEnd(ScriptedLine& line, _COSAPI_FPRecord* record) {
    const auto end = std::chrono::steady_clock::now() + milliseconds(5000);
    for (;;) {
        const COSRet r = line.fp()->getEnrollFPState(line.handle, &line.ctx, nullptr, record);
        if (!FPMOCEnrolmentContinues(r) || std::chrono::steady_clock::now() > end) return r;
        std::this_thread::sleep_for(milliseconds(2));
    }
}

TEST(SerialMOCWorkerModule, FactoryMakesTheWorkerClasses) {
    for (const _COSAPI_COSTYPE cos : {214, 216}) {
        ScriptedLine line(cos);
        EXPECT_NE(dynamic_cast<FPAPI_SerialMOCAdvFPModule*>(line.fp()), nullptr) << cos;
    }
    ScriptedLine data(211);
    EXPECT_NE(dynamic_cast<FPAPI_SerialMOCDataAdvFPModule*>(data.fp()), nullptr);
}

// The enrolment command waits the module's pause and goes once, under the
// caller's context: a busy answer is returned, not sent again as the base
// family's retrying exchange would.
TEST(SerialMOCWorkerModule, EnrolmentStartIsOnePlainExchangeAfterThePause) {
    ScriptedLine line(214);
    line.script->queue(0x31, reply(0xFF));
    const _COSAPI_EnrollFPMessage m = enrolMessage(2, 3);
    COSRet r = COSRet::OK;
    const milliseconds took = timed([&] { r = line.fp()->enrollFP(line.handle, &line.ctx, &m); });
    EXPECT_EQ(r, COSRet::COMMAND_CRC_ERROR);
    EXPECT_GE(took, milliseconds(FPAPI_SerialMOCAdvFPModule::ENROLL_PAUSE_MS));
    EXPECT_EQ(line.codes(), (std::vector<uint8_t>{0x31}));
    EXPECT_EQ(line.fp()->getEnrollFPState(line.handle, &line.ctx, nullptr, nullptr), COSRet::DEV_WAITING);
}

// The worker repeats the query while the enrolment continues; the end gives
// the index record of the slot.
TEST(SerialMOCWorkerModule, EnrolmentToItsEnd) {
    ScriptedLine line(216);
    line.script->queue(0xF1, reply(0xE4), 2);
    const _COSAPI_EnrollFPMessage m = enrolMessage(9, 2);
    ASSERT_EQ(line.fp()->enrollFP(line.handle, &line.ctx, &m), COSRet::OK);
    _COSAPI_FPRecord rec;
    COSAPI_InitFPRecord(&rec);
    EXPECT_EQ(pollToEnd(line, &rec), COSRet::OK);
    EXPECT_EQ(rec.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(rec.index, 9u);
    EXPECT_EQ(line.codes(), (std::vector<uint8_t>{0x31, 0xF1, 0xF1, 0xF1}));
}

// The data module stores the slot's new identity row when the enrolment ends.
TEST(SerialMOCWorkerModule, DataEnrolmentStoresTheRow) {
    ScriptedLine line(211);
    line.script->always(0xA6, reply(0x00, Bytes(64, 0x00)));
    const _COSAPI_EnrollFPMessage m = enrolMessage(1, 1);
    ASSERT_EQ(line.fp()->enrollFP(line.handle, &line.ctx, &m), COSRet::OK);
    _COSAPI_FPRecord rec;
    const uint8_t preset[] = {0x00};
    COSAPI_InitFPRecord_Data(&rec, preset, sizeof preset);
    ASSERT_EQ(pollToEnd(line, &rec), COSRet::OK);
    const std::vector<Sent> sent = line.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].cmd, 0xA6);
    ASSERT_EQ(sent[3].cmd, 0xA5);
    const Bytes& p = sent[3].data;
    ASSERT_EQ(p.size(), 68u);
    Bytes expected{0x00, 0x01};
    expected.insert(expected.end(), p.begin() + 8, p.begin() + 40);
    ASSERT_EQ(rec.type, COSAPI_FPDATA_DATA);
    EXPECT_EQ(Bytes(rec.data, rec.data + rec.size), expected);
    COSAPI_FreeFPRecord(&rec);
}

// A module that stops answering mid-enrolment: the abort of the shutdown is
// not answered either, and the shutdown still ends within a bound.
TEST(SerialMOCWorkerModule, ShutdownWithASilentModule) {
    ScriptedLine line(214);
    line.script->always(0xF1, silence());
    line.script->always(0xF2, silence());
    const _COSAPI_EnrollFPMessage m = enrolMessage(3, 2);
    ASSERT_EQ(line.fp()->enrollFP(line.handle, &line.ctx, &m), COSRet::OK);
    const milliseconds took = timed([&] {
        COSAPI_Inner_FreeContext(line.connection);
        line.connection = nullptr;
    });
    EXPECT_LT(took, milliseconds(4000));
    const std::vector<uint8_t> codes = line.codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 0xF2);
}

// Without a worker the abort is one exchange under its own short time-out.
TEST(SerialMOCWorkerModule, AbortWithoutWorker) {
    ScriptedLine line(214);
    EXPECT_EQ(line.fp()->abortFP(line.handle, &line.ctx), COSRet::OK);
    line.script->always(0xF2, silence());
    COSRet r = COSRet::OK;
    const milliseconds took = timed([&] { r = line.fp()->abortFP(line.handle, &line.ctx); });
    EXPECT_EQ(r, COSRet::DEV_TIMEOUT);
    EXPECT_LT(took, milliseconds(2000));  // not the caller's 10 s
}

}  // namespace

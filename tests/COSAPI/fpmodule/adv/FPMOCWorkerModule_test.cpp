// The USB WBF match-on-chip modules whose state is polled by worker threads
// (COS 215 without, 209 with identity rows), against a module that answers a
// state query only when it has news: what the workers post and what the
// caller reads, aborts at each step, shutdown while a worker waits, and a
// module that dies during an enrolment.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "FPAPI_WBFMOCAdvFPModule.h"
#include "FPAPI_WBFMOCDataAdvFPModule.h"
#include "VtrnNewsPollModule.h"
#include "moc_test_support.h"

namespace {

using namespace moctest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr _COSAPI_COSTYPE kPlain = 215;
constexpr _COSAPI_COSTYPE kData = 209;
constexpr milliseconds kWait{5000};

ModuleReply news(uint8_t status, Bytes data = {}) { return reply(status, std::move(data)); }

// A connection of the given COS type to a module whose state query waits for
// news; its other commands are scripted.
class NewsConnection {
public:
    explicit NewsConnection(_COSAPI_COSTYPE cosType) {
        module = std::make_shared<vtrnemu::VtrnNewsPollModule>(
            [s = script](const ModuleCommand& c) { return s->answer(c); });
        model = std::make_shared<vtrnemu::VtrnTestDevModel>(module);
        module->setSink([m = std::weak_ptr<vtrnemu::VtrnTestDevModel>(model)](Bytes b) {
            if (auto p = m.lock()) p->queueReply(std::move(b));
        });
        devices.addDevice("module0", model);
        const DevEnumElement element = devices.element("module0");
        EXPECT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        EXPECT_EQ(COSRet::OK, COSAPI_Inner_InitContext(&ctx, handle, cosType));
        if (ctx != nullptr) static_cast<BaseAPIEx_WBFKey*>(ctx->cosInstance->baseAPI())->sleepMs = 0;
    }
    ~NewsConnection() { close(); }
    NewsConnection(const NewsConnection&) = delete;
    NewsConnection& operator=(const NewsConnection&) = delete;

    // Destroys the connection's objects, joining the workers.
    void close() {
        if (ctx != nullptr) COSAPI_Inner_FreeContext(ctx);
        ctx = nullptr;
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
        handle = nullptr;
    }

    FPAPI* fp() const { return ctx->cosInstance->fpAPI(); }

    COSRet enrol(size_t slot, size_t presses = 3) {
        const _COSAPI_EnrollFPMessage m = enrolMessage(slot, presses, 1, 1, 0);
        return fp()->enrollFP(handle, nullptr, &m);
    }
    COSRet verify(size_t first, size_t count) {
        const _COSAPI_VerifyFPMessage m = rangeMessage(first, count);
        return fp()->verifyFP(handle, nullptr, &m);
    }
    COSRet enrolState(_COSAPI_FPRecord* record = nullptr) {
        return fp()->getEnrollFPState(handle, nullptr, nullptr, record);
    }
    // Polls until the worker posts something.
    COSRet nextEnrolState(_COSAPI_FPRecord* record = nullptr) {
        const auto end = Clock::now() + kWait;
        COSRet r = enrolState(record);
        while (r == COSRet::DEV_WAITING && Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(2));
            r = enrolState(record);
        }
        return r;
    }
    COSRet verifyState(_COSAPI_VerifyFPResult* result, size_t* count) {
        return fp()->getVerifyFPState(handle, nullptr, nullptr, result, count);
    }
    COSRet nextVerifyState(_COSAPI_VerifyFPResult* result, size_t* count) {
        const auto end = Clock::now() + kWait;
        COSRet r = verifyState(result, count);
        while (r == COSRet::DEV_WAITING && Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(2));
            r = verifyState(result, count);
        }
        return r;
    }
    std::vector<uint8_t> codes() const {
        std::vector<uint8_t> out;
        for (const ModuleCommand& c : module->received()) out.push_back(c.cmd);
        return out;
    }

    testdev::TestDeviceType devices;
    std::shared_ptr<ScriptedModule> script = std::make_shared<ScriptedModule>();
    std::shared_ptr<vtrnemu::VtrnNewsPollModule> module;
    std::shared_ptr<vtrnemu::VtrnTestDevModel> model;
    DevHandle* handle = nullptr;
    _COSAPIContext* ctx = nullptr;
};

TEST(MOCWorkerModule, FactoryMakesTheWorkerClasses) {
    NewsConnection plain(kPlain);
    NewsConnection data(kData);
    EXPECT_NE(dynamic_cast<FPAPI_WBFMOCAdvFPModule*>(plain.fp()), nullptr);
    EXPECT_NE(dynamic_cast<FPAPI_WBFMOCDataAdvFPModule*>(data.fp()), nullptr);
}

// Per-press statuses reach the caller one at a time; two posted between two
// polls show only the second; the end comes with the enrolled record.
TEST(MOCWorkerModule, EnrolmentPostsEachStatusOnceAndTheLatestWins) {
    NewsConnection c(kPlain);
    EXPECT_EQ(c.enrolState(), COSRet::DEV_WAITING);  // before any enrolment
    ASSERT_EQ(c.enrol(7, 3), COSRet::OK);
    ASSERT_TRUE(c.module->waitQueryWaiting(1, kWait));
    EXPECT_EQ(c.enrolState(), COSRet::DEV_WAITING);

    c.module->post(news(0xE4));  // good finger
    ASSERT_TRUE(c.module->waitQueryWaiting(2, kWait));
    EXPECT_EQ(c.enrolState(), COSRet::DEV_FP_GOOD_FINGER);
    EXPECT_EQ(c.enrolState(), COSRet::DEV_WAITING);  // read once

    // A slow poller: two posts before it looks.
    c.module->post(news(0xE6));  // bad image
    ASSERT_TRUE(c.module->waitQueryWaiting(3, kWait));
    c.module->post(news(0xE5));  // redundant
    ASSERT_TRUE(c.module->waitQueryWaiting(4, kWait));
    EXPECT_EQ(c.enrolState(), COSRet::DEV_FP_REDUNDANT);
    EXPECT_EQ(c.enrolState(), COSRet::DEV_WAITING);

    c.module->post(news(0x00));
    Record rec;
    rec.presetData();  // a module without identity rows gives index records
    EXPECT_EQ(c.nextEnrolState(&rec.r), COSRet::OK);
    EXPECT_EQ(rec.r.type, COSAPI_FPDATA_INDEX);
    EXPECT_EQ(rec.r.index, 7u);
    EXPECT_EQ(c.enrolState(), COSRet::DEV_WAITING);  // the end is read once too

    const std::vector<ModuleCommand> got = c.module->received();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].cmd, 0x31);
    EXPECT_EQ(got[0].data, (Bytes{0x00, 0x07, 0x03, 0x00, 0x06}));
    for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].cmd, 0xF1) << i;
}

// Each state query is followed by the module's pause before the next write.
TEST(MOCWorkerModule, StateQueriesKeepThePostWritePause) {
    NewsConnection c(kPlain);
    c.module->post(news(0xE4));
    c.module->post(news(0xE4));
    c.module->post(news(0x00));
    const auto start = Clock::now();
    ASSERT_EQ(c.enrol(1, 2), COSRet::OK);
    COSRet r = c.nextEnrolState();
    while (FPMOCEnrolmentContinues(r) && r != COSRet::DEV_WAITING) r = c.nextEnrolState();
    EXPECT_EQ(r, COSRet::OK);
    EXPECT_GE(Clock::now() - start, milliseconds(3 * FPAPI_WBFMOCAdvFPModule::STATE_WRITE_DELAY_MS));
    EXPECT_EQ(c.module->queries(), 3u);
}

// The end of a data module's enrolment stores the identity row drawn for it,
// and the record carries that row's UUID.
TEST(MOCWorkerModule, DataEnrolmentStoresTheRowBeforeReturningTheRecord) {
    NewsConnection c(kData);
    c.script->always(0xA6, reply(0x00, Bytes(64, 0x00)));
    ASSERT_EQ(c.enrol(3), COSRet::OK);
    ASSERT_TRUE(c.module->waitQueryWaiting(1, kWait));
    c.module->post(news(0x00));
    Record rec;
    rec.presetData();
    ASSERT_EQ(c.nextEnrolState(&rec.r), COSRet::OK);

    std::vector<ModuleCommand> writes;
    for (const ModuleCommand& m : c.module->received()) {
        if (m.cmd == 0xA5) writes.push_back(m);
    }
    ASSERT_EQ(writes.size(), 1u);
    const Bytes& p = writes[0].data;
    ASSERT_EQ(p.size(), 4u + 64u);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 4), (Bytes{0x00, 0xC0, 0x00, 0x40}));  // the row of slot 3
    EXPECT_EQ(Bytes(p.begin() + 4, p.begin() + 8), (Bytes{0x00, 0x03, 0x00, 0x20}));
    const Bytes uuid(p.begin() + 8, p.begin() + 40);
    EXPECT_EQ(rec.bytes(), concat({be16(3), uuid}));
}

// A refused start leaves what was posted, and starts no worker.
TEST(MOCWorkerModule, RefusedEnrolmentStartsNoWorker) {
    NewsConnection c(kPlain);
    c.script->queue(0x31, reply(0x01));
    EXPECT_NE(c.enrol(2), COSRet::OK);
    EXPECT_EQ(c.enrolState(), COSRet::DEV_WAITING);
    EXPECT_EQ(c.module->queries(), 0u);
    _COSAPI_EnrollFPMessage dataTarget = enrolMessage(0, 1);
    const uint8_t slot1[] = {0x00, 0x01};
    COSAPI_InitFPRecord_Data(&dataTarget.record, slot1, sizeof slot1);
    EXPECT_EQ(c.fp()->enrollFP(c.handle, nullptr, &dataTarget), COSRet::ARGUMENTBAD);
    COSAPI_FreeFPRecord(&dataTarget.record);
    EXPECT_EQ(c.fp()->enrollFP(c.handle, nullptr, nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(c.codes(), (std::vector<uint8_t>{0x31}));
}

// A start that its own checks refuse is refused before anything is stopped
// or sent: the operation already running goes on.
TEST(MOCWorkerModule, RefusedStartLeavesTheRunningWorker) {
    struct Case {
        const char* what;
        bool enrol;  // else a verification
        size_t slot;
        int mode;
        bool dataRecord;
        COSRet expect;
    };
    const Case cases[] = {
        {"verify mode 3", false, 0, 3, false, COSRet::ARGUMENTBAD},
        {"verify from a data record", false, 0, COSAPI_VERIFY_MODE_RANGE, true, COSRet::ARGUMENTBAD},
        {"verify beyond 16-bit slots", false, 0x10000, COSAPI_VERIFY_MODE_RANGE, false, COSRet::ARGUMENTBAD},
        {"verify a list without records", false, 0, COSAPI_VERIFY_MODE_LIST, false, COSRet::ARGUMENTBAD},
        {"enrol into a data record", true, 0, 0, true, COSRet::ARGUMENTBAD},
        {"enrol beyond 16-bit slots", true, 0x10000, 0, false, COSRet::ARGUMENTBAD},
    };
    for (const bool enrolling : {true, false}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(enrolling ? "while enrolling: " : "while verifying: ") + k.what);
            // The module verifies against lists.
            COSFeature_FPModule features;
            features.verifyListSupported = true;
            NewsConnection c(kPlain);
            static_cast<BaseAPIEx_WBFKey*>(c.ctx->cosInstance->baseAPI())->moduleFeatures = &features;
            ASSERT_EQ(enrolling ? c.enrol(4) : c.verify(0, 8), COSRet::OK);
            ASSERT_TRUE(c.module->waitQueryWaiting(1, kWait));

            const uint8_t slotBytes[] = {0x00, 0x01};
            if (k.enrol) {
                _COSAPI_EnrollFPMessage m = enrolMessage(k.slot, 3);
                if (k.dataRecord) COSAPI_InitFPRecord_Data(&m.record, slotBytes, sizeof slotBytes);
                EXPECT_EQ(c.fp()->enrollFP(c.handle, nullptr, &m), k.expect);
                COSAPI_FreeFPRecord(&m.record);
            } else {
                _COSAPI_VerifyFPMessage v = rangeMessage(k.slot, 2);
                v.mode = k.mode;
                if (k.dataRecord) COSAPI_InitFPRecord_Data(&v.range.start, slotBytes, sizeof slotBytes);
                if (k.mode == COSAPI_VERIFY_MODE_LIST) {
                    v.list.records = nullptr;
                    v.list.count = 1;
                }
                EXPECT_EQ(c.fp()->verifyFP(c.handle, nullptr, &v), k.expect);
                if (k.mode == COSAPI_VERIFY_MODE_RANGE) COSAPI_FreeFPRecord(&v.range.start);
            }
            EXPECT_EQ(c.codes(), (std::vector<uint8_t>{static_cast<uint8_t>(enrolling ? 0x31 : 0x32), 0xF1}))
                << "nothing stopped, nothing sent";
            EXPECT_EQ(c.module->aborts(), 0u);

            // The running operation still gets the module's news.
            size_t count = 0;
            if (enrolling) {
                c.module->post(news(0xE4));
                EXPECT_EQ(c.nextEnrolState(), COSRet::DEV_FP_GOOD_FINGER);
            } else {
                c.module->post(news(0x00, {0x00, 0x03, 0x00, 0x20}));
                EXPECT_EQ(c.nextVerifyState(nullptr, &count), COSRet::OK);
                EXPECT_EQ(count, 1u);
            }
        }
    }
}

// What one state answer of a verification gives the caller, at every call.
TEST(MOCWorkerModule, VerificationResultIsKeptUntilTheNextStart) {
    struct Case {
        const char* what;
        ModuleReply answer;
        COSRet expect;
    };
    const Case cases[] = {
        {"match", news(0x00, {0x00, 0x05, 0x01, 0x2C}), COSRet::OK},
        {"short match", news(0x00, {0x00, 0x05, 0x01}), COSRet::RECEIVE_DATA_INVALID},
        {"no match", news(0xE2), cosFromRaw(0x8000001Eu)},
        {"bad image", news(0xE6), COSRet::DEV_FP_BAD_IMAGE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        NewsConnection c(kPlain);
        size_t count = 0;
        EXPECT_EQ(c.verifyState(nullptr, &count), COSRet::DEV_WAITING);  // before any verification
        ASSERT_EQ(c.verify(0, 10), COSRet::OK);
        ASSERT_TRUE(c.module->waitQueryWaiting(1, kWait));
        EXPECT_EQ(c.verifyState(nullptr, &count), COSRet::DEV_WAITING);
        c.module->post(k.answer);
        for (int i = 0; i < 2; ++i) {
            _COSAPI_VerifyFPResult result;
            COSAPI_InitFPRecord(&result.record);
            result.score = 0;
            count = 1;  // room for the one match
            EXPECT_EQ(c.nextVerifyState(&result, &count), k.expect);
            if (k.expect == COSRet::OK) {
                EXPECT_EQ(count, 1u);
                EXPECT_EQ(result.record.type, COSAPI_FPDATA_INDEX);
                EXPECT_EQ(result.record.index, 5u);
                EXPECT_EQ(result.score, 300u);
            }
            COSAPI_FreeFPRecord(&result.record);
        }
        EXPECT_EQ(c.verifyState(nullptr, nullptr), COSRet::ARGUMENTBAD);
        EXPECT_EQ(c.module->queries(), 1u);  // one query per verification
    }
}

// A module that answers the query at once but without news yet is asked
// again, so that the caller does not wait for ever.
TEST(MOCWorkerModule, VerificationAsksAgainWhileTheModuleIsStillMatching) {
    NewsConnection c(kPlain);
    c.module->post(news(0xE0));
    c.module->post(news(0x00, {0x00, 0x02, 0x00, 0x10}));
    ASSERT_EQ(c.verify(0, 4), COSRet::OK);
    size_t count = 0;
    EXPECT_EQ(c.nextVerifyState(nullptr, &count), COSRet::OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(c.module->queries(), 2u);
}

// An abort while a worker waits is only written; the module's answer to the
// waiting query ends the worker, and the abort's own answer is reported and
// does not stay behind for the next command.
TEST(MOCWorkerModule, AbortWhileAWorkerWaits) {
    for (const bool enrolling : {true, false}) {
        SCOPED_TRACE(enrolling ? "enrolment" : "verification");
        NewsConnection c(kPlain);
        c.script->always(0x1F, reply(0x00, {0x05}));
        ASSERT_EQ(enrolling ? c.enrol(4) : c.verify(0, 8), COSRet::OK);
        ASSERT_TRUE(c.module->waitQueryWaiting(1, kWait));
        EXPECT_EQ(c.fp()->abortFP(c.handle, nullptr), COSRet::OK);
        size_t count = 0;
        EXPECT_EQ(enrolling ? c.nextEnrolState() : c.nextVerifyState(nullptr, &count), COSRet::DEV_OP_CANCEL);

        // The link is in step: the list gets its own answer.
        count = 0;
        EXPECT_EQ(c.fp()->getFPList(c.handle, nullptr, nullptr, &count), COSRet::OK);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(c.codes(),
                  (std::vector<uint8_t>{static_cast<uint8_t>(enrolling ? 0x31 : 0x32), 0xF1, 0xF2, 0x1F}));
    }
}

// An abort right after a per-press status, racing the worker's next query:
// whichever comes first, the enrolment ends cancelled and the abort reports
// the module's answer.
TEST(MOCWorkerModule, AbortBetweenPresses) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        NewsConnection c(kPlain);
        ASSERT_EQ(c.enrol(4), COSRet::OK);
        ASSERT_TRUE(c.module->waitQueryWaiting(1, kWait));
        c.module->post(news(0xE4));
        std::this_thread::sleep_for(milliseconds(round * 50));
        EXPECT_EQ(c.fp()->abortFP(c.handle, nullptr), COSRet::OK);
        COSRet last = c.nextEnrolState();
        if (last == COSRet::DEV_FP_GOOD_FINGER) last = c.nextEnrolState();
        EXPECT_EQ(last, COSRet::DEV_OP_CANCEL);
    }
}

// Without a worker the abort is one exchange and reports the module's answer.
TEST(MOCWorkerModule, AbortWithoutWorkerIsOneExchange) {
    NewsConnection c(kPlain);
    EXPECT_EQ(c.fp()->abortFP(c.handle, nullptr), COSRet::OK);
    c.module->setAbortAnswered(false);
    const auto start = Clock::now();
    EXPECT_EQ(c.fp()->abortFP(c.handle, nullptr), COSRet::DEV_TIMEOUT);
    EXPECT_LT(Clock::now() - start, milliseconds(1000));  // its own short time-out
    EXPECT_EQ(c.codes(), (std::vector<uint8_t>{0xF2, 0xF2}));
}

// Destroying the connection while a worker waits ends within a bound: the
// abort goes first, and a module that answers nothing any more does not
// hold the shutdown.
TEST(MOCWorkerModule, ShutdownWhileAWorkerWaits) {
    for (const bool enrolling : {true, false}) {
        for (const bool answered : {true, false}) {
            SCOPED_TRACE(std::string(enrolling ? "enrolment, " : "verification, ") +
                         (answered ? "module answers the abort" : "module hangs"));
            NewsConnection c(kData);
            c.module->setAbortAnswered(answered);
            ASSERT_EQ(enrolling ? c.enrol(1) : c.verify(0, 4), COSRet::OK);
            ASSERT_TRUE(c.module->waitQueryWaiting(1, kWait));
            const auto start = Clock::now();
            c.close();
            EXPECT_LT(Clock::now() - start, milliseconds(answered ? 1000 : 4000));
            EXPECT_EQ(c.module->aborts(), 1u);
        }
    }
}

// A new start stops and joins the worker of the last one.
TEST(MOCWorkerModule, NewStartStopsTheRunningWorker) {
    NewsConnection c(kPlain);
    ASSERT_EQ(c.enrol(1), COSRet::OK);
    ASSERT_TRUE(c.module->waitQueryWaiting(1, kWait));
    ASSERT_EQ(c.enrol(2), COSRet::OK);
    ASSERT_TRUE(c.module->waitQueryWaiting(2, kWait));
    c.module->post(news(0x00));
    Record rec;
    EXPECT_EQ(c.nextEnrolState(&rec.r), COSRet::OK);
    EXPECT_EQ(rec.r.index, 2u);
    EXPECT_EQ(c.codes(), (std::vector<uint8_t>{0x31, 0xF1, 0xF2, 0x31, 0xF1}));
}

// The module drops off during an enrolment: the status still unread is seen
// first, then the failure, never "still running" for ever.
TEST(MOCWorkerModule, ModuleDiesMidEnrolment) {
    NewsConnection c(kPlain);
    ASSERT_EQ(c.enrol(6), COSRet::OK);
    ASSERT_TRUE(c.module->waitQueryWaiting(1, kWait));
    c.module->post(news(0xE4));
    ASSERT_TRUE(c.module->waitQueryWaiting(2, kWait));
    c.model->failReads({DevRet::COMMUNICATE_FAIL, DevRet::COMMUNICATE_FAIL, DevRet::COMMUNICATE_FAIL,
                        DevRet::COMMUNICATE_FAIL, DevRet::COMMUNICATE_FAIL});
    // Time for the worker's next read to fail while the status is unread;
    // should it come later, the failure is still seen below.
    std::this_thread::sleep_for(milliseconds(3 * FPAPI_WBFMOCAdvFPModule::WORKER_SLICE_MS));
    EXPECT_EQ(c.enrolState(), COSRet::DEV_FP_GOOD_FINGER);
    const COSRet failure = c.nextEnrolState();
    EXPECT_NE(failure, COSRet::OK);
    EXPECT_NE(failure, COSRet::DEV_WAITING);
    EXPECT_FALSE(FPMOCEnrolmentContinues(failure));
    EXPECT_EQ(c.enrolState(), COSRet::DEV_WAITING);
}

}  // namespace

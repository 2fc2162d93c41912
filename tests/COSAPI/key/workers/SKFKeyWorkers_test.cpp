// The smart-key fingerprint classes whose enrolment and verification are
// followed by worker threads, against the emulated key's sensor. The sensor
// can hold the workers' state queries until the test lets one through, so
// each case sees the order of posts it means to test. Also run under
// ThreadSanitizer (label "tsan").
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "COSAPIRecord.h"
#include "FPAPI_SKFAdvUKey.h"
#include "KeyRig.h"

using keytest::Bytes;
using keytest::WbfKeyRig;

namespace {

// Bounds every helper's wait, so a worker that never posts fails the test instead of hanging it.
constexpr auto DEADLINE = std::chrono::seconds(5);

// Polls the enrolment state until it is no longer DEV_WAITING.
COSRet nextEnrolState(FPAPI& fp, WbfKeyRig& rig, _COSAPI_FPRecord* record) {
    // Returns the first enrolment code that is not DEV_WAITING, or DEV_WAITING once the deadline
    // has passed. Because the deadline is checked after the call, the last poll is still the value
    // returned.
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    for (;;) {
        const COSRet r = fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, record);
        if (r != COSRet::DEV_WAITING || std::chrono::steady_clock::now() > end) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Polls like nextEnrolState but for verification, with no result array, so only the matched count
// can be written.
COSRet finalVerifyState(FPAPI& fp, WbfKeyRig& rig, size_t* count) {
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    for (;;) {
        const COSRet r = fp.getVerifyFPState(rig.dev(), rig.ctx(), nullptr, nullptr, count);
        if (r != COSRet::DEV_WAITING || std::chrono::steady_clock::now() > end) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Returns quietly on timeout; the caller's later expectations then catch the missing queries.
void waitForQueries(const skemu::FingerSensor& sensor, size_t n) {
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    while (sensor.stateQueries() < n && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

TEST(SKFKeyWorkers, NothingIsSentBeforeAStart) {
    WbfKeyRig rig(false);
    FPAPI_SKFAdvUKey fp(&rig.transport);
    size_t count = 0;
    // Before any start, both state calls report DEV_WAITING. A null count makes the verify call
    // fail with ARGUMENTBAD instead.
    EXPECT_EQ(COSRet::DEV_WAITING, fp.getVerifyFPState(rig.dev(), rig.ctx(), nullptr, nullptr, &count));
    EXPECT_EQ(COSRet::DEV_WAITING, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, nullptr));
    EXPECT_EQ(COSRet::ARGUMENTBAD, fp.getVerifyFPState(rig.dev(), rig.ctx(), nullptr, nullptr, nullptr));
    // None of those calls reached the sensor.
    EXPECT_TRUE(rig.sensor->commands().empty());
}

TEST(SKFKeyWorkers, EnrolmentPostsEachStateOnce) {
    WbfKeyRig rig(false);
    rig.sensor->addFinger(0, Bytes(32, 0));
    rig.sensor->scriptEnrolment({0xE7, 0xE4, 0xE1}, 4);
    // While gated, each state query waits at the sensor until allowStateQueries lets it through,
    // so each state is posted only when the test allows.
    rig.sensor->gateStateQueries(true);
    FPAPI_SKFAdvUKey fp(&rig.transport);
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
    _COSAPI_FPRecord record{};
    rig.sensor->allowStateQueries(1);
    EXPECT_EQ(COSRet::DEV_FP_NO_FINGER, nextEnrolState(fp, rig, &record));
    // No query was let through, so the status just read is not posted again: each status is read
    // once.
    EXPECT_EQ(COSRet::DEV_WAITING, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, &record));
    rig.sensor->allowStateQueries(1);
    EXPECT_EQ(COSRet::DEV_FP_GOOD_FINGER, nextEnrolState(fp, rig, &record));
    rig.sensor->allowStateQueries(1);
    ASSERT_EQ(COSRet::OK, nextEnrolState(fp, rig, &record));
    // The completion carries an index record with the index given to scriptEnrolment.
    EXPECT_EQ(COSAPI_FPDATA_INDEX, record.type);
    EXPECT_EQ(4u, record.index);
    // Nothing is posted after the completion, and exactly three queries went out, one for each
    // scripted state.
    EXPECT_EQ(COSRet::DEV_WAITING, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, &record));
    EXPECT_EQ(3u, rig.sensor->stateQueries());
}

TEST(SKFKeyWorkers, SlowPollerReadsTheLatestStatusAndTheFinalOne) {
    WbfKeyRig rig(false);
    rig.sensor->scriptEnrolment({0xE7, 0xE4, 0xE6, 0xE4, 0xE1}, 2);
    FPAPI_SKFAdvUKey fp(&rig.transport);
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
    // Without the gate the worker runs all five scripted states before the test starts polling.
    waitForQueries(*rig.sensor, 5);
    _COSAPI_FPRecord record{};
    // Whatever the poller missed, the completion is what it reads last.
    COSRet r;
    do {
        r = nextEnrolState(fp, rig, &record);
    } while (r != COSRet::OK && FPAPI_SKFKeyWorkers::inProgress(r));
    EXPECT_EQ(COSRet::OK, r);
    // The index given to scriptEnrolment.
    EXPECT_EQ(2u, record.index);
    EXPECT_EQ(COSRet::DEV_WAITING, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, &record));
}

TEST(SKFKeyWorkers, FailureAfterAnUnreadStatusIsQueuedBehindIt) {
    WbfKeyRig rig(false);
    // The key reports "no finger", then its next answer is an unknown
    // command status: the worker ends on that failure.
    rig.sensor->scriptEnrolment({0xE7, 0x6D00});
    rig.sensor->gateStateQueries(true);
    FPAPI_SKFAdvUKey fp(&rig.transport);
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
    // Lets both of the key's answers through, then waits until the sensor has counted them.
    rig.sensor->allowStateQueries(2);
    waitForQueries(*rig.sensor, 2);
    // Give the worker the moment it needs to post after the key's answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The unread status comes first, the failure after it, and then nothing is left.
    EXPECT_EQ(COSRet::DEV_FP_NO_FINGER, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, nullptr));
    EXPECT_EQ(COSRet::COMMAND_INVALID, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, nullptr));
    EXPECT_EQ(COSRet::DEV_WAITING, fp.getEnrollFPState(rig.dev(), rig.ctx(), nullptr, nullptr));
}

TEST(SKFKeyWorkers, CancelEndsTheEnrolment) {
    WbfKeyRig rig(false);
    // Each cancel state gets a fresh object on the same rig, and each is expected to end as
    // DEV_OP_CANCEL.
    for (uint16_t cancel : {0xE3, 0xF3}) {
        rig.sensor->scriptEnrolment({0xE0, 0xE7, cancel});
        FPAPI_SKFAdvUKey fp(&rig.transport);
        ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
        COSRet r;
        do {
            // A null record is accepted while polling.
            r = nextEnrolState(fp, rig, nullptr);
        } while (FPAPI_SKFKeyWorkers::inProgress(r));
        EXPECT_EQ(COSRet::DEV_OP_CANCEL, r);
    }
}

TEST(SKFKeyWorkers, VerificationOutcomeStaysReadable) {
    WbfKeyRig rig(false);
    rig.sensor->addFinger(1, Bytes(32, 0x21));
    rig.sensor->addFinger(8, Bytes(32, 0x28));
    FPAPI_SKFAdvUKey fp(&rig.transport);
    struct Case {
        uint8_t state;
        COSRet code;
        size_t matched;
    };
    // Each case lists the final state, its expected code and the matched count. The F8 state
    // returns matches without OK, and the E2 state returns no matches.
    for (const Case& c : {Case{0xE1, COSRet::OK, 2}, Case{0xF8, COSRet::DEV_FP_VERIFY_OK_WITHOUT_AUTH, 2},
                          Case{0xE2, COSRet::DEV_FP_COMMON_ERROR, 0}}) {
        SCOPED_TRACE(unsigned(c.state));
        // Two waiting answers, then the final state; the key reports fingers 8 and 1 as matched,
        // in that order.
        rig.sensor->scriptVerification({0xE0, 0xE0, c.state}, {8, 1});
        ASSERT_EQ(COSRet::OK,
                  fp.verifyFP(rig.dev(), rig.ctx(), static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)));
        // 99 is a sentinel: a failure must leave the count untouched.
        size_t count = 99;
        ASSERT_EQ(c.code, finalVerifyState(fp, rig, &count));
        if (c.matched == 0) {
            EXPECT_EQ(99u, count);
            continue;
        }
        EXPECT_EQ(c.matched, count);
        // Reading the outcome twice shows that reading it does not consume it.
        for (int again = 0; again < 2; ++again) {
            _COSAPI_VerifyFPResult results[2] = {};
            // The second result is given the data type before the call; the call keeps that type,
            // and the record is then freed each pass with COSAPI_FreeFPRecord.
            results[1].record.type = COSAPI_FPDATA_DATA;
            count = 2;
            ASSERT_EQ(c.code, fp.getVerifyFPState(rig.dev(), rig.ctx(), nullptr, results, &count));
            EXPECT_EQ(8u, results[0].record.index);
            ASSERT_EQ(COSAPI_FPDATA_DATA, results[1].record.type);
            COSAPI_FreeFPRecord(&results[1].record);
        }
    }
}

TEST(SKFKeyWorkers, DestructionWhileWorkersRunReturnsAfterThemAndLeavesTheLinkClean) {
    WbfKeyRig rig(false);
    rig.sensor->addFinger(1, Bytes(32, 1));
    {
        // The key never leaves "waiting": only the object's end stops them.
        rig.sensor->scriptEnrolment({0xE0});
        rig.sensor->scriptVerification({0xE0}, {});
        FPAPI_SKFAdvUKey enrol(&rig.transport);
        ASSERT_EQ(COSRet::OK, enrol.enrollFP(rig.dev(), rig.ctx(), nullptr));
        // Three queries show the enrolment worker is running before the object goes out of scope.
        waitForQueries(*rig.sensor, 3);
    }
    {
        FPAPI_SKFAdvUKey verify(&rig.transport);
        ASSERT_EQ(COSRet::OK,
                  verify.verifyFP(rig.dev(), rig.ctx(), static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)));
        // The count is cumulative, so 6 means the verification worker has queried too.
        waitForQueries(*rig.sensor, 6);
    }
    // Declared outside the block so it can still be running while the block's destructor waits.
    std::thread release;
    {
        // A worker held inside an exchange: the end waits for that exchange
        // (released while the destructor waits), then the worker stops.
        rig.sensor->gateStateQueries(true);
        FPAPI_SKFAdvUKey held(&rig.transport);
        ASSERT_EQ(COSRet::OK, held.enrollFP(rig.dev(), rig.ctx(), nullptr));
        // Query 7 is held at the gate. When the scope ends, the destructor must wait for it until
        // the thread opens the gate about 30 ms later.
        waitForQueries(*rig.sensor, 7);
        release = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            rig.sensor->gateStateQueries(false);
        });
    }
    release.join();
    // Every answer was read by the command it belongs to.
    FPAPI_SKFAdvUKey after(&rig.transport);
    size_t count = 0;
    // Listing one finger, the one added, shows that no leftover answer from the stopped workers
    // was read as this command's reply.
    ASSERT_EQ(COSRet::OK, after.getFPList(rig.dev(), rig.ctx(), nullptr, &count));
    EXPECT_EQ(1u, count);
}

TEST(SKFKeyWorkers, StartingAgainReplacesTheRunningWorker) {
    WbfKeyRig rig(false);
    rig.sensor->scriptEnrolment({0xE0});
    FPAPI_SKFAdvUKey fp(&rig.transport);
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
    // The first worker is stuck on its waiting state when the second start arrives.
    waitForQueries(*rig.sensor, 2);
    rig.sensor->scriptEnrolment({0xE4, 0xE1}, 6);
    ASSERT_EQ(COSRet::OK, fp.enrollFP(rig.dev(), rig.ctx(), nullptr));
    _COSAPI_FPRecord record{};
    COSRet r;
    do {
        r = nextEnrolState(fp, rig, &record);
    } while (FPAPI_SKFKeyWorkers::inProgress(r));
    ASSERT_EQ(COSRet::OK, r);
    // The index comes from the second script, so the replaced worker posted nothing that was read
    // here.
    EXPECT_EQ(6u, record.index);
}

TEST(SKFKeyWorkers, AbortWithoutAWorkerIsOneExchange) {
    WbfKeyRig rig(false);
    rig.sensor->addFinger(2, Bytes(32, 2));
    FPAPI_SKFAdvUKey fp(&rig.transport);
    // No worker is running, so the abort is a single exchange with the key.
    ASSERT_EQ(COSRet::OK, fp.abortFP(rig.dev(), rig.ctx()));
    // The next command reads its own answer, not the abort's.
    {
        size_t count = 0;
        ASSERT_EQ(COSRet::OK, fp.getFPList(rig.dev(), rig.ctx(), nullptr, &count));
        EXPECT_EQ(1u, count);
    }
}

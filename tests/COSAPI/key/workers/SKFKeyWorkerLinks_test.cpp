// The workers of the threaded fingerprint classes on every link, against a
// key that is slow to answer: a key that holds its state answer longer than
// a read waits is waited for (the query is not sent again), an abort or the
// object's end stops the wait, and every answer is read by the command it
// belongs to, so the link stays clean for the next command. Also run under
// ThreadSanitizer (label "tsan").
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "COSAPIRecord.h"
#include "WorkerRigs.h"

using namespace workertest;

namespace {

// Longer than any single read of a worker waits.
constexpr Millis HOLD{1500};
constexpr auto DEADLINE = std::chrono::seconds(10);

COSRet nextEnrolState(WorkerRig& rig, _COSAPI_FPRecord* record) {
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    for (;;) {
        const COSRet r = rig.fp().getEnrollFPState(rig.dev(), rig.ctx(), nullptr, record);
        if (r != COSRet::DEV_WAITING || std::chrono::steady_clock::now() > end) return r;
        std::this_thread::sleep_for(Millis(5));
    }
}

COSRet finalVerifyState(WorkerRig& rig, size_t* count) {
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    for (;;) {
        const COSRet r = rig.fp().getVerifyFPState(rig.dev(), rig.ctx(), nullptr, nullptr, count);
        if (r != COSRet::DEV_WAITING || std::chrono::steady_clock::now() > end) return r;
        std::this_thread::sleep_for(Millis(5));
    }
}

void waitForQueries(const skemu::FingerSensor& sensor, size_t n) {
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    while (sensor.stateQueries() < n && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(Millis(1));
    }
}

// The next command reads its own answer: the list holds `fingers` entries.
void expectCleanLink(WorkerRig& rig, size_t fingers) {
    size_t count = 99;
    ASSERT_EQ(COSRet::OK, rig.fp().getFPList(rig.dev(), rig.ctx(), nullptr, &count));
    EXPECT_EQ(fingers, count);
}

class WorkersOnEveryLink : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override { rig = makeRig(GetParam()); }
    std::unique_ptr<WorkerRig> rig;
};

TEST_P(WorkersOnEveryLink, EnrolmentWaitsForAKeyThatHoldsItsState) {
    rig->sensor->addFinger(0, Bytes(32, 0));
    rig->sensor->scriptEnrolment({0xE7, 0xE1}, 3);
    rig->slowStates(HOLD, 2);
    ASSERT_EQ(COSRet::OK, rig->fp().enrollFP(rig->dev(), rig->ctx(), nullptr));
    _COSAPI_FPRecord record{};
    EXPECT_EQ(COSRet::DEV_FP_NO_FINGER, nextEnrolState(*rig, &record));
    ASSERT_EQ(COSRet::OK, nextEnrolState(*rig, &record));
    EXPECT_EQ(COSAPI_FPDATA_INDEX, record.type);
    EXPECT_EQ(3u, record.index);
    // Each state was asked for once, however long the key held it.
    if (!rig->reports()) EXPECT_EQ(2u, rig->sensor->stateQueries());
    expectCleanLink(*rig, 2);
}

TEST_P(WorkersOnEveryLink, VerificationWaitsForAKeyThatHoldsItsState) {
    rig->sensor->addFinger(3, Bytes(32, 3));
    rig->sensor->scriptVerification({0xE1}, {3});
    rig->slowStates(HOLD, 1);
    ASSERT_EQ(COSRet::OK,
              rig->fp().verifyFP(rig->dev(), rig->ctx(), static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)));
    size_t count = 0;
    ASSERT_EQ(COSRet::OK, finalVerifyState(*rig, &count));
    EXPECT_EQ(1u, count);
    if (!rig->reports()) EXPECT_EQ(1u, rig->sensor->stateQueries());
    expectCleanLink(*rig, 1);
}

// The matched indexes come in an answer of their own: a key that holds it
// is waited for as well.
TEST_P(WorkersOnEveryLink, VerificationWaitsForAKeyThatHoldsItsResult) {
    rig->sensor->addFinger(3, Bytes(32, 3));
    rig->sensor->addFinger(5, Bytes(32, 5));
    rig->sensor->scriptVerification({0xE1}, {5});
    rig->sensor->holdAnswers(0xF5, 0x01, HOLD);
    ASSERT_EQ(COSRet::OK,
              rig->fp().verifyFP(rig->dev(), rig->ctx(), static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)));
    // The bridged key reports the match once the verification has started.
    if (rig->reports()) rig->slowStates(Millis(0), 1);
    size_t count = 0;
    ASSERT_EQ(COSRet::OK, finalVerifyState(*rig, &count));
    _COSAPI_VerifyFPResult result{};
    count = 1;
    ASSERT_EQ(COSRet::OK, rig->fp().getVerifyFPState(rig->dev(), rig->ctx(), nullptr, &result, &count));
    EXPECT_EQ(5u, result.record.index);
    expectCleanLink(*rig, 2);
}

// A state answer without its state byte ends a verification as an unknown
// failure.
TEST_P(WorkersOnEveryLink, EmptyStateAnswerEndsTheVerificationUnknown) {
    rig->sensor->scriptVerification({0xE1}, {});
    rig->card->setResponder([](const Bytes& apdu) -> std::optional<Bytes> {
        if (apdu.size() >= 3 && apdu[1] == 0xF5 && apdu[2] == 0x00) return Bytes{0x90, 0x00};
        return std::nullopt;
    });
    ASSERT_EQ(COSRet::OK,
              rig->fp().verifyFP(rig->dev(), rig->ctx(), static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)));
    if (rig->reports()) rig->sendUnasked({0x90, 0x00});
    size_t count = 0;
    EXPECT_EQ(COSRet::UNKOWN, finalVerifyState(*rig, &count));
}

// With no worker running the abort reads its own answer, however slow the
// key is within the caller's time-out, so the next command does not take
// it for its own.
TEST_P(WorkersOnEveryLink, AbortWithoutAWorkerWaitsForASlowKey) {
    rig->sensor->addFinger(2, Bytes(32, 2));
    rig->sensor->holdAnswers(0xF4, 0x00, Millis(300));
    EXPECT_EQ(COSRet::OK, rig->fp().abortFP(rig->dev(), rig->ctx()));
    expectCleanLink(*rig, 1);
}

// An abort while the worker waits on the key: the key answers the state it
// holds, then the abort, and reports the cancel; the worker reads them all.
TEST_P(WorkersOnEveryLink, AbortWhileTheKeyHoldsTheStateEndsTheEnrolment) {
    rig->sensor->addFinger(1, Bytes(32, 1));
    rig->sensor->scriptEnrolment({0xE0});
    if (!rig->reports()) rig->slowStates(HOLD, 2);
    ASSERT_EQ(COSRet::OK, rig->fp().enrollFP(rig->dev(), rig->ctx(), nullptr));
    if (!rig->reports()) waitForQueries(*rig->sensor, 1);
    ASSERT_EQ(COSRet::OK, rig->fp().abortFP(rig->dev(), rig->ctx()));
    if (rig->reports()) rig->slowStates(Millis(200), 1);
    COSRet r;
    do {
        r = nextEnrolState(*rig, nullptr);
    } while (FPAPI_SKFKeyWorkers::inProgress(r));
    EXPECT_EQ(COSRet::DEV_OP_CANCEL, r);
    expectCleanLink(*rig, 1);
}

// The object's end stops a worker that waits on the key: the end returns
// once the key has answered what it held, and nothing is left on the link.
TEST_P(WorkersOnEveryLink, EndWhileTheKeyHoldsTheStateLeavesTheLinkClean) {
    // Two fingers: a state answer left on the link would read as a list of one.
    rig->sensor->addFinger(1, Bytes(32, 1));
    rig->sensor->addFinger(2, Bytes(32, 2));
    rig->sensor->scriptEnrolment({0xE0});
    rig->sensor->scriptVerification({0xE0}, {});
    if (!rig->reports()) rig->slowStates(HOLD, 2);
    ASSERT_EQ(COSRet::OK, rig->fp().enrollFP(rig->dev(), rig->ctx(), nullptr));
    if (!rig->reports()) waitForQueries(*rig->sensor, 1);
    rig->renew();
    expectCleanLink(*rig, 2);

    ASSERT_EQ(COSRet::OK,
              rig->fp().verifyFP(rig->dev(), rig->ctx(), static_cast<const _COSAPI_VerifyFPMessage*>(nullptr)));
    if (!rig->reports()) waitForQueries(*rig->sensor, 2);
    rig->renew();
    expectCleanLink(*rig, 2);
}

INSTANTIATE_TEST_SUITE_P(Links, WorkersOnEveryLink, ::testing::Values(Link::USB, Link::Serial, Link::Uart),
                         [](const ::testing::TestParamInfo<Link>& info) { return linkName(info.param); });

// The bridged key sends noise while the object ends: its worker aborts
// twice (this object's abortFP) and reads both answers; the object's end
// waits for all of it, and the object is whole until then.
TEST(WorkersOnTheBridge, NoiseDuringTheEndIsHandledBeforeTheObjectIsGone) {
    WbfWorkerRig<FPAPI_SKFAdvUartUKey> rig(true);
    rig.sensor->addFinger(1, Bytes(32, 1));
    rig.sensor->scriptEnrolment({0xE0});
    ASSERT_EQ(COSRet::OK, rig.fp().enrollFP(rig.dev(), rig.ctx(), nullptr));
    rig.key().model->waitForBlockedRead();
    std::thread noise([&] {
        std::this_thread::sleep_for(Millis(100));
        rig.key().model->queueReply({'J', 'U', 'N', 'K', 0xC0, 0x00, 0x02, 0xDE, 0xAD});
    });
    rig.end();
    noise.join();
    rig.renew();
    expectCleanLink(rig, 1);
}

}  // namespace

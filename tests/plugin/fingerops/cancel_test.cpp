// Cancelling through the service's stop entry point from a second thread,
// at each place an operation can be: polling for an enrolment press, while
// the enrolment is still being set up on the module, during the duplicate
// check, polling a verification, and with nothing running. The stop returns
// only once the operation has ended, and the module keeps no finger.
#include "FingerOpsFixture.h"

namespace fingerops {
namespace {

class Cancel : public FingerOps {
protected:
    // User A's finger 1 in slot 3; the cancelled operations work on top.
    void startWithOneFinger() {
        m_cfg.templates = {{3, {1}}};
        start({{kUserA, 0, 3}});
    }

    // Runs the operation on a second thread and stops it once it waits for
    // a finger. The stop succeeds and comes back only after the operation
    // has reported its end with the cancel result. Gives what the operation
    // returned.
    template <class Operation>
    auto cancelWhenWaiting(Operation operation, int cancelResult) {
        auto running = std::async(std::launch::async, operation);
        EXPECT_TRUE(m_log.waitForNotify(kNotifyWaiting, 10s));
        EXPECT_EQ(stop(), 0);
        EXPECT_EQ(result(), cancelResult);
        return running.get();
    }

    // After a cancel the capture is free: the stored finger still verifies.
    void expectCaptureFree() {
        m_module->presentFinger(fpemu::good(1));
        EXPECT_EQ(verify(kUserA, 0), 0);
        EXPECT_EQ(result(), 300);
    }
};

// The enrolment waits for a press: the stop ends it as cancelled, the module
// is told to stop, and neither side keeps a record.
TEST_F(Cancel, EnrolmentWaitingForAPress) {
    startWithOneFinger();
    EXPECT_EQ(cancelWhenWaiting([&] { return enroll(kUserA, 1); }, 203), -1);
    EXPECT_FALSE(commandsWith(kCmdAbort).empty());
    EXPECT_EQ(moduleSlots(), std::set<uint16_t>{3});
    EXPECT_EQ(storedSlots(), (std::map<std::pair<int, int>, uint32_t>{{{kUserA, 0}, 3}}));
    expectCaptureFree();
}

// A press has been taken already: the cancel still ends the enrolment, and
// the half-enrolled finger is in no store.
TEST_F(Cancel, EnrolmentAfterTwoPresses) {
    startWithOneFinger();
    m_module->presentFingers({fpemu::good(4), fpemu::good(4)});
    auto enrolment = std::async(std::launch::async, [&] { return enroll(kUserA, 1); });
    ASSERT_TRUE(m_module->waitFingerEventsTaken(10s));
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(enrolment.get(), -1);
    EXPECT_EQ(result(), 203);
    EXPECT_EQ(moduleSlots(), std::set<uint16_t>{3});
    EXPECT_EQ(storedSlots().size(), 1u);
}

// The stop comes while the module is still answering the enrolment's start
// (the driver holds every lock then). The cancel is not lost: the
// enrolment ends as cancelled instead of waiting for a finger that nobody
// presents, and the stop returns after it.
TEST_F(Cancel, EnrolmentStillStarting) {
    startWithOneFinger();
    m_module->holdAnswer(kCmdEnroll);
    auto enrolment = std::async(std::launch::async, [&] { return enroll(kUserA, 1); });
    ASSERT_TRUE(m_module->waitAnswerHeld(10s));
    // The held answer goes out by itself after a while; by then the stop
    // waits for the driver's locks.
    auto stopping = std::async(std::launch::async, [&] { return stop(); });
    EXPECT_EQ(stopping.get(), 0);
    EXPECT_EQ(enrolment.get(), -1);
    EXPECT_EQ(result(), 203);
    EXPECT_EQ(moduleSlots(), std::set<uint16_t>{3});
    expectCaptureFree();
}

// During the duplicate check: the enrolment proper never starts.
TEST_F(Cancel, EnrolmentDuringTheDuplicateCheck) {
    setCOS("verify_before_enroll", "1");
    startWithOneFinger();
    EXPECT_EQ(cancelWhenWaiting([&] { return enroll(kUserA, 1); }, 203), -1);
    EXPECT_TRUE(commandsWith(kCmdEnroll).empty());
    expectCaptureFree();
}

// A verification waiting for a finger ends as cancelled.
TEST_F(Cancel, VerificationWaitingForAFinger) {
    startWithOneFinger();
    EXPECT_EQ(cancelWhenWaiting([&] { return verify(kUserA, 0); }, 303), -1);
    expectCaptureFree();
}

// Identification and search report their own cancel results.
TEST_F(Cancel, IdentifyAndSearch) {
    startWithOneFinger();
    EXPECT_EQ(cancelWhenWaiting([&] { return bio_ops_identify(m_dev, -1, 0, -1); }, 403), -1);
    m_log.clear();
    EXPECT_EQ(cancelWhenWaiting([&] { return bio_ops_search(m_dev, -1, 0, -1); }, 603), nullptr);
}

// With nothing running the module is told to stop and the call returns at
// once; the next operation is not affected by it.
TEST_F(Cancel, NothingRunning) {
    startWithOneFinger();
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(commandsWith(kCmdAbort).size(), 1u);
    expectCaptureFree();
}

}  // namespace
}  // namespace fingerops

// Enrolment through the service when the last step meets a reply that is
// lost, garbled or answered "busy": the completing poll (0xF1) and the
// identity-row read (0xA6) and write (0xA5) after it. One bad reply costs
// the user nothing; a reply that stays bad, or a cancel once the module
// stored the finger, fails the enrolment with neither the database nor the
// module keeping the finger, and the same finger then enrols past the
// duplicate check.
#include "FingerOpsFixture.h"
#include "LastStepFaults.h"

namespace fingerops {
namespace {

using fpemu::FaultKind;
using fpemu::FaultSpec;
using fpemu::kCmdReadRows;
using fpemu::kCmdWriteRows;
using Fault = fpemu::LastStepFault;

constexpr int kFinger = 7;
constexpr int kOften = 1000;  // a fault that strikes every time

std::string faultName(const ::testing::TestParamInfo<Fault>& info) { return info.param.name; }

class EnrollLastStep : public FingerOps {
protected:
    // User A's finger 1 in slot 3; the finger under test goes to slot 0.
    void SetUp() override {
        setCOS("verify_before_enroll", "1");
        m_cfg.templates = {{3, {1}}};
        start({{kUserA, 0, 3}});
    }
    int enrollFinger() {
        m_module->presentFingers(std::vector<fpemu::FingerEvent>(m_cfg.pressCount + 1, fpemu::good(kFinger)));
        return enroll(kUserA, 1);
    }
    // The duplicate check's poll, then a press and a lift for each press
    // but the last.
    int pollsBeforeCompletion() const { return 1 + 2 * m_cfg.pressCount - 1; }
    FaultSpec lastStep(const Fault& fault, int times = 1) const {
        return FaultSpec{fault.kind, times, fault.command, fault.command == kCmdPoll ? pollsBeforeCompletion() : 0};
    }
    void expectEnrolledInSlot0() {
        EXPECT_EQ(moduleSlots(), (std::set<uint16_t>{0, 3}));
        EXPECT_EQ(m_module->templates().at(0).finger, kFinger);
        const std::map<std::pair<int, int>, uint32_t> stored = {{{kUserA, 0}, 3}, {{kUserA, 1}, 0}};
        EXPECT_EQ(storedSlots(), stored);
        // The slot's identity row was stored: slot 0, a 32-byte UUID.
        const std::array<uint8_t, 64> row = m_module->identityRow(0);
        EXPECT_EQ(row[1] | row[2] << 8, 0);
        EXPECT_EQ(row[3], 32);
    }
    void expectOnlyTheFirstFinger() {
        EXPECT_EQ(moduleSlots(), std::set<uint16_t>{3});
        EXPECT_EQ(storedSlots(), (std::map<std::pair<int, int>, uint32_t>{{{kUserA, 0}, 3}}));
    }
};

class OneBadReply : public EnrollLastStep, public ::testing::WithParamInterface<Fault> {};

TEST_P(OneBadReply, CostsTheUserNothing) {
    m_module->armFault(lastStep(GetParam()));
    EXPECT_EQ(enrollFinger(), 0);
    EXPECT_EQ(result(), 200);
    EXPECT_EQ(m_module->armedFaults(), 0u);
    expectEnrolledInSlot0();
}

INSTANTIATE_TEST_SUITE_P(LastStep, OneBadReply, ::testing::ValuesIn(fpemu::kLastStepFaults), faultName);

class BadToTheEnd : public EnrollLastStep, public ::testing::WithParamInterface<Fault> {};

TEST_P(BadToTheEnd, FailsWithoutAFingerOnEitherSide) {
    m_module->armFault(lastStep(GetParam(), kOften));
    EXPECT_EQ(enrollFinger(), -1);
    EXPECT_EQ(result(), 202);
    m_module->clearFaults();
    expectOnlyTheFirstFinger();

    EXPECT_EQ(enrollFinger(), 0);
    EXPECT_EQ(result(), 200);
    expectEnrolledInSlot0();
}

INSTANTIATE_TEST_SUITE_P(LastStep, BadToTheEnd,
                         ::testing::Values(Fault{FaultKind::BadCrc, kCmdPoll, "PollBadCrc"},
                                           Fault{FaultKind::Busy, kCmdReadRows, "RowReadBusy"},
                                           Fault{FaultKind::Busy, kCmdWriteRows, "RowWriteBusy"}),
                         faultName);

// The user cancels while the completing poll's reply is lost: the module has
// stored the finger, and the cancel takes it away again.
TEST_F(EnrollLastStep, CancelOnceTheModuleStoredTheFinger) {
    m_module->armFault(lastStep(Fault{FaultKind::LostReply, kCmdPoll, ""}));
    auto enrolment = std::async(std::launch::async, [&] { return enrollFinger(); });
    ASSERT_TRUE(waitUntil([&] { return moduleSlots().count(0) == 1; }, 10s));
    EXPECT_EQ(stop(), 0);
    EXPECT_EQ(enrolment.get(), -1);
    EXPECT_EQ(result(), 203);
    expectOnlyTheFirstFinger();
}

}  // namespace
}  // namespace fingerops

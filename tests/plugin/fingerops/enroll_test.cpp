// Enrolment through the service: the lowest free slot, the progress shown
// with each accepted press, the duplicate check before enrolling, and the
// ends that leave nothing behind (storage full, a refused store, a module
// that drops off the bus or into its loader).
#include "FingerOpsFixture.h"

namespace fingerops {
namespace {

using fpemu::FaultKind;
using fpemu::FaultSpec;

class Enroll : public FingerOps {};

// Slots 0, 1 and 3 are taken: the new finger goes to 2. Six presses of a
// module that asks for six show 28, 42, 57, 71, 85 and 100 percent; the
// presses the module refuses move nothing.
TEST_F(Enroll, FillsTheLowestFreeSlotPressByPress) {
    m_cfg.templates = {{0, {1}}, {1, {2}}, {3, {3}}};
    start({{kUserA, 0, 0}, {kUserA, 1, 1}, {kUserB, 0, 3}});
    m_module->presentFingers({fpemu::good(7), fpemu::partial(7), fpemu::good(7), fpemu::badImage(7),
                              fpemu::good(7), fpemu::redundant(7), fpemu::noFinger(), fpemu::good(7),
                              fpemu::good(7), fpemu::good(7)});

    ASSERT_EQ(enroll(kUserA, 2, "thumb"), 0);
    EXPECT_EQ(result(), 200);  // the service's "enrolled"
    EXPECT_EQ(m_log.pressProgress(), (std::vector<int>{28, 42, 57, 71, 85, 100}));
    EXPECT_TRUE(m_log.sawNotify(kNotifyPartial));
    EXPECT_TRUE(m_log.sawNotify(kNotifyRedundant));

    const auto starts = commandsWith(kCmdEnroll);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].payload[0], 0);
    EXPECT_EQ(starts[0].payload[1], 2);  // slot 2
    EXPECT_EQ(starts[0].payload[2], 6);  // the presses the module announced
    EXPECT_EQ(m_module->templates().at(2).finger, 7);
    const std::map<std::pair<int, int>, uint32_t> stored = {
        {{kUserA, 0}, 0}, {{kUserA, 1}, 1}, {{kUserA, 2}, 2}, {{kUserB, 0}, 3}};
    EXPECT_EQ(storedSlots(), stored);
}

// A module that waits for the finger to leave before the next press.
TEST_F(Enroll, WaitsForTheFingerToLift) {
    m_cfg.autoLift = false;
    start();
    for (int i = 0; i < 6; ++i) m_module->presentFingers({fpemu::good(4), fpemu::lifted()});
    ASSERT_EQ(enroll(kUserA, 0), 0);
    EXPECT_EQ(result(), 200);
    EXPECT_EQ(m_log.pressProgress(), (std::vector<int>{28, 42, 57, 71, 85, 100}));
    EXPECT_EQ(storedSlots(), (std::map<std::pair<int, int>, uint32_t>{{{kUserA, 0}, 0}}));
}

// Every slot of the driver's range is taken: refused before the module
// starts anything.
TEST_F(Enroll, StorageFull) {
    setCOS("max_total_record_count", "2");
    m_cfg.templates = {{0, {1}}, {1, {2}}};
    start({{kUserA, 0, 0}, {kUserA, 1, 1}});
    EXPECT_EQ(enroll(kUserA, 2), -1);
    EXPECT_EQ(result(), 202);
    EXPECT_EQ(bio_get_notify_mid(m_dev), kNotifyStorageFull);
    EXPECT_TRUE(commandsWith(kCmdEnroll).empty());
    EXPECT_EQ(storedSlots().size(), 2u);
}

// With the duplicate check on, a finger the module already holds is refused
// at its first press and no enrolment starts.
TEST_F(Enroll, DuplicateFingerIsRefused) {
    setCOS("verify_before_enroll", "1");
    m_cfg.templates = {{3, {1}}};
    start({{kUserA, 0, 3}});
    m_module->presentFinger(fpemu::good(1));
    EXPECT_EQ(enroll(kUserA, 1), -1);
    EXPECT_EQ(result(), 202);
    EXPECT_EQ(bio_get_notify_mid(m_dev), kNotifyDuplicate);
    EXPECT_TRUE(commandsWith(kCmdEnroll).empty());
    EXPECT_EQ(moduleSlots(), std::set<uint16_t>{3});
    EXPECT_EQ(storedSlots().size(), 1u);
}

// A new finger passes the check with its first press, which counts as the
// enrolment's first (14 percent of six presses), and the enrolment then
// takes its own six.
TEST_F(Enroll, DuplicateCheckTakesTheFirstPress) {
    setCOS("verify_before_enroll", "1");
    m_cfg.templates = {{3, {1}}};
    start({{kUserA, 0, 3}});
    for (int i = 0; i < 7; ++i) m_module->presentFinger(fpemu::good(2));
    ASSERT_EQ(enroll(kUserA, 1), 0);
    EXPECT_EQ(result(), 200);
    EXPECT_EQ(m_log.pressProgress(), (std::vector<int>{14, 28, 42, 57, 71, 85, 100}));
    EXPECT_EQ(commandsWith(kCmdVerifyList).size(), 1u);
    EXPECT_EQ(m_module->templates().at(0).finger, 2);
    EXPECT_EQ(storedSlots().at({kUserA, 1}), 0u);
}

// Without any stored finger the first press is taken by a module enrolment
// of its own, which is then started afresh.
TEST_F(Enroll, DuplicateCheckOnAnEmptyModule) {
    setCOS("verify_before_enroll", "1");
    start();
    for (int i = 0; i < 7; ++i) m_module->presentFinger(fpemu::good(5));
    ASSERT_EQ(enroll(kUserA, 0), 0);
    EXPECT_EQ(result(), 200);
    EXPECT_EQ(commandsWith(kCmdEnroll).size(), 2u);
    EXPECT_EQ(m_log.pressProgress(), (std::vector<int>{14, 28, 42, 57, 71, 85, 100}));
    EXPECT_EQ(storedSlots(), (std::map<std::pair<int, int>, uint32_t>{{{kUserA, 0}, 0}}));
}

// Link failures during the duplicate check get a few reconnects between
// them; a link that keeps failing ends the enrolment.
TEST_F(Enroll, DuplicateCheckGivesUpOnAFailingLink) {
    setCOS("verify_before_enroll", "1");
    m_cfg.templates = {{3, {1}}};
    start({{kUserA, 0, 3}});
    m_module->armFault(FaultSpec{FaultKind::BadCrc, 1000, kCmdPoll});
    const int opensBefore = m_usb->stats().opens;
    EXPECT_EQ(enroll(kUserA, 1), -1);
    EXPECT_EQ(result(), 202);
    EXPECT_EQ(m_usb->stats().opens - opensBefore, 3);
    EXPECT_EQ(commandsWith(kCmdPoll).size(), 4u);
    EXPECT_TRUE(commandsWith(kCmdEnroll).empty());
}

// The database refuses the finished finger: the enrolment fails and the
// module's new record is deleted again.
TEST_F(Enroll, RefusedStoreLeavesNoRecord) {
    start();
    for (int i = 0; i < 6; ++i) m_module->presentFinger(fpemu::good(6));
    m_host->database().refuseWrites(true);
    EXPECT_EQ(enroll(kUserA, 0), -1);
    EXPECT_EQ(result(), 202);
    EXPECT_TRUE(moduleSlots().empty());
    EXPECT_TRUE(storedSlots().empty());
}

// The module leaves the bus after two presses: the enrolment fails, and
// neither the database nor the module keeps a record of the finger.
TEST_F(Enroll, UnplugLeavesNoRecordOnEitherSide) {
    m_cfg.templates = {{3, {1}}};
    start({{kUserA, 0, 3}});
    m_module->presentFingers({fpemu::good(8), fpemu::good(8)});
    auto enrolment = std::async(std::launch::async, [&] { return enroll(kUserA, 1); });
    ASSERT_TRUE(m_module->waitFingerEventsTaken(10s));
    m_usb->unplug();
    EXPECT_EQ(enrolment.get(), -1);
    EXPECT_EQ(result(), 202);
    EXPECT_EQ(moduleSlots(), std::set<uint16_t>{3});
    EXPECT_EQ(storedSlots(), (std::map<std::pair<int, int>, uint32_t>{{{kUserA, 0}, 3}}));
}

// The module answers a poll from its loader: the enrolment fails, and the
// capture is free again for the next operation.
TEST_F(Enroll, ModuleInLoaderStateFreesTheCapture) {
    m_cfg.templates = {{3, {1}}};
    start({{kUserA, 0, 3}});
    m_module->armFault(FaultSpec{FaultKind::LoaderState, 1, kCmdPoll, 2});
    EXPECT_EQ(enroll(kUserA, 1), -1);
    EXPECT_EQ(result(), 202);

    m_module->presentFinger(fpemu::good(1));
    EXPECT_EQ(verify(kUserA, 0), 0);
    EXPECT_EQ(result(), 300);
}

}  // namespace
}  // namespace fingerops

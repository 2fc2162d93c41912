// Verification, identification and search through the service: matches and
// misses, the bad-image limit, the link reconnects and restarts, and what
// each tells the service.
#include "FingerOpsFixture.h"

namespace fingerops {
namespace {

using fpemu::FaultKind;
using fpemu::FaultSpec;
using fpemu::FingerEvent;

class Verify : public FingerOps {
protected:
    // Finger 1 of user A in slot 3, finger 2 of user B in slot 5.
    void startWithTwoUsers() {
        m_cfg.templates = {{3, {1}}, {5, {2}}};
        start({{kUserA, 0, 3}, {kUserB, 0, 5}});
    }
};

// One table of captures against user A's finger: what verification returns,
// which result the service reads, and how often the module was asked for a
// capture. Three bad captures of any kind are let pass; the fourth ends the
// verification as no match.
TEST_F(Verify, CapturesAgainstOneFinger) {
    struct Case {
        const char* name;
        std::vector<FingerEvent> captures;
        int returned;
        int result;
        size_t starts;
    };
    const Case cases[] = {
        {"match", {fpemu::good(1)}, 0, 300, 1},
        {"no match", {fpemu::good(2)}, -1, 301, 1},
        {"three bad, then match",
         {fpemu::badImage(), fpemu::partial(), fpemu::noFinger(), fpemu::good(1)}, 0, 300, 4},
        {"the same bad image three times, then match",
         {fpemu::badImage(), fpemu::badImage(), fpemu::badImage(), fpemu::good(1)}, 0, 300, 4},
        {"four bad", {fpemu::badImage(), fpemu::partial(), fpemu::badImage(), fpemu::partial()}, -1, 301, 4},
    };
    startWithTwoUsers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_module->presentFingers(c.captures);
        EXPECT_EQ(verify(kUserA, 0), c.returned);
        EXPECT_EQ(result(), c.result);
        EXPECT_EQ(m_module->pendingFingerEvents(), 0u);
        EXPECT_EQ(commandsWith(kCmdVerifyList).size(), c.starts);
        m_module->clearCommands();
    }
}

// The module's answer to a poll is damaged: the driver reconnects and goes
// on with the same verification. The start is damaged: the driver
// reconnects and starts the verification over.
TEST_F(Verify, ReconnectsAndRestarts) {
    startWithTwoUsers();
    const int opensBefore = m_usb->stats().opens;
    m_module->armFault(FaultSpec{FaultKind::BadCrc, 1, kCmdPoll, 1});
    auto verification = std::async(std::launch::async, [&] { return verify(kUserA, 0); });
    // The finger comes once the damaged answer is out, so that no capture
    // is lost with it.
    ASSERT_TRUE(waitUntil([&] { return m_module->armedFaults() == 0; }, 10s));
    m_module->presentFinger(fpemu::good(1));
    EXPECT_EQ(verification.get(), 0);
    EXPECT_EQ(result(), 300);
    const int opensAfterPoll = m_usb->stats().opens;
    EXPECT_GT(opensAfterPoll, opensBefore);
    // Reconnected mid-poll: the verification goes on without a new start
    // notice.
    const std::vector<int> notes = m_log.notifications();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), kNotifyWaiting), 1);

    m_log.clear();
    m_module->armFault(FaultSpec{FaultKind::BadCrc, 1, kCmdVerifyList});
    m_module->presentFinger(fpemu::good(1));
    EXPECT_EQ(verify(kUserA, 0), 0);
    EXPECT_EQ(result(), 300);
    EXPECT_GT(m_usb->stats().opens, opensAfterPoll);
}

// The link fails during the poll and every reconnect fails too: the
// service is told of a communication failure.
TEST_F(Verify, LinkLostAfterThreeReconnects) {
    startWithTwoUsers();
    m_module->armFault(FaultSpec{FaultKind::BadCrc, 1, kCmdPoll});
    // Every reading of the chip id, which each connection makes, is damaged.
    m_module->armFault(FaultSpec{FaultKind::BadCrc, 1000, kCmdChipId});
    EXPECT_EQ(verify(kUserA, 0), -1);
    EXPECT_EQ(result(), 302);
    EXPECT_EQ(bio_get_notify_mid(m_dev), 1008);
}

// The module leaves the bus while the verification waits for a finger: the
// verification ends as failed instead of waiting on.
TEST_F(Verify, ModuleGoneEndsTheVerification) {
    startWithTwoUsers();
    auto verification = std::async(std::launch::async, [&] { return verify(kUserA, 0); });
    ASSERT_TRUE(m_log.waitForNotify(kNotifyWaiting, 10s));
    m_usb->unplug();
    EXPECT_EQ(verification.get(), -1);
    EXPECT_EQ(result(), 302);
}

// A module that answers from its loader ends the verification; the capture
// is free for the next one.
TEST_F(Verify, ModuleInLoaderStateFreesTheCapture) {
    startWithTwoUsers();
    m_module->armFault(FaultSpec{FaultKind::LoaderState, 1, kCmdPoll});
    EXPECT_EQ(verify(kUserA, 0), -1);
    EXPECT_EQ(result(), 302);
    m_module->presentFinger(fpemu::good(1));
    EXPECT_EQ(verify(kUserA, 0), 0);
}

// With a carried image the module may take, discovery checks the firmware of
// the module it finds by opening it. The module the driver holds open was
// checked when it was connected and is left alone, also while an operation
// polls it: USB replies carry no tag, so the check's exchanges could take the
// poll's replies.
TEST_F(Verify, DiscoveryLeavesTheModuleOfARunningOperationAlone) {
    struct WritableStandIn {
        WritableStandIn() { setenv("VTBIO_FIRMWARE_STANDIN_WRITABLE", "1", 1); }
        ~WritableStandIn() { unsetenv("VTBIO_FIRMWARE_STANDIN_WRITABLE"); }
    } writable;
    // The module runs the carried version already (the emulator's default).
    setCOS("update_firmware_valid", "1");
    setCOS("loader_cos_types", "[185]");
    startWithTwoUsers();

    auto verification = std::async(std::launch::async, [&] { return verify(kUserA, 0); });
    ASSERT_TRUE(m_log.waitForNotify(kNotifyWaiting, 10s));
    ASSERT_TRUE(waitUntil([&] { return !commandsWith(kCmdPoll).empty(); }, 10s));
    m_module->clearCommands();
    for (int i = 0; i < 3; ++i) ASSERT_NE(m_host->discoverDevices(), nullptr);
    // Meanwhile the module heard the verification's polls only.
    for (const fpemu::CommandRecord& command : m_module->commands())
        EXPECT_EQ(command.code, kCmdPoll) << std::hex << command.code;
    m_module->presentFinger(fpemu::good(1));
    EXPECT_EQ(verification.get(), 0);
    EXPECT_EQ(result(), 300);
}

// A user without a stored finger has nothing to verify against.
TEST_F(Verify, NoStoredFinger) {
    startWithTwoUsers();
    EXPECT_EQ(verify(kUserA, 7), -1);
    EXPECT_EQ(result(), 302);
    EXPECT_TRUE(commandsWith(kCmdVerifyList).empty());
}

// Identification over every user's fingers tells the service whose finger
// matched; a miss names nobody (-1), also when the candidates were one user's:
// the service reads the return value as the identified user.
TEST_F(Verify, IdentifyNamesTheMatchedUser) {
    startWithTwoUsers();
    m_module->presentFinger(fpemu::good(2));
    EXPECT_EQ(bio_ops_identify(m_dev, -1, 0, -1), kUserB);
    EXPECT_EQ(result(), 400);

    m_module->presentFinger(fpemu::good(9));
    EXPECT_EQ(bio_ops_identify(m_dev, -1, 0, -1), -1);
    EXPECT_EQ(result(), 401);

    // Only user A's fingers are candidates: user B's finger matches none.
    m_module->presentFinger(fpemu::good(2));
    EXPECT_EQ(bio_ops_identify(m_dev, kUserA, 0, -1), -1);
    EXPECT_EQ(result(), 401);
    m_module->presentFinger(fpemu::good(1));
    EXPECT_EQ(bio_ops_identify(m_dev, kUserA, 0, -1), kUserA);
    EXPECT_EQ(result(), 400);
}

// Search hands the service the matched features.
TEST_F(Verify, SearchListsTheMatchedFeature) {
    startWithTwoUsers();
    m_module->presentFinger(fpemu::good(1));
    feature_info* found = bio_ops_search(m_dev, -1, 0, -1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->uid, kUserA);
    EXPECT_EQ(found->index, 0);
    EXPECT_EQ(found->next, nullptr);
    EXPECT_EQ(result(), 600);
    bio_sto_free_feature_info_list(found);

    m_module->presentFinger(fpemu::good(9));
    EXPECT_EQ(bio_ops_search(m_dev, -1, 0, -1), nullptr);
    EXPECT_EQ(result(), 601);
}

// Cleaning a user's range deletes the fingers on the module and in the
// database; other users keep theirs. The feature list shows what is left.
TEST_F(Verify, CleanAndFeatureList) {
    startWithTwoUsers();
    EXPECT_EQ(bio_ops_clean(m_dev, kUserA, 0, -1), 0);
    EXPECT_EQ(result(), 700);
    EXPECT_EQ(moduleSlots(), std::set<uint16_t>{5});
    EXPECT_EQ(storedSlots(), (std::map<std::pair<int, int>, uint32_t>{{{kUserB, 0}, 5}}));

    feature_info* list = bio_ops_get_feature_list(m_dev, -1, 0, -1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->uid, kUserB);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(result(), 800);
    bio_sto_free_feature_info_list(list);

    // Nothing left to clean for user A is no failure.
    EXPECT_EQ(bio_ops_clean(m_dev, kUserA, 0, -1), 0);
    EXPECT_EQ(result(), 700);
}

// The list is read from the database alone: it needs no open module.
TEST_F(Verify, FeatureListWithoutAnOpenModule) {
    startWithTwoUsers();
    m_dev->ops_close(m_dev);
    feature_info* list = bio_ops_get_feature_list(m_dev, kUserA, 0, -1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->uid, kUserA);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(result(), 800);
    bio_sto_free_feature_info_list(list);
}

// In BIOS-finger mode the firmware owns the fingers: enrolment and cleaning
// are refused and no finger is enrolled or deleted on the module.
TEST_F(Verify, BiosFingerModeRefusesEnrolAndClean) {
    vttest::setMember(m_doc.get(), "bios_fingers", "[]");
    startWithTwoUsers();
    EXPECT_EQ(enroll(kUserA, 1), -1);
    EXPECT_EQ(result(), 202);
    EXPECT_EQ(bio_ops_clean(m_dev, kUserA, 0, -1), -1);
    EXPECT_EQ(result(), 701);
    EXPECT_TRUE(commandsWith(kCmdEnroll).empty());
    EXPECT_EQ(moduleSlots(), (std::set<uint16_t>{3, 5}));
    EXPECT_EQ(storedSlots().size(), 2u);
}

}  // namespace
}  // namespace fingerops

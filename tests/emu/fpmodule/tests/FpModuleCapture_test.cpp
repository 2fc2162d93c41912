// Enrolment and verification driven by finger events, polled with 0xF1.
#include "FpEmuConstants.h"
#include "ModuleFixture.h"

#include <sstream>
#include <thread>

using namespace fpemu;
using hostside::Bytes;
using hostside::hex;

namespace {

class FpModuleCaptureTest : public ModuleFixture {
protected:
    // Polls once per presented event (and once more), collecting the statuses.
    std::vector<uint8_t> pollAll(size_t polls) {
        std::vector<uint8_t> seen;
        for (size_t i = 0; i < polls; ++i)
            seen.push_back(status(0xF1));
        return seen;
    }
};

TEST_F(FpModuleCaptureTest, EnrolmentWalksThroughItsStates) {
    // Slot 5, three presses, no options.
    EXPECT_EQ(status(0x31, hex("00 05 03 00 00")), 0x00);
    EXPECT_EQ(module().captureState(), CaptureState::Enrolling);
    EXPECT_EQ(status(0xF1), status::kWaiting);

    // Only good presses count toward the three needed; every other outcome except no finger is
    // followed by a wait for the finger to leave.
    module().presentFingers({badImage(7), good(7), redundant(7), good(7), partial(7), noFinger(), good(7)});
    // The third good press is followed by kOk rather than a wait, and kOk repeats on the next
    // poll.
    const std::vector<uint8_t> expected = {
        status::kBadImage,   status::kWaitFingerOff, status::kGoodFinger, status::kWaitFingerOff,
        status::kRedundant,  status::kWaitFingerOff, status::kGoodFinger, status::kWaitFingerOff,
        status::kPartialFinger, status::kWaitFingerOff, status::kNoFinger, status::kGoodFinger,
        status::kOk,         status::kOk,
    };
    EXPECT_EQ(pollAll(expected.size()), expected);
    EXPECT_EQ(module().pendingFingerEvents(), 0u);
    auto t = module().templates();
    ASSERT_EQ(t.count(5), 1u);
    EXPECT_EQ(t[5].finger, 7);
    EXPECT_EQ(module().captureState(), CaptureState::Finished);
}

TEST_F(FpModuleCaptureTest, PressesNeededByEnrolment) {
    struct Case {
        int configured;
        uint8_t asked;
        int needed;
    };
    // A configured count above zero overrides the host's; with both at zero the module falls back
    // to 8.
    const Case cases[] = {
        {0, 4, 4},  // as the host asks
        {0, 0, 8},  // the press count the module reports
        {2, 9, 2},  // the test's figure wins
    };
    for (const auto& c : cases) {
        FpModuleConfig config = fixedConfig();
        config.enrollPresses = c.configured;
        FpModule m(config);
        m.onHostData(hostside::moduleFrame(0x31, {0x00, 0x01, c.asked, 0x00, 0x00}));
        int goods = 0;
        // Presents a good press whenever the queue is empty, and stops at 40 polls or once the
        // enrolment leaves Enrolling.
        for (int poll = 0; poll < 40 && m.captureState() == CaptureState::Enrolling; ++poll) {
            if (m.pendingFingerEvents() == 0)
                m.presentFinger(good(1));
            auto r = m.onHostData(hostside::moduleFrame(0xF1));
            if (hostside::readModuleReply(r.transfers.at(0))->status == status::kGoodFinger)
                ++goods;
        }
        EXPECT_EQ(goods, c.needed) << c.configured << "/" << int(c.asked);
        EXPECT_EQ(m.captureState(), CaptureState::Finished);
    }
}

TEST_F(FpModuleCaptureTest, WithoutAutoLiftTheFingerMustLeave) {
    cfg.autoLift = false;
    EXPECT_EQ(status(0x31, hex("00 00 02 00 00")), 0x00);
    module().presentFinger(good(3));
    EXPECT_EQ(status(0xF1), status::kGoodFinger);
    // Without autoLift the wait for the finger to leave repeats until a lift event arrives.
    EXPECT_EQ(status(0xF1), status::kWaitFingerOff);
    EXPECT_EQ(status(0xF1), status::kWaitFingerOff);
    module().presentFingers({lifted(), good(3)});
    // The poll that takes the lift still reports the wait; the good press after it is only taken
    // by the next poll.
    EXPECT_EQ(status(0xF1), status::kWaitFingerOff);  // the lift ends the wait
    EXPECT_EQ(status(0xF1), status::kGoodFinger);
}

TEST_F(FpModuleCaptureTest, EnrolmentRefusals) {
    EXPECT_EQ(status(0x31, hex("00 20 03 00 00")), status::kStorageError);  // slot 32 of 0..31
    // With firstSlot 4, slot 3 falls below the range and is refused just as slot 32 is.
    cfg.firstSlot = 4;
    FpModule shifted(cfg);
    auto r = shifted.onHostData(hostside::moduleFrame(0x31, hex("00 03 03 00 00")));
    EXPECT_EQ(hostside::readModuleReply(r.transfers.at(0))->status, status::kStorageError);
    // Polled on the fixture's module, whose only enrolment was refused, so no capture is running.
    EXPECT_EQ(status(0xF1), status::kStateInvalid);  // nothing was started
}

TEST_F(FpModuleCaptureTest, VerificationMatchesByFingerIdentity) {
    // Slot 3 holds finger 1, and slots 4 and 6 both hold finger 2, so the lowest matching slot
    // decides the range case.
    cfg.templates = {{3, {1, false}}, {4, {2, false}}, {6, {2, false}}};
    cfg.matchScore = 0x0123;
    struct Case {
        const char* what;
        uint8_t command;
        Bytes payload;
        FingerEvent press;
        uint8_t status;
        Bytes data;
    };
    const Case cases[] = {
        {"range, lowest matching slot", 0x32, hex("00 00 00 20"), good(2), status::kOk, hex("00 04 01 23")},
        {"range without the finger", 0x32, hex("00 05 00 10"), good(1), status::kNoMatch, {}},
        {"list", 0x33, hex("03 06"), good(2), status::kOk, hex("00 06 01 23")},
        {"empty list", 0x33, {}, good(2), status::kNoMatch, {}},
        {"unknown finger", 0x32, hex("00 00 00 20"), good(9), status::kNoMatch, {}},
        {"bad image ends the capture", 0x33, hex("03"), badImage(1), status::kBadImage, {}},
        {"no finger", 0x33, hex("03"), noFinger(), status::kNoFinger, {}},
        {"partial", 0x33, hex("03"), partial(1), status::kPartialFinger, {}},
    };
    // All cases run on one module in turn, so each new command has to clear the previous outcome.
    for (const auto& c : cases) {
        EXPECT_EQ(status(c.command, c.payload), 0x00) << c.what;
        EXPECT_EQ(status(0xF1), status::kWaiting) << c.what;
        module().presentFinger(c.press);
        auto r = send(0xF1);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.data, c.data) << c.what;
        // The outcome stays until the next command starts something new.
        auto again = send(0xF1);
        EXPECT_EQ(again.status, c.status) << c.what;
        EXPECT_EQ(again.data, c.data) << c.what;
    }
}

TEST_F(FpModuleCaptureTest, AbortEndsEitherCaptureAtAnyPoint) {
    // Before the first press, between presses and while the finger is down.
    for (int presses = 0; presses < 3; ++presses) {
        EXPECT_EQ(status(0x31, hex("00 02 04 00 00")), 0x00);
        for (int i = 0; i < presses; ++i) {
            module().presentFinger(good(1));
            status(0xF1);
        }
        EXPECT_EQ(status(0xF2), 0x00);
        EXPECT_EQ(status(0xF1), status::kCancelled) << presses;
        // A cancelled enrolment stores nothing in slot 2.
        EXPECT_EQ(module().templates().count(2), 0u);
    }
    EXPECT_EQ(status(0x33, hex("02")), 0x00);
    EXPECT_EQ(status(0xF2), 0x00);
    EXPECT_EQ(status(0xF1), status::kCancelled);
    EXPECT_EQ(status(0xF2), 0x00);  // nothing running: still fine
}

TEST_F(FpModuleCaptureTest, DelayedEventsWaitTheirTurn) {
    EXPECT_EQ(status(0x31, hex("00 00 01 00 00")), 0x00);
    // The event is due 60 s from now, so the poll cannot take it and it stays pending.
    module().presentFinger(good(1, 60 * 1000));
    EXPECT_EQ(status(0xF1), status::kWaiting);
    EXPECT_EQ(module().pendingFingerEvents(), 1u);
    module().clearFingerEvents();
    // Clearing the queue counts as all events taken, so a zero wait already succeeds.
    EXPECT_TRUE(module().waitFingerEventsTaken(std::chrono::milliseconds(0)));
}

TEST_F(FpModuleCaptureTest, WaitingForEventsToBeTakenIsABarrier) {
    EXPECT_EQ(status(0x31, hex("00 00 02 00 00")), 0x00);
    module().presentFingers({good(4), good(4)});
    // Ten polls are more than the two presses and their waits need, so the host thread takes both
    // events before it stops.
    std::thread host([this] {
        for (int i = 0; i < 10; ++i)
            module().onHostData(hostside::moduleFrame(0xF1));
    });
    EXPECT_TRUE(module().waitFingerEventsTaken(std::chrono::seconds(30)));
    host.join();
    // The enrolment payload named slot 0, which now holds finger 4.
    EXPECT_EQ(module().templates().at(0).finger, 4);
}

TEST(FingerScript, LinesAndErrors) {
    struct Case {
        const char* line;
        bool event;
        FingerAction action;
        int finger;
        int delay;
        bool error;
        int impression = 0;
    };
    // A finger number, impression and after-delay may come in any order; a second bare number, a
    // negative number, or impression or after without a number is an error.
    const Case cases[] = {
        {"good 3", true, FingerAction::Good, 3, 0, false},
        {"good 101 impression 4 after 150", true, FingerAction::Good, 101, 150, false, 4},
        {"good impression 2 7", true, FingerAction::Good, 7, 0, false, 2},
        {"good 101 impression 0", false, FingerAction::Good, 0, 0, true},
        {"good 101 impression", false, FingerAction::Good, 0, 0, true},
        {"  redundant 2 after 150 ", true, FingerAction::Redundant, 2, 150, false},
        {"bad", true, FingerAction::BadImage, 0, 0, false},
        {"partial 1", true, FingerAction::Partial, 1, 0, false},
        {"nofinger after 5", true, FingerAction::NoFinger, 0, 5, false},
        {"lift", true, FingerAction::Lifted, 0, 0, false},
        {"# a comment", false, FingerAction::Good, 0, 0, false},
        {"", false, FingerAction::Good, 0, 0, false},
        {"press 3", false, FingerAction::Good, 0, 0, true},
        {"good 3 4", false, FingerAction::Good, 0, 0, true},
        {"good -1", false, FingerAction::Good, 0, 0, true},
        {"good after", false, FingerAction::Good, 0, 0, true},
    };
    for (const auto& c : cases) {
        std::string error;
        auto e = parseFingerEvent(c.line, &error);
        EXPECT_EQ(e.has_value(), c.event) << c.line;
        EXPECT_EQ(!error.empty(), c.error) << c.line << ": " << error;
        if (e) {
            EXPECT_EQ(e->action, c.action) << c.line;
            EXPECT_EQ(e->finger, c.finger) << c.line;
            EXPECT_EQ(e->delayMs, c.delay) << c.line;
            EXPECT_EQ(e->impression, c.impression) << c.line;
        }
    }
    // Parsing stops at the bad fourth line; the two events before it are kept, the comment line
    // yields none, and the error names the line.
    std::istringstream script("good 1\n# next\nlift\nbogus\n");
    std::vector<FingerEvent> events;
    std::string error;
    EXPECT_FALSE(parseFingerScript(script, events, &error));
    EXPECT_EQ(events.size(), 2u);
    EXPECT_NE(error.find("line 4"), std::string::npos);
}

}  // namespace

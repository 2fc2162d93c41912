// Faults planted by a test, and what the host then sees.
#include "FpEmuConstants.h"
#include "ModuleFixture.h"

#include <thread>

using namespace fpemu;
using hostside::Bytes;
using hostside::hex;

namespace {

class FpModuleFaultTest : public ModuleFixture {};

TEST_F(FpModuleFaultTest, EachFaultShowsAsPlanned) {
    // The command is 0x0D (delete all) on a module holding slot 1, so that
    // whether it was carried out can be seen.
    struct Case {
        FaultKind kind;
        size_t transfers;
        ReadFault readFault;
        bool carriedOut;
        bool crcOk;
        uint8_t status;
    };
    const Case cases[] = {
        {FaultKind::Silence, 0, ReadFault::None, false, true, 0},
        {FaultKind::IoError, 0, ReadFault::IoError, true, true, 0},
        {FaultKind::Stall, 0, ReadFault::Stall, true, true, 0},
        {FaultKind::BadCrc, 1, ReadFault::None, true, false, 0},
        {FaultKind::LostReply, 0, ReadFault::None, true, true, 0},
        {FaultKind::Busy, 1, ReadFault::None, false, true, status::kCrcErrorOrBusy},
        {FaultKind::StaleReply, 2, ReadFault::None, true, true, 0},
        {FaultKind::LoaderState, 1, ReadFault::None, false, true, status::kStateInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(faultKindName(c.kind));
        FpModule m(fixedConfig());
        m.setTemplate(1, {1, false});
        m.armFault({c.kind});
        auto r = m.onHostData(hostside::moduleFrame(0x0D));
        EXPECT_EQ(r.transfers.size(), c.transfers);
        EXPECT_EQ(r.readFault, c.readFault);
        EXPECT_EQ(m.templates().empty(), c.carriedOut);
        for (const auto& t : r.transfers) {
            EXPECT_EQ(hostside::crcOk(t), c.crcOk);
            if (c.crcOk) {
                EXPECT_EQ(hostside::readModuleReply(t)->status, c.status);
            }
        }
        if (c.transfers == 2) {
            EXPECT_EQ(r.transfers[0], r.transfers[1]);
        }
        EXPECT_EQ(m.armedFaults(), 0u);
        EXPECT_EQ(m.commands().back().fault, c.kind);
        // One command only: the next one is served as usual.
        auto next = m.onHostData(hostside::moduleFrame(0xB7));
        ASSERT_EQ(next.transfers.size(), 1u);
        EXPECT_EQ(next.transfers[0], hostside::moduleFrame(0x00, hex("08")));
    }
}

TEST_F(FpModuleFaultTest, PlainReplyWhileAKeyIsInForce) {
    auto iv = send(0xB1).data;
    hostside::LinkKey key{};
    key.key.fill(0x31);
    std::copy(iv.begin(), iv.end(), key.iv.begin());
    ASSERT_EQ(status(0xB5, hostside::sm2Wrap(kKeyWrapPublicKey, Bytes(16, 0x31))), 0x00);
    module().armFault({FaultKind::PlainReply});
    auto r = send(0xB7, {}, &key);
    EXPECT_FALSE(r.enciphered);
    EXPECT_EQ(r.data, hex("08"));
    EXPECT_TRUE(send(0xB7, {}, &key).enciphered);
}

TEST_F(FpModuleFaultTest, FaultsCanWaitForTheirCommand) {
    // The third state poll goes unanswered, twice in a row.
    module().armFault({FaultKind::Silence, 2, 0xF1, 2});
    status(0x31, hex("00 01 03 00 00"));
    EXPECT_EQ(status(0xB7), 0x00);
    EXPECT_EQ(status(0xF1), status::kWaiting);
    EXPECT_EQ(status(0xF1), status::kWaiting);
    EXPECT_TRUE(module().onHostData(hostside::moduleFrame(0xF1)).transfers.empty());
    EXPECT_TRUE(module().onHostData(hostside::moduleFrame(0xF1)).transfers.empty());
    EXPECT_EQ(status(0xF1), status::kWaiting);
    EXPECT_EQ(module().armedFaults(), 0u);
}

TEST_F(FpModuleFaultTest, UnplugInTheMiddleOfAnEnrolment) {
    auto iv = send(0xB1).data;
    ASSERT_EQ(status(0xB5, hostside::sm2Wrap(kKeyWrapPublicKey, Bytes(16, 0x55))), 0x00);
    EXPECT_EQ(status(0x31, hex("00 01 03 00 00")), 0x00);
    module().presentFinger(good(1));
    EXPECT_EQ(status(0xF1), status::kGoodFinger);

    module().armFault({FaultKind::Unplug, 1, 0xF1, 0, 500});
    auto r = module().onHostData(hostside::moduleFrame(0xF1));
    EXPECT_TRUE(r.transfers.empty());
    ASSERT_TRUE(r.reenumerate);
    EXPECT_EQ(r.reenumerate->mode, ModuleMode::Normal);
    EXPECT_EQ(r.reenumerate->delayMs, 500);
    // Power went away: no session key, no capture; the store stays.
    EXPECT_FALSE(module().linkKeyInForce());
    EXPECT_EQ(module().captureState(), CaptureState::Idle);
    EXPECT_EQ(status(0xF1), status::kStateInvalid);

    auto away = module().unplug(-1);
    EXPECT_EQ(away.delayMs, -1);
}

TEST_F(FpModuleFaultTest, LoaderAndBootLoaderTakeTheFaultsThatFitThem) {
    cfg.toLoaderForms = ToLoaderForms::Both;
    module().onHostData(hostside::moduleFrame(0xFD, Bytes(kToLoaderGuardV1.begin(), kToLoaderGuardV1.end())));
    module().armFault({FaultKind::BadCrc});  // no CRC in an APDU reply: it waits
    module().armFault({FaultKind::StaleReply});
    auto r = module().onHostData(hostside::apduFrame(hex("00 31 00 00 00 00")));
    EXPECT_EQ(r.transfers.size(), 2u);
    EXPECT_EQ(module().armedFaults(), 1u);
    module().clearFaults();

    module().onHostData(hostside::apduFrame(hex("00 4F 00 00")));
    ASSERT_EQ(module().mode(), ModuleMode::BootLoader);
    module().armFault({FaultKind::IoError, 1, 0x10});
    r = module().onHostData(hex("10"));
    EXPECT_EQ(r.readFault, ReadFault::IoError);
}

}  // namespace

// A held answer: the command is carried out at once, its answer leaves only
// when the test lets it go, and the hold strikes the named command once.
TEST_F(FpModuleFaultTest, HeldAnswerWaitsForRelease) {
    FpModule m(fixedConfig());
    m.setTemplate(1, {1, false});
    m.holdAnswer(0x0D);
    EXPECT_EQ(m.onHostData(hostside::moduleFrame(0xB7)).transfers.size(), 1u);  // not held
    EXPECT_FALSE(m.waitAnswerHeld(std::chrono::milliseconds(0)));

    DeviceResponse held;
    std::thread host([&] { held = m.onHostData(hostside::moduleFrame(0x0D)); });
    ASSERT_TRUE(m.waitAnswerHeld(std::chrono::seconds(5)));
    EXPECT_TRUE(m.templates().empty());  // carried out while the answer waits
    m.releaseAnswer();
    host.join();
    ASSERT_EQ(held.transfers.size(), 1u);
    EXPECT_EQ(hostside::readModuleReply(held.transfers[0])->status, status::kOk);
    EXPECT_EQ(m.onHostData(hostside::moduleFrame(0x0D)).transfers.size(), 1u);  // once only
}

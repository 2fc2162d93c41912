// The main road of a module command, from a command set to the emulated
// fingerprint module and back: composed, framed (in plain or under the link
// key), written and read by the USB WBF transport through DeviceIo, unframed,
// and its status mapped to an SDK code.
#include <gtest/gtest.h>

#include <memory>

#include "DeviceIo.h"
#include "FpModuleTestDevice.h"
#include "module_road_support.h"

namespace {

using framingtest::Bytes;
using namespace roadtest;

class ModuleRoad : public TransportFixture {
protected:
    void SetUp() override {
        module = std::make_shared<fpemu::FpModule>();
        device = std::make_unique<fpemu::FpModuleTestDevice>(module);
        ASSERT_TRUE(device->registered());
        connectTo(device->element());
    }

    std::shared_ptr<fpemu::FpModule> module;
    std::unique_ptr<fpemu::FpModuleTestDevice> device;
};

TEST_F(ModuleRoad, ReadsTheVersionText) {
    ASSERT_EQ(COSRet::OK, command(CMD_VERSION_TEXT));
    EXPECT_EQ(module->versionText(), textOf(in));
    ASSERT_EQ(1u, module->commands().size());
    EXPECT_FALSE(module->commands()[0].enciphered);
}

TEST_F(ModuleRoad, EnrolmentPollsAndCancel) {
    const Bytes start = {0x00, 0x03, 0x03, 0x00, 0x00};  // slot 3, three presses
    ASSERT_EQ(COSRet::OK, command(CMD_ENROLL, start));
    EXPECT_EQ(COSRet::DEV_WAITING, command(CMD_POLL_STATE));
    module->presentFinger(fpemu::good(7));
    EXPECT_EQ(COSRet::DEV_FP_GOOD_FINGER, command(CMD_POLL_STATE));
    EXPECT_EQ(COSRet::OK, command(CMD_ABORT));
    EXPECT_EQ(COSRet::DEV_OP_CANCEL, command(CMD_POLL_STATE));
    EXPECT_EQ(COSRet::COMMAND_INVALID, command(0x99));  // a command the module does not know
}

TEST_F(ModuleRoad, EncipheredUnderTheAgreedLinkKey) {
    agreeLinkKey(transport, handle, &ctx, *module);
    ASSERT_EQ(COSRet::OK, command(CMD_VERSION_TEXT, {}, transport.activeCryptParam));
    EXPECT_EQ(module->versionText(), textOf(in));
    EXPECT_TRUE(module->commands().back().enciphered);

    // A status in clear while the key is in force is refused: anyone on the
    // bus could have sent it.
    module->armFault({fpemu::FaultKind::PlainReply, 1, CMD_POLL_STATE});
    in.status = 0x77;
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, command(CMD_POLL_STATE, {}, transport.activeCryptParam));
    EXPECT_EQ(0x77, in.status);
}

TEST_F(ModuleRoad, TransportFaults) {
    struct Case {
        const char* what;
        fpemu::FaultKind fault;
        COSRet expected;
        size_t commandsSeen;
    };
    const Case cases[] = {
        // A failed read writes the command once more; the module carries it
        // out twice.
        {"read fails", fpemu::FaultKind::IoError, COSRet::OK, 2},
        {"bad CRC", fpemu::FaultKind::BadCrc, COSRet::RECEIVE_DATA_INVALID, 1},
        {"busy", fpemu::FaultKind::Busy, COSRet::COMMAND_CRC_ERROR, 1},
        {"no answer", fpemu::FaultKind::Silence, COSRet::DEV_TIMEOUT, 1},
    };
    ctx.timeoutMs = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        module->clearCommands();
        module->armFault({c.fault, 1, CMD_VERSION_TEXT});
        EXPECT_EQ(c.expected, command(CMD_VERSION_TEXT));
        EXPECT_EQ(c.commandsSeen, module->commands().size());
    }
}

}  // namespace

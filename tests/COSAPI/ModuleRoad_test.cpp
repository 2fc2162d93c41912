// The main road of a module command, from a command set to the emulated
// fingerprint module and back: composed, framed (in plain or under the link
// key), written and read by the USB WBF transport through DeviceIo, unframed,
// and its status mapped to an SDK code.
#include <gtest/gtest.h>

#include <memory>

#include "BaseAPIEx_WBFKey.h"
#include "CmdSet_SModule.h"
#include "DeviceIo.h"
#include "FpEmuConstants.h"
#include "FpModule.h"
#include "FpModuleTestDevice.h"
#include "HostSide.h"
#include "RecvParser_SModule.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;

constexpr uint8_t CMD_ENROLL = 0x31;
constexpr uint8_t CMD_VERSION_TEXT = 0xA9;
constexpr uint8_t CMD_OPEN_LINK_SESSION = 0xB1;
constexpr uint8_t CMD_SET_SESSION_KEY = 0xB5;
constexpr uint8_t CMD_POLL_STATE = 0xF1;
constexpr uint8_t CMD_ABORT = 0xF2;

class ModuleRoad : public ::testing::Test {
protected:
    void SetUp() override {
        module = std::make_shared<fpemu::FpModule>();
        device = std::make_unique<fpemu::FpModuleTestDevice>(module);
        ASSERT_TRUE(device->registered());
        const DevEnumElement element = device->element();
        ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 2000;
    }
    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, nullptr));
        }
    }

    // One module command; the transport's failure, or the module's status
    // mapped to an SDK code.
    COSRet command(uint8_t cmd, const Bytes& data = {}, const CmdCryptParam* crypt = nullptr) {
        CmdSet_SModule out;
        EXPECT_EQ(COSRet::OK, out.compose(cmd, data.empty() ? nullptr : data.data(), data.size()));
        in.resetInData();
        ProtocalParam_WBFKey param;
        const COSRet r = transport.sendCommand(handle, &ctx, crypt, nullptr, &param, &out, &in);
        if (r != COSRet::OK) return r;
        return RecvParser_SModule::receiveData2COSRet(in.status);
    }

    Bytes reply() const { return Bytes(in.inData.get(), in.inData.get() + in.inLen); }

    // Agrees a link key with the module as a device class does: the module's
    // IV first, then a session key wrapped under the module's SM2 key.
    void agreeLinkKey() {
        ASSERT_EQ(COSRet::OK, command(CMD_OPEN_LINK_SESSION));
        const Bytes iv = reply();
        ASSERT_EQ(16u, iv.size());
        ASSERT_EQ(COSRet::OK, transport.cryptParam.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, nullptr, 0,
                                                              iv.data(), iv.size()));
        const Bytes& key = framingtest::linkKey();
        ASSERT_EQ(COSRet::OK, command(CMD_SET_SESSION_KEY, hostside::sm2Wrap(fpemu::kKeyWrapPublicKey, key)));
        ASSERT_TRUE(module->linkKeyInForce());
        ASSERT_EQ(COSRet::OK, transport.cryptParam.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, key.data(),
                                                              key.size(), nullptr, 0));
        transport.activeCryptParam = &transport.cryptParam;
    }

    std::shared_ptr<fpemu::FpModule> module;
    std::unique_ptr<fpemu::FpModuleTestDevice> device;
    DevHandle* handle = nullptr;
    _cosDeviceContext ctx{};
    BaseAPIEx_WBFKey transport;
    CmdSet_SModule in;
};

TEST_F(ModuleRoad, ReadsTheVersionText) {
    ASSERT_EQ(COSRet::OK, command(CMD_VERSION_TEXT));
    const Bytes text = reply();
    EXPECT_EQ(module->versionText(), std::string(text.begin(), text.end()));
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
    agreeLinkKey();
    ASSERT_EQ(COSRet::OK, command(CMD_VERSION_TEXT, {}, transport.activeCryptParam));
    const Bytes text = reply();
    EXPECT_EQ(module->versionText(), std::string(text.begin(), text.end()));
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

#pragma once
// Test support for module commands on the USB WBF transport: one command
// from its set to its mapped status, the link-key agreement with the
// emulated fingerprint module, and the answers of the frame-echo module.
#include <gtest/gtest.h>

#include "BaseAPIEx_WBFKey.h"
#include "CmdSet_SModule.h"
#include "DeviceIo.h"
#include "FpEmuConstants.h"
#include "FpModule.h"
#include "HostSide.h"
#include "RecvParser_SModule.h"
#include "VtrnFrameDevice.h"
#include "framing_test_support.h"

namespace roadtest {

using framingtest::Bytes;

// The frame-echo module: CMD_ECHO is answered with status E1 and its data;
// CMD_HOLD gets no answer until CMD_CANCEL cancels it (status E3).
constexpr uint8_t CMD_ECHO = 0x31;
constexpr uint8_t CMD_HOLD = 0x10;
constexpr uint8_t CMD_CANCEL = 0x34;

inline vtrnemu::ModuleReply echoModule(const vtrnemu::ModuleCommand& c) {
    vtrnemu::ModuleReply r;
    switch (c.cmd) {
    case CMD_HOLD:
        return vtrnemu::ModuleReply::nothing();
    case CMD_CANCEL:
        r.status = 0xE3;
        return r;
    default:
        r.status = 0xE1;
        r.data = c.data;
        return r;
    }
}

// The emulated fingerprint module's commands used here.
constexpr uint8_t CMD_ENROLL = 0x31;
constexpr uint8_t CMD_VERSION_TEXT = 0xA9;
constexpr uint8_t CMD_OPEN_LINK_SESSION = 0xB1;
constexpr uint8_t CMD_SET_SESSION_KEY = 0xB5;
constexpr uint8_t CMD_POLL_STATE = 0xF1;
constexpr uint8_t CMD_ABORT = 0xF2;

// One module command: the transport's failure, or the module's status
// mapped to an SDK code. The reply is left in `in`.
inline COSRet moduleCommand(BaseAPIEx_WBFKey& transport, void* dev, const _cosDeviceContext* ctx, uint8_t cmd,
                            const Bytes& data, CmdSet_SModule& in, const CmdCryptParam* crypt = nullptr) {
    CmdSet_SModule out;
    EXPECT_EQ(COSRet::OK, out.compose(cmd, data.empty() ? nullptr : data.data(), data.size()));
    in.resetInData();
    ProtocalParam_WBFKey param;
    const COSRet r = transport.sendCommand(dev, ctx, crypt, nullptr, &param, &out, &in);
    if (r != COSRet::OK) return r;
    return RecvParser_SModule::receiveData2COSRet(in.status);
}

inline Bytes replyOf(const CmdSet& in) { return Bytes(in.inData.get(), in.inData.get() + in.inLen); }

inline std::string textOf(const CmdSet& in) {
    const Bytes b = replyOf(in);
    return std::string(b.begin(), b.end());
}

// Agrees a link key with the emulated module as a device class does: the
// module's IV first, then a session key wrapped under the module's SM2 key;
// then puts it in force on the transport.
inline void agreeLinkKey(BaseAPIEx_WBFKey& transport, void* dev, const _cosDeviceContext* ctx,
                         const fpemu::FpModule& module) {
    CmdSet_SModule in;
    ASSERT_EQ(COSRet::OK, moduleCommand(transport, dev, ctx, CMD_OPEN_LINK_SESSION, {}, in));
    const Bytes iv = replyOf(in);
    ASSERT_EQ(16u, iv.size());
    ASSERT_EQ(COSRet::OK,
              transport.cryptParam.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, nullptr, 0, iv.data(), iv.size()));
    const Bytes& key = framingtest::linkKey();
    ASSERT_EQ(COSRet::OK, moduleCommand(transport, dev, ctx, CMD_SET_SESSION_KEY,
                                        hostside::sm2Wrap(fpemu::kKeyWrapPublicKey, key), in));
    ASSERT_TRUE(module.linkKeyInForce());
    ASSERT_EQ(COSRet::OK, transport.cryptParam.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, key.data(),
                                                          key.size(), nullptr, 0));
    transport.activeCryptParam = &transport.cryptParam;
}

// A DeviceIo connection, a caller's context with a time-out, and a
// transport with a reply set for module commands.
class TransportFixture : public ::testing::Test {
protected:
    TransportFixture() {
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 3000;
    }
    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(handle, nullptr));
        }
    }

    void connectTo(const DevEnumElement& element) {
        ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &handle));
    }

    COSRet command(uint8_t cmd, const Bytes& data = {}, const CmdCryptParam* crypt = nullptr) {
        return moduleCommand(transport, handle, &ctx, cmd, data, in, crypt);
    }

    DevHandle* handle = nullptr;
    _cosDeviceContext ctx{};
    BaseAPIEx_WBFKey transport;
    CmdSet_SModule in;
};

}  // namespace roadtest

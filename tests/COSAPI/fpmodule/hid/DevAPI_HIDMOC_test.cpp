// The device classes of the HID match-on-chip modules, byte for byte
// against a module scripted behind the in-process test device type: the
// connect set-up with its pause before the link session, device
// information without chip id, the loader switch of the first form only,
// the firmware erase, the plain class, and the pass-through.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "COSFeature_FPModule.h"
#include "DevAPI_HIDMOCFPModule.h"
#include "DevAPI_HIDMOCFPModulePure.h"
#include "FpEmuConstants.h"
#include "HidCommandLock.h"
#include "hid_module_support.h"

namespace {

using namespace hidmod;

constexpr _COSAPI_COSTYPE kHidMOC = 36;
constexpr _COSAPI_COSTYPE kHidMOCPure = 45;

// 0xA1 data: version bytes, capacity, first index, 32 serial bytes.
Bytes deviceInfo(Bytes version, uint8_t capacity, uint8_t firstIndex) {
    const std::string serial = "VT209HIDSCRIPT000000000000000077";
    version.push_back(capacity);
    version.push_back(firstIndex);
    version.insert(version.end(), serial.begin(), serial.end());
    return version;
}

class HidMOCDevice : public ::testing::Test {
protected:
    HidMOCDevice() {
        // Firmware line 1, revision 14: the link cipher, the list and the
        // product id read from the module.
        rig.script->always(0xA1, reply(0x00, deviceInfo({0x00, 0x00, 0x00, 0x0E}, 50, 1)));
        rig.script->always(0xB1, reply(0x00, Bytes(16, 0x5C)));
        rig.script->always(0xB7, reply(0x00, {12}));
        Bytes product{0x04, 0x18};
        product.resize(64, 0x20);
        rig.script->always(0xA7, reply(0x00, product));
        const std::string version = "V4.2.7_11|";
        rig.script->always(0xA9, reply(0x00, Bytes(version.begin(), version.end())));
    }

    DevAPI_HIDMOCFPModule* dev() { return dynamic_cast<DevAPI_HIDMOCFPModule*>(rig.dev()); }
    COSRet connect() { return rig.dev()->initdevice(rig.handle, nullptr, rig.name(), 512); }
    COSRet info(uint32_t mask, _COSAPI_DevInfo* out) { return COSAPI_GetDeviceInfo(rig.connection, nullptr, mask, out); }

    ScriptedRig rig{kHidMOC};
};

// The set-up makes the transport's lock, reads version and serial, hands the
// feature set to the transport, and opens the link session (0xB1) no sooner
// than 10 ms after: its reply becomes the link cipher's IV.
TEST_F(HidMOCDevice, TheConnectSetUpPausesBeforeTheLinkSession) {
    ASSERT_EQ(connect(), COSRet::OK);
    const std::vector<Sent> sent = rig.script->sent();
    ASSERT_EQ(rig.script->codes(), (std::vector<uint8_t>{0xA1, 0xB1}));
    EXPECT_GE(sent[1].at - sent[0].at, std::chrono::milliseconds(10));
    // Every command of the set-up waits as the caller says.
    for (uint64_t t : rig.readTimeouts()) EXPECT_EQ(t, 0u);

    EXPECT_TRUE(rig.transport()->commMutex.exists());
    const auto* features = static_cast<const COSFeature_FPModule*>(rig.transport()->apiContext);
    ASSERT_EQ(features, dev()->featureSet());
    EXPECT_TRUE(features->commCryptSupported);
    EXPECT_TRUE(features->pidFromDevice);
    const CmdCryptParam& crypt = rig.transport()->cryptParam;
    ASSERT_EQ(crypt.ivLen, 16u);
    EXPECT_EQ(Bytes(crypt.iv.get(), crypt.iv.get() + 16), Bytes(16, 0x5C));
    // The session stays unkeyed until a key is set.
    EXPECT_EQ(rig.transport()->activeCryptParam, nullptr);

    // A module that refuses the session fails the connect.
    rig.script->queue(0xB1, reply(0xFC));
    EXPECT_EQ(connect(), COSRet::COMMAND_INVALID);
}

TEST_F(HidMOCDevice, DeviceInformationWithoutChipId) {
    ASSERT_EQ(connect(), COSRet::OK);
    uint32_t supported = 0;
    ASSERT_EQ(dev()->getSupportedDevInfo(&supported), COSRet::OK);
    EXPECT_EQ(supported, 0x169818u);

    rig.script->forget();
    _COSAPI_DevInfo out;
    ASSERT_EQ(info(0x169818, &out), COSRet::OK);
    EXPECT_EQ(rig.script->codes(), (std::vector<uint8_t>{0xA1, 0xB7, 0xA7, 0xA9}));
    EXPECT_EQ(out.recordCapacity, 50u);
    EXPECT_EQ(out.firstRecordIndex, 1u);
    const uint8_t* version = reinterpret_cast<const uint8_t*>(&out.firmwareVersion);
    EXPECT_EQ(Bytes(version, version + 4), (Bytes{0x01, 0x00, 0x00, 0x0E}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.pbSerialNumber), 32), "VT209HIDSCRIPT000000000000000077");
    EXPECT_EQ(out.enrollPressCount, 12u);
    EXPECT_EQ(out.enrollPressCount2, 12u);
    EXPECT_EQ(out.productId, 0x0418u);
    EXPECT_STREQ(out.versionString, "V4.2.7_11|");

    // The chip id is not offered: refused before anything is sent, even
    // beside bits that are.
    rig.script->forget();
    EXPECT_EQ(info(0x200000, &out), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(info(0x200010, &out), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(info(0x2, &out), COSRet::OK);
    EXPECT_TRUE(rig.script->sent().empty());

    // A short reply fills nothing of its own.
    rig.script->queue(0xA1, reply(0x00, Bytes(37, 1)));
    EXPECT_EQ(info(0x8, &out), COSRet::RECEIVE_DATA_INVALID);
}

TEST_F(HidMOCDevice, TheLoaderSwitchHasTheFirstFormOnlyAndIsAwaited) {
    _cosDeviceContext caller = withTimeout(3000);
    EXPECT_EQ(COSAPI_FPModule_ToLoader_V2(rig.connection, &caller, 0, 0), COSRet::ARGUMENTBAD);
    EXPECT_TRUE(rig.script->sent().empty());

    rig.testDevice->clearTransfers();
    ASSERT_EQ(COSAPI_FPModule_ToLoader(rig.connection, &caller, 0, 0), COSRet::OK);
    const Bytes guard(fpemu::kToLoaderGuardV1.begin(), fpemu::kToLoaderGuardV1.end());
    EXPECT_EQ(rig.script->sent(), (std::vector<Sent>{{0xFD, guard, {}}}));
    EXPECT_EQ(rig.readTimeouts(), (std::vector<uint64_t>{3000, 3000}));

    // The module's answer decides; a module that never answers is a failure.
    rig.script->queue(0xFD, reply(0xFA));
    EXPECT_EQ(COSAPI_FPModule_ToLoader(rig.connection, &caller, 0, 0), COSRet::DEV_STATE_INVALID);
    rig.script->queue(0xFD, silence());
    EXPECT_EQ(COSAPI_FPModule_ToLoader(rig.connection, &caller, 0, 0), COSRet::DEV_TIMEOUT);
}

TEST_F(HidMOCDevice, EraseFormatSignatureAndKeyMaterial) {
    const Bytes block(fpemu::kClearGuardBlock.begin(), fpemu::kClearGuardBlock.end());
    ASSERT_EQ(COSAPI_FPModule_ClearCOS(rig.connection, nullptr), COSRet::OK);
    EXPECT_EQ(rig.script->sent().back(), (Sent{0xFE, block, {}}));

    rig.script->queue(0xB2, reply(0xE9));
    EXPECT_EQ(COSAPI_FormatDevice(rig.connection, nullptr, 7, nullptr, 0), COSRet::DEV_STORAGE_ERROR);
    EXPECT_EQ(rig.script->sent().back(), (Sent{0xB2, {}, {}}));

    const Bytes signature(64, 0xAB);
    rig.script->always(0xB4, reply(0x00, signature));
    const Bytes data{1, 2, 3};
    Bytes out(64);
    size_t length = 63;
    EXPECT_EQ(COSAPI_SignWithSM2(rig.connection, nullptr, data.data(), data.size(), out.data(), &length),
              COSRet::BUFFER_TOO_SMALL);
    length = 64;
    ASSERT_EQ(COSAPI_SignWithSM2(rig.connection, nullptr, data.data(), data.size(), out.data(), &length), COSRet::OK);
    EXPECT_EQ(out, signature);
    EXPECT_EQ(rig.script->sent().back(), (Sent{0xB4, data, {}}));

    ASSERT_EQ(COSAPI_ImportCommCryptKey(rig.connection, nullptr, data.data(), data.size()), COSRet::OK);
    EXPECT_EQ(rig.script->sent().back().cmd, 0xB0);

    // Before the connect set-up no feature set announces the link cipher:
    // a session key is taken by nobody, and nothing is sent.
    rig.script->forget();
    const Bytes key(16, 0x11);
    EXPECT_EQ(COSAPI_SetCommCryptKey(rig.connection, nullptr, key.data(), key.size()), COSRet::OK);
    EXPECT_TRUE(rig.script->sent().empty());
    EXPECT_EQ(rig.transport()->activeCryptParam, nullptr);
}

// The plain class: raw commands and the lock, nothing else.
TEST(HidMOCPureDevice, OffersThePassThroughAndTheLockOnly) {
    ScriptedRig rig(kHidMOCPure);
    auto* dev = dynamic_cast<DevAPI_HIDMOCFPModulePure*>(rig.dev());
    ASSERT_NE(dev, nullptr);
    uint32_t supported = 0xFF;
    ASSERT_EQ(dev->getSupportedDevInfo(&supported), COSRet::OK);
    EXPECT_EQ(supported, 0u);
    _COSAPI_DevInfo info{};
    for (uint32_t mask : {0u, 0x8u, 0x8000u}) {
        EXPECT_EQ(dev->getDeviceInfo(rig.handle, nullptr, mask, &info), COSRet::NOT_SUPPORTED) << mask;
    }
    EXPECT_EQ(COSAPI_FPModule_ToLoader(rig.connection, nullptr, 0, 0), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_FPModule_ClearCOS(rig.connection, nullptr), COSRet::NOT_SUPPORTED);
    const Bytes key(16, 1);
    EXPECT_EQ(COSAPI_SetCommCryptKey(rig.connection, nullptr, key.data(), key.size()), COSRet::NOT_SUPPORTED);

    ASSERT_EQ(dev->initdevice(rig.handle, nullptr, rig.name(), 512), COSRet::OK);
    EXPECT_TRUE(rig.transport()->commMutex.exists());
    EXPECT_EQ(rig.transport()->apiContext, nullptr);
    EXPECT_TRUE(rig.script->sent().empty());
    DevAPI_HIDMOCFPModulePure orphan(nullptr);
    EXPECT_EQ(orphan.initdevice(nullptr, nullptr, rig.name(), 512), COSRet::BASEAPI_INVALID);

    // Kind 1: the caller's packet and the CRC over its payload; the reply
    // comes back as it arrived, but for its CRC.
    rig.script->always(0x07, reply(0x00, {0xAA, 0xBB}));
    const Bytes command{0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02, 0x07, 0x42};
    Bytes out(64);
    size_t length = out.size();
    ASSERT_EQ(COSAPI_SendCommand(rig.connection, nullptr, command.data(), command.size(), out.data(), &length),
              COSRet::OK);
    EXPECT_EQ(rig.script->sent().back(), (Sent{0x07, {0x42}, {}}));
    Bytes expected = fpemu::wire::packet({0x00, 0xAA, 0xBB}, false);
    expected.resize(expected.size() - 2);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(length)), expected);

    // Kind 2: the bytes go out as they are.
    const Bytes stream = fpemu::wire::packet({0x09, 0x01}, false);
    length = out.size();
    ASSERT_EQ(COSAPI_SendCommandEx(rig.connection, nullptr, COSAPI_CMDSET_BINSTREAM, stream.data(), stream.size(),
                                   out.data(), &length),
              COSRet::OK);
    EXPECT_EQ(rig.script->sent().back(), (Sent{0x09, {0x01}, {}}));

    rig.script->forget();
    length = out.size();
    EXPECT_EQ(COSAPI_SendCommandEx(rig.connection, nullptr, COSAPI_CMDSET_LOCKMODULE, stream.data(), stream.size(),
                                   out.data(), &length),
              COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_SendCommand(rig.connection, nullptr, nullptr, 0, out.data(), &length), COSRet::BASEAPI_INVALID);
    EXPECT_EQ(COSAPI_SendCommand(rig.connection, nullptr, command.data(), command.size(), out.data(), nullptr),
              COSRet::BASEAPI_INVALID);
    EXPECT_TRUE(rig.script->sent().empty());
}

}  // namespace

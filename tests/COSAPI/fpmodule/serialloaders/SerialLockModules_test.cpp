// The fingerprint lock modules on a serial line (COS types 159 and 212)
// against an emulated lock module that cuts and checks their packages
// itself.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "serial_loader_support.h"

namespace {

using loaderline::Bytes;
using loaderline::hex;
using loaderline::Line;
using serialemu::LockModule;

// Pairs an emulated lock module with a line wired to it. The module is shared so that each test
// can read what it received after the facade calls return. `module` is declared before `line`, so
// it is built first and `lockLine` gets a live module. The `true` variant is the one the type 212
// tests use.
struct LockLine {
    explicit LockLine(bool second) : module(std::make_shared<LockModule>(second)), line(serialemu::lockLine(module)) {}
    std::shared_ptr<LockModule> module;
    Line line;
};

TEST(SerialLockFPModule, SwitchEraseAndNoDeviceInformation) {
    LockLine l(false);
    ASSERT_EQ(l.line.connect(159), COSRet::OK);
    // Type 159 refuses device information for every mask tried: the empty mask and two single
    // bits.
    for (uint32_t mask : {0u, 0x10u, 0x8000u}) {
        _COSAPI_DevInfo info{};
        EXPECT_EQ(COSAPI_GetDeviceInfo(l.line.handle, &l.line.ctx, mask, &info), COSRet::NOT_SUPPORTED) << mask;
    }
    EXPECT_EQ(COSAPI_FPModule_ToLoader_V2(l.line.handle, &l.line.ctx, 0, 0), COSRet::ARGUMENTBAD);
    // Neither the refused information calls nor the refused V2 switch put a command on the module.
    EXPECT_TRUE(l.module->commands().empty());

    // The erase goes before the switch, so the log must hold exactly these two in this order: the
    // erase 1A01, then the switch.
    ASSERT_EQ(COSAPI_FPModule_ClearCOS(l.line.handle, &l.line.ctx), COSRet::OK);
    EXPECT_TRUE(l.module->erased());
    ASSERT_EQ(COSAPI_FPModule_ToLoader(l.line.handle, &l.line.ctx, 0, 0), COSRet::OK);
    EXPECT_TRUE(l.module->inLoader());
    EXPECT_EQ(l.module->commands(), (std::vector<Bytes>{hex("1A01"), hex("FE5654524E")}));  // FE "VTRN"
}

TEST(SerialLockFPModule, LineSpeedIsSentAsAMultipleOf9600) {
    // `multiple` is what the module was sent: baud / 9600 rounded down. 38400 gives 4, 14400 gives
    // 1 and 115200 gives 12. Rates below 9600 or above 115200 are ARGUMENTBAD and leave it empty.
    struct Case {
        uint32_t baud;
        COSRet result;
        std::optional<uint8_t> multiple;
    } cases[] = {
        {38400, COSRet::OK, 4}, {14400, COSRet::OK, 1}, {9600, COSRet::OK, 1},   {115200, COSRet::OK, 12},
        {57600, COSRet::OK, 6}, {9599, COSRet::ARGUMENTBAD, {}},                {115201, COSRet::ARGUMENTBAD, {}},
    };
    for (const Case& c : cases) {
        // A fresh line for each case, so the module's recorded multiple starts empty.
        LockLine l(false);
        ASSERT_EQ(l.line.connect(159), COSRet::OK);
        EXPECT_EQ(COSAPI_SwitchSerialParameter(l.line.handle, &l.line.ctx, c.baud, 0, 8, 0, 1), c.result) << c.baud;
        EXPECT_EQ(l.module->speedMultiple(), c.multiple) << c.baud;
        // A refused rate must not put a single byte on the line.
        if (!c.multiple) {
            EXPECT_TRUE(l.line.device.received().empty()) << c.baud;
        }
    }
}

TEST(SerialLockFPModule, RawCommandsAreLockPackagesOrBareStreams) {
    LockLine l(false);
    ASSERT_EQ(l.line.connect(159), COSRet::OK);
    // The erase as a package the caller built without its sum.
    const Bytes package = hex("EF01FFFFFFFF0100041A01");
    uint8_t out[32];
    size_t outLength = sizeof out;
    ASSERT_EQ(COSAPI_SendCommand(l.line.handle, &l.line.ctx, package.data(), package.size(), out, &outLength),
              COSRet::OK);
    // The acknowledgement comes back whole, but for its sum.
    EXPECT_EQ(Bytes(out, out + outLength), hex("EF01FFFFFFFF07000300"));
    EXPECT_TRUE(l.module->erased());

    // With a null output buffer the call still reports the reply's size: 10, the acknowledgement
    // above without its sum.
    size_t needed = 0;
    ASSERT_EQ(COSAPI_SendCommandEx(l.line.handle, &l.line.ctx, COSAPI_CMDSET_SMODULE, package.data(),
                                   package.size(), nullptr, &needed),
              COSRet::OK);
    EXPECT_EQ(needed, 10u);
    // Kind 3 is not carried by this module.
    EXPECT_EQ(COSAPI_SendCommandEx(l.line.handle, &l.line.ctx, 3, package.data(), package.size(), out, &outLength),
              COSRet::NOT_SUPPORTED);
    // A null command is BASEAPI_INVALID, not ARGUMENTBAD.
    EXPECT_EQ(COSAPI_SendCommand(l.line.handle, &l.line.ctx, nullptr, 0, out, &outLength), COSRet::BASEAPI_INVALID);
}

TEST(SerialLock2FPModule, VersionTextAndTheSwitchOnTheGuardWord) {
    LockLine l(true);
    ASSERT_EQ(l.line.connect(212), COSRet::OK);
    // 127 characters of version text are accepted and 128 are refused with RECEIVE_DATA_INVALID.
    struct Case {
        Bytes text;
        COSRet result;
    } cases[] = {
        {Bytes{'L', '2'}, COSRet::OK},
        {Bytes(127, 'v'), COSRet::OK},
        {Bytes(128, 'v'), COSRet::RECEIVE_DATA_INVALID},
    };
    for (const Case& c : cases) {
        l.module->setVersionText(c.text);
        _COSAPI_DevInfo info{};
        EXPECT_EQ(COSAPI_GetDeviceInfo(l.line.handle, &l.line.ctx, 0x8000, &info), c.result) << c.text.size();
        if (c.result == COSRet::OK) {
            // The text must come back in `versionString` with nothing added or cut.
            EXPECT_EQ(std::string(info.versionString), std::string(c.text.begin(), c.text.end()));
        }
    }
    // Snapshot of the command count. The count is unchanged after the next five calls, so none of
    // them sends a command, not even the empty mask that answers OK.
    const size_t asked = l.module->commands().size();
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSAPI_GetDeviceInfo(l.line.handle, &l.line.ctx, 0, &info), COSRet::OK);
    EXPECT_EQ(COSAPI_GetDeviceInfo(l.line.handle, &l.line.ctx, 0x10, &info), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_FPModule_ClearCOS(l.line.handle, &l.line.ctx), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_SwitchSerialParameter(l.line.handle, &l.line.ctx, 57600, 0, 8, 0, 1), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_FPModule_ToLoader_V2(l.line.handle, &l.line.ctx, 0, 0), COSRet::ARGUMENTBAD);
    EXPECT_EQ(l.module->commands().size(), asked);

    // The type 212 switch uses its own guard word, which differs from type 159's.
    ASSERT_EQ(COSAPI_FPModule_ToLoader(l.line.handle, &l.line.ctx, 0, 0), COSRet::OK);
    EXPECT_TRUE(l.module->inLoader());
    EXPECT_EQ(l.module->commands().back(), hex("FE56544C31"));  // FE "VTL1"
}

TEST(SerialLock2FPModule, ARefusedSwitchIsTheModulesConfirmationCode) {
    // The first module's brand tag is not the second one's guard word.
    LockLine l(true);
    // Connecting as 159 makes the host send the first module's switch. This second module refuses
    // it, the refusal becomes COMMUNICATE_FAIL, and the module stays out of the loader.
    ASSERT_EQ(l.line.connect(159), COSRet::OK);
    EXPECT_EQ(COSAPI_FPModule_ToLoader(l.line.handle, &l.line.ctx, 0, 0), COSRet::COMMUNICATE_FAIL);
    EXPECT_FALSE(l.module->inLoader());
}

}  // namespace

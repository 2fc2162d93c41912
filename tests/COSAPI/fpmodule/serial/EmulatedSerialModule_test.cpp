// Whole operations through the facade against the emulated serial modules on
// a pseudo-terminal: connect, device information, enrolment, verification,
// lists, deletion, the line's own commands, the link key and the chunked
// image of the match-on-chip module; the connect of the match-on-host
// modules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "COSAPIRecord.h"
#include "FpModule.h"
#include "emulated_serial_line.h"
#include "framing_test_support.h"

namespace {

using framingtest::Bytes;
using serialmod::EmulatedLine;

// Enrol, list, verify, delete: the driver's road on the serial
// match-on-chip module, with the same finger events as on the USB module.
TEST(EmulatedSerialModule, EnrolVerifyAndDelete) {
    fpemu::FpModuleConfig config;
    config.capacity = 200;
    config.templates = {{7, {9}}};
    EmulatedLine e(20, config);
    ASSERT_EQ(e.result, COSRet::OK);

    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSAPI_GetDeviceInfo(e.handle, &e.ctx, 0x169818, &info), COSRet::OK);
    EXPECT_EQ(info.recordCapacity, 200u);
    EXPECT_EQ(info.firstRecordIndex, 0u);
    EXPECT_EQ(info.enrollPressCount, 8u);
    EXPECT_EQ(std::string(info.versionString), "V3.1.69_01|");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.pbSerialNumber), 32), config.serial);
    EXPECT_EQ(info.productId, 0x0209u);
    EXPECT_EQ(e.slots(), (std::vector<size_t>{7}));

    e.module->presentFingers({fpemu::good(3), fpemu::badImage(3), fpemu::good(3), fpemu::good(3)});
    EXPECT_EQ(e.enrol(3, 3), COSRet::OK);
    EXPECT_EQ(e.slots(), (std::vector<size_t>{3, 7}));

    size_t slot = 0;
    e.module->presentFinger(fpemu::good(3));
    EXPECT_EQ(e.verify(&slot), COSRet::OK);
    EXPECT_EQ(slot, 3u);
    e.module->presentFinger(fpemu::good(4));
    EXPECT_EQ(e.verify(&slot), COSRet::DEV_FP_COMMON_ERROR);

    _COSAPI_FPRecord three;
    COSAPI_InitFPRecord_Index(&three, 3);
    EXPECT_EQ(COSAPI_DeleteFP(e.handle, &e.ctx, &three, 1), COSRet::OK);
    EXPECT_EQ(e.slots(), (std::vector<size_t>{7}));
    EXPECT_EQ(COSAPI_DeleteFP(e.handle, &e.ctx, nullptr, 0), COSRet::OK);
    EXPECT_TRUE(e.slots().empty());
}

// A module that reports itself busy is asked again by the transport: the
// operation does not see it.
TEST(EmulatedSerialModule, BusyModuleIsAskedAgain) {
    EmulatedLine e(20);
    ASSERT_EQ(e.result, COSRet::OK);
    e.module->armFault({fpemu::FaultKind::Busy, 3, 0x1F});
    EXPECT_TRUE(e.slots().empty());
    size_t asked = 0;
    for (const auto& c : e.module->commands()) asked += c.code == 0x1F;
    EXPECT_EQ(asked, 4u);
}

TEST(EmulatedSerialModule, LineSpeedSerialNumberAndImage) {
    EmulatedLine e(20);
    ASSERT_EQ(e.result, COSRet::OK);
    EXPECT_EQ(COSAPI_SwitchSerialParameter(e.handle, &e.ctx, 57600, 0, 3, 0, 0), COSRet::OK);
    EXPECT_EQ(e.module->lineSpeedCode(), 3);

    const std::string serial = "SERIAL-MODULE-0001";
    ASSERT_EQ(COSAPI_FPModule_WriteSN(e.handle, &e.ctx, reinterpret_cast<const uint8_t*>(serial.data()),
                                      serial.size()),
              COSRet::OK);
    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSAPI_GetDeviceInfo(e.handle, &e.ctx, COSAPI_DEVINFO_SERIALNUMBER, &info), COSRet::OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.pbSerialNumber), serial.size()), serial);

    // The raw image waits for the finger and comes in chunks.
    e.module->presentFinger(fpemu::good(2, 100));
    size_t n = 0;
    ASSERT_EQ(COSAPI_GetSensorImage(e.handle, &e.ctx, 3, nullptr, &n), COSRet::OK);
    EXPECT_EQ(n, 160u * 160u);
    e.module->presentFinger(fpemu::good(2));
    Bytes image(n);
    ASSERT_EQ(COSAPI_GetSensorImage(e.handle, &e.ctx, 3, image.data(), &n), COSRet::OK);
    EXPECT_NE(image, Bytes(n, image[0]));
    EXPECT_EQ(e.module->captureState(), fpemu::CaptureState::Idle);
}

// With the link key agreed the module's commands go enciphered, and the
// operations run as before.
TEST(EmulatedSerialModule, UnderTheLinkKey) {
    EmulatedLine e(20);
    ASSERT_EQ(e.result, COSRet::OK);
    const Bytes key = framingtest::linkKey();
    ASSERT_EQ(COSAPI_SetCommCryptKey(e.handle, &e.ctx, key.data(), key.size()), COSRet::OK);
    EXPECT_TRUE(e.module->linkKeyInForce());
    e.module->clearCommands();
    e.module->presentFingers({fpemu::good(1), fpemu::good(1)});
    EXPECT_EQ(e.enrol(5, 2), COSRet::OK);
    EXPECT_EQ(e.slots(), (std::vector<size_t>{5}));
    for (const auto& c : e.module->commands()) EXPECT_TRUE(c.enciphered) << std::hex << c.code;
}

// The low-power module is woken before every frame.
TEST(EmulatedSerialModule, LowPowerModuleIsWokenBeforeEveryFrame) {
    EmulatedLine e(216);
    ASSERT_EQ(e.result, COSRet::OK);
    EXPECT_TRUE(e.slots().empty());
    const auto packets = e.line->packets();
    ASSERT_GE(packets.size(), 3u);
    for (const auto& p : packets) EXPECT_EQ(p.skipped, (Bytes{0xFF, 0xFF}));
}

// The match-on-host modules connect (the line calibrated first where the
// family asks for it) and give their family's device information. The
// capture-only module (52) leaves enrolment to its caller; the G3 and 80
// modules enrol on the host (FPAPI_SerialMOH_test.cpp).
TEST(EmulatedSerialModule, MatchOnHostModulesConnect) {
    struct Case {
        int cosType;
        size_t calibrations;
        uint32_t mainPressCount;
    };
    for (const Case& c : {Case{52, 1, 15}, Case{144, 0, 16}, Case{157, 0, 20}}) {
        SCOPED_TRACE(c.cosType);
        EmulatedLine e(c.cosType);
        ASSERT_EQ(e.result, COSRet::OK);
        EXPECT_EQ(e.module->linkCalibrations(), c.calibrations);
        _COSAPI_DevInfo info{};
        ASSERT_EQ(COSAPI_GetDeviceInfo(e.handle, &e.ctx, 0x169818, &info), COSRet::OK);
        EXPECT_EQ(info.recordCapacity, 1000u);
        EXPECT_EQ(info.enrollPressCount, c.mainPressCount);
        if (c.cosType == 52) {
            _COSAPI_EnrollFPMessage m;
            COSAPI_InitEnrollFPMessage(&m);
            EXPECT_EQ(COSAPI_EnrollFP(e.handle, &e.ctx, &m), COSRet::NOT_SUPPORTED);
        }
    }
}

}  // namespace

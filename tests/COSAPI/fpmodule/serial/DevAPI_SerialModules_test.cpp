// The device classes of the serial fingerprint modules, against a module
// scripted on a pseudo-terminal: what each family sends, how each command
// travels (repeated by the transport or not, under the link key or not, its
// time-out), and the family values of the device information.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "COSFeature_FPModule.h"
#include "DevAPI_SerialMOCFPModule.h"
#include "DevAPI_SerialMOH80FPModule.h"
#include "DevAPI_SerialMOHFPModule.h"
#include "DevAPI_SerialMOHG3FPModule.h"
#include "FPModuleSecrets.h"
#include "serial_module_support.h"

namespace {

using namespace serialmod;

// COS types of each device class (full classes).
constexpr _COSAPI_COSTYPE kMOC = 20;
constexpr _COSAPI_COSTYPE kMOCPure = 47;
constexpr _COSAPI_COSTYPE kMOH = 52;
constexpr _COSAPI_COSTYPE kMOH80 = 144;
constexpr _COSAPI_COSTYPE kMOHG3 = 157;
constexpr _COSAPI_COSTYPE kMOHG3Pure = 156;

// The system parameters (0xA1) of a module: version bytes, capacity, first
// slot, a serial number of 32 bytes.
Bytes sysParams(const Bytes& version, uint8_t capacity = 200, uint8_t first = 1) {
    Bytes serial(32);
    for (size_t i = 0; i < serial.size(); ++i) serial[i] = static_cast<uint8_t>('A' + i % 26);
    return concat({version, {capacity, first}, serial});
}

_COSAPI_DevInfo info(ScriptedLine& line, uint32_t mask, COSRet* result) {
    _COSAPI_DevInfo out{};
    *result = COSAPI_GetDeviceInfo(line.connection, &line.ctx, mask, &out);
    return out;
}

TEST(SerialDevice, VersionFromTheSystemParameters) {
    struct Case {
        const char* what;
        Bytes reply;
        COSRet result;
        Bytes version;
    };
    Bytes shortParams = sysParams(hex("02 05 00 00"));
    shortParams.pop_back();
    const Case cases[] = {
        {"the module counts its firmware line from 0", sysParams(hex("02 05 00 00")), COSRet::OK, hex("03 05 00 00")},
        {"the line number wraps", sysParams(hex("FF 05 00 00")), COSRet::OK, hex("00 05 00 00")},
        {"a reply a byte short", shortParams, COSRet::RECEIVE_DATA_INVALID, hex("00 00 00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLine line(kMOC);
        line.script->always(0xA1, reply(0x00, c.reply));
        COSRet r;
        _COSAPI_DevInfo got = info(line, COSAPI_DEVINFO_FIRMWAREVERSION, &r);
        EXPECT_EQ(r, c.result);
        Bytes version(4);
        std::memcpy(version.data(), &got.firmwareVersion, 4);
        EXPECT_EQ(version, c.version);
    }
}

// Capacity, first slot and press counts: from the module (match-on-chip) or
// the family's values, which cost no command.
TEST(SerialDevice, FamilyValuesOfTheDeviceInformation) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        uint32_t capacity, first, pressCount, mainPressCount;
        std::vector<uint8_t> codes;
    };
    const Case cases[] = {
        {kMOC, 200, 1, 9, 9, {0xA1, 0xB7}},
        {kMOH, 1000, 0, 16, 15, {0xA1}},
        {kMOH80, 1000, 0, 16, 16, {0xA1}},
        {kMOHG3, 1000, 0, 20, 20, {0xA1}},
    };
    const uint32_t mask = COSAPI_DEVINFO_RECORDCAPACITY | COSAPI_DEVINFO_FIRSTRECORDINDEX |
                          COSAPI_DEVINFO_PRESSCOUNT | COSAPI_DEVINFO_PRESSCOUNT_ALT;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cosType);
        ScriptedLine line(c.cosType);
        line.script->always(0xA1, reply(0x00, sysParams(hex("00 00 00 0E"), 200, 1)));
        line.script->always(0xB7, reply(0x00, hex("09")));
        COSRet r;
        _COSAPI_DevInfo got = info(line, mask, &r);
        ASSERT_EQ(r, COSRet::OK);
        EXPECT_EQ(got.recordCapacity, c.capacity);
        EXPECT_EQ(got.firstRecordIndex, c.first);
        EXPECT_EQ(got.enrollPressCount2, c.pressCount);
        EXPECT_EQ(got.enrollPressCount, c.mainPressCount);
        EXPECT_EQ(line.codes(), c.codes);
    }

    // Either press-count bit alone: both fields; on the match-on-host
    // module without a command.
    ScriptedLine moh(kMOH);
    COSRet r;
    _COSAPI_DevInfo got = info(moh, COSAPI_DEVINFO_PRESSCOUNT_ALT, &r);
    EXPECT_EQ(r, COSRet::OK);
    EXPECT_EQ(got.enrollPressCount2, 16u);
    EXPECT_EQ(got.enrollPressCount, 15u);
    EXPECT_TRUE(moh.sent().empty());
    ScriptedLine moc(kMOC);
    moc.script->always(0xB7, reply(0x00, hex("0C")));
    got = info(moc, COSAPI_DEVINFO_PRESSCOUNT, &r);
    EXPECT_EQ(got.enrollPressCount2, 12u);
    EXPECT_EQ(got.enrollPressCount, 12u);
    EXPECT_EQ(moc.sent(), (std::vector<Sent>{{0xB7, {}}}));
    moc.script->queue(0xB7, reply(0x00));
    info(moc, COSAPI_DEVINFO_PRESSCOUNT, &r);
    EXPECT_EQ(r, COSRet::RECEIVE_DATA_INVALID);

    // The G3 press counts are the core's, in their order.
    DevAPI_SerialMOHG3FPModulePure g3(moc.transport(), 7, 9);
    _COSAPI_DevInfo counts{};
    ASSERT_EQ(g3.getDeviceInfo(moc.handle, &moc.ctx, COSAPI_DEVINFO_PRESSCOUNT, &counts), COSRet::OK);
    EXPECT_EQ(counts.enrollPressCount, 7u);
    EXPECT_EQ(counts.enrollPressCount2, 9u);
}

TEST(SerialDevice, ProductIdAndVersionText) {
    ScriptedLine line(kMOC);
    COSRet r;
    // No connect set-up ran: the feature set does not call for the module's
    // product id, and the customer code stands in without a command.
    _COSAPI_DevInfo got = info(line, COSAPI_DEVINFO_PRODUCTID, &r);
    EXPECT_EQ(r, COSRet::OK);
    EXPECT_EQ(got.productId, static_cast<uint32_t>(COSFeature_FPModule::CUSTOMER_UNKNOWN));
    EXPECT_TRUE(line.sent().empty());

    // A module whose feature set calls for the module's product id.
    line.script->always(0xA1, reply(0x00, sysParams(hex("00 00 00 0E"))));
    const uint8_t name[1] = {0};
    ASSERT_EQ(line.dev()->initdevice(line.handle, &line.ctx, name, sizeof name), COSRet::OK);
    ASSERT_TRUE(line.transport()->moduleFeatures->pidFromDevice);
    line.script->queue(0xA7, reply(0x00, concat({hex("12 34"), Bytes(62, 0)})));
    got = info(line, COSAPI_DEVINFO_PRODUCTID, &r);
    EXPECT_EQ(r, COSRet::OK);
    EXPECT_EQ(got.productId, 0x1234u);
    line.script->queue(0xA7, reply(0x00, Bytes(63, 0)));
    info(line, COSAPI_DEVINFO_PRODUCTID, &r);
    EXPECT_EQ(r, COSRet::RECEIVE_DATA_INVALID);

    line.script->queue(0xA9, reply(0x00, Bytes(127, 'v')));
    got = info(line, COSAPI_DEVINFO_VERSIONSTRING, &r);
    EXPECT_EQ(r, COSRet::OK);
    EXPECT_EQ(std::string(got.versionString), std::string(127, 'v'));
    line.script->queue(0xA9, reply(0x00, Bytes(128, 'v')));
    info(line, COSAPI_DEVINFO_VERSIONSTRING, &r);
    EXPECT_EQ(r, COSRet::RECEIVE_DATA_INVALID);
}

TEST(SerialDevice, SupportedFieldsAndThePlainClasses) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        uint32_t mask;
        COSRet info;
    };
    const Case cases[] = {
        {kMOC, 0x169818, COSRet::OK},        {kMOCPure, 0, COSRet::NOT_SUPPORTED},
        {kMOH, 0x169818, COSRet::OK},        {kMOH80, 0x169818, COSRet::OK},
        {kMOHG3, 0x169818, COSRet::OK},      {kMOHG3Pure, 0x169818, COSRet::OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cosType);
        ScriptedLine line(c.cosType);
        line.script->always(0xA1, reply(0x00, sysParams(hex("00 00 00 0E"))));
        uint32_t mask = 1;
        ASSERT_EQ(line.dev()->getSupportedDevInfo(&mask), COSRet::OK);
        EXPECT_EQ(mask, c.mask);
        COSRet r;
        info(line, COSAPI_DEVINFO_SERIALNUMBER, &r);
        EXPECT_EQ(r, c.info);
        // No serial class reads a chip id.
        info(line, COSAPI_DEVINFO_CHIPID, &r);
        EXPECT_EQ(r, COSRet::NOT_SUPPORTED);
    }
    // The plain match-on-host class has no firmware erase and no loader
    // switch; the plain match-on-chip class has the switch alone.
    DevAPI_SerialMOHFPModulePure mohPure(nullptr);
    EXPECT_EQ(mohPure.clearCOS(nullptr, nullptr), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(mohPure.toLoader(nullptr, nullptr, 0u, 0u, 1), COSRet::NOT_SUPPORTED);
    DevAPI_SerialMOCFPModulePure mocPure(nullptr);
    EXPECT_EQ(mocPure.clearCOS(nullptr, nullptr), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(mocPure.toLoader(nullptr, nullptr, 0u, 0u, 1), COSRet::BASEAPI_INVALID);
}

// Which exchanges the transport repeats: a module that reports itself busy
// is asked again, up to ten more times, only where the family's command
// goes as the repeating exchange.
TEST(SerialDevice, BusyModuleIsAskedAgainWhereTheExchangeRepeats) {
    struct Case {
        const char* what;
        _COSAPI_COSTYPE cosType;
        uint8_t cmd;
        uint32_t mask;
        size_t busy;
        size_t sends;
        COSRet result;
    };
    const uint32_t serialNo = COSAPI_DEVINFO_SERIALNUMBER;
    const uint32_t text = COSAPI_DEVINFO_VERSIONSTRING;
    const Case cases[] = {
        {"MOC 0xA1, busy three times", kMOC, 0xA1, serialNo, 3, 4, COSRet::OK},
        {"MOC 0xA1, busy ten times", kMOC, 0xA1, serialNo, 10, 11, COSRet::OK},
        {"MOC 0xA1, busy eleven times", kMOC, 0xA1, serialNo, 11, 11, COSRet::COMMAND_CRC_ERROR},
        {"MOH 0xA1 repeats too", kMOH, 0xA1, serialNo, 2, 3, COSRet::OK},
        {"MOC 0xA9 is a single exchange", kMOC, 0xA9, text, 1, 1, COSRet::COMMAND_CRC_ERROR},
        {"MOH80 0xA1 is a single exchange", kMOH80, 0xA1, serialNo, 1, 1, COSRet::COMMAND_CRC_ERROR},
        {"MOHG3 0xA1 is a single exchange", kMOHG3, 0xA1, serialNo, 1, 1, COSRet::COMMAND_CRC_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLine line(c.cosType);
        line.script->always(0xA1, reply(0x00, sysParams(hex("00 00 00 0E"))));
        line.script->queue(c.cmd, reply(0xFF), c.busy);
        COSRet r;
        info(line, c.mask, &r);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(line.sent().size(), c.sends);
    }
}

// A silent module: the repeating exchange gives up after five attempts,
// each under the family's own time-out (300 ms for the match-on-chip
// module's system parameters), not the caller's ten seconds.
TEST(SerialDevice, SilentModuleIsAskedFiveTimesUnderTheFamilysTimeout) {
    ScriptedLine line(kMOC);
    line.script->always(0xA1, silence());
    COSRet r = COSRet::OK;
    const auto took = timed([&] { info(line, COSAPI_DEVINFO_SERIALNUMBER, &r); });
    EXPECT_EQ(r, COSRet::DEV_TIMEOUT);
    EXPECT_EQ(line.sent().size(), 5u);
    EXPECT_GE(took.count(), 5 * 300 - 50);
    EXPECT_LT(took.count(), 5000);
}

TEST(SerialDevice, LineSpeedByItsCode) {
    struct Case {
        uint32_t baud;
        COSRet result;
        std::vector<Sent> sent;
    };
    const Case cases[] = {
        {9600, COSRet::OK, {{0xA0, hex("00")}}},   {19200, COSRet::OK, {{0xA0, hex("01")}}},
        {38400, COSRet::OK, {{0xA0, hex("02")}}},  {57600, COSRet::OK, {{0xA0, hex("03")}}},
        {115200, COSRet::OK, {{0xA0, hex("04")}}}, {14400, COSRet::ARGUMENTBAD, {}},
        {230400, COSRet::ARGUMENTBAD, {}},
    };
    for (_COSAPI_COSTYPE cosType : {kMOC, kMOH}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << cosType << " at " << c.baud);
            ScriptedLine line(cosType);
            EXPECT_EQ(COSAPI_SwitchSerialParameter(line.connection, &line.ctx, c.baud, 1, 2, 3, 4), c.result);
            EXPECT_EQ(line.sent(), c.sent);
        }
    }
    ScriptedLine line(kMOC);
    line.script->queue(0xA0, reply(0xE6));
    EXPECT_EQ(COSAPI_SwitchSerialParameter(line.connection, &line.ctx, 9600, 0, 3, 0, 0), COSRet::DEV_FP_BAD_IMAGE);
    ScriptedLine other(kMOH80);
    EXPECT_EQ(COSAPI_SwitchSerialParameter(other.connection, &other.ctx, 9600, 0, 3, 0, 0), COSRet::NOT_SUPPORTED);
}

TEST(SerialDevice, SerialNumberGoesAsGiven) {
    for (_COSAPI_COSTYPE cosType : {kMOC, kMOH}) {
        SCOPED_TRACE(cosType);
        ScriptedLine line(cosType);
        const Bytes serial = hex("53 4E 30 31");
        EXPECT_EQ(COSAPI_FPModule_WriteSN(line.connection, &line.ctx, serial.data(), serial.size()), COSRet::OK);
        EXPECT_EQ(COSAPI_FPModule_WriteSN(line.connection, &line.ctx, serial.data(), 0), COSRet::OK);
        EXPECT_EQ(COSAPI_FPModule_WriteSN(line.connection, &line.ctx, nullptr, 4), COSRet::ARGUMENTBAD);
        line.script->queue(0xA2, reply(0xE9));
        EXPECT_EQ(COSAPI_FPModule_WriteSN(line.connection, &line.ctx, serial.data(), 1), COSRet::DEV_STORAGE_ERROR);
        EXPECT_EQ(line.sent(), (std::vector<Sent>{{0xA2, serial}, {0xA2, {}}, {0xA2, hex("53")}}));
    }
    ScriptedLine g3(kMOHG3);
    EXPECT_EQ(COSAPI_FPModule_WriteSN(g3.connection, &g3.ctx, reinterpret_cast<const uint8_t*>("x"), 1),
              COSRet::NOT_SUPPORTED);
}

// The loader switch: the match-on-chip and match-on-host modules restart at
// once (the command is only written, under the link key); the 80 and G3
// families answer first (awaited, in clear). No serial module has the
// second form.
TEST(SerialDevice, LoaderSwitch) {
    const Bytes guard(FPModuleSecrets_Current().toLoaderGuard.begin(), FPModuleSecrets_Current().toLoaderGuard.end());
    for (_COSAPI_COSTYPE cosType : {kMOC, kMOCPure, kMOH, kMOH80, kMOHG3, kMOHG3Pure}) {
        SCOPED_TRACE(cosType);
        ScriptedLine line(cosType);
        EXPECT_EQ(COSAPI_FPModule_ToLoader_V2(line.connection, &line.ctx, 0, 0), COSRet::ARGUMENTBAD);
        EXPECT_TRUE(line.sent().empty());
    }
    for (_COSAPI_COSTYPE cosType : {kMOC, kMOH}) {
        ScriptedLine line(cosType);
        line.script->always(0xFD, silence());
        COSRet r = COSRet::UNKOWN;
        const auto took = timed([&] { r = COSAPI_FPModule_ToLoader(line.connection, &line.ctx, 0, 0); });
        EXPECT_EQ(r, COSRet::OK);
        EXPECT_LT(took.count(), 2000);
        ASSERT_TRUE(line.model->waitForFrames(1));
        EXPECT_EQ(line.sent(), (std::vector<Sent>{{0xFD, guard}}));
    }
    for (_COSAPI_COSTYPE cosType : {kMOH80, kMOHG3}) {
        ScriptedLine line(cosType);
        line.script->queue(0xFD, reply(0xFA));
        EXPECT_EQ(COSAPI_FPModule_ToLoader(line.connection, &line.ctx, 0, 0), COSRet::DEV_STATE_INVALID);
        EXPECT_EQ(COSAPI_FPModule_ToLoader(line.connection, &line.ctx, 0, 0), COSRet::OK);
        EXPECT_EQ(line.sent(), (std::vector<Sent>{{0xFD, guard}, {0xFD, guard}}));
    }
}

TEST(SerialDevice, FirmwareEraseCarriesTheFamilysGuardBlock) {
    const auto& secrets = FPModuleSecrets_Current();
    const Bytes common(secrets.clearGuardBlock.begin(), secrets.clearGuardBlock.end());
    const Bytes family80(secrets.clearGuardBlock80.begin(), secrets.clearGuardBlock80.end());
    EXPECT_NE(common, family80);
    struct Case {
        _COSAPI_COSTYPE cosType;
        COSRet result;
        Bytes block;
    };
    const Case cases[] = {
        {kMOC, COSRet::OK, common},   {kMOH, COSRet::OK, common},
        {kMOH80, COSRet::OK, family80}, {kMOHG3, COSRet::OK, common},
        {kMOCPure, COSRet::NOT_SUPPORTED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cosType);
        ScriptedLine line(c.cosType);
        EXPECT_EQ(COSAPI_FPModule_ClearCOS(line.connection, &line.ctx), c.result);
        if (c.block.empty()) {
            EXPECT_TRUE(line.sent().empty());
        } else {
            EXPECT_EQ(line.sent(), (std::vector<Sent>{{0xFE, c.block}}));
        }
    }
}

// The line calibration: 0x55 0xAA a hundred times. Its status is not
// examined; the match-on-chip class reports success whatever the exchange
// gives, the match-on-host class the exchange's result.
TEST(SerialDevice, LineCalibration) {
    Bytes pattern;
    for (int i = 0; i < 100; ++i) pattern.insert(pattern.end(), {0x55, 0xAA});
    ScriptedLine moc(kMOC);
    auto* mocDev = dynamic_cast<DevAPI_SerialMOCFPModule*>(moc.dev());
    ASSERT_NE(mocDev, nullptr);
    moc.script->queue(0xA5, reply(0xE6));
    EXPECT_EQ(mocDev->calibrate_communication(moc.handle, &moc.ctx), COSRet::OK);
    moc.script->queue(0xA5, badCrc());
    EXPECT_EQ(mocDev->calibrate_communication(moc.handle, &moc.ctx), COSRet::OK);
    EXPECT_EQ(moc.sent(), (std::vector<Sent>{{0xA5, pattern}, {0xA5, pattern}}));

    ScriptedLine moh(kMOH);
    auto* mohDev = dynamic_cast<DevAPI_SerialMOHFPModule*>(moh.dev());
    ASSERT_NE(mohDev, nullptr);
    moh.script->queue(0xA5, reply(0xE6));
    EXPECT_EQ(mohDev->calibrate_communication(moh.handle, &moh.ctx), COSRet::OK);
    moh.script->queue(0xA5, badCrc());
    EXPECT_EQ(mohDev->calibrate_communication(moh.handle, &moh.ctx), COSRet::RECEIVE_DATA_INVALID);

    DevAPI_SerialMOHFPModule none(nullptr, kMOH);
    EXPECT_EQ(none.calibrate_communication(nullptr, nullptr), COSRet::BASEAPI_INVALID);
}

// Connect through the facade: what each family sends, in order. Only the
// match-on-host module calibrates the line first, and none reads stale
// input away.
TEST(SerialDevice, ConnectSetUp) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        std::vector<uint8_t> codes;
    };
    const Case cases[] = {
        {kMOC, {0xA1, 0xB1}},   {kMOH, {0xA5, 0xA1, 0xB1}}, {kMOH80, {0xA1, 0xB1}},
        {kMOHG3, {0xA1, 0xB1}},
    };
    const Bytes iv = hex("00112233445566778899AABBCCDDEEFF");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cosType);
        ScriptedLine line(c.cosType);
        line.script->always(0xA1, reply(0x00, sysParams(hex("00 00 00 0E"))));
        line.script->always(0xB1, reply(0x00, iv));
        _COSAPIContext* handle = nullptr;
        const _COSAPI_ENUM_ELEMENT element = line.element(c.cosType);
        ASSERT_EQ(COSAPI_Connect(&element, &line.ctx, &handle), COSRet::OK);
        EXPECT_EQ(line.codes(), c.codes);
        // The session opens in clear and its IV is kept for a link key.
        auto* transport = static_cast<BaseAPIEx_SerialFPModule*>(handle->cosInstance->baseAPI());
        ASSERT_NE(transport->moduleFeatures, nullptr);
        EXPECT_EQ(transport->activeCryptParam, nullptr);
        ASSERT_TRUE(transport->cryptParam.iv);
        EXPECT_EQ(Bytes(transport->cryptParam.iv.get(), transport->cryptParam.iv.get() + 16), iv);
        EXPECT_EQ(COSAPI_DisConnect(handle, nullptr), COSRet::OK);
    }

    // A calibration that fails ends the match-on-host set-up before
    // anything else is sent.
    ScriptedLine line(kMOH);
    line.script->always(0xA5, badCrc());
    _COSAPIContext* handle = nullptr;
    const _COSAPI_ENUM_ELEMENT element = line.element(kMOH);
    EXPECT_EQ(COSAPI_Connect(&element, &line.ctx, &handle), COSRet::RECEIVE_DATA_INVALID);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(line.codes(), std::vector<uint8_t>{0xA5});
}

class SessionKey : public ::testing::Test {
protected:
    // The link opened by the device class's set-up, as at connect.
    // Firmware line 0 announces no feature.
    void open(ScriptedLine& line, _COSAPI_COSTYPE cosType) {
        line.script->always(0xA1, reply(0x00, sysParams(hex("FF 00 00 00"))));
        line.script->always(0xB1, reply(0x00, iv));
        const uint8_t name[1] = {0};
        ASSERT_EQ(line.dev()->initdevice(line.handle, &line.ctx, name, sizeof name), COSRet::OK) << cosType;
        line.script->forget();
    }
    const Bytes key = framingtest::linkKey();
    const Bytes iv = framingtest::linkIv();
};

// A null key sends nothing and keeps the link in clear.
TEST_F(SessionKey, NullKeyKeepsTheLinkInClear) {
    for (_COSAPI_COSTYPE cosType : {kMOC, kMOH, kMOH80, kMOHG3}) {
        ScriptedLine line(cosType);
        open(line, cosType);
        EXPECT_EQ(COSAPI_SetCommCryptKey(line.connection, &line.ctx, nullptr, 0), COSRet::OK);
        EXPECT_TRUE(line.sent().empty());
        EXPECT_EQ(line.transport()->activeCryptParam, nullptr);
    }
}

// A module that does not announce the link cipher was built with its key:
// the match-on-chip and match-on-host classes take the key on the host
// without sending it, and later session commands go enciphered; the 80 and
// G3 classes ignore the key.
TEST_F(SessionKey, WithoutTheModulesCipherFlag) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        bool enciphered;
    };
    for (const Case& c : {Case{kMOC, true}, Case{kMOH, true}, Case{kMOH80, false}, Case{kMOHG3, false}}) {
        SCOPED_TRACE(c.cosType);
        ScriptedLine line(c.cosType);
        open(line, c.cosType);
        ASSERT_FALSE(line.transport()->moduleFeatures->commCryptSupported);
        line.script->setKey(key, iv);
        EXPECT_EQ(COSAPI_SetCommCryptKey(line.connection, &line.ctx, key.data(), key.size()), COSRet::OK);
        EXPECT_TRUE(line.sent().empty());
        COSRet r;
        info(line, COSAPI_DEVINFO_SERIALNUMBER, &r);
        EXPECT_EQ(r, COSRet::OK);
        // The serial number goes in clear in either case.
        EXPECT_EQ(COSAPI_FPModule_WriteSN(line.connection, &line.ctx, key.data(), 2),
                  c.cosType == kMOC || c.cosType == kMOH ? COSRet::OK : COSRet::NOT_SUPPORTED);
        const std::vector<bool> enciphered = line.script->enciphered();
        ASSERT_GE(enciphered.size(), 1u);
        EXPECT_EQ(enciphered[0], c.enciphered);
        if (enciphered.size() > 1) EXPECT_FALSE(enciphered[1]);
    }
}

// With the flag on, the key goes to the module wrapped, in clear, and is
// taken when the module accepts it; a refused key leaves the link in clear.
TEST_F(SessionKey, WithTheModulesCipherFlag) {
    for (_COSAPI_COSTYPE cosType : {kMOC, kMOH, kMOH80, kMOHG3}) {
        SCOPED_TRACE(cosType);
        ScriptedLine line(cosType);
        open(line, cosType);
        line.transport()->moduleFeatures->commCryptSupported = true;
        line.script->queue(0xB5, reply(0xFC));
        EXPECT_EQ(COSAPI_SetCommCryptKey(line.connection, &line.ctx, key.data(), key.size()), COSRet::COMMAND_INVALID);
        EXPECT_EQ(line.transport()->activeCryptParam, nullptr);
        EXPECT_EQ(COSAPI_SetCommCryptKey(line.connection, &line.ctx, key.data(), key.size()), COSRet::OK);
        EXPECT_EQ(line.transport()->activeCryptParam, &line.transport()->cryptParam);
        // A wrapped 16-byte key: C1 (the point's X and Y) || C3 (32) || C2 (16).
        ASSERT_EQ(line.sent().size(), 2u);
        EXPECT_EQ(line.sent()[1].cmd, 0xB5);
        EXPECT_EQ(line.sent()[1].data.size(), 112u);
        EXPECT_EQ(line.script->enciphered(), (std::vector<bool>{false, false}));
        // Back to clear with an empty key.
        EXPECT_EQ(COSAPI_SetCommCryptKey(line.connection, &line.ctx, key.data(), 0), COSRet::OK);
        EXPECT_EQ(line.transport()->activeCryptParam, nullptr);
    }
}

TEST(SerialDevice, FormatSignatureAndKeyMaterial) {
    ScriptedLine moc(kMOC);
    EXPECT_EQ(COSAPI_FormatDevice(moc.connection, &moc.ctx, 7, hex("01").data(), 1), COSRet::OK);
    moc.script->queue(0xB4, reply(0x00, hex("AA BB CC")));
    const Bytes digest = hex("0102");
    size_t n = 0;
    EXPECT_EQ(COSAPI_SignWithSM2(moc.connection, &moc.ctx, digest.data(), digest.size(), nullptr, &n),
              COSRet::OK);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(COSAPI_ImportCommCryptKey(moc.connection, &moc.ctx, digest.data(), digest.size()), COSRet::OK);
    EXPECT_EQ(moc.sent(), (std::vector<Sent>{{0xB2, {}}, {0xB4, digest}, {0xB0, digest}}));

    ScriptedLine moh(kMOH);
    EXPECT_EQ(COSAPI_FormatDevice(moh.connection, &moh.ctx, 7, nullptr, 0), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(COSAPI_ImportCommCryptKey(moh.connection, &moh.ctx, digest.data(), digest.size()),
              COSRet::NOT_SUPPORTED);
    EXPECT_TRUE(moh.sent().empty());
    ScriptedLine g3(kMOHG3);
    EXPECT_EQ(COSAPI_ImportCommCryptKey(g3.connection, &g3.ctx, digest.data(), digest.size()), COSRet::OK);
    EXPECT_EQ(g3.sent(), (std::vector<Sent>{{0xB0, digest}}));
}

// The raw pass-through in every class: a ready module packet or a byte
// stream, in clear, the whole reply handed back.
TEST(SerialDevice, PassThrough) {
    for (_COSAPI_COSTYPE cosType : {kMOC, kMOCPure, kMOH, kMOH80, kMOHG3Pure}) {
        SCOPED_TRACE(cosType);
        ScriptedLine line(cosType);
        line.script->always(0x31, reply(0x00, hex("77")));
        const Bytes packet = ModuleLineModel::packet(hex("31 01 02"));
        // The caller's packet without its CRC: the codec adds it.
        const Bytes bare(packet.begin(), packet.end() - 2);
        uint8_t out[64];
        size_t n = sizeof out;
        ASSERT_EQ(COSAPI_SendCommand(line.connection, &line.ctx, bare.data(), bare.size(), out, &n), COSRet::OK);
        EXPECT_EQ(Bytes(out, out + n), hex("EF 01 FF FF 00 00 00 02 00 77"));
        n = sizeof out;
        EXPECT_EQ(COSAPI_SendCommandEx(line.connection, &line.ctx, 9, bare.data(), bare.size(), out, &n),
                  COSRet::NOT_SUPPORTED);
        EXPECT_EQ(COSAPI_SendCommand(line.connection, &line.ctx, nullptr, 0, out, &n), COSRet::BASEAPI_INVALID);
        EXPECT_EQ(line.sent(), (std::vector<Sent>{{0x31, hex("01 02")}}));
    }
}

// The low-power modules (COS type 216) are woken by FF FF before every
// frame; the same family's type 214 is not.
TEST(SerialDevice, WakePrefixOfTheLowPowerModules) {
    for (_COSAPI_COSTYPE cosType : {214, 216}) {
        SCOPED_TRACE(cosType);
        ScriptedLine line(cosType);
        COSRet r;
        line.script->always(0xA1, reply(0x00, sysParams(hex("00 00 00 0E"))));
        info(line, COSAPI_DEVINFO_SERIALNUMBER, &r);
        EXPECT_EQ(COSAPI_CalibrateFP(line.connection, &line.ctx), COSRet::OK);
        const std::vector<Bytes> skipped = line.script->skipped();
        ASSERT_EQ(skipped.size(), 2u);
        for (const Bytes& s : skipped) EXPECT_EQ(s, cosType == 216 ? hex("FF FF") : Bytes{});
    }
}

}  // namespace

// The keys on HID reports through the facade: each device sits on the
// emulated USB bus under its own vendor and product id, the facade lists it
// under the COS types of its device type, and COSAPI_Connect opens it for
// one of them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ApduKey.h"
#include "COSAPI.h"
#include "COSInstance.h"
#include "FingerSensor.h"
#include "HidDeviceSpec.h"
#include "HidKeyDevice.h"
#include "HidReportDevice.h"
#include "ReaderAPI.h"
#include "SKFAPI.h"
#include "SmartKeyCard.h"
#include "UsbBus.h"
#include "facade_bus_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using busfacade::FacadeConnection;
using busfacade::apduDevice;
using busfacade::kVendor;

// The smart key on HID reports (product 0x100c, device type 0x15): the key
// of COS type 9 never sends a trailing report, the key of 140 does; the
// fingerprint side of 140 only takes the abort.
struct SmartKeyCase {
    _COSAPI_COSTYPE cosType;
    bool trailingReport;
    bool fingerList;
};

class HidSmartKeysFacade : public ::testing::TestWithParam<SmartKeyCase> {};

TEST_P(HidSmartKeysFacade, SmartKeysOnReports) {
    const SmartKeyCase c = GetParam();
    usbemu::UsbBus bus;
    skemu::CardConfig config;
    config.serialNumber = "HIDKEY-" + std::to_string(c.cosType);
    auto card = std::make_shared<skemu::SmartKeyCard>(config);
    auto sensor = std::make_shared<skemu::FingerSensor>();
    card->attachFingerSensor(sensor);
    sensor->addFinger(5, Bytes(32, 5));
    auto key = std::make_shared<skemu::HidKeyDevice>(card, c.trailingReport);
    bus.addDevice(skemu::HidKeyDevice::spec(kVendor, 0x100c), key);

    FacadeConnection f(c.cosType);
    ASSERT_EQ(COSRet::OK, f.result);
    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSRet::OK, COSAPI_GetDeviceInfo(f.handle, &f.ctx, COSAPI_DEVINFO_SERIALNUMBER, &info));
    EXPECT_EQ(0, std::memcmp(info.pbSerialNumber, config.serialNumber.data(), config.serialNumber.size()));

    SKFAPI* skf = f.instance().skfAPI();
    ASSERT_NE(skf, nullptr);
    const std::string label = "hid key";
    ASSERT_EQ(COSRet::OK, skf->setLabel(f.handle->devHandle, &f.ctx, reinterpret_cast<const uint8_t*>(label.data()),
                                        label.size()));
    EXPECT_EQ(label, card->label());
    uint8_t random[16] = {};
    EXPECT_EQ(COSRet::OK, skf->genRandom(f.handle->devHandle, &f.ctx, random, sizeof random));

    _COSAPI_FPRecord records[2]{};
    size_t count = 2;
    if (c.fingerList) {
        ASSERT_EQ(COSRet::OK, COSAPI_GetFPList(f.handle, &f.ctx, records, &count));
        ASSERT_EQ(1u, count);
        EXPECT_EQ(5u, records[0].index);
    } else {
        EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_GetFPList(f.handle, &f.ctx, records, &count));
    }
    EXPECT_EQ(COSRet::OK, COSAPI_AbortFP(f.handle, &f.ctx));
    EXPECT_TRUE(key->reports().protocolErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(COSTypes, HidSmartKeysFacade,
                         ::testing::Values(SmartKeyCase{9, false, true}, SmartKeyCase{140, true, false}),
                         [](const ::testing::TestParamInfo<SmartKeyCase>& info) {
                             return "COSType" + std::to_string(info.param.cosType);
                         });

// The keys of device type 0x0b (product 0x0b01): the fingerprint key of COS
// types 7 and 40 and the keyboard key of 41, whose transport never reads a
// trailing report. Each answers the challenge through the facade.
struct KeyCase {
    _COSAPI_COSTYPE cosType;
    bool trailingReport;
    bool fingerprints;
};

class HidKeysOfOneDeviceType : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HidKeysOfOneDeviceType, AnswerTheChallenge) {
    const KeyCase c = GetParam();
    usbemu::UsbBus bus;
    auto key = std::make_shared<hidemu::ApduKey>();
    const Bytes challenge = {1, 2, 3, 4, 5, 6, 7, 8};
    key->on(0xFA, [&](const hidemu::ApduCommand&) { return hidemu::ApduReply{challenge}; });
    hidemu::ReportFormat format;
    format.trailingReport = c.trailingReport;
    auto device = apduDevice(key, format);
    bus.addDevice(hidemu::hidDevice(kVendor, 0x0b01), device);

    FacadeConnection f(c.cosType);
    ASSERT_EQ(COSRet::OK, f.result);
    uint8_t out[16] = {};
    size_t length = sizeof out;
    ASSERT_EQ(COSRet::OK, COSAPI_FPModule_GetChallenge(f.handle, &f.ctx, out, &length));
    EXPECT_EQ(challenge, Bytes(out, out + length));
    EXPECT_EQ(c.fingerprints, f.instance().fpAPI() != nullptr);
    if (!c.fingerprints) EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_AbortFP(f.handle, &f.ctx));
    EXPECT_TRUE(device->protocolErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(COSTypes, HidKeysOfOneDeviceType,
                         ::testing::Values(KeyCase{7, true, true}, KeyCase{40, true, true}, KeyCase{41, false, false}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             return "COSType" + std::to_string(info.param.cosType);
                         });

// The multi-card reader (COS type 21): its reader object powers the card on
// through the connection.
TEST(HidKeysFacade, MultiCardReader) {
    usbemu::UsbBus bus;
    auto key = std::make_shared<hidemu::ApduKey>(true);
    auto device = apduDevice(key);
    bus.addDevice(hidemu::hidDevice(kVendor, 0x00d9), device);

    FacadeConnection f(21);
    ASSERT_EQ(COSRet::OK, f.result);
    ReaderAPI* reader = f.instance().readerAPI();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(nullptr, f.instance().fpAPI());
    const Bytes atr = {0x3B, 0x68, 0x00, 0x00, 0x11};
    key->on(0x20, [&](const hidemu::ApduCommand&) { return hidemu::ApduReply{atr}; });
    uint8_t out[32] = {};
    size_t length = sizeof out;
    ASSERT_EQ(COSRet::OK, reader->powerOn(f.handle->devHandle, &f.ctx, 1, out, &length));
    EXPECT_EQ(atr, Bytes(out, out + length));
    // The reader's device object reports its version without asking.
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSRet::OK, COSAPI_GetDeviceInfo(f.handle, &f.ctx, 0x10, &info));
    EXPECT_TRUE(device->protocolErrors().empty());
}

}  // namespace

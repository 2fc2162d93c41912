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

namespace {

using Bytes = std::vector<uint8_t>;

// The facade's connection to the one device listed under `cosType`.
struct FacadeConnection {
    explicit FacadeConnection(_COSAPI_COSTYPE cosType) {
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 2000;
        size_t count = 0;
        EXPECT_EQ(COSRet::OK, COSAPI_EnumDevice(nullptr, nullptr, &count));
        std::vector<_COSAPI_ENUM_ELEMENT> elements(count);
        EXPECT_EQ(COSRet::OK, COSAPI_EnumDevice(nullptr, elements.data(), &count));
        for (const _COSAPI_ENUM_ELEMENT& element : elements) {
            if (element.cosType != cosType) continue;
            result = COSAPI_Connect(&element, &ctx, &handle);
            return;
        }
        ADD_FAILURE() << "COS type " << cosType << " is not listed";
    }
    ~FacadeConnection() {
        if (handle != nullptr) EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, &ctx));
    }
    FacadeConnection(const FacadeConnection&) = delete;
    FacadeConnection& operator=(const FacadeConnection&) = delete;

    COSInstance& instance() const { return *handle->cosInstance; }

    _cosDeviceContext ctx{};
    _COSAPIContext* handle = nullptr;
    COSRet result = COSRet::UNKOWN;
};

// The maker's USB vendor id.
constexpr uint16_t kVendor = 0x7c1e;

// The smart key on HID reports (product 0x100c, device type 0x15): the key
// of COS type 9 never sends a trailing report, the key of 140 does; the
// fingerprint side of 140 only takes the abort.
TEST(HidKeysFacade, SmartKeysOnReports) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        bool trailingReport;
        bool fingerList;
    };
    for (const Case c : {Case{9, false, true}, Case{140, true, false}}) {
        SCOPED_TRACE(c.cosType);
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
}

// A key answering APDUs in the maker's report frames.
std::shared_ptr<hidemu::HidReportDevice> apduDevice(const std::shared_ptr<hidemu::ApduKey>& key,
                                                    hidemu::ReportFormat format = {}) {
    return std::make_shared<hidemu::HidReportDevice>(format,
                                                     [key](const hidemu::Request& r) { return key->answer(r); });
}

// The keys of device type 0x0b (product 0x0b01): the fingerprint key of COS
// types 7 and 40 and the keyboard key of 41, whose transport never reads a
// trailing report. Each answers the challenge through the facade.
TEST(HidKeysFacade, KeysOfOneDeviceType) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        bool trailingReport;
        bool fingerprints;
    };
    for (const Case c : {Case{7, true, true}, Case{40, true, true}, Case{41, false, false}}) {
        SCOPED_TRACE(c.cosType);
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
}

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

// The other devices on HID reports through the facade, each on the emulated
// USB bus under its own product id: the legacy key, the FIDO key, the
// fingerprint key, the e-wallet and the e-wallet loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ApduKey.h"
#include "COSAPI.h"
#include "COSInstance.h"
#include "EWalletModel.h"
#include "EWalletSettings.h"
#include "HidDeviceSpec.h"
#include "HidReportDevice.h"
#include "UsbBus.h"
#include "facade_bus_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using busfacade::FacadeConnection;
using busfacade::apduDevice;
using busfacade::kVendor;

// The legacy key (COS type 70) in its own 255-byte reports: its serial as
// upper-case hex and a pass-through command.
TEST(KeysAndWalletsFacade, LegacyKey) {
    usbemu::UsbBus bus;
    hidemu::ReportFormat format;
    format.hostPrefix = {0xF1};
    format.devicePrefix = {0xF2};
    format.idByte = false;
    format.reportSize = 255;
    auto key = std::make_shared<hidemu::ApduKey>();
    auto device = apduDevice(key, format);
    hidemu::HidInterfaceOptions options;
    options.reportSize = 255;
    bus.addDevice(hidemu::hidDevice(kVendor, 0x0803, options), device);

    FacadeConnection f(70);
    ASSERT_EQ(COSRet::OK, f.result);
    Bytes answer(9, 0x55);
    for (uint8_t b : {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}) answer.push_back(b);
    answer.push_back(0x99);
    key->queue(0x30, hidemu::ApduReply{answer});
    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSRet::OK, COSAPI_GetDeviceInfo(f.handle, &f.ctx, COSAPI_DEVINFO_SERIALNUMBER, &info));
    EXPECT_STREQ("0123456789ABCDEF", reinterpret_cast<const char*>(info.pbSerialNumber));

    const Bytes cmd{0x00, 0xB0, 0x00, 0x00, 0x04};
    key->queue(0xB0, hidemu::ApduReply{{1, 2, 3, 4}});
    uint8_t out[8] = {};
    size_t length = sizeof out;
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(f.handle, &f.ctx, cmd.data(), cmd.size(), out, &length));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 0x90, 0x00}), Bytes(out, out + length));
    EXPECT_TRUE(device->protocolErrors().empty());
}

// The FIDO key (COS type 224, beside the template-store module of 136 on
// one device type): a message and its reply pass through unchanged.
TEST(KeysAndWalletsFacade, FidoKey) {
    usbemu::UsbBus bus;
    const Bytes channel{0x11, 0x22, 0x33, 0x44};
    hidemu::ReportFormat format;
    format.hostPrefix = channel;
    format.devicePrefix = channel;
    auto device = std::make_shared<hidemu::HidReportDevice>(format, [](const hidemu::Request& r) {
        hidemu::Answer a;
        a.id = r.id;
        a.frame = {0xCA, 0xFE};
        return a;
    });
    bus.addDevice(hidemu::hidDevice(kVendor, 0x0f23), device);

    FacadeConnection f(224);
    ASSERT_EQ(COSRet::OK, f.result);
    EXPECT_EQ(nullptr, f.instance().fpAPI());
    const Bytes message{0x11, 0x22, 0x33, 0x44, 0x90, 0x00, 0x03, 0xA1, 0xA2, 0xA3};
    uint8_t out[64] = {};
    size_t length = sizeof out;
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(f.handle, &f.ctx, message.data(), message.size(), out, &length));
    // The reply as a message of the same channel and command byte.
    EXPECT_EQ((Bytes{0x11, 0x22, 0x33, 0x44, 0x90, 0x00, 0x02, 0xCA, 0xFE}), Bytes(out, out + length));
    ASSERT_EQ(1u, device->requests().size());
    EXPECT_EQ(0x90, device->requests()[0].id);
    EXPECT_EQ((Bytes{0xA1, 0xA2, 0xA3}), device->requests()[0].frame);
    EXPECT_TRUE(device->protocolErrors().empty());
}

// The fingerprint key (COS type 16): its device information, field by field.
TEST(KeysAndWalletsFacade, FingerprintKey) {
    usbemu::UsbBus bus;
    auto key = std::make_shared<hidemu::ApduKey>();
    auto device = apduDevice(key);
    bus.addDevice(hidemu::hidDevice(kVendor, 0x0c01), device);

    FacadeConnection f(16);
    ASSERT_EQ(COSRet::OK, f.result);
    EXPECT_NE(nullptr, f.instance().fpAPI());
    key->queue(0x3A, hidemu::ApduReply{{0x04, 0x03, 0x02, 0x01}});
    key->queue(0x39, hidemu::ApduReply{{'F', 'P', 'K', 'E', 'Y', '0', '0', '1'}});
    key->queue(0x77, hidemu::ApduReply{{'V', '1', '.', '2'}});
    _COSAPI_DevInfo info{};
    ASSERT_EQ(COSRet::OK, COSAPI_GetDeviceInfo(f.handle, &f.ctx, 0x8018, &info));
    EXPECT_EQ(0x01020304u, info.firmwareVersion);
    EXPECT_EQ(0, std::memcmp(info.pbSerialNumber, "FPKEY001", 8));
    EXPECT_STREQ("V1.2", info.versionString);
    EXPECT_TRUE(device->protocolErrors().empty());
}

// The maker's key pair of the tests; its public half becomes the setting.
const EVP_PKEY* makerKey() {
    static hidemu::Pkey key = hidemu::newRsaKey(1024);
    return key.get();
}

// The e-wallets (COS types 0 and 1): the link key goes to a wallet whose
// device key the maker signed, commands then go enciphered, and the
// disconnect closes the channel.
TEST(KeysAndWalletsFacade, EWallets) {
    struct Case {
        _COSAPI_COSTYPE cosType;
        uint16_t productId;
    };
    for (const Case c : {Case{0, 0x0102}, Case{1, 0x0101}}) {
        SCOPED_TRACE(c.cosType);
        usbemu::UsbBus bus;
        auto wallet = std::make_shared<hidemu::EWalletModel>(makerKey(), 1024);
        auto device = std::make_shared<hidemu::HidReportDevice>(
            hidemu::ReportFormat{}, [wallet](const hidemu::Request& r) { return wallet->answer(r); });
        bus.addDevice(hidemu::hidDevice(kVendor, c.productId), device);
        EWalletSettings settings;
        const Bytes n = hidemu::rsaModulus(makerKey());
        std::copy(n.begin(), n.end(), settings.verifyModulus.begin());
        EWalletSettings_Set(settings);

        {
            FacadeConnection f(c.cosType);
            ASSERT_EQ(COSRet::OK, f.result);
            const Bytes linkKey(32, 0x61);
            ASSERT_EQ(COSRet::OK, COSAPI_SetCommCryptKey(f.handle, &f.ctx, linkKey.data(), linkKey.size()));
            EXPECT_EQ(linkKey, wallet->linkKey());
            const Bytes cmd{0x80, 0xCA, 0x00, 0x00, 0x02, 0xAB, 0xCD};
            uint8_t out[32] = {};
            size_t length = sizeof out;
            ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(f.handle, &f.ctx, cmd.data(), cmd.size(), out, &length));
            ASSERT_EQ(1u, wallet->linkCommands().size());
            EXPECT_EQ(cmd, wallet->linkCommands()[0].raw);
        }
        // The channel was closed on the way out, in clear.
        EXPECT_EQ(0x7B, wallet->plainCommands().back().ins);
        EXPECT_TRUE(device->protocolErrors().empty());
        EWalletSettings_Reset();
    }
}

// The e-wallet loader (COS type 31, on the device type of the e-wallet of
// 1): an image's records go out one by one.
TEST(KeysAndWalletsFacade, EWalletLoader) {
    usbemu::UsbBus bus;
    auto key = std::make_shared<hidemu::ApduKey>(false, true);
    key->on(0xD1, [](const hidemu::ApduCommand&) { return hidemu::ApduReply{}; });
    auto device = apduDevice(key);
    bus.addDevice(hidemu::hidDevice(kVendor, 0x0101), device);

    FacadeConnection f(31);
    ASSERT_EQ(COSRet::OK, f.result);
    const Bytes image{0x80, 0xD1, 0x01, 0x02, 0x77, 0x03, 0x00, 1, 2, 3};
    ASSERT_EQ(COSRet::OK, COSAPI_FPModule_UpdateCOS(f.handle, &f.ctx, image.data(), image.size(), nullptr, nullptr));
    ASSERT_EQ(1u, key->commands().size());
    EXPECT_EQ(0xD1, key->commands()[0].ins);
    EXPECT_TRUE(device->protocolErrors().empty());
}

}  // namespace

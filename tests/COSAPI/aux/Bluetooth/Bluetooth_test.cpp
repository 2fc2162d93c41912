// The Bluetooth keyboard and printer through the facade: on this platform's
// Bluetooth entries (which serve nothing) and against the emulated devices,
// which read the frames on their own side.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BaseAPIEx_Bluetooth.h"
#include "BluetoothDevice.h"
#include "COSAPI.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "CmdSet_BinStream.h"
#include "DevAPI_BluetoothKeyboard.h"
#include "DevAPI_BluetoothPrinter.h"
#include "PrinterAPI_BluetoothPrinter.h"
#include "TestDevType.h"
#include "aux/aux_test_support.h"

namespace {

using btemu::Bytes;

TEST(BluetoothCores, KeyboardAndPrinterObjectsShareTheirTransport) {
    COSInstance* raw = nullptr;
    ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(nullptr, 42, &raw));
    // The unique_ptr takes ownership of the instance, so it is deleted at the end of the test.
    std::unique_ptr<COSInstance> keyboard(raw);
    auto* transport = dynamic_cast<BaseAPIEx_Bluetooth*>(keyboard->baseAPI());
    auto* dev = dynamic_cast<DevAPI_BluetoothKeyboard*>(keyboard->devAPI());
    ASSERT_TRUE(transport != nullptr && dev != nullptr);
    // The keyboard's device object uses the same transport the instance exposes as its baseAPI.
    EXPECT_EQ(transport, dev->transport());
    EXPECT_EQ(nullptr, keyboard->printerAPI());
    CmdSet_BinStream set;
    ProtocalParam_Bluetooth framing;
    // With null handles, both directions report NOT_SUPPORTED instead of failing in the device
    // layer.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, transport->sendOutput(nullptr, nullptr, nullptr, nullptr, &framing, &set));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, transport->sendInput(nullptr, nullptr, nullptr, nullptr, &framing, &set));

    ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(nullptr, 69, &raw));
    std::unique_ptr<COSInstance> printer(raw);
    auto* printerDev = dynamic_cast<DevAPI_BluetoothPrinter*>(printer->devAPI());
    auto* config = dynamic_cast<PrinterAPI_BluetoothPrinter*>(printer->printerAPI());
    ASSERT_TRUE(printerDev != nullptr && config != nullptr);
    // The printer's device object and configuration object both hold the instance's base API
    // object.
    EXPECT_EQ(printer->baseAPI(), printerDev->transport());
    EXPECT_EQ(printer->baseAPI(), config->transport());

    // Preset to a non-zero value, so the OK result is seen to write 0.
    uint32_t mask = 7;
    EXPECT_EQ(COSRet::OK, dev->getSupportedDevInfo(&mask));
    EXPECT_EQ(0u, mask);
    EXPECT_EQ(COSRet::ARGUMENTBAD, dev->getSupportedDevInfo(nullptr));
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSRet::NOT_SUPPORTED, dev->getDeviceInfo(nullptr, nullptr, 0, &info));
    char text[8];
    EXPECT_EQ(COSRet::NOT_SUPPORTED, config->getPrinterConfig(nullptr, nullptr, text, sizeof text));
}

// This platform serves no Bluetooth device: nothing is listed, and a
// connection is refused in the SDK's own code.
TEST(BluetoothOnThisPlatform, NothingIsListedOrConnected) {
    size_t count = 0;
    ASSERT_EQ(COSRet::OK, COSAPI_EnumDevice(nullptr, nullptr, &count));
    std::vector<_COSAPI_ENUM_ELEMENT> listed(count);
    // When the size query finds nothing, the second call is skipped and the loop below does not
    // run.
    if (count != 0) ASSERT_EQ(COSRet::OK, COSAPI_EnumDevice(nullptr, listed.data(), &count));
    for (size_t i = 0; i < count; ++i) {
        EXPECT_NE(42, listed[i].cosType);
        EXPECT_NE(69, listed[i].cosType);
    }
    for (int cosType : {42, 69}) {
        _COSAPIContext* handle = nullptr;
        EXPECT_EQ(COSRet::NOT_SUPPORTED, auxtest::connect(cosType, "vtKeyboard", nullptr, &handle));
        // A refused connection leaves the handle null.
        EXPECT_EQ(nullptr, handle);
    }
}

class BluetoothPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DevRet::OK, printers.registration());
        printers.addDevice("BR-01", printer);
        // Connects with cos type 69 to the device registered above under the same name.
        ASSERT_EQ(COSRet::OK, auxtest::connect(69, "BR-01", nullptr, &handle));
        config = handle->cosInstance->printerAPI();
    }
    void TearDown() override {
        // Only disconnects when SetUp got as far as a connection.
        if (handle != nullptr) EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, nullptr));
    }

    testdev::TestDeviceType printers{0x3c};
    std::shared_ptr<btemu::BluetoothDevice> printer = std::make_shared<btemu::BluetoothDevice>();
    _COSAPIContext* handle = nullptr;
    PrinterAPI* config = nullptr;
};

TEST_F(BluetoothPrinter, ConfigurationTextGoesOutWithoutItsZero) {
    ASSERT_EQ(COSRet::OK, config->setPrinterConfig(handle->devHandle, nullptr, "abc"));
    ASSERT_EQ(COSRet::OK, config->setPrinterConfig(handle->devHandle, nullptr, "density=3;speed=2"));
    EXPECT_EQ((std::vector<std::string>{"abc", "density=3;speed=2"}), printer->configurations());
    // The printer's own verdict comes back mapped.
    printer->answerNextCommandWith(0xE9);
    EXPECT_EQ(COSRet::DEV_STORAGE_ERROR, config->setPrinterConfig(handle->devHandle, nullptr, "x"));
    // A null text is refused before any exchange, so the emulated printer's exchange count stays
    // the same.
    const size_t before = printer->exchanges();
    EXPECT_EQ(COSRet::ARGUMENTBAD, config->setPrinterConfig(handle->devHandle, nullptr, nullptr));
    EXPECT_EQ(before, printer->exchanges());
}

TEST_F(BluetoothPrinter, RawCommandsHandBackTheWholeReply) {
    const uint8_t command[] = {0x1B, 0x40, 0x0A, 0x0B, 0x0C};
    size_t n = 0;
    // A null output buffer with n of 0 asks only for the size: "ACK" plus the five command bytes
    // gives 8.
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(handle, nullptr, command, sizeof command, nullptr, &n));
    EXPECT_EQ(8u, n);
    Bytes out(7);
    n = out.size();
    // With room for 7 of the 8 bytes the call fails, and n comes back as 7, not as the 8 that are
    // needed.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, COSAPI_SendCommand(handle, nullptr, command, sizeof command, out.data(), &n));
    EXPECT_EQ(7u, n);
    out.resize(8);
    n = out.size();
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(handle, nullptr, command, sizeof command, out.data(), &n));
    // The reply is "ACK" followed by the command bytes in reverse order.
    EXPECT_EQ((Bytes{'A', 'C', 'K', 0x0C, 0x0B, 0x0A, 0x40, 0x1B}), out);
    EXPECT_EQ(Bytes(command, command + 5), printer->rawCommands().back());
    // A null command or a null length is refused as BASEAPI_INVALID, not ARGUMENTBAD.
    EXPECT_EQ(COSRet::BASEAPI_INVALID, COSAPI_SendCommand(handle, nullptr, nullptr, 5, out.data(), &n));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, COSAPI_SendCommand(handle, nullptr, command, 5, out.data(), nullptr));
    _COSAPI_DevInfo info{};
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_GetDeviceInfo(handle, nullptr, 0, &info));
}

// A device service that refuses the exchange: the caller gets the SDK's
// NOT_SUPPORTED, not the device layer's own code.
TEST_F(BluetoothPrinter, RefusedExchangeIsReportedInTheSdksCodes) {
    printer->setUnserved(true);
    const uint8_t command[] = {1, 2, 3, 4, 5};
    uint8_t out[16];
    size_t n = sizeof out;
    EXPECT_EQ(COSRet::NOT_SUPPORTED, COSAPI_SendCommand(handle, nullptr, command, sizeof command, out, &n));
    // The configuration path reports the refusal the same way as the raw command path.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, config->setPrinterConfig(handle->devHandle, nullptr, "abc"));
}

TEST(BluetoothKeyboard, RawCommandsOnTheKeyboard) {
    testdev::TestDeviceType keyboards(0x27);
    ASSERT_EQ(DevRet::OK, keyboards.registration());
    auto keyboard = std::make_shared<btemu::BluetoothDevice>();
    keyboards.addDevice("vtKeyboard-1", keyboard);
    _COSAPIContext* handle = nullptr;
    ASSERT_EQ(COSRet::OK, auxtest::connect(42, "vtKeyboard-1", nullptr, &handle));
    const uint8_t command[] = {0x42};
    uint8_t out[8];
    size_t n = sizeof out;
    ASSERT_EQ(COSRet::OK, COSAPI_SendCommand(handle, nullptr, command, 1, out, &n));
    // With a one-byte command, the reversed part of the reply is the same single byte.
    EXPECT_EQ((Bytes{'A', 'C', 'K', 0x42}), Bytes(out, out + n));
    EXPECT_EQ(nullptr, handle->cosInstance->printerAPI());
    // No fixture here, so the test disconnects on its own.
    EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, nullptr));
}

}  // namespace

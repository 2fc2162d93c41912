// A USB SPI bridge connection made by the facade for COS type 141: what its
// core builds, and the SPI operations against the emulated bridge, which
// reads the command frames on its own side.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "BaseAPIEx_USBMockSPI.h"
#include "COSAPI.h"
#include "COSFactory.h"
#include "COSInstance.h"
#include "DevAPI_USBMockSPI.h"
#include "MockSpiBridge.h"
#include "SPIAPI_WBFFPModule.h"
#include "UsbBus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Type 141 gives a mock-SPI transport shared by the device API and the SPI API, and no fingerprint
// API.
TEST(USBMockSPICore, TheConnectionGetsADeviceAndAnSPIObjectOnOneTransport) {
    COSInstance* raw = nullptr;
    ASSERT_EQ(COSRet::OK, COSFactory::getCOSInstance(nullptr, 141, &raw));
    std::unique_ptr<COSInstance> instance(raw);
    auto* transport = dynamic_cast<BaseAPIEx_USBMockSPI*>(instance->baseAPI());
    ASSERT_NE(nullptr, transport);
    auto* dev = dynamic_cast<DevAPI_USBMockSPI*>(instance->devAPI());
    auto* spi = dynamic_cast<SPIAPI_WBFFPModule*>(instance->spiAPI());
    ASSERT_NE(nullptr, dev);
    ASSERT_NE(nullptr, spi);
    EXPECT_EQ(transport, dev->transport());
    EXPECT_EQ(transport, spi->transport());
    EXPECT_EQ(nullptr, instance->fpAPI());

    uint32_t mask = 0;
    // The device API reports no device information, yet initdevice returns OK even with null
    // arguments.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, dev->getSupportedDevInfo(&mask));
    _COSAPI_DevInfo info;
    EXPECT_EQ(COSRet::NOT_SUPPORTED, dev->getDeviceInfo(nullptr, nullptr, 0, &info));
    EXPECT_EQ(COSRet::OK, dev->initdevice(nullptr, nullptr, nullptr, 0));
}

class SPIBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh bus with one emulated bridge, connected by a name built from bus
        // number, address and 00 in hex.
        usbemu::EmulatedDevice& device = bus.addDevice(mockspiemu::bridgeSpec(0x7c1e, 0x0f16), bridge);
        _COSAPI_ENUM_ELEMENT element{};
        element.cosType = 141;
        std::snprintf(element.devName, sizeof element.devName, "%04x:%04x:%02x", device.busNumber(), device.address(),
                      0);
        // The connection is made without a context; the calls use the fixture's ctx with its 2000
        // ms time-out.
        ASSERT_EQ(COSRet::OK, COSAPI_Connect(&element, nullptr, &handle));
        spi = handle->cosInstance->spiAPI();
        ctx.timeoutFlag = 1;
        ctx.timeoutMs = 2000;
    }
    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, nullptr));
        }
    }
    std::vector<Bytes> sent() const { return bridge->commands(); }

    usbemu::UsbBus bus;
    std::shared_ptr<mockspiemu::MockSpiBridge> bridge = std::make_shared<mockspiemu::MockSpiBridge>();
    _COSAPIContext* handle = nullptr;
    SPIAPI* spi = nullptr;
    _cosDeviceContext ctx{};
};

TEST_F(SPIBridge, LinesAreSingleBytesWithoutReply) {
    void* dev = handle->devHandle;
    ASSERT_EQ(COSRet::OK, spi->sensorSetReset(dev, &ctx, 0));
    ASSERT_EQ(COSRet::OK, spi->sensorSetReset(dev, &ctx, 1));
    ASSERT_EQ(COSRet::OK, spi->setCS(dev, &ctx, 7));
    ASSERT_EQ(COSRet::OK, spi->setCS(dev, &ctx, 0));
    // These line commands get no reply, so the test waits up to 5 s for the bridge to log all
    // four.
    ASSERT_TRUE(bridge->waitForCommands(4, std::chrono::seconds(5)));
    // Reset 0 and 1 become 0x91 and 0x92, CS 7 and CS 0 become 0x94 and 0x93, leaving reset high
    // and chip select low.
    EXPECT_EQ((std::vector<Bytes>{{0x91}, {0x92}, {0x94}, {0x93}}), sent());
    EXPECT_TRUE(bridge->resetHigh());
    EXPECT_FALSE(bridge->chipSelectHigh());
}

TEST_F(SPIBridge, WritesReadsAndTheInterruptLine) {
    void* dev = handle->devHandle;
    const uint8_t bytes[] = {0x01, 0x02, 0x03};
    ASSERT_EQ(COSRet::OK, spi->spiWrite(dev, &ctx, bytes, sizeof bytes));
    // A null buffer with length 0 is an accepted empty write, while a real buffer with length 0 is
    // refused and sends no frame.
    ASSERT_EQ(COSRet::OK, spi->spiWrite(dev, &ctx, nullptr, 0));
    EXPECT_EQ(COSRet::ARGUMENTBAD, spi->spiWrite(dev, &ctx, bytes, 0));
    EXPECT_EQ((Bytes{0x01, 0x02, 0x03}), bridge->busWrites());

    bridge->setSensorPattern({0x10, 0x20, 0x30});
    std::vector<uint8_t> out(300);
    size_t n = 300;
    // The bridge repeats its pattern over all 300 bytes; 299 mod 3 = 2, so the last byte is 0x30.
    ASSERT_EQ(COSRet::OK, spi->spiRead(dev, &ctx, out.data(), &n));
    EXPECT_EQ(300u, n);
    EXPECT_EQ(0x30, out[299]);
    // A null buffer learns the length; a short one keeps its length.
    n = 5;
    ASSERT_EQ(COSRet::OK, spi->spiRead(dev, &ctx, nullptr, &n));
    EXPECT_EQ(5u, n);
    bridge->setNextRawReply({0x00, 0x01, 0x02, 0x03});
    n = 2;
    // A reply longer than the caller's 2 bytes gives BUFFER_TOO_SMALL, and n keeps 2.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, spi->spiRead(dev, &ctx, out.data(), &n));
    EXPECT_EQ(2u, n);
    EXPECT_EQ(COSRet::ARGUMENTBAD, spi->spiRead(dev, &ctx, out.data(), nullptr));

    bridge->setInterruptLevel(1);
    uint8_t level = 9;
    ASSERT_EQ(COSRet::OK, spi->getIntLevel(dev, &ctx, &level));
    EXPECT_EQ(1, level);
    bridge->setNextRawReply({0x00});
    // A reply of only {0x00} is RECEIVE_DATA_INVALID.
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, spi->getIntLevel(dev, &ctx, &level));
    // Status 0x02 becomes DEV_TIMEOUT and 0x01 becomes DEV_RUN_COMMAND_FAIL.
    bridge->setNextStatus(0x02);
    EXPECT_EQ(COSRet::DEV_TIMEOUT, spi->getIntLevel(dev, &ctx, &level));
    bridge->setNextStatus(0x01);
    EXPECT_EQ(COSRet::DEV_RUN_COMMAND_FAIL, spi->spiWrite(dev, &ctx, bytes, 1));
    EXPECT_EQ(COSRet::ARGUMENTBAD, spi->getIntLevel(dev, &ctx, nullptr));

    const std::vector<Bytes> frames = sent();
    // A frame is a code and a 16-bit big-endian length: the 3-byte write carries 00 03 and its
    // data, the empty write 00 00, and the 300-byte read 01 2C.
    EXPECT_EQ((Bytes{0xA1, 0x00, 0x03, 0x01, 0x02, 0x03}), frames[0]);
    EXPECT_EQ((Bytes{0xA1, 0x00, 0x00}), frames[1]);
    EXPECT_EQ((Bytes{0xA2, 0x01, 0x2C}), frames[2]);
    EXPECT_EQ((Bytes{0xA3, 0x00, 0x01}), frames[5]);

    // With no transport, SPI calls return BASEAPI_INVALID before their arguments are checked.
    SPIAPI_WBFFPModule orphan(nullptr);
    EXPECT_EQ(COSRet::BASEAPI_INVALID, orphan.setCS(dev, &ctx, 1));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, orphan.spiRead(dev, &ctx, nullptr, nullptr));
}

}  // namespace

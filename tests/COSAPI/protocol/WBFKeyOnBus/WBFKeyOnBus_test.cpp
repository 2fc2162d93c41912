// Module commands from their command set to a module on the emulated USB bus
// and back: the USB WBF transport class over DeviceIo's USB WBF transport,
// libusb and usbdevfs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "DeviceIo.h"
#include "FpModuleUsbModel.h"
#include "UsbBus.h"
#include "VtrnUsbModel.h"
#include "module_road_support.h"

namespace {

using framingtest::Bytes;
using namespace roadtest;
using namespace std::chrono_literals;

constexpr uint16_t VENDOR = 0x7c1e;
constexpr uint16_t PRODUCT_WBF = 0x0201;  // the plain USB WBF device type
constexpr int32_t TYPE_WBF = 0x1e;

class WBFKeyOnBus : public TransportFixture {
protected:
    // Connects to the device of the type as DeviceIo enumerates it.
    void connect(int32_t type) {
        size_t count = 0;
        ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, nullptr, &count));
        std::vector<DevEnumElement> elements(count);
        ASSERT_EQ(DevRet::OK, DeviceIo_EnumDevice_Ex(nullptr, elements.data(), &count));
        for (const DevEnumElement& element : elements) {
            if (element.devType != type) continue;
            connectTo(element);
            return;
        }
        FAIL() << "no device of type " << type;
    }

    // The frame-echo module on the bus.
    usbemu::EmulatedDevice& plugEchoModule() {
        echo = std::make_shared<vtrnemu::VtrnUsbModel>(echoModule);
        return bus.addDevice(vtrnemu::VtrnUsbModel::spec(VENDOR, PRODUCT_WBF), echo);
    }

    // The emulated fingerprint module of a COS type on the bus.
    void plugFingerprintModule(int cosType) {
        fpemu::FpModuleConfig config;
        config.cosType = cosType;
        module = std::make_shared<fpemu::FpModule>(config);
        fpModel = std::make_shared<fpemu::FpModuleUsbModel>(module);
        bus.addDevice(fpModel->deviceSpec(), fpModel);
        connect(module->deviceType());
    }

    usbemu::UsbBus bus;
    std::shared_ptr<vtrnemu::VtrnUsbModel> echo;
    std::shared_ptr<fpemu::FpModule> module;
    std::shared_ptr<fpemu::FpModuleUsbModel> fpModel;
};

TEST_F(WBFKeyOnBus, PlainAndEncipheredRoundTrips) {
    plugEchoModule();
    connect(TYPE_WBF);
    Bytes data(3000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    ASSERT_EQ(COSRet::OK, command(CMD_ECHO, data));
    EXPECT_EQ(data, replyOf(in));

    framingtest::setLinkKey(transport.cryptParam);
    echo->withDevice([](vtrnemu::VtrnModuleDevice& d) { d.setLinkKey(framingtest::linkKey(), framingtest::linkIv()); });
    ASSERT_EQ(COSRet::OK, command(CMD_ECHO, data, &transport.cryptParam));
    EXPECT_EQ(data, replyOf(in));
    EXPECT_TRUE(echo->withDevice([](vtrnemu::VtrnModuleDevice& d) { return d.received.back().enciphered; }));
}

// A read that fails on the line is answered by the USB transport with a
// reopen and COMMUNICATE_FAIL, and the command is written once more.
TEST_F(WBFKeyOnBus, FailedReadWritesTheCommandAgain) {
    usbemu::EmulatedDevice& device = plugEchoModule();
    connect(TYPE_WBF);
    device.failNextTransfers(vtrnemu::VtrnUsbModel::BULK_IN, 1, -EPROTO);
    ASSERT_EQ(COSRet::OK, command(CMD_ECHO, {0x42}));
    EXPECT_EQ(Bytes{0x42}, replyOf(in));
    EXPECT_EQ(2u, echo->withDevice([](vtrnemu::VtrnModuleDevice& d) { return d.received.size(); }));
}

// The USB transport writes and reads under separate locks too: a cancel gets
// through while another thread waits for the reply it ends.
TEST_F(WBFKeyOnBus, CancelWrittenDuringABlockedRead) {
    usbemu::EmulatedDevice& device = plugEchoModule();
    connect(TYPE_WBF);
    _cosDeviceContext forever{};

    std::future<COSRet> held = std::async(std::launch::async, [&] {
        CmdSet_SModule reply;
        return moduleCommand(transport, handle, &forever, CMD_HOLD, {}, reply);
    });
    ASSERT_TRUE(device.waitForPendingTransfers(vtrnemu::VtrnUsbModel::BULK_IN, 1, 20s));

    std::future<COSRet> cancel = std::async(std::launch::async, [&] {
        CmdSet_SModule out;
        out.compose(CMD_CANCEL, nullptr, 0);
        ProtocalParam_WBFKey param;
        return transport.sendOutput(handle, &forever, nullptr, nullptr, &param, &out);
    });
    if (cancel.wait_for(20s) != std::future_status::ready) {
        device.queueIn(vtrnemu::VtrnUsbModel::BULK_IN, vtrnemu::vtrnFrame(vtrnemu::modulePacket({0xE3}, false)));
        ADD_FAILURE() << "the cancel waited for the read";
    }
    EXPECT_EQ(COSRet::OK, cancel.get());
    EXPECT_EQ(COSRet::DEV_OP_CANCEL, held.get());
}

// A bridged device: every frame in chunks of at most 60 bytes, one transfer
// each, and the reply put together from its chunks.
TEST_F(WBFKeyOnBus, CascadeChunksOverTheBus) {
    usbemu::EmulatedDevice& device = plugEchoModule();
    connect(TYPE_WBF);
    echo->withDevice([](vtrnemu::VtrnModuleDevice& d) { d.cascade = true; });
    transport.set_cascade_communicate(true);
    Bytes data(400);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(COSRet::OK, command(CMD_ECHO, data));
    EXPECT_EQ(data, replyOf(in));
    // 401 payload bytes make a packet of 411: eight chunks.
    EXPECT_EQ(8, device.stats().outTransfers);
    EXPECT_EQ(0u, echo->withDevice([](vtrnemu::VtrnModuleDevice& d) { return d.badFrames; }));
}

// The driver's road: the match-on-chip module's commands, their statuses
// mapped, in plain and under the agreed link key.
TEST_F(WBFKeyOnBus, FingerprintModuleRoad) {
    plugFingerprintModule(194);
    ASSERT_EQ(COSRet::OK, command(CMD_VERSION_TEXT));
    EXPECT_EQ(module->versionText(), textOf(in));

    agreeLinkKey(transport, handle, &ctx, *module);
    const Bytes start = {0x00, 0x02, 0x03, 0x00, 0x00};  // slot 2, three presses
    ASSERT_EQ(COSRet::OK, command(CMD_ENROLL, start, transport.activeCryptParam));
    EXPECT_EQ(COSRet::DEV_WAITING, command(CMD_POLL_STATE, {}, transport.activeCryptParam));
    module->presentFinger(fpemu::good(4));
    EXPECT_EQ(COSRet::DEV_FP_GOOD_FINGER, command(CMD_POLL_STATE, {}, transport.activeCryptParam));
    EXPECT_EQ(COSRet::OK, command(CMD_ABORT, {}, transport.activeCryptParam));
    EXPECT_EQ(COSRet::DEV_OP_CANCEL, command(CMD_POLL_STATE, {}, transport.activeCryptParam));
    for (const fpemu::CommandRecord& record : module->commands()) {
        if (record.code == CMD_ENROLL || record.code == CMD_POLL_STATE) {
            EXPECT_TRUE(record.enciphered) << record.code;
        }
    }

    // A forged status in clear is refused.
    module->armFault({fpemu::FaultKind::PlainReply, 1, CMD_POLL_STATE});
    EXPECT_EQ(COSRet::RECEIVE_DATA_INVALID, command(CMD_POLL_STATE, {}, transport.activeCryptParam));
}

// The family whose host waits for the module's interrupt before each read.
TEST_F(WBFKeyOnBus, InterruptBeforeEachRead) {
    plugFingerprintModule(225);
    transport.set_wait_interrupt_before_input(true);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(COSRet::OK, command(CMD_VERSION_TEXT));
        EXPECT_EQ(module->versionText(), textOf(in));
    }
}

}  // namespace

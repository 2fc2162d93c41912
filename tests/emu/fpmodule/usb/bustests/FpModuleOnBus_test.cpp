// The emulated module on the emulated USB bus, reached with plain libusb
// bulk and interrupt transfers.
#include "FpEmuConstants.h"
#include "FpModuleUsbModel.h"
#include "HostSide.h"
#include "UsbBus.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <thread>

using namespace fpemu;
using hostside::Bytes;
using hostside::hex;

namespace {

// Default timeout for every transfer; reads that expect no answer pass shorter ones.
constexpr unsigned kTimeoutMs = 2000;

// reenumerateDelayMs 20 keeps each restart short, well inside the retry windows of open and
// replugged. The tests pair cosType 194 with product 0x1055 and 225 with 0x1056.
FpModuleConfig config(int cosType = 194) {
    FpModuleConfig cfg;
    cfg.cosType = cosType;
    cfg.toLoaderForms = ToLoaderForms::Both;
    cfg.reenumerateDelayMs = 20;
    return cfg;
}

class FpModuleOnBus : public ::testing::Test {
protected:
    // Each test gets its own libusb context. TearDown closes the handle before libusb_exit because
    // the handle belongs to that context.
    void SetUp() override { ASSERT_EQ(libusb_init(&ctx_), 0); }
    void TearDown() override {
        close();
        libusb_exit(ctx_);
    }

    usbemu::EmulatedDevice& plug(std::shared_ptr<FpModule> module) {
        // model_ keeps the model alive for the whole test; the bus gets the descriptors of the
        // module's current mode.
        model_ = std::make_shared<FpModuleUsbModel>(module);
        return bus_.addDevice(model_->deviceSpec(), model_);
    }

    // Opens the module by its ids and claims its interface; tries again
    // while it is off the bus (bounded).
    bool open(uint16_t vid, uint16_t pid) {
        // Closing first keeps one handle at a time. Opening or claiming fails while the device is
        // between re-enumerations, so this retries 500 times at 10 ms, about five seconds.
        close();
        for (int i = 0; i < 500; ++i) {
            handle_ = libusb_open_device_with_vid_pid(ctx_, vid, pid);
            if (handle_ && libusb_claim_interface(handle_, 0) == 0)
                return true;
            close();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Waits until the device is back on the bus at another address.
    static bool replugged(const usbemu::EmulatedDevice& device, uint8_t oldAddress) {
        // A new address shows that the device went away and came back; 500 rounds of 10 ms bound
        // the wait to about five seconds.
        for (int i = 0; i < 500; ++i) {
            if (device.present() && device.address() != oldAddress)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void close() {
        if (handle_)
            libusb_close(handle_);
        handle_ = nullptr;
    }

    int write(const Bytes& frame) {
        int done = 0;
        // libusb takes a non-const buffer even for OUT transfers. The count of bytes sent is not
        // checked, only the result code.
        return libusb_bulk_transfer(handle_, FpModuleUsbModel::kBulkOut, const_cast<uint8_t*>(frame.data()),
                                    static_cast<int>(frame.size()), &done, kTimeoutMs);
    }
    int read(Bytes& reply, uint8_t endpoint = FpModuleUsbModel::kBulkIn, unsigned timeoutMs = kTimeoutMs) {
        // 102400 bytes holds the largest reply read here, the 160 by 160 image with its framing.
        reply.assign(102400, 0);
        int got = 0;
        // The interrupt endpoint needs an interrupt transfer; every other endpoint is read as
        // bulk.
        int r = endpoint == FpModuleUsbModel::kInterruptIn
                    ? libusb_interrupt_transfer(handle_, endpoint, reply.data(), static_cast<int>(reply.size()),
                                                &got, timeoutMs)
                    : libusb_bulk_transfer(handle_, endpoint, reply.data(), static_cast<int>(reply.size()), &got,
                                           timeoutMs);
        // On failure the reply is left empty, so callers that ignore the code see no stale bytes.
        reply.resize(r == 0 ? static_cast<size_t>(got) : 0);
        return r;
    }
    // Waits until the module has taken `count` commands: a read fault lands
    // on the reads the host submits after the module saw the command.
    static bool taken(const FpModule& module, size_t count) {
        // 500 rounds of 2 ms, about one second. The count is the module's total since it was made,
        // not since the last call.
        for (int i = 0; i < 500; ++i) {
            if (module.commands().size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    Bytes exchange(const Bytes& frame) {
        Bytes reply;
        // EXPECT rather than ASSERT, so a failed transfer still returns an empty reply and the
        // test goes on.
        EXPECT_EQ(write(frame), 0);
        EXPECT_EQ(read(reply), 0);
        return reply;
    }

    usbemu::UsbBus bus_;
    libusb_context* ctx_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    std::shared_ptr<FpModuleUsbModel> model_;
};

TEST_F(FpModuleOnBus, AnswersModuleCommandsOverBulkTransfers) {
    plug(std::make_shared<FpModule>(config()));
    ASSERT_TRUE(open(0x7c1e, 0x1055));
    // The reply is a module frame with status 0x00 and the single data byte 08.
    EXPECT_EQ(exchange(hostside::moduleFrame(0xB7)), hostside::moduleFrame(0x00, hex("08")));
    auto info = hostside::readModuleReply(exchange(hostside::moduleFrame(0xA1)));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->data.size(), 38u);
    // A large reply (a sensor image) arrives in one transfer.
    auto image = hostside::readModuleReply(exchange(hostside::moduleFrame(0x43)));
    ASSERT_TRUE(image);
    // 160 times 160 is 25600 bytes, far beyond the 64-byte packet size, yet one read call gets all
    // of it.
    EXPECT_EQ(image->data.size(), 160u * 160u);
}

TEST_F(FpModuleOnBus, SignalsRepliesOnTheInterruptEndpoint) {
    plug(std::make_shared<FpModule>(config(225)));
    ASSERT_TRUE(open(0x7c1e, 0x1056));
    Bytes notice, reply;
    ASSERT_EQ(write(hostside::moduleFrame(0xB7)), 0);
    // The notice is read before the reply; the model queues both in that order when the write
    // arrives.
    ASSERT_EQ(read(notice, FpModuleUsbModel::kInterruptIn), 0);
    EXPECT_FALSE(notice.empty());
    ASSERT_EQ(read(reply), 0);
    EXPECT_EQ(hostside::readModuleReply(reply)->data, hex("08"));
}

TEST_F(FpModuleOnBus, UpdatesThroughTheLoaderAcrossReEnumerations) {
    auto module = std::make_shared<FpModule>(config());
    auto& device = plug(module);
    ASSERT_TRUE(open(0x7c1e, 0x1055));
    // The address before the switch lets replugged tell that the device came back.
    uint8_t address = device.address();
    ASSERT_EQ(write(hostside::moduleFrame(0xFD, Bytes(kToLoaderGuardV1.begin(), kToLoaderGuardV1.end()))), 0);
    Bytes reply;
    EXPECT_NE(read(reply, FpModuleUsbModel::kBulkIn, 500), 0);  // no answer: the module restarts

    ASSERT_TRUE(replugged(device, address));
    ASSERT_TRUE(open(0x7c1e, 0x1055));
    EXPECT_EQ(module->mode(), ModuleMode::Loader);
    address = device.address();

    // The 5000 bytes go out in two 4096-byte blocks: the first is full, and the second holds 904
    // image bytes followed by 3192 bytes of 0xFF.
    Bytes image = hostside::firmwareImage(5000, "V3.1.70_01|");
    auto sw = [&](const Bytes& apdu) { return hostside::readApduReply(exchange(hostside::apduFrame(apdu)))->sw; };
    EXPECT_EQ(sw(hex("00 32 00 00 00 00")), 0x9000);
    for (size_t off = 0; off < image.size(); off += 4096) {
        Bytes block(4096, 0xFF);
        std::copy(image.begin() + off, image.begin() + std::min(image.size(), off + 4096), block.begin());
        // A 16-bit sum that wraps, taken over all 4096 bytes including the 0xFF padding, and
        // appended high byte first.
        uint16_t sum = 0;
        for (uint8_t b : block)
            sum = static_cast<uint16_t>(sum + b);
        Bytes apdu = hex("00 32 01 00 10 02");
        apdu.insert(apdu.end(), block.begin(), block.end());
        apdu.push_back(static_cast<uint8_t>(sum >> 8));
        apdu.push_back(static_cast<uint8_t>(sum));
        EXPECT_EQ(sw(apdu), 0x9000);
    }
    EXPECT_EQ(sw(hex("00 32 02 00 00 00")), 0x9000);
    EXPECT_EQ(sw(hex("00 33 00 00 00 00")), 0x9000);  // read before the module restarts

    // The loader restarts into Normal mode, so the device shows up at a new address once more.
    ASSERT_TRUE(replugged(device, address));
    ASSERT_TRUE(open(0x7c1e, 0x1055));
    EXPECT_EQ(module->mode(), ModuleMode::Normal);
    auto version = hostside::readModuleReply(exchange(hostside::moduleFrame(0xA9)));
    // The version string matches the one the test built into the image.
    EXPECT_EQ(std::string(version->data.begin(), version->data.end()), "V3.1.70_01|");
}

TEST_F(FpModuleOnBus, ReadFaultsReachLibusb) {
    auto module = std::make_shared<FpModule>(config());
    plug(module);
    ASSERT_TRUE(open(0x7c1e, 0x1055));
    Bytes reply;

    module->armFault({FaultKind::Stall});
    ASSERT_EQ(write(hostside::moduleFrame(0xB7)), 0);
    EXPECT_EQ(read(reply), LIBUSB_ERROR_PIPE);
    // A stall reaches libusb as LIBUSB_ERROR_PIPE, and the halt is cleared before the endpoint is
    // used again.
    ASSERT_EQ(libusb_clear_halt(handle_, FpModuleUsbModel::kBulkIn), 0);

    module->armFault({FaultKind::IoError});
    ASSERT_EQ(write(hostside::moduleFrame(0xB7)), 0);
    // A total of two commands taken means this write has reached the module, so the failure lands
    // on the read below.
    ASSERT_TRUE(taken(*module, 2));
    EXPECT_EQ(read(reply), LIBUSB_ERROR_IO);

    module->armFault({FaultKind::Silence});
    ASSERT_EQ(write(hostside::moduleFrame(0xB7)), 0);
    ASSERT_TRUE(taken(*module, 3));
    // Silence leaves nothing to read; a 50 ms timeout keeps the test short.
    EXPECT_EQ(read(reply, FpModuleUsbModel::kBulkIn, 50), LIBUSB_ERROR_TIMEOUT);

    // After the three faults, an ordinary exchange works again.
    EXPECT_EQ(exchange(hostside::moduleFrame(0xB7)), hostside::moduleFrame(0x00, hex("08")));
}

TEST_F(FpModuleOnBus, UnplugInTheMiddleOfAnEnrolment) {
    auto module = std::make_shared<FpModule>(config());
    auto& device = plug(module);
    ASSERT_TRUE(open(0x7c1e, 0x1055));
    // Status 0 for the first command, before any fault is armed.
    EXPECT_EQ(hostside::readModuleReply(exchange(hostside::moduleFrame(0x31, hex("00 01 03 00 00"))))->status, 0);
    // The host waits for a poll reply that never comes: the module goes.
    module->armFault({FaultKind::Unplug, 1, 0xF1, 0, -1});
    ASSERT_EQ(write(hostside::moduleFrame(0xF1)), 0);
    Bytes reply;
    // The pending read ends with LIBUSB_ERROR_NO_DEVICE rather than timing out, once the device
    // leaves.
    EXPECT_EQ(read(reply, FpModuleUsbModel::kBulkIn, 5000), LIBUSB_ERROR_NO_DEVICE);
    // The device is not on the bus right after the read fails.
    EXPECT_FALSE(device.present());
}

}  // namespace

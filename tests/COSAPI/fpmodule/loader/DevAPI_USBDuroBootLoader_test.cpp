// The sensor boot loader's download, through the facade against the emulated
// module in its boot loader (which checks each packet's layout and the
// addresses on its side), and against a boot loader with hand-written replies
// for the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BaseAPIEx_WBFKey.h"
#include "COSAPI.h"
#include "DevAPI_USBDuroBootLoader.h"
#include "DeviceIo.h"
#include "FacadeConnection.h"
#include "FpEmuConstants.h"
#include "FpModule.h"
#include "FpModuleTestDevice.h"
#include "LoaderRigs.h"
#include "ScriptedLoader.h"

namespace loadertest {
namespace {

using devclass::Connection;
using fpemu::FpModule;
using fpemu::FpModuleConfig;
using fpemu::FpModuleTestDevice;
using fpemu::ModuleMode;

// The COS type the boot-loader rigs are opened under: the emulated loader is built with it, and
// the scripted device hands out its element for it.
constexpr _COSAPI_COSTYPE BOOT_COS = 160;
constexpr int32_t BOOT_DEVICE_TYPE = 0x5f;

// Only the mode is fixed here; `checkHeader` is passed through to configIn, and the test that
// checks the firmware starting after the close sets it true.
FpModuleConfig bootConfig(bool checkHeader = false) { return configIn(ModuleMode::BootLoader, checkHeader); }

// Byte i is the low byte of i*7 plus i>>12, so the offset changes with each 4096-byte packet. For
// example, byte 0 is 0x00 but byte 4096 is 0x01, so a packet sent twice or out of order would not
// match the expected image.
Bytes imageOf(size_t n) {
    Bytes image(n);
    for (size_t i = 0; i < n; ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    return image;
}

// A write packet as the boot loader expects it.
Bytes writePacket(uint32_t address, const Bytes& data) {
    // Layout: type 0x21, the four address bytes low first, 0x01, the data length as two bytes low
    // first, two zero bytes, then the data. For example, address 0x80001000 with 4096 bytes gives
    // 21 00 10 00 80 01 00 10 00 00.
    Bytes p = {0x21,
               static_cast<uint8_t>(address),
               static_cast<uint8_t>(address >> 8),
               static_cast<uint8_t>(address >> 16),
               static_cast<uint8_t>(address >> 24),
               0x01,
               static_cast<uint8_t>(data.size()),
               static_cast<uint8_t>(data.size() >> 8),
               0x00,
               0x00};
    // Empty data leaves the 10-byte header alone; that is the form of the packet that follows a
    // last packet that is whole.
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

const Bytes kOpen = {0x10};
// Bytes 1 to 4, read low first, are 0x80000000, the same address the first write packet carries in
// the expected sequence below.
const Bytes kRegion = {0x22, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00};
const Bytes kClose = {0x12, 0x01};

// The module in its boot loader.
class EmulatedBootLoader : public EmulatedLoader {
public:
    explicit EmulatedBootLoader(const FpModuleConfig& cfg = bootConfig()) : EmulatedLoader(cfg, BOOT_COS) {}
};

// The recorded packets must be the open, the region, the writes and the close, in that order.
// Progress is reported before each write as bytes already sent times 100 over the length, and 100
// at the end.
TEST(USBDuroBootLoader, TheImageIsWrittenFromTheRegionStartPacketByPacket) {
    struct Case {
        size_t length;
        std::vector<size_t> progress;
    } cases[] = {
        {0, {0, 100}},
        {1, {0, 100}},
        {4096, {0, 100, 100}},
        {4097, {0, 99, 100}},
        {10000, {0, 40, 81, 100}},
    };
    // Each case gets a fresh emulated module, so commands() holds only this download.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EmulatedBootLoader boot;
        ASSERT_TRUE(boot.ready());
        const Bytes image = imageOf(c.length);
        ProgressLog progress;
        // Progress trace for 4097 bytes: 0 before the first packet, then 4096*100/4097 = 99
        // (truncated) before the second, then 100. For 4096 bytes, the empty packet is reported at
        // 100, which gives 100 twice.
        ASSERT_EQ(COSAPI_FPModule_DownloadCOS(*boot.conn, nullptr, image.data(), image.size(), ProgressLog::record,
                                              &progress),
                  COSRet::OK);
        EXPECT_EQ(progress.values, c.progress);

        std::vector<Bytes> expected = {kOpen, kRegion};
        uint32_t address = 0x80000000u;
        size_t at = 0;
        // A do-while loop, so length 0 still expects one write packet, an empty one at 0x80000000.
        do {
            // Each packet takes up to 4096 bytes of the image. The last packet carries whatever is
            // left.
            const size_t n = std::min<size_t>(4096, c.length - at);
            expected.push_back(writePacket(address, Bytes(image.begin() + at, image.begin() + at + n)));
            at += n;
            // The address steps by a full 4096 bytes even after a short packet. It only matters
            // for an empty packet that follows a whole one.
            address += 4096;
            // A whole last packet is followed by an empty one.
            if (n == 4096 && at == c.length) expected.push_back(writePacket(address, {}));
        } while (at < c.length);
        expected.push_back(kClose);

        const auto commands = boot.module->commands();
        ASSERT_EQ(commands.size(), expected.size());
        for (size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(commands[i].payload, expected[i]) << i;
            // Each command must be answered 00 00. The emulated module checks each packet's layout
            // and address, so a different answer means it rejected the packet.
            EXPECT_EQ(commands[i].answer, 0x0000) << i;
        }
        EXPECT_EQ(boot.module->firmwareImage(), image);
    }
}

// For 10000 bytes, the commands are the open, the region, three writes and the close. Index 4 is
// the third write.
TEST(USBDuroBootLoader, TheWritePacketsOfTheEdgeLengthsByteForByte) {
    EmulatedBootLoader boot;
    ASSERT_TRUE(boot.ready());
    const Bytes image = imageOf(10000);
    ASSERT_EQ(COSAPI_FPModule_DownloadCOS(*boot.conn, nullptr, image.data(), image.size(), nullptr, nullptr),
              COSRet::OK);
    const auto commands = boot.module->commands();
    ASSERT_EQ(commands.size(), 6u);
    // The address is 0x80000000 + 2*4096 = 0x80002000, written low first as 00 20 00 80. The
    // length is 10000 - 8192 = 1808 = 0x0710, written as 10 07.
    EXPECT_EQ(Bytes(commands[4].payload.begin(), commands[4].payload.begin() + 10),
              (Bytes{0x21, 0x00, 0x20, 0x00, 0x80, 0x01, 0x10, 0x07, 0x00, 0x00}));

    EmulatedBootLoader empty;
    ASSERT_TRUE(empty.ready());
    // A null image with length 0 is accepted. It still opens, sets the region, sends one empty
    // write and closes.
    ASSERT_EQ(COSAPI_FPModule_DownloadCOS(*empty.conn, nullptr, nullptr, 0, nullptr, nullptr), COSRet::OK);
    const auto emptyCommands = empty.module->commands();
    ASSERT_EQ(emptyCommands.size(), 4u);
    EXPECT_EQ(emptyCommands[2].payload, (Bytes{0x21, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00}));
}

// A firmware image starts in the module once the boot loader closes, and the
// module reports the version the image carries.
TEST(USBDuroBootLoader, TheDownloadedFirmwareRunsAfterTheClose) {
    // The emulated module is set to check the image's header, so the image carries the firmware
    // magic at the start and the version text from byte 8.
    FpModuleConfig cfg = bootConfig(true);
    EmulatedBootLoader boot(cfg);
    ASSERT_TRUE(boot.ready());
    Bytes image = imageOf(9000);
    std::copy(fpemu::kFirmwareImageMagic.begin(), fpemu::kFirmwareImageMagic.end(), image.begin());
    const std::string version = "V3.1.71_03|";
    std::copy(version.begin(), version.end(), image.begin() + 8);
    // The generation is taken before the download. After the close, the module should come back as
    // a new device, with generation + 1.
    const unsigned generation = boot.device.generation();
    ASSERT_EQ(COSAPI_FPModule_DownloadCOS(*boot.conn, nullptr, image.data(), image.size(), nullptr, nullptr),
              COSRet::OK);
    // Drops the connection before waiting, so the re-enumerated module is not held by the old
    // handle.
    boot.conn.reset();
    ASSERT_TRUE(boot.device.waitPresent(generation + 1, kWait));
    EXPECT_EQ(boot.module->mode(), ModuleMode::Normal);
    EXPECT_EQ(boot.module->versionText(), version);
}

// ---- Against a boot loader with hand-written replies ----

struct Script {
    // The packet type answered with `reply`; the others get 00 00.
    int type;
    Bytes reply;
    // The write packet (counted from 1) answered 00 01.
    int refusedWrite;
};

// The counter is held through a shared_ptr because the lambda is not mutable. It cannot change a
// captured int, but it can change what the pointer points to, and copies of the Answer share one
// count.
ScriptedLoader::Answer answerBy(const Script& script) {
    auto writes = std::make_shared<int>(0);
    return [script, writes](const Bytes& packet) {
        // An empty packet counts as type 0, which no Script in this file uses.
        const uint8_t type = packet.empty() ? 0 : packet[0];
        // The counter starts at 0 and is incremented before the compare, so refusedWrite 0 never
        // refuses a write. A type of -1 never equals a byte, so only the default 00 00 is
        // answered.
        if (type == 0x21 && ++*writes == script.refusedWrite) return Bytes{0x00, 0x01};
        return type == script.type ? script.reply : Bytes{0x00, 0x00};
    };
}

// Progress 0 is reported before the open is sent, so even a refused open logs {0}. A write refused
// after packet k stops the download with the reports up to that packet. A refused close or a reply
// longer than two bytes still returns OK.
TEST(USBDuroBootLoaderScripted, RefusalsEndTheDownloadAndTheCloseCannotFailIt) {
    struct Case {
        const char* name;
        Script script;
        COSRet expected;
        std::vector<size_t> progress;
        size_t packets;
    } cases[] = {
        {"region refused", {0x22, {0x00, 0x01}, 0}, COSRet::DEV_RUN_COMMAND_FAIL, {0}, 2},
        {"open refused", {0x10, {0x01, 0x00}, 0}, COSRet::DEV_RUN_COMMAND_FAIL, {0}, 1},
        {"one-byte reply", {0x10, {0x00}, 0}, COSRet::DEV_RUN_COMMAND_FAIL, {0}, 1},
        {"empty reply", {0x10, {}, 0}, COSRet::DEV_RUN_COMMAND_FAIL, {0}, 1},
        {"second write refused", {-1, {}, 2}, COSRet::DEV_RUN_COMMAND_FAIL, {0, 40}, 4},
        {"last write refused", {-1, {}, 3}, COSRet::DEV_RUN_COMMAND_FAIL, {0, 40, 81}, 5},
        {"close refused", {0x12, {0x00, 0x01}, 0}, COSRet::OK, {0, 40, 81, 100}, 6},
        {"longer reply", {0x10, {0x00, 0x00, 0x42}, 0}, COSRet::OK, {0, 40, 81, 100}, 6},
    };
    const Bytes image = imageOf(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument (false) and the answer function configure the scripted device; each
        // case gets a fresh one, so requests() counts only this download.
        ScriptedLoaderDevice boot(BOOT_DEVICE_TYPE, false, answerBy(c.script));
        Connection conn(boot.element(BOOT_COS));
        ASSERT_EQ(conn.result, COSRet::OK);
        ProgressLog progress;
        EXPECT_EQ(COSAPI_FPModule_DownloadCOS(conn, nullptr, image.data(), image.size(), ProgressLog::record,
                                              &progress),
                  c.expected);
        EXPECT_EQ(progress.values, c.progress);
        // The request count shows where the download stopped. For example, 4 for the second write
        // is the open, the region and two writes, with no close after a refusal.
        EXPECT_EQ(boot.model->requests().size(), c.packets);
    }
}

// ---- The class made directly on a transport ----

class DirectBootLoader : public DirectRig {
protected:
    // Builds the rig on the boot-loader configuration; the class is then made directly on its
    // transport, bypassing the facade.
    DirectBootLoader() : DirectRig(bootConfig(), 0) {}
};

TEST_F(DirectBootLoader, BadArgumentsAreRefusedBeforeAnythingIsSentOrReported) {
    DevAPI_USBDuroBootLoader boot(&transport);
    ProgressLog progress;
    const uint8_t byte = 0;
    // A null image with a nonzero length is refused with ARGUMENTBAD.
    EXPECT_EQ(boot.downloadFPModuleCOS(handle, nullptr, nullptr, 10, ProgressLog::record, &progress),
              COSRet::ARGUMENTBAD);
    // More than the region holds.
    EXPECT_EQ(boot.downloadFPModuleCOS(handle, nullptr, &byte, DevAPI_USBDuroBootLoader::REGION_LENGTH + 1,
                                       ProgressLog::record, &progress),
              COSRet::DATA_LEN_ERROR);
    // With no transport, even valid arguments return BASEAPI_INVALID.
    DevAPI_USBDuroBootLoader noTransport(nullptr);
    EXPECT_EQ(noTransport.downloadFPModuleCOS(handle, nullptr, &byte, 1, ProgressLog::record, &progress),
              COSRet::BASEAPI_INVALID);
    // None of the three refusals reported progress or reached the module.
    EXPECT_TRUE(progress.values.empty());
    EXPECT_TRUE(module->commands().empty());
}

TEST_F(DirectBootLoader, NoDeviceInformationAndNoOtherPassThroughKinds) {
    DevAPI_USBDuroBootLoader boot(&transport);
    uint32_t mask = 0xFFFF;
    // The supported mask is cleared to 0, not left as the 0xFFFF set before the call.
    EXPECT_EQ(boot.getSupportedDevInfo(&mask), COSRet::OK);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(boot.getSupportedDevInfo(nullptr), COSRet::ARGUMENTBAD);
    _COSAPI_DevInfo info{};
    // Mask 0 succeeds because nothing is asked for. Any bit, such as 0x8, is NOT_SUPPORTED.
    EXPECT_EQ(boot.getDeviceInfo(handle, nullptr, 0, &info), COSRet::OK);
    EXPECT_EQ(boot.getDeviceInfo(handle, nullptr, 0x8, &info), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(boot.getDeviceInfo(handle, nullptr, 0, nullptr), COSRet::ARGUMENTBAD);
    DevAPI_USBDuroBootLoader noTransport(nullptr);
    EXPECT_EQ(noTransport.getDeviceInfo(handle, nullptr, 0, &info), COSRet::BASEAPI_INVALID);

    const uint8_t packet[] = {0x10};
    size_t length = 0;
    // Pass-through kind 3 is refused as NOT_SUPPORTED. Kind 2 with a null command of length 1 is
    // refused as BASEAPI_INVALID, even though a transport is present.
    EXPECT_EQ(boot.sendCommandEx(handle, nullptr, 3, packet, sizeof packet, static_cast<uint8_t*>(nullptr), &length),
              COSRet::NOT_SUPPORTED);
    EXPECT_EQ(boot.sendCommandEx(handle, nullptr, 2, static_cast<const uint8_t*>(nullptr), size_t{1},
                                 static_cast<uint8_t*>(nullptr), &length),
              COSRet::BASEAPI_INVALID);
    // The boot loader does not take a COS update, only the download tested above.
    EXPECT_EQ(boot.updateCOS(handle, nullptr, packet, sizeof packet, COSAPI_ProgressCallback{nullptr},
                             static_cast<void*>(nullptr), 1),
              COSRet::NOT_SUPPORTED);
    // None of the calls above reached the module.
    EXPECT_TRUE(module->commands().empty());
}

}  // namespace
}  // namespace loadertest

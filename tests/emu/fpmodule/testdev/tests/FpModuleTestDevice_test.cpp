// The emulated module behind the real DeviceIo dispatcher.
#include "DeviceIo.h"
#include "FpEmuConstants.h"
#include "FpModuleTestDevice.h"
#include "HostSide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace fpemu;
using hostside::Bytes;
using hostside::hex;

namespace {

// Re-enumeration takes no delay here, so the loader and unplug tests see the new appearance at
// once; toLoaderForms is set to Both for the 0xFD switch used below.
FpModuleConfig quickConfig(int cosType = 194) {
    FpModuleConfig cfg;
    cfg.cosType = cosType;
    cfg.reenumerateDelayMs = 0;
    cfg.toLoaderForms = ToLoaderForms::Both;
    return cfg;
}

// timeoutFlag is set so that timeoutMs governs the read; the 2000 ms default is far below the
// device's read cap.
_deviceContext context(uint32_t mode, uint64_t timeoutMs = 2000) {
    _deviceContext ctx{};
    ctx.mode = mode;
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = timeoutMs;
    return ctx;
}

// Owns one DeviceIo handle: result keeps the connect outcome, and the destructor disconnects only
// when the connect produced a handle.
class Connection {
public:
    explicit Connection(const DevEnumElement& e) { result = DeviceIo_Connect_Ex(&e, nullptr, &handle); }
    ~Connection() {
        if (handle)
            DeviceIo_DisConnect_Ex(handle, nullptr);
    }
    DevRet write(const Bytes& frame) {
        auto ctx = context(DEV_MODE_SEND);
        return DeviceIo_SendCmd_Ex(handle, &ctx, frame.data(), frame.size(), nullptr, nullptr);
    }
    // The 102400-byte buffer is offered as len and shrunk to what DeviceIo reports; on any failure
    // the output comes back empty, so a stale earlier reply never looks like a fresh one.
    DevRet read(Bytes& out, uint32_t mode = DEV_MODE_RECEIVE, uint64_t timeoutMs = 2000) {
        auto ctx = context(mode, timeoutMs);
        out.assign(102400, 0);
        size_t len = out.size();
        DevRet r = DeviceIo_SendCmd_Ex(handle, &ctx, nullptr, 0, out.data(), &len);
        out.resize(devOk(r) ? len : 0);
        return r;
    }
    // Send then receive, with no context at all.
    DevRet transact(const Bytes& frame, Bytes& out) {
        out.assign(102400, 0);
        size_t len = out.size();
        DevRet r = DeviceIo_SendCmd_Ex(handle, nullptr, frame.data(), frame.size(), out.data(), &len);
        out.resize(devOk(r) ? len : 0);
        return r;
    }

    DevHandle* handle = nullptr;
    DevRet result;
};

// The device name "fp" plus generation 1 gives the enumerated name "fp-1"; each COS type must
// appear under its own family's device type.
TEST(FpModuleTestDevice, EnumeratesUnderItsFamilysDeviceType) {
    struct Case {
        int cos;
        int32_t type;
    };
    for (const Case& c : {Case{194, 0x6a}, Case{198, 0x74}, Case{202, 0x75}}) {
        FpModuleTestDevice dev(std::make_shared<FpModule>(quickConfig(c.cos)), "fp");
        ASSERT_TRUE(dev.registered());
        // count goes in as the list's capacity and comes back as the number of entries filled.
        std::vector<DevEnumElement> list(16);
        size_t count = list.size();
        ASSERT_EQ(DeviceIo_EnumDevice_Ex(nullptr, list.data(), &count), DevRet::OK);
        bool found = false;
        for (size_t i = 0; i < count; ++i)
            found |= list[i].devType == c.type && std::strcmp(list[i].devName, "fp-1") == 0;
        EXPECT_TRUE(found) << c.cos;
        EXPECT_EQ(dev.element().devType, c.type);
    }
}

TEST(FpModuleTestDevice, CommandsGoThroughTheDispatcher) {
    FpModuleTestDevice dev(std::make_shared<FpModule>(quickConfig()));
    Connection conn(dev.element());
    ASSERT_EQ(conn.result, DevRet::OK);

    Bytes reply;
    // 0xB7 answers with the single data byte 08, the same frame the faults tests expect.
    ASSERT_EQ(conn.transact(hostside::moduleFrame(0xB7), reply), DevRet::OK);
    EXPECT_EQ(reply, hostside::moduleFrame(0x00, hex("08")));

    ASSERT_EQ(conn.write(hostside::moduleFrame(0xA9)), DevRet::OK);
    ASSERT_EQ(conn.read(reply), DevRet::OK);
    EXPECT_EQ(hostside::readModuleReply(reply)->data, Bytes({'V', '3', '.', '1', '.', '6', '9', '_', '0', '1', '|'}));

    // No interrupt endpoint on this family: the interrupt read is empty at once.
    EXPECT_EQ(conn.read(reply, DEV_MODE_RECEIVE_INTERRUPT), DevRet::OK);
    EXPECT_TRUE(reply.empty());

    // Nothing pending: the read runs into its time-out.
    EXPECT_EQ(conn.read(reply, DEV_MODE_RECEIVE, 20), DevRet::TIMEOUT);

    // The idle monitor's sub-command never reaches the module.
    auto ctx = context(DEV_MODE_SEND);
    ctx.subCommand = 8;
    Bytes junk = hex("00");
    EXPECT_EQ(DeviceIo_SendCmd_Ex(conn.handle, &ctx, junk.data(), junk.size(), nullptr, nullptr), DevRet::OK);
    // Only 0xB7 and 0xA9 were logged: the empty interrupt read, the timed-out read and the
    // sub-command 8 write added nothing.
    EXPECT_EQ(dev.module().commands().size(), 2u);
}

TEST(FpModuleTestDevice, ModulesWithTheInterruptEndpointSignalEachReply) {
    // COS type 225 has the interrupt endpoint, so the interrupt read waits for a notice instead of
    // returning empty.
    FpModuleTestDevice dev(std::make_shared<FpModule>(quickConfig(225)));
    Connection conn(dev.element());
    ASSERT_EQ(conn.result, DevRet::OK);
    Bytes notice, reply;
    // With no command sent yet there is no notice, so the 20 ms interrupt read times out.
    EXPECT_EQ(conn.read(notice, DEV_MODE_RECEIVE_INTERRUPT, 20), DevRet::TIMEOUT);
    ASSERT_EQ(conn.write(hostside::moduleFrame(0xB7)), DevRet::OK);
    // After the write, a notice comes first on the interrupt pipe; the reply itself is then read
    // from the bulk pipe.
    ASSERT_EQ(conn.read(notice, DEV_MODE_RECEIVE_INTERRUPT), DevRet::OK);
    EXPECT_FALSE(notice.empty());
    ASSERT_EQ(conn.read(reply), DevRet::OK);
    EXPECT_EQ(hostside::readModuleReply(reply)->data, hex("08"));
}

TEST(FpModuleTestDevice, LoaderSwitchAndUpdateReEnumerate) {
    FpModuleTestDevice dev(std::make_shared<FpModule>(quickConfig()));
    {
        Connection conn(dev.element());
        // The 0xFD switch re-enumerates, so the handle of generation 1 no longer reaches anything
        // and the next write fails with COMMUNICATE_FAIL.
        ASSERT_EQ(conn.write(hostside::moduleFrame(0xFD, Bytes(kToLoaderGuardV1.begin(), kToLoaderGuardV1.end()))),
                  DevRet::OK);
        // The old connection leads nowhere now.
        EXPECT_EQ(conn.write(hostside::moduleFrame(0xB7)), DevRet::COMMUNICATE_FAIL);
    }
    ASSERT_TRUE(dev.waitPresent(2, std::chrono::seconds(5)));
    // The default name "fpmodule" with generation 2 gives "fpmodule-2".
    EXPECT_EQ(std::string(dev.element().devName), "fpmodule-2");
    EXPECT_EQ(dev.module().mode(), ModuleMode::Loader);

    Connection loader(dev.element());
    ASSERT_EQ(loader.result, DevRet::OK);
    Bytes reply;
    ASSERT_EQ(loader.transact(hostside::apduFrame(hex("00 31 00 00 00 00")), reply), DevRet::OK);
    EXPECT_EQ(hostside::readApduReply(reply)->sw, 0x9000);

    // Clear: the answer is read, then the module comes back as the boot loader.
    ASSERT_EQ(loader.transact(hostside::apduFrame(hex("00 4F 00 00")), reply), DevRet::OK);
    EXPECT_EQ(hostside::readApduReply(reply)->sw, 0x9000);
    // Generation 3 is the appearance under the boot loader's own device type.
    ASSERT_TRUE(dev.waitPresent(3, std::chrono::seconds(5)));
    EXPECT_EQ(dev.element().devType, kBootLoaderDeviceType);
    Connection boot(dev.element());
    ASSERT_EQ(boot.result, DevRet::OK);
    // The boot loader takes raw bytes without a module or APDU frame; command 10 answers 00 00.
    ASSERT_EQ(boot.transact(hex("10"), reply), DevRet::OK);
    EXPECT_EQ(reply, hex("00 00"));
}

TEST(FpModuleTestDevice, UnplugAndReturn) {
    FpModuleTestDevice dev(std::make_shared<FpModule>(quickConfig()));
    Connection conn(dev.element());
    // Starts an enrolment (slot 1, three presses), so that the power loss below has something to
    // end.
    ASSERT_EQ(conn.write(hostside::moduleFrame(0x31, hex("00 01 03 00 00"))), DevRet::OK);

    // A read waiting for a reply fails when the device goes.
    Bytes reply;
    ASSERT_EQ(conn.read(reply), DevRet::OK);
    // The 60 s time-out is far above the 30 ms unplug, so COMMUNICATE_FAIL here can only come from
    // the device leaving.
    std::thread reader([&] { EXPECT_EQ(conn.read(reply, DEV_MODE_RECEIVE, 60000), DevRet::COMMUNICATE_FAIL); });
    dev.unplug(30);
    reader.join();
    // The device may already be back after 30 ms, so the check accepts either absent or present
    // under a later generation.
    EXPECT_FALSE(dev.present() && dev.generation() == 1);
    ASSERT_TRUE(dev.waitPresent(2, std::chrono::seconds(5)));
    Connection again(dev.element());
    ASSERT_EQ(again.transact(hostside::moduleFrame(0xF1), reply), DevRet::OK);
    EXPECT_EQ(hostside::readModuleReply(reply)->status, status::kStateInvalid);  // the enrolment died with the power
}

TEST(FpModuleTestDevice, FaultsReachTheHostAsTransferResults) {
    auto module = std::make_shared<FpModule>(quickConfig());
    FpModuleTestDevice dev(module);
    Connection conn(dev.element());
    Bytes reply;

    module->armFault({FaultKind::IoError});
    EXPECT_EQ(conn.transact(hostside::moduleFrame(0xB7), reply), DevRet::COMMUNICATE_FAIL);
    module->armFault({FaultKind::Silence});
    ASSERT_EQ(conn.write(hostside::moduleFrame(0xB7)), DevRet::OK);
    EXPECT_EQ(conn.read(reply, DEV_MODE_RECEIVE, 20), DevRet::TIMEOUT);

    // StaleReply sends the B7 answer twice; the second copy stays in the bulk pipe and answers the
    // next transact in place of the A9 reply.
    module->armFault({FaultKind::StaleReply});
    ASSERT_EQ(conn.transact(hostside::moduleFrame(0xB7), reply), DevRet::OK);
    ASSERT_EQ(conn.transact(hostside::moduleFrame(0xA9), reply), DevRet::OK);
    EXPECT_EQ(reply, hostside::moduleFrame(0x00, hex("08")));  // the stale copy comes first

    // The queued bytes go behind the A9 answer still in the pipe, so two reads are needed to reach
    // them.
    dev.queueStale(hex("56 54 52 4E"));
    ASSERT_EQ(conn.read(reply), DevRet::OK);  // the A9 answer still waiting
    ASSERT_EQ(conn.read(reply), DevRet::OK);
    EXPECT_EQ(reply, hex("56 54 52 4E"));

    // The fifth field is the return delay: -1 keeps the module away, so the device is absent after
    // the failed exchange.
    module->armFault({FaultKind::Unplug, 1, -1, 0, -1});
    EXPECT_EQ(conn.transact(hostside::moduleFrame(0xB7), reply), DevRet::COMMUNICATE_FAIL);
    EXPECT_FALSE(dev.present());
}

}  // namespace

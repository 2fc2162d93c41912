// The modules' self-tests through a facade connection: against the emulated
// USB WBF module on the DeviceIo test device type and the emulated serial
// module on a pseudo-terminal, which parse the module packets on their own
// side.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BaseAPIEx_SerialFPModule.h"
#include "BaseAPIEx_WBFKey.h"
#include "COSAPI.h"
#include "COSFeature_FPModule.h"
#include "COSInstance.h"
#include "DeviceIo.h"
#include "FpModule.h"
#include "FpModuleSerialLine.h"
#include "FpModuleTestDevice.h"
#include "SerialDevice.h"
#include "TestAPI_SerialFPModule.h"
#include "TestAPI_WBFFPModule.h"
#include "TestDevType.h"
#include "aux/aux_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 64 bytes the emulated module reports for its SM2 self-test.
Bytes sm2Result() {
    // Byte i is 0xA0 XOR i, so all 64 bytes differ (byte 0 is 0xA0, byte 1 is 0xA1, byte 32 is
    // 0x80), and a shifted, truncated or partly copied result fails the comparison.
    Bytes r(64);
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0xA0 ^ i);
    return r;
}

// Each test gets its own emulated module behind a registered test device, connected through the
// facade under COS type 194, with the test API and the base API checked to share one WBF
// transport.
class UsbModuleSelfTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device.registered());
        ASSERT_EQ(COSRet::OK, auxtest::connect(194, device.element().devName, &ctx, &handle));
        // dynamic_cast yields null if the connection built some other test API; the next assertion
        // turns that into a failure instead of a crash.
        test = dynamic_cast<TestAPI_WBFFPModule*>(handle->cosInstance->testAPI());
        ASSERT_NE(nullptr, test);
        transport = dynamic_cast<BaseAPIEx_WBFKey*>(handle->cosInstance->baseAPI());
        // The self-tests must go out on the very transport the connection uses, or the emulated
        // module would not see them.
        ASSERT_EQ(transport, test->transport());
        // Connecting may itself exchange packets with the module, so the log is cleared here and
        // sent() shows only what the test body caused.
        module->clearCommands();
    }
    void TearDown() override {
        // SetUp can stop before connecting and leave handle null, so only a made connection is
        // closed.
        if (handle != nullptr) EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, nullptr));
    }

    // Flattens the module's log into (code, payload) pairs in send order, so a whole exchange is
    // compared with one EXPECT_EQ.
    std::vector<std::pair<int, Bytes>> sent() const {
        std::vector<std::pair<int, Bytes>> out;
        for (const auto& c : module->commands()) out.emplace_back(c.code, c.payload);
        return out;
    }

    // Declared before device, which is built from it; members initialise in declaration order, so
    // this order must stay.
    std::shared_ptr<fpemu::FpModule> module = std::make_shared<fpemu::FpModule>(fpemu::FpModuleConfig{});
    fpemu::FpModuleTestDevice device{module};
    _COSAPIContext* handle = nullptr;
    _cosDeviceContext ctx = auxtest::patientContext();
    TestAPI_WBFFPModule* test = nullptr;
    BaseAPIEx_WBFKey* transport = nullptr;
};

// Each mode sends one packet of code 0xFE; mode 0 becomes the payload byte 0x02, while 1 and 255
// both become 0x01.
TEST_F(UsbModuleSelfTest, Sm4SelfTestByteFollowsTheMode) {
    void* dev = handle->devHandle;
    EXPECT_EQ(COSRet::OK, test->testSM4(dev, &ctx, 0));
    EXPECT_EQ(COSRet::OK, test->testSM4(dev, &ctx, 1));
    EXPECT_EQ(COSRet::OK, test->testSM4(dev, &ctx, 255));
    const std::vector<std::pair<int, Bytes>> expected = {{0xFE, {0x02}}, {0xFE, {0x01}}, {0xFE, {0x01}}};
    EXPECT_EQ(expected, sent());
}

TEST_F(UsbModuleSelfTest, Sm2SelfTestHandsOutTheModulesResultByTheOutputRule) {
    void* dev = handle->devHandle;
    size_t n = 0;
    // A null buffer asks only for the length: n comes back as 64 and nothing is copied.
    ASSERT_EQ(COSRet::OK, test->testSM2(dev, &ctx, nullptr, &n));
    EXPECT_EQ(64u, n);
    Bytes out(64, 0);
    n = 63;
    // One byte short gives BUFFER_TOO_SMALL, and n keeps the caller's 63 instead of being set to
    // the 64 needed.
    EXPECT_EQ(COSRet::BUFFER_TOO_SMALL, test->testSM2(dev, &ctx, out.data(), &n));
    EXPECT_EQ(63u, n);
    n = 64;
    ASSERT_EQ(COSRet::OK, test->testSM2(dev, &ctx, out.data(), &n));
    EXPECT_EQ(sm2Result(), out);
    // A null length pointer is refused as ARGUMENTBAD.
    EXPECT_EQ(COSRet::ARGUMENTBAD, test->testSM2(dev, &ctx, out.data(), nullptr));
    // Whatever packets these calls sent, each is code 0xFE with payload 0x00, the byte that marks
    // the SM2 test apart from the SM4 modes above.
    for (const auto& c : sent()) EXPECT_EQ((std::pair<int, Bytes>{0xFE, {0x00}}), c);
}

TEST_F(UsbModuleSelfTest, ValidityCheckGoesOnlyToModulesThatAnnounceIt) {
    void* dev = handle->devHandle;
    COSFeature_FPModule* features = transport->moduleFeatures;
    ASSERT_NE(nullptr, features);

    // With the feature off, and then with no feature record at all, the check returns OK and sends
    // nothing.
    features->deviceCheckSupported = false;
    EXPECT_EQ(COSRet::OK, test->checkDeviceValid(dev, &ctx));
    transport->moduleFeatures = nullptr;
    EXPECT_EQ(COSRet::OK, test->checkDeviceValid(dev, &ctx));
    EXPECT_TRUE(sent().empty());

    transport->moduleFeatures = features;
    // Only with the record present and its flag set does one packet of code 0x08 with an empty
    // payload go out.
    features->deviceCheckSupported = true;
    EXPECT_EQ(COSRet::OK, test->checkDeviceValid(dev, &ctx));
    EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{0x08, {}}}), sent());
}

TEST(ModuleSelfTestGuards, MissingTransportIsRefusedFirst) {
    // Built with a null transport: each self-test returns BASEAPI_INVALID before its null device
    // and context are used.
    TestAPI_WBFFPModule test(nullptr);
    size_t n = 0;
    EXPECT_EQ(COSRet::BASEAPI_INVALID, test.testSM4(nullptr, nullptr, 0));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, test.testSM2(nullptr, nullptr, nullptr, &n));
    EXPECT_EQ(COSRet::BASEAPI_INVALID, test.checkDeviceValid(nullptr, nullptr));
    // The customer key's operations are not the module's.
    uint32_t usage = 0;
    // These two return NOT_SUPPORTED even with no transport, so they answer before any transport
    // check.
    EXPECT_EQ(COSRet::NOT_SUPPORTED, test.getQuantumKeyUsage(nullptr, nullptr, 0, &usage));
    EXPECT_EQ(COSRet::NOT_SUPPORTED, test.writeIndexFile(nullptr, nullptr, 0, 0, nullptr));
}

// The serial module's self-tests on a line, end to end.
TEST(SerialModuleSelfTest, SelfTestsOnTheLine) {
    fpemu::FpModuleConfig config;
    // The same COS type 20 goes on the module's config and on the element the facade connects by.
    config.cosType = 20;
    auto module = std::make_shared<fpemu::FpModule>(config);
    // The emulated module serves the master side while COSAPI_Connect opens the slave path like
    // any serial port.
    serialemu::PtyPair pty;
    fpemu::FpModuleSerialLine line(pty.master(), module);
    _cosDeviceContext ctx{};
    ctx.serial = {115200, 0, 3, 0, 0};
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = 3000;
    _COSAPI_ENUM_ELEMENT element{};
    element.cosType = 20;
    // Copying one byte less than the field keeps its value-initialised last byte as the terminator
    // for an overlong path.
    std::strncpy(element.devName, pty.slavePath().c_str(), sizeof element.devName - 1);
    _COSAPIContext* handle = nullptr;
    ASSERT_EQ(COSRet::OK, COSAPI_Connect(&element, &ctx, &handle));
    auto* test = dynamic_cast<TestAPI_SerialFPModule*>(handle->cosInstance->testAPI());
    ASSERT_NE(nullptr, test);
    auto* transport = dynamic_cast<BaseAPIEx_SerialFPModule*>(handle->cosInstance->baseAPI());
    ASSERT_NE(nullptr, transport);
    ASSERT_NE(nullptr, transport->moduleFeatures);
    // Forcing the flag on makes checkDeviceValid actually send, as the USB test shows it does only
    // then.
    transport->moduleFeatures->deviceCheckSupported = true;
    module->clearCommands();

    EXPECT_EQ(COSRet::OK, test->testSM4(handle->devHandle, &ctx, 0));
    size_t n = 0;
    EXPECT_EQ(COSRet::OK, test->testSM2(handle->devHandle, &ctx, nullptr, &n));
    EXPECT_EQ(64u, n);
    EXPECT_EQ(COSRet::OK, test->checkDeviceValid(handle->devHandle, &ctx));
    std::vector<int> codes;
    for (const auto& c : module->commands()) codes.push_back(c.code);
    // Three packets in call order: both self-tests use 0xFE and the validity check 0x08, the same
    // codes as over USB.
    EXPECT_EQ((std::vector<int>{0xFE, 0xFE, 0x08}), codes);
    EXPECT_EQ(COSRet::OK, COSAPI_DisConnect(handle, nullptr));
}

// The serial module's validity check waits 300 ms for its answer whatever
// the caller's context allows; a silent module is asked again by the
// transport, each time with that wait.
TEST(SerialModuleSelfTest, ValidityCheckWaitsItsOwnShortTime) {
    // Guards the read log in case the model is called from a thread other than the test's.
    std::mutex m;
    std::vector<std::pair<uint8_t, uint64_t>> reads;  // time-out flag and time-out of each read
    testdev::TestDeviceType lines;
    lines.addDevice("line0", std::make_shared<testdev::FunctionModel>(
                                 [&](const testdev::Exchange& e, std::vector<uint8_t>&) {
                                     // Sends succeed; every receive is logged with the time-out it
                                     // was given and then answered with TIMEOUT, so the module
                                     // never replies.
                                     if (e.mode != DEV_MODE_RECEIVE) return DevRet::OK;
                                     std::lock_guard<std::mutex> lock(m);
                                     reads.emplace_back(e.context->timeoutFlag, e.context->timeoutMs);
                                     return DevRet::TIMEOUT;
                                 }));
    const DevEnumElement element = lines.element("line0");
    DevHandle* dev = nullptr;
    ASSERT_EQ(DevRet::OK, DeviceIo_Connect_Ex(&element, nullptr, &dev));
    // A transport built directly, not by the facade, with the feature flag set so the check is
    // attempted at all.
    BaseAPIEx_SerialFPModule transport;
    COSFeature_FPModule features;
    features.deviceCheckSupported = true;
    transport.moduleFeatures = &features;
    TestAPI_SerialFPModule test(&transport);

    _cosDeviceContext ctx{};
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = 3000;
    // With a 3000 ms context and with none, the silent line ends in DEV_TIMEOUT.
    EXPECT_EQ(COSRet::DEV_TIMEOUT, test.checkDeviceValid(dev, &ctx));
    EXPECT_EQ(COSRet::DEV_TIMEOUT, test.checkDeviceValid(dev, nullptr));
    ASSERT_FALSE(reads.empty());
    // Every read, from either call and any retry, saw flag 1 and 300 ms, even when the caller
    // passed no context.
    for (const auto& r : reads) EXPECT_EQ((std::pair<uint8_t, uint64_t>{1, 300}), r);
    // The caller's context is the caller's: it keeps its own time-out.
    EXPECT_EQ(3000u, ctx.timeoutMs);
    EXPECT_EQ(DevRet::OK, DeviceIo_DisConnect_Ex(dev, nullptr));
}

}  // namespace

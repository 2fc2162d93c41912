// The common model of the module device classes, on the match-on-chip pair
// made directly on a transport: missing members, the plain class without a
// connect set-up, the loader switch awaited or not, the link session's
// guards, selective suspend and the settings the guard values come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "BaseAPIEx_WBFKey.h"
#include "COSAPI.h"
#include "DevAPI_WBFMOCFPModule.h"
#include "DeviceIo.h"
#include "FPModuleSecrets.h"
#include "ScriptedModule.h"

namespace devclass {
namespace {

// A class whose reply parser went missing.
template <class Base>
class WithoutParser : public Base {
public:
    using Base::Base;
    // Empties the base's parser so the class has no reply parser. Each call afterwards shows
    // whether that operation can still work without one.
    void dropParser() { this->m_parser.reset(); }
};

// A DeviceIo connection to the scripted module and a transport on it, as the
// factory would make them for COS 194.
class DirectRig : public ::testing::Test {
protected:
    // If registration or the connect fails, the ASSERT aborts SetUp, and gtest then skips the test
    // body.
    void SetUp() override {
        ASSERT_EQ(module.devices.registration(), DevRet::OK);
        const DevEnumElement element = module.devices.element(ScriptedModule::PATH);
        ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &handle), DevRet::OK);
    }
    // handle stays null when the connect failed, so it is disconnected only if it was opened.
    void TearDown() override {
        if (handle != nullptr) DeviceIo_DisConnect_Ex(handle, nullptr);
    }

    const uint8_t* name() const { return reinterpret_cast<const uint8_t*>(ScriptedModule::PATH); }
    // Runs the connect set-up the way the factory would, with the scripted device's path as the
    // name.
    COSRet connectSetUp(DevAPI& dev) { return dev.initdevice(handle, nullptr, name(), 512); }
    // The number of writes the model has seen. Tests compare it with zero to show that nothing
    // reached the module.
    size_t writes() { return module.model->writes(); }

    ScriptedModule module;
    DevHandle* handle = nullptr;
    // One transport shared by every class a test builds on this rig. Its moduleFeatures and crypt
    // parameters show what the classes put into it.
    BaseAPIEx_WBFKey transport{10};
};

using Call = std::function<COSRet(DevAPI&, void*)>;

struct NamedCall {
    const char* name;
    Call call;
};

// Shared buffers and key for the call table. The key is 16 bytes, the length setCommCryptKey
// accepts; a 24-byte length gives DATA_LEN_ERROR in the session test.
uint8_t g_out[128];
size_t g_outLength = sizeof g_out;
const uint8_t g_key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Every operation the full class offers, with harmless arguments.
std::vector<NamedCall> fullClassCalls() {
    // Each lambda takes the class and the handle, so the same table can run against each class
    // variant. The name tags the failure messages and picks out the calls that are expected to
    // succeed.
    return {
        {"getDeviceInfo", [](DevAPI& d, void* h) {
             _COSAPI_DevInfo info{};
             return d.getDeviceInfo(h, nullptr, 0x8, &info);
         }},
        {"toLoader", [](DevAPI& d, void* h) { return d.toLoader(h, nullptr, 0u, 0u, 1); }},
        {"toLoader v2", [](DevAPI& d, void* h) { return d.toLoader(h, nullptr, 0u, 0u, 3); }},
        {"clearCOS", [](DevAPI& d, void* h) { return d.clearCOS(h, nullptr); }},
        {"sendCommand", [](DevAPI& d, void* h) {
             // A whole 0xA9 packet for the pass-through. Its code later shows up in the module's
             // record of commands.
             const uint8_t packet[] = {0xEF, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0xA9};
             return d.sendCommand(h, nullptr, packet, sizeof packet, g_out, &g_outLength);
         }},
        {"formatDevice", [](DevAPI& d, void* h) { return d.formatDevice(h, nullptr, 0, nullptr, 0); }},
        {"signWithSM2", [](DevAPI& d, void* h) {
             size_t n = sizeof g_out;
             return d.signWithSM2(h, nullptr, g_key, sizeof g_key, g_out, &n);
         }},
        {"initdevice", [](DevAPI& d, void* h) {
             return d.initdevice(h, nullptr, reinterpret_cast<const uint8_t*>(ScriptedModule::PATH), 512);
         }},
        {"setCommCryptKey", [](DevAPI& d, void* h) { return d.setCommCryptKey(h, nullptr, g_key, sizeof g_key); }},
        {"importCommCryptKey",
         [](DevAPI& d, void* h) { return d.importCommCryptKey(h, nullptr, g_key, sizeof g_key); }},
        {"setUSBSelectiveSuspend", [](DevAPI& d, void* h) { return d.setUSBSelectiveSuspend(h, nullptr, 800); }},
    };
}

// With a null transport, every table call returns BASEAPI_INVALID and nothing is written.
// getSupportedDevInfo still answers from the class itself and rejects a null mask.
TEST_F(DirectRig, WithoutATransportEveryOperationSaysSoBeforeSending) {
    DevAPI_WBFMOCFPModule dev(nullptr, 194, 0);
    for (const NamedCall& c : fullClassCalls()) {
        EXPECT_EQ(c.call(dev, handle), COSRet::BASEAPI_INVALID) << c.name;
    }
    uint32_t mask = 0;
    EXPECT_EQ(dev.getSupportedDevInfo(&mask), COSRet::OK);
    EXPECT_EQ(mask, 0x369818u);
    EXPECT_EQ(dev.getSupportedDevInfo(nullptr), COSRet::ARGUMENTBAD);
    EXPECT_EQ(writes(), 0u);
}

TEST_F(DirectRig, WithoutAReplyParserOnlyEraseAndPassThroughGoOut) {
    WithoutParser<DevAPI_WBFMOCFPModule> dev(&transport, 194, 0);
    dev.dropParser();
    // Scripts status 0 for 0xFE, so the erase command is acknowledged.
    module.set(0xFE, 0x00);
    for (const NamedCall& c : fullClassCalls()) {
        const std::string name = c.name;
        const COSRet r = c.call(dev, handle);
        if (name == "clearCOS" || name == "sendCommand" || name == "setUSBSelectiveSuspend") {
            EXPECT_EQ(r, COSRet::OK) << name;
        } else {
            EXPECT_EQ(r, COSRet::RECVPARSER_INVALID) << name;
        }
    }
    // Across the whole table, the module records only these three commands.
    EXPECT_EQ(module.codes(), (std::vector<uint8_t>{0xFE, 0xA9, 0xFE}));
}

// The plain class's connect set-up sends nothing. Its device information comes without a module
// exchange, and session, format, signing and COS loading are NOT_SUPPORTED. The transport is never
// given a feature set, yet the class still returns one, with pidFromDevice false.
TEST_F(DirectRig, ThePlainClassHasNoSessionAndAnEmptyFeatureSet) {
    DevAPI_WBFMOCFPModulePure dev(&transport);
    EXPECT_EQ(connectSetUp(dev), COSRet::OK);  // the base's: nothing sent
    _COSAPI_DevInfo info{};
    EXPECT_EQ(dev.getDeviceInfo(handle, nullptr, 0x40000, &info), COSRet::OK);
    EXPECT_EQ(info.productId, 65535u);
    EXPECT_EQ(dev.setCommCryptKey(handle, nullptr, g_key, sizeof g_key), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(dev.importCommCryptKey(handle, nullptr, g_key, sizeof g_key), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(dev.formatDevice(handle, nullptr, 0, nullptr, 0), COSRet::NOT_SUPPORTED);
    size_t n = sizeof g_out;
    EXPECT_EQ(dev.signWithSM2(handle, nullptr, g_key, 16, g_out, &n), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(dev.updateCOS(handle, nullptr, g_key, size_t{16}, nullptr, nullptr, 1), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(dev.downloadCOS(handle, nullptr, g_key, size_t{16}, nullptr, nullptr), COSRet::NOT_SUPPORTED);
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(transport.moduleFeatures, nullptr);
    // Its feature set was never filled: the customer code stands in.
    ASSERT_NE(dev.featureSet(), nullptr);
    EXPECT_FALSE(dev.featureSet()->pidFromDevice);
}

// Every kind other than 1 and 3 is rejected with ARGUMENTBAD before anything is written.
TEST_F(DirectRig, OnlyKindsOneAndThreeSwitchToTheLoader) {
    DevAPI_WBFMOCFPModule dev(&transport, 194, 0);
    for (int kind : {0, 2, 4, -1}) {
        EXPECT_EQ(dev.toLoader(handle, nullptr, 0u, 0u, kind), COSRet::ARGUMENTBAD) << kind;
    }
    EXPECT_EQ(writes(), 0u);
}

// The plain class's default and the other cores' flag: the switch is awaited.
TEST_F(DirectRig, AnAwaitedSwitchMapsTheStatusAndTakesALineResetForASwitch) {
    DevAPI_WBFMOCFPModulePure dev(&transport);
    ASSERT_EQ(dev.loaderWaitsReply(), 1);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        COSRet expected;
    };
    // Status 0x00 gives OK, 0x01 gives UNKOWN and 0xFF gives COMMAND_CRC_ERROR. Failed reads with
    // COMMUNICATE_FAIL count as the line reset of a module that switched, so they give OK.
    // CONNECT_FAIL is passed up unchanged.
    const Case cases[] = {
        {"acknowledged", [&] { module.set(0xFD, 0x00); }, COSRet::OK},
        {"refused", [&] { module.set(0xFD, 0x01); }, COSRet::UNKOWN},
        {"busy", [&] { module.set(0xFD, 0xFF); }, COSRet::COMMAND_CRC_ERROR},
        {"line reset", [&] { module.model->failReads(std::deque<DevRet>(4, DevRet::COMMUNICATE_FAIL)); },
         COSRet::OK},
        {"other read failure", [&] { module.model->failReads({DevRet::CONNECT_FAIL}); }, COSRet::CONNECT_FAIL},
    };
    // The cases run in turn on one class and one handle. Each arrange scripts only the switch that
    // follows it.
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(dev.toLoader(handle, nullptr, 0u, 0u, 1), c.expected) << c.what;
    }
}

TEST_F(DirectRig, AWriteFailureOfAnAwaitedSwitchIsReported) {
    DevAPI_WBFMOCFPModule dev(&transport, 172, 1);
    module.model->failWrites({DevRet::CONNECT_FAIL});
    EXPECT_EQ(dev.toLoader(handle, nullptr, 0u, 0u, 3), COSRet::CONNECT_FAIL);
    // A communication failure counts as the line reset of a module that
    // switched, whether the write or the read met it.
    module.model->failWrites({DevRet::COMMUNICATE_FAIL});
    EXPECT_EQ(dev.toLoader(handle, nullptr, 0u, 0u, 3), COSRet::OK);
}

// After the set-up, the transport's moduleFeatures is the very object the class returns from
// featureSet. The session IV is stored in cryptParam, but activeCryptParam stays null until a key
// is set.
TEST_F(DirectRig, TheConnectSetUpFillsTheFeatureSetAndSharesIt) {
    DevAPI_WBFMOCFPModule dev(&transport, 194, 0);
    ASSERT_EQ(connectSetUp(dev), COSRet::OK);
    EXPECT_EQ(transport.moduleFeatures, dev.featureSet());
    EXPECT_TRUE(dev.featureSet()->commCryptSupported);
    EXPECT_TRUE(dev.featureSet()->pidFromDevice);
    // The session is open but not keyed: commands still go in clear.
    EXPECT_EQ(transport.activeCryptParam, nullptr);
    ASSERT_TRUE(transport.cryptParam.iv);
    EXPECT_EQ(Bytes(transport.cryptParam.iv.get(), transport.cryptParam.iv.get() + transport.cryptParam.ivLen),
              Bytes(16, 0x5A));
}

TEST_F(DirectRig, TheSessionKeyGoesWrappedAndKeysLaterCommands) {
    DevAPI_WBFMOCFPModule dev(&transport, 194, 0);
    ASSERT_EQ(connectSetUp(dev), COSRet::OK);
    // Clears the record, so received indices count only from the key exchanges.
    module.forget();

    // Status 0xFC on 0xB5 maps to COMMAND_INVALID, and the transport stays unkeyed.
    module.set(0xB5, 0xFC);
    EXPECT_EQ(dev.setCommCryptKey(handle, nullptr, g_key, sizeof g_key), COSRet::COMMAND_INVALID);
    EXPECT_EQ(transport.activeCryptParam, nullptr);

    module.set(0xB5, 0x00);
    ASSERT_EQ(dev.setCommCryptKey(handle, nullptr, g_key, sizeof g_key), COSRet::OK);
    EXPECT_EQ(transport.activeCryptParam, &transport.cryptParam);
    auto received = module.received();
    // received[0] is the refused attempt and received[1] the accepted one. Both go in clear
    // because no key was active yet.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].cmd, 0xB5);
    EXPECT_FALSE(received[1].enciphered);
    // SM2: C1 (64 bytes), C3 (32 bytes), C2 as long as the key.
    EXPECT_EQ(received[1].data.size(), 16u + 96u);
    // None of the key's bytes appear in plain form in the payload.
    EXPECT_EQ(std::search(received[1].data.begin(), received[1].data.end(), g_key, g_key + 16),
              received[1].data.end());

    // The module keys its side of the link too; session commands now travel
    // enciphered under the key and the IV of the session.
    module.model->withDevice(
        [](vtrnemu::VtrnModuleDevice& d) { d.setLinkKey(Bytes(g_key, g_key + 16), Bytes(16, 0x5A)); });
    // Only the getDeviceInfo exchange is recorded from here.
    module.forget();
    _COSAPI_DevInfo info{};
    EXPECT_EQ(dev.getDeviceInfo(handle, nullptr, 0x8000, &info), COSRet::OK);
    // The version string comes back intact over the enciphered link, so both sides agree on the
    // key and the IV.
    EXPECT_STREQ(info.versionString, "V3.1.69_01|");
    received = module.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].enciphered);

    // An empty key puts the connection back in clear without a word to the
    // module.
    module.model->withDevice([](vtrnemu::VtrnModuleDevice& d) { d.clearLinkKey(); });
    module.forget();
    // A null key clears activeCryptParam. The next command, 0xA9, is the only one recorded, and it
    // goes in clear.
    EXPECT_EQ(dev.setCommCryptKey(handle, nullptr, nullptr, 16), COSRet::OK);
    EXPECT_EQ(transport.activeCryptParam, nullptr);
    EXPECT_EQ(dev.getDeviceInfo(handle, nullptr, 0x8000, &info), COSRet::OK);
    received = module.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].cmd, 0xA9);
    EXPECT_FALSE(received[0].enciphered);
}

// In every case the set-up succeeds, but setCommCryptKey sends nothing and leaves the link in
// clear. A module revision without the cipher returns OK. A 24-byte key, or an IV reply of 8
// bytes, gives DATA_LEN_ERROR.
TEST(FPModuleSession, NoSessionKeyIsSentWhereItCannotBeUsed) {
    struct Case {
        const char* what;
        Bytes version;  // 0xA1 version bytes
        Bytes iv;       // 0xB1 reply
        size_t keyLength;
        COSRet expected;
    };
    const Case cases[] = {
        // Revision 1 of firmware line 1 takes no link key.
        {"module without link cipher", {0x00, 0x00, 0x00, 0x01}, Bytes(16, 0x5A), 16, COSRet::OK},
        {"key of another length", {0x00, 0x00, 0x00, 0x0E}, Bytes(16, 0x5A), 24, COSRet::DATA_LEN_ERROR},
        {"session without an IV", {0x00, 0x00, 0x00, 0x0E}, Bytes(8, 0x5A), 16, COSRet::DATA_LEN_ERROR},
    };
    // Zero bytes, 24 of them, so even the longest keyLength stays inside the array.
    const uint8_t key[24] = {};
    // Each case builds its own module, handle and transport, so no session state carries over
    // between cases.
    for (const Case& c : cases) {
        ScriptedModule m;
        m.set(0xA1, 0x00, deviceInfoReply(c.version, 32, 0, ScriptedModule::SERIAL));
        m.set(0xB1, 0x00, c.iv);
        m.set(0xB5, 0x00);
        const DevEnumElement element = m.devices.element(ScriptedModule::PATH);
        DevHandle* h = nullptr;
        ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &h), DevRet::OK);
        BaseAPIEx_WBFKey t(10);
        DevAPI_WBFMOCFPModule dev(&t, 194, 0);
        ASSERT_EQ(dev.initdevice(h, nullptr, reinterpret_cast<const uint8_t*>(ScriptedModule::PATH), 512),
                  COSRet::OK)
            << c.what;
        // Forgetting after the set-up leaves codes() holding only what setCommCryptKey sends.
        m.forget();
        EXPECT_EQ(dev.setCommCryptKey(h, nullptr, key, c.keyLength), c.expected) << c.what;
        EXPECT_TRUE(m.codes().empty()) << c.what;
        EXPECT_EQ(t.activeCryptParam, nullptr) << c.what;
        DeviceIo_DisConnect_Ex(h, nullptr);
    }
}

// Selective suspend asks the transport for its idle monitor: sub-command 8
// with the idle time behind the context's pointer.
TEST(FPModuleSelectiveSuspend, TheRequestCarriesTheIdleTimeToTheTransport) {
    // One record per exchange the device model sees: its mode, the context's sub-command, and the
    // idle time read as uint64_t.
    struct Seen {
        uint32_t mode;
        uint32_t subCommand;
        uint64_t idle;
    };
    std::vector<Seen> seen;
    testdev::TestDeviceType type;
    ASSERT_EQ(type.registration(), DevRet::OK);
    type.addDevice("usb0", std::make_shared<testdev::FunctionModel>(
                               [&](const testdev::Exchange& ex, std::vector<uint8_t>&) {
                                   // A null parameter is recorded as idle 0, so a missing pointer
                                   // fails the 800 and 300 checks rather than crashing.
                                   const uint64_t idle = ex.context->parameter != nullptr
                                                             ? *static_cast<const uint64_t*>(ex.context->parameter)
                                                             : 0;
                                   seen.push_back({ex.mode, ex.context->subCommand, idle});
                                   return DevRet::OK;
                               }));
    const DevEnumElement element = type.element("usb0");
    DevHandle* h = nullptr;
    ASSERT_EQ(DeviceIo_Connect_Ex(&element, nullptr, &h), DevRet::OK);
    BaseAPIEx_WBFKey transport(10);
    DevAPI_WBFMOCFPModulePure dev(&transport);
    // The caller's context is zeroed, and its subCommand and parameter must still be zero
    // afterwards. So the request's fields never stay behind in the caller's context.
    _cosDeviceContext caller{};
    EXPECT_EQ(dev.setUSBSelectiveSuspend(h, &caller, 800), COSRet::OK);
    // With no caller context at all, the idle time still reaches the transport.
    EXPECT_EQ(dev.setUSBSelectiveSuspend(h, nullptr, 300), COSRet::OK);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].mode, DEV_MODE_SEND);
    EXPECT_EQ(seen[0].subCommand, 8u);
    EXPECT_EQ(seen[0].idle, 800u);
    EXPECT_EQ(seen[1].idle, 300u);
    EXPECT_EQ(caller.subCommand, 0u);
    EXPECT_EQ(caller.parameter, nullptr);
    DeviceIo_DisConnect_Ex(h, nullptr);
}

// The guard values come from the settings in force.
TEST_F(DirectRig, GuardValuesComeFromTheSettings) {
    // Custom guard values, installed globally before the class is made. The first switch and the
    // erase must carry them.
    FPModuleSecrets custom = FPModuleSecrets::defaults();
    custom.toLoaderGuard = {0xDE, 0xAD, 0xBE, 0xEF};
    custom.clearGuardBlock.fill(0x42);
    FPModuleSecrets_Set(custom);
    DevAPI_WBFMOCFPModule dev(&transport, 194, 0);
    module.set(0xFE, 0x00);
    // 0xFD gets no answer, yet both switches below return OK.
    module.silence(0xFD);
    EXPECT_EQ(dev.toLoader(handle, nullptr, 0u, 0u, 1), COSRet::OK);
    EXPECT_EQ(dev.clearCOS(handle, nullptr), COSRet::OK);
    // Restores the defaults, so the third switch must carry the default guard and later tests
    // start from the defaults.
    FPModuleSecrets_Reset();
    EXPECT_EQ(dev.toLoader(handle, nullptr, 0u, 0u, 1), COSRet::OK);
    const auto received = module.received();
    // Three commands in order: the switch with the custom guard, the erase with the 128-byte
    // block, and the switch after the reset.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].data, (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(received[1].data, Bytes(128, 0x42));
    EXPECT_EQ(received[2].data, (Bytes{'V', 'T', 'L', '1'}));
}

}  // namespace
}  // namespace devclass

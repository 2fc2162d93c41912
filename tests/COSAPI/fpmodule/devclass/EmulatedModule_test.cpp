// The match-on-chip device class through the facade against the emulated
// module (written from the module's side, apart from the host code): the
// connect set-up, every device-information field, the link session key as
// the module checks it, the loader switch and the erase followed by the
// module's re-enumeration, selective suspend, and the module's faults.
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "COSAPI.h"
#include "FPModuleSecrets.h"
#include "FpEmuConstants.h"
#include "FpModule.h"
#include "FpModuleTestDevice.h"
#include "ScriptedModule.h"

namespace devclass {
namespace {

using fpemu::FaultKind;
using fpemu::FpModule;
using fpemu::FpModuleConfig;
using fpemu::FpModuleTestDevice;

constexpr auto kWait = std::chrono::seconds(5);

FpModuleConfig quickConfig() {
    FpModuleConfig cfg;
    cfg.reenumerateDelayMs = 10;
    return cfg;
}

// The facade's element of the device at `path` under `cosType`, as an
// enumeration lists it; cosType -1 when none does.
_COSAPI_ENUM_ELEMENT listedAt(const std::string& path, _COSAPI_COSTYPE cosType) {
    const std::vector<_COSAPI_ENUM_ELEMENT> found = listed(cosType, path);
    _COSAPI_ENUM_ELEMENT none{};
    none.cosType = -1;
    return found.size() == 1 ? found[0] : none;
}

class EmulatedModule : public ::testing::Test {
protected:
    explicit EmulatedModule(FpModuleConfig cfg = quickConfig())
        : module(std::make_shared<FpModule>(cfg)), device(module) {}

    void SetUp() override { ASSERT_TRUE(device.registered()); }

    std::string path() const { return device.element().devName; }

    void connect() {
        const _COSAPI_ENUM_ELEMENT e = listedAt(path(), 194);
        ASSERT_EQ(e.cosType, 194);
        conn.reset(new Connection(e));
        ASSERT_EQ(conn->result, COSRet::OK);
        module->clearCommands();
    }

    std::vector<int> codes() const {
        std::vector<int> out;
        for (const auto& c : module->commands()) out.push_back(c.code);
        return out;
    }

    std::shared_ptr<FpModule> module;
    FpModuleTestDevice device;
    std::unique_ptr<Connection> conn;
};

// The host's settings and the module's firmware values, side by side.
TEST(FPModuleSecretsAgreement, TheHostHoldsWhatTheModulesCheck) {
    const FPModuleSecrets& host = FPModuleSecrets::defaults();
    EXPECT_EQ(host.keyWrapPublicKey, fpemu::kKeyWrapPublicKey);
    EXPECT_EQ(host.toLoaderGuard, fpemu::kToLoaderGuardV1);
    EXPECT_EQ(host.toLoaderGuardV2, fpemu::kToLoaderGuardV2);
    EXPECT_EQ(host.clearGuardBlock, fpemu::kClearGuardBlock);
    EXPECT_EQ(host.moduleAuthPublicKey, fpemu::kModuleAuthPublicKey);
    EXPECT_EQ(host.certProtectSeed, fpemu::kCertProtectSeed);
}

TEST_F(EmulatedModule, ConnectOpensTheLinkSessionInClear) {
    connect();
    EXPECT_FALSE(module->linkKeyInForce());
    _COSAPI_DevInfo info;
    ASSERT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x8, &info), COSRet::OK);
    const auto commands = module->commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_FALSE(commands[0].enciphered);
}

TEST_F(EmulatedModule, EveryFieldAsTheModuleHoldsIt) {
    connect();
    const FpModuleConfig& cfg = module->config();
    _COSAPI_DevInfo info;
    ASSERT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x369818 | 0x2, &info), COSRet::OK);
    EXPECT_EQ(codes(), (std::vector<int>{0xA1, 0xB7, 0xA7, 0xA9, 0xFC}));
    EXPECT_EQ(info.cosType, 194);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.pbSerialNumber), 32), cfg.serial);
    uint8_t version[4];
    std::memcpy(version, cfg.versionBytes.data(), 4);
    version[0] = static_cast<uint8_t>(version[0] + 1);
    EXPECT_EQ(std::memcmp(&info.firmwareVersion, version, 4), 0);
    EXPECT_EQ(info.recordCapacity, cfg.capacity);
    EXPECT_EQ(info.firstRecordIndex, cfg.firstSlot);
    EXPECT_EQ(info.enrollPressCount, cfg.pressCount);
    EXPECT_EQ(info.enrollPressCount2, cfg.pressCount);
    EXPECT_EQ(info.productId, cfg.productId16);
    EXPECT_EQ(std::string(info.versionString), cfg.versionText);
    const auto chip = module->chipId();
    EXPECT_EQ(std::memcmp(info.chipId, chip.data(), 32), 0);

    // The driver's own masks.
    for (uint32_t mask : {0x361800u, 0x10u, 0x8000u}) {
        EXPECT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, mask, &info), COSRet::OK) << std::hex << mask;
    }
}

TEST_F(EmulatedModule, TheSessionKeyIsAcceptedByTheModuleAndKeysTheLink) {
    connect();
    uint8_t key[16];
    ASSERT_EQ(RAND_bytes(key, sizeof key), 1);
    ASSERT_EQ(COSAPI_SetCommCryptKey(*conn, nullptr, key, sizeof key), COSRet::OK);
    EXPECT_TRUE(module->linkKeyInForce());

    // Session commands go enciphered and the module understands them; key
    // material still goes in clear.
    _COSAPI_DevInfo info;
    ASSERT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x8000 | 0x8, &info), COSRet::OK);
    EXPECT_EQ(std::string(info.versionString), module->config().versionText);
    const uint8_t material[] = {1, 2, 3, 4};
    EXPECT_EQ(COSAPI_ImportCommCryptKey(*conn, nullptr, material, sizeof material), COSRet::OK);
    auto commands = module->commands();
    ASSERT_EQ(commands.size(), 4u);  // B5, A1, A9, B0
    EXPECT_EQ(commands[0].code, 0xB5);
    EXPECT_FALSE(commands[0].enciphered);
    EXPECT_EQ(commands[0].answer, 0x00);
    EXPECT_TRUE(commands[1].enciphered);
    EXPECT_TRUE(commands[2].enciphered);
    EXPECT_EQ(commands[3].code, 0xB0);
    EXPECT_FALSE(commands[3].enciphered);

    // A reply that comes back in clear on a keyed link is refused.
    module->armFault({FaultKind::PlainReply, 1, 0xA9});
    EXPECT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x8000, &info), COSRet::RECEIVE_DATA_INVALID);

    // Without a key the connection goes back to clear commands.
    module->clearCommands();
    ASSERT_EQ(COSAPI_SetCommCryptKey(*conn, nullptr, nullptr, 0), COSRet::OK);
    ASSERT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x8000, &info), COSRet::OK);
    commands = module->commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_FALSE(commands[0].enciphered);
}

TEST_F(EmulatedModule, AKeyWrappedUnderAnotherPublicKeyIsRefusedByTheModule) {
    connect();
    FPModuleSecrets other = FPModuleSecrets::defaults();
    other.keyWrapPublicKey = fpemu::kModuleAuthPublicKey;  // a valid point, not the module's key
    FPModuleSecrets_Set(other);
    uint8_t key[16];
    ASSERT_EQ(RAND_bytes(key, sizeof key), 1);
    const COSRet r = COSAPI_SetCommCryptKey(*conn, nullptr, key, sizeof key);
    FPModuleSecrets_Reset();
    EXPECT_EQ(r, COSRet::UNKOWN);  // the module's "failed"
    EXPECT_FALSE(module->linkKeyInForce());
    _COSAPI_DevInfo info;
    EXPECT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x8, &info), COSRet::OK);
}

TEST_F(EmulatedModule, TheLoaderSwitchReenumeratesTheModuleInLoaderMode) {
    connect();
    const unsigned before = device.generation();
    // Firmware 3.1.69 takes the second form.
    ASSERT_EQ(COSAPI_FPModule_ToLoader_V2(*conn, nullptr, 0, 0), COSRet::OK);
    conn.reset();
    ASSERT_TRUE(device.waitPresent(before + 1, kWait));
    EXPECT_EQ(module->mode(), fpemu::ModuleMode::Loader);

    // As a module it answers that it is in another state; as a loader it
    // connects.
    const _COSAPI_ENUM_ELEMENT asModule = listedAt(path(), 194);
    ASSERT_EQ(asModule.cosType, 194);
    Connection refused(asModule);
    EXPECT_EQ(refused.result, COSRet::DEV_STATE_INVALID);
    const _COSAPI_ENUM_ELEMENT asLoader = listedAt(path(), 185);
    ASSERT_EQ(asLoader.cosType, 185);
    Connection loader(asLoader);
    EXPECT_EQ(loader.result, COSRet::OK);
}

TEST_F(EmulatedModule, ARefusedSwitchLeavesAReplyThatTheNextConnectDrains) {
    connect();
    // The first form is refused by this firmware, and the module's answer
    // stays in the pipe: the switch does not read it.
    ASSERT_EQ(COSAPI_FPModule_ToLoader(*conn, nullptr, 0, 0), COSRet::OK);
    const auto commands = module->commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].code, 0xFD);
    EXPECT_EQ(commands[0].answer, fpemu::status::kFailed);
    EXPECT_EQ(module->mode(), fpemu::ModuleMode::Normal);
    conn.reset();

    connect();
    _COSAPI_DevInfo info;
    EXPECT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x369818, &info), COSRet::OK);
}

TEST_F(EmulatedModule, EraseSendsTheModuleToItsBootLoader) {
    connect();
    const unsigned before = device.generation();
    ASSERT_EQ(COSAPI_FPModule_ClearCOS(*conn, nullptr), COSRet::OK);
    conn.reset();
    ASSERT_TRUE(device.waitPresent(before + 1, kWait));
    EXPECT_EQ(module->mode(), fpemu::ModuleMode::BootLoader);
    EXPECT_EQ(listedAt(path(), fpemu::kBootLoaderCosType).cosType, fpemu::kBootLoaderCosType);
}

TEST_F(EmulatedModule, SelectiveSuspendNeverReachesTheModule) {
    connect();
    EXPECT_EQ(COSAPI_SetUSBSelectiveSuspend(*conn, nullptr, 800), COSRet::OK);
    EXPECT_EQ(COSAPI_SetUSBSelectiveSuspend(*conn, nullptr, 800), COSRet::OK);
    EXPECT_TRUE(module->commands().empty());
    _COSAPI_DevInfo info;
    EXPECT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x8, &info), COSRet::OK);
}

TEST_F(EmulatedModule, FaultsOfTheModuleBecomeTheirCodes) {
    connect();
    struct Case {
        FaultKind kind;
        COSRet expected;
    };
    const Case cases[] = {
        {FaultKind::Busy, COSRet::COMMAND_CRC_ERROR},
        {FaultKind::BadCrc, COSRet::RECEIVE_DATA_INVALID},
        // A failed read is written again, and the module answers the second time.
        {FaultKind::IoError, COSRet::OK},
    };
    for (const Case& c : cases) {
        module->armFault({c.kind, 1, 0xA9});
        _COSAPI_DevInfo info;
        EXPECT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x8000, &info), c.expected) << fpemu::faultKindName(c.kind);
    }
    // The module takes the command and says nothing: two seconds later the
    // read gives up.
    module->armFault({FaultKind::Silence, 1, 0xFC});
    _COSAPI_DevInfo info;
    EXPECT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x200000, &info), COSRet::DEV_TIMEOUT);
}

class ModuleWithoutLinkCipher : public EmulatedModule {
protected:
    static FpModuleConfig config() {
        FpModuleConfig cfg = quickConfig();
        cfg.linkCipherSupported = false;
        return cfg;
    }
    ModuleWithoutLinkCipher() : EmulatedModule(config()) {}
};

// The firmware revision announces the cipher, but this module refuses the
// key: the refusal comes back and the link stays in clear.
TEST_F(ModuleWithoutLinkCipher, TheRefusedKeyLeavesTheLinkInClear) {
    connect();
    uint8_t key[16];
    ASSERT_EQ(RAND_bytes(key, sizeof key), 1);
    EXPECT_EQ(COSAPI_SetCommCryptKey(*conn, nullptr, key, sizeof key), COSRet::COMMAND_INVALID);
    _COSAPI_DevInfo info;
    EXPECT_EQ(COSAPI_GetDeviceInfo(*conn, nullptr, 0x8, &info), COSRet::OK);
    EXPECT_FALSE(module->commands().back().enciphered);
}

}  // namespace
}  // namespace devclass

// The carried firmware's table, the version rules, the machine's operation-log
// flags and the firmware check with its two opens (switch to the loader,
// then write and hand back the re-enumerated module), run against the
// emulated module through the facade.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConfigManager.h"
#include "FacadeConnection.h"
#include "FpEmuConstants.h"
#include "FpModule.h"
#include "FpModuleTestDevice.h"
#include "TestConfig.h"
#include "vtbio_firmware.h"

namespace {

using devclass::Connection;
using fpemu::FaultKind;
using fpemu::FpModule;
using fpemu::FpModuleConfig;
using fpemu::FpModuleTestDevice;
using fpemu::ModuleMode;
using Bytes = std::vector<uint8_t>;

// COS type the emulated module enumerates with in normal mode; element() looks the module up under
// it by default, and after a full update the caller's element is expected to come back with it.
constexpr _COSAPI_COSTYPE MODULE_COS = 194;
constexpr int CMD_TO_LOADER = 0xFD;
constexpr int CMD_ERASE = 0xFE;
constexpr int INS_WRITE = 0x32;
constexpr int INS_FINISH = 0x33;
// Upper bound for waitGeneration, that is, for the module to show up again on the bus after it
// re-enumerates.
constexpr auto kWait = std::chrono::seconds(5);
// Version text of the carried image. After a successful write the module reports exactly this, and
// a module on another patch of 3.1 counts as needing an update.
const char* const kCarried = "V3.1.69_01|";

// ---- Table and rules ----

TEST(CarriedFirmwareTable, OneImageForTheMatchOnChipModulesAndTheirLoaders) {
    // The table has exactly one entry, shared by every COS type listed in it.
    ASSERT_EQ(g_firmwareCount, 1u);
    const firmwareInfo& fw = g_firmwares[0];
    EXPECT_EQ(std::vector<_COSAPI_COSTYPE>(fw.cosTypes, fw.cosTypes + fw.cosTypeCount),
              (std::vector<_COSAPI_COSTYPE>{185, 194, 198, 200, 202, 204, 225, 160}));
    EXPECT_EQ(fw.version, g_firmware_version_vt209);
    EXPECT_EQ(fw.image, g_firmware_data_vt209);
    EXPECT_EQ(fw.length, g_firmware_length_vt209);
    EXPECT_EQ(fw.standIn, g_firmware_is_standin_vt209);
    // Listed types all resolve to that same entry. Unlisted ones resolve to null, including 189
    // and 195, which fall between listed values.
    for (_COSAPI_COSTYPE c : {185, 194, 160, 225}) EXPECT_EQ(vtbio_firmware_for(c), &fw) << c;
    for (_COSAPI_COSTYPE c : {0, 20, 189, 195}) EXPECT_EQ(vtbio_firmware_for(c), nullptr) << c;
}

// An update is expected only when major and minor equal the target's and the patch differs. The
// build after the underscore is ignored. Any malformed, null or non-numeric string on either side
// gives false. Patch 325 and the sixteen-character field both give false, although their values
// differ from 69.
TEST(VersionRules, AnUpdateIsNeededForAnotherPatchOfTheSameMajorAndMinor) {
    struct Case {
        const char* target;
        const char* module;
        bool needed;
    } cases[] = {
        {kCarried, "V3.1.68_01|", true},
        {kCarried, "V3.1.70_00|", true},
        {kCarried, "V3.1.0_01|", true},
        {kCarried, "V3.1.69_05|", false},  // the build does not count
        {kCarried, "V3.1.69_01|", false},
        {kCarried, "V3.2.10_01|", false},
        {kCarried, "V2.1.60_01|", false},
        {kCarried, "V3.1.325_01|", false},  // 325 is 69 in eight bits
        {kCarried, "V3.1.0000000000000068_01|", false},  // a field of sixteen characters
        {kCarried, "V3.1.68", false},
        {kCarried, "", false},
        {kCarried, nullptr, false},
        {nullptr, "V3.1.68_01|", false},
        {"V3.1.x_01|", "V3.1.68_01|", false},
    };
    // A null pointer is printed as "(null)" because streaming a null char pointer is undefined.
    for (const Case& c : cases) {
        EXPECT_EQ(vtbio_check_need_update(c.target, c.module), c.needed)
            << (c.target ? c.target : "(null)") << " / " << (c.module ? c.module : "(null)");
    }
}

TEST(VersionRules, TheSecondLoaderSwitchFromPatch68OfLines3Dot0And3Dot1) {
    struct Case {
        const char* module;
        bool second;
    } cases[] = {
        {"V3.1.67_01|", false}, {"V3.1.68_01|", true}, {"V3.0.68_00|", true},  {"V3.1.255_01|", true},
        {"V3.0.67_09|", false}, {"V3.2.70_01|", false}, {"V4.1.70_01|", false}, {"V2.1.70_01|", false},
        {"V3.1.68", false},     {"V3.1.68_|", false},   {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vtbio_is_to_loader_new_version(c.module), c.second) << (c.module ? c.module : "(null)");
    }
}

// ---- The configuration and the emulated module ----

// A scratch configuration with COS 194 configured for updates through the
// loader 185, re-read by the driver.
class ScratchFirmwareConfig {
public:
    // Writes the default update-enabled document at once, so the driver reads it before the
    // module's device is made.
    ScratchFirmwareConfig() { write([](cJSON*) {}); }

    // Writes the document after `edit` changed its COS-type entry.
    template <class Edit>
    void write(Edit edit) {
        // Each write starts again from the default document, so earlier edits and added operation
        // logs are dropped. That is how a test clears the machine's flag.
        vttest::Json doc = vttest::defaultDocument();
        // Edits reach only the first entry of support_cos_types.
        cJSON* entry = vttest::firstElement(doc.get(), "support_cos_types");
        vttest::setMember(entry, "update_firmware_valid", "1");
        vttest::setMember(entry, "loader_cos_types", "[185]");
        edit(entry);
        m_doc = std::move(doc);
        flush();
    }
    // Appends one operation-log entry to the current document and flushes it, so a flag can be
    // planted for any serial.
    void addOpLog(const char* serial, const char* operation) {
        cJSON* log = cJSON_CreateObject();
        cJSON_AddStringToObject(log, "device_sn", serial);
        cJSON_AddStringToObject(log, "operation", operation);
        cJSON_AddStringToObject(log, "timestamp", "2024-01-01 00:00:00:000");
        cJSON_AddItemToArray(cJSON_GetObjectItemCaseSensitive(m_doc.get(), "operation_logs"), log);
        flush();
    }
    std::string text() const { return m_scratch.read(); }
    const vttest::ScratchConfig& scratch() const { return m_scratch; }

private:
    // Writes the scratch file, then has ConfigManager load it again, so the next driver call reads
    // the change.
    void flush() {
        m_scratch.write(vttest::print(m_doc.get()));
        ConfigManager::getInstance()->loadConfig(true);
    }

    vttest::ScratchConfig m_scratch;
    vttest::Json m_doc;
};

// What a listener heard, in order.
struct Steps {
    // Distinct steps in order, with consecutive Writing reports folded into one.
    std::vector<vtbio_firmware_step> steps;
    // Every percent reported with Writing, in order.
    std::vector<size_t> writing;
    // Callback with a plain function signature. The argument is the Steps object that listener()
    // binds. Example: Writing 0, Writing 50, Writing 100, Restarting leaves steps {Writing,
    // Restarting} and writing {0, 50, 100}.
    static void hear(void* argument, vtbio_firmware_step step, size_t percent) {
        Steps* self = static_cast<Steps*>(argument);
        if (step == vtbio_firmware_step::Writing) {
            self->writing.push_back(percent);
            if (!self->steps.empty() && self->steps.back() == step) return;
        }
        self->steps.push_back(step);
    }
    // Binds this object's address. FirmwareCheck resets steps by assignment, so the address stays
    // the same.
    vtbio_firmware_listener listener() { return {&Steps::hear, this}; }
};

// Patch 68 is older than the carried 69, so the default module needs an update. A short
// re-enumeration delay keeps the waits brief; loader tests pass -1 so the module never returns.
FpModuleConfig moduleConfig(const std::string& version = "V3.1.68_01|") {
    FpModuleConfig cfg;
    cfg.versionText = version;
    cfg.reenumerateDelayMs = 10;
    return cfg;
}

// The emulated module on its own device, with the driver's scratch
// configuration. One at a time: the module's device types are the real ones.
struct Rig {
    // Members are built in declaration order, so the configuration is written before the module's
    // device appears, and the device goes away before the configuration.
    explicit Rig(const FpModuleConfig& cfg) : module(std::make_shared<FpModule>(cfg)), device(module) {}
    ScratchFirmwareConfig config;
    std::shared_ptr<FpModule> module;
    FpModuleTestDevice device;
};

class FirmwareCheck : public ::testing::Test {
protected:
    // Subclasses pass their own module configuration; the default is the older-patch module.
    explicit FirmwareCheck(FpModuleConfig cfg = moduleConfig()) : m_cfg(cfg) {}

    void SetUp() override {
        // An ASSERT inside use() only returns from use(), so SetUp still sets the environment and
        // pauses.
        use(m_cfg);
        // The tests below show that only the value "1" lets an entry flagged standIn be written.
        setenv(VTBIO_FIRMWARE_STANDIN_ENV, "1", 1);
        // Shortens both pauses for the tests. TearDown restores them by assigning a
        // value-initialised struct.
        vtbio_firmware_pause_settings() = {100, 100};
    }
    void TearDown() override {
        unsetenv(VTBIO_FIRMWARE_STANDIN_ENV);
        vtbio_firmware_pause_settings() = vtbio_firmware_pauses{};
    }

    // A fresh module made as cfg says, in place of the one before.
    void use(const FpModuleConfig& cfg) {
        // The old rig is destroyed before the new one is made, so only one emulated device with
        // the real device types exists at a time.
        rig.reset();
        rig.reset(new Rig(cfg));
        ASSERT_TRUE(rig->device.registered());
        module = rig->module;
        // Clears whatever a listener heard from the previous module.
        steps = Steps{};
    }

    // The module as the facade lists it now under `cosType`.
    _COSAPI_ENUM_ELEMENT element(_COSAPI_COSTYPE cosType = MODULE_COS) const {
        // Anything other than exactly one match gives an element with cosType -1. That never
        // equals a real type, so tests comparing the type fail instead of using a stale path.
        const auto found = devclass::listed(cosType, rig->device.element().devName);
        _COSAPI_ENUM_ELEMENT none{};
        none.cosType = -1;
        return found.size() == 1 ? found[0] : none;
    }
    // Counts the module's recorded commands with this code since the last clearCommands.
    size_t count(int code) const {
        const auto commands = module->commands();
        return static_cast<size_t>(std::count_if(commands.begin(), commands.end(),
                                                 [code](const fpemu::CommandRecord& r) { return r.code == code; }));
    }
    // Runs the check on the module as it is listed now.
    COSRet check(_COSAPI_ENUM_ELEMENT* listed = nullptr) {
        // The element is read afresh on every call, so after re-enumeration the check finds the
        // module at its new path.
        _COSAPI_ENUM_ELEMENT e = element();
        _cosDeviceContext context{};
        vtbio_firmware_listener l = steps.listener();
        // The check may rewrite e to the module's new path; the caller gets that element only if
        // it asks.
        const COSRet r = vtbio_try_update_firmware(e, context, &l);
        if (listed != nullptr) *listed = e;
        return r;
    }
    std::string runningVersion() const {
        // Opens its own connection. "(unreadable)" on a failed open or info read makes a version
        // comparison fail rather than crash.
        Connection conn(element());
        _COSAPI_DevInfo info{};
        if (conn.result != COSRet::OK ||
            COSAPI_GetDeviceInfo(conn, nullptr, COSAPI_DEVINFO_VERSIONSTRING, &info) != COSRet::OK) {
            return "(unreadable)";
        }
        return info.versionString;
    }
    // Each enumeration of the device raises its generation, so waiting for generation + 1 means
    // one re-enumeration happened.
    bool waitGeneration(unsigned generation) const { return rig->device.waitPresent(generation, kWait); }
    unsigned generation() const { return rig->device.generation(); }
    ScratchFirmwareConfig& config() { return rig->config; }

    // The carried image as the loader stores it: whole blocks.
    static Bytes carriedAsStored() {
        Bytes image(g_firmware_data_vt209, g_firmware_data_vt209 + g_firmware_length_vt209);
        // Rounds the length up to whole 4096-byte blocks and pads with 0xFF. Example: 188952 bytes
        // is 46 blocks plus 536 bytes, so 47 blocks or 192512 bytes.
        image.resize((image.size() + 4095) / 4096 * 4096, 0xFF);
        return image;
    }

    FpModuleConfig m_cfg;
    std::unique_ptr<Rig> rig;
    std::shared_ptr<FpModule> module;
    Steps steps;
};

// The module with an older patch: the first check switches it to its
// loader, the second writes the carried image through the loader and hands
// back the module as it enumerates now; the machine's flag then stops every
// later check before it reaches a module.
TEST_F(FirmwareCheck, TheTwoOpensBringTheModuleToTheCarriedVersionOnce) {
    const unsigned first = generation();
    // The first open only switches to the loader: one TO_LOADER, one SwitchingToLoader step,
    // FILE_NOT_FOUND returned, and no flag yet.
    ASSERT_EQ(check(), COSRet::FILE_NOT_FOUND);
    EXPECT_EQ(count(CMD_TO_LOADER), 1u);
    EXPECT_EQ(steps.steps, (std::vector<vtbio_firmware_step>{vtbio_firmware_step::SwitchingToLoader}));
    ASSERT_TRUE(waitGeneration(first + 1));
    EXPECT_EQ(module->mode(), ModuleMode::Loader);
    EXPECT_FALSE(VTBio_Util_GetUpdateFWFlag());

    module->clearCommands();
    steps = Steps{};
    // Where the loader enumerated. After the write the module is expected at a different path.
    const std::string loaderPath = rig->device.element().devName;
    _COSAPI_ENUM_ELEMENT after{};
    ASSERT_EQ(check(&after), COSRet::OK);
    EXPECT_EQ(module->mode(), ModuleMode::Normal);
    EXPECT_EQ(module->versionText(), kCarried);
    EXPECT_EQ(module->firmwareImage(), carriedAsStored());
    // Begin, 47 blocks, end, then the finish.
    EXPECT_EQ(count(INS_WRITE), 49u);
    EXPECT_EQ(count(INS_FINISH), 1u);

    // The caller's element names the module where it enumerates now.
    EXPECT_EQ(after.cosType, MODULE_COS);
    EXPECT_STREQ(after.devName, rig->device.element().devName);
    EXPECT_NE(loaderPath, after.devName);
    EXPECT_EQ(runningVersion(), kCarried);

    EXPECT_EQ(steps.steps, (std::vector<vtbio_firmware_step>{vtbio_firmware_step::Writing,
                                                               vtbio_firmware_step::Restarting,
                                                               vtbio_firmware_step::Updated}));
    // One progress report more than the 47 blocks, rising from 0 to 100.
    ASSERT_EQ(steps.writing.size(), 48u);
    EXPECT_EQ(steps.writing.front(), 0u);
    EXPECT_EQ(steps.writing.back(), 100u);
    EXPECT_TRUE(std::is_sorted(steps.writing.begin(), steps.writing.end()));

    // Recorded once for the machine.
    EXPECT_TRUE(VTBio_Util_GetUpdateFWFlag());
    // The flag is stored as an update_firmware operation-log entry in the scratch file.
    EXPECT_NE(config().text().find("\"update_firmware\""), std::string::npos);
    EXPECT_NE(config().text().find("\"0000000000000000\""), std::string::npos);

    // Another module of an older patch is left as it is.
    module->clearCommands();
    steps = Steps{};
    // With the flag set, a further check returns OK before any command reaches the module and
    // reports no step.
    ASSERT_EQ(check(), COSRet::OK);
    EXPECT_TRUE(module->commands().empty());
    EXPECT_TRUE(steps.steps.empty());
}

// The TO_LOADER payload is picked from the module's version: the first guard below patch 68, the
// second from 68 up, as vtbio_is_to_loader_new_version decides.
TEST_F(FirmwareCheck, TheLoaderSwitchFormFollowsTheModulesVersion) {
    struct Case {
        const char* version;
        std::array<uint8_t, 4> guard;
    } cases[] = {
        {"V3.1.67_01|", fpemu::kToLoaderGuardV1},
        {"V3.1.68_01|", fpemu::kToLoaderGuardV2},
        {"V3.1.70_00|", fpemu::kToLoaderGuardV2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // A fresh module per case, so each starts in normal mode with no recorded commands.
        use(moduleConfig(c.version));
        const unsigned before = generation();
        ASSERT_EQ(check(), COSRet::FILE_NOT_FOUND);
        const auto commands = module->commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back().code, CMD_TO_LOADER);
        EXPECT_EQ(commands.back().payload, Bytes(c.guard.begin(), c.guard.end()));
        ASSERT_TRUE(waitGeneration(before + 1));
        EXPECT_EQ(module->mode(), ModuleMode::Loader);
    }
}

TEST_F(FirmwareCheck, AModuleThatNeedsNoUpdateIsLeftAlone) {
    // None of these versions needs an update. The check returns OK, sends no TO_LOADER, leaves the
    // element byte for byte as it was, and sets no flag.
    for (const char* version : {"V3.1.69_05|", "V3.2.10_01|", "V2.1.60_01|", "V3.1.0000000000000068_01|"}) {
        SCOPED_TRACE(version);
        use(moduleConfig(version));
        _COSAPI_ENUM_ELEMENT e = element();
        const _COSAPI_ENUM_ELEMENT before = e;
        _cosDeviceContext context{};
        EXPECT_EQ(vtbio_try_update_firmware(e, context), COSRet::OK);
        EXPECT_EQ(module->mode(), ModuleMode::Normal);
        EXPECT_EQ(count(CMD_TO_LOADER), 0u);
        EXPECT_EQ(std::memcmp(&e, &before, sizeof e), 0);
        EXPECT_FALSE(VTBio_Util_GetUpdateFWFlag());
    }
}

// The check ends before any facade call when the configuration or the
// machine says so.
TEST_F(FirmwareCheck, TheConfigurationAndTheFlagStopTheCheckBeforeTheModule) {
    // With updates off in the configuration, the check returns OK and sends nothing.
    config().write([](cJSON* entry) { vttest::setMember(entry, "update_firmware_valid", "0"); });
    EXPECT_EQ(check(), COSRet::OK);
    EXPECT_TRUE(module->commands().empty());

    // Restores updates; the op log added next then counts whatever its serial.
    config().write([](cJSON*) {});
    config().addOpLog("SOMEMODULE000001", "update_firmware");
    EXPECT_EQ(check(), COSRet::OK);
    EXPECT_TRUE(module->commands().empty());

    // A COS type the configuration does not list, and one it lists that the
    // carried firmware does not serve.
    config().write([](cJSON* entry) { vttest::setMember(entry, "cos_type", "198"); });
    EXPECT_EQ(check(), COSRet::NOT_SUPPORTED);
    config().write([](cJSON* entry) { vttest::setMember(entry, "cos_type", "189"); });
    _COSAPI_ENUM_ELEMENT e = element();
    // Forced, since the module enumerates as 194. 189 is configured, but the carried table does
    // not serve it, so no image is found.
    e.cosType = 189;
    _cosDeviceContext context{};
    EXPECT_EQ(vtbio_try_update_firmware(e, context), COSRet::FILE_NOT_FOUND);
    EXPECT_TRUE(module->commands().empty());
    EXPECT_EQ(module->mode(), ModuleMode::Normal);
}

// A carried image that is no module firmware never reaches a module.
TEST_F(FirmwareCheck, ABadCarriedImageLeavesTheModuleAsItWas) {
    // Each case spoils one property of an otherwise usable image. The overlong one begins with the
    // magic, so only its length is wrong.
    const Bytes noMagic(188952, 0x11);
    Bytes tooLong(VTBIO_FIRMWARE_MAX_LENGTH + 1, 0x22);
    std::memcpy(tooLong.data(), VTBIO_FIRMWARE_MAGIC, VTBIO_FIRMWARE_MAGIC_SIZE);
    const Bytes good(g_firmware_data_vt209, g_firmware_data_vt209 + g_firmware_length_vt209);
    struct Case {
        const char* name;
        const uint8_t* image;
        size_t length;
        const char* version;
    } cases[] = {
        {"no magic", noMagic.data(), noMagic.size(), kCarried},
        {"longer than the store", tooLong.data(), tooLong.size(), kCarried},
        {"no image", nullptr, 188952, kCarried},
        {"shorter than the magic", good.data(), 4, kCarried},
        {"unreadable version", good.data(), good.size(), "V3.1.69"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A table entry with the carried COS types and standIn false, so only the case's image,
        // length or version decides.
        const firmwareInfo bad = {g_firmwares[0].cosTypes, g_firmwares[0].cosTypeCount, c.version, c.length, c.image,
                                  false};
        _COSAPI_ENUM_ELEMENT e = element();
        _cosDeviceContext context{};
        // Every bad image is rejected as invalid data before any command reaches the module.
        EXPECT_EQ(vtbio_try_update_firmware_with(bad, e, context, nullptr), COSRet::IN_DATA_INVALID);
        EXPECT_TRUE(module->commands().empty());
        EXPECT_EQ(module->mode(), ModuleMode::Normal);
    }
}

// With the entry flagged standIn, an unset variable, "0" or "yes" make the check return OK without
// touching the module. Only "1" lets it go on, and it then switches to the loader as in the first
// test.
TEST_F(FirmwareCheck, TheBuildsStandInIsWrittenOnlyWhereATestAllowsIt) {
    const firmwareInfo standIn = {g_firmwares[0].cosTypes, g_firmwares[0].cosTypeCount, g_firmwares[0].version,
                                  g_firmwares[0].length, g_firmwares[0].image, true};
    for (const char* value : {static_cast<const char*>(nullptr), "0", "yes"}) {
        if (value != nullptr) {
            setenv(VTBIO_FIRMWARE_STANDIN_ENV, value, 1);
        } else {
            unsetenv(VTBIO_FIRMWARE_STANDIN_ENV);
        }
        _COSAPI_ENUM_ELEMENT e = element();
        _cosDeviceContext context{};
        EXPECT_EQ(vtbio_try_update_firmware_with(standIn, e, context, nullptr), COSRet::OK);
        EXPECT_TRUE(module->commands().empty());
    }
    setenv(VTBIO_FIRMWARE_STANDIN_ENV, "1", 1);
    _COSAPI_ENUM_ELEMENT e = element();
    _cosDeviceContext context{};
    EXPECT_EQ(vtbio_try_update_firmware_with(standIn, e, context, nullptr), COSRet::FILE_NOT_FOUND);
}

// ---- The module already in its loader ----

class LoaderFirmwareCheck : public FirmwareCheck {
protected:
    // The module starts in its loader, so one check goes straight to writing. The re-enumeration
    // delay passes through, with -1 for a module that never returns.
    static FpModuleConfig loaderConfig(int reenumerateDelayMs) {
        FpModuleConfig cfg = moduleConfig();
        cfg.initialMode = ModuleMode::Loader;
        cfg.reenumerateDelayMs = reenumerateDelayMs;
        return cfg;
    }
    explicit LoaderFirmwareCheck(int reenumerateDelayMs = 10) : FirmwareCheck(loaderConfig(reenumerateDelayMs)) {}
};

// A first write that fails is followed by a second, begun anew from the
// module; a second failure ends the check with its code and no flag.
TEST_F(LoaderFirmwareCheck, AFailedWriteIsTriedOnceMore) {
    // Caps each read at 200 ms, so an unanswered FINISH ends as a timeout quickly.
    rig->device.setReadCap(std::chrono::milliseconds(200));
    // One FINISH goes unanswered. The retry starts the write again and its FINISH succeeds, so two
    // are counted.
    module->armFault({FaultKind::Silence, 1, INS_FINISH});
    ASSERT_EQ(check(), COSRet::OK);
    EXPECT_EQ(count(INS_FINISH), 2u);
    EXPECT_EQ(module->versionText(), kCarried);
    EXPECT_TRUE(VTBio_Util_GetUpdateFWFlag());
    EXPECT_EQ(steps.steps.back(), vtbio_firmware_step::Updated);
}

// A fixture of its own with no members; it only names the test.
class LoaderFailingTwice : public LoaderFirmwareCheck {};

TEST_F(LoaderFailingTwice, TwoFailedWritesEndTheCheckWithTheSecondsCode) {
    rig->device.setReadCap(std::chrono::milliseconds(200));
    // Both FINISH commands go unanswered. The second failure's timeout is returned, and the module
    // stays in its loader.
    module->armFault({FaultKind::Silence, 2, INS_FINISH});
    EXPECT_EQ(check(), COSRet::DEV_TIMEOUT);
    EXPECT_EQ(count(INS_FINISH), 2u);
    EXPECT_EQ(module->mode(), ModuleMode::Loader);
    EXPECT_FALSE(VTBio_Util_GetUpdateFWFlag());
    EXPECT_EQ(steps.steps.back(), vtbio_firmware_step::Failed);
}

TEST_F(LoaderFirmwareCheck, NoLoaderOfTheConfiguredTypesEnumerates) {
    // The module's loader type is no longer among the configured ones, so no loader is found and
    // nothing is written.
    config().write([](cJSON* entry) { vttest::setMember(entry, "loader_cos_types", "[200, 204]"); });
    EXPECT_EQ(check(), COSRet::ENUM_FAIL);
    EXPECT_EQ(count(INS_WRITE), 0u);
    EXPECT_EQ(module->mode(), ModuleMode::Loader);
}

class ModuleThatNeverReturns : public LoaderFirmwareCheck {
protected:
    // -1 delay: after FINISH the module never re-enumerates.
    ModuleThatNeverReturns() : LoaderFirmwareCheck(-1) {}
};

// The write succeeds, but the module does not come back on the bus.
TEST_F(ModuleThatNeverReturns, TheCheckEndsWithAnEnumerationFailureAndNoFlag) {
    _COSAPI_ENUM_ELEMENT e = element();
    const _COSAPI_ENUM_ELEMENT before = e;
    _cosDeviceContext context{};
    vtbio_firmware_listener l = steps.listener();
    EXPECT_EQ(vtbio_try_update_firmware(e, context, &l), COSRet::ENUM_FAIL);
    EXPECT_EQ(count(INS_FINISH), 1u);
    EXPECT_FALSE(rig->device.present());
    // On failure the caller's element keeps its old contents.
    EXPECT_EQ(std::memcmp(&e, &before, sizeof e), 0);
    EXPECT_FALSE(VTBio_Util_GetUpdateFWFlag());
    EXPECT_EQ(steps.steps.back(), vtbio_firmware_step::Failed);
}

// ---- The download through the sensor's boot loader ----

TEST_F(FirmwareCheck, TheDownloadErasesTheModuleAndWritesThroughTheBootLoader) {
    // Enables the download path, with 160 as the boot loader's type.
    config().write([](cJSON* entry) {
        vttest::setMember(entry, "download_firmware_valid", "1");
        vttest::setMember(entry, "raw_loader_cos_types", "[160]");
    });
    const unsigned before = generation();
    _COSAPI_ENUM_ELEMENT e = element();
    _cosDeviceContext context{};
    vtbio_firmware_listener l = steps.listener();
    // A download sets its own flag, not the update flag, and reports all four steps, starting with
    // the loader switch.
    ASSERT_EQ(vtbio_try_download_firmware(e, context, &l), COSRet::OK);
    EXPECT_EQ(count(CMD_ERASE), 1u);
    EXPECT_TRUE(VTBio_Util_GetDownloadFWFlag());
    EXPECT_FALSE(VTBio_Util_GetUpdateFWFlag());
    EXPECT_EQ(steps.steps, (std::vector<vtbio_firmware_step>{
                               vtbio_firmware_step::SwitchingToLoader, vtbio_firmware_step::Writing,
                               vtbio_firmware_step::Restarting, vtbio_firmware_step::Updated}));
    // Erased, the module came back as the boot loader; written, as itself.
    ASSERT_TRUE(waitGeneration(before + 2));
    EXPECT_EQ(module->mode(), ModuleMode::Normal);
    EXPECT_EQ(module->versionText(), kCarried);
    const Bytes carried(g_firmware_data_vt209, g_firmware_data_vt209 + g_firmware_length_vt209);
    // Stored exactly as carried, without the block padding the update's loader adds.
    EXPECT_EQ(module->firmwareImage(), carried);

    // Once per machine.
    module->clearCommands();
    e = element();
    // The download flag stops a second download before any command.
    EXPECT_EQ(vtbio_try_download_firmware(e, context), COSRet::OK);
    EXPECT_TRUE(module->commands().empty());
}

// ---- The machine's flags ----

TEST_F(FirmwareCheck, AFlagIsAnEntryOfItsOperationWhateverTheSerial) {
    // No flag exists yet. A null name is never present and cannot be set.
    EXPECT_FALSE(VTBio_Util_GetCustomFlag("update_firmware"));
    EXPECT_FALSE(VTBio_Util_GetCustomFlag(nullptr));
    EXPECT_EQ(VTBio_Util_SetCustomFlag(nullptr), COSRet::ARGUMENTBAD);

    config().addOpLog("CHIPID0000000001", "calibrate");
    EXPECT_FALSE(VTBio_Util_GetCustomFlag("update_firmware"));
    EXPECT_TRUE(VTBio_Util_GetCustomFlag("calibrate"));
    // The operation name must match in full; a prefix does not count.
    EXPECT_FALSE(VTBio_Util_GetCustomFlag("calibrat"));

    ASSERT_EQ(VTBio_Util_SetCustomFlag("update_firmware"), COSRet::OK);
    // Setting a present flag again succeeds without adding a second entry, which the single
    // occurrence in the text confirms.
    ASSERT_EQ(VTBio_Util_SetCustomFlag("update_firmware"), COSRet::OK);
    const std::string text = config().text();
    const size_t first = text.find("\"update_firmware\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("\"update_firmware\"", first + 1), std::string::npos);

    // The file as written is read back the same.
    ASSERT_EQ(ConfigManager::getInstance()->loadConfig(true), COSRet::OK);
    EXPECT_TRUE(VTBio_Util_GetUpdateFWFlag());
    EXPECT_TRUE(VTBio_Util_GetCustomFlag("calibrate"));
    DevConfigAll* cfg = nullptr;
    ASSERT_EQ(ConfigManager::getInstance()->getCurConfig(&cfg), COSRet::OK);
    ASSERT_EQ(cfg->getOpLogCount(), 2u);
    EXPECT_EQ(cfg->getOpLog(0)->getSN(), "0000000000000000");

    // Without a readable configuration no flag is present.
    config().scratch().write("{ not json");
    ConfigManager::getInstance()->loadConfig(true);
    EXPECT_FALSE(VTBio_Util_GetUpdateFWFlag());
    EXPECT_NE(VTBio_Util_SetUpdateFWFlag(), COSRet::OK);
}

}  // namespace

namespace {

// ---- What the user is shown ----

struct FreeRecord {
    // Frees with free to match the calloc below.
    void operator()(bio_dev* dev) const { std::free(dev); }
};

// Each step of an update becomes the service's notification, and the write's
// text carries the progress, so that a long write does not look like a hang.
TEST(FirmwareUserListener, EachStepIsANotificationWithItsText) {
    // A zeroed record with only its name set is enough for the listener to post notifications.
    std::unique_ptr<bio_dev, FreeRecord> dev(static_cast<bio_dev*>(std::calloc(1, sizeof(bio_dev))));
    char name[] = "vt209";
    dev->device_name = name;
    // The listener is bound to this record, and each step updates its notification id.
    const vtbio_firmware_listener listener = vtbio_firmware_user_listener(dev.get());
    ASSERT_NE(listener.step, nullptr);
    char buffer[512];

    struct Case {
        vtbio_firmware_step step;
        size_t percent;
        int notifyId;
        const char* text;
    } cases[] = {
        {vtbio_firmware_step::SwitchingToLoader, 0, VTBIO_NOTIFY_FIRMWARE_PREPARING, "正在准备更新固件，请勿拔出设备"},
        {vtbio_firmware_step::Writing, 0, VTBIO_NOTIFY_FIRMWARE_WRITING, "0%\n正在更新固件，请勿拔出设备"},
        {vtbio_firmware_step::Writing, 42, VTBIO_NOTIFY_FIRMWARE_WRITING, "42%\n正在更新固件，请勿拔出设备"},
        {vtbio_firmware_step::Writing, 100, VTBIO_NOTIFY_FIRMWARE_WRITING, "100%\n正在更新固件，请勿拔出设备"},
        {vtbio_firmware_step::Restarting, 0, VTBIO_NOTIFY_FIRMWARE_RESTARTING, "固件已写入，正在重启设备"},
        {vtbio_firmware_step::Updated, 100, VTBIO_NOTIFY_FIRMWARE_UPDATED, "固件更新成功"},
        {vtbio_firmware_step::Failed, 0, VTBIO_NOTIFY_FIRMWARE_FAILED, "固件更新失败"},
    };
    for (const Case& c : cases) {
        // The text is rebuilt from the id alone. Writing text is the percent, a newline, then the
        // message.
        listener.step(listener.argument, c.step, c.percent);
        EXPECT_EQ(bio_get_notify_mid(dev.get()), c.notifyId);
        const char* text = vtbio_firmware_notify_text(bio_get_notify_mid(dev.get()), buffer, sizeof buffer);
        ASSERT_NE(text, nullptr) << c.notifyId;
        EXPECT_STREQ(text, c.text);
    }

    // The driver's other ids are not the update's; a text with progress
    // needs room.
    for (int id : {1005, 1094, 1100}) EXPECT_EQ(vtbio_firmware_notify_text(id, buffer, sizeof buffer), nullptr) << id;
    // No buffer gives null, since the text with progress has nowhere to go.
    EXPECT_EQ(vtbio_firmware_notify_text(VTBIO_NOTIFY_FIRMWARE_WRITING, nullptr, 0), nullptr);
    char small[4];
    // The percent comes from the last Writing step, which was 100. With four bytes, "100%\n…" is
    // cut to three characters and the terminator.
    EXPECT_STREQ(vtbio_firmware_notify_text(VTBIO_NOTIFY_FIRMWARE_WRITING, small, sizeof small), "100");  // cut to the room
    // Without a device record there is no listener.
    EXPECT_EQ(vtbio_firmware_user_listener(nullptr).step, nullptr);
}

}  // namespace

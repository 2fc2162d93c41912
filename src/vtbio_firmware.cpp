#include "vtbio_firmware.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CommTime.h"
#include "ConfigManager.h"
#include "vtbio_log.h"

namespace {

// The USB WBF match-on-chip modules, their loaders and the sensor's boot
// loader.
constexpr _COSAPI_COSTYPE kCarriedCosTypes[] = {185, 194, 198, 200, 202, 204, 225, 160};

constexpr const char* kUpdateOperation = "update_firmware";
constexpr const char* kDownloadOperation = "download_firmware";
// The serial of the operation-log entries that belong to the machine, not to
// one module.
constexpr const char* kMachineSerial = "0000000000000000";

// The facade's enumeration room of the firmware check.
constexpr size_t kEnumRoom = 256;
// Writes of the image before the check gives up.
constexpr size_t kWriteAttempts = 2;

// The firmware version a module reports.
constexpr uint32_t kVersionStringMask = COSAPI_DEVINFO_VERSIONSTRING;

}  // namespace

bool firmwareInfo::takenBy(_COSAPI_COSTYPE cosType) const {
    for (size_t i = 0; i < cosTypeCount; ++i) {
        if (cosTypes[i] == cosType) return true;
    }
    return false;
}

const firmwareInfo g_firmwares[] = {
    {kCarriedCosTypes, sizeof kCarriedCosTypes / sizeof kCarriedCosTypes[0], g_firmware_version_vt209,
     g_firmware_length_vt209, g_firmware_data_vt209, g_firmware_is_standin_vt209},
};
const size_t g_firmwareCount = sizeof g_firmwares / sizeof g_firmwares[0];

const firmwareInfo* vtbio_firmware_for(_COSAPI_COSTYPE cosType) {
    for (const firmwareInfo& fw : g_firmwares) {
        if (fw.takenBy(cosType)) return &fw;
    }
    return nullptr;
}

// ---- Version rules ----

bool vtbio_check_need_update(const char* targetVersion, const char* moduleVersion) {
    uint8_t tMajor = 0, tMinor = 0, tPatch = 0;
    uint8_t mMajor = 0, mMinor = 0, mPatch = 0;
    if (!vtbio_parse_ver_string(targetVersion, &tMajor, &tMinor, &tPatch, nullptr)) return false;
    if (!vtbio_parse_ver_string(moduleVersion, &mMajor, &mMinor, &mPatch, nullptr)) return false;
    return tMajor == mMajor && tMinor == mMinor && tPatch != mPatch;
}

bool vtbio_is_to_loader_new_version(const char* moduleVersion) {
    uint8_t major = 0, minor = 0, patch = 0;
    if (!vtbio_parse_ver_string(moduleVersion, &major, &minor, &patch, nullptr)) return false;
    return major == 3 && (minor == 0 || minor == 1) && patch > 67;
}

// ---- Operation-log flags ----

namespace {

bool hasOperation(const DevConfigAll& config, const char* operation) {
    for (size_t i = 0; i < config.getOpLogCount(); ++i) {
        if (config.getOpLog(i)->getOperation() == operation) return true;
    }
    return false;
}

}  // namespace

bool VTBio_Util_GetCustomFlag(const char* operation) {
    if (operation == nullptr) return false;
    ConfigAccess config;
    return config && hasOperation(*config, operation);
}

COSRet VTBio_Util_SetCustomFlag(const char* operation) {
    if (operation == nullptr) return COSRet::ARGUMENTBAD;
    ConfigAccess config;
    if (!config) return config.code();
    if (hasOperation(*config, operation)) return COSRet::OK;
    const COSRet code = config->appendOpLog(kMachineSerial, operation);
    if (code != COSRet::OK) return code;
    return config.store();
}

bool VTBio_Util_GetUpdateFWFlag() { return VTBio_Util_GetCustomFlag(kUpdateOperation); }
COSRet VTBio_Util_SetUpdateFWFlag() { return VTBio_Util_SetCustomFlag(kUpdateOperation); }
bool VTBio_Util_GetDownloadFWFlag() { return VTBio_Util_GetCustomFlag(kDownloadOperation); }
COSRet VTBio_Util_SetDownloadFWFlag() { return VTBio_Util_SetCustomFlag(kDownloadOperation); }

// ---- Progress and pauses ----

namespace {

void tell(const vtbio_firmware_listener* listener, vtbio_firmware_step step, size_t percent = 0) {
    if (listener != nullptr && listener->step != nullptr) listener->step(listener->argument, step, percent);
}

void pause(int32_t ms) {
    if (ms > 0) CommUtil_Sleep(ms);
}

}  // namespace

void update_firmware_callback(void* argument, size_t percent) {
    VTBIO_LOG("update firmware: %zd", percent);
    tell(static_cast<const vtbio_firmware_listener*>(argument), vtbio_firmware_step::Writing, percent);
}

// ---- What the user is shown ----

namespace {

struct FirmwareNotice {
    vtbio_firmware_step step;
    int notifyId;
    bool withProgress;  // the text opens with the write's progress
    const char* text;
};

constexpr FirmwareNotice kFirmwareNotices[] = {
    {vtbio_firmware_step::SwitchingToLoader, VTBIO_NOTIFY_FIRMWARE_PREPARING, false, "正在准备更新固件，请勿拔出设备"},
    {vtbio_firmware_step::Writing, VTBIO_NOTIFY_FIRMWARE_WRITING, true, "正在更新固件，请勿拔出设备"},
    {vtbio_firmware_step::Restarting, VTBIO_NOTIFY_FIRMWARE_RESTARTING, false, "固件已写入，正在重启设备"},
    {vtbio_firmware_step::Updated, VTBIO_NOTIFY_FIRMWARE_UPDATED, false, "固件更新成功"},
    {vtbio_firmware_step::Failed, VTBIO_NOTIFY_FIRMWARE_FAILED, false, "固件更新失败"},
};

// The last progress of a write, read by whichever thread asks for the text.
std::atomic<size_t> g_writeProgress{0};

void showStep(void* argument, vtbio_firmware_step step, size_t percent) {
    if (step == vtbio_firmware_step::Writing) g_writeProgress.store(percent);
    for (const FirmwareNotice& notice : kFirmwareNotices) {
        if (notice.step == step) bio_set_notify_abs_mid(static_cast<bio_dev*>(argument), notice.notifyId);
    }
}

}  // namespace

vtbio_firmware_listener vtbio_firmware_user_listener(bio_dev* dev) {
    if (dev == nullptr) return {nullptr, nullptr};
    return {&showStep, dev};
}

const char* vtbio_firmware_notify_text(int notifyId, char* buffer, size_t size) {
    for (const FirmwareNotice& notice : kFirmwareNotices) {
        if (notice.notifyId != notifyId) continue;
        if (!notice.withProgress) return notice.text;
        if (buffer == nullptr || size == 0) return nullptr;
        std::snprintf(buffer, size, "%zu%%\n%s", g_writeProgress.load(), notice.text);
        return buffer;
    }
    return nullptr;
}

vtbio_firmware_pauses& vtbio_firmware_pause_settings() {
    static vtbio_firmware_pauses pauses;
    return pauses;
}

// ---- The check ----

namespace {

using WriteCall = COSRet (*)(_COSAPIContext*, _cosDeviceContext*, const uint8_t*, size_t, COSAPI_ProgressCallback,
                             void*);

// What the update through the module's loader and the download through the
// raw boot loader do differently: their configuration switch, their flag,
// the loaders they look for, the facade call that writes, and their log
// texts.
// What the check does with a module that runs firmware of another patch.
enum class RunningModuleAction : uint8_t {
    SwitchToLoader,  // and end the check: the module must come back as its loader
    Erase,           // and go on with the boot loader it comes back as
};

struct FirmwareRoute {
    const char* operation;
    RunningModuleAction action;
    uint8_t (DevConfigSupportCOSType::*enabled)() const;
    const std::vector<int32_t>& (DevConfigSupportCOSType::*loaders)() const;
    WriteCall write;
    const char* disabledLog;
    const char* alreadyLog;
    const char* noUpdateLog;
    const char* noLoaderLog;
    const char* loaderConnectedLog;
    const char* writeFailedLog;
    const char* writtenLog;
};

const FirmwareRoute kUpdateRoute = {
    kUpdateOperation,
    RunningModuleAction::SwitchToLoader,
    &DevConfigSupportCOSType::get_update_firmware_valid,
    &DevConfigSupportCOSType::get_loader_cos_types,
    COSAPI_FPModule_UpdateCOS,
    "m_update_firmware_valid == 0",
    "already updated firmware",
    "firmware do not need to update.\n",
    "enum found no loader device",
    "connect loader success",
    "update cos faild(%zd/%zd): 0x%x",
    "update firmware success",
};

const FirmwareRoute kDownloadRoute = {
    kDownloadOperation,
    RunningModuleAction::Erase,
    &DevConfigSupportCOSType::get_download_firmware_valid,
    &DevConfigSupportCOSType::get_raw_loader_cos_types,
    COSAPI_FPModule_DownloadCOS,
    "m_download_firmware_valid == 0",
    "already downloaded firmware",
    "firmware do not need to download.\n",
    "enum found no raw loader device",
    "connect raw loader success",
    "download cos faild(%zd/%zd): 0x%x",
    "download firmware success",
};

// A facade connection of the check, closed when it goes (with no device
// context) unless closed before.
class CheckConnection {
public:
    CheckConnection() = default;
    ~CheckConnection() { close(nullptr); }
    CheckConnection(const CheckConnection&) = delete;
    CheckConnection& operator=(const CheckConnection&) = delete;

    COSRet open(const _COSAPI_ENUM_ELEMENT& element, const _cosDeviceContext* context) {
        close(nullptr);
        return COSAPI_Connect(&element, context, &m_handle);
    }
    void close(const _cosDeviceContext* context) {
        if (m_handle != nullptr) COSAPI_DisConnect(m_handle, context);
        m_handle = nullptr;
    }
    _COSAPIContext* handle() const { return m_handle; }

private:
    _COSAPIContext* m_handle = nullptr;
};

bool listed(const std::vector<int32_t>& cosTypes, _COSAPI_COSTYPE cosType) {
    for (int32_t c : cosTypes) {
        if (c == cosType) return true;
    }
    return false;
}

// The first enumerated element whose COS type `wanted` accepts; ENUM_FAIL
// when the enumeration lists nothing (logged as `emptyLog`) or nothing
// wanted (logged as `missingLog`).
template <class Wanted>
COSRet findEnumerated(Wanted wanted, const char* emptyLog, const char* missingLog, _COSAPI_ENUM_ELEMENT* found) {
    std::vector<_COSAPI_ENUM_ELEMENT> elements(kEnumRoom);
    size_t count = elements.size();
    const COSRet code = COSAPI_EnumDevice(nullptr, elements.data(), &count);
    if (code != COSRet::OK) return code;
    for (size_t i = 0; i < count; ++i) {
        if (wanted(elements[i].cosType)) {
            *found = elements[i];
            return COSRet::OK;
        }
    }
    VTBIO_LOG("%s", count == 0 ? emptyLog : missingLog);
    return COSRet::ENUM_FAIL;
}

// Whether the carried image may go to a module at all.
COSRet checkCarried(const firmwareInfo& firmware, bool* skip) {
    *skip = false;
    if (firmware.standIn) {
        const char* allowed = secure_getenv(VTBIO_FIRMWARE_STANDIN_ENV);
        if (allowed == nullptr || std::strcmp(allowed, "1") != 0) {
            // A module would take the stand-in and then fail to start: the
            // module keeps the firmware it runs.
            VTBIO_LOG("carried firmware is the build's stand-in, no module is updated");
            *skip = true;
            return COSRet::OK;
        }
    }
    if (!vtbio_firmware_image_valid(firmware.image, firmware.length) ||
        !vtbio_parse_ver_string(firmware.version, nullptr, nullptr, nullptr, nullptr)) {
        VTBIO_LOG("carried firmware image invalid (%zd bytes), module left as it is", firmware.length);
        return COSRet::IN_DATA_INVALID;
    }
    return COSRet::OK;
}

// Steps 1 to 4 of both checks: the configuration entry, its switch, the
// machine's flag, the carried firmware. `proceed` is false when the check
// ends with the returned code.
COSRet prelude(const FirmwareRoute& route, const firmwareInfo& firmware, _COSAPI_COSTYPE cosType,
               std::vector<int32_t>* loadersOut, bool* proceed) {
    *proceed = false;
    ConfigAccess config;
    if (!config) return config.code();
    COSRet code = COSRet::OK;
    const DevConfigSupportCOSType* entry = config->findSupportCOSType(cosType);
    if (entry == nullptr) return COSRet::NOT_SUPPORTED;
    if ((entry->*route.enabled)() == 0) {
        VTBIO_LOG("%s", route.disabledLog);
        return COSRet::OK;
    }
    if (hasOperation(*config, route.operation)) {
        VTBIO_LOG("%s", route.alreadyLog);
        return COSRet::OK;
    }
    if (!firmware.takenBy(cosType)) {
        VTBIO_LOG("firmware config not found");
        return COSRet::FILE_NOT_FOUND;
    }
    bool skip = false;
    if ((code = checkCarried(firmware, &skip)) != COSRet::OK || skip) return code;
    // The loaders are looked for after the configuration is let go.
    *loadersOut = (entry->*route.loaders)();
    *proceed = true;
    return COSRet::OK;
}

// Steps 5 and 6: the module as it answers now. A module that runs its
// firmware is left alone when its patch is the carried one, and otherwise
// switched to its loader (the check ends) or erased. *loaderSteps is true
// when the check goes on with a loader.
COSRet checkModule(const FirmwareRoute& route, const firmwareInfo& firmware, const _COSAPI_ENUM_ELEMENT& element,
                   _cosDeviceContext& context, const vtbio_firmware_listener* listener, bool* loaderSteps) {
    *loaderSteps = false;
    CheckConnection module;
    COSRet code = module.open(element, &context);
    if (code == COSRet::DEV_STATE_INVALID) {
        // The module answers as its loader.
        *loaderSteps = true;
        return COSRet::OK;
    }
    if (code != COSRet::OK) {
        VTBIO_LOG("connect failed, iRtn = 0x%x", cosRaw(code));
        return code;
    }
    _COSAPI_DevInfo info{};
    if ((code = COSAPI_GetDeviceInfo(module.handle(), &context, kVersionStringMask, &info)) != COSRet::OK) {
        return code;
    }
    VTBIO_LOG("dest version: %s, device module version: %s\n", firmware.version, info.versionString);
    if (!vtbio_check_need_update(firmware.version, info.versionString)) {
        VTBIO_LOG("%s", route.noUpdateLog);
        module.close(&context);
        return COSRet::OK;
    }
    tell(listener, vtbio_firmware_step::SwitchingToLoader);
    if (route.action == RunningModuleAction::Erase) {
        // Without its firmware the module comes back as the sensor's boot
        // loader; whether the erase was taken shows when that is looked for.
        COSAPI_FPModule_ClearCOS(module.handle(), &context);
        module.close(&context);
        pause(vtbio_firmware_pause_settings().eraseMs);
        *loaderSteps = true;
        return COSRet::OK;
    }
    // Whether the switch is answered differs by firmware; the module is
    // expected back as its loader either way.
    if (vtbio_is_to_loader_new_version(info.versionString)) {
        COSAPI_FPModule_ToLoader_V2(module.handle(), &context, 0, 0);
    } else {
        COSAPI_FPModule_ToLoader(module.handle(), &context, 0, 0);
    }
    VTBIO_LOG("to loader success");
    module.close(&context);
    pause(vtbio_firmware_pause_settings().replugMs);
    VTBIO_LOG("return file not found, as need replugin");
    return COSRet::FILE_NOT_FOUND;
}

// One write: the first loader of the route's list, connected, takes the
// image. `loader` is left open when the write itself failed, and null when no
// loader was reached.
COSRet writeThroughLoader(const FirmwareRoute& route, const firmwareInfo& firmware,
                          const std::vector<int32_t>& loaders, _cosDeviceContext& context,
                          const vtbio_firmware_listener* listener, CheckConnection& loader) {
    _COSAPI_ENUM_ELEMENT found{};
    COSRet code = findEnumerated([&](_COSAPI_COSTYPE c) { return listed(loaders, c); }, "enum found no loader device",
                                 route.noLoaderLog, &found);
    if (code != COSRet::OK) return code;
    if ((code = loader.open(found, &context)) != COSRet::OK) return code;
    VTBIO_LOG("%s", route.loaderConnectedLog);
    return route.write(loader.handle(), &context, firmware.image, firmware.length, update_firmware_callback,
                       const_cast<vtbio_firmware_listener*>(listener));
}

// Counts a failed write and closes its loader; true when it was the last
// write the check makes.
bool lastFailedWrite(const FirmwareRoute& route, COSRet code, size_t* attempt, CheckConnection& loader,
                     const vtbio_firmware_listener* listener) {
    ++*attempt;
    VTBIO_LOG(route.writeFailedLog, *attempt, kWriteAttempts, cosRaw(code));
    loader.close(nullptr);
    if (*attempt < kWriteAttempts) return false;
    tell(listener, vtbio_firmware_step::Failed);
    return true;
}

// The whole check along one route. After a failed write the update begins
// again with the module, which still answers as its loader; the erased
// module of a download is not there to begin with again, and its second
// write looks for the boot loader anew.
COSRet runCheck(const FirmwareRoute& route, const firmwareInfo& firmware, _COSAPI_ENUM_ELEMENT& element,
                _cosDeviceContext& context, const vtbio_firmware_listener* listener) {
    std::vector<int32_t> loaders;
    bool proceed = false;
    COSRet code = prelude(route, firmware, element.cosType, &loaders, &proceed);
    if (!proceed) return code;

    for (size_t attempt = 0;;) {
        if (attempt == 0 || route.action == RunningModuleAction::SwitchToLoader) {
            bool loaderSteps = false;
            code = checkModule(route, firmware, element, context, listener, &loaderSteps);
            if (!loaderSteps) return code;
        }
        CheckConnection loader;
        code = writeThroughLoader(route, firmware, loaders, context, listener, loader);
        if (code == COSRet::OK) break;
        if (loader.handle() == nullptr || lastFailedWrite(route, code, &attempt, loader, listener)) return code;
    }
    VTBIO_LOG("%s", route.writtenLog);
    tell(listener, vtbio_firmware_step::Restarting);
    pause(vtbio_firmware_pause_settings().replugMs);

    if (route.action == RunningModuleAction::SwitchToLoader) {
        // The module comes back under its own COS type, maybe at another
        // place.
        const _COSAPI_COSTYPE moduleType = element.cosType;
        _COSAPI_ENUM_ELEMENT target{};
        code = findEnumerated([&](_COSAPI_COSTYPE c) { return c == moduleType; }, "enum found no target device",
                              "enum found no target device", &target);
        if (code != COSRet::OK) {
            tell(listener, vtbio_firmware_step::Failed);
            return code;
        }
        element = target;
    }
    VTBio_Util_SetCustomFlag(route.operation);
    tell(listener, vtbio_firmware_step::Updated, 100);
    return COSRet::OK;
}

}  // namespace

COSRet vtbio_try_update_firmware_with(const firmwareInfo& firmware, _COSAPI_ENUM_ELEMENT& element,
                                      _cosDeviceContext& context, const vtbio_firmware_listener* listener) {
    VTBIO_TRACE(code);
    return code = runCheck(kUpdateRoute, firmware, element, context, listener);
}

std::recursive_mutex& vtbio_firmware_lock() {
    static std::recursive_mutex lock;
    return lock;
}

COSRet vtbio_try_update_firmware(_COSAPI_ENUM_ELEMENT& element, _cosDeviceContext& context,
                                 const vtbio_firmware_listener* listener) {
    return vtbio_try_update_firmware_with(g_firmwares[0], element, context, listener);
}

COSRet vtbio_try_download_firmware_with(const firmwareInfo& firmware, _COSAPI_ENUM_ELEMENT& element,
                                        _cosDeviceContext& context, const vtbio_firmware_listener* listener) {
    VTBIO_TRACE(code);
    return code = runCheck(kDownloadRoute, firmware, element, context, listener);
}

COSRet vtbio_try_download_firmware(_COSAPI_ENUM_ELEMENT& element, _cosDeviceContext& context,
                                   const vtbio_firmware_listener* listener) {
    return vtbio_try_download_firmware_with(g_firmwares[0], element, context, listener);
}

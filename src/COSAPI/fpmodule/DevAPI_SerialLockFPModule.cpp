/*
 * Implements the two serial fingerprint lock modules on a link made from the transport. Both
 * switch to their loader with command 0xFE, sending four guard bytes that each subclass supplies.
 * The first generation also erases its user firmware and sets its line speed. The second reads its
 * version text. Each command goes through lockCommand as one lock package whose acknowledgement is
 * read into a CmdSet_LockModule. Commands that time themselves replace the caller's context with a
 * bounded one before anything is sent.
 */
#include "DevAPI_SerialLockFPModule.h"

#include <cstdarg>
#include <cstring>

#include "DevAPIArgs.h"
#include "DevAPI_FPModule.h"
#include "FPModuleSecrets.h"
#include "FPModuleSerialLink.h"

namespace {

// Raw commands of the module set are sent as lock packages and byte-stream sets as bare bytes, the
// two raw forms the header describes.
constexpr DevAPI_ToolRoutes kRoutes = {
    DevAPI_ToolSet::LockModuleBin,
    {{COSAPI_CMDSET_SMODULE, DevAPI_ToolSet::LockModuleBin},
     {COSAPI_CMDSET_BINSTREAM, DevAPI_ToolSet::BinStream},
     {0, DevAPI_ToolSet::None}},
};

constexpr uint8_t CMD_TO_LOADER = 0xFE;
constexpr uint8_t CMD_CLEAR_USER_COS = 0x1A;
constexpr uint8_t CMD_SET_PARAMETER = 0x0E;
constexpr uint8_t CMD_VERSION_STRING = 0xFB;
// Payload of the user-firmware erase: the single byte 01.
constexpr uint8_t kClearUserCOS[] = {0x01};
// The system parameter that holds the line speed, in multiples of 9600 baud.
constexpr uint8_t PARAMETER_LINE_SPEED = 4;
// The speed travels in one byte as a multiple of this unit; SPEED_MAX keeps that multiple at 12.
constexpr uint32_t SPEED_UNIT = 9600;
constexpr uint32_t SPEED_MAX = 115200;
// The terminating zero goes right after the text, so a 127-byte text ends with its zero at index
// 127.
constexpr size_t VERSION_TEXT_MAX = 127;

}  // namespace

// ---- both generations ----

DevAPI_SerialLock::DevAPI_SerialLock(BaseAPIEx_SerialLockFPModule* transport, uint32_t supportedMask)
    : DevAPI_SerialTool(FPModuleSerialLink_Make(transport), supportedMask, kRoutes) {}

DevAPI_SerialLock::~DevAPI_SerialLock() = default;

COSRet DevAPI_SerialLock::toLoader(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_ToLoader a = DevAPIArgs_ToLoader::read(&ap);
    va_end(ap);
    // Any other kind is refused before the link is checked or anything is sent.
    if (a.kind != DevAPIArgs_ToLoader::KIND_FIRST_FORM) return COSRet::ARGUMENTBAD;
    return fpModuleToLoader(devHandle, devCtx);
}

COSRet DevAPI_SerialLock::fpModuleToLoader(void* devHandle, void* devCtx) {
    if (!link().present()) return COSRet::BASEAPI_INVALID;
    _cosDeviceContext ctx;
    // A failure to derive the bounded context is returned with nothing sent.
    COSRet r = DevAPI_BoundedContext(devCtx, TO_LOADER_TIMEOUT_MS, &ctx);
    if (r != COSRet::OK) return r;
    CmdSet_LockModule in;
    // The acknowledgement lands in `in` and is not read further: the result is lockCommand's.
    return lockCommand(devHandle, &ctx, FPModuleLockExchange::WriteThenRead, CMD_TO_LOADER, toLoaderGuard(), 4, in);
}

// ---- first generation ----

DevAPI_SerialLockFPModule::DevAPI_SerialLockFPModule(BaseAPIEx_SerialLockFPModule* transport)
    : DevAPI_SerialLock(transport, FPMODULE_MASK_NONE) {}

DevAPI_SerialLockFPModule::~DevAPI_SerialLockFPModule() = default;

// The first generation uses the fixed brand tag, while the second reads its guard from the current
// secrets.
const uint8_t* DevAPI_SerialLockFPModule::toLoaderGuard() const { return FPMODULE_LOCK_BRAND_TAG; }

COSRet DevAPI_SerialLockFPModule::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_SerialLockFPModule::clearCOS(void* devHandle, void* devCtx, ...) {
    return clearUserCOS(devHandle, devCtx);
}

COSRet DevAPI_SerialLockFPModule::clearUserCOS(void* devHandle, void* devCtx) {
    if (!link().present()) return COSRet::BASEAPI_INVALID;
    _cosDeviceContext ctx{};
    // Unlike the loader switch and the line speed, the erase keeps the caller's time-out settings,
    // copied by init_cosctx into a zeroed context.
    COSRet r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx);
    if (r != COSRet::OK) return r;
    CmdSet_LockModule in;
    return lockCommand(devHandle, &ctx, FPModuleLockExchange::WriteThenRead, CMD_CLEAR_USER_COS, kClearUserCOS,
                       sizeof kClearUserCOS, in);
}

COSRet DevAPI_SerialLockFPModule::switchSerialParameter(void* devHandle, void* devCtx, uint32_t baudRate, uint8_t,
                                                        uint8_t, uint8_t, uint8_t) {
    if (!link().present()) return COSRet::BASEAPI_INVALID;
    // Example: 9599 or 230400 is refused here, before any context is made.
    if (baudRate < SPEED_UNIT || baudRate > SPEED_MAX) return COSRet::ARGUMENTBAD;
    // Example: 19200 sends {4, 2}; 100000 sends {4, 10}, which the module reads as 96000 after the
    // division rounds down.
    const uint8_t parameter[] = {PARAMETER_LINE_SPEED, static_cast<uint8_t>(baudRate / SPEED_UNIT)};
    _cosDeviceContext ctx;
    COSRet r = DevAPI_BoundedContext(devCtx, LINE_SPEED_TIMEOUT_MS, &ctx);
    if (r != COSRet::OK) return r;
    CmdSet_LockModule in;
    return lockCommand(devHandle, &ctx, FPModuleLockExchange::WriteThenRead, CMD_SET_PARAMETER, parameter,
                       sizeof parameter, in);
}

// ---- second generation ----

DevAPI_SerialLock2FPModule::DevAPI_SerialLock2FPModule(BaseAPIEx_SerialLockFPModule* transport)
    : DevAPI_SerialLock(transport, FPMODULE_MASK_VERSION_STRING_ONLY) {}

DevAPI_SerialLock2FPModule::~DevAPI_SerialLock2FPModule() = default;

const uint8_t* DevAPI_SerialLock2FPModule::toLoaderGuard() const {
    // Read from the current secrets on every call, never cached.
    return FPModuleSecrets_Current().toLoaderGuard.data();
}

COSRet DevAPI_SerialLock2FPModule::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask,
                                                 _COSAPI_DevInfo* info) {
    COSRet r = checkInfoRequest(mask, info);
    // Only a request that checkInfoRequest accepts and that asks for the version string reaches
    // the module. For any other mask, checkInfoRequest's result is returned with nothing sent.
    if (r != COSRet::OK || (mask & COSAPI_DEVINFO_VERSIONSTRING) == 0) return r;
    _cosDeviceContext ctx;
    if ((r = DevAPI_BoundedContext(devCtx, VERSION_TIMEOUT_MS, &ctx)) != COSRet::OK) return r;
    CmdSet_LockModule in;
    // One exchange without payload; the reply bytes are the version text itself.
    r = lockCommand(devHandle, &ctx, FPModuleLockExchange::Exchange, CMD_VERSION_STRING, nullptr, 0, in);
    if (r != COSRet::OK) return r;
    if (in.data.size() > VERSION_TEXT_MAX) return COSRet::RECEIVE_DATA_INVALID;
    // An empty reply skips the copy and yields an empty string.
    if (!in.data.empty()) std::memcpy(info->versionString, in.data.data(), in.data.size());
    info->versionString[in.data.size()] = '\0';
    return COSRet::OK;
}

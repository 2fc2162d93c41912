/*
 * Drives the lock module over the USB WBF transport with two module commands, the switch to the
 * loader and the erase of the user firmware, plus a pass-through routed by the table below. Each
 * command copies the caller's context and may bound its wait. It then goes through lockCommand,
 * which writes one package and reads the acknowledgement into a local command set that is
 * discarded after the result is taken.
 */
#include "DevAPI_USBLockModule.h"

#include <cstdarg>
#include <new>

#include "BaseAPIEx.h"
#include "CmdSet_LockModule.h"
#include "FPModuleLockCommand.h"

namespace {

// sendCommand uses the lock-module set; kinds 2 and 4 map to the byte-stream and lock-module sets,
// and the entry with 0 pairs with no set.
constexpr DevAPI_ToolRoutes kRoutes = {
    DevAPI_ToolSet::LockModuleBin,
    {{COSAPI_CMDSET_BINSTREAM, DevAPI_ToolSet::BinStream},
     {COSAPI_CMDSET_LOCKMODULE, DevAPI_ToolSet::LockModuleBin},
     {0, DevAPI_ToolSet::None}},
};

constexpr uint8_t CMD_TO_LOADER = 0xFE;
constexpr uint8_t CMD_CLEAR_USER_COS = 0x1A;
constexpr uint8_t kClearUserCOS[] = {0x01};

}  // namespace

DevAPI_USBLockModule::DevAPI_USBLockModule(BaseAPIEx_WBFKey* transport)
    : DevAPI_USBTool(transport, kRoutes), m_parser(new (std::nothrow) RecvParser_LockModule) {}

DevAPI_USBLockModule::~DevAPI_USBLockModule() = default;

COSRet DevAPI_USBLockModule::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_USBLockModule::toLoader(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_ToLoader a = DevAPIArgs_ToLoader::read(&ap);
    va_end(ap);
    if (a.kind != DevAPIArgs_ToLoader::KIND_FIRST_FORM) return COSRet::ARGUMENTBAD;
    return fpModuleToLoader(devHandle, devCtx);
}

COSRet DevAPI_USBLockModule::clearCOS(void* devHandle, void* devCtx, ...) { return clearUserCOS(devHandle, devCtx); }

COSRet DevAPI_USBLockModule::lockCommand(void* devHandle, const void* devCtx, uint8_t command, const uint8_t* data,
                                         size_t length) {
    CmdSet_LockModule in;
    return FPModule_LockCommand(link(), devHandle, devCtx, FPModuleLockExchange::WriteThenRead, command, data, length,
                                in);
}

COSRet DevAPI_USBLockModule::fpModuleToLoader(void* devHandle, void* devCtx) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    // A copy, so the forced timeout never changes the caller's own context.
    _cosDeviceContext ctx{};
    const COSRet r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx);
    if (r != COSRet::OK) return r;
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = TO_LOADER_TIMEOUT_MS;
    return lockCommand(devHandle, &ctx, CMD_TO_LOADER, FPMODULE_LOCK_BRAND_TAG, sizeof FPMODULE_LOCK_BRAND_TAG);
}

COSRet DevAPI_USBLockModule::clearUserCOS(void* devHandle, void* devCtx) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    _cosDeviceContext ctx{};
    const COSRet r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx);
    if (r != COSRet::OK) return r;
    // No timeout is set here, so the copy keeps whatever wait the caller's context carries.
    return lockCommand(devHandle, &ctx, CMD_CLEAR_USER_COS, kClearUserCOS, sizeof kClearUserCOS);
}

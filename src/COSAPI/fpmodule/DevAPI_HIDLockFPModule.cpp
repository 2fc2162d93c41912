/*
 * Drives the lock-type fingerprint module in its normal mode over HID: each command is composed as
 * a short APDU with class 0x80 and P1 = P2 = 0, then handed to the inherited exchangeAPDU, which
 * fills the reply set. The version query runs under the caller's context. The loader switch and
 * the user-firmware clear first copy that context into a local one, so the caller's stays
 * untouched; the switch also replaces its time-out. Raw commands are handed to passThrough, which
 * is given a command-set kind and a flag.
 */
#include "DevAPI_HIDLockFPModule.h"

#include <cstdarg>
#include <cstring>

#include "BaseAPIEx.h"
#include "CmdSet_UKey.h"
#include "DevAPI_FPModule.h"

namespace {

constexpr uint8_t CLA = 0x80;
constexpr uint8_t INS_VERSION_STRING = 0xFB;
constexpr uint8_t INS_TO_LOADER = 0xFE;
constexpr uint8_t INS_CLEAR_USER_COS = 0x1A;
// The tag by which the module takes the switch to its loader as the
// maker's.
constexpr uint8_t BRAND_TAG[] = {'V', 'T', 'R', 'N'};

}  // namespace

DevAPI_HIDLockFPModule::DevAPI_HIDLockFPModule(BaseAPIEx_HIDKey* transport) : DevAPI_HIDLock(transport) {}

DevAPI_HIDLockFPModule::~DevAPI_HIDLockFPModule() = default;

COSRet DevAPI_HIDLockFPModule::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = FPMODULE_MASK_VERSION_STRING_ONLY;
    return COSRet::OK;
}

COSRet DevAPI_HIDLockFPModule::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    // A mask the module does not support fails here. A mask that passes but asks no version string
    // returns OK below, with no exchange and nothing written to info.
    COSRet r = DevAPI_CheckInfoMask(*this, mask);
    if (r != COSRet::OK || (mask & COSAPI_DEVINFO_VERSIONSTRING) == 0) return r;

    CmdSet_UKey out;
    CmdSet_UKey in;
    r = out.compose(CLA, INS_VERSION_STRING, 0x00, 0x00, 0);
    if (r == COSRet::OK) r = in.resetInData();
    if (r == COSRet::OK) r = exchangeAPDU(devHandle, devCtx, out, in);
    if (r != COSRet::OK) return r;
    static_assert(sizeof(info->versionString) == FPMODULE_VERSION_STRING_MAX + 1, "the text and its NUL");
    // versionString holds FPMODULE_VERSION_STRING_MAX bytes plus the NUL, as the static_assert
    // checks. A reply of exactly that length therefore puts its NUL in the last element, and one
    // byte longer is refused.
    if (in.inLen > FPMODULE_VERSION_STRING_MAX) return COSRet::RECEIVE_DATA_INVALID;
    // An empty reply skips the copy and leaves an empty string.
    if (in.inLen != 0) std::memcpy(info->versionString, in.inData.get(), in.inLen);
    info->versionString[in.inLen] = '\0';
    return COSRet::OK;
}

COSRet DevAPI_HIDLockFPModule::clearCOS(void* devHandle, void* devCtx, ...) {
    return clearUserCOS(devHandle, devCtx);
}

COSRet DevAPI_HIDLockFPModule::toLoader(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    // The arguments are read in the order the header gives; only the kind decides anything here.
    const DevAPIArgs_ToLoader args = DevAPIArgs_ToLoader::read(&ap);
    va_end(ap);
    if (args.kind != DevAPIArgs_ToLoader::KIND_FIRST_FORM) return COSRet::ARGUMENTBAD;
    return fpModuleToLoader(devHandle, devCtx);
}

COSRet DevAPI_HIDLockFPModule::fpModuleToLoader(void* devHandle, void* devCtx) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    _cosDeviceContext ctx{};
    // The caller's context is copied, so the time-out set below changes only this exchange.
    COSRet r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx);
    if (r != COSRet::OK) return r;
    // The flag makes the exchange use timeoutMs instead of whatever time-out the caller's context
    // carried.
    ctx.timeoutFlag = 1;
    ctx.timeoutMs = TO_LOADER_TIMEOUT_MS;
    CmdSet_UKey out;
    CmdSet_UKey in;
    // The four tag bytes are the command's data.
    r = out.compose(CLA, INS_TO_LOADER, 0x00, 0x00, BRAND_TAG, sizeof(BRAND_TAG));
    if (r != COSRet::OK) return r;
    return exchangeAPDU(devHandle, &ctx, out, in);
}

COSRet DevAPI_HIDLockFPModule::clearUserCOS(void* devHandle, void* devCtx) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    _cosDeviceContext ctx{};
    // The context is copied but left as it is: the clear runs under the caller's time-out.
    COSRet r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), &ctx);
    if (r != COSRet::OK) return r;
    CmdSet_UKey out;
    CmdSet_UKey in;
    r = out.compose(CLA, INS_CLEAR_USER_COS, 0x00, 0x00, 0);
    if (r != COSRet::OK) return r;
    return exchangeAPDU(devHandle, &ctx, out, in);
}

COSRet DevAPI_HIDLockFPModule::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_PassThrough args = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    // The HID codec frames no ready APDU as such; a byte stream carries the
    // caller's APDU unchanged and hands the whole reply back.
    return passThrough(devHandle, devCtx, COSAPI_CMDSET_BINSTREAM, args, false);
}

COSRet DevAPI_HIDLockFPModule::sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) {
    va_list ap;
    va_start(ap, cmdSetType);
    const DevAPIArgs_PassThrough args = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    // Unlike sendCommand, the caller chooses the kind and the last argument is true; kinds the
    // codec does not carry are refused inside passThrough.
    return passThrough(devHandle, devCtx, cmdSetType, args, true);
}

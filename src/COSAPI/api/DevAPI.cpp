/*
 * Default bodies for the device-management slots. Most answer NOT_SUPPORTED without reading their
 * arguments. initdevice succeeds and does nothing. uninitdevice closes the DeviceIo connection and
 * converts its result into a COS code. getSupportedDevInfo and getDeviceInfo are pure virtual, so
 * they have no body here.
 */
#include "DevAPI.h"

#include "COSCommon.h"
#include "DeviceIo.h"

DevAPI::~DevAPI() = default;

COSRet DevAPI::formatDevice(void*, void*, uint8_t, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI::signWithSM2(void*, void*, const uint8_t*, size_t, uint8_t*, size_t*) {
    return COSRet::NOT_SUPPORTED;
}

// Returning OK lets building a connection go on for classes that need no per-device setup.
COSRet DevAPI::initdevice(void*, void*, const uint8_t*, size_t) { return COSRet::OK; }

// The opaque handle and context are cast back to their DeviceIo types; devCtx passes through
// unchanged, NULL included.
COSRet DevAPI::uninitdevice(void* devHandle, void* devCtx) {
    const DevRet r =
        DeviceIo_DisConnect_Ex(static_cast<DevHandle*>(devHandle), static_cast<const _cosDeviceContext*>(devCtx));
    // The DeviceIo result is mapped into a COSRet, so callers see a single family of return codes.
    return COSCommon_DeviceIoRetConvert(r);
}

// The variadic slots never read their extra arguments here, so any argument list the facade passes
// for them is accepted.
COSRet DevAPI::clearCOS(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::downloadCOS(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::updateCOS(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::toLoader(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::getChallenge(void*, void*, uint8_t*, size_t*) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::externalAuth(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::reserved(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::writeISO(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::readISO(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::writeSN(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI::switchSerialParameter(void*, void*, uint32_t, uint8_t, uint8_t, uint8_t, uint8_t) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI::setCommCryptKey(void*, void*, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::importCommCryptKey(void*, void*, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::sendCommand(void*, void*, ...) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::sendCommandEx(void*, void*, _COSAPI_CMDSET_TYPE, ...) { return COSRet::NOT_SUPPORTED; }
COSRet DevAPI::shuffle(void*, void*) { return COSRet::NOT_SUPPORTED; }
// delayMs is not read; NOT_SUPPORTED tells the caller this class offers no selective suspend.
COSRet DevAPI::setUSBSelectiveSuspend(void*, void*, size_t) { return COSRet::NOT_SUPPORTED; }

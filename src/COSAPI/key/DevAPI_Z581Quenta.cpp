/*
 * Device object of the Z581 key: it reports no device information, opens the transport's
 * communication mutex by device name, and sends the caller's bytes unmapped. sendCommand unpacks
 * the variadic pass-through arguments and hands them to passThrough. passThrough frames the bytes
 * under a fresh session, checks the context, exchanges through the shared transport and returns
 * the answer's data. A null reply buffer turns the call into a length query.
 */
#include "DevAPI_Z581Quenta.h"

#include <cstdarg>
#include <cstring>

#include "CmdSet_BinStream.h"
#include "DevAPIArgs.h"
#include "ProtocalParam_Z581Quenta.h"

DevAPI_Z581Quenta::DevAPI_Z581Quenta(BaseAPIEx_Z581Quenta* transport) : m_baseAPI(transport) {}
DevAPI_Z581Quenta::~DevAPI_Z581Quenta() = default;

COSRet DevAPI_Z581Quenta::getSupportedDevInfo(uint32_t* mask) {
    // A null mask is refused; otherwise the mask is set to zero because no field is filled.
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = 0;
    return COSRet::OK;
}

COSRet DevAPI_Z581Quenta::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    (void)devHandle, (void)devCtx, (void)mask, (void)info;
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_Z581Quenta::initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) {
    (void)devHandle;
    (void)devCtx;
    // The transport is shared and not owned, so a null one is reported here rather than used.
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    return m_baseAPI->initCommunicateMutex(devName, length);
}

COSRet DevAPI_Z581Quenta::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    // The arguments are read while the list is open; after va_end they can no longer be read.
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return passThrough(devHandle, devCtx, a.command, a.commandLength, a.out, a.outLength);
}

COSRet DevAPI_Z581Quenta::passThrough(void* devHandle, void* devCtx, const uint8_t* cmd, size_t cmdLen,
                                      uint8_t* out, size_t* outLen) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    // A buffer without a capacity cannot be filled safely.
    if (out != nullptr && outLen == nullptr) return COSRet::ARGUMENTBAD;
    // Every call its own session id, from the cryptographic generator, so
    // that a stale answer to an earlier call cannot pass for this one's.
    ProtocalParam_Z581Quenta framing;
    COSRet r = framing.newSession();
    if (r != COSRet::OK) return r;
    // The converted context is only checked, and a context that init_devctx rejects stops the call
    // before anything is sent. The caller's devCtx is what goes to the transport.
    _deviceContext check{};
    if ((r = BaseAPIEx::init_devctx(static_cast<const _cosDeviceContext*>(devCtx), &check)) != COSRet::OK) return r;
    CmdSet_BinStream request;
    CmdSet_BinStream answer;
    if ((r = request.compose(cmd, cmdLen)) != COSRet::OK) return r;
    if ((r = answer.resetInData()) != COSRet::OK) return r;
    r = m_baseAPI->sendCommand(devHandle, devCtx, nullptr, nullptr, &framing, &request, &answer);
    if (r != COSRet::OK) return r;
    // With a null out only the length is reported; for example, a 40-byte answer sets *outLen to
    // 40 and returns OK.
    if (out == nullptr) {
        if (outLen != nullptr) *outLen = answer.inLen;
        return COSRet::OK;
    }
    // On BUFFER_TOO_SMALL, *outLen keeps the caller's capacity and nothing is copied.
    if (*outLen < answer.inLen) return COSRet::BUFFER_TOO_SMALL;
    // An empty answer skips the copy, so inData is not touched when there is nothing to copy.
    if (answer.inLen != 0) std::memcpy(out, answer.inData.get(), answer.inLen);
    *outLen = answer.inLen;
    return COSRet::OK;
}

/*
 * Holds what the serial device classes share: a link to their transport, the mask of fields they
 * offer, a route table for raw pass-through, and two switches that open the image update and the
 * download. The variadic entry points unpack their arguments and pass them on. Pass-through goes
 * to the route the class's table names, while updates and downloads go to virtual methods that
 * subclasses override. Helpers give subclasses the lock setup, the opening checks of
 * getDeviceInfo, and one module command whose reply status is mapped to a result.
 */
#include "DevAPI_SerialTool.h"

#include <cstdarg>
#include <new>

#include "BaseAPIEx.h"
#include "DevAPIArgs.h"
#include "DevAPI_FPModule.h"

// Starts from an empty context so any field init_cosctx leaves alone is zero, then forces a
// bounded wait of ms over whatever the caller asked; if the copy fails, that error is returned
// with no timeout set.
COSRet DevAPI_BoundedContext(const void* devCtx, uint64_t ms, _cosDeviceContext* out) {
    *out = _cosDeviceContext{};
    const COSRet r = BaseAPIEx::init_cosctx(static_cast<const _cosDeviceContext*>(devCtx), out);
    if (r != COSRet::OK) return r;
    out->timeoutFlag = 1;
    out->timeoutMs = ms;
    return COSRet::OK;
}

DevAPI_SerialTool::DevAPI_SerialTool(std::unique_ptr<FPModuleLink> link, uint32_t supportedMask,
                                     const DevAPI_ToolRoutes& routes, Slots slots)
    : m_parser(new (std::nothrow) RecvParser_SModule),
      m_link(std::move(link)),
      m_supportedMask(supportedMask),
      m_routes(routes),
      m_slots(slots) {}

DevAPI_SerialTool::~DevAPI_SerialTool() = default;

COSRet DevAPI_SerialTool::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = m_supportedMask;
    return COSRet::OK;
}

COSRet DevAPI_SerialTool::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return DevAPI_ToolPassThrough(*m_link, devHandle, devCtx, m_routes.command, a);
}

COSRet DevAPI_SerialTool::sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) {
    va_list ap;
    va_start(ap, cmdSetType);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return DevAPI_ToolPassThrough(*m_link, devHandle, devCtx, m_routes.setOf(cmdSetType), a);
}

COSRet DevAPI_SerialTool::updateCOS(void* devHandle, void* devCtx, ...) {
    // The slot is checked before the arguments are read, so a class without updates answers
    // NOT_SUPPORTED whatever was passed.
    if (!m_slots.update) return COSRet::NOT_SUPPORTED;
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_Update a = DevAPIArgs_Update::read(&ap);
    va_end(ap);
    if (a.marker != DevAPIArgs_Update::FACADE_MARKER) return COSRet::ARGUMENTBAD;
    return updateFPModuleCOS(devHandle, devCtx, a.download.image, a.download.length, a.download.progress,
                             a.download.progressArgument);
}

COSRet DevAPI_SerialTool::downloadCOS(void* devHandle, void* devCtx, ...) {
    if (!m_slots.download) return COSRet::NOT_SUPPORTED;
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_Download a = DevAPIArgs_Download::read(&ap);
    va_end(ap);
    return downloadCOSFile(devHandle, devCtx, a.image, a.length, a.progress, a.progressArgument);
}

// Reached when a class opens a slot without overriding this method; the caller then still gets
// NOT_SUPPORTED.
COSRet DevAPI_SerialTool::updateFPModuleCOS(void*, void*, const uint8_t*, size_t, COSAPI_ProgressCallback, void*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_SerialTool::downloadCOSFile(void*, void*, const uint8_t*, size_t, COSAPI_ProgressCallback, void*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_SerialTool::registerLock(const uint8_t* devName, size_t length) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    return m_link->initCommunicateMutex(devName, length);
}

COSRet DevAPI_SerialTool::checkInfoRequest(uint32_t mask, const _COSAPI_DevInfo* info) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    // The order fixes which error a caller sees when several things are wrong: a missing transport
    // wins over a missing parser, which wins over a null record.
    if (!m_parser) return COSRet::RECVPARSER_INVALID;
    if (info == nullptr) return COSRet::ARGUMENTBAD;
    return DevAPI_CheckInfoMask(*this, mask);
}

COSRet DevAPI_SerialTool::moduleCommand(void* devHandle, const void* devCtx, uint8_t code, const uint8_t* data,
                                        size_t length, CmdSet_SModule& in) {
    if (!m_link->present()) return COSRet::BASEAPI_INVALID;
    CmdSet_SModule out;
    COSRet r = out.compose(code, data, length);
    if (r == COSRet::OK) r = in.resetInData();
    if (r == COSRet::OK) r = m_link->exchange(devHandle, devCtx, FPModuleCipher::Clear, out, in);
    if (r != COSRet::OK) return r;
    // Reached only when composing, resetting and the exchange all succeeded; the reply's status
    // then decides the result, and the reply data stay in the caller's `in` either way.
    return RecvParser_SModule::receiveData2COSRet(in.status);
}

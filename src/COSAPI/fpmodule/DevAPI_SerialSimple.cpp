/*
 * Passes the caller's bytes to a serial device unchanged and reads back a reply of the length the
 * caller announces. Both sendCommand and sendCommandEx unpack the same four variadic arguments and
 * end in rawExchange. rawExchange checks the announced length, wraps the bytes in a byte-stream
 * command set, sends them through the shared transport with a fresh serial framing parameter, and
 * copies the reply out. Device information is refused, and initdevice only sets up the transport's
 * lock.
 */
#include "DevAPI_SerialSimple.h"

#include <cstdarg>

#include "BaseAPIEx_SerialSimple.h"
#include "CmdSet_BinStream.h"
#include "DevAPIArgs.h"
#include "DevAPI_FPModule.h"
#include "ProtocalParam_SerialSimple.h"

DevAPI_SerialSimple::DevAPI_SerialSimple(BaseAPIEx_SerialSimple* transport) : m_transport(transport) {}

DevAPI_SerialSimple::~DevAPI_SerialSimple() = default;

COSRet DevAPI_SerialSimple::getSupportedDevInfo(uint32_t*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_SerialSimple::getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_SerialSimple::initdevice(void*, void*, const uint8_t* devName, size_t length) {
    if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
    return m_transport->initCommunicateMutex(devName, length);
}

COSRet DevAPI_SerialSimple::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return rawExchange(devHandle, devCtx, a.command, a.commandLength, a.out, a.outLength);
}

COSRet DevAPI_SerialSimple::sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) {
    va_list ap;
    va_start(ap, cmdSetType);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    // The null checks come before the kind check, so a null command is BASEAPI_INVALID even when
    // the kind is unsupported.
    if (m_transport == nullptr || a.command == nullptr || a.outLength == nullptr) return COSRet::BASEAPI_INVALID;
    if (cmdSetType != COSAPI_CMDSET_BINSTREAM) return COSRet::NOT_SUPPORTED;
    return rawExchange(devHandle, devCtx, a.command, a.commandLength, a.out, a.outLength);
}

COSRet DevAPI_SerialSimple::rawExchange(void* devHandle, void* devCtx, const uint8_t* command, size_t commandLength,
                                        uint8_t* out, size_t* outLength) {
    if (m_transport == nullptr || command == nullptr || outLength == nullptr) return COSRet::BASEAPI_INVALID;
    // The reply's length is the caller's: one that cannot be read must not
    // cost the command it answers.
    if (*outLength == 0) return COSRet::ARGUMENTBAD;
    // REGION-style bound: REPLY_MAX itself is accepted, so 102400 passes and 102401 is refused
    // before anything is written.
    if (*outLength > REPLY_MAX) return COSRet::BUFFER_TOO_SMALL;
    CmdSet_BinStream request;
    CmdSet_BinStream reply;
    COSRet r = request.compose(command, commandLength);
    if (r == COSRet::OK) r = reply.resetInData();
    if (r != COSRet::OK) return r;
    // Set after the reply's reset, this is the byte count the transport reads back for this
    // command.
    reply.inLen = *outLength;
    ProtocalParam_SerialSimple framing;
    r = m_transport->sendCommand(devHandle, devCtx, nullptr, nullptr, &framing, &request, &reply);
    if (r != COSRet::OK) return r;
    return DevAPI_CopyReply(reply.inData.get(), reply.inLen, out, outLength);
}

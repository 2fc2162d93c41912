/*
 * Carries complete HID FIDO messages between the caller and the key. Both entry points unpack the
 * same variadic arguments, check them, and hand off to exchangeMessage. That method builds the
 * report framing from the message's own channel id and command byte, then sends the data after the
 * seven-byte header as a byte stream. It rebuilds the answer message from the request's channel id
 * and command byte plus the answer's length. initdevice only sets up the transport's communication
 * mutex.
 */
#include "DevAPI_HIDFido.h"

#include <cstdarg>
#include <cstring>

#include "CmdSet_BinStream.h"
#include "DevAPIArgs.h"
#include "ProtocalParam_HIDKey.h"

namespace {
constexpr size_t CHANNEL_ID = 4;
}

DevAPI_HIDFido::DevAPI_HIDFido(BaseAPIEx_HIDKey* transport) : m_baseAPI(transport) {}
DevAPI_HIDFido::~DevAPI_HIDFido() = default;

COSRet DevAPI_HIDFido::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = 0;
    return COSRet::OK;
}

COSRet DevAPI_HIDFido::getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) {
    (void)devHandle, (void)devCtx, (void)mask, (void)info;
    return COSRet::NOT_SUPPORTED;
}

COSRet DevAPI_HIDFido::initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) {
    (void)devHandle;
    (void)devCtx;
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    return m_baseAPI->initCommunicateMutex(devName, length);
}

COSRet DevAPI_HIDFido::sendCommand(void* devHandle, void* devCtx, ...) {
    va_list ap;
    va_start(ap, devCtx);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    if (m_baseAPI == nullptr || a.command == nullptr || a.outLength == nullptr) return COSRet::BASEAPI_INVALID;
    // A message shorter than its header is refused before anything is sent; a message of exactly
    // seven bytes sends no data.
    if (a.commandLength < MESSAGE_HEADER) return COSRet::ARGUMENTBAD;
    return exchangeMessage(devHandle, devCtx, a.command, a.commandLength, a.out, a.outLength);
}

COSRet DevAPI_HIDFido::sendCommandEx(void* devHandle, void* devCtx, _COSAPI_CMDSET_TYPE cmdSetType, ...) {
    va_list ap;
    va_start(ap, cmdSetType);
    const DevAPIArgs_PassThrough a = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    if (m_baseAPI == nullptr || a.command == nullptr || a.outLength == nullptr) return COSRet::BASEAPI_INVALID;
    // Checked after the argument checks, so a null command yields BASEAPI_INVALID even for another
    // kind.
    if (cmdSetType != COSAPI_CMDSET_BINSTREAM) return COSRet::NOT_SUPPORTED;
    if (a.commandLength < MESSAGE_HEADER) return COSRet::ARGUMENTBAD;
    return exchangeMessage(devHandle, devCtx, a.command, a.commandLength, a.out, a.outLength);
}

COSRet DevAPI_HIDFido::exchangeMessage(void* devHandle, void* devCtx, const uint8_t* cmd, size_t cmdLen,
                                       uint8_t* out, size_t* outLen) {
    if (m_baseAPI == nullptr || cmd == nullptr || outLen == nullptr) return COSRet::BASEAPI_INVALID;
    if (cmdLen < MESSAGE_HEADER) return COSRet::ARGUMENTBAD;
    // The message's channel id opens every report both ways, its command
    // byte stands where the report id goes.
    ProtocalParam_HIDKey framing;
    // Example: a message opening 01 02 03 04 90 gives the prefix 01 02 03 04 in both directions
    // and report id 0x90.
    framing.outPrefix.assign(cmd, cmd + CHANNEL_ID);
    framing.inPrefix.assign(cmd, cmd + CHANNEL_ID);
    framing.hasReportId = true;
    framing.reportIdOffset = CHANNEL_ID;
    framing.reportId = cmd[CHANNEL_ID];
    framing.reportSize = ProtocalParam_HIDKey::DEFAULT_REPORT_SIZE;
    framing.timeoutMs = 0;
    framing.readTrailingReport = true;

    CmdSet_BinStream request;
    CmdSet_BinStream answer;
    // With cmdLen 7 no data pointer is passed and the data length is zero.
    COSRet r = request.compose(cmdLen == MESSAGE_HEADER ? nullptr : cmd + MESSAGE_HEADER, cmdLen - MESSAGE_HEADER);
    if (r != COSRet::OK) return r;
    if ((r = answer.resetInData()) != COSRet::OK) return r;
    r = m_baseAPI->sendCommand(devHandle, devCtx, nullptr, nullptr, &framing, &request, &answer);
    if (r != COSRet::OK) return r;

    const size_t n = answer.inLen;
    // The answer's length field has 16 bits; the transport reassembles no more.
    if (n > 0xFFFF) return COSRet::RECEIVE_DATA_INVALID;
    const size_t total = n + MESSAGE_HEADER;
    // A null buffer asks only for the size: total is written and nothing is copied.
    if (out == nullptr) {
        *outLen = total;
        return COSRet::OK;
    }
    // A short buffer returns BUFFER_TOO_SMALL and leaves *outLen unchanged.
    if (*outLen < total) return COSRet::BUFFER_TOO_SMALL;
    // The answer's first five bytes are echoed from the request, not read from the key.
    std::memcpy(out, cmd, CHANNEL_ID + 1);
    // Big-endian length: n 300 gives 0x01 and 0x2C, and total is 307.
    out[5] = static_cast<uint8_t>(n >> 8);
    out[6] = static_cast<uint8_t>(n);
    if (n != 0) std::memcpy(out + MESSAGE_HEADER, answer.inData.get(), n);
    *outLen = total;
    return COSRet::OK;
}

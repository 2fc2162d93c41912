/*
 * Holds the steps the serial transports share: a DeviceIo context for each transfer, framing and
 * writing a command in one buffer behind an optional prefix, exact reads, and a header-then-body
 * reader. SerialReadDeadline fixes one overall deadline when it is built. It then limits each
 * read's time-out to the time left, so a loop of reads made through one object is bounded as a
 * whole.
 */
#include "SerialLink.h"

#include <algorithm>
#include <memory>

#include "BaseAPIEx.h"
#include "COSCommon.h"
#include "CommTime.h"
#include "DeviceIo.h"
#include "SerialComm.h"
#include "SecretBytes.h"

COSRet SerialLink::context(const void* cosCtx, uint32_t mode, _deviceContext* ctx) {
    const COSRet r = BaseAPIEx::init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), ctx);
    if (r != COSRet::OK) return r;
    ctx->mode = mode;
    return COSRet::OK;
}

COSRet SerialLink::writeCommand(void* dev, const void* cosCtx, CmdProtocal& codec, const CmdCryptParam* crypt,
                                ProtocalParam* param, const CmdSet& out, const uint8_t* prefix, size_t prefixLen) {
    _deviceContext ctx{};
    COSRet r = context(cosCtx, DEV_MODE_SEND, &ctx);
    if (r != COSRet::OK) return r;
    // A null prefix with a nonzero length counts as no prefix, so the copy loop below never reads
    // through a null pointer.
    if (prefix == nullptr) prefixLen = 0;

    SecretBytes frame(BUFFER_SIZE);
    // The codec writes after the prefix slot and is offered only the room that remains; a 2-byte
    // prefix leaves 102398 bytes. On return n holds the framed length.
    size_t n = BUFFER_SIZE - prefixLen;
    r = codec.wrapCmd(crypt, param, &out, frame.data() + prefixLen, &n);
    if (r != COSRet::OK) return r;
    // The prefix goes into the slot the codec left free, and only after framing has succeeded.
    for (size_t i = 0; i < prefixLen; ++i) frame[i] = prefix[i];
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, frame.data(), prefixLen + n, nullptr, nullptr));
}

void SerialLink::pause(int32_t ms) {
    if (ms > 0) CommUtil_Sleep(ms);
}

COSRet SerialLink::read(void* dev, const _deviceContext& ctx, uint8_t* dst, size_t n) {
    size_t got = n;
    return COSCommon_DeviceIoRetConvert(DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, nullptr, 0, dst, &got));
}

COSRet SerialLink::readHeaderAndBody(void* dev, const _deviceContext& ctx, uint8_t* dst, size_t headerLen,
                                     size_t lengthAt, size_t trailer, size_t* total) {
    COSRet r = read(dev, ctx, dst, headerLen);
    if (r != COSRet::OK) return r;
    // The big-endian length at lengthAt plus the trailer: header bytes 01 04 with a trailer of 2
    // give a body of 262 bytes.
    const size_t body = (static_cast<size_t>(dst[lengthAt]) << 8 | dst[lengthAt + 1]) + trailer;
    if (body != 0) {
        r = read(dev, ctx, dst + headerLen, body);
        if (r != COSRet::OK) return r;
    }
    *total = headerLen + body;
    return COSRet::OK;
}

namespace {

// Milliseconds n bytes take on the line at the given rate, reckoned as the
// serial layer reckons its read budget: 20 bit times a byte, room enough
// for start, parity and stop bits and a sender that pauses now and then.
uint64_t lineTimeMs(size_t n, uint32_t rate) {
    constexpr uint64_t kBitTimesPerByte = 20;
    // Rounded up: 10 bytes at 9600 baud give 200000 / 9600 = 20.8, so 21 ms.
    return (static_cast<uint64_t>(n) * kBitTimesPerByte * 1000 + rate - 1) / rate;
}

}  // namespace

SerialReadDeadline::SerialReadDeadline(const _deviceContext& ctx, size_t mostBytes) : m_ctx(ctx) {
    // A zero baud rate in the context falls back to the serial layer's default settings.
    const uint32_t rate = ctx.serial.baudRate != 0 ? ctx.serial.baudRate : SERIALCOMM_DEFAULT_SETTINGS.baudRate;
    m_readMs = SerialComm_Inner_ReadBudgetMs(&ctx, 1, rate);
    // Fixed once here, so every read made through this object shares the same end.
    m_end = CommUtil_GetTickCount() + m_readMs + lineTimeMs(mostBytes, rate);
    // Written to this object's copy only, so the caller's context keeps its own flag.
    m_ctx.timeoutFlag = 1;
}

COSRet SerialReadDeadline::read(void* dev, uint8_t* dst, size_t n) {
    const uint64_t now = CommUtil_GetTickCount();
    if (now >= m_end) return COSRet::DEV_TIMEOUT;
    // Each read waits the lesser of one read's budget and the time left, so the last read cannot
    // run past m_end by a whole budget.
    m_ctx.timeoutMs = std::min<uint64_t>(m_readMs, m_end - now);
    return SerialLink::read(dev, m_ctx, dst, n);
}

/*
 * Sends SPI key commands as one framed write, then finds the reply by polling the bridge one byte
 * at a time. sendOutput frames into outBuffer under outMutex. sendInput, under inMutex, runs
 * huntHeader, which feeds each byte to advanceMatch until the whole replyHeader has been seen. It
 * then reads the big-endian length field and the body into inBuffer behind a copy of the header
 * and hands all of it to the codec. input_header_search is a separate static scan of bytes already
 * in memory.
 */
#include "BaseAPIEx_SPIKey.h"

#include <climits>
#include <cstring>
#include <vector>

#include "COSCommon.h"
#include "CmdProtocal_SPIKey.h"
#include "CommTime.h"
#include "DeviceIo.h"
#include "alg_ossl.h"

namespace {

// With at most 4 length bytes, the decoded body length fits in uint64_t with room to spare.
constexpr uint64_t MAX_LENGTH_BYTES = 4;

void sleepFor(uint64_t ms) {
    // CommUtil_Sleep takes a signed 32-bit count, so longer pauses are clamped to INT32_MAX ms.
    CommUtil_Sleep(ms > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(ms));
}

// The header bytes matched after `byte` follows `matched` matched ones. A
// byte that breaks a partial match may itself begin the header (noise "V"
// before "VTRN"), and so may a tail of the bytes matched before it.
size_t advanceMatch(const std::vector<uint8_t>& header, size_t matched, uint8_t byte) {
    // Needs a non-empty header and matched below its size; huntHeader returns as soon as matched
    // reaches the size. Example: header VTRN, matched 2 and byte V. R and T fail, then k = 1
    // compares no earlier bytes and header[0] is V, so the result is 1.
    if (header[matched] == byte) return matched + 1;
    // The longest k is tried first, so the longest surviving partial match is kept.
    for (size_t k = matched; k > 0; --k) {
        // The last k bytes seen: header[matched - k + 1 .. matched) and byte.
        if (header[k - 1] == byte && std::memcmp(header.data(), header.data() + matched - k + 1, k - 1) == 0) {
            return k;
        }
    }
    return 0;
}

}  // namespace

BaseAPIEx_SPIKey::BaseAPIEx_SPIKey() : BaseAPIEx_SPIKey(0) {}

BaseAPIEx_SPIKey::BaseAPIEx_SPIKey(uint64_t pauseMs)
    : postReplySleepMs(pauseMs),
      outBuffer(TRANSFER_BUFFER_SIZE),
      inBuffer(TRANSFER_BUFFER_SIZE) {
    codec.reset(new CmdProtocal_SPIKey);
}

COSRet BaseAPIEx_SPIKey::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                    const CmdControlParam* ctl, ProtocalParam_SPIKey* param, const CmdSet* out) {
    (void)ctl;
    std::lock_guard<std::recursive_mutex> lock(outMutex);
    const commossl::WipeOnExit wipe(outBuffer.data(), outBuffer.size());
    if (!codec) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    COSRet r = init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), &ctx);
    if (r != COSRet::OK) return r;

    size_t n = TRANSFER_BUFFER_SIZE;
    r = codec->wrapCmd(crypt, param, out, outBuffer.data(), &n);
    if (r != COSRet::OK) return r;
    ctx.mode = DEV_MODE_SEND;
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, outBuffer.data(), n, nullptr, nullptr));
}

COSRet BaseAPIEx_SPIKey::readBytes(void* dev, const _deviceContext& ctx, uint8_t* dst, size_t want, size_t* got) {
    *got = want;
    const COSRet r =
        COSCommon_DeviceIoRetConvert(DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, nullptr, 0, dst, got));
    if (r != COSRet::OK) return r;
    // A transport that reports more than it was asked for is not believed.
    if (*got > want) return COSRet::RECEIVE_DATA_INVALID;
    return COSRet::OK;
}

COSRet BaseAPIEx_SPIKey::huntHeader(void* dev, const _deviceContext& ctx, const ProtocalParam_SPIKey& param,
                                    uint64_t start) {
    const uint64_t timeoutMs =
        param.replyTimeoutMs != 0 ? param.replyTimeoutMs : ProtocalParam_SPIKey::DEFAULT_REPLY_TIMEOUT_MS;
    const uint64_t maxReads =
        param.maxHuntReads != 0 ? param.maxHuntReads : ProtocalParam_SPIKey::DEFAULT_MAX_HUNT_READS;
    const std::vector<uint8_t>& header = param.replyHeader;
    size_t matched = 0;
    bool idle = true;  // nothing came in the last read: wait before the next
    for (uint64_t reads = 0;; ++reads) {
        // Both bounds count empty reads too. Example: with maxReads 200, 200 reads of nothing end
        // the hunt just as 200 wrong bytes would.
        if (CommUtil_GetTickCount() - start > timeoutMs || reads >= maxReads) return COSRet::DEV_TIMEOUT;
        // While a partial match grows and bytes keep coming, reads follow without a pause.
        if (matched == 0 || idle) sleepFor(param.pollMs);
        uint8_t byte = 0;
        size_t got = 0;
        const COSRet r = readBytes(dev, ctx, &byte, 1, &got);
        if (r != COSRet::OK) return r;
        idle = got == 0;
        if (idle) continue;
        matched = advanceMatch(header, matched, byte);
        if (matched == header.size()) return COSRet::OK;
    }
}

COSRet BaseAPIEx_SPIKey::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                   const CmdControlParam* ctl, ProtocalParam_SPIKey* param, CmdSet* in) {
    (void)ctl;
    // The time-out counts from the call, waiting for the lock included.
    const uint64_t start = CommUtil_GetTickCount();
    std::lock_guard<std::recursive_mutex> lock(inMutex);
    const commossl::WipeOnExit wipe(inBuffer.data(), inBuffer.size());
    if (!codec || param == nullptr) return COSRet::ARGUMENTBAD;
    const size_t h = param->replyHeader.size();
    const uint64_t lengthBytes = param->lengthBytes;
    // advanceMatch needs a non-empty header, and header plus length field must fit in inBuffer for
    // the copy and read below.
    if (h == 0 || lengthBytes == 0 || lengthBytes > MAX_LENGTH_BYTES || h + lengthBytes > TRANSFER_BUFFER_SIZE) {
        return COSRet::ARGUMENTBAD;
    }
    _deviceContext ctx{};
    COSRet r = init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), &ctx);
    if (r != COSRet::OK) return r;
    ctx.mode = DEV_MODE_RECEIVE;

    r = huntHeader(dev, ctx, *param, start);
    if (r != COSRet::OK) return r;
    uint8_t* reply = inBuffer.data();
    // The hunt consumed the header, so it is rebuilt from the record for the codec to see the
    // whole frame.
    std::memcpy(reply, param->replyHeader.data(), h);

    size_t got = 0;
    r = readBytes(dev, ctx, reply + h, lengthBytes, &got);
    if (r != COSRet::OK) return r;
    if (got != lengthBytes) return COSRet::RECEIVE_DATA_INVALID;
    uint64_t bodyLength = 0;
    // Big-endian: with lengthBytes 2 and bytes 0x01 0x2C the body length is 300.
    for (size_t i = 0; i < lengthBytes; ++i) bodyLength = bodyLength << 8 | reply[h + i];
    const size_t head = h + lengthBytes;
    // Written as a subtraction so that a huge bodyLength cannot wrap a sum; head fits by the check
    // above.
    if (bodyLength > TRANSFER_BUFFER_SIZE - head) return COSRet::RECEIVE_DATA_INVALID;

    r = readBytes(dev, ctx, reply + head, bodyLength, &got);
    if (r != COSRet::OK) return r;
    if (got != bodyLength) return COSRet::RECEIVE_DATA_INVALID;

    r = codec->unwrapCmd(crypt, param, reply, head + bodyLength, in);
    if (r != COSRet::OK) return r;
    // The key needs the pause before it takes the next command.
    if (postReplySleepMs != 0) sleepFor(postReplySleepMs);
    return COSRet::OK;
}

COSRet BaseAPIEx_SPIKey::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                     const CmdControlParam* ctl, ProtocalParam_SPIKey* param, const CmdSet* out,
                                     CmdSet* in) {
    const COSRet r = sendOutput(dev, cosCtx, crypt, ctl, param, out);
    if (r != COSRet::OK) return r;
    return sendInput(dev, cosCtx, crypt, ctl, param, in);
}

COSRet BaseAPIEx_SPIKey::input_header_search(const uint8_t* header, size_t headerLen, const uint8_t* buffer,
                                             size_t bufferLen, size_t* position, size_t* matched) {
    if (header == nullptr || headerLen == 0 || buffer == nullptr || position == nullptr || matched == nullptr) {
        return COSRet::ARGUMENTBAD;
    }
    for (size_t pos = 0; pos < bufferLen; ++pos) {
        // Near the end only the remaining bytes are compared. With a 4-byte header and a 10-byte
        // buffer, position 8 compares 2, so a header cut off by the buffer's end is still
        // reported.
        const size_t compared = bufferLen - pos < headerLen ? bufferLen - pos : headerLen;
        if (std::memcmp(buffer + pos, header, compared) == 0) {
            *position = pos;
            *matched = compared;
            return COSRet::OK;
        }
    }
    return COSRet::DEV_DATA_NOT_FOUND;
}

/*
 * Runs one whole exchange with the key through the CmdProtocal_Z581Quenta codec made in the
 * constructor. sendCommand frames the request and writes it in one DeviceIo send. It then loops on
 * receive calls: it skips replies without the reply magic or from another session, and reads again
 * while the codec reports the device busy, until a result, the read count or the time bound ends
 * it. The half-exchange entry points return NOT_SUPPORTED without reading their arguments.
 * recordLog traces a frame's header fields and length only.
 */
#include "BaseAPIEx_Z581Quenta.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "COSCommon.h"
#include "CmdProtocal_Z581Quenta.h"
#include "CommLog.h"
#include "CommTime.h"
#include "DeviceIo.h"
#include "SecretBytes.h"

namespace {

// The number of magic bytes that isReplyFrame compares and recordLog copies.
constexpr size_t MAGIC_SIZE = 4;
constexpr size_t INVALID_REPLY_SHOWN = 12;

void sleepFor(uint64_t ms) {
    // The delay is clamped to INT32_MAX because the cast to int32_t cannot hold a larger value;
    // the pauses sendCommand passes are far below that.
    CommUtil_Sleep(ms > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(ms));
}

bool isReplyFrame(const uint8_t* reply, size_t n) {
    // The length test comes before memcmp, so a read shorter than the magic (even zero bytes) is
    // never compared past what arrived; such a read counts as invalid.
    return n >= MAGIC_SIZE && std::memcmp(reply, ProtocalParam_Z581Quenta::m_magic_number_recv, MAGIC_SIZE) == 0;
}

void reportInvalidReply(const uint8_t* reply, size_t n) {
    std::string line = "invalid response: ";
    // Two hex characters plus the terminator that snprintf writes.
    char digits[3];
    // Shows fewer bytes when the reply is shorter; an empty reply prints only the prefix.
    for (size_t i = 0; i < n && i < INVALID_REPLY_SHOWN; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", reply[i]);
        line += digits;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

COSRet transfer(void* dev, _deviceContext ctx, uint32_t mode, const uint8_t* data, size_t n, uint8_t* reply,
                size_t* replyLen) {
    // ctx is a copy, so setting mode touches only this call, and sendCommand can use one context
    // for both the send and the receive.
    ctx.mode = mode;
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, data, n, reply, replyLen));
}

}  // namespace

BaseAPIEx_Z581Quenta::BaseAPIEx_Z581Quenta() { codec.reset(new CmdProtocal_Z581Quenta); }

COSRet BaseAPIEx_Z581Quenta::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                        const CmdControlParam* ctl, ProtocalParam_Z581Quenta* param,
                                        const CmdSet* out) {
    (void)dev, (void)cosCtx, (void)crypt, (void)ctl, (void)param, (void)out;
    return COSRet::NOT_SUPPORTED;
}

COSRet BaseAPIEx_Z581Quenta::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                       const CmdControlParam* ctl, ProtocalParam_Z581Quenta* param, CmdSet* in) {
    (void)dev, (void)cosCtx, (void)crypt, (void)ctl, (void)param, (void)in;
    return COSRet::NOT_SUPPORTED;
}

COSRet BaseAPIEx_Z581Quenta::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                         const CmdControlParam* ctl, ProtocalParam_Z581Quenta* param,
                                         const CmdSet* out, CmdSet* in) {
    (void)ctl;
    // Without a codec nothing can be framed, and param is required; ctl is never read.
    if (!codec || param == nullptr) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    COSRet r = init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), &ctx);
    if (r != COSRet::OK) return r;

    // Both buffers may carry PINs and keys: wiped when they go.
    SecretBytes frame(FRAME_BUFFER_SIZE);
    // wrapCmd gets the buffer's capacity in n, and the send writes the n it leaves behind.
    size_t n = frame.size();
    r = codec->wrapCmd(crypt, param, out, frame.data(), &n);
    if (r != COSRet::OK) return r;
    r = transfer(dev, ctx, DEV_MODE_SEND, frame.data(), n, nullptr, nullptr);
    if (r != COSRet::OK) return r;

    // A zero in either field falls back to its default, so the loop always has a bound; for
    // example maxReads 0 gives 100 reads.
    const size_t reads = maxReads != 0 ? maxReads : DEFAULT_MAX_READS;
    const uint64_t timeoutMs = replyTimeoutMs != 0 ? replyTimeoutMs : DEFAULT_REPLY_TIMEOUT_MS;
    SecretBytes reply(REPLY_BUFFER_SIZE);
    const uint64_t start = CommUtil_GetTickCount();
    for (size_t attempt = 1;; ++attempt) {
        size_t got = reply.size();
        r = transfer(dev, ctx, DEV_MODE_RECEIVE, nullptr, 0, reply.data(), &got);
        // A failed receive ends the command at once; only busy or unusable replies are read again.
        if (r != COSRet::OK) return r;
        if (!isReplyFrame(reply.data(), got)) {
            reportInvalidReply(reply.data(), got);
        } else if (CmdProtocal_Z581Quenta::isOtherSession(*param, reply.data(), got)) {
            // A late answer to an earlier command: this one's is still to come.
        } else {
            r = codec->unwrapCmd(crypt, param, reply.data(), got, in);
            // Every codec result other than DEV_BUSY, success or error, is the command's result.
            if (r != COSRet::DEV_BUSY) return r;
        }
        // Checked after each read, so with 100 reads the 100th ends the loop with no pause after
        // it. The clock started before the first read, so pauses count toward the time bound.
        if (attempt >= reads || CommUtil_GetTickCount() - start > timeoutMs) return COSRet::DEV_TIMEOUT;
        // With the defaults the 99 pauses add up to 1+2+...+99 = 4950 ms, under the 10000 ms
        // bound, so the read count or slow reads end the loop first.
        sleepFor(attempt);
    }
}

void BaseAPIEx_Z581Quenta::recordLog(const uint8_t* frame, size_t length) {
    // A null frame or one shorter than HEADER_SIZE is logged by its length alone, with no field
    // read.
    if (frame == nullptr || length < CmdProtocal_Z581Quenta::HEADER_SIZE) {
        CommUtil_RecLog("COSAPI", 4, __FILE__, __func__, __LINE__, "frame of %zu bytes", length);
        return;
    }
    // The magic is copied and terminated so strcmp can test it. Any other magic is logged as
    // "unknown", so arbitrary bytes never reach the log as text.
    const char magic[MAGIC_SIZE + 1] = {static_cast<char>(frame[0]), static_cast<char>(frame[1]),
                                        static_cast<char>(frame[2]), static_cast<char>(frame[3]), '\0'};
    const bool known = std::strcmp(magic, "SAFE") == 0 || std::strcmp(magic, "EFAS") == 0;
    // Bytes 8 and 9 are read as a big-endian data length.
    CommUtil_RecLog("COSAPI", 4, __FILE__, __func__, __LINE__, "%s frame: %zu bytes, type %02x%02x, data %u bytes",
                    known ? magic : "unknown", length, frame[6], frame[7],
                    static_cast<unsigned>(frame[8] << 8 | frame[9]));
}

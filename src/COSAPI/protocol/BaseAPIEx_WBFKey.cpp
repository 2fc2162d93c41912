#include "BaseAPIEx_WBFKey.h"

#include <climits>
#include <cstring>
#include <memory>

#include "COSCommon.h"
#include "CmdProtocal_WBFKey.h"
#include "CommTime.h"
#include "DeviceIo.h"
#include "SecretBytes.h"

namespace {

void sleepFor(uint64_t ms) {
    CommUtil_Sleep(ms > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(ms));
}

bool startsWith(const uint8_t* p, size_t n, const std::vector<uint8_t>& header, size_t lenBytes) {
    return n >= header.size() + lenBytes && std::memcmp(p, header.data(), header.size()) == 0;
}

void putBigEndian(uint8_t* p, size_t width, size_t value) {
    for (size_t i = 0; i < width; ++i) p[width - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

BaseAPIEx_WBFKey::BaseAPIEx_WBFKey() : BaseAPIEx_WBFKey(0) {}

BaseAPIEx_WBFKey::BaseAPIEx_WBFKey(size_t pauseMs) : sleepMs(pauseMs) {
    codec.reset(new CmdProtocal_WBFKey);
}

void BaseAPIEx_WBFKey::pause() const {
    if (sleepMs != 0) sleepFor(sleepMs);
}

COSRet BaseAPIEx_WBFKey::transfer(void* dev, _deviceContext ctx, uint32_t mode, const uint8_t* data, size_t n,
                                  uint8_t* reply, size_t* replyLen) {
    ctx.mode = mode;
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, data, n, reply, replyLen));
}

// Writing.

COSRet BaseAPIEx_WBFKey::writeFrame(void* dev, const _deviceContext& ctx, const uint8_t* frame, size_t n) {
    if (!cascadeCommunicate) return transfer(dev, ctx, DEV_MODE_SEND, frame, n, nullptr, nullptr);

    // The frame's own header and length have the shape of a last chunk's;
    // the chunks carry what follows them.
    const CascadeConfig& cc = cascadeConfig;
    const size_t head = cc.lastHeader.size() + cc.lastLenBytes;
    if (n < head || cc.chunkSize == 0) return COSRet::ARGUMENTBAD;
    const uint8_t* body = frame + head;
    const size_t bodyLen = n - head;

    std::vector<std::vector<uint8_t>> chunks;
    // The chunks hold the frame's bytes: wiped however the writing ends.
    struct WipeChunks {
        std::vector<std::vector<uint8_t>>& chunks;
        ~WipeChunks() {
            for (std::vector<uint8_t>& chunk : chunks) {
                if (!chunk.empty()) OPENSSL_cleanse(chunk.data(), chunk.size());
            }
        }
    } wipeChunks{chunks};
    size_t done = 0;
    do {
        const size_t piece = bodyLen - done < cc.chunkSize ? bodyLen - done : cc.chunkSize;
        const bool last = done + piece == bodyLen;
        const std::vector<uint8_t>& header = last ? cc.lastHeader : cc.moreHeader;
        const size_t lenBytes = last ? cc.lastLenBytes : cc.moreLenBytes;
        std::vector<uint8_t> chunk(header.size() + lenBytes + piece);
        std::memcpy(chunk.data(), header.data(), header.size());
        putBigEndian(chunk.data() + header.size(), lenBytes, piece);
        if (piece != 0) std::memcpy(chunk.data() + header.size() + lenBytes, body + done, piece);
        chunks.push_back(std::move(chunk));
        done += piece;
    } while (done < bodyLen);

    for (const std::vector<uint8_t>& chunk : chunks) {
        const COSRet r = transfer(dev, ctx, DEV_MODE_SEND, chunk.data(), chunk.size(), nullptr, nullptr);
        if (r != COSRet::OK) return r;
    }
    return COSRet::OK;
}

COSRet BaseAPIEx_WBFKey::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                    const CmdControlParam* ctl, ProtocalParam_WBFKey* param, const CmdSet* out) {
    (void)ctl;
    if (!codec) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    COSRet r = init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), &ctx);
    if (r != COSRet::OK) return r;

    SecretBytes frame(TRANSFER_BUFFER_SIZE);
    size_t n = TRANSFER_BUFFER_SIZE;
    r = codec->wrapCmd(crypt, param, out, frame.data(), &n);
    if (r != COSRet::OK) return r;

    {
        std::lock_guard<std::recursive_mutex> lock(outMutex);
        r = writeFrame(dev, ctx, frame.data(), n);
        if (r != COSRet::OK) return r;
        // The device needs the pause before anyone writes to it again.
        if (param != nullptr && param->delayMs > 0) sleepFor(static_cast<uint64_t>(param->delayMs));
    }
    pause();
    return COSRet::OK;
}

// Reading.

COSRet BaseAPIEx_WBFKey::readReply(void* dev, const _deviceContext& ctx, uint8_t* reply, size_t* n) {
    if (waitInterruptBeforeInput) {
        // The interrupt only says that the reply is ready; its bytes are not
        // used.
        size_t ignored = TRANSFER_BUFFER_SIZE;
        const COSRet r = transfer(dev, ctx, DEV_MODE_RECEIVE_INTERRUPT, nullptr, 0, reply, &ignored);
        if (r != COSRet::OK) return r;
    }
    *n = TRANSFER_BUFFER_SIZE;
    return transfer(dev, ctx, DEV_MODE_RECEIVE, nullptr, 0, reply, n);
}

COSRet BaseAPIEx_WBFKey::readCascadeReply(void* dev, const _deviceContext& ctx, uint8_t* reply, size_t* n) {
    const CascadeConfig& cc = cascadeConfig;
    const size_t head = cc.lastHeader.size() + cc.lastLenBytes;
    std::memcpy(reply, cc.lastHeader.data(), cc.lastHeader.size());
    size_t total = head;
    bool overflow = false;

    // A device that keeps sending chunks must not hold the reader for ever.
    // Every chunk but the last brings at least one byte of a reply that
    // fits, so a reply with more chunks than the buffer has room for bytes
    // cannot fit; and once its first chunk is in, the rest of the reply
    // must come within the context's time-out (when it sets one).
    const size_t maxChunks = TRANSFER_BUFFER_SIZE - head + 1;
    const uint64_t limitMs = ctx.timeoutFlag != 0 ? ctx.timeoutMs : 0;
    uint64_t firstAt = 0;

    SecretBytes chunk(TRANSFER_BUFFER_SIZE);
    for (size_t chunks = 1;; ++chunks) {
        if (chunks > maxChunks) return COSRet::BUFFER_TOO_SMALL;
        if (chunks > 1 && limitMs != 0 && CommUtil_GetTickCount() - firstAt > limitMs) return COSRet::DEV_TIMEOUT;
        size_t got = 0;
        const COSRet r = readReply(dev, ctx, chunk.data(), &got);
        if (r != COSRet::OK) return r;
        if (got == 0) return COSRet::ARGUMENTBAD;
        if (chunks == 1) firstAt = CommUtil_GetTickCount();

        size_t skip = 0;
        bool last = false;
        if (startsWith(chunk.data(), got, cc.moreHeader, cc.moreLenBytes)) {
            skip = cc.moreHeader.size() + cc.moreLenBytes;
        } else if (startsWith(chunk.data(), got, cc.lastHeader, cc.lastLenBytes)) {
            skip = head;
            last = true;
        } else {
            return COSRet::RECEIVE_DATA_INVALID;
        }
        // Each chunk comes in one transfer; its length field is not needed.
        // A reply too long for the buffer is still read to its last chunk,
        // so that its rest does not pass for the next reply.
        const size_t piece = got - skip;
        if (!overflow && piece <= TRANSFER_BUFFER_SIZE - total) {
            std::memcpy(reply + total, chunk.data() + skip, piece);
            total += piece;
        } else {
            overflow = true;
        }
        if (last) break;
    }
    if (overflow) return COSRet::BUFFER_TOO_SMALL;
    const size_t payload = total - head;
    if (cc.lastLenBytes < sizeof(size_t) && payload >> (8 * cc.lastLenBytes) != 0) {
        return COSRet::RECEIVE_DATA_INVALID;
    }
    putBigEndian(reply + cc.lastHeader.size(), cc.lastLenBytes, payload);
    *n = total;
    return COSRet::OK;
}

COSRet BaseAPIEx_WBFKey::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                   const CmdControlParam* ctl, ProtocalParam_WBFKey* param, CmdSet* in) {
    (void)ctl;
    if (!codec) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    COSRet r = init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), &ctx);
    if (r != COSRet::OK) return r;

    SecretBytes reply(TRANSFER_BUFFER_SIZE);
    size_t n = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(inMutex);
        r = cascadeCommunicate ? readCascadeReply(dev, ctx, reply.data(), &n) : readReply(dev, ctx, reply.data(), &n);
        if (r != COSRet::OK) return r;
    }
    r = codec->unwrapCmd(crypt, param, reply.data(), n, in);
    if (r != COSRet::OK) return r;
    pause();
    return COSRet::OK;
}

COSRet BaseAPIEx_WBFKey::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                     const CmdControlParam* ctl, ProtocalParam_WBFKey* param, const CmdSet* out,
                                     CmdSet* in) {
    if (!codec) return COSRet::ARGUMENTBAD;
    COSRet r = COSRet::COMMUNICATE_FAIL;
    for (int round = 0; round < MAX_ROUNDS; ++round) {
        r = sendOutput(dev, cosCtx, crypt, ctl, param, out);
        if (r != COSRet::OK) return r;
        // Only a read that failed at the transfer level is worth a second
        // write: the command may not have reached the device.
        r = sendInput(dev, cosCtx, crypt, ctl, param, in);
        if (r != COSRet::COMMUNICATE_FAIL) return r;
    }
    return r;
}

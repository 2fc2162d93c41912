/*
 * Builds a per-call device context from the caller's COS context and runs DeviceIo transfers with
 * it. DeviceTransfer_WriteFramed has the codec frame a command set, then sends that frame through
 * DeviceTransfer_Once.
 */
#include "DeviceTransfer.h"

#include "BaseAPIEx.h"
#include "COSCommon.h"
#include "DeviceIo.h"
#include "SecretBytes.h"

COSRet DeviceTransfer_Once(void* dev, const void* cosCtx, uint32_t mode, const uint8_t* data, size_t n,
                           uint8_t* reply, size_t* replyLen) {
    _deviceContext ctx{};
    // A failure here is returned unchanged, before any I/O takes place.
    const COSRet r = BaseAPIEx::init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), &ctx);
    if (r != COSRet::OK) return r;
    // The mode is set on the local copy only, so the caller's context keeps its own mode.
    ctx.mode = mode;
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, data, n, reply, replyLen));
}

COSRet DeviceTransfer_WriteFramed(void* dev, const void* cosCtx, CmdProtocal& codec, const CmdCryptParam* crypt,
                                  ProtocalParam* param, const CmdSet& out, size_t bufferSize) {
    SecretBytes frame(bufferSize);
    // On entry n is the frame buffer's capacity; wrapCmd replaces it with the framed length, which
    // is the count sent.
    size_t n = bufferSize;
    COSRet r = codec.wrapCmd(crypt, param, &out, frame.data(), &n);
    if (r != COSRet::OK) return r;
    SecretBytes reply(bufferSize);
    size_t replyLen = bufferSize;
    // Reply length and contents are dropped; only the transfer's result code returns.
    return DeviceTransfer_Once(dev, cosCtx, DEV_MODE_SEND, frame.data(), n, reply.data(), &replyLen);
}

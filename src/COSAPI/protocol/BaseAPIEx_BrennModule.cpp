/*
 * Carries one module command as two SCSI exchanges: sendOutput frames the command into a large
 * wiped buffer and writes it, and sendInput frames a short read request, sends it and unframes the
 * answer into the caller's set. Each call builds its framing record and DeviceIo context afresh
 * from the caller's, setting the write flag and the transfer mode itself. sendCommand runs the two
 * in order and stops at the first failure.
 */
#include "BaseAPIEx_BrennModule.h"

#include <memory>
#include <new>

#include "COSCommon.h"
#include "CmdProtocal_BrennModule.h"
#include "DeviceIo.h"
#include "SecretBytes.h"

namespace {

// The room of the command frame and the reply; it equals MAX_READ_LEN, so any read that passes the
// check fits.
constexpr size_t kBufferSize = 102400;

// The framing record of one exchange: the caller's (zeros without one), in
// the form the exchange takes.
ProtocalParam_BrennModule framingOf(const ProtocalParam_BrennModule* param, bool write) {
    ProtocalParam_BrennModule copy;
    if (param != nullptr) {
        copy.useReadLen = param->useReadLen;
        copy.readLen = param->readLen;
    }
    // Any isWrite the caller set is replaced, because the direction comes from the exchange.
    copy.isWrite = write ? 1 : 0;
    return copy;
}

COSRet transferContext(const void* cosCtx, uint32_t mode, _deviceContext* ctx) {
    const COSRet r = BaseAPIEx::init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), ctx);
    // The mode is set only after a successful copy, so it overrides whatever mode the caller's
    // context held.
    if (r == COSRet::OK) ctx->mode = mode;
    return r;
}

}  // namespace

BaseAPIEx_BrennModule::BaseAPIEx_BrennModule() { codec.reset(new CmdProtocal_BrennModule); }

COSRet BaseAPIEx_BrennModule::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                         const CmdControlParam* ctl, const ProtocalParam_BrennModule* param,
                                         const CmdSet* out) {
    (void)ctl;
    if (!codec || out == nullptr) return COSRet::ARGUMENTBAD;
    ProtocalParam_BrennModule framing = framingOf(param, true);
    _deviceContext ctx{};
    COSRet r = transferContext(cosCtx, DEV_MODE_SEND, &ctx);
    if (r != COSRet::OK) return r;
    SecretBytes frame(kBufferSize);
    size_t n = kBufferSize;
    r = codec->wrapCmd(crypt, &framing, out, frame.data(), &n);
    if (r != COSRet::OK) return r;
    return COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, frame.data(), n, nullptr, nullptr));
}

COSRet BaseAPIEx_BrennModule::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                        const CmdControlParam* ctl, const ProtocalParam_BrennModule* param,
                                        CmdSet* in) {
    (void)ctl;
    if (!codec || in == nullptr) return COSRet::ARGUMENTBAD;
    ProtocalParam_BrennModule framing = framingOf(param, false);
    // For example, useReadLen 0 asks for 1000 bytes whatever readLen says, and useReadLen 1 with
    // readLen 4096 asks for 4096.
    const uint64_t wanted = framing.useReadLen != 0 ? framing.readLen : DEFAULT_READ_LEN;
    if (wanted > MAX_READ_LEN) return COSRet::BUFFER_TOO_SMALL;
    _deviceContext ctx{};
    COSRet r = transferContext(cosCtx, DEV_MODE_RECEIVE, &ctx);
    if (r != COSRet::OK) return r;

    uint8_t block[CmdProtocal_BrennModule::FRAME_HEADER];
    size_t n = sizeof block;
    // The read request is framed from the reply set into a header-sized block, and n comes back as
    // its length.
    r = codec->wrapCmd(crypt, &framing, in, block, &n);
    if (r != COSRet::OK) return r;
    // The SCSI layer does not tell how much of the read the module filled:
    // the rest stays zero, never an earlier reply.
    SecretBytes reply(kBufferSize);
    // got starts as the length asked and holds what DeviceIo reports once the exchange returns.
    size_t got = static_cast<size_t>(wanted);
    r = COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, block, n, reply.data(), &got));
    if (r != COSRet::OK) return r;
    return codec->unwrapCmd(crypt, &framing, reply.data(), got, in);
}

COSRet BaseAPIEx_BrennModule::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                          const CmdControlParam* ctl, const ProtocalParam_BrennModule* param,
                                          const CmdSet* out, CmdSet* in) {
    const COSRet r = sendOutput(dev, cosCtx, crypt, ctl, param, out);
    if (r != COSRet::OK) return r;
    return sendInput(dev, cosCtx, crypt, ctl, param, in);
}

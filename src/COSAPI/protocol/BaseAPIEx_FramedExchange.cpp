/*
 * Frames a command, writes it and reads its reply in one DeviceIo exchange, then unframes the
 * reply, all through the codec the subclass hands in.
 */
#include "BaseAPIEx_FramedExchange.h"

#include "COSCommon.h"
#include "DeviceIo.h"
#include "SecretBytes.h"

// The base takes ownership of the codec; a null one makes every exchange return ARGUMENTBAD.
BaseAPIEx_FramedExchange::BaseAPIEx_FramedExchange(CmdProtocal* ownCodec) { codec.reset(ownCodec); }

BaseAPIEx_FramedExchange::~BaseAPIEx_FramedExchange() = default;

COSRet BaseAPIEx_FramedExchange::exchangeFramed(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                                ProtocalParam* param, const CmdSet* out, CmdSet* in) {
    if (!codec) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    COSRet r = init_devctx(static_cast<const _cosDeviceContext*>(cosCtx), &ctx);
    if (r != COSRet::OK) return r;
    // Commands carry PINs and keys, replies key bytes: both buffers are
    // wiped when they go.
    SecretBytes frame(BUFFER_SIZE);
    size_t n = BUFFER_SIZE;
    if ((r = codec->wrapCmd(crypt, param, out, frame.data(), &n)) != COSRet::OK) return r;
    SecretBytes reply(BUFFER_SIZE);
    // got enters as the reply buffer's capacity and leaves as the reply length given to the codec,
    // as n does for the frame.
    size_t got = BUFFER_SIZE;
    r = COSCommon_DeviceIoRetConvert(
        DeviceIo_SendCmd_Ex(static_cast<DevHandle*>(dev), &ctx, frame.data(), n, reply.data(), &got));
    if (r != COSRet::OK) return r;
    return codec->unwrapCmd(crypt, param, reply.data(), got, in);
}

/*
 * Implements the raw serial transport. A write goes through SerialLink::writeCommand with the
 * codec. A read takes exactly the reply set's inLen bytes into a SecretBytes buffer and unwraps
 * them with the codec. sendCommand chains both through SerialLink::exchange.
 */
#include "BaseAPIEx_SerialSimple.h"

#include <memory>

#include "CmdProtocal_SerialSimple.h"
#include "SerialLink.h"
#include "SecretBytes.h"

BaseAPIEx_SerialSimple::BaseAPIEx_SerialSimple() { codec.reset(new CmdProtocal_SerialSimple); }

COSRet BaseAPIEx_SerialSimple::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                          const CmdControlParam* ctl, ProtocalParam_SerialSimple* param,
                                          const CmdSet* out) {
    (void)ctl;
    if (!codec || out == nullptr) return COSRet::ARGUMENTBAD;
    return SerialLink::writeCommand(dev, cosCtx, *codec, crypt, param, *out);
}

COSRet BaseAPIEx_SerialSimple::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                         const CmdControlParam* ctl, ProtocalParam_SerialSimple* param, CmdSet* in) {
    (void)ctl;
    if (!codec || in == nullptr) return COSRet::ARGUMENTBAD;
    // The reply buffer of a set holds at most this much, and the serial
    // layer reads no more in one piece.
    if (in->inLen > SerialLink::BUFFER_SIZE) return COSRet::BUFFER_TOO_SMALL;
    _deviceContext ctx{};
    COSRet r = SerialLink::context(cosCtx, DEV_MODE_RECEIVE, &ctx);
    if (r != COSRet::OK) return r;
    // The buffer has BUFFER_SIZE bytes, so the check above guarantees that n bytes fit.
    SecretBytes buffer(SerialLink::BUFFER_SIZE);
    const size_t n = in->inLen;
    r = SerialLink::read(dev, ctx, buffer.data(), n);
    if (r != COSRet::OK) return r;
    // No framing is located on this line: whatever n bytes arrived are what the codec unwraps.
    return codec->unwrapCmd(crypt, param, buffer.data(), n, in);
}

COSRet BaseAPIEx_SerialSimple::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                           const CmdControlParam* ctl, ProtocalParam_SerialSimple* param,
                                           const CmdSet* out, CmdSet* in) {
    // A pause of 0: the read follows the write at once.
    return SerialLink::exchange(*this, dev, cosCtx, crypt, ctl, param, out, in, 0);
}

/*
 * Implements the TMC text transport. A write goes through SerialLink::writeCommand with the codec.
 * A read takes one byte at a time into a MAX_LINE buffer until the codec's LINE_END byte arrives,
 * then unwraps the line. sendCommand chains the two with no pause.
 */
#include "BaseAPIEx_SerialTMC.h"

#include <memory>

#include "CmdProtocal_SerialTMC.h"
#include "SerialLink.h"
#include "SecretBytes.h"

BaseAPIEx_SerialTMC::BaseAPIEx_SerialTMC() { codec.reset(new CmdProtocal_SerialTMC); }

COSRet BaseAPIEx_SerialTMC::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                       const CmdControlParam* ctl, ProtocalParam_SerialTMC* param, const CmdSet* out) {
    (void)ctl;
    if (!codec || out == nullptr) return COSRet::ARGUMENTBAD;
    return SerialLink::writeCommand(dev, cosCtx, *codec, crypt, param, *out);
}

COSRet BaseAPIEx_SerialTMC::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                      const CmdControlParam* ctl, ProtocalParam_SerialTMC* param, CmdSet* in) {
    (void)ctl;
    if (!codec || in == nullptr) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    const COSRet r = SerialLink::context(cosCtx, DEV_MODE_RECEIVE, &ctx);
    if (r != COSRet::OK) return r;
    SecretBytes line(MAX_LINE);
    // One deadline covers the whole line, so a slow trickle of bytes still times out.
    SerialReadDeadline deadline(ctx, MAX_LINE);
    for (size_t n = 0; n < MAX_LINE; ++n) {
        const COSRet got = deadline.read(dev, line.data() + n, 1);
        if (got != COSRet::OK) return got;
        // The line feed is passed along: for "OK" plus line feed, n is 2 and 3 bytes reach the
        // codec.
        if (line[n] == CmdProtocal_SerialTMC::LINE_END) return codec->unwrapCmd(crypt, param, line.data(), n + 1, in);
    }
    // MAX_LINE bytes arrived and none was the line feed.
    return COSRet::RECEIVE_DATA_INVALID;
}

COSRet BaseAPIEx_SerialTMC::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                        const CmdControlParam* ctl, ProtocalParam_SerialTMC* param, const CmdSet* out,
                                        CmdSet* in) {
    return SerialLink::exchange(*this, dev, cosCtx, crypt, ctl, param, out, in, 0);
}

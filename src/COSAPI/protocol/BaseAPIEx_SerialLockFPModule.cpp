#include "BaseAPIEx_SerialLockFPModule.h"

#include <memory>

#include "CmdProtocal_SerialLockFPModule.h"
#include "SerialLink.h"
#include "SecretBytes.h"

namespace {

// Behind the start bytes: the 4 address bytes, the identifier and the
// 16-bit length of what follows (content and checksum).
constexpr size_t kHeaderAfterSync = 7;
constexpr size_t kLengthAt = 5;

}  // namespace

BaseAPIEx_SerialLockFPModule::BaseAPIEx_SerialLockFPModule() { codec.reset(new CmdProtocal_SerialLockFPModule); }

COSRet BaseAPIEx_SerialLockFPModule::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                                const CmdControlParam* ctl, ProtocalParam_SerialLockFPModule* param,
                                                const CmdSet* out) {
    (void)ctl;
    if (!codec || out == nullptr) return COSRet::ARGUMENTBAD;
    return SerialLink::writeCommand(dev, cosCtx, *codec, crypt, param, *out);
}

COSRet BaseAPIEx_SerialLockFPModule::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                               const CmdControlParam* ctl, ProtocalParam_SerialLockFPModule* param,
                                               CmdSet* in) {
    (void)ctl;
    if (!codec || in == nullptr) return COSRet::ARGUMENTBAD;
    _deviceContext ctx{};
    COSRet r = SerialLink::context(cosCtx, DEV_MODE_RECEIVE, &ctx);
    if (r != COSRet::OK) return r;
    SecretBytes buffer(SerialLink::BUFFER_SIZE);

    size_t s = 0;
    r = codec->getSyncByteLen(&s);
    if (r != COSRet::OK) return r;
    r = SerialLink::read(dev, ctx, buffer.data(), s);
    if (r != COSRet::OK) return r;
    // No hunt on this line: a reply that does not start right is lost.
    if (codec->checkSyncBytes(buffer.data(), s) != COSRet::OK) return COSRet::RECEIVE_DATA_INVALID;
    // A length of 0 leaves nothing to read; the codec refuses the stub.
    size_t rest = 0;
    r = SerialLink::readHeaderAndBody(dev, ctx, buffer.data() + s, kHeaderAfterSync, kLengthAt, 0, &rest);
    if (r != COSRet::OK) return r;
    return codec->unwrapCmd(crypt, param, buffer.data(), s + rest, in);
}

COSRet BaseAPIEx_SerialLockFPModule::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                                 const CmdControlParam* ctl, ProtocalParam_SerialLockFPModule* param,
                                                 const CmdSet* out, CmdSet* in) {
    return SerialLink::exchange(*this, dev, cosCtx, crypt, ctl, param, out, in, PAUSE_MS);
}

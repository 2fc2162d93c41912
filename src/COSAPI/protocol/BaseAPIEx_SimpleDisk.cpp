/*
 * Implements the fingerprint-disk loader transport, in which each direction is a single
 * DeviceTransfer operation. sendOutput writes the set's framed command. sendInput wraps the
 * command from the reply set itself, sends that frame, and reads up to param->replyLen bytes back
 * before the codec unwraps them. sendCommand is refused, so callers issue writes and reads
 * separately.
 */
#include "BaseAPIEx_SimpleDisk.h"

#include <memory>

#include "CmdProtocal_SimpleDisk.h"
#include "DeviceTransfer.h"
#include "SecretBytes.h"

BaseAPIEx_SimpleDisk::BaseAPIEx_SimpleDisk() { codec.reset(new CmdProtocal_SimpleDisk); }

BaseAPIEx_SimpleDisk::~BaseAPIEx_SimpleDisk() = default;

COSRet BaseAPIEx_SimpleDisk::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                        const CmdControlParam* ctl, ProtocalParam_SimpleDisk* param,
                                        const CmdSet* out) {
    (void)ctl;
    // param is required here, unlike on the serial lines.
    if (!codec || param == nullptr || out == nullptr) return COSRet::ARGUMENTBAD;
    return DeviceTransfer_WriteFramed(dev, cosCtx, *codec, crypt, param, *out, TRANSFER_BUFFER_SIZE);
}

COSRet BaseAPIEx_SimpleDisk::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                       const CmdControlParam* ctl, ProtocalParam_SimpleDisk* param, CmdSet* in) {
    (void)ctl;
    if (!codec || param == nullptr) return COSRet::ARGUMENTBAD;
    // The reply lands in a buffer of this size: a larger request must not
    // reach the disk, which would send more than the buffer holds.
    if (param->replyLen > TRANSFER_BUFFER_SIZE) return COSRet::BUFFER_TOO_SMALL;
    SecretBytes frame(TRANSFER_BUFFER_SIZE);
    // n goes in as the frame buffer's capacity, and wrapCmd is given its address to report the
    // frame length.
    size_t n = TRANSFER_BUFFER_SIZE;
    // The read's command block is built from the reply set in, not from an outgoing set.
    COSRet r = codec->wrapCmd(crypt, param, in, frame.data(), &n);
    if (r != COSRet::OK) return r;
    SecretBytes reply(TRANSFER_BUFFER_SIZE);
    // replyLen goes in as the count asked for; its address is passed on, and its value then tells
    // unwrapCmd how many reply bytes to take.
    size_t replyLen = static_cast<size_t>(param->replyLen);
    r = DeviceTransfer_Once(dev, cosCtx, DEV_MODE_RECEIVE, frame.data(), n, reply.data(), &replyLen);
    if (r != COSRet::OK) return r;
    return codec->unwrapCmd(crypt, param, reply.data(), replyLen, in);
}

COSRet BaseAPIEx_SimpleDisk::sendCommand(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                         ProtocalParam_SimpleDisk*, const CmdSet*, CmdSet*) {
    // Refused without touching the device, whatever the arguments.
    return COSRet::NOT_SUPPORTED;
}

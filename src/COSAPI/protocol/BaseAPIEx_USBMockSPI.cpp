/*
 * Implements the USB SPI bridge transport. sendOutput writes one framed command through
 * DeviceTransfer_WriteFramed. sendInput makes one receive transfer into a buffer of
 * TRANSFER_BUFFER_SIZE bytes and lets the codec unwrap what arrived. sendCommand is refused.
 */
#include "BaseAPIEx_USBMockSPI.h"

#include <memory>

#include "CmdProtocal_USBMockSPI.h"
#include "DeviceTransfer.h"
#include "SecretBytes.h"

BaseAPIEx_USBMockSPI::BaseAPIEx_USBMockSPI() { codec.reset(new CmdProtocal_USBMockSPI); }

BaseAPIEx_USBMockSPI::~BaseAPIEx_USBMockSPI() = default;

COSRet BaseAPIEx_USBMockSPI::sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                        const CmdControlParam* ctl, ProtocalParam_USBMockSPI* param,
                                        const CmdSet* out) {
    (void)ctl;
    // param is not checked and is passed on even when null.
    if (!codec || out == nullptr) return COSRet::ARGUMENTBAD;
    return DeviceTransfer_WriteFramed(dev, cosCtx, *codec, crypt, param, *out, TRANSFER_BUFFER_SIZE);
}

COSRet BaseAPIEx_USBMockSPI::sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                       const CmdControlParam* ctl, ProtocalParam_USBMockSPI* param, CmdSet* in) {
    (void)ctl;
    if (!codec || in == nullptr) return COSRet::ARGUMENTBAD;
    SecretBytes reply(TRANSFER_BUFFER_SIZE);
    // replyLen starts as the buffer's capacity, and its address goes to the transfer, which may
    // fill up to that many bytes.
    size_t replyLen = TRANSFER_BUFFER_SIZE;
    // A null block of length 0: the read sends no command bytes of its own.
    const COSRet r = DeviceTransfer_Once(dev, cosCtx, DEV_MODE_RECEIVE, nullptr, 0, reply.data(), &replyLen);
    if (r != COSRet::OK) return r;
    return codec->unwrapCmd(crypt, param, reply.data(), replyLen, in);
}

COSRet BaseAPIEx_USBMockSPI::sendCommand(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                         ProtocalParam_USBMockSPI*, const CmdSet*, CmdSet*) {
    // Refused without touching the device, whatever the arguments.
    return COSRet::NOT_SUPPORTED;
}

/*
 * Runs one HID command under the device's command lock, framing and unframing through the codec
 * while the subclass's exchange moves the bytes.
 */
#include "BaseAPIEx_HIDBase.h"

#include "HidTransferBuffer.h"

// Marks the trailing-report override as set; runCommand itself never reads it.
BaseAPIEx_HIDBase::BaseAPIEx_HIDBase(uint8_t trailingReport)
    : trailingOverrideSet(true), trailingOverride(trailingReport) {}

COSRet BaseAPIEx_HIDBase::initCommunicateMutex(const uint8_t* devName, size_t len) {
    return commMutex.create(devName, len);
}

COSRet BaseAPIEx_HIDBase::runCommand(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* out,
                                     CmdSet* in, const Exchange& exchange) {
    if (!codec) return COSRet::ARGUMENTBAD;
    // Declared before the lock, these buffers are released after it is.
    HidTransferBuffer frame;
    HidTransferBuffer reply;
    // A command and its reply are never interleaved with another command
    // to the same device.
    HidCommandLock::Scope locked(commMutex);
    // A lock failure returns before anything is framed.
    if (locked.result() != COSRet::OK) return locked.result();

    size_t n = frame.size();
    COSRet r = codec->wrapCmd(crypt, param, out, frame.data(), &n);
    if (r != COSRet::OK) return r;
    size_t got = reply.size();
    r = exchange(frame.data(), n, reply.data(), &got);
    if (r != COSRet::OK) return r;
    return codec->unwrapCmd(crypt, param, reply.data(), got, in);
}

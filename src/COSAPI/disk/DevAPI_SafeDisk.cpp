/*
 * Adds to the shared sector-disk operations what the safe disks need: the serial-number
 * information, the connect step, the serial write and the APDU pass-through. The shared base gets
 * the transport's own link key as its control key, or null when no transport is given. Connecting
 * runs the external authentication with CONNECT_KEY_INDEX right after the communication mutex is
 * set up.
 */
#include "DevAPI_SafeDisk.h"

#include <cstdarg>

#include "CmdSet_UKeyBin.h"
#include "DevAPIArgs.h"
#include "DiskDeviceOps.h"

DevAPI_SafeDisk::DevAPI_SafeDisk(BaseAPIEx_SafeDisk* baseAPI)
    : DevAPI_SectorDiskOps(baseAPI, baseAPI != nullptr ? &baseAPI->cryptParam : nullptr) {}

DevAPI_SafeDisk::~DevAPI_SafeDisk() = default;

COSRet DevAPI_SafeDisk::getSupportedDevInfo(uint32_t* mask) {
    if (mask == nullptr) return COSRet::ARGUMENTBAD;
    *mask = COSAPI_DEVINFO_SERIALNUMBER;
    return COSRet::OK;
}

COSRet DevAPI_SafeDisk::getDeviceInfo(void* dev, void* ctx, uint32_t mask, _COSAPI_DevInfo* info) {
    // The shared check runs the guards and compares the mask with getSupportedDevInfo; after that
    // only the serial number is read.
    const COSRet r = checkInfoRequest(mask, info);
    if (r != COSRet::OK) return r;
    if (mask & COSAPI_DEVINFO_SERIALNUMBER) return diskops::readSerial(m_baseAPI, dev, ctx, info);
    return COSRet::OK;
}

COSRet DevAPI_SafeDisk::formatDevice(void*, void*, uint8_t, const uint8_t*, size_t) { return COSRet::NOT_SUPPORTED; }

COSRet DevAPI_SafeDisk::initdevice(void* dev, void* ctx, const uint8_t* devName, size_t length) {
    if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
    const COSRet r = m_baseAPI->initCommunicateMutex(devName, length);
    if (r != COSRet::OK) return r;
    // A failed authentication fails initialisation with the authentication's own result.
    return externalAuth(dev, ctx, CONNECT_KEY_INDEX);
}

COSRet DevAPI_SafeDisk::writeSN(void* dev, void* ctx, ...) {
    va_list ap;
    va_start(ap, ctx);
    const DevAPIArgs_WriteSN args = DevAPIArgs_WriteSN::read(&ap);
    va_end(ap);
    return writeSN(dev, ctx, args.serial, args.length);
}

COSRet DevAPI_SafeDisk::writeSN(void* dev, void* ctx, const uint8_t* serial, size_t len) {
    const COSRet r = diskio::guard(m_baseAPI, m_recvParser);
    if (r != COSRet::OK) return r;
    return diskops::writeSN(m_baseAPI, dev, ctx, serial, len);
}

COSRet DevAPI_SafeDisk::sendCommandEx(void* dev, void* ctx, _COSAPI_CMDSET_TYPE type, ...) {
    va_list ap;
    va_start(ap, type);
    const DevAPIArgs_PassThrough args = DevAPIArgs_PassThrough::read(&ap);
    va_end(ap);
    return sendCommandEx(dev, ctx, type, args.command, args.commandLength, args.out, args.outLength);
}

COSRet DevAPI_SafeDisk::sendCommandEx(void* dev, void* ctx, _COSAPI_CMDSET_TYPE type, const uint8_t* in, size_t inLen,
                                      uint8_t* out, size_t* outLen) {
    // A null transport, null command or null length pointer each report BASEAPI_INVALID, and only
    // the APDU command set is passed on.
    if (m_baseAPI == nullptr || in == nullptr || outLen == nullptr) return COSRet::BASEAPI_INVALID;
    if (type != COSAPI_CMDSET_APDU) return COSRet::NOT_SUPPORTED;
    CmdSet_UKeyBin command;
    CmdSet_UKeyBin reply;
    COSRet r = command.compose(in, inLen);
    if (r == COSRet::OK) r = reply.resetInData();
    if (r != COSRet::OK) return r;
    ProtocalParam_SafeDisk p;
    CmdControlParam ctl;
    // Sent with no crypt parameter, so the APDU travels in clear.
    r = m_baseAPI->sendCommand(dev, ctx, nullptr, &ctl, &p, &command, &reply);
    if (r != COSRet::OK) return r;
    // A null out buffer is a size query: the APDU is still sent, and only its reply length is
    // returned.
    if (out == nullptr) {
        *outLen = reply.inLen;
        return COSRet::OK;
    }
    // The length pointer holds the buffer size on entry and the reply length on success; a smaller
    // buffer gets BUFFER_TOO_SMALL and nothing is copied.
    if (*outLen < reply.inLen) return COSRet::BUFFER_TOO_SMALL;
    std::copy(reply.inData.get(), reply.inData.get() + reply.inLen, out);
    *outLen = reply.inLen;
    return COSRet::OK;
}

#pragma once
// The device object of the keys that answer APDUs on HID reports: the
// transport's lock hook at connect, device information limited to the
// class's mask, and the raw pass-through in the class's report framing.
// A class names the fields it fills and how.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "CmdSet_BinStream.h"
#include "DevAPI.h"
#include "DevAPIArgs.h"
#include "KeyLink.h"

template <class Transport, class Framing>
class KeyDevice : public DevAPI, public KeyLink<Transport> {
public:
    using KeyLink<Transport>::m_baseAPI;

    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override {
        (void)devHandle;
        (void)devCtx;
        if (m_baseAPI == nullptr) return COSRet::BASEAPI_INVALID;
        return m_baseAPI->initCommunicateMutex(devName, length);
    }

    // Nothing is sent for a mask the class does not serve in full.
    COSRet getDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) override {
        COSRet r = this->guard();
        if (r != COSRet::OK) return r;
        if (info == nullptr) return COSRet::ARGUMENTBAD;
        uint32_t supported = 0;
        if ((r = getSupportedDevInfo(&supported)) != COSRet::OK) return r;
        if ((mask & ~supported) != 0) return COSRet::NOT_SUPPORTED;
        return fillDeviceInfo(devHandle, devCtx, mask, info);
    }

protected:
    explicit KeyDevice(Transport* transport) : KeyLink<Transport>(transport) {}

    // The fields of the mask's bits, every bit within the class's mask.
    virtual COSRet fillDeviceInfo(void* devHandle, void* devCtx, uint32_t mask, _COSAPI_DevInfo* info) = 0;

    // Further arguments of sendCommand: command, length, reply buffer or
    // null, in/out reply length. The reply comes back as the key gave it.
    COSRet passThrough(void* devHandle, void* devCtx, va_list* ap, const CmdCryptParam* crypt = nullptr) {
        const DevAPIArgs_PassThrough args = DevAPIArgs_PassThrough::read(ap);
        if (m_baseAPI == nullptr || args.command == nullptr || args.outLength == nullptr) {
            return COSRet::BASEAPI_INVALID;
        }
        CmdSet_BinStream out;
        CmdSet_BinStream in;
        COSRet r = out.compose(args.command, args.commandLength);
        if (r != COSRet::OK) return r;
        if ((r = in.resetInData()) != COSRet::OK) return r;
        Framing framing;
        r = m_baseAPI->sendCommand(devHandle, devCtx, crypt, nullptr, &framing, &out, &in);
        if (r != COSRet::OK) return r;
        return COSOutput_HandOut(in.inData.get(), in.inLen, args.out, args.outLength);
    }
};

#pragma once
// The device object of the auxiliary families that offer no device
// information of their own: raw pass-through of the caller's bytes (the
// whole reply handed back), no information fields, and the transport's lock
// hook at connect. Transport is the family's transport, Framing its framing
// record. The families differ in what getDeviceInfo answers and, for the
// CCID loader, in what connect does after the lock hook.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "COSOutput.h"
#include "CmdSet_BinStream.h"
#include "DevAPI.h"
#include "DevAPIArgs.h"

template <class Transport, class Framing>
class DevAPI_PassThrough : public DevAPI {
public:
    ~DevAPI_PassThrough() override = default;

    // No field is supported.
    COSRet getSupportedDevInfo(uint32_t* mask) override {
        if (mask == nullptr) return COSRet::ARGUMENTBAD;
        *mask = 0;
        return COSRet::OK;
    }

    COSRet initdevice(void* devHandle, void* devCtx, const uint8_t* devName, size_t length) override {
        (void)devHandle;
        (void)devCtx;
        if (m_transport == nullptr) return COSRet::BASEAPI_INVALID;
        return m_transport->initCommunicateMutex(devName, length);
    }

    // Further arguments: command bytes, length, reply buffer or null, in/out
    // reply length. A missing transport, command or reply length is
    // BASEAPI_INVALID.
    COSRet sendCommand(void* devHandle, void* devCtx, ...) override {
        va_list ap;
        va_start(ap, devCtx);
        const DevAPIArgs_PassThrough args = DevAPIArgs_PassThrough::read(&ap);
        va_end(ap);
        return passThrough(devHandle, devCtx, args);
    }

    Transport* transport() const { return m_transport; }

protected:
    explicit DevAPI_PassThrough(Transport* transport) : m_transport(transport) {}

    COSRet passThrough(void* devHandle, void* devCtx, const DevAPIArgs_PassThrough& args) {
        if (m_transport == nullptr || args.command == nullptr || args.outLength == nullptr) {
            return COSRet::BASEAPI_INVALID;
        }
        CmdSet_BinStream out;
        CmdSet_BinStream in;
        COSRet r = out.compose(args.command, args.commandLength);
        if (r != COSRet::OK) return r;
        if ((r = in.resetInData()) != COSRet::OK) return r;
        Framing framing;
        r = m_transport->sendCommand(devHandle, devCtx, nullptr, nullptr, &framing, &out, &in);
        if (r != COSRet::OK) return r;
        return COSOutput_HandOut(in.inData.get(), in.inLen, args.out, args.outLength);
    }

    Transport* m_transport;  // shared with the connection's other objects, not owned
};

#pragma once
// The raw pass-through of the device objects that send the caller's bytes
// as one command of the family's framing and hand the whole reply back.
#include <cstddef>
#include <cstdint>

#include "COSOutput.h"
#include "CmdCryptParam.h"
#include "CmdSet_BinStream.h"
#include "DevAPIArgs.h"


// A missing transport, command or reply length is BASEAPI_INVALID; the
// reply is handed out under the caller-output rule (a NULL buffer asks for
// the length, a short one is BUFFER_TOO_SMALL with the length).
template <class Framing, class Transport>
COSRet DevAPI_RawExchange(Transport* transport, void* devHandle, void* devCtx, const CmdCryptParam* crypt,
                          const DevAPIArgs_PassThrough& args) {
    if (transport == nullptr || args.command == nullptr || args.outLength == nullptr) {
        return COSRet::BASEAPI_INVALID;
    }
    CmdSet_BinStream out;
    CmdSet_BinStream in;
    COSRet r = out.compose(args.command, args.commandLength);
    if (r != COSRet::OK) return r;
    if ((r = in.resetInData()) != COSRet::OK) return r;
    Framing framing;
    r = transport->sendCommand(devHandle, devCtx, crypt, nullptr, &framing, &out, &in);
    if (r != COSRet::OK) return r;
    return COSOutput_HandOut(in.inData.get(), in.inLen, args.out, args.outLength);
}

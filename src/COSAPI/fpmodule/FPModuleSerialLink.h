#pragma once
// The link of the fingerprint-module classes over a serial line: one plain
// exchange (write, pause, read), a lone write and a lone read, as on every
// transport, and the exchange the serial transport repeats by itself, which
// the serial module families use for most of their commands.
#include <memory>

#include "BaseAPIEx_SerialFPModule.h"
#include "FPModuleLink.h"
#include "ProtocalParam_SerialFPModule.h"
#include "RecvParser_SModule.h"

class FPModuleSerialLink final : public FPModuleTransportLink<BaseAPIEx_SerialFPModule, ProtocalParam_SerialFPModule> {
public:
    using FPModuleTransportLink::FPModuleTransportLink;

    COSRet exchangeRepeating(void* dev, const void* devCtx, FPModuleCipher cipher, const CmdSet_SModule& out,
                             CmdSet_SModule& in) override {
        ProtocalParam_SerialFPModule framing;
        RecvParser_SModule parser;
        return transport()->sendCommand(dev, devCtx, cryptFor(cipher), nullptr, &framing, &out, &in, &parser);
    }
};

inline std::unique_ptr<FPModuleLink> FPModuleSerialLink_Make(BaseAPIEx_SerialFPModule* transport) {
    return std::unique_ptr<FPModuleLink>(new FPModuleSerialLink(transport));
}

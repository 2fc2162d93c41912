#pragma once
// The link of the fingerprint-module classes to the customer's module on USB
// mass storage: every exchange with the all-zero framing record, whose read
// asks for the transport's default length, unless a longer reply has been
// announced for the exchanges that follow (the chunks of the raw image).
#include <cstddef>
#include <memory>

#include "BaseAPIEx_BrennModule.h"
#include "FPModuleLink.h"
#include "ProtocalParam_BrennModule.h"

class FPModuleBrennLink final : public FPModuleTransportLink<BaseAPIEx_BrennModule, ProtocalParam_BrennModule> {
public:
    using FPModuleTransportLink::FPModuleTransportLink;

    // The reply length of the exchanges from now on; 0 puts the
    // transport's default back.
    void setReplyLength(size_t bytes) { m_replyLength = bytes; }

    COSRet exchange(void* dev, const void* devCtx, FPModuleCipher cipher, const CmdSet& out, CmdSet& in) override {
        ProtocalParam_BrennModule framing;
        framing.useReadLen = m_replyLength != 0 ? 1 : 0;
        framing.readLen = m_replyLength;
        return transport()->sendCommand(dev, devCtx, cryptFor(cipher), nullptr, &framing, &out, &in);
    }

private:
    size_t m_replyLength = 0;
};

inline std::unique_ptr<FPModuleLink> FPModuleBrennLink_Make(BaseAPIEx_BrennModule* transport) {
    return std::unique_ptr<FPModuleLink>(new FPModuleBrennLink(transport));
}

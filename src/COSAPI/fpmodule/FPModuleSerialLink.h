#pragma once
// The link of the fingerprint-module classes over a serial line: one plain
// exchange (write, pause, read), a lone write and a lone read, as on every
// transport, and the exchange the serial transport repeats by itself, which
// the serial module families use for most of their commands; and the links
// of the lock-module line and of the raw line.
#include <memory>

#include "BaseAPIEx_SerialFPModule.h"
#include "BaseAPIEx_SerialLockFPModule.h"
#include "BaseAPIEx_SerialSimple.h"
#include "FPModuleLink.h"
#include "ProtocalParam_SerialFPModule.h"
#include "ProtocalParam_SerialLockFPModule.h"
#include "ProtocalParam_SerialSimple.h"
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

// The lock-module line and the raw line keep no feature set: no connection
// of theirs has a link session.

template <>
struct FPModuleLinkFeatures<BaseAPIEx_SerialLockFPModule> {
    static COSFeature_FPModule* get(const BaseAPIEx_SerialLockFPModule&) { return nullptr; }
    static void set(BaseAPIEx_SerialLockFPModule&, COSFeature_FPModule*) {}
};

template <>
struct FPModuleLinkFeatures<BaseAPIEx_SerialSimple> {
    static COSFeature_FPModule* get(const BaseAPIEx_SerialSimple&) { return nullptr; }
    static void set(BaseAPIEx_SerialSimple&, COSFeature_FPModule*) {}
};

inline std::unique_ptr<FPModuleLink> FPModuleSerialLink_Make(BaseAPIEx_SerialLockFPModule* transport) {
    return FPModuleLink_Make<ProtocalParam_SerialLockFPModule>(transport);
}

inline std::unique_ptr<FPModuleLink> FPModuleSerialLink_Make(BaseAPIEx_SerialSimple* transport) {
    return FPModuleLink_Make<ProtocalParam_SerialSimple>(transport);
}

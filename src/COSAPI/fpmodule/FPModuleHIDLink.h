#pragma once
// The link of the fingerprint-module classes over HID reports: every
// exchange goes through the HID key transport with a fresh framing record of
// the family's kind (the match-on-chip modules' default record, the lock
// module's record without trailing report).
//
// The HID transport keeps no feature-set member of its own: the module's
// device class stores the connection's feature set in the transport's
// apiContext, where the connection's other API objects find it.
//
// A default time-out travels in the framing record, which the transport
// applies to each report transfer when the caller's context sets none.
#include <cstdint>
#include <memory>

#include "BaseAPIEx_HIDKey.h"
#include "FPModuleLink.h"
#include "ProtocalParam_HIDKey.h"
#include "ProtocalParam_QN418.h"

template <>
struct FPModuleLinkFeatures<BaseAPIEx_HIDKey> {
    static COSFeature_FPModule* get(const BaseAPIEx_HIDKey& t) {
        return static_cast<COSFeature_FPModule*>(t.apiContext);
    }
    static void set(BaseAPIEx_HIDKey& t, COSFeature_FPModule* features) { t.apiContext = features; }
};

template <class Framing>
class FPModuleHIDLink final : public FPModuleTransportLink<BaseAPIEx_HIDKey, Framing> {
public:
    using FPModuleTransportLink<BaseAPIEx_HIDKey, Framing>::FPModuleTransportLink;

    COSRet exchangeWithDefaultTimeout(void* dev, const void* devCtx, FPModuleCipher cipher, const CmdSet& out,
                                      CmdSet& in, uint64_t defaultTimeoutMs) override {
        Framing framing;
        framing.timeoutMs = defaultTimeoutMs;
        return this->transport()->sendCommand(dev, devCtx, this->cryptFor(cipher), nullptr, &framing, &out, &in);
    }
};

// The link of the HID match-on-chip modules.
inline std::unique_ptr<FPModuleLink> FPModuleHIDLink_Make(BaseAPIEx_HIDKey* transport) {
    return std::unique_ptr<FPModuleLink>(new FPModuleHIDLink<ProtocalParam_HIDKey>(transport));
}

// The link of the HID lock module and its loader.
inline std::unique_ptr<FPModuleLink> FPModuleHIDLockLink_Make(BaseAPIEx_HIDKey* transport) {
    return std::unique_ptr<FPModuleLink>(new FPModuleHIDLink<ProtocalParam_QN418>(transport));
}

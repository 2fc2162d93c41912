#pragma once
// Fingerprint operations of the smart key on the HID key; its list fetches the user identifier where the caller asks for it.
#include "CmdSet_UKeyEx.h"
#include "FPAPI_SKFKeyBase.h"
#include "ProtocalParam_HIDSKFKey.h"
#include "BaseAPIEx_HIDKey.h"

class FPAPI_SKFKey : public FPAPI_SKFKeyBase {
public:
    using Channel = SKFKeyChannelOf<BaseAPIEx_HIDKey, ProtocalParam_HIDSKFKey, CmdSet_UKeyEx>;

    explicit FPAPI_SKFKey(BaseAPIEx_HIDKey* baseAPI);

    // The rules of this channel.
    static SKFKeyFingerRules rules();

protected:
    // A channel of the caller's (tests adjust its framing).
    explicit FPAPI_SKFKey(std::unique_ptr<Channel> channel);
};

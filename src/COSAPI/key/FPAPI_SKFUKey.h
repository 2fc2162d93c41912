#pragma once
// Fingerprint operations of the smart key on the USB key.
#include "CmdSet_UKeyEx.h"
#include "FPAPI_SKFKeyBase.h"
#include "ProtocalParam_WBFKey.h"
#include "BaseAPIEx_WBFKey.h"

class FPAPI_SKFUKey : public FPAPI_SKFKeyBase {
public:
    using Channel = SKFKeyChannelOf<BaseAPIEx_WBFKey, ProtocalParam_WBFKey, CmdSet_UKeyEx>;

    explicit FPAPI_SKFUKey(BaseAPIEx_WBFKey* baseAPI);

    // The rules of this channel.
    static SKFKeyFingerRules rules();

protected:
    // A channel of the caller's (tests adjust its framing).
    explicit FPAPI_SKFUKey(std::unique_ptr<Channel> channel);
};

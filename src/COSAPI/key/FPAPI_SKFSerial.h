#pragma once
// Fingerprint operations of the smart key on the serial line; every command carries the line's secure-channel key.
#include "CmdSet_UKeyEx.h"
#include "FPAPI_SKFKeyBase.h"
#include "ProtocalParam_SerialFPModule.h"
#include "BaseAPIEx_SerialFPModule.h"

class FPAPI_SKFSerial : public FPAPI_SKFKeyBase {
public:
    using Channel = SKFKeyChannelOf<BaseAPIEx_SerialFPModule, ProtocalParam_SerialFPModule, CmdSet_UKeyEx>;

    explicit FPAPI_SKFSerial(BaseAPIEx_SerialFPModule* baseAPI);

    // The rules of this channel.
    static SKFKeyFingerRules rules();

protected:
    // A channel of the caller's (tests adjust its framing).
    explicit FPAPI_SKFSerial(std::unique_ptr<Channel> channel);
};

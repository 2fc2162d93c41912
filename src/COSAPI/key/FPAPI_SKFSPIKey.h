#pragma once
// Fingerprint operations of the smart key on the SPI key.
#include "CmdSet_UKeyEx.h"
#include "FPAPI_SKFKeyBase.h"
#include "ProtocalParam_SPIKey.h"
#include "BaseAPIEx_SPIKey.h"

class FPAPI_SKFSPIKey : public FPAPI_SKFKeyBase {
public:
    using Channel = SKFKeyChannelOf<BaseAPIEx_SPIKey, ProtocalParam_SPIKey, CmdSet_UKeyEx>;

    explicit FPAPI_SKFSPIKey(BaseAPIEx_SPIKey* baseAPI);

    // The rules of this channel.
    static SKFKeyFingerRules rules();

protected:
    // A channel of the caller's (tests adjust its framing).
    explicit FPAPI_SKFSPIKey(std::unique_ptr<Channel> channel);
};

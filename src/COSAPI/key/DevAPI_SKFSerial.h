#pragma once
// Device operations of the smart key on the serial line; every exchange carries the line's secure-channel key, the pass-through goes as a whole APDU, and the key has no clear.
#include "BaseAPIEx_SerialFPModule.h"
#include "DevAPI_SKFKeyBase.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_SerialFPModule.h"

class DevAPI_SKFSerial : public DevAPI_SKFKeyBase {
public:
    using Channel = SKFKeyChannelOf<BaseAPIEx_SerialFPModule, ProtocalParam_SerialFPModule, CmdSet_UKeyEx>;

    explicit DevAPI_SKFSerial(BaseAPIEx_SerialFPModule* baseAPI);

protected:
    // A channel of the caller's (tests adjust its framing).
    explicit DevAPI_SKFSerial(std::unique_ptr<Channel> channel);
};

#pragma once
// Device operations of the smart key on the USB key.
#include "BaseAPIEx_WBFKey.h"
#include "DevAPI_SKFKeyBase.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_WBFKey.h"

class DevAPI_SKFUKey : public DevAPI_SKFKeyBase {
public:
    using Channel = SKFKeyChannelOf<BaseAPIEx_WBFKey, ProtocalParam_WBFKey, CmdSet_UKeyEx>;

    explicit DevAPI_SKFUKey(BaseAPIEx_WBFKey* baseAPI);

protected:
    // A channel of the caller's (tests adjust its framing).
    explicit DevAPI_SKFUKey(std::unique_ptr<Channel> channel);
};

#pragma once
// Device operations of the smart key on the HID key (report id 0xD0).
#include "BaseAPIEx_HIDKey.h"
#include "DevAPI_SKFKeyBase.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_HIDSKFKey.h"

class DevAPI_SKFKey : public DevAPI_SKFKeyBase {
public:
    using Channel = SKFKeyChannelOf<BaseAPIEx_HIDKey, ProtocalParam_HIDSKFKey, CmdSet_UKeyEx>;

    explicit DevAPI_SKFKey(BaseAPIEx_HIDKey* baseAPI);

protected:
    // A channel of the caller's (tests adjust its framing).
    explicit DevAPI_SKFKey(std::unique_ptr<Channel> channel);
};

#pragma once
// Device operations of the smart key on the key behind a UART bridge (the WBF transport in cascade mode); the key has no clear.
#include "BaseAPIEx_WBFKey.h"
#include "DevAPI_SKFKeyBase.h"
#include "CmdSet_UartUKeyEx.h"
#include "ProtocalParam_WBFKey.h"

class DevAPI_SKFUartUKey : public DevAPI_SKFKeyBase {
public:
    using Channel = SKFKeyChannelOf<BaseAPIEx_WBFKey, ProtocalParam_WBFKey, CmdSet_UartUKeyEx>;

    explicit DevAPI_SKFUartUKey(BaseAPIEx_WBFKey* baseAPI);

protected:
    // A channel of the caller's (tests adjust its framing).
    explicit DevAPI_SKFUartUKey(std::unique_ptr<Channel> channel);
};

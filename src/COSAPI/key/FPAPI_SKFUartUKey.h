#pragma once
// Fingerprint operations of the smart key on the key behind a UART bridge; a state query whose exchange fails goes once more.
#include "CmdSet_UartUKeyEx.h"
#include "FPAPI_SKFKeyBase.h"
#include "ProtocalParam_WBFKey.h"
#include "BaseAPIEx_WBFKey.h"

class FPAPI_SKFUartUKey : public FPAPI_SKFKeyBase {
public:
    using Channel = SKFKeyChannelOf<BaseAPIEx_WBFKey, ProtocalParam_WBFKey, CmdSet_UartUKeyEx>;

    explicit FPAPI_SKFUartUKey(BaseAPIEx_WBFKey* baseAPI);

    // The rules of this channel.
    static SKFKeyFingerRules rules();

protected:
    // A channel of the caller's (tests adjust its framing).
    explicit FPAPI_SKFUartUKey(std::unique_ptr<Channel> channel);
};

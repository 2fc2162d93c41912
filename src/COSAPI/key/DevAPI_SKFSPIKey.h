#pragma once
// Device operations of the smart key on the SPI key; the clear's reply data is not kept.
#include "BaseAPIEx_SPIKey.h"
#include "DevAPI_SKFKeyBase.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_SPIKey.h"

class DevAPI_SKFSPIKey : public DevAPI_SKFKeyBase {
public:
    using Channel = SKFKeyChannelOf<BaseAPIEx_SPIKey, ProtocalParam_SPIKey, CmdSet_UKeyEx>;

    explicit DevAPI_SKFSPIKey(BaseAPIEx_SPIKey* baseAPI);

    COSRet clearCOS(void* devHandle, void* devCtx, ...) override;

protected:
    // A channel of the caller's (tests adjust its framing).
    explicit DevAPI_SKFSPIKey(std::unique_ptr<Channel> channel);
};

#pragma once
// The smart-key command set on a key behind an SPI bridge: APDUs in "VTRN"
// frames on the SPI key transport, which hunts for each reply and does not
// write a command again.
#include "BaseAPIEx_SPIKey.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_SPIKey.h"
#include "SKFChannel.h"

class SKFAPI_SKFSPIKey : public SKFChannel<BaseAPIEx_SPIKey, ProtocalParam_SPIKey, CmdSet_UKeyEx> {
public:
    explicit SKFAPI_SKFSPIKey(BaseAPIEx_SPIKey* baseAPI);
};

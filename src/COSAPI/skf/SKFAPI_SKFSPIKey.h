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

protected:
    // The MAC covers the extended-length marker 00, whatever byte 4 of the
    // command passed in holds.
    uint8_t macMarker(const uint8_t*) const override { return 0x00; }
};

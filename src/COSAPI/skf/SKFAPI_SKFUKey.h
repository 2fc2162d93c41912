#pragma once
// The smart-key command set on the USB key: APDUs in "VTRN" frames on the
// USB WBF transport, whose sendCommand writes a command again while its
// read fails at the transfer level.
#include "BaseAPIEx_WBFKey.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_WBFKey.h"
#include "SKFChannel.h"

class SKFAPI_SKFUKey : public SKFChannel<BaseAPIEx_WBFKey, ProtocalParam_WBFKey, CmdSet_UKeyEx> {
public:
    explicit SKFAPI_SKFUKey(BaseAPIEx_WBFKey* baseAPI);

protected:
    // The MAC covers the extended-length marker 00, whatever byte 4 of the
    // command passed in holds.
    uint8_t macMarker(const uint8_t*) const override { return 0x00; }
};

#pragma once
// The smart-key command set on the serial line of the fingerprint modules:
// each APDU the payload of a module packet on the serial module transport.
// The packets go enciphered while the transport holds a link key: the key
// in force is read from the transport before every exchange, so a key
// installed or dropped by the line's device class between two exchanges
// of one operation takes effect at once.
#include "BaseAPIEx_SerialFPModule.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_SerialFPModule.h"
#include "SKFChannel.h"

class SKFAPI_SKFSerial : public SKFChannel<BaseAPIEx_SerialFPModule, ProtocalParam_SerialFPModule, CmdSet_UKeyEx> {
public:
    explicit SKFAPI_SKFSerial(BaseAPIEx_SerialFPModule* baseAPI);

protected:
    const CmdCryptParam* linkKey() const override;
};

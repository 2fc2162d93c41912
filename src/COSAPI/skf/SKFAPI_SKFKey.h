#pragma once
// The smart-key command set on the HID key: each APDU the body of a message
// in 64-byte reports "VTRN" with report id 0xD0, on the HID key transport,
// which holds the device's named lock for the whole exchange and never
// writes a command twice. The core that builds the transport decides
// whether a trailing report follows each reply.
#include "BaseAPIEx_HIDKey.h"
#include "CmdSet_UKeyEx.h"
#include "ProtocalParam_HIDSKFKey.h"
#include "SKFChannel.h"

class SKFAPI_SKFKey : public SKFChannel<BaseAPIEx_HIDKey, ProtocalParam_HIDSKFKey, CmdSet_UKeyEx> {
public:
    explicit SKFAPI_SKFKey(BaseAPIEx_HIDKey* baseAPI);
};

#pragma once
// The smart-key command set on a key behind a UART bridge: on the USB WBF
// transport, each APDU the payload of a module packet, and every frame cut
// into cascade chunks (the transport's core switches it to cascade mode).
#include "BaseAPIEx_WBFKey.h"
#include "CmdSet_UartUKeyEx.h"
#include "ProtocalParam_WBFKey.h"
#include "SKFChannel.h"

class SKFAPI_SKFUartUKey : public SKFChannel<BaseAPIEx_WBFKey, ProtocalParam_WBFKey, CmdSet_UartUKeyEx> {
public:
    explicit SKFAPI_SKFUartUKey(BaseAPIEx_WBFKey* baseAPI);

protected:
    // The bridged key reads module packets, so a raw command is one.
    RawForm rawForm() const override { return RawForm::ModulePacket; }
};

#pragma once
// The transport of the Bluetooth keyboard and printer: streams, caller-built module packets and module commands. A DeviceIo failure reaches the caller as the SDK's code of the same meaning (the platform's Bluetooth entries answer NOT_SUPPORTED).
#include "BaseAPIEx_FramedExchange.h"
#include "ProtocalParam_Bluetooth.h"

class BaseAPIEx_Bluetooth : public BaseAPIEx_FramedExchange {
public:
    BaseAPIEx_Bluetooth();
    ~BaseAPIEx_Bluetooth() override;

    // One command: framed, written and answered in one exchange, unframed.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_Bluetooth* param, const CmdSet* out, CmdSet* in);
    // NOT_SUPPORTED: every command is a whole exchange.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_Bluetooth* param, const CmdSet* out);
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_Bluetooth* param, CmdSet* in);
};

#pragma once
// The transport of the CCore TF cards: APDUs and byte streams in their plain bytes; the link key is never read, so nothing is enciphered.
#include "BaseAPIEx_FramedExchange.h"
#include "ProtocalParam_CCore.h"

class BaseAPIEx_CCore : public BaseAPIEx_FramedExchange {
public:
    BaseAPIEx_CCore();
    ~BaseAPIEx_CCore() override;

    // One command: framed, written and answered in one exchange, unframed.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_CCore* param, const CmdSet* out, CmdSet* in);
    // NOT_SUPPORTED: every command is a whole exchange.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_CCore* param, const CmdSet* out);
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_CCore* param, CmdSet* in);
};

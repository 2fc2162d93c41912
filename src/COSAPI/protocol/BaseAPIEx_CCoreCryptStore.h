#pragma once
// The transport of the CCore block storage. Its operations are carried
// whole by the device context (a sub-command and a parameter record that the
// device I/O layer reads and fills), so an exchange writes no bytes and
// reads none; the command sets and framing record passed are not read.
#include "BaseAPIEx.h"
#include "CmdControlParam.h"
#include "CmdCryptParam.h"
#include "CmdSet.h"
#include "ProtocalParam_CCoreCryptStore.h"

class BaseAPIEx_CCoreCryptStore : public BaseAPIEx {
public:
    BaseAPIEx_CCoreCryptStore();
    ~BaseAPIEx_CCoreCryptStore() override;

    // One DeviceIo exchange with the caller's context alone; its code
    // converted.
    COSRet sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                       ProtocalParam_CCoreCryptStore* param, const CmdSet* out, CmdSet* in);
    // NOT_SUPPORTED.
    COSRet sendOutput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                      ProtocalParam_CCoreCryptStore* param, const CmdSet* out);
    COSRet sendInput(void* dev, const void* cosCtx, const CmdCryptParam* crypt, const CmdControlParam* ctl,
                     ProtocalParam_CCoreCryptStore* param, CmdSet* in);
};

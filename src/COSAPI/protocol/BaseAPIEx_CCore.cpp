#include "BaseAPIEx_CCore.h"

#include "CmdProtocal_CCore.h"

BaseAPIEx_CCore::BaseAPIEx_CCore() : BaseAPIEx_FramedExchange(new CmdProtocal_CCore) {}

BaseAPIEx_CCore::~BaseAPIEx_CCore() = default;

COSRet BaseAPIEx_CCore::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                   const CmdControlParam* ctl, ProtocalParam_CCore* param, const CmdSet* out,
                                   CmdSet* in) {
    (void)ctl;
    return exchangeFramed(dev, cosCtx, crypt, param, out, in);
}

COSRet BaseAPIEx_CCore::sendOutput(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                  ProtocalParam_CCore*, const CmdSet*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet BaseAPIEx_CCore::sendInput(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                 ProtocalParam_CCore*, CmdSet*) {
    return COSRet::NOT_SUPPORTED;
}

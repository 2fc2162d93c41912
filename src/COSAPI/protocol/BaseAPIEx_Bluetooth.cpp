#include "BaseAPIEx_Bluetooth.h"

#include "CmdProtocal_Bluetooth.h"

BaseAPIEx_Bluetooth::BaseAPIEx_Bluetooth() : BaseAPIEx_FramedExchange(new CmdProtocal_Bluetooth) {}

BaseAPIEx_Bluetooth::~BaseAPIEx_Bluetooth() = default;

COSRet BaseAPIEx_Bluetooth::sendCommand(void* dev, const void* cosCtx, const CmdCryptParam* crypt,
                                   const CmdControlParam* ctl, ProtocalParam_Bluetooth* param, const CmdSet* out,
                                   CmdSet* in) {
    (void)ctl;
    return exchangeFramed(dev, cosCtx, crypt, param, out, in);
}

COSRet BaseAPIEx_Bluetooth::sendOutput(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                  ProtocalParam_Bluetooth*, const CmdSet*) {
    return COSRet::NOT_SUPPORTED;
}

COSRet BaseAPIEx_Bluetooth::sendInput(void*, const void*, const CmdCryptParam*, const CmdControlParam*,
                                 ProtocalParam_Bluetooth*, CmdSet*) {
    return COSRet::NOT_SUPPORTED;
}

#pragma once
// One APDU (class 0x80) to the CCore TF card: sent on the card's transport
// with the connection's link-key record (never set, and never read by the
// card's codec), its status word mapped. The reply data are left in `in`.
#include <cstddef>
#include <cstdint>

#include "BaseAPIEx_CCore.h"
#include "CmdSet_UKeyEx.h"
#include "RecvParser_SKF.h"

inline COSRet CCoreTF_Command(BaseAPIEx_CCore& transport, void* devHandle, const void* devCtx, uint8_t ins,
                              uint8_t p1, uint8_t p2, const uint8_t* data, size_t length, CmdSet_UKeyEx& in) {
    constexpr uint8_t CLA = 0x80;
    CmdSet_UKeyEx out;
    COSRet r = data != nullptr ? out.compose(CLA, ins, p1, p2, data, length) : out.compose(CLA, ins, p1, p2);
    if (r != COSRet::OK) return r;
    if ((r = in.resetInData()) != COSRet::OK) return r;
    ProtocalParam_CCore framing;
    r = transport.sendCommand(devHandle, devCtx, transport.activeCryptParam, nullptr, &framing, &out, &in);
    if (r != COSRet::OK) return r;
    return RecvParser_SKF::receiveData2COSRet(in.sw);
}

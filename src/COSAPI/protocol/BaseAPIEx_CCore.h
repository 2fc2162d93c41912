#pragma once
// The transport of the CCore TF cards: APDUs and byte streams in their plain bytes; the link key is never read, so nothing is enciphered.
#include "BaseAPIEx_FramedExchange.h"
#include "CmdProtocal_CCore.h"
#include "ProtocalParam_CCore.h"

class BaseAPIEx_CCore : public BaseAPIEx_FramedTransport<CmdProtocal_CCore, ProtocalParam_CCore> {
public:
    BaseAPIEx_CCore();
    ~BaseAPIEx_CCore() override;
};

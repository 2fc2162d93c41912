#pragma once
// The codec of the CCore block storage. Its operations travel in the device
// context alone, so it frames no command set: every set is refused with
// CMDSET_NOT_SUPPORT (ARGUMENTBAD for none).
#include "CmdProtocal.h"

class CmdProtocal_CCoreCryptStore : public CmdProtocal {
public:
    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;
};

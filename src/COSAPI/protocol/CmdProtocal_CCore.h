#pragma once
// The codec of the CCore TF cards: plain APDUs and streams. An APDU travels
// as its bytes and its reply is the data followed by the status word; a
// stream travels as its bytes and comes back as it is. Neither the link key
// nor the framing record is read.
#include "CmdProtocal.h"
#include "CmdProtocalTable.h"

class CmdProtocal_CCore : public CmdProtocal {
public:
    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

private:
    static const CodecTable& table();

    static COSRet wrapUKeyEx(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapUKeyEx(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
};

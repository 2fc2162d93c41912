#pragma once
// The codec of cards behind a CCID reader: it frames nothing. A raw stream
// ("CMDSET_BINSTREAM") goes out as it is and its reply comes back as it is;
// an APDU ("CMDSET_UKEY", "CMDSET_UKEYEX") goes out as its serialised bytes
// and its reply is data followed by the status word SW1 SW2. The APDU sets
// need a ProtocalParam_CCIDKey both ways; the link key is not read.
#include "CmdProtocal.h"
#include "CmdProtocalTable.h"

class CmdProtocal_CCIDKey : public CmdProtocal {
public:
    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

private:
    static const CodecTable& table();
    // Whether a set is one of the APDU sets, which need the framing record.
    static bool needsParam(const CmdSet* set);

    static COSRet wrapCmd_BinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapCmd_BinStream(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet wrapCmd_Apdu(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapCmd_Apdu(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
};

#pragma once
// The codec of the raw serial line: a byte stream goes out as it is, and the
// bytes read back are the reply as they are. Only "CMDSET_BINSTREAM" is
// served; the link key and the framing record are not read.
#include "CmdProtocal.h"
#include "CmdProtocalTable.h"

class CmdProtocal_SerialSimple : public CmdProtocal {
public:
    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

private:
    static const CodecTable& table();
};

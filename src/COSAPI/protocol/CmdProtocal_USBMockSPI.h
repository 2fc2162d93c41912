#pragma once
// The codec of the USB SPI bridge's simplest command frames
// ("CMDSET_SIMPLEST"), by the set's form:
//   1  the command byte, the data length as a big-endian 16-bit number, the
//      data;
//   2  the command byte, the value as a big-endian 16-bit number;
//   any other form: the command byte alone.
// A reply is a status byte, which goes to the set's status, then the reply
// data (possibly none). The link key and the framing record are not read.
#include "CmdProtocal.h"
#include "CmdProtocalTable.h"

class CmdProtocal_USBMockSPI : public CmdProtocal {
public:
    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

    static COSRet wrapCmd_Simplest(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapCmd_Simplest(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);

private:
    static const CodecTable& table();
};

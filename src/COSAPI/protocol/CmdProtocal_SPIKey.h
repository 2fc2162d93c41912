#pragma once
// The codec of the SPI key transport. Both directions carry one frame: the
// record's header ("VTRN" 0xC0), the big-endian 16-bit length of the body,
// and the body: an APDU, or a stream's bytes. An APDU's reply body ends in
// its status word.
//
// The framing record must be a ProtocalParam_SPIKey.
#include "CmdProtocal.h"
#include "ProtocalParam_SPIKey.h"

class CmdProtocal_SPIKey : public CmdProtocal {
public:
    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

private:
    struct Handler {
        const char* name;
        COSRet (*wrap)(const ProtocalParam_SPIKey* param, const CmdSet& set, uint8_t* dst, size_t* len);
        COSRet (*unwrap)(const ProtocalParam_SPIKey* param, const uint8_t* src, size_t len, CmdSet& set);
    };
    static const Handler* handlerFor(const std::string& name);

    static COSRet wrapUKeyEx(const ProtocalParam_SPIKey* param, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapUKeyEx(const ProtocalParam_SPIKey* param, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet wrapBinStream(const ProtocalParam_SPIKey* param, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapBinStream(const ProtocalParam_SPIKey* param, const uint8_t* src, size_t len, CmdSet& set);
};

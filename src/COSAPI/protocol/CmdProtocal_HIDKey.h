#pragma once
// The codec of the HID key transport: the frame that the transport cuts into
// reports, and the reply it put together.
//
// APDUs and streams travel as their bytes; reader commands as 0x80, three
// parameter bytes, a length byte and the data; module commands as a module
// packet, SM4-CBC enciphered while a link key is in force; caller-built
// module packets and lock-module packages get their CRC or checksum added.
// The framing record is not read: the report layer is the transport's.
#include "CmdProtocal_HIDBase.h"

class CmdProtocal_HIDKey : public CmdProtocal_HIDBase {
private:
    const Handler* handlerFor(const std::string& name) const override;

    static COSRet wrapSModule(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapReader(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapBinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapSModuleBin(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapLockModuleBin(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);

    static COSRet wrapWithCheck(const CmdSet& set, size_t from, uint16_t (*check)(const uint8_t*, size_t),
                                uint8_t* dst, size_t* len);
    static COSRet unwrapSModule(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapRaw(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapSModuleBin(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
};

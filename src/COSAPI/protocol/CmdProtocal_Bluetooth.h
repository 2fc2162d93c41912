#pragma once
// The codec of the Bluetooth keyboard and printer.
//
// Streams travel as their bytes and come back as they are. A module packet
// the caller built (all but its CRC) gets its CRC-16 over the bytes from
// offset 8 appended, and its reply is checked against the CRC in its last
// two bytes. Module commands travel as module packets, SM4-CBC enciphered
// while a link key is in force: byte for byte what the HID key codec writes,
// and their replies are read as that codec reads them. The framing record is
// not read.
#include "CmdProtocal.h"
#include "CmdProtocalTable.h"

class CmdProtocal_Bluetooth : public CmdProtocal {
public:
    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

private:
    static const CodecTable& table();

    static COSRet wrapAsHidKey(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapAsHidKey(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapSModuleBin(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
};

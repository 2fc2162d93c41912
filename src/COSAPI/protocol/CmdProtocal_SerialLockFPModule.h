#pragma once
// The codec of the serial lock-module line: the packets of the common serial
// fingerprint-module protocol (EF 01, a four-byte module address, a package
// identifier, a 16-bit length, the content and a 16-bit additive checksum).
// Module commands travel in a packet of the same shape protected by the
// frame CRC-16, and byte streams travel bare. Nothing on this line is
// enciphered: the link key and the framing record are not read.
#include <cstddef>
#include <cstdint>

#include "CmdProtocal.h"
#include "CmdProtocalTable.h"

class CmdProtocal_SerialLockFPModule : public CmdProtocal {
public:
    // Stores 2; a null n gives ARGUMENTBAD.
    COSRet getSyncByteLen(size_t* n) override;
    // OK when p holds at least 2 bytes and they are EF 01; ARGUMENTBAD
    // otherwise.
    COSRet checkSyncBytes(const uint8_t* p, size_t n) override;

    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

private:
    static const CodecTable& table();

    static COSRet wrapCmd_LockModule(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_BinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_LockModuleBin(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_SModule(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);

    static COSRet unwrapCmd_LockModule(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_BinStream(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_LockModuleBin(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_SModule(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
};

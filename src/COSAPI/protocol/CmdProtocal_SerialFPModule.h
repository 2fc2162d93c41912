#pragma once
// The codec of the serial fingerprint-module line.
//
// Module commands and APDUs travel in module packets (EF 01 FF FF 00, flags,
// length, payload, CRC-16), SM4-CBC enciphered while a link key is in force.
// Byte streams travel bare, and a module packet the caller built whole
// ("CMDSET_SMODULEBIN") gets only its CRC. A reply starts with the four sync
// bytes EF 01 FF FF, by which the transport finds it on the line.
//
// The framing record (ProtocalParam_SerialFPModule) is not read.
#include <cstddef>
#include <cstdint>

#include "CmdProtocal.h"
#include "CmdProtocalTable.h"

class CmdProtocal_SerialFPModule : public CmdProtocal {
public:
    static constexpr uint8_t m_sync[4] = {0xEF, 0x01, 0xFF, 0xFF};

    // Stores 4; a null n gives ARGUMENTBAD.
    COSRet getSyncByteLen(size_t* n) override;
    // OK when the first four of n bytes are the sync bytes;
    // RECEIVE_DATA_INVALID otherwise, ARGUMENTBAD for a null p.
    COSRet checkSyncBytes(const uint8_t* p, size_t n) override;
    // OK when b is the sync byte at position pos (0 to 3);
    // RECEIVE_DATA_INVALID otherwise.
    COSRet checkSyncByte(uint8_t b, size_t pos) override;

    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

    // CRC-16/ARC (polynomial 0xA001 reflected, initial value 0, no final
    // XOR), computed bit by bit; 0 for an empty input.
    static uint16_t crc16_ibm(const uint8_t* data, size_t n);

private:
    static const CodecTable& table();

    static COSRet wrapCmd_SModule(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_BinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_SModuleBin(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_UKeyEx(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet wrapCmd_UKeyBin(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);

    static COSRet unwrapCmd_SModule(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_BinStream(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_SModuleBin(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_UKeyEx(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);
    static COSRet unwrapCmd_UKeyBin(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);

    // The payload of a received module packet of at least minLen bytes,
    // its CRC where crcPlace says.
    static COSRet readPacket(const CmdCryptParam* crypt, const uint8_t* src, size_t len, size_t minLen,
                             CrcPlace crcPlace, Plaintext* plain);
    // The APDU of a set written into a module packet.
    template <typename Apdu>
    static COSRet wrapApdu(const CmdCryptParam* crypt, const Apdu& apdu, uint8_t* dst, size_t* len);
};

#pragma once
// The codecs of the sector disks. A frame is what the SCSI generic transport
// takes: one byte, the command block's length, the block, and for a write
// the payload: one 512-byte command sector (or, for "CMDSET_MERROW" with the
// record's raw flag, the set's data bare), AES-256-ECB enciphered whole,
// without padding, when a link key is given. A read's frame is the block
// alone.
//
// Command sector (big-endian numbers): the count of the bytes that follow,
// up to and including the CRC; for "CMDSET_MERROW" 55 AA 00 cmd 00 00 N and
// the N data bytes, for the APDU sets 55 AA 00 00 00 00 N and the serialised
// APDU, each followed by the CRC-16 of the bytes from offset 2; for
// "CMDSET_BINSTREAM" the N data bytes and their CRC-16; zeros; F6 28 55 AA at
// offset 508. A command whose CRC would end beyond offset 508 is
// DATA_LEN_ERROR.
//
// Reply sector, after deciphering: 00 D0 00 01 at its start marks the idle
// reply (DEV_RETURN_IDLE); otherwise byte 3 echoes the command, byte 5 is the
// status, bytes 6-7 the data length S, then the S data bytes and the CRC-16
// of bytes 0 to 7 + S.
//
// The framing record is a ProtocalParam_SectorDisk (Vudi or safe disk).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CmdProtocal.h"

class CmdProtocal_SectorDisk : public CmdProtocal {
public:
    static constexpr size_t SECTOR_SIZE = 512;
    static constexpr size_t TRAILER_AT = 508;
    static constexpr uint8_t TRAILER[4] = {0xF6, 0x28, 0x55, 0xAA};
    static constexpr uint8_t IDLE_MARK[4] = {0x00, 0xD0, 0x00, 0x01};
    // The most data a framed sector and a stream sector carry.
    static constexpr size_t FRAMED_DATA_MAX = 496;
    static constexpr size_t STREAM_DATA_MAX = 504;
    static constexpr size_t KEY_SIZE = 32;

    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

protected:
    // takesUKeyBin: the codec also frames "CMDSET_UKEYBIN".
    explicit CmdProtocal_SectorDisk(bool takesUKeyBin) : m_takesUKeyBin(takesUKeyBin) {}

private:
    enum class Kind { None, Merrow, Apdu, ApduBin, Stream };
    Kind kindOf(const CmdSet& set) const;

    // The command sector of a set, in clear, into `sector` (SECTOR_SIZE
    // bytes, zeroed).
    static COSRet writeSector(Kind kind, const CmdSet& set, uint8_t* sector);

    const bool m_takesUKeyBin;
};

// The Vudi disks, the fingerprint disks and the tax disk.
class CmdProtocal_Vudi : public CmdProtocal_SectorDisk {
public:
    CmdProtocal_Vudi() : CmdProtocal_SectorDisk(false) {}
};

// The safe disks, which also take whole APDUs ("CMDSET_UKEYBIN").
class CmdProtocal_SafeDisk : public CmdProtocal_SectorDisk {
public:
    CmdProtocal_SafeDisk() : CmdProtocal_SectorDisk(true) {}
};

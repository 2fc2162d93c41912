#pragma once
// The codec of the customer key's frames.
//
// A request is one "SAFE" frame: the magic, the session id, the two command
// type bytes, the data length n, a checksum (all numbers big-endian), the
// data (an APDU or a stream's bytes), then zero bytes up to the next
// multiple of 8192. A reply is an "EFAS" frame of the same layout without
// padding, whose third field is the key's status. The checksum is the low
// 16 bits of the complemented 32-bit sum of the frame's first 12 + n bytes,
// its own two bytes left out.
//
// A reply must carry the session id of the record it is read with; the
// key's status maps to an SDK code (DEV_BUSY: ask again). The framing
// record must be a ProtocalParam_Z581Quenta.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CmdProtocal.h"
#include "ProtocalParam_Z581Quenta.h"

class CmdProtocal_Z581Quenta : public CmdProtocal {
public:
    // The frame's fixed part, and the block its requests are padded to.
    static constexpr size_t HEADER_SIZE = 12;
    static constexpr size_t BLOCK_SIZE = 8192;

    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

    // The complemented 32-bit sum of length bytes; with skip, the bytes at
    // offsets 10 and 11 (the checksum field) are left out. The frame carries
    // the low 16 bits.
    static uint32_t calc_checksum(const uint8_t* bytes, size_t length, bool skip);
    static uint32_t calc_checksum(const std::vector<uint8_t>& bytes, bool skip);

    // The SDK code of a reply status; OK for status 0.
    static COSRet statusResult(uint16_t status);

    // Whether a reply frame of len bytes carries a session id other than
    // the record's: a late answer to an earlier command.
    static bool isOtherSession(const ProtocalParam_Z581Quenta& record, const uint8_t* src, size_t len);
};

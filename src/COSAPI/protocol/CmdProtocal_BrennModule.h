#pragma once
// The codec of the customer's module on USB mass storage. Every frame is a
// vendor SCSI command for the SCSI generic transport: the command block's
// length (0x10), the 16-byte block, whose first two bytes are EF 01 when data
// follow and EF 02 when the module is to return data, and, for a write, the
// data.
//
// Sets: "CMDSET_SMODULE" writes the module packet of its command byte and
// data (SM4-CBC under the link key when one is given); "CMDSET_SMODULEBIN"
// writes the caller's packet with its CRC. A read form carries the block
// alone. Replies are module packets, whose CRC stands right behind their
// payload: the bytes after it (the rest of the read) are not looked at.
//
// The framing record (ProtocalParam_BrennModule) is required; its isWrite
// chooses the form.
#include <cstddef>
#include <cstdint>

#include "CmdProtocal.h"

class CmdProtocal_BrennModule : public CmdProtocal {
public:
    // The command block: its length byte and 16 bytes.
    static constexpr uint8_t BLOCK_LENGTH = 0x10;
    static constexpr size_t FRAME_HEADER = 1 + BLOCK_LENGTH;
    static constexpr uint8_t BLOCK_MARK = 0xEF;
    static constexpr uint8_t BLOCK_WRITE = 0x01;
    static constexpr uint8_t BLOCK_READ = 0x02;

    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

private:
    enum class Kind { None, Module, CallerPacket };
    static Kind kindOf(const CmdSet& set);
};

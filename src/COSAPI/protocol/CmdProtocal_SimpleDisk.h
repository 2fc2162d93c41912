#pragma once
// The codec of the fingerprint-disk loader's vendor commands, which travel
// in the SCSI command block itself: "CMDSET_ZIR" sets become the input of
// the Bulk-Only transport, [L][CDB][data block]:
//   - without parameters L is 2 and the CDB is 0xFC and the command byte;
//   - with parameters (at most 14 bytes) L is 16 and the CDB is 0xFC, the
//     command byte and the parameters, zero-filled to 16 bytes;
//   - the set's second block, when given, follows as data to the device.
// A reply is the data the disk returned, as it is. The link key and the
// framing record are not read.
#include "CmdProtocal.h"
#include "CmdProtocalTable.h"

class CmdProtocal_SimpleDisk : public CmdProtocal {
public:
    static constexpr uint8_t VENDOR_OPCODE = 0xFC;
    static constexpr size_t CDB_SIZE = 16;
    static constexpr size_t PARAMETERS_MAX = CDB_SIZE - 2;

    COSRet wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set, uint8_t* dst,
                   size_t* len) override;
    COSRet unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src, size_t len,
                     CmdSet* set) override;

    static COSRet wrapCmd_ZIR(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len);
    static COSRet unwrapCmd_ZIR(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set);

private:
    static const CodecTable& table();
};

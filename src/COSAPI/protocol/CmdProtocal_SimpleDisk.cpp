/*
 * Turns a ZIR set into a length byte, a vendor command block and an optional data block, through a
 * one-row table keyed on the ZIR set's name. Replies go unchanged through unwrapBareReply. The
 * protocol parameter is ignored.
 */
#include "CmdProtocal_SimpleDisk.h"

#include <cstring>

#include "CmdSet_ZIR.h"

const CodecTable& CmdProtocal_SimpleDisk::table() {
    static const CodecRow kRows[] = {
        {CmdSet_ZIR::NAME, wrapCmd_ZIR, unwrapCmd_ZIR},
    };
    static const CodecTable kTable(kRows);
    return kTable;
}

COSRet CmdProtocal_SimpleDisk::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                       uint8_t* dst, size_t* len) {
    (void)param;
    return table().wrap(crypt, set, dst, len);
}

COSRet CmdProtocal_SimpleDisk::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                         size_t len, CmdSet* set) {
    (void)param;
    return table().unwrap(crypt, src, len, set);
}

COSRet CmdProtocal_SimpleDisk::wrapCmd_ZIR(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                           size_t* len) {
    (void)crypt;
    const auto* zir = dynamic_cast<const CmdSet_ZIR*>(&set);
    if (zir == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    if (zir->data2Len != 0 && zir->data2 == nullptr) return COSRet::ARGUMENTBAD;
    // A null data pointer or a zero length both give the short two-byte block, with no parameters.
    const bool withParameters = zir->data != nullptr && zir->dataLen != 0;
    if (withParameters && zir->dataLen > PARAMETERS_MAX) return COSRet::DATA_LEN_ERROR;

    // With 3 parameter bytes and 4 data bytes, L is 16 and the frame is 1 + 16 + 4 = 21 bytes. The
    // parameters sit at block offsets 2 to 4, with zeros up to offset 15.
    const size_t cdbLen = withParameters ? CDB_SIZE : 2;
    COSRet r = COSRet::OK;
    if (!frameFits(dst, len, 1 + cdbLen + zir->data2Len, &r)) return r;
    uint8_t* p = dst;
    *p++ = static_cast<uint8_t>(cdbLen);
    // Zeroing the block first is what pads the unused parameter bytes.
    std::memset(p, 0, cdbLen);
    p[0] = VENDOR_OPCODE;
    p[1] = zir->cmd;
    if (withParameters) std::memcpy(p + 2, zir->data, zir->dataLen);
    p += cdbLen;
    if (zir->data2Len != 0) std::memcpy(p, zir->data2, zir->data2Len);
    *len = 1 + cdbLen + zir->data2Len;
    return COSRet::OK;
}

COSRet CmdProtocal_SimpleDisk::unwrapCmd_ZIR(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                             CmdSet& set) {
    return unwrapBareReply(crypt, src, len, set);
}

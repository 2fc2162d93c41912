/*
 * Frames CCore TF-card traffic through a two-row codec table keyed by set name, one row for raw
 * streams and one for extended APDUs. wrapCmd and unwrapCmd only forward to that table, so the
 * set's name picks the row, and neither reads the framing record.
 */
#include "CmdProtocal_CCore.h"

#include "CmdSet_APDU.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_UKeyEx.h"

// Built once, on the first call, and shared by every instance and both directions.
const CodecTable& CmdProtocal_CCore::table() {
    static const CodecRow kRows[] = {
        {CmdSet_BinStream::NAME, wrapBareStream, unwrapBareReply},
        {CmdSet_UKeyEx::NAME, wrapUKeyEx, unwrapUKeyEx},
    };
    static const CodecTable kTable(kRows);
    return kTable;
}

COSRet CmdProtocal_CCore::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                  uint8_t* dst, size_t* len) {
    (void)param;
    return table().wrap(crypt, set, dst, len);
}

COSRet CmdProtocal_CCore::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                    size_t len, CmdSet* set) {
    (void)param;
    return table().unwrap(crypt, src, len, set);
}

COSRet CmdProtocal_CCore::wrapUKeyEx(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst, size_t* len) {
    (void)crypt;
    // A set can carry the extended APDU name without being an APDU object; such a set is refused
    // here instead of being serialised.
    const auto* apdu = dynamic_cast<const CmdSet_APDU*>(&set);
    if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // The APDU's own writer keeps the size-query and capacity rule.
    return apdu->serialize(dst, len);
}

COSRet CmdProtocal_CCore::unwrapUKeyEx(const CmdCryptParam* crypt, const uint8_t* src, size_t len, CmdSet& set) {
    (void)crypt;
    return deliverApduReply(set, src, len);
}

/*
 * Frames byte streams and APDUs for the CCID key, which adds no header of its own, and ignores the
 * crypt record throughout. A stream travels as its bytes and its reply comes back whole. An APDU
 * travels as its serialised bytes, and its reply is split into data and the trailing status word.
 * The two APDU sets require a framing record, which is checked ahead of the table's dispatch.
 */
#include "CmdProtocal_CCIDKey.h"

#include "CmdSet_APDU.h"
#include "CmdSet_BinStream.h"
#include "CmdSet_UKey.h"
#include "CmdSet_UKeyEx.h"

const CodecTable& CmdProtocal_CCIDKey::table() {
    static const CodecRow kRows[] = {
        {CmdSet_BinStream::NAME, wrapCmd_BinStream, unwrapCmd_BinStream},
        {CmdSet_UKeyEx::NAME, wrapCmd_Apdu, unwrapCmd_Apdu},
        {CmdSet_UKey::NAME, wrapCmd_Apdu, unwrapCmd_Apdu},
    };
    static const CodecTable kTable(kRows);
    return kTable;
}

// A null set gives false here, so the table reports ARGUMENTBAD for it.
bool CmdProtocal_CCIDKey::needsParam(const CmdSet* set) {
    return set != nullptr && (set->getName() == CmdSet_UKeyEx::NAME || set->getName() == CmdSet_UKey::NAME);
}

COSRet CmdProtocal_CCIDKey::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                    uint8_t* dst, size_t* len) {
    // For the APDU sets a null record gives ARGUMENTBAD before the table checks len.
    if (param == nullptr && needsParam(set)) return COSRet::ARGUMENTBAD;
    return table().wrap(crypt, set, dst, len);
}

COSRet CmdProtocal_CCIDKey::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                      size_t len, CmdSet* set) {
    if (param == nullptr && needsParam(set)) return COSRet::ARGUMENTBAD;
    return table().unwrap(crypt, src, len, set);
}

COSRet CmdProtocal_CCIDKey::wrapCmd_BinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                              size_t* len) {
    (void)crypt;
    const auto* stream = dynamic_cast<const CmdSet_BinStream*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    return wrapBareBytes(stream->data, stream->dataLen, dst, len);
}

COSRet CmdProtocal_CCIDKey::unwrapCmd_BinStream(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                CmdSet& set) {
    (void)crypt;
    return deliverReply(&set, src, len);
}

COSRet CmdProtocal_CCIDKey::wrapCmd_Apdu(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                         size_t* len) {
    (void)crypt;
    const auto* apdu = dynamic_cast<const CmdSet_APDU*>(&set);
    if (apdu == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    size_t n = 0;
    // Serialised twice: a null destination yields the length n, then frameFits applies the
    // capacity rule before the real write.
    COSRet r = apdu->serialize(nullptr, &n);
    if (r != COSRet::OK) return r;
    if (!frameFits(dst, len, n, &r)) return r;
    r = apdu->serialize(dst, &n);
    if (r != COSRet::OK) return r;
    *len = n;
    return COSRet::OK;
}

COSRet CmdProtocal_CCIDKey::unwrapCmd_Apdu(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                           CmdSet& set) {
    (void)crypt;
    auto* reply = dynamic_cast<CmdSet_APDU*>(&set);
    if (reply == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    // Example: a reply of 01 02 03 04 90 00 gives sw 0x9000 and 4 data bytes; a 2-byte reply gives
    // only the status word.
    if (len < 2) return COSRet::RECEIVE_DATA_INVALID;
    const size_t n = len - 2;
    // The status word is set before delivery, so it survives a BUFFER_TOO_SMALL result.
    reply->sw = be16(src + n);
    return deliverReply(reply, src, n);
}

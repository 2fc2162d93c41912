/*
 * Passes binary stream sets over a link that has no framing of its own. The set's bytes go out as
 * they are, and every reply byte goes back to the set. The crypt and protocol parameters are never
 * read.
 */
#include "CmdProtocal_SerialSimple.h"

#include "CmdSet_BinStream.h"

COSRet CmdProtocal_SerialSimple::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                         uint8_t* dst, size_t* len) {
    (void)crypt;
    (void)param;
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    // The name is checked before len, so a set of another kind gives CMDSET_NOT_SUPPORT even when
    // len is null.
    if (set->getName() != CmdSet_BinStream::NAME) return COSRet::CMDSET_NOT_SUPPORT;
    if (len == nullptr) return COSRet::ARGUMENTBAD;
    return wrapCmd_BinStream(*set, dst, len);
}

COSRet CmdProtocal_SerialSimple::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                           size_t len, CmdSet* set) {
    (void)crypt;
    (void)param;
    if (set == nullptr) return COSRet::ARGUMENTBAD;
    if (set->getName() != CmdSet_BinStream::NAME) return COSRet::CMDSET_NOT_SUPPORT;
    if (src == nullptr) return COSRet::ARGUMENTBAD;
    return unwrapCmd_BinStream(src, len, *set);
}

COSRet CmdProtocal_SerialSimple::wrapCmd_BinStream(const CmdSet& set, uint8_t* dst, size_t* len) {
    const auto* stream = dynamic_cast<const CmdSet_BinStream*>(&set);
    // The cast also refuses a set that carries the stream name but is not a CmdSet_BinStream.
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    return wrapBareBytes(stream->data, stream->dataLen, dst, len);
}

COSRet CmdProtocal_SerialSimple::unwrapCmd_BinStream(const uint8_t* src, size_t len, CmdSet& set) {
    return deliverReply(&set, src, len);
}

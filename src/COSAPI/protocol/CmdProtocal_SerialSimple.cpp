#include "CmdProtocal_SerialSimple.h"

#include "CmdSet_BinStream.h"

const CodecTable& CmdProtocal_SerialSimple::table() {
    static const CodecRow kRows[] = {
        {CmdSet_BinStream::NAME, wrapCmd_BinStream, unwrapCmd_BinStream},
    };
    static const CodecTable kTable(kRows);
    return kTable;
}

COSRet CmdProtocal_SerialSimple::wrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const CmdSet* set,
                                         uint8_t* dst, size_t* len) {
    (void)param;
    return table().wrap(crypt, set, dst, len);
}

COSRet CmdProtocal_SerialSimple::unwrapCmd(const CmdCryptParam* crypt, ProtocalParam* param, const uint8_t* src,
                                           size_t len, CmdSet* set) {
    (void)param;
    return table().unwrap(crypt, src, len, set);
}

COSRet CmdProtocal_SerialSimple::wrapCmd_BinStream(const CmdCryptParam* crypt, const CmdSet& set, uint8_t* dst,
                                                   size_t* len) {
    (void)crypt;
    const auto* stream = dynamic_cast<const CmdSet_BinStream*>(&set);
    if (stream == nullptr) return COSRet::CMDSET_NOT_SUPPORT;
    return wrapBareBytes(stream->data, stream->dataLen, dst, len);
}

COSRet CmdProtocal_SerialSimple::unwrapCmd_BinStream(const CmdCryptParam* crypt, const uint8_t* src, size_t len,
                                                     CmdSet& set) {
    (void)crypt;
    return deliverReply(&set, src, len);
}
